/*
 * Turns mouse button messages of graphic windows into clicks, double clicks, drags and view
 * changes, and scroll-bar actions into panning. gr_mouse_event stores a press in the shared mouse
 * state; the release either runs gr_click_action at once or leaves it to a timer, so that a second
 * press can still make it a double click. gr_click_action converts the stored pixels with
 * gr_pixel_to_view, then re-centres the view or passes world coordinates to the window's handler.
 * Code that has to work on another window selects it in graphics and selects the previous one
 * again afterwards.
 */
#include "output/graphic_mouse.h"

#include <algorithm>

#include "output/graphics_context.h"
#include "output/window_slots.h"
#include "platform/cursor.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/service_tables.h"
#include "messages/shell.h"

int gr_output_window = 0;
graphic_mouse_services graphic_mouse_service;

void graphic_mouse_services_empty(std::vector<std::string>& out)
{
    VK_LIST_EMPTY(out, graphic_mouse_service, VK_ENTRY(command_running), VK_ENTRY(popup),
                  VK_ENTRY(regenerate));
}

namespace {

// One press is tracked at a time over all windows; only the handlers are kept per window. The
// timer callbacks take the window and the points from here, not from their arguments.
struct mouse_state {
    plat_point anchor{}, corner{};
    int window = 0;
    std::uint32_t press_time = 0;
    int state = 0;  // 0 none, 1 left, 3 right
    int capture = 0;
    bool centre_on_release = false;
    // Set by a short left release. state stays 1 while it is set, and the second press is compared
    // with that.
    bool click_pending = false;
    gr_box_handler handlers[GR_WINDOWS + 1] = {};
} mouse;

// Window n sits in slot n + 6, so window 1 is slot 7. A number out of range gives 0, which callers
// test as "no area".
plat_hwnd area_of(int n) { return n >= 1 && n <= GR_WINDOWS ? window_slots[n + 6].client_area : 0; }

// The halves are signed because a captured pointer can be left of or above the area: a low word of
// 0xFFFB means x = -5, not 65531.
plat_point point_of(plat_lparam p) { return {plat_low_signed(p), plat_high_signed(p)}; }

void stop_click_timer()
{
    if (mouse.click_pending) plat_kill_timer(0, GR_CLICK_TIMER);
    mouse.click_pending = false;
}

int button_of(unsigned message)
{
    switch (message) {
    case PLAT_WM_LBUTTONDOWN:
    case PLAT_WM_LBUTTONUP:
    case PLAT_WM_LBUTTONDBLCLK: return 1;
    case PLAT_WM_MBUTTONDOWN:
    case PLAT_WM_MBUTTONUP:
    case PLAT_WM_MBUTTONDBLCLK: return 2;
    // Whatever is neither left nor middle counts as right, so only button messages may come in
    // here.
    default: return 3;
    }
}

// The double-click messages count as presses because the platform sends them in place of the
// second button-down.
bool is_press(unsigned m)
{
    return m == PLAT_WM_LBUTTONDOWN || m == PLAT_WM_LBUTTONDBLCLK || m == PLAT_WM_RBUTTONDOWN ||
           m == PLAT_WM_RBUTTONDBLCLK || m == PLAT_WM_MBUTTONDOWN || m == PLAT_WM_MBUTTONDBLCLK;
}

void bring_to_top(int n) { call_if(window_framework_service.bring_slot_to_top, n + 6); }

// View point to world units of window n (selected while converting).
void view_to_world(int n, double u, double v, double* x, double* y)
{
    const int previous = graphics.current_n;
    gr_select_window(n);
    gr_transform();
    double X = 0, Y = 0;
    // v runs downward but the fraction is taken from the bottom, so v = 0.25 goes in as 0.75.
    gr_fraction_to_device(u, 1 - v, &X, &Y);
    const graphic_context* c = graphics.current;
    *x = c && c->scale_x ? (X - c->offset_x) / c->scale_x : 0;
    *y = c && c->scale_y ? (Y - c->offset_y) / c->scale_y : 0;
    gr_select_window(previous);
    // The transform was worked out for window n and has to be made again for the window that is
    // current once more.
    if (graphics.current) gr_transform();
}

// A locked window is only reported. One with text but no regenerate service is left as it is.
void double_click(int n)
{
    graphic_context& c = graphics.contexts[n];
    if (c.command.locked) {
        report_error(msg_window_locked);
        return;
    }
    // the window's text draws it again; a window without one loses its zoom
    if (!c.command.command_text.empty() && graphic_mouse_service.regenerate) {
        if (const int rc = graphic_mouse_service.regenerate(n); rc < 0) report_error(rc);
        return;
    }
    if (c.command.command_text.empty()) {
        const int previous = graphics.current_n;
        gr_select_window(n);
        gr_set_zoom(0, -1, -1);
        gr_select_window(previous);
    }
}

}  // namespace

