// Management of the graphic windows (1-33, 34 the catalog preview): choosing the window that
// receives graphic output, locking, the reversed background, titles and closing; and text
// output into the edit window.
#pragma once

#include <string>

constexpr int GRAPHIC_TITLE_MAX = 47;
constexpr int EDIT_WINDOW_CAPACITY = 64000;

// Number of the graphic window being closed (0 none), read by the slider layer.
extern int graphic_window_closing;

// Makes graphic window n the current output window, opening and sizing it: its slot when it
// was open already, 0 when it was opened (or there is no window), the failure of its window
// (msg_window_not_created, msg_no_memory). n < 0:
// the first open window (none: no current window); n = 0: the first of 1-32 not open, the
// current one when all are.
int select_output_window(int n, int x, int y, int w, int h);
// n = 0 means the current graphic window in each.
void gr_window_lock(int on, int n);
void gr_window_toggle_option(int n);
void gr_window_set_title(const char* text);
void gr_window_close(int n);
int gr_window_locked();  // 1 when the current output window is locked
int gr_window_has_command(int n);
int gr_window_reversed_background(int n);
void gr_window_set_reversed_background(int n, int on);

// The caption of graphic window n (0: the current one) for its stored command text: another
// text (the title part of "title:command") becomes the window's title; the command text itself
// only rebuilds the caption, and an empty text clears the title first.
void gr_window_command_title(int n, const char* text);

// Edit window output: mode 1 appends after the caret's line, 2 empties the window first;
// 0, or -9999 for another mode.
int edit_window_output_begin(int mode);
int edit_window_clear();
// Inserts text at the output position (newline: end it with a line break); the overflow flag
// once the window is full.
int edit_window_write(const char* text, int newline);
// Ends the edit window's output: the caret goes to the start of the text and the output back
// to the active text window; -62 once when the window overflowed during the block, else 0.
int edit_window_output_end();
// The edit window's text without carriage returns.
const std::string& edit_window_text();
extern int edit_window_overflow;

// Fills the graphic-window entries of the framework's table that this file owns and those of
// the graphics layer, gives the graphics layer the framework's pens and background switch, and
// fills the output-window entries of the paraxial sheets, the surface sheet and the file
// commands.
void graphic_output_windows_install();
// Connects the graphic mouse, panning and zoom keys to the framework's table and the stored
// commands, and installs the capture command (handler slot 25).
void graphic_mouse_install();
