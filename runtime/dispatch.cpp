/*
 * Runs commands by number: a number selects a descriptor in rt_defs, the descriptor names a slot
 * of command_table, and the handler in that slot does the work and leaves its value in the shared
 * dispatcher state. A negative handler result passes through the user's error handler, which may
 * itself run a command string and so come back into this code. The same path serves graphic
 * windows, whose records keep a command with its own copies of the arguments so that it can be run
 * again later. Window and dialog work goes out through the hooks in dispatch_service.
 */
#include "runtime/dispatch.h"

#include "runtime/arguments.h"
#include "runtime/qdl_command_line.h"
#include "runtime/command_texts.h"
#include "runtime/definitions.h"
#include "runtime/flags.h"
#include "runtime/lists.h"
#include "runtime/message_table.h"
#include "runtime/messages.h"
#include "runtime/name_index.h"
#include "runtime/text_output.h"
#include "runtime/result_codes.h"
#include "runtime/service_tables.h"
#include "messages/runtime_tables.h"
#include "messages/shell.h"
#include "defs/debug_prompt.h"
#include "defs/shell.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>
#include <string>

dispatch_state dispatcher;
dispatch_services dispatch_service;

void dispatch_services_empty(std::vector<std::string>& out)
{
    VK_LIST_EMPTY(out, dispatch_service, VK_ENTRY(exit), VK_ENTRY(set_flag), VK_ENTRY(pref_address),
                  VK_ENTRY(global_address), VK_ENTRY(global_string), VK_ENTRY(global_store),
                  VK_ENTRY(global_store_plain), VK_ENTRY(status_bar),
                  VK_ENTRY(command_dialog_visible), VK_ENTRY(command_string_begin),
                  VK_ENTRY(graphic_window_record), VK_ENTRY(select_output_window),
                  VK_ENTRY(graphic_window_title), VK_ENTRY(window_function_dialog),
                  VK_ENTRY(graphic_window_open), VK_ENTRY(slider_window_open),
                  VK_ENTRY(function_dialog), VK_ENTRY(slider_busy), VK_ENTRY(pending_action),
                  VK_ENTRY(create_main_window));
}

namespace {

// These references stay valid across dispatch_reset because that assigns to dispatcher in place
// and does not replace the object.
auto& context_stack = dispatcher.context_stack;
int& context_depth = dispatcher.context_depth;

// The run time's own handlers.

struct runtime_handlers {
    // Runs during static construction and writes the slots directly, so nothing is recorded as
    // replaced here. A later command_table_install of a different handler on one of these slots is
    // recorded.
    runtime_handlers()
    {
        command_table[slot::outbuf_value_cmd] = outbuf_value_cmd;
        command_table[slot::outbuf_count_cmd] = outbuf_count_cmd;
        command_table[slot::debug_prompt] = debug_prompt;
    }
} install_runtime_handlers;

// The pointer goes into the descriptor vector, so it must not be kept across a reload of the
// definitions.
const command_descriptor* descriptor_of(int n)
{
    if (n < 0 || n >= static_cast<int>(rt_defs.descriptors.size())) return nullptr;
    return &rt_defs.descriptors[n];
}

// Runs the user's error handler once for a failed command; its code variable decides the
// final result. An error inside the handler does not start it again.
int through_error_handler(int result)
{
    // Zero and positive results are not errors and pass unchanged, as does a silent abort. The
    // running flag is what stops a failure inside the handler from recursing.
    if (result >= 0 || result == result_silent_abort || dispatcher.error_handler_running ||
        !dispatcher.error_handler[0])
        return result;
    const std::string text = dispatcher.error_handler;  // the handler may change the variable
    dispatcher.error_handler_running = 1;
    ++dispatcher.error_handler_runs;
    // Preset with the failing result, so a handler that leaves the code alone keeps the failure.
    // If a command returns -5 and the handler sets the code to 0, the command counts as
    // successful. The result of the handler string itself is ignored.
    dispatcher.error_handler_code = result;
    execute_command_string(text.c_str(), 0);
    dispatcher.error_handler_running = 0;
    return dispatcher.error_handler_code;
}

// Steps 2-5 of running a command whose current_command is set.
int run_current(int n, bool dialog_allowed)
{
    const command_descriptor* d = descriptor_of(n);
    if (dialog_allowed && (dispatcher.prompt_state > 0 || dispatcher.dialog_request == 1) && d &&
        d->dialog_handler >= 0 && read_command_record(n) >= 0 &&
        !(dispatch_service.command_dialog_visible && dispatch_service.command_dialog_visible())) {
        dispatcher.dialog_request = 0;
        // While the state is -1, run_command_number and window_command_rerun pass dialog_allowed
        // as false, so running the command from its dialog reaches the plain handler and does not
        // open the dialog again. A nonzero result puts the state back to 0.
        dispatcher.prompt_state = -1;
        const int rc = command_table_call(d->dialog_handler);
        if (rc) {
            dispatcher.prompt_state = 0;
            return rc;
        }
        echo_pending = 0;
        return 0;
    }
    // A request is used up even when no dialog was opened, so it cannot carry over to the next
    // command.
    dispatcher.dialog_request = 0;
    // An unknown number or a command without a handler does nothing and counts as success.
    if (!d || d->handler < 0) return 0;
    ++dispatcher.handler_depth;
    const int rc = command_table_call(d->handler);
    --dispatcher.handler_depth;
    return through_error_handler(rc);
}

}  // namespace