void gr_set_box_handler(int n, gr_box_handler handler)
{
    if (n == 0) n = gr_output_window;
    // A null handler switches the window's clicks off, since gr_click_action returns without one.
    if (n >= 1 && n <= GR_WINDOWS) mouse.handlers[n] = handler;
}

// Finds the visible part's upper left corner in units of the drawing area, adds the pixel's
// fraction and divides by the zoom. With zoom 2000 and centre 5000, z is 2 and ox is 0.5, so a
// pixel in the middle (fu 0.5) gives u = 0.5.
int gr_pixel_to_view(int n, int x, int y, double* u, double* v)
{
    if (n < 1 || n > GR_WINDOWS || !graphics.contexts[n].created) return -1;
    const graphic_context& c = graphics.contexts[n];
    // the size the picture is mapped to (scroll bars of a zoomed view do not change it)
    plat_rect r{0, 0, c.width, c.height};
    if (r.width() <= 0 || r.height() <= 0)
        if (const plat_hwnd a = area_of(n)) plat_get_client_rect(a, &r);
    if (r.width() <= 0 || r.height() <= 0) return -1;
    const double fu = double(x) / r.width(), fv = double(y) / r.height();
    if (fu < 0 || fu > 1 || fv < 0 || fv > 1) return -1;
    const double z = c.zoom / 1000.0;
    // The clamp keeps the visible part inside the picture. It needs z - 1 not below 0, so the zoom
    // must be at least 1000.
    const double ox = std::clamp(c.view_centre_x * z / 10000 - 0.5, 0.0, z - 1);
    const double oy = std::clamp(c.view_centre_y * z / 10000 - 0.5, 0.0, z - 1);
    *u = (ox + fu) / z;
    *v = (oy + fv) / z;
    return 0;
}

int gr_mouse_event(int n, unsigned message, plat_wparam, plat_lparam point)
{
    if (n < 1 || n > GR_WINDOWS) return 0;
    const int button = button_of(message);
    const bool running =
        graphic_mouse_service.command_running && graphic_mouse_service.command_running();
    if (is_press(message)) {
        if (!mouse.click_pending) {
            if (n != gr_output_window) return 0;
            mouse.press_time = plat_get_tick_count();
            mouse.anchor = point_of(point);
            mouse.window = n;
            // A capture accepts the press even while a command runs; otherwise a left press is
            // dropped then. State 0 makes the matching release do nothing.
            mouse.state = mouse.capture ? 1 : button == 3 ? 3 : (button == 1 && !running) ? 1 : 0;
            if (mouse.state == 1 && !mouse.capture)
                plat_set_timer(0, GR_DRAG_TIMER, GR_DOUBLE_CLICK_MS, gr_drag_timer_proc);
            if (mouse.capture || button == 3 || mouse.state == 1) bring_to_top(n);
            if (button == 3 && !running && graphic_mouse_service.popup)
                graphic_mouse_service.popup(n, mouse.anchor.x, mouse.anchor.y);
            return 0;
        }
        const int state = button == 3 ? 3 : button == 1 ? 1 : 0;
        // Only the same button in the same window completes a double click; the waiting click
        // stays pending otherwise.
        if (state != mouse.state || n != mouse.window) return 0;  // ignored while a click waits
        stop_click_timer();
        mouse.press_time = 0;
        flag_clear(GR_FLAG_OUTPUT_SUPPRESSED);
        if (button == 1) double_click(n);
        // With state 0 the release that follows the second press is ignored.
        mouse.state = 0;
        return 0;
    }
    // a release
    const int state = button == 3 ? 3 : button == 1 ? 1 : 0;
    if (mouse.state == 0 || state != mouse.state) return 0;
    plat_kill_timer(0, GR_DRAG_TIMER);
    mouse.corner = point_of(point);
    mouse.centre_on_release = mouse.capture != 0;
    plat_set_cursor(0);
    if (button == 3) {
        stop_click_timer();
        mouse.state = 0;
        flag_clear(GR_FLAG_OUTPUT_SUPPRESSED);
        return 0;
    }
    const long held = long(plat_get_tick_count() - mouse.press_time);
    const long rest = long(GR_DOUBLE_CLICK_MS) - held;
    // The wait covers what is left of the double-click time: held 120 ms leaves 380 ms. A button
    // held 495 ms leaves 5, too little for a timer, so the click runs at once, as do long drags
    // and captured clicks.
    if (!mouse.capture && rest >= 10) {
        // Stays set only while the click waits; gr_click_action or the second press clears it.
        flag_set(GR_FLAG_OUTPUT_SUPPRESSED);
        mouse.click_pending = true;
        plat_set_timer(0, GR_CLICK_TIMER, unsigned(rest), gr_click_action);
    } else {
        gr_click_action(0, 0, 0, 0);
    }
    return 0;
}

