#include "runtime/dispatch.h"

#include "runtime/arguments.h"
#include "runtime/command_line_reader.h"
#include "runtime/command_texts.h"
#include "runtime/definitions.h"
#include "runtime/message_table.h"
#include "runtime/messages.h"
#include "runtime/name_index.h"
#include "runtime/text_output.h"

#include <cctype>
#include <cstring>
#include <string>

command_handler command_table[COMMAND_TABLE_SIZE] = {};

int (*hook_exit)() = nullptr;
void (*hook_set_flag)(int, int) = nullptr;
void* (*hook_pref_address)(int, int*) = nullptr;
void* (*hook_global_address)(int, int, int) = nullptr;
const char* (*hook_global_string)(int) = nullptr;
void (*hook_status_bar)(char*) = nullptr;

int current_command = -1;
int arg_count = 0;
value_record** arg_list = nullptr;
command_result result_value;
int handler_depth = 0;
int prompt_state = 0;
int dialog_request = 0;
char error_handler[ERROR_HANDLER_SIZE] = {};
int error_handler_code = 0;
int error_handler_running = 0;
int (*command_dialog_visible_hook)() = nullptr;
int command_string_nesting = 0;
int command_context_word = 0;

namespace {

char context_stack[CALL_CONTEXT_MAX + 1][3];
int context_depth = 0;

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
    if (result >= 0 || result == -9999 || error_handler_running || !error_handler[0]) return result;
    const std::string text = error_handler;  // the handler may change the variable
    error_handler_running = 1;
    error_handler_code = result;
    execute_command_string(text.c_str(), 0);
    error_handler_running = 0;
    return error_handler_code;
}

// Steps 2-5 of running a command whose current_command is set.
int run_current(int n, bool dialog_allowed)
{
    const command_descriptor* d = descriptor_of(n);
    if (dialog_allowed && (prompt_state > 0 || dialog_request == 1) && d && d->dialog_handler >= 0 &&
        read_command_record(n) >= 0 && !(command_dialog_visible_hook && command_dialog_visible_hook())) {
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
    command_reader_reset_argument_counter();
    if (prompt_state > 0) prompt_state = 0;
    const int saved_context = command_context_word;
    command_context_word = options >= 0 ? options : 0;
    const int rc = command_reader_run(text ? text : "");
    command_context_word = saved_context;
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

int call_context_depth()
{
    return context_depth;
}

const char* call_context_entry(int i)
{
    return i >= 1 && i <= context_depth ? context_stack[i] : "";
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
    std::string prompt = pending.length > 0 ? std::string(pending.text, static_cast<size_t>(pending.length))
                                            : std::string(message_text(-47));
    while (debug_mode) {
        char answer[ARGUMENT_TEXT_SIZE] = {};
        if (prompt_argument_hook(prompt.c_str(), answer, nullptr, 0x08) != 0 || !answer[0]) break;
        const int rc = command_reader_run(answer);
        if (rc == -9998) break;
    }
    if (prompt_label_reset_hook) prompt_label_reset_hook();
    return 0;
}

void dispatch_reset()
{
    current_command = -1;
    arg_count = 0;
    arg_list = nullptr;
    result_value = command_result{};
    handler_depth = 0;
    prompt_state = 0;
    dialog_request = 0;
    error_handler[0] = '\0';
    error_handler_code = 0;
    error_handler_running = 0;
    command_string_nesting = 0;
    command_context_word = 0;
    context_depth = 0;
}
