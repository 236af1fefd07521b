// Records shared by the files of the X display front end (not for callers).
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/XShm.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/clipboard.h"
#include "platform/raster.h"
#include "platform/window.h"

namespace display_x11_internal {

// A top-level item of a window's menu bar where the band shows it (X window x range).
struct band_item {
    int left = 0, right = 0;
    int position = 0;  // the item's position in the menu
};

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
    // The menu band above the client area of a window with a menu bar (band 0: no menu).
    // The X window is the band and the client area below it: client y = X window y - band.
    int band = 0;
    // The caption band at the band's top (0: none), which a box or popup of the program shows
    // on a screen without a window manager: its title and close box.
    int caption = 0;
    std::string band_key;  // the width, items and states the band pixels were drawn for
    bool band_dirty = true;
    plat_raster band_pixels;
    std::vector<band_item> band_items;
    int band_hot = -1;  // the item marked while the bar has the keyboard or its menu is open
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
    bool window_manager = false;  // a window manager decorates the windows (titles, close)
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
    // a press on a menu band item, carried out once the event loop has let go of the event
    plat_hwnd band_request = 0;
    int band_request_item = -1;
    // Keys typed before a window that took the keyboard (a message box, a dialog) was shown:
    // they were meant for the window that had the keyboard then, so they wait until the new
    // window has let go of it and are delivered in their order before any later input.
    plat_hwnd hold_window = 0;  // the window shown, 0 when nothing is held back
    Time hold_before = 0;       // the server's time when it was shown
    std::deque<XEvent> held_keys;
    // Input that came while a command ran (mouse, the window manager's requests, the close
    // button): taken in its order once the command has ended, before any later input.
    std::deque<XEvent> deferred;
    Atom time_stamp = 0;  // the property whose change tells the server's time
};

x_state& xs();
shown_window* shown_of(plat_hwnd hwnd);
shown_window* shown_of_x(Window xid);

// display_x11.cpp
void expose(shown_window& w, int x, int y, int width, int height);
void pointer_shape_at(shown_window& w, int shape);

// display_x11_input.cpp: one X event to the layer's messages; true when any was posted.
bool translate_event(XEvent& e);
// A newly shown window that takes the keyboard: keys typed before now are held back for
// the window that had it (display_x11.cpp calls this when it maps a window).
void hold_keys_typed_before(plat_hwnd shown);
int key_character_of(const plat_msg* key_down);

// display_x11_menu.cpp: the band of a top-level window above its client area: the caption
// (caption_height_of) over the menu bar.
int band_height_of(plat_hwnd hwnd);
int caption_height_of(plat_hwnd hwnd);
// The composition of the X window: the band (drawn again when it changed) over the client.
plat_raster with_band(shown_window& w, plat_raster&& client);
// A press at (x, y) of the X window on the close box of its caption band: Close is asked of
// the window (its system menu's Close, greyed or not, decides); false elsewhere.
bool caption_close_press(shown_window& w, int x, int y);
// A press in the band at x: the item there is noted to be opened; false when nothing is there
// or the item is greyed.
bool band_press(shown_window& w, int x);
// Carries out a noted band press: a sub-menu opens below its item, a plain item is posted as
// its command; true when a message was posted.
bool band_run_request();
void band_mark_dirty(plat_hwnd hwnd);
// The bar from the keyboard (the layer's menu bar tracker): Alt with a letter or the menu key.
void band_track(plat_hwnd hwnd, unsigned letter);
bool band_tracking();

// display_x11_selection.cpp
void selection_services_fill(plat_clipboard_services& services);
void selection_request(const XSelectionRequestEvent& e);
void selection_clear(const XSelectionClearEvent& e);
std::string latin1_to_utf8(const std::string& text);
std::string utf8_to_latin1(const std::string& text);

}  // namespace display_x11_internal
