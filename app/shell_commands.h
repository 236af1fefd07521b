// The shell's own commands of the command language that are neither drawing, mathematics,
// files nor editing: closing and arranging the windows, the window layout arrays, the exit,
// the error handler text, the elapsed-time timer, random numbers, the abort key, the shape
// of array arguments, copying a text window and small window queries.
#pragma once

#include <string>
#include <vector>
#include "defs/app.h"
#include "defs/edit_window.h"
#include "defs/shell.h"

// Command numbers of the shell's handlers.
namespace shell_command_number {
enum : int {
    ring_block = cmd::ring_block,
    hpgl_plot = cmd::gr_plot_file,
    sheet_popup = cmd::sheet_popup,
    text_window_close = cmd::text_close,
    text_window_popup = cmd::text_popup,
    text_window_activate = cmd::text_activate,
    text_window_clear = cmd::text_clear,
    text_window_title = cmd::text_title,
    edit_hide = cmd::edit_hide,
    edit_file = cmd::edit_text_file,
    edit_print = cmd::edit_print,
    exit = cmd::exit,
    quit = cmd::quit,
    error_handler_set = cmd::on_error,
    error_handler_clear = cmd::on_error_clear,
    beep = cmd::beep,
    call_trace = cmd::call_trace,
    compile_options = cmd::compile_options,
    run_program = cmd::run_program,
    random_uniform = cmd::random,
    random_gauss = cmd::random_normal,
    elapsed = cmd::elapsed_ms,
    abort_key = cmd::abort_pressed,
    argument_rows = cmd::array_rows,
    argument_columns = cmd::array_columns,
    copy_text = cmd::copy_text,  // 197, 198, 199: copy modes 0, 1, 2
    choose_fonts = cmd::choose_fonts,
    metafile = cmd::metafile,
    arrange_icons = cmd::arrange_icons,
    tip_of_day = cmd::tip_of_day,
    sheet_to_top = cmd::sheet_to_top,
    screen_metrics = cmd::screen_metrics,
    window_layout = cmd::window_layout,
    window_options = cmd::window_options,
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
