// The lens the program starts with and the lens-file question at its exit.
#include <cstring>
#include <strings.h>
#include <unistd.h>

#include "lens/surface_record.h"
#include "lensfile/change_check.h"
#include "lensfile/file_commands.h"
#include "lensfile/file_names.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/preferences.h"
#include "runtime/text_output.h"
#include "runtime/result_codes.h"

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

int exit_lens_check()
{
    if (flag_test(flag::lens_entry)) {
        const int saved = output_prefs.output_switch;
        output_prefs.output_switch = 0;
        execute_command_string("END", 0);
        output_prefs.output_switch = saved;
    }
    // a lens never saved can only be saved through the file chooser: without one there is
    // nothing to offer
    const char* file = preference_text(PREF_LENS_FILE);
    if ((!file || !*file) && !file_command_service.choose_file) return 0;
    const int answer = save_if_changed();
    if (result_is_reported(answer)) return answer;
    if (lens.imsnbr < 2 || answer == 1) preference_set_string(PREF_LENS_FILE, "");
    return 0;
}
