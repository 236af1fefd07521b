// Command dispatch: the table of built-in command handlers with the six hooks before it, the
// globals through which a handler gets its arguments and gives its result, running a
// command by number (with its dialog variant and the user's error handler), running a
// command string, and the stack of command contexts.
#pragma once

#include "runtime/definitions.h"

#include <cstdint>
#include <string>
#include <vector>

// A built-in command handler: reads current_command, arg_count and arg_list and returns 0 or
// a negative message number (-9999 silent, -9998 text in message_buffer).
using command_handler = int (*)();

constexpr int COMMAND_TABLE_SIZE = 393;
extern command_handler command_table[COMMAND_TABLE_SIZE];

// Puts a handler into slot n; 0, or -1 when n is not a slot of the table.
int command_table_install(int n, command_handler handler);
// Handler of slot n, or null (empty slot or n outside the table).
command_handler command_table_handler(int n);
// Runs slot n: an empty slot or an index outside the table is the safe "no handler" result 0.
int command_table_call(int n);

// Hook slots, filled by the subsystems that own them; a null hook is never called.
extern int (*hook_exit)();                                // -6: may the program end? 0 yes
extern void (*hook_set_flag)(int preference, int value);  // -5
extern void* (*hook_pref_address)(int preference,
                                  int* type_out);  // -4: type 1 int, 2 double, 4 text
extern void* (*hook_global_address)(int variable, int i, int j);  // -3
extern const char* (*hook_global_string)(int n);                  // -2
extern void (*hook_status_bar)(char* status_texts);               // -1

// The running command.
extern int current_command;
extern int arg_count;
extern value_record** arg_list;

// Result of a handler: 8 bytes and a kind (1 int, 2 double, 3 char in the first byte).
struct command_result {
    union {
        int32_t int_value;
        double real_value;
        unsigned char char_value;
        unsigned char bytes[8];
    };
    uint16_t kind = 0;
    command_result() : real_value(0.0) {}
};
extern command_result result_value;
void set_result_int(int value);
void set_result_double(double value);
void set_result_char(int value);

extern int handler_depth;   // nesting of handler calls
extern int prompt_state;    // 0 idle, >0 dialog of the next command, -1 dialog handler, ...
extern int dialog_request;  // 1 asks the next command for its dialog

// The user's error handler: a command string run once when a command fails, and the code
// variable that receives the error and is read back afterwards. The global variable table
// exposes both as built-in variables.
constexpr int ERROR_HANDLER_SIZE = 256;
extern char error_handler[ERROR_HANDLER_SIZE];
extern int error_handler_code;
extern int error_handler_running;

// Visibility of the two command dialogs (while one is up no other dialog is opened).
extern int (*command_dialog_visible_hook)();

// Runs command n: dialog variant, handler, error handler. 0 or an error code.
int run_command_number(int n);

// Runs a command string; options >= 0 is the context word, < 0 gives context 0 and the
// quiet level -options. 0 or an error code (an error has been reported).
int execute_command_string(const char* text, int options);
extern int command_string_nesting;
extern int command_context_word;
extern int command_string_quiet;  // quiet level of a string run inside running code
// Called as a command string starts: the main loop cancels a pending sheet edit and shows
// the wait cursor.
extern void (*command_string_begin_hook)();

// Context letters: up to 5 entries "_x".
constexpr int CALL_CONTEXT_MAX = 5;
int push_call_context(char letter);
void pop_call_context();
int call_context_depth();
const char* call_context_entry(int i);  // 1..depth, the top last; "" outside

// ---- Commands stored with graphic windows ----------------------------------------------

constexpr int WINDOW_COMMAND_ARGS = 24;

// The command a graphic window re-runs, kept in the window's graphic context.
struct window_command_record {
    int command_number = 0;  // a command, or 0x2000 + compiled function; < 1 none
    int command_arg_count = 0;
    value_record command_args[WINDOW_COMMAND_ARGS];
    std::vector<char> arg_blocks[WINDOW_COMMAND_ARGS];  // copies of text and array values
    std::string command_text;
    uint8_t locked = 0;
};
void window_command_clear(window_command_record& record);

// Services of the graphic windows; null hooks mean there is no graphic window.
extern window_command_record* (*graphic_window_record_hook)(int window);  // 0 the current one
extern int (*select_output_window_hook)(int window);  // select_output_window of the window layer
extern void (*graphic_window_title_hook)(int window, const char* text);  // caption; empty clears
extern void (*window_function_dialog_hook)(int function);  // command dialog of 0x2000 + function
extern int (*graphic_window_open_hook)(int n);  // 1 when graphic window n (0 current) is open
extern int (*slider_window_open_hook)();

int window_command_rerun();
void window_command_set(int window, int command, int given, const int* values);
void gfx_window_command_set(const char* text, int command, int given, value_record* const* values);
int gfx_window_open(int n);
int ctl_window_open();
void window_function_dialog(int window);

void argument_prompt_clear();

// Pause prompt of the debugging mode (handler slot 30).
int debug_prompt();

// Clears the dispatch state (tests and start-up).
void dispatch_reset();
