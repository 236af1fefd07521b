// The menu band of the display front end: a top-level window with a menu bar shows the bar's
// top-level items above its client area, in the default GUI font with the key letter
// underlined; a press on an item opens its sub-menu below it as a popup menu window, or posts
// a plain item's command, and greyed items do nothing. From the keyboard, Alt with an item's
// letter opens its menu and the menu key marks the first item; the arrow keys then move over
// the bar (Left and Right also from an open menu to the one beside it), Down or Enter opens
// the marked item and Esc goes back.
#include <algorithm>
#include <cctype>
#include <string>

#include "platform/display_x11.h"
#include "platform/display_x11_internal.h"
#include "platform/gdi.h"
#include "platform/message_box.h"
#include "platform/popup_menu.h"

using namespace display_x11_internal;

namespace {

// An item's label without its '&' marks, and where its key letter stands in it (-1: none).
struct label {
    std::string text;
    int key = -1;
};

label label_of(const std::string& raw)
{
    label l;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\t') break;
        if (raw[i] == '&' && i + 1 < raw.size()) {
            ++i;  // "&&" is an ampersand; "&x" marks x as the item's key
            if (raw[i] != '&' && l.key < 0) l.key = int(l.text.size());
        }
        l.text += raw[i];
    }
    return l;
}

bool greyed_state(int state) { return state >= 0 && (state & (PLAT_MF_GRAYED | PLAT_MF_DISABLED)); }

// What the band shows, as a text: redrawn whenever it differs.
std::string band_key_of(const shown_window& w, plat_hmenu menu, int width)
{
    std::string key = std::to_string(width) + ' ' + std::to_string(w.band_hot);
    const int n = plat_get_menu_item_count(menu);
    for (int i = 0; i < n; ++i) {
        key += '\n';
        key += std::to_string(plat_get_menu_state(menu, unsigned(i), PLAT_MF_BYPOSITION) & 0xFF);
        key += ':';
        key += plat_get_menu_string(menu, unsigned(i), PLAT_MF_BYPOSITION);
    }
    return key;
}

void draw_band(shown_window& w, plat_hmenu menu, int width)
{
    const int band = w.band - w.caption;  // the menu's part of the band
    w.band_items.clear();
    const plat_hdc dc = plat_create_compatible_dc(0);
    const plat_hgdiobj bitmap = plat_create_bitmap(width, band, 24);
    const plat_hgdiobj old_bitmap = plat_select_object(dc, bitmap);
    plat_fill_rect(dc, {0, 0, width, band}, plat_get_sys_colour_brush(PLAT_COLOR_MENU));
    // a line between the band and the client area
    plat_fill_rect(dc, {0, band - 1, width, band}, plat_get_sys_colour_brush(PLAT_COLOR_BTNSHADOW));
    const plat_hgdiobj old_font =
        plat_select_object(dc, plat_get_stock_object(PLAT_DEFAULT_GUI_FONT));
    plat_set_bk_mode(dc, PLAT_TRANSPARENT);
    plat_textmetric tm;
    plat_get_text_metrics(dc, &tm);
    const int pad = std::max(tm.ave_char_width, 4);
    const int y = std::max((band - 1 - tm.height) / 2, 0);
    const int n = plat_get_menu_item_count(menu);
    int x = 0;
    for (int i = 0; i < n; ++i) {
        const int state = plat_get_menu_state(menu, unsigned(i), PLAT_MF_BYPOSITION);
        if (plat_menu_state_separator(state)) continue;
        const label l = label_of(plat_get_menu_string(menu, unsigned(i), PLAT_MF_BYPOSITION));
        int tw = 0, th = 0;
        plat_get_text_extent(dc, l.text.c_str(), int(l.text.size()), &tw, &th);
        const bool hot = i == w.band_hot;
        if (hot)
            plat_fill_rect(dc, {x, 0, x + tw + 2 * pad, band - 1},
                           plat_get_sys_colour_brush(PLAT_COLOR_HIGHLIGHT));
        const int colour = greyed_state(state) ? PLAT_COLOR_GRAYTEXT
                           : hot               ? PLAT_COLOR_HIGHLIGHTTEXT
                                               : PLAT_COLOR_MENUTEXT;
        plat_set_text_colour(dc, plat_get_sys_colour(colour));
        plat_text_out(dc, x + pad, y, l.text.c_str(), int(l.text.size()));
        if (l.key >= 0) {
            int before = 0, kw = 0, h = 0;
            plat_get_text_extent(dc, l.text.c_str(), l.key, &before, &h);
            plat_get_text_extent(dc, l.text.c_str() + l.key, 1, &kw, &h);
            const int line = std::min(y + tm.ascent + 1, band - 2);
            plat_fill_rect(dc, {x + pad + before, line, x + pad + before + kw, line + 1},
                           plat_get_sys_colour_brush(colour));
        }
        w.band_items.push_back({x, x + tw + 2 * pad, i});
        x += tw + 2 * pad;
    }
    w.band_pixels.width = width;
    w.band_pixels.height = band;
    w.band_pixels.rgb.assign(std::size_t(width) * std::size_t(band) * 3, 0);
    for (int yy = 0; yy < band; ++yy)
        for (int xx = 0; xx < width; ++xx)
            w.band_pixels.set_pixel(xx, yy, plat_get_pixel(dc, xx, yy));
    plat_select_object(dc, old_font);
    plat_select_object(dc, old_bitmap);
    plat_delete_object(bitmap);
    plat_delete_dc(dc);
}

