// Records shared by the window-system files of the platform layer (not for callers).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/raster.h"
#include "platform/window.h"
#include "platform/window_unseen.h"

namespace plat_internal {

struct scroll_bar {
    bool exists = false;  // the window has this bar (style) or is a scroll bar control
    bool shown = false;
    unsigned disabled = 0;  // PLAT_ESB_ bits
    int min = 0, max = 0;
    unsigned page = 0;
    int pos = 0, track = 0;
};

struct class_rec {
    plat_wndclass cls;
    std::string name, icon, cursor, menu;
    bool builtin = false;
};

// State of the built-in controls (only the fields of the window's kind are used).
struct control_state {
    std::vector<std::string> items;  // list box and combo box entries
    int cursel = -1;                 // list box selection
    int top = 0;                     // list box top index
    int limit = 0;                   // text limit of edits (0: none)
    int sel_start = 0, sel_end = 0;  // edit selection
    bool dropped = false;            // combo box list dropped
    plat_hwnd edit = 0;              // edit field of a combo box
    std::vector<int> parts;          // status bar part right edges
    std::vector<std::string> part_texts;
    std::vector<int> tab_stops;
    plat_rect format_rect;
    int tools = 0;                         // tooltips registered
    int tip_delays[4] = {-1, -1, -1, -1};  // tooltip delays by kind (ms), -1 the default
    plat_hmenu window_menu = 0;            // MDI client: the Window menu that lists the children
    int window_menu_items = 0;             // its own items, before the list
    bool button_held = false;              // a button pressed by the mouse, not yet released
    bool button_pushed = false;            // ... and the pointer over it: drawn pushed in
};

struct window_rec {
    plat_hwnd handle = 0;
    std::string class_name;
    unsigned class_style = 0;
    plat_wndproc proc = nullptr;
    std::uint32_t style = 0, ex_style = 0;
    plat_hwnd parent = 0;             // child windows: the parent; 0 for top-level windows
    plat_hwnd owner = 0;              // top-level windows: the owner
    std::vector<plat_hwnd> children;  // z-order, front first
    plat_rect rect;    // window rectangle: parent client coordinates, or screen for top-level
    plat_rect normal;  // restored rectangle while minimised or maximised
    bool visible = false, enabled = true, minimized = false, maximized = false;
    std::string text;
    std::intptr_t user_data = 0;
    int id = 0;
    plat_hmenu menu = 0, sys_menu = 0;
    scroll_bar hbar, vbar;
    bool has_update = false, update_erase = false;
    plat_rect update;          // bounding rectangle of the invalid area, client coordinates
    plat_raster raster;        // the client area's pixels, made on first use (window_pixels)
    bool raster_made = false;  // until then every pixel is the white of a new window
    int laid_width = 0, laid_height = 0;  // the client size the window was last laid out at
    // Unseen windows: the invalid area the message loop would have painted by now.
    bool paint_owed = false, owed_erase = false;
    plat_rect owed;
    // A drawing owed by the code that draws on the window (plat_owe_drawing), made after the
    // owed paint whenever the pixels are used.
    void (*owed_drawing)(plat_hwnd) = nullptr;
    std::uintptr_t own_dc = 0;
    std::uintptr_t font = 0;  // WM_SETFONT of controls
    control_state ctl;
    plat_hwnd mdi_active = 0;  // MDI client: the active child
    bool destroying = false;
};

struct window_state {
    std::map<plat_hwnd, std::unique_ptr<window_rec>> windows;
    std::vector<plat_hwnd> top_level;  // front first
    std::map<std::string, class_rec>
        classes;  // names compared case-insensitively (lower-case keys)
    plat_hwnd next_handle = 0x100;
    plat_hwnd active = 0, focus = 0, capture = 0;
    int metrics[PLAT_SM_COUNT] = {};
    plat_colour colours[PLAT_COLOR_COUNT] = {};
    std::map<std::string, plat_dib> bitmaps;
    int default_position = 0;
};

window_state& st();
window_rec* find(plat_hwnd hwnd);
std::string lower(const char* text);

// Insets of the non-client area (border, caption, menu, scroll bars).
plat_rect client_insets(const window_rec& w, bool with_scroll_bars = true);
int client_width(const window_rec& w);
int client_height(const window_rec& w);
plat_point client_origin_screen(const window_rec& w);
// After a change of size or scroll bars: raster follows, WM_SIZE is sent, the client is invalid.
void relayout(window_rec& w, unsigned size_kind);

// No one sees the windows (plat_set_windows_unseen): the message loop paints nothing; the
// areas it would have painted are owed and painted before anything uses the pixels.
extern bool windows_unseen;
// The window's raster at the size of its client area, with what it owes painted: every use of a
// window's pixels (drawing, reading) goes through here.
plat_raster& window_pixels(window_rec& w);
// Paints what the window owes, if anything (before a drawing on it that would come after): the
// owed paint first, then the owed drawing.
void pay_owed_paint(plat_hwnd hwnd);
// Makes the window's owed drawing, if any (it is forgotten first: the drawing uses the pixels).
void pay_owed_drawing(plat_hwnd hwnd);
// The message loop's turn to paint while the windows are unseen: the invalid areas of the
// windows it would paint become owed (owe_paint: of one window).
void owe_paint(window_rec& w);
void owe_paints(plat_hwnd filter);

void register_builtin_controls();
void reset_queue();
void reset_menus();
void reset_gdi();
void gdi_window_destroyed(plat_hwnd hwnd);
void queue_window_destroyed(plat_hwnd hwnd);
void menus_window_destroyed(window_rec& w);
// The close box at the right end of a window's caption band, for the window's outer
// rectangle r (in whatever coordinates r is given); empty when the window shows none (no
// caption or no system menu). Whether Close can be chosen: the class allows it and the
// system menu does not grey it.
plat_rect close_box_of(const window_rec& w, const plat_rect& r);
bool close_enabled(const window_rec& w);

// First visible window (depth first) with an invalid area, or 0.
plat_hwnd next_window_to_paint(plat_hwnd filter);

}  // namespace plat_internal
