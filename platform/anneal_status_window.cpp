/*
 * Shows a popup with lines of text and a painted progress bar while the main window is disabled.
 * All state sits in one static record, so there is one such window at a time, and creating another
 * destroys the first. The window procedure does not act on timer ticks or a close request itself;
 * it sets flags that the caller polls. Create comes first, then begin and end bracket a run: begin
 * records how the main window was shown, and end puts that back.
 */
#include "platform/anneal_status_window.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr std::uintptr_t timer_id = 1007;
constexpr int bar_width = 500, bar_height = 20;

struct status_window {
    plat_hwnd hwnd = 0, main = 0;
    std::string class_name;
    plat_hgdiobj font = 0;
    bool own_font = false;
    std::vector<plat_hwnd> lines;
    int x0 = 10, y0 = 0;
    double progress = 0.0;
    bool refresh = false, close_request = false, timer = false;
    int main_show = PLAT_SW_SHOWNORMAL;
} w;

void paint(plat_hdc dc)
{
    const int width = anneal_status_bar_width(w.progress);
    plat_frame_rect(dc, {w.x0, w.y0, w.x0 + bar_width, w.y0 + bar_height},
                    plat_get_stock_object(PLAT_BLACK_BRUSH));
    plat_fill_rect(dc, {w.x0, w.y0, w.x0 + width, w.y0 + bar_height},
                   plat_get_stock_object(PLAT_BLACK_BRUSH));
    // From 498 up no room is left for the white part. At progress 0.25 the black part is 125 wide
    // and the white runs from x0 + 126 to x0 + 499, inside the frame.
    if (width < 498)
        plat_fill_rect(dc, {w.x0 + width + 1, w.y0 + 1, w.x0 + 499, w.y0 + bar_height - 1},
                       plat_get_stock_object(PLAT_WHITE_BRUSH));
}

plat_lresult proc(plat_hwnd hwnd, unsigned message, plat_wparam wp, plat_lparam lp)
{
    switch (message) {
    // Returning without the default handling keeps the window alive; only the flag tells the
    // caller.
    case PLAT_WM_CLOSE: w.close_request = true; return 0;
    case PLAT_WM_SIZE:
        // Size messages that arrive while the window is hidden, as during creation, must not touch
        // the main window.
        if (!plat_is_window_visible(hwnd) || !w.main) break;
        if (wp == PLAT_SIZE_MINIMIZED) {
            plat_show_window(w.main, PLAT_SW_MINIMIZE);
        } else if (wp == PLAT_SIZE_RESTORED) {
            plat_show_window(w.main, w.main_show);
            // Showing the main window can cover this one, so it is raised again.
            plat_bring_window_to_top(hwnd);
        }
        return 0;
    case PLAT_WM_PAINT: {
        plat_paintstruct ps;
        const std::uintptr_t dc = plat_begin_paint(hwnd, &ps);
        paint(dc);
        plat_end_paint(hwnd, &ps);
        return 0;
    }
    case PLAT_WM_TIMER: w.refresh = true; return 0;
    default: break;
    }
    return plat_def_window_proc(hwnd, message, wp, lp);
}

}  // namespace

int anneal_status_bar_width(double fraction)
{
    // Adding 0.5 rounds to the nearest pixel: 0.1234 gives 61.7, then 62.2, hence 62.
    return static_cast<int>(std::clamp(fraction, 0.0, 1.0) * bar_width + 0.5);
}

