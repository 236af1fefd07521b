// User-defined surfaces of the current surface (a procedure that traces the ray or gives the
// sag, with its coefficients), and the list of interferogram files to choose from.
#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "editing/entry_common.h"
#include "editing/lens_entry.h"
#include "editing/procedure_names.h"
#include "lens/command_echo.h"
#include "lens/lens_data.h"
#include "lens/procedure_binding.h"
#include "numeric/memory.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/lists.h"
#include "runtime/messages.h"
#include "runtime/preferences.h"
#include "runtime/text_output.h"
#include "runtime/result_codes.h"
#include "messages/lens.h"
#include "messages/lens_entry.h"
#include "messages/lens_entry_2.h"
#include "defs/lens_entry_2b.h"

// Handles the entry commands that make, name, fill and remove the user-defined record of the
// current surface, and separately builds a sorted list of .int files to choose from.
// user_surface_cmd looks the record up once, picks a helper by the current command and passes the
// helper's result to entry_finish. A naming or coefficient command therefore needs a record left
// by an earlier command. Successful commands are echoed unless a sheet has set the editor flag.
extern int cursnbr;

namespace {

constexpr int most_files = 1500;

bool quiet() { return flag_test(flag::editor_drives_entry) != 0; }

// Refuses surface 0 and negative counts before the record is touched; a count of 0 is let through.
// A result that says the message is already in the buffer goes back as it is, because fail would
// format another one.
int make_record(int c, int command, int kind)
{
    if (c < 1) {
        return fail(msg_object_surface, c);
    }
    const int n = arg_integer(0);
    if (n < 0) {
        return fail(msg_count_below_one, n);
    }
    const int r = surface_make_user_record(c, n, kind);
    if (r == result_message_in_buffer) return r;
    if (r != 0) {
        return fail(r, c);
    }
    if (!quiet()) echo_command_int("%s ", command, n);
    return 0;
}

// Stores the name before binding, since the bind call gets only the record. When binding fails,
// the message is formatted while the name is still there, and then the name is blanked so that no
// unbound name stays. An empty name skips the binding.
int set_name(user_surface_record* u, int command)
{
    if (!u) return msg_no_user_record;
    const int r = store_procedure_name(u->proc_name, sizeof u->proc_name, arg_string(0));
    if (r != 0) return r;
    entry_changed();
    if (u->proc_name[0] != '\0' && bind_user_surface_proc(u) != 0) {
        format_message(msg_null_record, u->proc_name);
        u->proc_name[0] = '\0';
        return result_message_in_buffer;
    }
    if (!quiet()) {
        echo_command_name("%s ", command);
        print_formatted("%s\n", u->proc_name);
    }
    return 0;
}

// Coefficients count from 1: with a count of 10, k runs from 1 to 10 and ut[0] is not reachable
// here. The range failure reports the count, not the k that was typed.
int set_coefficient(user_surface_record* u)
{
    if (!u) return msg_no_user_record;
    const int k = arg_integer(0);
    if (k < 1) {
        return fail(msg_coefficient_below_one, k);
    }
    if (k > u->count) {
        return fail(msg_coefficient_range, static_cast<int>(u->count));
    }
    const double v = arg_double(1);
    u->ut[k] = v;
    entry_changed();
    if (!quiet()) {
        print_message(msg_coefficient_report, k);
        print_text(k < 10 ? "  " : " ");
        echo_double_end(v);
    }
    return 0;
}

int remove_record(int c, int command)
{
    surface_record& s = surfaces[c];
    if (s.user_surface) {
        // Unbinding takes the record as its argument, so it has to come before the free.
        unbind_user_surface_proc(s.user_surface);
        mem_free(s.user_surface);
        s.user_surface = nullptr;
        entry_changed();
    }
    if (!quiet()) echo_command_name("%s\n", command);
    return 0;
}

}  // namespace

int user_surface_cmd()
{
    entry_lens_ready();
    const int c = cursnbr;
    if (!surface_index_valid(c)) return 0;
    const int command = dispatcher.current_command;
    user_surface_record* u = surfaces[c].user_surface;
    int r = 0;
    switch (command) {
    case cmd::usr: r = make_record(c, command, user_surface_kind::traces_ray); break;
    case cmd::uds: r = make_record(c, command, user_surface_kind::supplies_sag); break;
    case cmd::unm: r = set_name(u, command); break;
    case cmd::ut_:
    case cmd::user_coefficient: r = set_coefficient(u); break;
    case cmd::usr_clear: r = remove_record(c, command); break;
    default: break;
    }
    return entry_finish(r);
}

int interferogram_file_list()
{
    // The list vectors get c_str() pointers, so the strings must outlive this call. They stay
    // valid until the next call replaces names.
    static std::vector<std::string> names;
    current_list_count = 0;
    list_item_names.clear();
    list_item_values.clear();
    const char* folder = preference_text(PREF_INT_FILE_DIRECTORY);
    if (!folder || !*folder) folder = preference_text(PREF_DATA_DIRECTORY);
    if (!folder || !*folder) folder = ".";
    std::vector<std::string> found;
    std::error_code error;
    // A folder that cannot be opened sets error and ends the loop at once, which gives an empty
    // list and still returns 0.
    for (std::filesystem::directory_iterator it(folder, error), end;
         !error && it != end && static_cast<int>(found.size()) < most_files; it.increment(error)) {
        const std::filesystem::path& p = it->path();
        if (p.extension() == ".int" && it->is_regular_file(error))
            found.push_back(p.filename().string());
    }
    std::sort(found.begin(), found.end());
    names = std::move(found);
    for (const std::string& n : names) {
        list_item_names.push_back(n.c_str());
        list_item_values.push_back(n.c_str());
    }
    current_list_count = static_cast<int>(names.size());
    return 0;
}
