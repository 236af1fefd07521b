#include "runtime/dispatch.h"

#include "runtime/arguments.h"
#include "runtime/qdl_command_line.h"
#include "runtime/command_texts.h"
#include "runtime/definitions.h"
#include "runtime/lists.h"
#include "runtime/message_table.h"
#include "runtime/messages.h"
#include "runtime/name_index.h"
#include "runtime/text_output.h"
#include "runtime/result_codes.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

command_handler command_table[COMMAND_TABLE_SIZE] = {};

dispatch_state dispatcher;
dispatch_hooks runtime_hooks;

namespace {

auto& context_stack = dispatcher.context_stack;
int& context_depth = dispatcher.context_depth;

// The run time's own handlers.
constexpr int SLOT_OUTBUF_VALUE = 12;
constexpr int SLOT_OUTBUF_COUNT = 13;
constexpr int SLOT_DEBUG_PROMPT = 30;

struct runtime_handlers {
    runtime_handlers()
    {
        command_table[SLOT_OUTBUF_VALUE] = outbuf_value_cmd;
        command_table[SLOT_OUTBUF_COUNT] = outbuf_count_cmd;
        command_table[SLOT_DEBUG_PROMPT] = debug_prompt;
    }
} install_runtime_handlers;

const command_descriptor* descriptor_of(int n)
{
    if (n < 0 || n >= static_cast<int>(rt_defs.descriptors.size())) return nullptr;
    return &rt_defs.descriptors[n];
}

// Runs the user's error handler once for a failed command; its code variable decides the
// final result. An error inside the handler does not start it again.
int through_error_handler(int result)
{
    if (result >= 0 || result == result_silent_abort || error_handler_running || !error_handler[0])
        return result;
    const std::string text = error_handler;  // the handler may change the variable
    error_handler_running = 1;
    ++error_handler_runs;
    error_handler_code = result;
    execute_command_string(text.c_str(), 0);
    error_handler_running = 0;
    return error_handler_code;
}

// Steps 2-5 of running a command whose current_command is set.
int run_current(int n, bool dialog_allowed)
{
    const command_descriptor* d = descriptor_of(n);
    if (dialog_allowed && (prompt_state > 0 || dialog_request == 1) && d &&
        d->dialog_handler >= 0 && read_command_record(n) >= 0 &&
        !(command_dialog_visible_hook && command_dialog_visible_hook())) {
        dialog_request = 0;
        prompt_state = -1;
        const int rc = command_table_call(d->dialog_handler);
        if (rc) {
            prompt_state = 0;
            return rc;
        }
        echo_pending = 0;
        return 0;
    }
    dialog_request = 0;
    if (!d || d->handler < 0) return 0;
    ++handler_depth;
    const int rc = command_table_call(d->handler);
    --handler_depth;
    return through_error_handler(rc);
}

}  // namespace

int command_table_install(int n, command_handler handler)
{
    if (n < 0 || n >= COMMAND_TABLE_SIZE) return -1;
    command_table[n] = handler;
    return 0;
}

command_handler command_table_handler(int n)
{
    if (n < 0 || n >= COMMAND_TABLE_SIZE) return nullptr;
    return command_table[n];
}

int command_table_call(int n)
{
    command_handler h = command_table_handler(n);
    return h ? h() : 0;
}

void set_result_int(int value)
{
    result_value.real_value = 0.0;
    result_value.int_value = value;
    result_value.kind = 1;
}

void set_result_double(double value)
{
    result_value.real_value = value;
    result_value.kind = 2;
}

void set_result_char(int value)
{
    result_value.real_value = 0.0;
    result_value.char_value = static_cast<unsigned char>(value);
    result_value.kind = 3;
}

int run_command_number(int n)
{
    current_command = n;
    return run_current(n, prompt_state >= 0);
}

