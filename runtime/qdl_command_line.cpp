#include "runtime/qdl_command_line.h"

#include "runtime/qdl_bytecode.h"
#include "runtime/qdl_calls.h"
#include "runtime/qdl_compiler.h"
#include "runtime/qdl_math.h"
#include "runtime/qdl_sort.h"
#include "runtime/qdl_print.h"
#include "runtime/user_database_commands.h"

#include "runtime/arguments.h"
#include "runtime/block_skip.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/messages.h"
#include "runtime/service_tables.h"
#include "runtime/result_codes.h"
#include "messages/qdl.h"

#include <algorithm>
#include <cstring>
#include <strings.h>
#include <string>

int last_line_error = 0;

namespace {

constexpr int MAX_COMPILED_LINES = 30;
constexpr int MAX_CACHE_ENTRIES = 30;

uint32_t line_end[MAX_COMPILED_LINES];
int compiled_lines = 0;

// A cached string's code and the name it is found by again: the whole name, since sections
// whose names begin alike are different sections; a report shows its first 24 characters.
constexpr size_t CACHE_NAME_SHOWN = 24;
struct cache_entry {
    uint32_t start = 0;
    uint32_t end = 0;
    std::string name;
};
cache_entry string_cache[MAX_CACHE_ENTRIES];
int cache_next = 0;
std::string failing_name;  // kept for the location line of a report

// What the interpreter last saw of the definitions, to notice a reload.
const void* seen_functions = nullptr;
size_t seen_function_count = 0;
const void* seen_code_area = nullptr;

struct install_handlers {
    install_handlers()
    {
        fill_given(message_output_service, {.call_stack_entry = call_stack_entry});
        qdl_print_install();
        qdl_math_install();
        qdl_sort_install();
        user_database_commands_install();
    }
} installed;

void report_code(int code)
{
    if (code == 0 || code == result_silent_abort) return;
    error_location.pending_code = code;
    report_pending_error();
    error_location.pending_code = result_silent_abort;
}

void clear_preparation()
{
    error_location.preparing_command = -1;
    error_location.preparing_argument = -1;
    error_location.current_command = -1;
}

}  // namespace

void interp_reset()
{
    const uint32_t w = static_cast<uint32_t>(rt_defs.work_area.size());
    local_capacity = static_cast<int>(std::min<uint32_t>(w, qdl::MAX_LOCALS));
    local_table.assign(static_cast<size_t>(local_capacity), nullptr);
    next_local = frame_base = 0;
    active_calls = 0;
    work_fill = 0;
    compiled_lines = 0;
    nest_level = 1;
    level_code_start[1] = rt_defs.code_area.data();
    level_code_limit[1] = rt_defs.code_area.data();
    run_error = 0;
    handled_run_error = 0;
    default_mask = 0;
    call_pools_reset();
    if (seen_functions != rt_defs.functions.data() ||
        seen_function_count != rt_defs.functions.size() ||
        seen_code_area != rt_defs.code_area.data()) {
        // New definitions: nothing of the old code area is valid any more.
        interp_unload_functions();
        string_cache_clear();
        seen_functions = rt_defs.functions.data();
        seen_function_count = rt_defs.functions.size();
        seen_code_area = rt_defs.code_area.data();
    }
}

bool immediate_code_running() { return nest_level >= 2; }

int string_cache_count() { return cache_next; }

void string_cache_clear() { cache_next = 0; }

int string_cache_find(const char* name)
{
    if (!name) return 0;
    for (int k = 0; k < cache_next; ++k)
        if (strcasecmp(string_cache[k].name.c_str(), name) == 0) return k + 1;
    return 0;
}

int compiled_line_count() { return compiled_lines; }

void compiled_line_count_restore(int count)
{
    if (count >= 0 && count < compiled_lines) compiled_lines = count;
}