void set_hot(plat_hwnd hwnd, int position)
{
    if (shown_window* w = shown_of(hwnd)) w->band_hot = position;
}

// The key letter of the bar's item at a position, lower case (0: none).
char letter_of(plat_hmenu menu, int position)
{
    const label l = label_of(plat_get_menu_string(menu, unsigned(position), PLAT_MF_BYPOSITION));
    if (l.key < 0 || l.key >= int(l.text.size())) return 0;
    return char(std::tolower(static_cast<unsigned char>(l.text[std::size_t(l.key)])));
}

bool choosable(plat_hmenu menu, int position)
{
    const int state = plat_get_menu_state(menu, unsigned(position), PLAT_MF_BYPOSITION);
    return state >= 0 && !plat_menu_state_separator(state) && !greyed_state(state);
}

// The next item of the bar that can be chosen from a position in a direction, wrapping round
// (-1: none).
int bar_step(plat_hmenu menu, int from, int direction)
{
    const int n = plat_get_menu_item_count(menu);
    int k = from;
    for (int i = 0; i < n; ++i) {
        k = k < 0 ? (direction > 0 ? 0 : n - 1) : (k + direction + n) % n;
        if (choosable(menu, k)) return k;
    }
    return -1;
}

int item_of_letter(plat_hmenu menu, char c)
{
    const int n = plat_get_menu_item_count(menu);
    for (int i = 0; i < n; ++i)
        if (c && letter_of(menu, i) == c && choosable(menu, i)) return i;
    return -1;
}

// How a menu of the bar ended.
enum class opened { done, back_to_bar };

// Opens the bar's item at a position, marked on the band while its menu is open: a plain
// item posts its command; a menu opens below the item, and Left or Right in it opens the
// menu beside it instead. Done when something was chosen or the menu closed by a press
// elsewhere; back to the bar when Esc closed it, the position then the item whose menu it was.
opened open_item(plat_hwnd hwnd, int& position, bool from_keyboard, bool* posted)
{
    for (int turns = 0; turns < 1000; ++turns) {
        const plat_hmenu menu = plat_get_menu(hwnd);
        const shown_window* w = shown_of(hwnd);
        if (!menu || !w || !plat_is_window(hwnd) || !choosable(menu, position)) break;
        set_hot(hwnd, position);
        const plat_hmenu sub = plat_get_sub_menu(menu, position);
        if (!sub) {
            const int id = plat_get_menu_item_id(menu, position);
            if (id > 0)
                *posted = plat_post_message(hwnd, PLAT_WM_COMMAND,
                                            plat_make_wparam(unsigned(id), 0), 0) ||
                          *posted;
            break;
        }
        // the window fills the menu before it opens (the Window menu lists the open windows)
        plat_send_message(hwnd, PLAT_WM_INITMENUPOPUP, sub, plat_lparam(position));
        // the menu's top stands at the band's bottom (the client area's top), below the item
        int left = 0;
        for (const band_item& it : w->band_items)
            if (it.position == position) left = it.left;
        plat_point at{left, 0};
        plat_client_to_screen(hwnd, &at);
        int sideways = 0;
        bool escaped = false;
        const unsigned id = plat_popup_menu_window_from_bar(sub, at.x, at.y, hwnd, from_keyboard,
                                                            &sideways, &escaped);
        if (id) {
            set_hot(hwnd, -1);
            *posted =
                plat_post_message(hwnd, PLAT_WM_COMMAND, plat_make_wparam(id, 0), 0) || *posted;
            return opened::done;
        }
        if (sideways) {
            const plat_hmenu now = plat_get_menu(hwnd);
            const int next = now ? bar_step(now, position, sideways) : -1;
            if (next < 0) break;
            position = next;
            from_keyboard = true;
            continue;
        }
        if (escaped) return opened::back_to_bar;
        break;
    }
    set_hot(hwnd, -1);
    return opened::done;
}