int anneal_status_create(const anneal_status_layout& layout)
{
    anneal_status_destroy();
    w = status_window{};
    w.main = layout.main_window;
    w.class_name = layout.class_name;
    plat_wndclass cls;
    cls.style = PLAT_CS_OWNDC;
    cls.proc = proc;
    cls.icon = "ASAWin";
    cls.background = PLAT_COLOR_BTNFACE + 1;
    cls.class_name = layout.class_name;
    plat_register_class(cls);
    if (layout.font) {
        w.font = plat_create_font_indirect(*layout.font);
        // Only a font created here may be deleted later; the stock font used as a fallback is not
        // owned.
        w.own_font = w.font != 0;
    }
    if (!w.font) w.font = plat_get_stock_object(PLAT_SYSTEM_FIXED_FONT);
    // The size is provisional, because the line height can be measured only with a device context
    // of the window. The final size is set at the end.
    w.hwnd =
        plat_create_window(PLAT_WS_EX_DLGMODALFRAME, layout.class_name, layout.caption,
                           PLAT_WS_POPUP | PLAT_WS_CAPTION | PLAT_WS_SYSMENU | PLAT_WS_MINIMIZEBOX,
                           layout.x, layout.y, 300, 200, 0, 0, 0, nullptr);
    if (!w.hwnd) return -1;
    if (plat_hmenu menu = plat_get_system_menu(w.hwnd, false)) {
        plat_enable_menu_item(menu, PLAT_SC_RESTORE, 0);
        plat_enable_menu_item(menu, PLAT_SC_MAXIMIZE, PLAT_MF_GRAYED);
    }
    int h = 16;
    if (plat_hdc dc = plat_get_dc(w.hwnd)) {
        const plat_hgdiobj old = plat_select_object(dc, w.font);
        int tw = 0, th = 0;
        if (plat_get_text_extent(dc, "XXX", 3, &tw, &th) && th > 0) h = th;
        plat_select_object(dc, old);
        plat_release_dc(w.hwnd, dc);
    }
    for (int k = 0; k < layout.lines; k++) {
        const plat_hwnd line = plat_create_window(
            0, "STATIC", layout.texts[k], PLAT_WS_CHILD | PLAT_WS_VISIBLE | PLAT_SS_LEFTNOWORDWRAP,
            10, 5 + k * (h + 5), 500, h, w.hwnd, static_cast<std::uintptr_t>(100 + k), 0, nullptr);
        if (line) plat_send_message(line, PLAT_WM_SETFONT, static_cast<plat_wparam>(w.font), 0);
        // A failed line is stored as 0 too, so that positions keep matching line numbers; the text
        // functions test for it.
        w.lines.push_back(line);
    }
    // Puts the bar 10 pixels below the last line: 10 lines of height 16 end at 210, and y0 becomes
    // 220.
    w.y0 = layout.lines * h + 5 * (layout.lines - 4) + 30;
    // Client area: the 500-pixel bar with 10 on either side, and its height of 20 plus 5 beneath.
    // The next call adds the borders and caption.
    plat_rect r{0, 0, 520, w.y0 + 25};
    plat_adjust_window_rect_ex(&r, PLAT_WS_POPUP | PLAT_WS_CAPTION | PLAT_WS_SYSMENU, false,
                               PLAT_WS_EX_DLGMODALFRAME);
    plat_set_window_pos(w.hwnd, 0, layout.x, layout.y, r.width(), r.height(),
                        PLAT_SWP_NOACTIVATE | PLAT_SWP_NOZORDER);
    return 0;
}

void anneal_status_destroy()
{
    if (!w.hwnd) return;
    // The timer needs the window handle, the window uses the font, and the class is in use until
    // its window is gone, which fixes this order.
    anneal_status_stop_timer();
    plat_destroy_window(w.hwnd);
    if (w.own_font) plat_delete_object(w.font);
    plat_unregister_class(w.class_name.c_str());
    w = status_window{};
}

plat_hwnd anneal_status_window() { return w.hwnd; }

void anneal_status_start_timer()
{
    // The flag prevents a second timer and stays false if setting one fails, so a later call can
    // try again.
    if (w.hwnd && !w.timer) w.timer = plat_set_timer(w.hwnd, timer_id, 1000, nullptr) != 0;
}

void anneal_status_stop_timer()
{
    if (w.hwnd && w.timer) plat_kill_timer(w.hwnd, timer_id);
    w.timer = false;
}

void anneal_status_begin()
{
    // Both flags are set even without a window, so the first poll finds a refresh due and no old
    // close request.
    w.refresh = true;
    w.close_request = false;
    if (!w.hwnd) return;
    if (w.main) {
        plat_window_placement pl;
        // Has to be read before the run, as minimizing this window also minimizes the main one;
        // proc and anneal_status_end restore from it.
        if (plat_get_window_placement(w.main, &pl)) w.main_show = static_cast<int>(pl.show_cmd);
    }
    plat_show_window(w.hwnd, PLAT_SW_SHOWNORMAL);
    if (w.main) plat_enable_window(w.main, false);
}

void anneal_status_show()
{
    if (w.hwnd) plat_show_window(w.hwnd, PLAT_SW_SHOWNORMAL);
}

void anneal_status_end()
{
    anneal_status_stop_timer();
    if (!w.hwnd) return;
    // Enabled before this window is hidden, since Windows would otherwise pass activation to some
    // other window while the main one is still disabled.
    if (w.main) plat_enable_window(w.main, true);
    plat_show_window(w.hwnd, PLAT_SW_HIDE);
    if (w.main) plat_show_window(w.main, w.main_show);
}

void anneal_status_set_line(int line, const char* text)
{
    if (line >= 0 && line < static_cast<int>(w.lines.size()) && w.lines[static_cast<size_t>(line)])
        plat_set_window_text(w.lines[static_cast<size_t>(line)], text);
}

std::string anneal_status_line(int line)
{
    if (line < 0 || line >= static_cast<int>(w.lines.size()) || !w.lines[static_cast<size_t>(line)])
        return "";
    return plat_get_window_text(w.lines[static_cast<size_t>(line)]);
}

void anneal_status_set_progress(double fraction)
{
    // Kept even without a window. The bar is drawn at the next paint message, without erasing the
    // background first.
    w.progress = std::clamp(fraction, 0.0, 1.0);
    if (w.hwnd) plat_invalidate_rect(w.hwnd, nullptr, false);
}

// Reading does not clear the flag; it stays set until anneal_status_set_refresh(false) or until
// the window is created anew or destroyed.
bool anneal_status_refresh_due() { return w.refresh; }
void anneal_status_set_refresh(bool due) { w.refresh = due; }
bool anneal_status_close_requested() { return w.close_request; }