int run_command_line(const char* text)
{
    if (block_line_skipped(text ? text : "")) return 0;
    interp_reset();
    compile_begin();
    last_line_error = 0;
    // A cached string that failed on an earlier line (its error reported, or a stop passed up
    // silently) is not where this line's errors happen.
    error_location.failing_string = nullptr;
    uint32_t length = 0;
    int rc = compile_text(text ? text : "", COMPILE_STATEMENTS, 0, &length, 0);
    if (rc) {
        error_detail = compile_error_text.c_str();
        dispatcher.current_command = -1;
        clear_preparation();
    } else {
        call_pools_reset();
        current_function = -1;
        dispatcher.current_command = -1;
        line_end[compiled_lines++] = length;
        uint8_t* area = rt_defs.code_area.data();
        level_code_start[1] = area;
        level_code_limit[1] = area + length;
        nest_level = 2;
        dispatcher.result_value.kind = 0;
        code_start = area;
        code_limit = area + length;
        code_pointer = code_start;
        value_temp v;
        exec_statements(v);
        rc = run_error;
        nest_level = 1;
        if (rc) error_location.current_command = dispatcher.current_command;
    }
    // A nested string reports its own error and ends its callers with -9999: keep its code.
    if (rc != result_silent_abort || last_line_error == 0) last_line_error = rc;
    report_code(rc);
    clear_preparation();
    error_detail = nullptr;
    argument_prompt_state = 0;
    dispatcher.current_command = -1;
    run_error = rc ? result_silent_abort : 0;
    return run_error;
}

namespace {

int nested_run(int mode, const char* text, value_temp* value, int k, bool report)
{
    const uint8_t* saved_pointer = code_pointer;
    const uint8_t* saved_start = code_start;
    const uint8_t* saved_limit = code_limit;
    const int saved_function = current_function;
    const int saved_command = dispatcher.current_command;
    const int saved_mask = default_mask;
    const int saved_run_error = run_error;
    // A command that fails leaves its call entered: the run unwinds to its start, where the
    // count begins again. A level run inside a command ends every call it entered, so that
    // the lines of a lens file that fail one after the other leave no level behind each.
    const int saved_calls = active_calls;
    auto restore = [&]() {
        active_calls = saved_calls;
        code_pointer = saved_pointer;
        code_start = saved_start;
        code_limit = saved_limit;
        current_function = saved_function;
        dispatcher.current_command = saved_command;
        default_mask = saved_mask;
    };
    // The depth is checked before anything is pushed, on every road: a cached string run
    // again (a section that calls itself) takes a level as a compiled one does.
    if (nest_level >= MAX_NEST_LEVELS) return msg_calls_nested_too_deeply;
    current_function = -nest_level;
    uint8_t* area = rt_defs.code_area.data();
    uint32_t start = 0, end = 0;
    int cache_index = -1;
    bool pushed = false;
    if (k > 0 && text && std::strcmp(text, "$$$") == 0) {
        if (k > cache_next) {
            restore();
            return msg_cached_string_missing;
        }
        cache_index = k - 1;
        start = string_cache[cache_index].start;
        end = string_cache[cache_index].end;
    } else {
        start = compiled_lines ? line_end[compiled_lines - 1] : 0;
        compile_begin();
        uint32_t length = 0;
        const int rc =
            compile_text(text ? text : "", mode == 2 ? COMPILE_EXPRESSION : COMPILE_STATEMENTS,
                         start, &length, k);
        if (rc) {
            error_detail = compile_error_text.c_str();
            if (!report) {
                run_error = saved_run_error;
                restore();
                return rc;
            }
            error_location.source_line = k ? compile_error_line : 0;
            // a counted string from a named source (a script section) names its line
            const int saved_compiling = error_location.compiling_source;
            if (k > 0 && error_location.source_name) error_location.compiling_source = 1;
            report_code(rc);
            error_location.compiling_source = saved_compiling;
            error_detail = nullptr;
            run_error = saved_run_error;
            restore();
            return result_silent_abort;
        }
        if (compiled_lines >= MAX_COMPILED_LINES || (k > 0 && cache_next >= MAX_CACHE_ENTRIES)) {
            run_error = saved_run_error;
            restore();
            return msg_command_strings_full;
        }
        end = start + length;
        line_end[compiled_lines++] = end;
        pushed = true;
        if (k > 0) {
            cache_index = cache_next++;
            cache_entry& e = string_cache[cache_index];
            e.start = start;
            e.end = end;
            const value_record* first =
                dispatcher.arg_list && dispatcher.arg_count > 0 ? dispatcher.arg_list[0] : nullptr;
            if (first && first->kind == value_kind::text && first->count > 0 && first->pointer) {
                const char* name = static_cast<const char*>(first->pointer);
                e.name.assign(name, strnlen(name, static_cast<size_t>(first->count)));
            } else {
                e.name.clear();
            }
        }
    }
    const int my_lines = compiled_lines;
    level_code_start[nest_level] = area + start;
    level_code_limit[nest_level] = area + end;
    ++nest_level;
    code_start = area + start;
    code_limit = area + end;
    code_pointer = code_start;
    run_error = 0;
    const int outer_handled = handled_run_error;  // the level's own errors are its own
    handled_run_error = 0;
    if (mode == 2) {
        value_temp v;
        eval_expression(value ? *value : v, 0);
    } else {
        value_temp v;
        exec_statements(v);
    }
    --nest_level;
    if (pushed && cache_index < 0 && compiled_lines == my_lines) --compiled_lines;
    const int rc = run_error;
    run_error = 0;
    handled_run_error = outer_handled;
    restore();
    if (rc && cache_index >= 0) {
        failing_name = string_cache[cache_index].name.substr(0, CACHE_NAME_SHOWN);
        error_location.failing_string = failing_name.c_str();
    }
    return rc;
}

}  // namespace