namespace {
std::vector<int> replaced_slots;
}

// Accepts slots 0 to command_table_size - 1. A null handler empties the slot without being
// recorded, and a slot replaced several times is recorded each time.
int command_table_install(int n, command_handler handler)
{
    if (n < 0 || n >= command_table_size) return -1;
    // installing the same handler again (a second program start in the tests) is no clash
    if (command_table[n] && handler && command_table[n] != handler) replaced_slots.push_back(n);
    command_table[n] = handler;
    return 0;
}

const std::vector<int>& command_table_replaced_slots() { return replaced_slots; }

command_handler command_table_handler(int n)
{
    if (n < 0 || n >= command_table_size) return nullptr;
    return command_table[n];
}

// An empty or out-of-range slot returns 0, so callers cannot tell it from a handler that
// succeeded.
int command_table_call(int n)
{
    command_handler h = command_table_handler(n);
    if (!h) return 0;
    // memory that runs out inside a command ends that command, not the program
    try {
        return h();
    } catch (const std::bad_alloc&) {
        return msg_no_memory;  // "Not enough memory."
    }
}

void set_result_int(int value)
{
    // The double covers the whole 8-byte value, so this clears the bytes that the narrower integer
    // write leaves untouched.
    dispatcher.result_value.real_value = 0.0;
    dispatcher.result_value.int_value = value;
    dispatcher.result_value.kind = value_kind::integer;
}

void set_result_double(double value)
{
    dispatcher.result_value.real_value = value;
    dispatcher.result_value.kind = value_kind::real;
}

void set_result_char(int value)
{
    dispatcher.result_value.real_value = 0.0;
    // Only the low 8 bits are kept: 321 is stored as 65.
    dispatcher.result_value.char_value = static_cast<unsigned char>(value);
    dispatcher.result_value.kind = value_kind::text;
}

int run_command_number(int n)
{
    dispatcher.current_command = n;
    return run_current(n, dispatcher.prompt_state >= 0);
}

// The sign of options decides its meaning: 3 gives context word 3 and quiet 0, while -2 gives
// context word 0 and quiet 2. Both words are saved and restored, so strings can nest. A positive
// prompt state is dropped to 0 and not restored afterwards.
int execute_command_string(const char* text, int options)
{
    ++dispatcher.command_string_nesting;
    if (dispatcher.prompt_state > 0) dispatcher.prompt_state = 0;
    const int saved_context = dispatcher.command_context_word,
              saved_quiet = dispatcher.command_string_quiet;
    dispatcher.command_context_word = options >= 0 ? options : 0;
    dispatcher.command_string_quiet = options < 0 ? -options : 0;
    call_if(dispatch_service.command_string_begin);
    const int rc = run_command_string(text ? text : "", options);
    dispatcher.command_context_word = saved_context;
    dispatcher.command_string_quiet = saved_quiet;
    --dispatcher.command_string_nesting;
    return rc;
}