void gr_click_action(plat_hwnd, unsigned, std::uintptr_t, std::uint32_t)
{
    stop_click_timer();
    mouse.state = 0;
    flag_clear(GR_FLAG_OUTPUT_SUPPRESSED);
    const int n = mouse.window;
    if (n < 1 || n > GR_WINDOWS || !graphics.contexts[n].created) return;
    double cu = 0, cv = 0;
    // A release outside the drawing area drops the click or drag.
    if (gr_pixel_to_view(n, mouse.corner.x, mouse.corner.y, &cu, &cv) != 0) return;
    if (mouse.centre_on_release) {
        mouse.centre_on_release = false;
        const int previous = graphics.current_n;
        gr_select_window(n);
        // cv runs downward while the centre is given from the bottom, hence 1 - cv.
        gr_set_zoom(1.0, cu, 1 - cv);
        gr_select_window(previous);
        return;
    }
    const graphic_context& c = graphics.contexts[n];
    // A window with nothing recorded has no picture to point at, so its handler is not called.
    if (!mouse.handlers[n] || c.list.empty() || c.list_write == 0) return;
    double au = 0, av = 0;
    if (gr_pixel_to_view(n, mouse.anchor.x, mouse.anchor.y, &au, &av) != 0) return;
    double ax = 0, ay = 0, bx = 0, by = 0;
    view_to_world(n, au, av, &ax, &ay);
    view_to_world(n, cu, cv, &bx, &by);
    if (const int rc = mouse.handlers[n](ax, ay, bx, by); rc != 0) report_error(rc);
}

void gr_drag_timer_proc(plat_hwnd, unsigned, std::uintptr_t, std::uint32_t)
{
    // Platform timers repeat, so this one is stopped on its first tick. Only the cursor changes
    // here; the box itself comes from anchor and corner at the release.
    plat_kill_timer(0, GR_DRAG_TIMER);
    plat_set_cursor(plat_load_cursor("Gwzoom"));
}

void gr_popup_menu_centre()
{
    const int n = graphics.current_n;
    const plat_hwnd area = area_of(n);
    if (!area || !graphic_mouse_service.popup) return;
    plat_rect r{};
    plat_get_client_rect(area, &r);
    graphic_mouse_service.popup(n, r.width() / 2, r.height() / 2);
}

// Runs its own message loop until the left button is released in the area, and returns early if
// the loop gets a quit message. Other messages, such as paints, are still dispatched.
int gr_mouse_capture_cmd()
{
    const int n = gr_output_window;
    const plat_hwnd area = area_of(n);
    if (!area) return 0;
    plat_set_capture(area);
    plat_set_cursor(plat_load_cursor("CrossHair"));
    mouse.capture = 1;
    plat_msg m;
    while (plat_get_message(&m, 0, 0, 0)) {
        const unsigned k = m.message;
        if (k == PLAT_WM_KEYDOWN || k == PLAT_WM_KEYUP || k == PLAT_WM_MOUSEMOVE) continue;
        if (k == PLAT_WM_MBUTTONDOWN || k == PLAT_WM_MBUTTONUP || k == PLAT_WM_MBUTTONDBLCLK ||
            k == PLAT_WM_RBUTTONDOWN || k == PLAT_WM_RBUTTONUP || k == PLAT_WM_RBUTTONDBLCLK)
            continue;
        const bool left =
            k == PLAT_WM_LBUTTONDOWN || k == PLAT_WM_LBUTTONUP || k == PLAT_WM_LBUTTONDBLCLK;
        if (left && m.hwnd != area) continue;
        plat_dispatch_message(&m);
        if (k == PLAT_WM_LBUTTONUP) break;
    }
    plat_release_capture();
    plat_set_cursor(0);
    // Cleared only after the release was dispatched, because gr_mouse_event reads it to choose
    // centring.
    mouse.capture = 0;
    return 0;
}