int run_nested_string(int mode, const char* text, value_temp* value, int k)
{
    return nested_run(mode, text, value, k, true);
}

int run_command_string(const char* text, int options)
{
    // The caller (execute_command_string) has counted this string's nesting already.
    if (dispatcher.command_string_nesting <= 1) string_result = value_temp{};
    if (nest_level < 2) return run_command_line(text);
    if (block_line_skipped(text ? text : "")) return 0;
    int rc = run_nested_string(3, text, nullptr, options < 0 ? -options : 0);
    if (rc && rc != result_silent_abort) {
        last_line_error = rc;
        report_code(rc);
        clear_preparation();
        error_location.failing_string = nullptr;
    }
    return rc ? result_silent_abort : 0;
}

int qdl_evaluate_text(const char* text, value_temp& result)
{
    if (nest_level >= 2) {
        result = value_temp{};
        return nested_run(2, text, &result, 0, false);
    }
    // Outside running code: a private compile of the expression at the start of the area.
    interp_reset();
    compile_begin();
    uint32_t length = 0;
    int rc = compile_text(text ? text : "", COMPILE_EXPRESSION, 0, &length, 0);
    if (rc) {
        run_error = 0;
        return rc;
    }
    uint8_t* area = rt_defs.code_area.data();
    level_code_start[1] = area;
    level_code_limit[1] = area + length;
    code_start = area;
    code_limit = area + length;
    code_pointer = area;
    nest_level = 2;
    result = value_temp{};
    eval_expression(result, 0);
    nest_level = 1;
    rc = run_error;
    run_error = 0;
    return rc;
}

int qdl_compile_check(const char* text)
{
    if (nest_level >= 2) return 0;  // inside running code the line is not compiled twice
    interp_reset();
    compile_begin();
    uint32_t length = 0;
    const int rc = compile_text(text ? text : "", COMPILE_STATEMENTS, 0, &length, 0);
    clear_preparation();
    error_detail = nullptr;
    dispatcher.current_command = -1;
    return rc;
}
