// The small status window of an annealing run: a column of text lines and a progress bar of
// 500 pixels, a one-second refresh timer and a close request that the run reads between its
// steps. One instance per process (the main program's in-process runs, or the background
// annealing program's own window).
#pragma once

#include "platform/gdi.h"
#include "platform/window.h"

#include <string>

struct anneal_status_layout {
    const char* class_name;
    const char* caption;
    int lines;                 // text lines (4, or 9 with the diagnostics)
    const char* const* texts;  // their first texts
    int x, y;                  // screen position
    const plat_logfont* font;  // null: the stock fixed-pitch font
    plat_hwnd main_window;     // followed on minimise and restore, disabled while shown
};

// Registers the class and creates the window (hidden); 0, or -1 when it cannot be made (not
// reported: the run goes on without it).
int anneal_status_create(const anneal_status_layout& layout);
void anneal_status_destroy();
plat_hwnd anneal_status_window();

// Shows it for a run: the main window is disabled and its show state kept, the refresh due,
// the close request off, the timer started.
void anneal_status_begin();
// Stops the timer, enables and restores the main window, hides this one.
void anneal_status_end();
// Shows the window without a main window to follow (the background program).
void anneal_status_show();

void anneal_status_set_line(int line, const char* text);
std::string anneal_status_line(int line);
void anneal_status_set_progress(double fraction);  // clamped to [0, 1], repainted
// Width in pixels of the bar's black part for a progress fraction.
int anneal_status_bar_width(double fraction);

// Set by the timer, cleared by the run after it rewrote the lines.
bool anneal_status_refresh_due();
void anneal_status_set_refresh(bool due);
// Set by the close box.
bool anneal_status_close_requested();
void anneal_status_start_timer();
void anneal_status_stop_timer();
