// Windows moved by their caption and sized by their frame with the mouse: the hit test of a
// window's parts, and the loop that follows the mouse from a press on the frame until the
// button comes up (Esc puts the window back where it was).
#include <algorithm>

#include "platform/gdi.h"
#include "platform/window_internal.h"

using namespace plat_internal;

namespace {

bool contains(const plat_rect& r, const plat_point& p)
{
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

int low_signed(plat_lparam l) { return plat_low_signed(l); }
int high_signed(plat_lparam l) { return plat_high_signed(l); }

// The smallest and largest outer size the window takes from the mouse.
void track_limits(plat_hwnd hwnd, const window_rec& w, plat_point* low, plat_point* high)
{
    const plat_rect in = client_insets(w, false);
    plat_minmaxinfo mmi{};
    mmi.min_track_size = {in.left + in.right + 3 * plat_get_system_metric(PLAT_SM_CYCAPTION),
                          in.top + in.bottom};
    mmi.max_track_size = {1 << 15, 1 << 15};
    plat_send_message(hwnd, PLAT_WM_GETMINMAXINFO, 0, plat_lparam(&mmi));
    *low = mmi.min_track_size;
    *high = {std::max(mmi.min_track_size.x, mmi.max_track_size.x),
             std::max(mmi.min_track_size.y, mmi.max_track_size.y)};
}

// The window's rectangle after the mouse moved by (dx, dy) from the press: moved whole, or the
// edges the press took (edge 1 .. 8: left, right, top, top left, top right, bottom, bottom
// left, bottom right) moved, the size held to the track limits with the other edges kept.
plat_rect dragged(const plat_rect& from, int edge, int dx, int dy, plat_point low, plat_point high)
{
    if (edge == 0) return {from.left + dx, from.top + dy, from.right + dx, from.bottom + dy};
    const bool left = edge == 1 || edge == 4 || edge == 7;
    const bool right = edge == 2 || edge == 5 || edge == 8;
    const bool top = edge == 3 || edge == 4 || edge == 5;
    const bool bottom = edge == 6 || edge == 7 || edge == 8;
    plat_rect r = from;
    if (left) r.left = r.right - std::clamp(from.width() - dx, low.x, high.x);
    if (right) r.right = r.left + std::clamp(from.width() + dx, low.x, high.x);
    if (top) r.top = r.bottom - std::clamp(from.height() - dy, low.y, high.y);
    if (bottom) r.bottom = r.top + std::clamp(from.height() + dy, low.y, high.y);
    return r;
}

void place(plat_hwnd hwnd, const plat_rect& r)
{
    plat_set_window_pos(hwnd, 0, r.left, r.top, r.width(), r.height(),
                        PLAT_SWP_NOZORDER | PLAT_SWP_NOACTIVATE);
}

}  // namespace

namespace plat_internal {

plat_rect close_box_of(const window_rec& w, const plat_rect& r)
{
    if ((w.style & PLAT_WS_CAPTION) != PLAT_WS_CAPTION || !(w.style & PLAT_WS_SYSMENU) ||
        w.minimized)
        return {};
    const plat_rect in = client_insets(w, false);
    const int band = plat_get_system_metric(PLAT_SM_CYCAPTION);
    return plat_caption_close_box(
        {r.left + in.left, r.top + in.top - band, r.right - in.right, r.top + in.top});
}

bool close_enabled(const window_rec& w)
{
    if (w.class_style & PLAT_CS_NOCLOSE) return false;
    return !(w.sys_menu &&
             (plat_get_menu_state(w.sys_menu, PLAT_SC_CLOSE, PLAT_MF_BYCOMMAND) & PLAT_MF_GRAYED));
}

}  // namespace plat_internal

plat_rect plat_close_box(plat_hwnd hwnd)
{
    const window_rec* w = find(hwnd);
    plat_rect r{};
    if (!w || !plat_get_window_rect(hwnd, &r)) return {};
    return close_box_of(*w, r);
}

bool plat_close_enabled(plat_hwnd hwnd)
{
    const window_rec* w = find(hwnd);
    return w && close_enabled(*w);
}

int plat_hit_test(plat_hwnd hwnd, plat_point p)
{
    const window_rec* w = find(hwnd);
    plat_rect r{};
    if (!w || !plat_get_window_rect(hwnd, &r) || !contains(r, p)) return PLAT_HTNOWHERE;
    const plat_rect in = client_insets(*w, false);
    const plat_rect inner{r.left + in.left, r.top + in.top, r.right - in.right,
                          r.bottom - in.bottom};
    if (contains(inner, p)) return PLAT_HTCLIENT;
    const int b = std::min({in.left, in.right, in.bottom});
    const bool sizable = (w->style & PLAT_WS_THICKFRAME) && !w->maximized && !w->minimized;
    if (sizable && b > 0) {
        // the corners take a caption's height along each edge
        const int corner = plat_get_system_metric(PLAT_SM_CYCAPTION) + b;
        const bool left = p.x < r.left + b, right = p.x >= r.right - b;
        const bool top = p.y < r.top + b, bottom = p.y >= r.bottom - b;
        const bool near_left = p.x < r.left + corner, near_right = p.x >= r.right - corner;
        const bool near_top = p.y < r.top + corner, near_bottom = p.y >= r.bottom - corner;
        if (top || bottom) {
            if (near_left) return top ? PLAT_HTTOPLEFT : PLAT_HTBOTTOMLEFT;
            if (near_right) return top ? PLAT_HTTOPRIGHT : PLAT_HTBOTTOMRIGHT;
            return top ? PLAT_HTTOP : PLAT_HTBOTTOM;
        }
        if (left || right) {
            if (near_top) return left ? PLAT_HTTOPLEFT : PLAT_HTTOPRIGHT;
            if (near_bottom) return left ? PLAT_HTBOTTOMLEFT : PLAT_HTBOTTOMRIGHT;
            return left ? PLAT_HTLEFT : PLAT_HTRIGHT;
        }
    }
    if (contains(close_box_of(*w, r), p)) return PLAT_HTCLOSE;
    if ((w->style & PLAT_WS_CAPTION) == PLAT_WS_CAPTION && p.y < inner.top && p.y >= r.top + b &&
        p.x >= r.left + b && p.x < r.right - b)
        return PLAT_HTCAPTION;
    return PLAT_HTBORDER;
}

void plat_track_move_size(plat_hwnd hwnd, int edge, plat_point start)
{
    const window_rec* w = find(hwnd);
    if (!w || w->maximized || w->minimized || edge < 0 || edge > 8) return;
    const plat_rect from = w->rect;  // parent client coordinates (or the screen's)
    plat_point low{}, high{};
    track_limits(hwnd, *w, &low, &high);
    plat_send_message(hwnd, PLAT_WM_ENTERSIZEMOVE, 0, 0);
    plat_set_capture(hwnd);
    while (plat_is_window(hwnd)) {
        plat_msg m;
        if (!plat_get_message(&m, 0, 0, 0)) {
            plat_post_quit_message(int(m.wparam));  // the outer loop still has to end
            break;
        }
        if (m.message == PLAT_WM_MOUSEMOVE) {
            plat_point at{low_signed(m.lparam), high_signed(m.lparam)};
            plat_client_to_screen(m.hwnd, &at);
            place(hwnd, dragged(from, edge, at.x - start.x, at.y - start.y, low, high));
            continue;
        }
        if (m.message == PLAT_WM_LBUTTONUP) break;
        if (m.message == PLAT_WM_KEYDOWN && m.wparam == plat_wparam(PLAT_VK_ESCAPE)) {
            place(hwnd, from);
            break;
        }
        // other keys and presses wait for the end of the drag; the rest goes on as usual
        if ((m.message >= PLAT_WM_KEYDOWN && m.message <= PLAT_WM_SYSCHAR) ||
            (m.message >= PLAT_WM_LBUTTONDOWN && m.message <= PLAT_WM_MOUSEWHEEL))
            continue;
        plat_dispatch_message(&m);
    }
    if (plat_get_capture() == hwnd) plat_release_capture();
    if (plat_is_window(hwnd)) plat_send_message(hwnd, PLAT_WM_EXITSIZEMOVE, 0, 0);
}
