// The menu band of the display front end: a top-level window with a menu bar shows the bar's
// top-level items above its client area, in the default GUI font with the key letter
// underlined; a press on an item opens its sub-menu below it as a popup menu window, or posts
// a plain item's command, and greyed items do nothing.
#include <algorithm>
#include <string>

#include "platform/display_x11.h"
#include "platform/display_x11_internal.h"
#include "platform/gdi.h"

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
std::string band_key_of(plat_hmenu menu, int width)
{
    std::string key = std::to_string(width);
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
    w.band_items.clear();
    const plat_hdc dc = plat_create_compatible_dc(0);
    const plat_hgdiobj bitmap = plat_create_bitmap(width, w.band, 24);
    const plat_hgdiobj old_bitmap = plat_select_object(dc, bitmap);
    plat_fill_rect(dc, {0, 0, width, w.band}, plat_get_sys_colour_brush(PLAT_COLOR_MENU));
    // a line between the band and the client area
    plat_fill_rect(dc, {0, w.band - 1, width, w.band},
                   plat_get_sys_colour_brush(PLAT_COLOR_BTNSHADOW));
    const plat_hgdiobj old_font =
        plat_select_object(dc, plat_get_stock_object(PLAT_DEFAULT_GUI_FONT));
    plat_set_bk_mode(dc, PLAT_TRANSPARENT);
    plat_textmetric tm;
    plat_get_text_metrics(dc, &tm);
    const int pad = std::max(tm.ave_char_width, 4);
    const int y = std::max((w.band - 1 - tm.height) / 2, 0);
    const int n = plat_get_menu_item_count(menu);
    int x = 0;
    for (int i = 0; i < n; ++i) {
        const int state = plat_get_menu_state(menu, unsigned(i), PLAT_MF_BYPOSITION);
        if (state >= 0 && (state & PLAT_MF_SEPARATOR)) continue;
        const label l = label_of(plat_get_menu_string(menu, unsigned(i), PLAT_MF_BYPOSITION));
        int tw = 0, th = 0;
        plat_get_text_extent(dc, l.text.c_str(), int(l.text.size()), &tw, &th);
        const int colour = greyed_state(state) ? PLAT_COLOR_GRAYTEXT : PLAT_COLOR_MENUTEXT;
        plat_set_text_colour(dc, plat_get_sys_colour(colour));
        plat_text_out(dc, x + pad, y, l.text.c_str(), int(l.text.size()));
        if (l.key >= 0) {
            int before = 0, kw = 0, h = 0;
            plat_get_text_extent(dc, l.text.c_str(), l.key, &before, &h);
            plat_get_text_extent(dc, l.text.c_str() + l.key, 1, &kw, &h);
            const int line = std::min(y + tm.ascent + 1, w.band - 2);
            plat_fill_rect(dc, {x + pad + before, line, x + pad + before + kw, line + 1},
                           plat_get_sys_colour_brush(colour));
        }
        w.band_items.push_back({x, x + tw + 2 * pad, i});
        x += tw + 2 * pad;
    }
    w.band_pixels.width = width;
    w.band_pixels.height = w.band;
    w.band_pixels.rgb.assign(std::size_t(width) * std::size_t(w.band) * 3, 0);
    for (int yy = 0; yy < w.band; ++yy)
        for (int xx = 0; xx < width; ++xx)
            w.band_pixels.set_pixel(xx, yy, plat_get_pixel(dc, xx, yy));
    plat_select_object(dc, old_font);
    plat_select_object(dc, old_bitmap);
    plat_delete_object(bitmap);
    plat_delete_dc(dc);
}

}  // namespace

namespace display_x11_internal {

int band_height_of(plat_hwnd hwnd)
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

plat_raster with_band(shown_window& w, plat_raster&& client)
{
    const plat_hmenu menu = plat_get_menu(w.hwnd);
    if (w.band <= 0 || !menu || client.width <= 0) return std::move(client);
    const std::string key = band_key_of(menu, client.width);
    if (w.band_dirty || key != w.band_key || w.band_pixels.height != w.band) {
        draw_band(w, menu, client.width);
        w.band_key = key;
        w.band_dirty = false;
    }
    plat_raster out;
    out.width = client.width;
    out.height = client.height + w.band;
    out.rgb.resize(std::size_t(out.width) * std::size_t(out.height) * 3);
    raster_copy(out, 0, 0, w.band_pixels, 0, 0, w.band_pixels.width, w.band_pixels.height);
    raster_copy(out, 0, w.band, client, 0, 0, client.width, client.height);
    return out;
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
    if (!w || !menu || !plat_is_window(hwnd)) return false;
    if (greyed_state(plat_get_menu_state(menu, unsigned(position), PLAT_MF_BYPOSITION)))
        return false;
    const plat_hmenu sub = plat_get_sub_menu(menu, position);
    if (!sub) {
        const int id = plat_get_menu_item_id(menu, position);
        if (id <= 0) return false;
        return plat_post_message(hwnd, PLAT_WM_COMMAND, plat_make_wparam(unsigned(id), 0), 0);
    }
    // the sub-menu's top stands at the band's bottom (the client area's top), below the item
    int left = 0;
    for (const band_item& it : w->band_items)
        if (it.position == position) left = it.left;
    plat_point at{left, 0};
    plat_client_to_screen(hwnd, &at);
    return plat_track_popup_menu(sub, PLAT_TPM_TOPALIGN, at.x, at.y, hwnd) > 0;
}

void band_mark_dirty(plat_hwnd hwnd)
{
    if (shown_window* w = shown_of(hwnd)) w->band_dirty = true;
}

}  // namespace display_x11_internal

int display_x11_band_height(plat_hwnd top_level)
{
    const shown_window* w = shown_of(top_level);
    return w ? w->band : 0;
}