bool tracking = false;  // the bar is being taken through the keyboard

// The bar marked from the keyboard, its keys answered until an item is chosen or it is left.
void bar_keys(plat_hwnd hwnd, int hot)
{
    bool posted = false, menu_key_down = false;
    set_hot(hwnd, hot);
    while (plat_is_window(hwnd) && plat_get_menu(hwnd)) {
        plat_msg msg;
        if (!plat_get_message(&msg, 0, 0, 0)) {
            plat_post_quit_message(int(msg.wparam));  // the outer loop still has to end
            break;
        }
        const plat_hmenu menu = plat_get_menu(hwnd);
        if (msg.message >= PLAT_WM_KEYDOWN && msg.message <= PLAT_WM_SYSCHAR) {
            const bool down = msg.message == PLAT_WM_KEYDOWN || msg.message == PLAT_WM_SYSKEYDOWN;
            const int vk = int(msg.wparam);
            if (msg.message == PLAT_WM_SYSKEYUP && vk == PLAT_VK_F1 + 9 && menu_key_down) break;
            if (!down || !menu) continue;
            if (vk == PLAT_VK_LEFT || vk == PLAT_VK_RIGHT) {
                if (const int k = bar_step(menu, hot, vk == PLAT_VK_LEFT ? -1 : 1); k >= 0)
                    set_hot(hwnd, hot = k);
            } else if (vk == PLAT_VK_DOWN || vk == PLAT_VK_UP || vk == PLAT_VK_RETURN) {
                if (open_item(hwnd, hot, true, &posted) == opened::done) break;
                set_hot(hwnd, hot);
            } else if (vk == PLAT_VK_ESCAPE || vk == PLAT_VK_MENU) {
                break;
            } else if (vk == PLAT_VK_F1 + 9) {
                menu_key_down = true;  // left when the key comes up
            } else if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) {
                const int k = item_of_letter(menu, char(std::tolower(vk)));
                if (k < 0) continue;
                hot = k;
                if (open_item(hwnd, hot, true, &posted) == opened::done) break;
                set_hot(hwnd, hot);
            }
            continue;
        }
        const bool press = msg.message == PLAT_WM_LBUTTONDOWN ||
                           msg.message == PLAT_WM_RBUTTONDOWN || msg.message == PLAT_WM_MBUTTONDOWN;
        plat_dispatch_message(&msg);
        if (press) break;  // a press anywhere leaves the bar
    }
    set_hot(hwnd, -1);
}

// The layer's default procedure hands the bar to the keyboard here.
void track_bar(plat_hwnd hwnd, unsigned letter)
{
    const plat_hmenu menu = plat_get_menu(hwnd);
    if (!menu || !shown_of(hwnd) || tracking || plat_popup_menu_window()) return;
    tracking = true;
    bool posted = false;
    if (letter) {
        const int k = item_of_letter(menu, char(letter));
        if (k < 0) plat_message_beep();
        else if (int at = k; open_item(hwnd, at, true, &posted) == opened::back_to_bar)
            bar_keys(hwnd, at);
    } else if (const int k = bar_step(menu, -1, 1); k >= 0) {
        bar_keys(hwnd, k);
    }
    tracking = false;
}

// The height of the menu bar's part of the band (0 without a menu bar).
int menu_height_of(plat_hwnd hwnd)
{
    if (!plat_get_menu(hwnd)) return 0;
    // the band the layer's window frame keeps for the menu bar
    if (const int h = plat_get_system_metric(PLAT_SM_CYMENU); h > 0) return h;
    const plat_hdc dc = plat_create_compatible_dc(0);
    plat_select_object(dc, plat_get_stock_object(PLAT_DEFAULT_GUI_FONT));
    plat_textmetric tm;
    plat_get_text_metrics(dc, &tm);
    plat_delete_dc(dc);
    return std::max(tm.height, 1) + 6;
}

}  // namespace