// Entries occupy 1 to CALL_CONTEXT_MAX and index 0 stays unused; 'M' is stored as "_m". When the
// letter is already on top nothing is pushed, yet the result is still 0, so only a change in
// call_context_depth shows that a pop is due.
int push_call_context(char letter)
{
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
    if (context_depth > 0 && context_stack[context_depth][1] == c) return 0;
    if (context_depth >= CALL_CONTEXT_MAX) return msg_too_many_nested_command_contexts;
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

// The text lies in the stack itself, so a pop followed by a push can overwrite it.
const char* call_context_entry(int i)
{
    return i >= 1 && i <= context_depth ? context_stack[i] : "";
}

// ---- Commands stored with graphic windows ----------------------------------------------

namespace {

// Numbers from 0x2000 index the compiled functions, so 0x2005 is function 5; lower ones are
// commands. The cap keeps the count within the record's fixed arrays, and an unknown number has no
// arguments.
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

int element_size(int kind)
{
    return kind == value_kind::real ? 8 : kind == value_kind::integer ? 4 : 1;
}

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
        // Such an argument keeps the empty value_record assigned above, so its kind stays none.
        if (symbol <= 1 || symbol >= symbol_count()) continue;
        symbol_record& sym = rt_defs.symbols[static_cast<size_t>(symbol)];
        char text[ARGUMENT_TEXT_SIZE] = {};
        if (dispatch_symbol_call(sym) != 0) continue;
        argument_prompt_state = -2;
        argument_prompt_loop(sym, text, v);
        argument_prompt_state = 0;
        // The value may point at the local buffer, which ends with this pass of the loop, so the
        // record needs its own copy. With a count of 10 and the text "ab", 3 bytes are copied into
        // a block of 12.
        if (v.kind == value_kind::text && v.count > 0 && v.pointer == text)
            own_block(r, i, text, std::strlen(text) + 1, v.count + 2u);
    }
}

}  // namespace

// Resets the values along with the blocks, so no pointer to released storage remains. The command
// text and the lock are left as they are.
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
    window_command_record* r = call_or(dispatch_service.graphic_window_record, nullptr, 0);
    if (!r) return 0;
    if (r->command_number < 1) return msg_window_no_stored_command;
    if (r->locked) return msg_window_locked;
    if (dispatch_service.select_output_window) {
        const int rc = dispatch_service.select_output_window(0);
        if (rc < 0) return rc;
    }
    // Compiled functions are not run from here; their dialog is opened instead, and 0 is returned
    // whether or not it appears.
    if (r->command_number >= 0x2000) {
        window_function_dialog(0);
        return 0;
    }
    // Static because dispatcher.arg_list still points at this array after the return.
    static value_record* pointers[WINDOW_COMMAND_ARGS];
    for (int i = 0; i < WINDOW_COMMAND_ARGS; ++i) pointers[i] = &r->command_args[i];
    dispatcher.arg_count = r->command_arg_count;
    dispatcher.current_command = r->command_number;
    dispatcher.arg_list = pointers;
    // a rerun of the window's record, as a replay of its text: the new picture keeps the
    // record it was drawn from
    const bool replaying = flag_test(flag::output_suppressed);
    flag_set(flag::output_suppressed);
    const int rc = run_current(dispatcher.current_command, dispatcher.prompt_state >= 0);
    // Cleared only if this call set it, so a replay already under way keeps its suppression.
    if (!replaying) flag_clear(flag::output_suppressed);
    return rc;
}

// Starts from the defaults and overwrites only single integers; other kinds keep their default but
// still use up their position. With an integer, a real and an integer argument, the values 4, 7, 9
// set the first to 4 and the third to 9.
void window_command_set(int window, int command, int given, const int* values)
{
    window_command_record* r = call_or(dispatch_service.graphic_window_record, nullptr, window);
    if (!r) return;
    window_command_clear(*r);
    r->command_number = command;
    r->command_arg_count = stored_argument_count(command);
    fill_defaults(*r);
    for (int i = 0; i < std::min(given, r->command_arg_count); ++i) {
        value_record& v = r->command_args[i];
        if (values && v.kind == value_kind::integer && v.count == 0) v.int_value = values[i];
    }
}

