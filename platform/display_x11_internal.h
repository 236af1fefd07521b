// Records shared by the files of the X display front end (not for callers).
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/XShm.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/clipboard.h"
#include "platform/raster.h"
#include "platform/window.h"

namespace display_x11_internal {

// One top-level window of the layer and the X window showing it.
struct shown_window {
    plat_hwnd hwnd = 0;
    Window xid = 0;
    int width = 0, height = 0;  // the X window's size as we last set or learnt it
    plat_rect rect;             // the layer's window rectangle at the last sync
    std::string title;
    bool mapped = false;
    bool full_repaint = true;
    plat_raster shown;        // the pixels the server holds
    XImage* image = nullptr;  // the same pixels in the server's format
    XShmSegmentInfo shm{};
    bool shm_attached = false;
    int cursor_shape = 0;   // the X cursor defined now
    int pointer_shape = 0;  // the class cursor of the window under the pointer
};

struct x_state {
    Display* dpy = nullptr;
    int screen = 0;
    Window root = 0;
    Visual* visual = nullptr;
    int depth = 0;
    Colormap colormap = 0;
    unsigned long red_mask = 0, green_mask = 0, blue_mask = 0;
    int red_shift = 0, green_shift = 0, blue_shift = 0;
    int red_bits = 8, green_bits = 8, blue_bits = 8;
    GC gc = nullptr;
    bool shm_available = false;
    bool shm_put_pending = false;
    bool connection_lost = false;
    Atom wm_protocols = 0, wm_delete_window = 0, net_wm_name = 0, utf8_string = 0;
    Atom clipboard = 0, targets = 0, text = 0, incr = 0, transfer = 0;
    Cursor cursors[6] = {};
    Window selection_window = 0;
    plat_clipboard_services clipboard_services;
    std::vector<std::unique_ptr<shown_window>> windows;
    plat_hwnd front = 0;  // the front-most mapped window at the last sync
    // input state
    unsigned char key_chars[256] = {};  // the character each key code typed last
    Time last_click_time = 0;
    int last_click_button = 0, last_click_x = 0, last_click_y = 0;
    plat_hwnd last_click_window = 0;
};

x_state& xs();
shown_window* shown_of(plat_hwnd hwnd);
shown_window* shown_of_x(Window xid);

// display_x11.cpp
void expose(shown_window& w, int x, int y, int width, int height);
void pointer_shape_at(shown_window& w, int shape);

// display_x11_input.cpp: one X event to the layer's messages; true when any was posted.
bool translate_event(XEvent& e);
int key_character_of(const plat_msg* key_down);

// display_x11_selection.cpp
void selection_services_fill(plat_clipboard_services& services);
void selection_request(const XSelectionRequestEvent& e);
void selection_clear(const XSelectionClearEvent& e);
std::string latin1_to_utf8(const std::string& text);
std::string utf8_to_latin1(const std::string& text);

}  // namespace display_x11_internal
