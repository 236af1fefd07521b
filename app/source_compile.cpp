/*
 * Compiles command-language sources with external programs and loads the results into the running
 * program. classify_source_file puts a path into a kind, and the compile entry point takes the
 * kind waiting in pending_source. Each tool needed for it runs its passes in order, and its tables
 * are reloaded once they succeed. The first failure ends the run: its flags go through
 * table_choice_flags to show_compile_errors, which prints the error files and clears the flags.
 * pending_source is emptied on success and failure alike, so a classified source is compiled once.
 */
#include "app/source_compile.h"

#include <strings.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "app/main_loop.h"
#include "app/menu_services.h"
#include "app/prefs_access.h"
#include "app/prefs_ini.h"
#include "app/shell_commands.h"
#include "app/source_compile_services.h"
#include "app/startup.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "runtime/definitions.h"
#include "runtime/lists.h"
#include "runtime/message_table.h"
#include "runtime/messages.h"
#include "runtime/service_tables.h"
#include "runtime/table_files.h"
#include "runtime/text_output.h"
#include "messages/source_compile.h"

std::string compile_options;
source_class pending_source;
int compile_timeout_ms = 60000;

namespace {

// Both arrays are indexed by tool number: 0 strings, 1 lists and menus, 2 code. The names also
// form the error file names.
const char* const tool_names[3] = {"msgbuild", "listbuild", "qdl"};
const char* const tool_keys[3] = {"strings", "lists", "code"};

int tool_of(int kind)
{
    if (kind == SOURCE_STRINGS) return 0;
    if (kind == SOURCE_CODE) return 2;
    return 1;
}

std::string error_file(const char* dir, int tool)
{
    return std::string(dir) + plat_separator + "bin" + plat_separator + "amo" + plat_separator +
           tool_names[tool] + "_errs";
}

bool same_folder(const std::string& a, const std::string& b)
{
    // Trailing slashes are dropped so that "x/qdl/" equals "x/qdl"; a lone "/" is kept.
    auto trimmed = [](std::string s) {
        while (s.size() > 1 && s.back() == '/') s.pop_back();
        return s;
    };
    return strcasecmp(trimmed(a).c_str(), trimmed(b).c_str()) == 0;
}

// One pass of one tool: 0, 1 (the compiler found errors) or 2 (it did not run through).
int compile_pass(int tool, bool private_pass)
{
    const std::string program = compiler_program(tool);
    // With no compiler configured the pass counts as not run, which the caller reports as a
    // failure.
    if (program.empty()) return 2;
    const char* dir = private_pass ? data_dir : root_dir;
    std::vector<std::string> argv{program, "-a", "vk", "-m", error_file(dir, tool)};
    if (private_pass) argv.emplace_back("-p");
    // The options are split into words and passed as separate arguments after the fixed ones.
    for (std::string& w : plat_command_words(compile_options)) argv.push_back(std::move(w));
    const plat_run_result r = plat_run_program_ms(argv, compile_timeout_ms);
    if (!r.started || r.timed_out || r.exit_code < 0) return 2;
    if (r.exit_code == 0) return 0;
    // Exit code 8 is the only one taken as errors in the source; other non-zero codes mean the
    // compiler did not finish its work.
    return r.exit_code == 8 ? 1 : 2;
}

void reload_tables(int tool)
{
    if (tool == 0) {
        msg_close();
        msg_open();
    } else if (tool == 1) {
        list_close();
        list_open(102);
        call_or(menu_service.rebuild, 0);  // the menus and toolbars come from the lists
    } else if (runtime_ready) {
        // Before the run time is ready there is no loaded code to replace, so the reload is
        // skipped.
        runtime_reload();
    }
}

}  // namespace

std::string public_source_folder()
{
    return std::string(root_dir) + plat_separator + "public" + plat_separator + "qdl";
}

std::string private_source_folder() { return std::string(data_dir) + plat_separator + "qdl"; }

source_class classify_source_file(const char* path)
{
    source_class c;
    if (!path) return c;
    std::string p = path;
    for (char& ch : p)
        if (ch == '\\') ch = '/';
    // Paths are compared with forward slashes only. A bare file name has an empty folder and so
    // matches neither source folder.
    const size_t slash = p.rfind('/');
    const std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
    const std::string folder = slash == std::string::npos ? "" : p.substr(0, slash);
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || strcasecmp(name.c_str() + dot + 1, "qdl") != 0) return c;
    if (same_folder(folder, public_source_folder())) c.private_source = 0;
    else if (same_folder(folder, private_source_folder())) c.private_source = 1;
    else return c;
    if (name.rfind("a_menu", 0) == 0) c.kind = SOURCE_MENUS;
    else if (name.rfind("a_list", 0) == 0) c.kind = SOURCE_LISTS;
    else if (name.rfind("a_string", 0) == 0) c.kind = SOURCE_STRINGS;
    else c.kind = SOURCE_CODE;
    // Reached only for a recognized source, so other files leave the options alone.
    compile_options = compiler_option_line;
    return c;
}