int execute_command_string(const char* text, int options)
{
    ++command_string_nesting;
    if (prompt_state > 0) prompt_state = 0;
    const int saved_context = command_context_word, saved_quiet = command_string_quiet;
    command_context_word = options >= 0 ? options : 0;
    command_string_quiet = options < 0 ? -options : 0;
    if (command_string_begin_hook) command_string_begin_hook();
    const int rc = run_command_string(text ? text : "", options);
    command_context_word = saved_context;
    command_string_quiet = saved_quiet;
    --command_string_nesting;
    return rc;
}

int push_call_context(char letter)
{
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
    if (context_depth > 0 && context_stack[context_depth][1] == c) return 0;
    if (context_depth >= CALL_CONTEXT_MAX) return -45;
    ++context_depth;
    context_stack[context_depth][0] = '_';
    context_stack[context_depth][1] = c;
    context_stack[context_depth][2] = '\0';
    return 0;
}

void pop_call_context()
{
    if (context_depth > 0) --context_depth;
}

int call_context_depth() { return context_depth; }

const char* call_context_entry(int i)
{
    return i >= 1 && i <= context_depth ? context_stack[i] : "";
}

// ---- Commands stored with graphic windows ----------------------------------------------

namespace {

int stored_argument_count(int command)
{
    if (command >= 0x2000) {
        const size_t f = static_cast<size_t>(command - 0x2000);
        return f < rt_defs.functions.size()
                   ? std::min<int>(rt_defs.functions[f].argument_count, WINDOW_COMMAND_ARGS)
                   : 0;
    }
    const command_descriptor* d = descriptor_of(command);
    return d ? std::min<int>(d->argument_count, WINDOW_COMMAND_ARGS) : 0;
}

int element_size(int kind) { return kind == 2 ? 8 : kind == 1 ? 4 : 1; }

// Makes value i of the record own a copy of `bytes` bytes at data.
void own_block(window_command_record& r, int i, const void* data, size_t bytes, size_t reserve)
{
    std::vector<char>& block = r.arg_blocks[i];
    block.assign(std::max(bytes, reserve), '\0');
    if (data && bytes) std::memcpy(block.data(), data, bytes);
    r.command_args[i].pointer = block.data();
}

// Fills the record's arguments with their defaults, as a window command record takes them.
void fill_defaults(window_command_record& r)
{
    for (int i = 0; i < r.command_arg_count; ++i) {
        value_record& v = r.command_args[i];
        v = value_record{};
        const int symbol = call_arg_symbol(r.command_number, i);
        if (symbol <= 1 || symbol >= symbol_count()) continue;
        symbol_record& sym = rt_defs.symbols[static_cast<size_t>(symbol)];
        char text[ARGUMENT_TEXT_SIZE] = {};
        if (dispatch_symbol_call(sym) != 0) continue;
        argument_prompt_state = -2;
        argument_prompt_loop(sym, text, v);
        argument_prompt_state = 0;
        if (v.kind == 3 && v.count > 0 && v.pointer == text)
            own_block(r, i, text, std::strlen(text) + 1, v.count + 2u);
    }
}

}  // namespace

void window_command_clear(window_command_record& record)
{
    record.command_number = 0;
    record.command_arg_count = 0;
    for (int i = 0; i < WINDOW_COMMAND_ARGS; ++i) {
        record.command_args[i] = value_record{};
        record.arg_blocks[i].clear();
    }
}

int window_command_rerun()
{
    window_command_record* r = graphic_window_record_hook ? graphic_window_record_hook(0) : nullptr;
    if (!r) return 0;
    if (r->command_number < 1) return -219;
    if (r->locked) return -220;
    if (select_output_window_hook) {
        const int rc = select_output_window_hook(0);
        if (rc < 0) return rc;
    }
    if (r->command_number >= 0x2000) {
        window_function_dialog(0);
        return 0;
    }
    static value_record* pointers[WINDOW_COMMAND_ARGS];
    for (int i = 0; i < WINDOW_COMMAND_ARGS; ++i) pointers[i] = &r->command_args[i];
    arg_count = r->command_arg_count;
    current_command = r->command_number;
    arg_list = pointers;
    return run_current(current_command, prompt_state >= 0);
}

