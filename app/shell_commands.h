// The shell's own commands of the command language that are neither drawing, mathematics,
// files nor editing: closing and arranging the windows, the window layout arrays, the exit,
// the error handler text, the elapsed-time timer, random numbers, the abort key, the shape
// of array arguments, copying a text window and small window queries.
#pragma once

#include <string>
#include <vector>

// Command numbers of the shell's handlers.
namespace shell_command_number {
enum : int {
    ring_block = 14,
    hpgl_plot = 32,
    sheet_popup = 58,
    text_window_close = 61,
    text_window_popup = 62,
    text_window_activate = 63,
    text_window_clear = 64,
    text_window_title = 60,
    edit_hide = 65,
    edit_file = 66,
    edit_print = 67,
    exit = 96,
    quit = 97,
    error_handler_set = 100,
    error_handler_clear = 101,
    beep = 105,
    call_trace = 111,
    compile_options = 112,
    run_program = 117,
    random_uniform = 138,
    random_gauss = 139,
    elapsed = 140,
    abort_key = 156,
    argument_rows = 157,
    argument_columns = 158,
    copy_text = 197,  // 197, 198, 199: copy modes 0, 1, 2
    choose_fonts = 200,
    metafile = 201,
    arrange_icons = 202,
    tip_of_day = 208,
    sheet_to_top = 209,
    screen_metrics = 203,
    window_layout = 204,
    window_options = 205,
};
}  // namespace shell_command_number

// Rows of the window layout array (command 204) and the window options array (205).
constexpr int LAYOUT_ROWS = 41, LAYOUT_COLUMNS = 5;
constexpr int OPTION_ROWS = 39, OPTION_COLUMNS = 9;

// Services of the shell's commands whose owners are not linked below the shell. An empty
// entry does what its comment says.
struct shell_services {
    // Opens the spreadsheet window's popup menu at its centre. Null: nothing.
    void (*sheet_popup)() = nullptr;
    // Opens the text-window popup menu at the centre of the active text window. Null: nothing.
    void (*text_window_popup)() = nullptr;
    // Sounds the bell. Null: nothing.
    void (*beep)() = nullptr;
    // Lets the user choose the output fonts; 0 or a negative message number. Null: "Font
    // chooser" is not available.
    int (*choose_fonts)() = nullptr;
    // Renders the current graphic window into a metafile; 0 or a negative message number.
    // Null: "Metafile" is not available.
    int (*graphics_to_metafile)() = nullptr;
    // Arranges the minimised windows. Null: nothing.
    void (*arrange_icons)() = nullptr;
    // Runs an external program (its command text split into words) and waits for it at
    // most timeout seconds; 0 or a negative message number. Null: "External programs" is
    // not available.
    int (*run_program)(const char* command, int timeout) = nullptr;
    // Sets the options of the next source compile: two ints and the option text (null:
    // the compiler's default text); 0 or a negative message number. Null: "Source
    // compiling" is not available.
    int (*compile_options)(int a, int b, const char* text) = nullptr;
    // Applies the window options bytes of slot to its window; 0 or a negative message
    // number. Null: the bytes are kept for the next start and nothing else changes.
    int (*apply_window_options)(int slot) = nullptr;
};
extern shell_services shell_service;
// Adds "shell_service.<entry>" to out for every empty entry.
void shell_services_empty(std::vector<std::string>& out);

// The handlers.
int shell_command();
int shell_text_command();
int shell_timer_command();
int window_layout_command();

// Milliseconds since the timer was last restarted; restart (or the first call) starts it
// anew and gives 0.
int elapsed_ms(int restart);

// Set when the window options arrays were written (the preferences then save them).
extern int window_options_changed;

// Puts the handlers into their slots.
void shell_commands_install();
