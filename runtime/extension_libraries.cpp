/*
 * Loads shared libraries by bare name and binds their procedures, either from a
 * "procedure[library]" text or through number handles given to commands. Both ways go through
 * load_extension_library, which passes three callbacks to the library before returning it, so
 * library code can call back into the program. A text binding belongs to its caller until
 * release_external_proc; command handles index two vectors kept here, where a procedure entry
 * records its module's number. A released entry is emptied but keeps its place, so the other
 * numbers stay valid until extension_commands_reset.
 */
#include "runtime/extension_libraries.h"

#include <cstring>
#include <string>
#include <vector>

#include "extlib/extlib.h"
#include "platform/message_box.h"
#include "platform/shared_library.h"
#include "runtime/command_args.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/table_files.h"
#include "runtime/text_output.h"
#include "runtime/service_tables.h"
#include "defs/extension.h"
#include "messages/extension_operands.h"
#include "messages/shell.h"

namespace {

enum : int {
    cmd_load = cmd::ext_load,
    cmd_lookup = cmd::ext_lookup,
    cmd_call = cmd::ext_call,
    cmd_release = cmd::ext_release,
    cmd_trace_ref_ray = cmd::trace_ref_ray,
    cmd_ssbuf_reset = cmd::ssbuf_reset,
};

// The item-address callback: the program's global-address hook, null while it is not set.
void* item_address(int item, int i, int j)
{
    return call_or(dispatch_service.global_address, nullptr, item, i, j);
}

double outbuf_callback(int row, int column) { return outbuf_value(row, column); }

// The mode passes on unchanged as the options: 0 or more is a context word, a negative one a quiet
// level. Null text returns -1 and runs nothing.
int command_callback(const char* text, int mode)
{
    return text ? execute_command_string(text, mode) : -1;
}

void* open_in(const std::string& dir, const char* name)
{
    // path.back() below needs a non-empty string. From "/data" and "abc" the path becomes
    // "/data/bin/abc.so"; a trailing slash is not doubled.
    if (dir.empty()) return nullptr;
    std::string path = dir;
    if (path.back() != '/') path += '/';
    path += "bin/";
    path += name;
    path += ".so";
    void* h = plat_library_open(path.c_str());
    if (h && debug_mode) show_info("Loaded DLL: %s", path.c_str());
    return h;
}

// Whether the user lets a library that a file being read names load: its code would run in
// this program. Cancel is the default answer, so a run with nobody to answer loads nothing.
bool library_from_file_confirmed(const char* name)
{
    format_message(msg_ext_confirm_from_file, name);
    const std::string question =
        std::string(message_buffer) + "\n" + message_text(msg_abort_question);
    // The hook, when set, replaces the message box; it says yes with 0, the box with PLAT_IDOK.
    if (message_output_service.question_box)
        return message_output_service.question_box(0, question.c_str()) == 0;
    return plat_message_box(program_title, question.c_str(),
                            PLAT_MB_OKCANCEL | PLAT_MB_DEFBUTTON2 | PLAT_MB_TASKMODAL |
                                PLAT_MB_ICONQUESTION) == PLAT_IDOK;
}

// Libraries and procedures handed out by the commands, by handle number (index + 1).
struct command_module {
    void* library = nullptr;
};
// module is the 1-based number of the owning library, by which a release finds its procedures; a
// null address marks a dead handle.
struct command_proc {
    void* address = nullptr;
    int module = 0;
};
std::vector<command_module> command_modules;
std::vector<command_proc> command_procs;

}  // namespace

bool ext_library_name_valid(const char* name)
{
    if (!name || !*name) return false;
    for (const char* p = name; *p; ++p) {
        const char c = *p;
        const bool ok =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) return false;
    }
    return true;
}

void* load_extension_library(const char* name)
{
    // Only bare names, looked up only in the two bin folders: no path can reach a library.
    if (!ext_library_name_valid(name)) return nullptr;
    // Asked before anything is opened, because a shared library's initialisers already run during
    // opening and a later refusal would not stop them.
    if (flag_test(flag::reading_lens_file) && !library_from_file_confirmed(name)) return nullptr;
    void* h = open_in(data_directory, name);
    if (!h) h = open_in(root_directory, name);
    if (!h) return nullptr;
    // A library without InitLibrary is closed and refused; when the data directory's copy opened,
    // the root directory is not tried instead.
    auto init = reinterpret_cast<ext_init_library>(plat_library_symbol(h, "InitLibrary"));
    if (!init) {
        plat_library_close(h);
        return nullptr;
    }
    init(outbuf_callback, command_callback, item_address);
    return h;
}