int graphic_input_mode() { return mouse.capture; }

void gr_mouse_forget(int n)
{
    if (n == 0) {
        stop_click_timer();
        plat_kill_timer(0, GR_DRAG_TIMER);
        mouse = mouse_state{};
        return;
    }
    if (n >= 1 && n <= GR_WINDOWS) mouse.handlers[n] = nullptr;
    // Both timers must stop here, or a waiting click would still act for a window that is closing.
    if (mouse.window == n) {
        stop_click_timer();
        plat_kill_timer(0, GR_DRAG_TIMER);
        mouse.state = 0;
        mouse.window = 0;
    }
}

void gr_window_scroll(int n, plat_hwnd owner, unsigned message, plat_wparam wparam)
{
    if (n < 1 || n > GR_WINDOWS || !graphics.contexts[n].created) return;
    const graphic_context& c = graphics.contexts[n];
    if (!owner) owner = c.window;
    if (!owner) return;
    const bool vertical = message == PLAT_WM_VSCROLL;
    const int bar = vertical ? PLAT_SB_VERT : PLAT_SB_HORZ;
    // Positions are thousandths of the picture and stand for the view centre. Zoom 2000 gives page
    // 500 and half 250, so the range is 250 to 1249, and the bar stops at 1249 - 500 + 1 = 750,
    // which is 1000 - half.
    const unsigned page = 1000000u / unsigned(c.zoom);
    const unsigned half = 500000u / unsigned(c.zoom);
    plat_scroll_info info;
    info.mask = PLAT_SIF_RANGE | PLAT_SIF_PAGE;
    info.min = int(half);
    info.max = int(page - 1 + (1000 - half));
    info.page = page;
    plat_set_scroll_info(owner, bar, info, true);
    info.mask = PLAT_SIF_ALL;
    plat_get_scroll_info(owner, bar, &info);
    const int old = info.pos;
    const unsigned code = plat_loword(wparam), high = plat_hiword(wparam);
    const int step = int(high <= 1 ? page / 60 : page / 20);
    int p = old;
    switch (code) {
    case PLAT_SB_LINEUP: p = old - step; break;
    case PLAT_SB_LINEDOWN: p = old + step; break;
    case PLAT_SB_PAGEUP: p = old - int(page); break;
    case PLAT_SB_PAGEDOWN: p = old + int(page); break;
    case PLAT_SB_THUMBTRACK: p = int(high); break;
    case PLAT_SB_TOP: p = info.min; break;
    case PLAT_SB_BOTTOM: p = info.max; break;
    // Other codes keep the old position, so the comparison below ends the call without a redraw.
    default: break;
    }
    info.pos = p;
    info.mask = PLAT_SIF_ALL;
    plat_set_scroll_info(owner, bar, info, true);
    // The position is read back because the bar limits it to its range; at the end of the range
    // nothing moves.
    plat_scroll_info back;
    back.mask = PLAT_SIF_POS;
    plat_get_scroll_info(owner, bar, &back);
    if (back.pos == old) return;
    // The vertical bar counts from the top and the centre from the bottom: position 300 becomes
    // 700, a centre of 0.7.
    int value = vertical ? 1000 - back.pos : back.pos;
    value = std::clamp(value, int(half), int(1000 - half));
    const double centre = value * 0.001;
    const int previous = graphics.current_n;
    gr_select_window(n);
    if (vertical) gr_set_zoom(1.0, -1, centre);
    else gr_set_zoom(1.0, centre, -1);
    gr_select_window(previous);
}
