// Command dispatch: the table of built-in command handlers, the dispatcher's state and hooks, the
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

// The handler table, command_table_size slots: one past the largest slot the definitions
// name (tables/defs), counted by the build (runtime/command_table.cpp).
extern command_handler command_table[];
extern const int command_table_size;

// Puts a handler into slot n; 0, or -1 when n is not a slot of the table. A handler put into
// a slot that holds another one replaces it, and the slot is noted (see below).
int command_table_install(int n, command_handler handler);
// The slots into which command_table_install has put a handler over a different one, in the
// order of the installs: a subsystem taking another's slot. The assembled program has none.
const std::vector<int>& command_table_replaced_slots();
// Handler of slot n, or null (empty slot or n outside the table).
command_handler command_table_handler(int n);
// Runs slot n: an empty slot or an index outside the table is the safe "no handler" result 0.
int command_table_call(int n);

// ---- The dispatcher's state and hooks ---------------------------------------------------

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

// The user's error handler: a command string run once when a command fails, and the code
// variable that receives the error and is read back afterwards. The global variable table
// exposes both as built-in variables.
constexpr int ERROR_HANDLER_SIZE = 256;
// Context letters: up to 5 entries "_x".
constexpr int CALL_CONTEXT_MAX = 5;

// Everything the dispatcher keeps between calls; dispatch_reset() returns it to its start.
struct dispatch_state {
    int current_command = -1;  // the running command
    int arg_count = 0;         // its arguments
    value_record** arg_list = nullptr;
    command_result result_value;  // what its handler gives back
    int handler_depth = 0;        // nesting of handler calls
    int prompt_state = 0;         // 0 idle, >0 dialog of the next command, -1 dialog handler
    // Which arguments of a call the command language made were written in it (bit i for
    // argument i), as opposed to filled from their defaults; they belong to the argument list
    // written_args_of, and a list made any other way has none known.
    uint32_t written_args = 0;
    value_record** written_args_of = nullptr;
    // Which of them are a script's scalar variables, whose records are copied back into the
    // variables when the call returns: a value the handler stores there reaches the script.
    uint32_t variable_args = 0;
    int dialog_request = 0;                       // 1 asks the next command for its dialog
    char error_handler[ERROR_HANDLER_SIZE] = {};  // the user's error handler
    int error_handler_code = 0;
    int error_handler_running = 0;
    int error_handler_runs = 0;      // times the handler has been started, to tell a handled error
    int command_string_nesting = 0;  // command strings running inside each other
    int command_context_word = 0;
    int command_string_quiet = 0;  // quiet level of a string run inside running code
    char context_stack[CALL_CONTEXT_MAX + 1][3] = {};  // entries 1..context_depth
    int context_depth = 0;
};
extern dispatch_state dispatcher;

struct window_command_record;

// The calls of the dispatcher into the subsystems above it, filled by their owners; a null
// hook is never called (what the caller does instead is noted at each).
struct dispatch_services {
    int (*exit)() = nullptr;                                // -6: may the program end? 0 yes
    void (*set_flag)(int preference, int value) = nullptr;  // -5
    void* (*pref_address)(int preference, int* type_out) = nullptr;  // -4: 1 int, 2 double, 4 text
    void* (*global_address)(int variable, int i, int j) = nullptr;   // -3
    const char* (*global_string)(int n) = nullptr;                   // -2
    // Called before a command-language assignment stores value into element (i, j) of
    // built-in variable `variable`: 0 lets the interpreter store it, 1 means the hook has
    // made the change itself, a negative message number refuses it (a run-time error with
    // nothing written). Null: every store goes ahead.
    int (*global_store)(int variable, int i, int j, double value) = nullptr;
    // True when global_store lets every store into built-in variable `variable` go ahead and
    // does nothing itself, so that the interpreter may write it without the call. Null: every
    // store into a built-in variable takes global_store (when that is set).
    bool (*global_store_plain)(int variable) = nullptr;
    void (*status_bar)(char* status_texts) = nullptr;  // -1
    // Visibility of the two command dialogs (while one is up no other dialog is opened).
    // Null: none is up.
    int (*command_dialog_visible)() = nullptr;
    // Called as a command string starts: the main loop cancels a pending sheet edit and shows
    // the wait cursor. Null: nothing.
    void (*command_string_begin)() = nullptr;
    // Services of the graphic windows; null means there is no graphic window.
    window_command_record* (*graphic_window_record)(int window) = nullptr;  // 0 the current one
    int (*select_output_window)(int window) = nullptr;  // select_output_window of the window layer
    void (*graphic_window_title)(int window, const char* text) = nullptr;  // caption; empty clears
    void (*window_function_dialog)(int function) = nullptr;  // command dialog of 0x2000 + function
    int (*graphic_window_open)(int n) = nullptr;  // 1 when graphic window n (0 current) is open
    int (*slider_window_open)() = nullptr;
    // Opens the command dialog window for a compiled function (0x2000 + number) when a dialog
    // was requested for it. Null: no dialog window, the call goes on.
    int (*function_dialog)(int function) = nullptr;
    // Whether a slider's callback is running (commands marked for slider callbacks are names
    // only then). Null: never.
    int (*slider_busy)() = nullptr;
    // The main loop's pending action (PENDING_DEFERRED_LINE: a line deferred until a cell edit
    // has closed, which shows its value and then ends). Null: none.
    int (*pending_action)() = nullptr;
    // Creates the main window and the splash when runtime_startup is asked to; 0 or a
    // negative message number. Null: there is no window to create.
    int (*create_main_window)(void* instance, const char* command_line) = nullptr;
};
extern dispatch_services dispatch_service;
// Adds "dispatch_service.entry" to out for each empty entry.
void dispatch_services_empty(std::vector<std::string>& out);

void set_result_int(int value);
void set_result_double(double value);
void set_result_char(int value);

// Runs command n: dialog variant, handler, error handler. 0 or an error code.
int run_command_number(int n);

// Runs a command string; options >= 0 is the context word, < 0 gives context 0 and the
// quiet level -options. 0 or an error code (an error has been reported).
int execute_command_string(const char* text, int options);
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

int window_command_rerun();
void window_command_set(int window, int command, int given, const int* values);
void gfx_window_command_set(const char* text, int command, int given, value_record* const* values);
int gfx_window_open(int n);
int ctl_window_open();
void window_function_dialog(int window);

void argument_prompt_clear();

// Pause prompt of the debugging mode (handler slot 30).
int debug_prompt();

// Returns the dispatcher's state to its start (tests and start-up); the hooks and the
// handler table stay.
void dispatch_reset();
