// The lens the program starts with and the lens-file question at its exit.
#include <cstring>
#include <strings.h>
#include <unistd.h>

#include "lens/surface_record.h"
#include "lensfile/change_check.h"
#include "lensfile/file_commands.h"
#include "lensfile/file_names.h"
#include "lensfile/lens_file_io.h"
#include "lensfile/lens_reader.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/preferences.h"
#include "runtime/text_output.h"
#include "runtime/result_codes.h"
#include "runtime/service_tables.h"
#include "messages/reliability.h"

#include <string>
#include <utility>
#include <vector>

std::string start_lens_name(int argc, char** argv)
{
    for (int k = 1; k < argc; ++k) {
        const char* arg = argv ? argv[k] : nullptr;
        const size_t n = arg ? std::strlen(arg) : 0;
        if (n <= 4 ||
            (strcasecmp(arg + n - 4, ".len") != 0 && strcasecmp(arg + n - 4, ".vkl") != 0))
            continue;
        std::string name;
        for (int j = 1; j <= k; ++j) {
            if (j > 1) name += ' ';
            name += argv[j] ? argv[j] : "";
        }
        return name;
    }
    return "";
}

int open_start_lens_args(int argc, char** argv)
{
    lens_new_baseline_compute();
    std::string name = start_lens_name(argc, argv);
    if (name.empty() && preference_flag(PREF_LENS_AUTO_OPEN)) {
        const char* last = preference_text(PREF_LENS_FILE);
        name = last ? last : "";
    }
    if (name.empty()) return 0;
    // a name on the command line is found as the open command finds one, in the folder the
    // program was started in (which is where a shell's relative name points)
    char here[4096];
    name = path_in_folder(getcwd(here, sizeof here) ? here : ".", name);
    // the name is opened by a direct call, never by building a command text from it
    return open_lens_named(name.c_str(), false, true);
}

namespace {

bool recovery_wanted = false;
bool recovered_now = false;  // exit_lens_recover_now has kept the lens: the exit asks nothing

// A name beside path's lens ("lens.len" gives "lens.recovered.len", then "lens.recovered-2.len"
// ...) that no file has yet: an older recovery copy is never replaced.
std::string free_recovery_name(const std::string& folder, const std::string& stem)
{
    for (int k = 1; k < 100; ++k) {
        const std::string name = folder + "/" + stem + ".recovered" +
                                 (k == 1 ? std::string() : "-" + std::to_string(k)) + ".len";
        if (access(name.c_str(), F_OK) != 0) return name;
    }
    return "";
}

// Writes the changed lens to a recovery copy beside its file, or in the data folder when it
// has none or its folder takes no file, and says where.
void write_recovery_copy(const std::string& file)
{
    const char* data = preference_text(PREF_DATA_DIRECTORY);
    std::vector<std::pair<std::string, std::string>> places;  // folder, stem
    if (!file.empty()) {
        const size_t slash = file.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : file.substr(0, slash);
        std::string stem = slash == std::string::npos ? file : file.substr(slash + 1);
        if (const size_t dot = stem.rfind('.'); dot != std::string::npos && dot > 0)
            stem.resize(dot);
        places.push_back({folder, stem});
        if (data && *data) places.push_back({data, stem});
    } else if (data && *data) {
        places.push_back({data, "unnamed"});
    }
    std::string failed_name, failure;
    for (const auto& [folder, stem] : places) {
        const std::string name = free_recovery_name(folder, stem);
        if (name.empty()) continue;
        if (write_lens_file_named(name.c_str(), file.c_str()) == 0) {
            show_error(msg_recovery_written, name);
            return;
        }
        if (failed_name.empty()) {
            failed_name = name;
            failure = lens_file_save_failure();
        }
    }
    if (!failed_name.empty()) show_error(msg_recovery_not_written, failed_name, failure);
}

}  // namespace

void exit_lens_keep_recovery(bool on) { recovery_wanted = on; }

namespace {

// An unfinished entry is finished, quietly, so that the lens is whole before it is kept.
void finish_lens_entry()
{
    if (!flag_test(flag::lens_entry)) return;
    const int saved = output_prefs.output_switch;
    output_prefs.output_switch = 0;
    execute_command_string("END", 0);
    output_prefs.output_switch = saved;
}

}  // namespace

bool exit_lens_recover_now()
{
    finish_lens_entry();
    if (!lens_changed_since_saved()) return false;
    const char* file = preference_text(PREF_LENS_FILE);
    write_recovery_copy(file ? file : "");
    recovered_now = true;
    return true;
}

int exit_lens_check()
{
    finish_lens_entry();
    if (recovered_now) return 0;
    // a lens never saved can only be saved through the file chooser: without one there is
    // nothing to offer
    const char* file = preference_text(PREF_LENS_FILE);
    if ((!file || !*file) && !file_command_service.choose_file && !recovery_wanted) return 0;
    const std::string named = file ? file : "";
    const int answer = save_if_changed();
    if (result_is_reported(answer)) return answer;
    // declined for nobody by a program told to end: the work is kept in a recovery copy (a no
    // that the user gave at the terminal is the user's choice)
    if (answer == 1 && recovery_wanted && call_or(lens_file_ui_service.answer_was_nobodys, true))
        write_recovery_copy(named);
    if (lens.imsnbr < 2 || answer == 1) preference_set_string(PREF_LENS_FILE, "");
    return 0;
}