std::string compiler_program(int tool)
{
    if (tool < 0 || tool > 2) return "";
    // Only the strings tool has a preset; the others stay empty until configured.
    const std::string preset =
        tool == 0 ? std::string(root_dir) + plat_separator + tool_names[0] : std::string();
    return ini_read_string("Compilers", tool_keys[tool], preset.c_str(), ini_path);
}

int run_program_wait(const char* command, int seconds)
{
    const plat_run_result r = plat_run_program(plat_command_words(command ? command : ""), seconds);
    if (!r.started || r.timed_out) return -1;
    return r.exit_code;
}

int compile_source_file()
{
    const int kind = pending_source.kind;
    if (kind == SOURCE_NONE) return 0;
    for (const char* dir : {data_dir, root_dir})
        for (int tool = 0; tool < 3; ++tool) {
            std::error_code ec;
            // Old error files go first, in both folders: show_compile_errors prints each one it
            // finds and would otherwise show errors from an earlier run. The error code overload
            // keeps a missing file from throwing.
            std::filesystem::remove(error_file(dir, tool), ec);
        }
    table_choice_flags = 0;
    // everything: strings, then lists, then code
    std::vector<int> tools;
    if (kind == SOURCE_EVERYTHING) tools = {0, 1, 2};
    else tools = {tool_of(kind)};
    for (const int tool : tools) {
        for (const bool private_pass : {false, true}) {
            // A private source cannot change the public tables, so its public pass is skipped. A
            // public source runs both passes.
            if (!private_pass && pending_source.private_source && kind != SOURCE_EVERYTHING)
                continue;
            if (const int failed = compile_pass(tool, private_pass); failed != 0) {
                // The low two bits hold the result of compile_pass and 4 marks the private pass:
                // source errors there give 1 + 4 = 5.
                table_choice_flags = failed + (private_pass ? 4 : 0);
                // Copied because show_compile_errors sets table_choice_flags back to 0.
                const int flags = table_choice_flags;
                show_compile_errors();
                pending_source = {};
                return flags;
            }
        }
        // Reloading follows each tool, so strings and lists are already current when the code is
        // compiled.
        reload_tables(tool);
    }
    if (runtime_ready && kind != SOURCE_LISTS && kind != SOURCE_MENUS) {
        print_message(msg_compiled);
        print_newline();
    }
    pending_source = {};
    return 0;
}

void show_compile_errors()
{
    const int flags = table_choice_flags;
    if (!flags) return;
    const bool private_pass = (flags & 4) != 0;
    show_error(private_pass ? msg_compile_failed_private : msg_compile_failed_public);
    print_message(msg_compile_errors_follow);
    print_newline();
    // The low bits tell the cases apart: 6 is a private pass that did not run, with no error file
    // to print, while 5 prints the files.
    if ((flags & 3) == 2) {
        show_error(msg_compiler_did_not_run);
    } else {
        const char* dir = private_pass ? data_dir : root_dir;
        for (int tool = 0; tool < 3; ++tool) {
            const std::string path = error_file(dir, tool);
            if (std::filesystem::exists(path)) print_text_file(path.c_str(), 0);
        }
    }
    table_choice_flags = 0;
}

namespace {

// The main loop asks for a kind (everything at start-up) or compiles what was classified.
int compile_pending()
{
    // A classified source takes precedence; the request is used only when nothing is waiting.
    if (compile_request && pending_source.kind == SOURCE_NONE)
        pending_source.kind = compile_request;
    return compile_source_file();
}

int run_program_service(const char* command, int seconds)
{
    // the program's own exit code is its business; not starting or being killed is reported
    const plat_run_result r = plat_run_program(plat_command_words(command), seconds);
    return r.started && !r.timed_out ? 0 : msg_compiler_did_not_run;
}

int set_compile_options(int, int, const char* text)
{
    // A null text returns to the standard option line.
    compile_options = text ? text : compiler_option_line;
    return 0;
}

}  // namespace

void source_compile_install()
{
    fill_given(source_compile_service, {.compile = compile_pending});
    fill_given(shell_service,
               {.run_program = run_program_service, .compile_options = set_compile_options});
}