void window_command_set(int window, int command, int given, const int* values)
{
    window_command_record* r =
        graphic_window_record_hook ? graphic_window_record_hook(window) : nullptr;
    if (!r) return;
    window_command_clear(*r);
    r->command_number = command;
    r->command_arg_count = stored_argument_count(command);
    fill_defaults(*r);
    for (int i = 0; i < std::min(given, r->command_arg_count); ++i) {
        value_record& v = r->command_args[i];
        if (values && v.kind == 1 && v.count == 0) v.int_value = values[i];
    }
}

void gfx_window_command_set(const char* text, int command, int given, value_record* const* values)
{
    int window = 0;
    window_command_record* r = graphic_window_record_hook ? graphic_window_record_hook(0) : nullptr;
    if (!r && graphic_window_record_hook) r = graphic_window_record_hook(window = 1);
    if (!r) return;
    r->command_text = text ? text : "";
    if (graphic_window_title_hook) graphic_window_title_hook(window, r->command_text.c_str());
    window_command_clear(*r);
    if (!command) return;
    r->command_number = command;
    r->command_arg_count = stored_argument_count(command);
    fill_defaults(*r);
    for (int i = 0; i < std::min(given, r->command_arg_count); ++i) {
        const value_record* in = values ? values[i] : nullptr;
        value_record& v = r->command_args[i];
        if (!in || in->given != 1 || in->kind != v.kind) continue;
        if (in->count == 0) {
            v = *in;  // ints and doubles
            r->arg_blocks[i].clear();
        } else if (in->pointer) {
            const size_t rows = in->count,
                         columns = in->second_dimension ? in->second_dimension : 1;
            const size_t bytes = rows * columns * static_cast<size_t>(element_size(in->kind));
            v = *in;
            own_block(*r, i, in->pointer, bytes, bytes + 1);  // a text stays terminated
        }
    }
}

int gfx_window_open(int n)
{
    return graphic_window_open_hook && graphic_window_open_hook(n) ? 1 : 0;
}

int ctl_window_open() { return slider_window_open_hook && slider_window_open_hook() ? 1 : 0; }

void window_function_dialog(int window)
{
    window_command_record* r =
        graphic_window_record_hook ? graphic_window_record_hook(window) : nullptr;
    if (!r || r->command_number < 0x2000) return;
    if (stored_argument_count(r->command_number) == 0) return;
    if (window_function_dialog_hook) window_function_dialog_hook(r->command_number);
}

void argument_prompt_clear()
{
    argument_prompt_state = 0;
    prompt_error = 0;
}

int debug_prompt()
{
    if (!debug_mode || !prompt_argument_hook) return 0;
    const output_line_view pending = output_current_line();
    std::string prompt = pending.length > 0
                             ? std::string(pending.text, static_cast<size_t>(pending.length))
                             : std::string(message_text(-47));
    while (debug_mode) {
        // the pause takes command lines: no list of choices is offered with it
        current_list = -1;
        char answer[ARGUMENT_TEXT_SIZE] = {};
        if (prompt_argument_hook(prompt.c_str(), answer, nullptr, 0x08) != 0 || !answer[0]) break;
        // Inside running code the answer sees the caller's variables.
        const bool nested = immediate_code_running();
        int rc = nested ? run_nested_string(3, answer, nullptr, 0) : run_command_line(answer);
        if (rc && rc != result_silent_abort && nested) report_error(rc);
        if (rc == result_message_in_buffer) break;
    }
    if (prompt_label_reset_hook) prompt_label_reset_hook();
    return 0;
}

void dispatch_reset() { dispatcher = dispatch_state{}; }
