// Selecting whole lines of the text windows with the mouse, copying lines to the clipboard
// (plain, or with every printed number in its full value), colouring the selected lines, the
// value tip of a printed number, and the catalog list as a pick list.
#pragma once

#include <cstdint>
#include <string>

#include "platform/gdi.h"
#include "platform/window.h"

// Pixels the pointer must move from the press before a drag selects lines.
constexpr int SELECT_DRAG_PIXELS = 3;
// Reported after a copy (with the window number).

// The record a list callback receives: the event code (3 click, 4 double click), the line (a
// slot of the catalog list) and its text.
struct list_event {
    std::int32_t unused[4];
    std::int32_t event_code;
    std::int32_t line;
    const char* text;
};
using list_callback = int (*)(list_event* event);
// Whoever fills the catalog list sets its callback; null: clicks only mark lines. A plain
// pointer, not a service: the state of the open list, set when it is filled and cleared when
// it closes.
extern list_callback list_window_callback;

// First selected slot in display order and the number of selected lines of a text window;
// false without a selection.
bool text_window_selection(int type, int* first, int* count);
// Mouse messages of text windows 1 and 2.
void text_window_mouse(int type, plat_wparam keys, plat_lparam point, unsigned message);
// Shows the value of the printed number under the last press (the tip's timer ends here).
void text_window_value_tip();
// The lines of a text window as clipboard text: mode 1 from the top line on, 2 the selection
// (all lines without one), else all; with_values writes each printed number in full.
std::string text_window_copy_text(int type, int mode, int with_values);
// Copies to the clipboard (window 0: the current one): 0, or -9998 when it is not available.
int text_window_copy(int window, int mode, int with_values);
void copy_text_to_clipboard(const char* text);
// Colours the selected lines (background or text) and clears the selection: 0.
int text_window_line_background(int window, plat_colour colour);
int text_window_line_colour(int window, plat_colour colour);
// The catalog list: mouse, marking a line.
void list_window_mouse(plat_hwnd window, plat_wparam keys, plat_lparam point, unsigned message);
void list_window_mark_line(int n);
// Shift with Page Up, Page Down, Up or Down in text window 1 or 2: starts or moves the end of
// the selection, scrolling the view along; true when the key was taken.
bool text_window_selection_key(int key, int type);
// One step of the auto-scroll of a dragged selection (the view one line on, the selection's
// end with it) and of the pressed catalog list: 1 when it goes on, 0 when it has stopped.
int text_window_autoscroll_step();
int list_autoscroll();
void autoscroll_stop();
// Forgets the press and the last clicked list line (tests, a reset of the windows).
void text_selection_reset();
