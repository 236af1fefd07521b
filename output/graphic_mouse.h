// The mouse in graphic windows: press, release, click and double click on the platform's
// clock (click timer 1008 waits out the double-click time, drag timer 1009 turns a held
// left button into a rubber-band zoom), the click handler of a window, the capture command
// that centres the view at the next click, the conversion of pixels to view coordinates,
// and panning a zoomed window with its scroll bars.
#pragma once

#include <string>
#include <vector>

#include "platform/window.h"

// The graphic window (1-34, 0 none) that receives graphic output and commands.
extern int gr_output_window;

constexpr unsigned GR_CLICK_TIMER = 1008;
constexpr unsigned GR_DRAG_TIMER = 1009;
constexpr unsigned GR_DOUBLE_CLICK_MS = 500;

// Handler of a box dragged (or a point clicked) in a window: anchor and corner in world units;
// 0 or a negative message number, which is reported.
using gr_box_handler = int (*)(double x0, double y0, double x1, double y1);
void gr_set_box_handler(int n, gr_box_handler handler);  // n 0: the current output window

// Calls of the mouse into the parts above the graphics layer; a null entry does what is noted.
struct graphic_mouse_services {
    int (*command_running)() = nullptr;            // 1 while a command executes. Null: 0.
    void (*popup)(int n, int x, int y) = nullptr;  // right-press popup of window n. Null: nothing.
    int (*regenerate)(int n) = nullptr;            // draws n again from its text. Null: nothing.
};
extern graphic_mouse_services graphic_mouse_service;
// Adds "graphic_mouse_service.entry" to out for each empty entry.
void graphic_mouse_services_empty(std::vector<std::string>& out);

// View coordinates (0..1 of the whole picture, v downward) of a pixel of window n's drawing
// area; 0, or -1 outside it.
int gr_pixel_to_view(int n, int x, int y, double* u, double* v);
// Every mouse button message of window n's drawing area (point: x in the low, y in the high
// word). Returns 0.
int gr_mouse_event(int n, unsigned message, plat_wparam keys, plat_lparam point);
void gr_click_action(plat_hwnd, unsigned, std::uintptr_t, std::uint32_t);
void gr_drag_timer_proc(plat_hwnd, unsigned, std::uintptr_t, std::uint32_t);
// The popup of the current graphic window at the centre of its drawing area.
void gr_popup_menu_centre();
// Capture command (handler slot 25): the next left click re-centres the current window.
int gr_mouse_capture_cmd();
// 1 while a capture waits for its click.
int graphic_input_mode();
// Forgets what the mouse holds of window n (closing) and the whole state for n = 0.
void gr_mouse_forget(int n);

// Scroll-bar action of window n (WM_VSCROLL works on the vertical bar, anything else on the
// horizontal one): pans a zoomed view.
void gr_window_scroll(int n, plat_hwnd owner, unsigned message, plat_wparam wparam);
