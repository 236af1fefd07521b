// X events of the display front end as the layer's messages: keys through the server's
// keyboard mapping into virtual keys and characters, the mouse into button, double-click,
// motion and wheel messages of the window under the pointer, focus, resizing and the window
// manager's close button.
#include <X11/keysym.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <poll.h>
#include <strings.h>

#include "platform/cursor.h"
#include "platform/display_x11.h"
#include "platform/display_x11_internal.h"
#include "platform/popup_menu.h"

using namespace display_x11_internal;

namespace {

constexpr unsigned kDoubleClickMs = 500;
constexpr int kDoubleClickDistance = 4;
constexpr unsigned PLAT_MK_LBUTTON = 0x0001, PLAT_MK_RBUTTON = 0x0002, PLAT_MK_SHIFT = 0x0004,
                   PLAT_MK_CONTROL = 0x0008, PLAT_MK_MBUTTON = 0x0010;

// The virtual key of a key symbol: letters and digits by their upper-case character, the
// named keys by their codes, punctuation by the codes of a US keyboard's keys; 0 for none.
int virtual_key(KeySym sym)
{
    if (sym >= XK_a && sym <= XK_z) return int('A' + (sym - XK_a));
    if (sym >= XK_A && sym <= XK_Z) return int(sym);
    if (sym >= XK_0 && sym <= XK_9) return int(sym);
    if (sym >= XK_F1 && sym <= XK_F24) return PLAT_VK_F1 + int(sym - XK_F1);
    if (sym >= XK_KP_0 && sym <= XK_KP_9) return PLAT_VK_NUMPAD0 + int(sym - XK_KP_0);
    switch (sym) {
    case XK_BackSpace: return PLAT_VK_BACK;
    case XK_Tab:
    case XK_ISO_Left_Tab: return PLAT_VK_TAB;
    case XK_Return:
    case XK_KP_Enter: return PLAT_VK_RETURN;
    case XK_Escape: return PLAT_VK_ESCAPE;
    case XK_space:
    case XK_KP_Space: return ' ';
    case XK_Prior:
    case XK_KP_Prior: return PLAT_VK_PRIOR;
    case XK_Next:
    case XK_KP_Next: return PLAT_VK_NEXT;
    case XK_End:
    case XK_KP_End: return PLAT_VK_END;
    case XK_Home:
    case XK_KP_Home: return PLAT_VK_HOME;
    case XK_Left:
    case XK_KP_Left: return PLAT_VK_LEFT;
    case XK_Up:
    case XK_KP_Up: return PLAT_VK_UP;
    case XK_Right:
    case XK_KP_Right: return PLAT_VK_RIGHT;
    case XK_Down:
    case XK_KP_Down: return PLAT_VK_DOWN;
    case XK_Insert:
    case XK_KP_Insert: return PLAT_VK_INSERT;
    case XK_Delete:
    case XK_KP_Delete: return PLAT_VK_DELETE;
    case XK_Shift_L:
    case XK_Shift_R: return PLAT_VK_SHIFT;
    case XK_Control_L:
    case XK_Control_R: return PLAT_VK_CONTROL;
    case XK_Alt_L:
    case XK_Alt_R:
    case XK_Meta_L:
    case XK_Meta_R: return PLAT_VK_MENU;
    case XK_KP_Multiply: return PLAT_VK_MULTIPLY;
    case XK_KP_Add: return PLAT_VK_ADD;
    case XK_KP_Subtract: return PLAT_VK_SUBTRACT;
    case XK_KP_Decimal: return PLAT_VK_DECIMAL;
    case XK_KP_Divide: return PLAT_VK_DIVIDE;
    case XK_semicolon: return PLAT_VK_OEM_1;
    case XK_equal: return PLAT_VK_OEM_PLUS;
    case XK_comma: return PLAT_VK_OEM_COMMA;
    case XK_minus: return PLAT_VK_OEM_MINUS;
    case XK_period: return PLAT_VK_OEM_PERIOD;
    case XK_slash: return PLAT_VK_OEM_2;
    case XK_grave: return PLAT_VK_OEM_3;
    case XK_bracketleft: return PLAT_VK_OEM_4;
    case XK_backslash: return PLAT_VK_OEM_5;
    case XK_bracketright: return PLAT_VK_OEM_6;
    case XK_apostrophe: return PLAT_VK_OEM_7;
    default: return 0;
    }
}

void modifier_state(unsigned state)
{
    plat_set_key_state(PLAT_VK_SHIFT, (state & ShiftMask) != 0);
    plat_set_key_state(PLAT_VK_CONTROL, (state & ControlMask) != 0);
    plat_set_key_state(PLAT_VK_MENU, (state & Mod1Mask) != 0);
    plat_set_key_state(PLAT_VK_LBUTTON, (state & Button1Mask) != 0);
    plat_set_key_state(PLAT_VK_RBUTTON, (state & Button3Mask) != 0);
}

unsigned mouse_keys(unsigned state)
{
    unsigned mk = 0;
    if (state & Button1Mask) mk |= PLAT_MK_LBUTTON;
    if (state & Button2Mask) mk |= PLAT_MK_MBUTTON;
    if (state & Button3Mask) mk |= PLAT_MK_RBUTTON;
    if (state & ShiftMask) mk |= PLAT_MK_SHIFT;
    if (state & ControlMask) mk |= PLAT_MK_CONTROL;
    return mk;
}

// The window of the keyboard: the layer's focus when it lies in this top-level window (or
// another box holds it), else the top-level window itself.
plat_hwnd key_target(plat_hwnd top)
{
    const plat_hwnd focus = plat_get_focus();
    if (focus && plat_is_window(focus)) return focus;
    return top;
}

bool contains(const plat_rect& r, const plat_point& p)
{
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// The deepest visible window at a screen point, starting from a top-level window.
plat_hwnd window_at(plat_hwnd top, const plat_point& screen)
{
    plat_hwnd at = top;
    for (bool deeper = true; deeper;) {
        deeper = false;
        for (const plat_hwnd child : plat_child_windows(at)) {
            plat_rect r;
            if (!plat_is_window_visible(child) || !plat_get_window_rect(child, &r)) continue;
            if (contains(r, screen)) {
                at = child;
                deeper = true;
                break;
            }
        }
    }
    return at;
}

// A left press on a window's own scroll bar (beside or below its client area) pages it up
// or down, as the press lies before or after the thumb; false when the press is elsewhere.
bool scroll_bar_press(plat_hwnd target, const plat_point& client)
{
    plat_rect r;
    if (!plat_get_client_rect(target, &r)) return false;
    const bool right = client.x >= r.right && client.y >= 0 && client.y < r.bottom;
    const bool below = client.y >= r.bottom && client.x >= 0 && client.x < r.right;
    if (!right && !below) return false;
    const int bar = right ? PLAT_SB_VERT : PLAT_SB_HORZ;
    plat_scroll_info info;
    if (!plat_get_scroll_info(target, bar, &info)) return false;
    const long range = long(info.max) - info.min + 1;
    if (range <= 0 || info.page == 0 || long(info.page) >= range) return true;  // nothing hidden
    const int length = right ? r.bottom : r.right;
    const int at = right ? client.y : client.x;
    const double span = std::max(1.0, double(range) - info.page);
    const double thumb_at = (length - length * double(info.page) / range) *
                            std::clamp(double(info.pos - info.min), 0.0, span) / span;
    const unsigned code = at < thumb_at ? PLAT_SB_PAGEUP : PLAT_SB_PAGEDOWN;
    // sent while the button is down, as a bar scrolls while it is held: the window tells it
    // from the scrolling that the wheel asks for
    plat_set_key_state(PLAT_VK_LBUTTON, true);
    plat_send_message(target, right ? PLAT_WM_VSCROLL : PLAT_WM_HSCROLL, code, 0);
    return plat_post_message(target, PLAT_WM_NULL, 0, 0);  // the loop takes a turn: repaint
}

// The class cursor of a window as a shape.
int class_shape(plat_hwnd hwnd)
{
    plat_wndclass cls;
    const std::string name = plat_get_class_name(hwnd);
    if (name.empty() || !plat_get_class_info(name.c_str(), &cls)) return PLAT_CURSOR_ARROW;
    return int(plat_load_cursor(cls.cursor));
}

// A press activates: the top-level window, the MDI child it lies in, and an edit field or
// combo box takes the keyboard focus.
void click_activate(plat_hwnd top, plat_hwnd target)
{
    if (plat_get_active_window() != top) plat_set_active_window(top);
    for (plat_hwnd w = target; w && w != top; w = plat_get_parent(w)) {
        const plat_hwnd parent = plat_get_parent(w);
        if (parent && strcasecmp(plat_get_class_name(parent).c_str(), "MDICLIENT") == 0) {
            if (plat_hwnd(plat_send_message(parent, PLAT_WM_MDIGETACTIVE, 0, 0)) != w)
                plat_send_message(parent, PLAT_WM_MDIACTIVATE, w, 0);
            break;
        }
    }
    const std::string cls = plat_get_class_name(target);
    const bool typed_into =
        strcasecmp(cls.c_str(), "EDIT") == 0 || strcasecmp(cls.c_str(), "COMBOBOX") == 0;
    if (typed_into && plat_get_focus() != target) plat_set_focus(target);
}

// The server's time now: a change of a property comes back stamped with it.
Time server_time()
{
    auto& s = xs();
    if (!s.time_stamp) s.time_stamp = XInternAtom(s.dpy, "VESK_TIME", False);
    XChangeProperty(s.dpy, s.selection_window, s.time_stamp, XA_STRING, 8, PropModeAppend, nullptr,
                    0);
    XEvent e;
    XIfEvent(
        s.dpy, &e,
        [](Display*, XEvent* ev, XPointer atom) -> Bool {
            return ev->type == PropertyNotify &&
                   ev->xproperty.atom == *reinterpret_cast<const Atom*>(atom);
        },
        reinterpret_cast<XPointer>(&s.time_stamp));
    return e.xproperty.time;
}

// Server times are milliseconds that wrap at 32 bits.
bool earlier(Time a, Time b) { return std::int32_t(std::uint32_t(a) - std::uint32_t(b)) < 0; }

// The window shown last still holds the keyboard: keys typed before it came wait.
bool holding()
{
    const plat_hwnd h = xs().hold_window;
    if (!h || !plat_is_window(h) || !plat_is_window_visible(h)) return false;
    const plat_hwnd focus = plat_get_focus();
    return focus && (focus == h || plat_is_child(h, focus));
}

// Keys held back while a window that came later had the keyboard, delivered once it has let
// go of it, in their order; true when one of them posted a message (the rest wait for the
// next turn, as X events do).
bool release_held_keys()
{
    auto& s = xs();
    if (holding()) return false;
    while (!s.held_keys.empty()) {
        XEvent e = s.held_keys.front();
        s.held_keys.pop_front();
        // typed into a window that is gone since: the window in front takes them
        if (!shown_of_x(e.xany.window))
            if (const shown_window* f = shown_of(s.front)) e.xany.window = f->xid;
        if (translate_event(e)) return true;
    }
    s.hold_window = 0;
    return false;
}

bool key_event(shown_window& w, XKeyEvent& e, bool press)
{
    modifier_state(e.state);
    char text[8] = {};
    KeySym sym = 0;
    const int n = XLookupString(&e, text, sizeof text, &sym, nullptr);
    int vk = virtual_key(sym);
    if (!vk) vk = virtual_key(XLookupKeysym(&e, 0));  // a shifted punctuation key
    if (!vk && n == 1) vk = PLAT_VK_OEM_8;            // a key of its own that types a character
    if (!vk) return false;
    if (vk == PLAT_VK_SHIFT || vk == PLAT_VK_CONTROL || vk == PLAT_VK_MENU)
        plat_set_key_state(vk, press);
    const bool alt = (e.state & Mod1Mask) != 0 || (vk == PLAT_VK_MENU && press);
    const unsigned code = e.keycode & 0xFF;
    // the character this press types; Alt combinations and Delete type none
    unsigned char ch = 0;
    if (press && n == 1 && !(e.state & Mod1Mask) && vk != PLAT_VK_DELETE)
        ch = static_cast<unsigned char>(text[0]);
    if (press) xs().key_chars[code] = ch;
    std::intptr_t lparam = 1 | std::intptr_t(code) << 16;
    if (alt) lparam |= std::intptr_t(1) << 29;
    if (!press) lparam |= std::intptr_t(3) << 30;
    unsigned msg = press ? PLAT_WM_KEYDOWN : PLAT_WM_KEYUP;
    // Alt combinations and F10, the menu key, are system keys
    if (alt || vk == PLAT_VK_F1 + 9) msg = press ? PLAT_WM_SYSKEYDOWN : PLAT_WM_SYSKEYUP;
    return plat_post_message(key_target(w.hwnd), msg, plat_wparam(vk), plat_lparam(lparam));
}

// Mouse messages go to the window under the pointer, or to the window holding the capture.
// x, y are X window coordinates: the client area starts below the menu band.
plat_hwnd mouse_target(shown_window& w, int x, int y, plat_point* client)
{
    plat_point screen{x, y - w.band};
    plat_client_to_screen(w.hwnd, &screen);
    plat_hwnd target = plat_get_capture();
    if (!target || !plat_is_window(target)) target = window_at(w.hwnd, screen);
    *client = screen;
    plat_screen_to_client(target, client);
    return target;
}

// A point of the menu band, while no window holds the mouse capture.
bool in_band(const shown_window& w, int y)
{
    const plat_hwnd capture = plat_get_capture();
    return y < w.band && !(capture && plat_is_window(capture));
}

bool button_event(shown_window& w, XButtonEvent& e, bool press)
{
    modifier_state(e.state);
    // the caption band of a box or popup: its close box closes it, the rest does nothing
    if (in_band(w, e.y) && e.y < w.caption) {
        if (!press || e.button != Button1) return false;
        if (plat_get_active_window() != w.hwnd) plat_set_active_window(w.hwnd);
        return caption_close_press(w, e.x, e.y);
    }
    if (in_band(w, e.y)) {
        if (!press) return false;
        // while a popup menu is open a press on the band is a press outside it: it closes
        if (plat_popup_menu_window())
            return plat_post_message(w.hwnd, PLAT_WM_LBUTTONDOWN, 0,
                                     plat_make_lparam(e.x, e.y - w.band));
        if (e.button == Button1) band_press(w, e.x);
        // the bar marked from the keyboard is left, and the item pressed opens after
        if (band_tracking())
            return plat_post_message(w.hwnd, PLAT_WM_LBUTTONDOWN, 0,
                                     plat_make_lparam(e.x, e.y - w.band));
        return false;
    }
    plat_point client;
    const plat_hwnd target = mouse_target(w, e.x, e.y, &client);
    if (e.button == Button4 || e.button == Button5) {
        if (!press) return false;
        const int delta = e.button == Button4 ? PLAT_WHEEL_DELTA : -PLAT_WHEEL_DELTA;
        plat_point screen{e.x, e.y - w.band};
        plat_client_to_screen(w.hwnd, &screen);
        const plat_hwnd focus = plat_get_focus();
        return plat_post_message(focus ? focus : target, PLAT_WM_MOUSEWHEEL,
                                 plat_make_wparam(mouse_keys(e.state), unsigned(delta)),
                                 plat_make_lparam(screen.x, screen.y));
    }
    unsigned down = 0, mk = 0;
    switch (e.button) {
    case Button1:
        down = PLAT_WM_LBUTTONDOWN;
        mk = PLAT_MK_LBUTTON;
        break;
    case Button2:
        down = PLAT_WM_MBUTTONDOWN;
        mk = PLAT_MK_MBUTTON;
        break;
    case Button3:
        down = PLAT_WM_RBUTTONDOWN;
        mk = PLAT_MK_RBUTTON;
        break;
    default: return false;
    }
    // the state holds the buttons before this event: the button itself changes now
    const unsigned keys = press ? (mouse_keys(e.state) | mk) : (mouse_keys(e.state) & ~mk);
    const plat_lparam where = plat_make_lparam(client.x, client.y);
    auto& s = xs();
    if (!press)
        return plat_post_message(target, down + 1, plat_wparam(keys), where);  // ...BUTTONUP
    click_activate(w.hwnd, target);
    if (e.button == Button1 && target != w.hwnd) {
        // a press on a child window's caption or sizing frame moves or sizes it
        plat_point screen{e.x, e.y - w.band};
        plat_client_to_screen(w.hwnd, &screen);
        const int hit = int(
            plat_send_message(target, PLAT_WM_NCHITTEST, 0, plat_make_lparam(screen.x, screen.y)));
        if (hit == PLAT_HTCAPTION || hit == PLAT_HTCLOSE ||
            (hit >= PLAT_HTLEFT && hit <= PLAT_HTBOTTOMRIGHT))
            return plat_post_message(target, PLAT_WM_NCLBUTTONDOWN, plat_wparam(hit),
                                     plat_make_lparam(screen.x, screen.y));
    }
    if (e.button == Button1 && scroll_bar_press(target, client)) return true;
    unsigned msg = down;
    const bool doubled = (plat_get_class_style(target) & PLAT_CS_DBLCLKS) &&
                         s.last_click_window == target && s.last_click_button == int(e.button) &&
                         e.time - s.last_click_time <= kDoubleClickMs &&
                         std::abs(e.x - s.last_click_x) <= kDoubleClickDistance &&
                         std::abs(e.y - s.last_click_y) <= kDoubleClickDistance;
    if (doubled) {
        msg = down + 2;  // ...BUTTONDBLCLK; a third press starts again
        s.last_click_window = 0;
    } else {
        s.last_click_window = target;
        s.last_click_button = int(e.button);
        s.last_click_time = e.time;
        s.last_click_x = e.x;
        s.last_click_y = e.y;
    }
    return plat_post_message(target, msg, plat_wparam(keys), where);
}

bool motion_event(shown_window& w, XMotionEvent& e)
{
    // only the latest position of a run of motion counts
    XEvent later;
    while (XCheckTypedWindowEvent(xs().dpy, w.xid, MotionNotify, &later)) e = later.xmotion;
    modifier_state(e.state);
    if (in_band(w, e.y)) {
        pointer_shape_at(w, PLAT_CURSOR_ARROW);
        return false;
    }
    plat_point client;
    const plat_hwnd target = mouse_target(w, e.x, e.y, &client);
    pointer_shape_at(w, class_shape(target));
    return plat_post_message(target, PLAT_WM_MOUSEMOVE, plat_wparam(mouse_keys(e.state)),
                             plat_make_lparam(client.x, client.y));
}

// The window manager resized or moved the window: the layer's window follows (a resize is
// a user resize, held to the window's track limits; the next sync shows the result).
void configure_event(shown_window& w, const XConfigureEvent& e)
{
    if (e.width != w.width || e.height != w.height) {
        plat_rect rect, client;
        plat_get_window_rect(w.hwnd, &rect);
        plat_get_client_rect(w.hwnd, &client);
        const int frame_w = rect.width() - client.width(),
                  frame_h = rect.height() - client.height();
        w.width = e.width;
        w.height = e.height;
        const int client_h = std::max(e.height - w.band, 0);
        plat_user_size_window(w.hwnd, e.width + frame_w, client_h + frame_h);
        plat_get_window_rect(w.hwnd, &w.rect);
    }
    if (e.send_event) {  // a real position on the screen (the window manager's notice)
        plat_point origin{0, 0};
        plat_client_to_screen(w.hwnd, &origin);
        const int dx = e.x - origin.x, dy = e.y + w.band - origin.y;
        if ((dx || dy) && !plat_get_parent(w.hwnd)) {
            plat_set_window_pos(w.hwnd, 0, w.rect.left + dx, w.rect.top + dy, 0, 0,
                                PLAT_SWP_NOSIZE | PLAT_SWP_NOZORDER | PLAT_SWP_NOACTIVATE);
            plat_get_window_rect(w.hwnd, &w.rect);
        }
    }
}

}  // namespace

namespace display_x11_internal {

void hold_keys_typed_before(plat_hwnd shown)
{
    auto& s = xs();
    if (holding()) return;  // the first window's hold stands: its keys come first
    s.hold_window = shown;
    s.hold_before = server_time();
}

int key_character_of(const plat_msg* key_down)
{
    const unsigned code = unsigned((key_down->lparam >> 16) & 0xFF);
    if (code == 0) return -1;  // not a key of the display: the plain mapping
    return xs().key_chars[code];
}

bool translate_event(XEvent& e)
{
    auto& s = xs();
    switch (e.type) {
    case SelectionRequest: selection_request(e.xselectionrequest); return false;
    case SelectionClear: selection_clear(e.xselectionclear); return false;
    case MappingNotify:
        if (e.xmapping.request == MappingKeyboard || e.xmapping.request == MappingModifier)
            XRefreshKeyboardMapping(&e.xmapping);
        return false;
    default: break;
    }
    shown_window* w = shown_of_x(e.xany.window);
    if (!w || !plat_is_window(w->hwnd)) return false;
    switch (e.type) {
    case Expose:
        expose(*w, e.xexpose.x, e.xexpose.y, e.xexpose.width, e.xexpose.height);
        return false;
    case ConfigureNotify: configure_event(*w, e.xconfigure); return false;
    case ClientMessage:
        if (Atom(e.xclient.data.l[0]) == s.wm_delete_window)
            // the same road as Close in the window's system menu
            return plat_post_message(w->hwnd, PLAT_WM_SYSCOMMAND, PLAT_SC_CLOSE, 0);
        return false;
    case KeyPress:
    case KeyRelease:
        if (holding() && earlier(e.xkey.time, s.hold_before)) {
            s.held_keys.push_back(e);
            return false;
        }
        return key_event(*w, e.xkey, e.type == KeyPress);
    case ButtonPress: return button_event(*w, e.xbutton, true);
    case ButtonRelease: return button_event(*w, e.xbutton, false);
    case MotionNotify: return motion_event(*w, e.xmotion);
    case FocusIn:
        if (e.xfocus.detail != NotifyPointer && plat_get_active_window() != w->hwnd)
            plat_set_active_window(w->hwnd);
        return false;
    case FocusOut:
        // keys released while another program has the keyboard must not stay down
        for (int vk :
             {PLAT_VK_SHIFT, PLAT_VK_CONTROL, PLAT_VK_MENU, PLAT_VK_LBUTTON, PLAT_VK_RBUTTON})
            plat_set_key_state(vk, false);
        return false;
    default: return false;
    }
}

}  // namespace display_x11_internal

namespace {

// What the program answers while a command runs: the screen, Esc (for the abort poll) and
// the other programs' questions about the selections. Other keys are typed ahead: they wait
// for the command's end like the mouse.
bool taken_while_busy(XEvent& e)
{
    switch (e.type) {
    case KeyPress:
    case KeyRelease: return XLookupKeysym(&e.xkey, 0) == XK_Escape;
    case Expose:
    case GraphicsExpose:
    case NoExpose:
    case SelectionRequest:
    case SelectionClear:
    case SelectionNotify:
    case PropertyNotify:
    case MappingNotify: return true;
    default: return false;
    }
}

// An event kept for after the command: of a run of pointer motion only the last counts.
void defer(const XEvent& e)
{
    auto& d = xs().deferred;
    if (e.type == MotionNotify && !d.empty() && d.back().type == MotionNotify &&
        d.back().xany.window == e.xany.window) {
        d.back() = e;
        return;
    }
    d.push_back(e);
}

// The input kept while a command ran, in its order; true when one of them posted a message.
bool release_deferred()
{
    auto& d = xs().deferred;
    while (!d.empty()) {
        XEvent e = d.front();
        d.pop_front();
        if (translate_event(e)) return true;
    }
    return false;
}

}  // namespace

bool display_x11_pump_busy()
{
    auto& s = xs();
    if (!s.dpy || s.connection_lost) return false;
    bool keys = false;
    while (XPending(s.dpy)) {
        XEvent e;
        XNextEvent(s.dpy, &e);
        if (!taken_while_busy(e)) {
            defer(e);
            continue;
        }
        const bool key = e.type == KeyPress || e.type == KeyRelease;
        if (translate_event(e) && key) keys = true;
    }
    XFlush(s.dpy);
    return keys;
}

bool display_x11_pump(int timeout_ms)
{
    auto& s = xs();
    if (!s.dpy) return false;
    if (release_held_keys()) return true;
    if (release_deferred()) return true;
    if (s.band_request && band_run_request()) return true;
    if (timeout_ms > 0 && !XPending(s.dpy)) {
        pollfd p{ConnectionNumber(s.dpy), POLLIN, 0};
        poll(&p, 1, timeout_ms);
    }
    // One input message at a time: the key state the program reads while it handles a key
    // must be the state of that key's moment, not of keys still waiting behind it.
    while (XPending(s.dpy)) {
        XEvent e;
        XNextEvent(s.dpy, &e);
        if (translate_event(e)) return true;
        // a menu band item opens its sub-menu outside the event's handling: the menu's loop
        // takes events of its own
        if (s.band_request && band_run_request()) return true;
    }
    return false;
}