namespace display_x11_internal {

int caption_height_of(plat_hwnd hwnd)
{
    // the windows of boxes, dialogs and the program's popups with a caption, where no window
    // manager draws one: the frame and the windows of their own are left to the screen
    if (xs().window_manager || !plat_get_window(hwnd, PLAT_GW_OWNER) ||
        hwnd == plat_popup_menu_window())
        return 0;
    const std::uint32_t style = std::uint32_t(plat_get_window_long(hwnd, PLAT_GWL_STYLE));
    if ((style & PLAT_WS_CAPTION) != PLAT_WS_CAPTION) return 0;
    return plat_get_system_metric(PLAT_SM_CYCAPTION);
}

int band_height_of(plat_hwnd hwnd) { return caption_height_of(hwnd) + menu_height_of(hwnd); }

plat_raster with_band(shown_window& w, plat_raster&& client)
{
    const plat_hmenu menu = plat_get_menu(w.hwnd);
    if (w.band <= 0 || client.width <= 0) return std::move(client);
    const int menu_band = w.band - w.caption;
    if (menu && menu_band > 0) {
        const std::string key = band_key_of(w, menu, client.width);
        if (w.band_dirty || key != w.band_key || w.band_pixels.height != menu_band) {
            draw_band(w, menu, client.width);
            w.band_key = key;
            w.band_dirty = false;
        }
    }
    plat_raster out;
    out.width = client.width;
    out.height = client.height + w.band;
    out.rgb.resize(std::size_t(out.width) * std::size_t(out.height) * 3);
    if (w.caption > 0)
        plat_draw_caption(out, {0, 0, client.width, w.caption}, plat_get_window_text(w.hwnd),
                          plat_get_active_window() == w.hwnd, plat_close_enabled(w.hwnd) ? 1 : 2);
    if (menu && menu_band > 0)
        raster_copy(out, 0, w.caption, w.band_pixels, 0, 0, w.band_pixels.width,
                    w.band_pixels.height);
    raster_copy(out, 0, w.band, client, 0, 0, client.width, client.height);
    return out;
}

bool caption_close_press(shown_window& w, int x, int y)
{
    if (w.caption <= 0 || y >= w.caption) return false;
    const plat_rect box = plat_caption_close_box({0, 0, w.width, w.caption});
    if (x < box.left || x >= box.right || y < box.top || y >= box.bottom) return false;
    return plat_post_message(w.hwnd, PLAT_WM_SYSCOMMAND, PLAT_SC_CLOSE, 0);
}

bool band_press(shown_window& w, int x)
{
    const plat_hmenu menu = plat_get_menu(w.hwnd);
    if (!menu) return false;
    for (const band_item& it : w.band_items) {
        if (x < it.left || x >= it.right) continue;
        if (greyed_state(plat_get_menu_state(menu, unsigned(it.position), PLAT_MF_BYPOSITION)))
            return false;
        xs().band_request = w.hwnd;
        xs().band_request_item = it.position;
        return true;
    }
    return false;
}

bool band_run_request()
{
    auto& s = xs();
    const plat_hwnd hwnd = s.band_request;
    const int position = s.band_request_item;
    s.band_request = 0;
    s.band_request_item = -1;
    const shown_window* w = hwnd ? shown_of(hwnd) : nullptr;
    const plat_hmenu menu = hwnd ? plat_get_menu(hwnd) : 0;
    if (!w || !menu || !plat_is_window(hwnd) || !choosable(menu, position)) return false;
    if (tracking) {
        // pressed while the bar has the keyboard: carried out once it has left the bar
        s.band_request = hwnd;
        s.band_request_item = position;
        return false;
    }
    tracking = true;
    bool posted = false;
    if (int at = position; open_item(hwnd, at, false, &posted) == opened::back_to_bar)
        bar_keys(hwnd, at);
    tracking = false;
    return posted;
}

void band_mark_dirty(plat_hwnd hwnd)
{
    if (shown_window* w = shown_of(hwnd)) w->band_dirty = true;
}

void band_track(plat_hwnd hwnd, unsigned letter) { track_bar(hwnd, letter); }

bool band_tracking() { return tracking; }

}  // namespace display_x11_internal

int display_x11_band_height(plat_hwnd top_level)
{
    const shown_window* w = shown_of(top_level);
    return w ? w->band : 0;
}