void gfx_window_command_set(const char* text, int command, int given, value_record* const* values)
{
    int window = 0;
    // Window 0 is tried first and window 1 only if that has no record; the title below goes to
    // whichever was found.
    window_command_record* r = call_or(dispatch_service.graphic_window_record, nullptr, 0);
    if (!r && dispatch_service.graphic_window_record)
        r = dispatch_service.graphic_window_record(window = 1);
    if (!r) return;
    r->command_text = text ? text : "";
    call_if(dispatch_service.graphic_window_title, window, r->command_text.c_str());
    window_command_clear(*r);
    // Command 0 leaves an emptied record that still has its text and title.
    if (!command) return;
    r->command_number = command;
    r->command_arg_count = stored_argument_count(command);
    fill_defaults(*r);
    for (int i = 0; i < std::min(given, r->command_arg_count); ++i) {
        const value_record* in = values ? values[i] : nullptr;
        value_record& v = r->command_args[i];
        // An argument that was not given, or whose kind differs from that of the default, keeps
        // the default.
        if (!in || in->given != 1 || in->kind != v.kind) continue;
        if (in->count == 0) {
            v = *in;  // ints and doubles
            r->arg_blocks[i].clear();
        } else if (in->pointer) {
            const size_t rows = in->count,
                         columns = in->second_dimension ? in->second_dimension : 1;
            // A second dimension of 0 counts as one column. A 3 by 2 array of reals takes 3 * 2 *
            // 8 = 48 bytes, in a block of 49.
            const size_t bytes = rows * columns * static_cast<size_t>(element_size(in->kind));
            // Must come before own_block: the assignment brings in the caller's pointer, which
            // own_block then replaces with the record's own copy.
            v = *in;
            own_block(*r, i, in->pointer, bytes, bytes + 1);  // a text stays terminated
        }
    }
}

int gfx_window_open(int n)
{
    return dispatch_service.graphic_window_open && dispatch_service.graphic_window_open(n) ? 1 : 0;
}

int ctl_window_open()
{
    return dispatch_service.slider_window_open && dispatch_service.slider_window_open() ? 1 : 0;
}

// Does nothing for ordinary commands or for functions without arguments, as there is nothing to
// ask for.
void window_function_dialog(int window)
{
    window_command_record* r = call_or(dispatch_service.graphic_window_record, nullptr, window);
    if (!r || r->command_number < 0x2000) return;
    if (stored_argument_count(r->command_number) == 0) return;
    call_if(dispatch_service.window_function_dialog, r->command_number);
}

void argument_prompt_clear()
{
    argument_prompt_state = 0;
    prompt_error = 0;
}

// Pauses and runs typed lines until the prompt is cancelled, the answer is empty, a line turns
// debug mode off, or a result says that a message is in the buffer. Returns 0 in every case, so
// errors in the typed lines do not fail the surrounding command.
int debug_prompt()
{
    if (!debug_mode || !argument_prompt_service.prompt) return 0;
    const output_line_view pending = output_current_line();
    // The pending output line is copied because the commands run below may change it.
    std::string prompt = pending.length > 0
                             ? std::string(pending.text, static_cast<size_t>(pending.length))
                             : std::string(message_text(msg_debug));
    while (debug_mode) {
        // the pause takes command lines: no list of choices is offered with it
        current_list = -1;
        char answer[ARGUMENT_TEXT_SIZE] = {};
        if (argument_prompt_service.prompt(prompt.c_str(), answer, nullptr, 0x08) != 0 ||
            !answer[0])
            break;
        // Inside running code the answer sees the caller's variables.
        const bool nested = immediate_code_running();
        int rc = nested ? run_nested_string(3, answer, nullptr, 0) : run_command_line(answer);
        // Only errors from the nested path are reported here, and a silent abort is not reported.
        if (rc && rc != result_silent_abort && nested) report_error(rc);
        if (rc == result_message_in_buffer) break;
    }
    call_if(argument_prompt_service.prompt_label_reset);
    return 0;
}

// Resets the dispatcher state alone; the services, the command table and the list of replaced
// slots stay as they are.
void dispatch_reset() { dispatcher = dispatch_state{}; }