int resolve_external_proc(const char* text, void** module, void** procedure)
{
    *module = nullptr;
    *procedure = nullptr;
    if (!text || !*text) return msg_ext_no_library_part;
    const size_t len = std::strlen(text);
    if (len > static_cast<size_t>(ext_proc_text_max)) return msg_ext_no_library_part;
    const char* open = std::strchr(text, '[');
    if (!open) return msg_ext_no_library_part;
    // Only "procedure[library]" as a whole names a library; a text with brackets inside, such
    // as a command-language statement, does not.
    const char* close = std::strchr(open + 1, ']');
    if (!close || close[1] != '\0') return msg_ext_no_library_part;
    // "trace[abc]" gives procedure "trace" and library "abc". With "[abc]" the library is still
    // loaded, then closed again, since the procedure name is empty.
    const std::string proc(text, open), lib(open + 1, close);
    void* h = load_extension_library(lib.c_str());
    if (!h) return msg_ext_no_library;
    void* p = proc.empty() ? nullptr : plat_library_symbol(h, proc.c_str());
    if (!p) {
        plat_library_close(h);
        return msg_library_no_procedure_name;
    }
    *module = h;
    *procedure = p;
    if (debug_mode) show_info("Found external procedure: %s", proc.c_str());
    return 0;
}

void release_external_proc(void** module, void** procedure)
{
    // The procedure pointer marks a live binding, so a second release does nothing and each
    // binding closes its library once.
    if (!*procedure) return;
    *procedure = nullptr;
    plat_library_close(*module);
    *module = nullptr;
}

int ext_operand_proc()
{
    // These two commands come before the file check, so a file being read may use them; the
    // library commands below are refused there.
    if (dispatcher.current_command == cmd_trace_ref_ray) return trace_ref_ray_cmd();
    if (dispatcher.current_command == cmd_ssbuf_reset) return ssbuf_reset_cmd();
    if (flag_test(flag::reading_lens_file)) return msg_ext_refused_in_file;
    switch (dispatcher.current_command) {
    case cmd_load: {
        void* h = load_extension_library(arg_text(0));
        // A failed load is no command error: the handle result is 0, which a script can test.
        if (!h) {
            set_result_int(0);
            return 0;
        }
        // The handle is the new size. Load, release, load gives 1 and then 2, as a released entry
        // is not reused.
        command_modules.push_back({h});
        set_result_int(static_cast<int>(command_modules.size()));
        return 0;
    }
    case cmd_lookup: {
        const int m = arg_int(0);
        if (m < 1 || m > static_cast<int>(command_modules.size()) ||
            !command_modules[m - 1].library)
            return msg_ext_bad_handle;
        void* p = plat_library_symbol(command_modules[m - 1].library, arg_text(1));
        if (!p) {
            set_result_int(0);
            return 0;
        }
        command_procs.push_back({p, m});
        set_result_int(static_cast<int>(command_procs.size()));
        return 0;
    }
    case cmd_call: {
        const int n = arg_int(0);
        if (n < 1 || n > static_cast<int>(command_procs.size()) || !command_procs[n - 1].address)
            return msg_ext_bad_handle;
        using operand_proc = void (*)(int, value_record**);
        auto f = reinterpret_cast<operand_proc>(command_procs[n - 1].address);
        // Argument 0 is the handle, so the procedure gets the rest: three arguments become a count
        // of 2 and a list starting at the second.
        f(dispatcher.arg_count > 1 ? dispatcher.arg_count - 1 : 0,
          dispatcher.arg_count > 1 ? dispatcher.arg_list + 1 : nullptr);
        return 0;
    }
    case cmd_release: {
        const int m = arg_int(0);
        if (m < 1 || m > static_cast<int>(command_modules.size()) ||
            !command_modules[m - 1].library)
            return msg_ext_bad_handle;
        plat_library_close(command_modules[m - 1].library);
        // The null makes later use of this number fail with msg_ext_bad_handle instead of reaching
        // a closed library.
        command_modules[m - 1].library = nullptr;
        // The procedures of the released library go with it.
        for (command_proc& p : command_procs)
            if (p.module == m) p.address = nullptr;
        return 0;
    }
    default: return 0;
    }
}

void extension_commands_install()
{
    command_table_install(slot::ext_operand_proc, ext_operand_proc);
}

void extension_commands_reset()
{
    // Numbering starts at 1 again afterwards, so handles given out earlier no longer count.
    // Libraries bound by resolve_external_proc are not held here and stay with their callers.
    for (command_module& m : command_modules) plat_library_close(m.library);
    command_modules.clear();
    command_procs.clear();
}
