// Popup menus as windows of the layer: a topmost window with a frame of its own, laid out from
// its items in the default GUI font, painted into its raster and answered in a nested loop by mouse or
// keyboard; a submenu opens as a window of its own beside its item.
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "platform/gdi.h"
#include "platform/popup_menu.h"
#include "platform/window.h"

namespace {

constexpr const char* kClassName = "plat_popup_menu";
constexpr int kMargin = 3, kCheckColumn = 16, kArrowColumn = 14, kSeparatorHeight = 7;
constexpr int kFrame = 2;  // the frame around the rows: a dark line and a light one inside it
constexpr int kMaxDepth = 8;

struct row {
    std::string text, key;  // the label without '&', the accelerator text after its tab
    char mnemonic = 0;      // the character after a single '&', lower case
    int mnemonic_at = -1;   // where it stands in text (underlined)
    unsigned id = 0;
    plat_hmenu sub = 0;
    bool separator = false, greyed = false, checked = false;
    plat_rect rect;
};

struct menu_window {
    std::vector<row> rows;
    int hot = -1;
    bool armed = false;  // a press inside or a move: a release may choose
    bool done = false;
    bool close_all = false;  // a click elsewhere or an outer choice closes every level
    unsigned answer = 0;
    int depth = 0;
    // a menu of a menu bar: Left and Right at its outer level ask for the bar's menu beside
    // it, Esc goes back to the bar
    bool of_bar = false;
    int sideways = 0;
    bool escaped = false;
};

menu_window* open_menu = nullptr;
plat_hwnd open_window = 0;

bool choosable(const row& r) { return !r.separator && !r.greyed; }

row row_of(plat_hmenu menu, int position)
{
    row r;
    const int state = plat_get_menu_state(menu, unsigned(position), PLAT_MF_BYPOSITION);
    r.separator = plat_menu_state_separator(state);
    r.greyed = state >= 0 && (state & (PLAT_MF_GRAYED | PLAT_MF_DISABLED));
    r.checked = state >= 0 && (state & PLAT_MF_CHECKED);
    r.sub = plat_get_sub_menu(menu, position);
    const int id = plat_get_menu_item_id(menu, position);
    r.id = id > 0 ? unsigned(id) : 0;
    std::string label = plat_get_menu_string(menu, unsigned(position), PLAT_MF_BYPOSITION);
    if (const size_t tab = label.find('\t'); tab != std::string::npos) {
        r.key = label.substr(tab + 1);
        label.erase(tab);
    }
    for (size_t i = 0; i < label.size(); ++i) {
        if (label[i] == '&' && i + 1 < label.size()) {
            ++i;  // "&&" is an ampersand; "&x" marks x as the item's key
            if (label[i] != '&' && !r.mnemonic) {
                r.mnemonic = char(std::tolower(static_cast<unsigned char>(label[i])));
                r.mnemonic_at = int(r.text.size());
            }
        }
        r.text += label[i];
    }
    return r;
}

void paint(plat_hwnd hwnd, const menu_window& m)
{
    plat_paintstruct ps;
    const plat_hdc dc = plat_begin_paint(hwnd, &ps);
    plat_rect client;
    plat_get_client_rect(hwnd, &client);
    plat_fill_rect(dc, client, plat_get_sys_colour_brush(PLAT_COLOR_MENU));
    // the menu's edge stands out from what lies behind it
    const plat_hgdiobj dark = plat_get_sys_colour_brush(PLAT_COLOR_WINDOWFRAME);
    const plat_hgdiobj light = plat_get_sys_colour_brush(PLAT_COLOR_BTNHIGHLIGHT);
    const int r0 = client.right, b0 = client.bottom;
    plat_fill_rect(dc, {0, 0, r0, 1}, dark);
    plat_fill_rect(dc, {0, b0 - 1, r0, b0}, dark);
    plat_fill_rect(dc, {0, 0, 1, b0}, dark);
    plat_fill_rect(dc, {r0 - 1, 0, r0, b0}, dark);
    plat_fill_rect(dc, {1, 1, r0 - 1, 2}, light);
    plat_fill_rect(dc, {1, 1, 2, b0 - 1}, light);
    plat_select_object(dc, plat_get_stock_object(PLAT_DEFAULT_GUI_FONT));
    plat_set_bk_mode(dc, PLAT_TRANSPARENT);
    for (size_t k = 0; k < m.rows.size(); ++k) {
        const row& r = m.rows[k];
        if (r.separator) {
            const int y = (r.rect.top + r.rect.bottom) / 2;
            plat_fill_rect(dc, {r.rect.left + 1, y, r.rect.right - 1, y + 1},
                           plat_get_sys_colour_brush(PLAT_COLOR_BTNSHADOW));
            continue;
        }
        const bool hot = int(k) == m.hot;
        if (hot) plat_fill_rect(dc, r.rect, plat_get_sys_colour_brush(PLAT_COLOR_HIGHLIGHT));
        const int colour = r.greyed ? PLAT_COLOR_GRAYTEXT
                           : hot    ? PLAT_COLOR_HIGHLIGHTTEXT
                                    : PLAT_COLOR_MENUTEXT;
        plat_set_text_colour(dc, plat_get_sys_colour(colour));
        int w = 0, h = 0;
        plat_get_text_extent(dc, "X", 1, &w, &h);
        const int y = r.rect.top + (r.rect.height() - h) / 2;
        plat_text_out(dc, r.rect.left + kCheckColumn, y, r.text.c_str(), int(r.text.size()));
        if (r.mnemonic_at >= 0) {  // the key letter underlined
            int before = 0, kw = 0;
            plat_get_text_extent(dc, r.text.c_str(), r.mnemonic_at, &before, &h);
            plat_get_text_extent(dc, r.text.c_str() + r.mnemonic_at, 1, &kw, &h);
            plat_textmetric tm;
            plat_get_text_metrics(dc, &tm);
            const int ux = r.rect.left + kCheckColumn + before, uy = y + tm.ascent + 1;
            plat_fill_rect(dc, {ux, uy, ux + kw, uy + 1}, plat_get_sys_colour_brush(colour));
        }
        if (!r.key.empty()) {
            plat_get_text_extent(dc, r.key.c_str(), int(r.key.size()), &w, &h);
            plat_text_out(dc, r.rect.right - kArrowColumn - w, y, r.key.c_str(), int(r.key.size()));
        }
        const plat_hgdiobj ink = plat_get_sys_colour_brush(colour);
        const int cy = (r.rect.top + r.rect.bottom) / 2;
        if (r.checked)  // a small filled mark in the check column
            plat_fill_rect(dc, {r.rect.left + 5, cy - 3, r.rect.left + 11, cy + 3}, ink);
        if (r.sub)  // an arrow head pointing right
            for (int i = 0; i < 4; ++i)
                plat_fill_rect(
                    dc, {r.rect.right - 10 + i, cy - 3 + i, r.rect.right - 9 + i, cy + 4 - i}, ink);
    }
    plat_end_paint(hwnd, &ps);
}

int row_at(const menu_window& m, int x, int y)
{
    for (size_t k = 0; k < m.rows.size(); ++k) {
        const plat_rect& r = m.rows[k].rect;
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return int(k);
    }
    return -1;
}

void set_hot(plat_hwnd hwnd, menu_window& m, int k)
{
    if (k == m.hot) return;
    m.hot = k;
    plat_invalidate_rect(hwnd, nullptr, false);
}

// The next row that can be chosen from the hot one in a direction, wrapping round.
int step(const menu_window& m, int direction)
{
    const int n = int(m.rows.size());
    int k = m.hot;
    for (int i = 0; i < n; ++i) {
        k = k < 0 ? (direction > 0 ? 0 : n - 1) : (k + direction + n) % n;
        if (choosable(m.rows[size_t(k)])) return k;
    }
    return -1;
}

struct bar_link {
    bool mark_first = false;
    int sideways = 0;
    bool escaped = false;
    bool closed_by_press = false;
};
bar_link* next_bar = nullptr;  // the menu tracked next is a menu bar's

unsigned show_menu(plat_hmenu menu, int x, int y, unsigned flags, plat_hwnd owner, int depth,
                   bool* close_all, bar_link* bar = nullptr);

// Chooses row k: an item answers, a submenu opens beside it.
void choose(plat_hwnd hwnd, menu_window& m, int k)
{
    if (k < 0 || !choosable(m.rows[size_t(k)])) return;
    const row& r = m.rows[size_t(k)];
    if (!r.sub) {
        m.answer = r.id;
        m.done = m.answer != 0;
        return;
    }
    if (m.depth + 1 >= kMaxDepth) return;
    plat_point at{r.rect.right, r.rect.top};
    plat_client_to_screen(hwnd, &at);
    bool close_all = false;
    bar_link inner;
    const unsigned id = show_menu(r.sub, at.x, at.y, PLAT_TPM_TOPALIGN, hwnd, m.depth + 1,
                                  &close_all, m.of_bar ? &inner : nullptr);
    if (!id && !close_all && inner.sideways > 0) {
        m.sideways = 1;  // Right on an item of a submenu: the bar's next menu
        m.done = true;
        return;
    }
    if (id || close_all) {
        m.answer = id;
        m.done = true;
        m.close_all = close_all;
    }
}

void key(plat_hwnd hwnd, menu_window& m, unsigned vk)
{
    switch (vk) {
    case PLAT_VK_DOWN: set_hot(hwnd, m, step(m, 1)); break;
    case PLAT_VK_UP: set_hot(hwnd, m, step(m, -1)); break;
    case PLAT_VK_RETURN: choose(hwnd, m, m.hot); break;
    case PLAT_VK_RIGHT:
        if (m.hot >= 0 && m.rows[size_t(m.hot)].sub) {
            choose(hwnd, m, m.hot);
        } else if (m.of_bar) {
            m.sideways = 1;
            m.done = true;
        }
        break;
    case PLAT_VK_ESCAPE:
        m.escaped = true;
        m.done = true;
        break;
    case PLAT_VK_LEFT:
        if (m.depth > 0) m.done = true;  // back to the menu that opened this one
        else if (m.of_bar) {
            m.sideways = -1;
            m.done = true;
        }
        break;
    default: break;
    }
}

void character(plat_hwnd hwnd, menu_window& m, unsigned ch)
{
    const char c = char(std::tolower(int(ch & 0xFF)));
    if (!std::isalnum(static_cast<unsigned char>(c))) return;
    // the item whose key it is, else the first item that begins with it
    for (int pass = 0; pass < 2; ++pass)
        for (size_t k = 0; k < m.rows.size(); ++k) {
            const row& r = m.rows[k];
            if (!choosable(r)) continue;
            const char first =
                r.text.empty() ? 0 : char(std::tolower(static_cast<unsigned char>(r.text[0])));
            if ((pass == 0 && r.mnemonic == c) || (pass == 1 && first == c)) {
                set_hot(hwnd, m, int(k));
                choose(hwnd, m, int(k));
                return;
            }
        }
}

plat_lresult menu_proc(plat_hwnd hwnd, unsigned msg, plat_wparam wparam, plat_lparam lparam)
{
    menu_window* m = plat_window_state<menu_window>(hwnd);
    if (!m) return plat_def_window_proc(hwnd, msg, wparam, lparam);
    const int x = plat_low_signed(lparam), y = plat_high_signed(lparam);
    switch (msg) {
    case PLAT_WM_PAINT: paint(hwnd, *m); return 0;
    case PLAT_WM_MOUSEMOVE: {
        const int k = row_at(*m, x, y);
        if (k >= 0 && !choosable(m->rows[size_t(k)])) return 0;
        if (k >= 0) m->armed = true;
        set_hot(hwnd, *m, k);
        return 0;
    }
    case PLAT_WM_LBUTTONDOWN:
    case PLAT_WM_RBUTTONDOWN:
        m->armed = true;
        set_hot(hwnd, *m, row_at(*m, x, y));
        return 0;
    case PLAT_WM_LBUTTONUP:
    case PLAT_WM_RBUTTONUP:
        if (m->armed) choose(hwnd, *m, row_at(*m, x, y));
        return 0;
    case PLAT_WM_KEYDOWN: key(hwnd, *m, unsigned(wparam)); return 0;
    case PLAT_WM_CHAR: character(hwnd, *m, unsigned(wparam)); return 0;
    default: return plat_def_window_proc(hwnd, msg, wparam, lparam);
    }
}

bool is_key(unsigned m) { return m >= PLAT_WM_KEYDOWN && m <= PLAT_WM_SYSCHAR; }

bool is_press(unsigned m)
{
    return m == PLAT_WM_LBUTTONDOWN || m == PLAT_WM_RBUTTONDOWN || m == PLAT_WM_MBUTTONDOWN ||
           m == PLAT_WM_LBUTTONDBLCLK || m == PLAT_WM_RBUTTONDBLCLK;
}

bool is_mouse(unsigned m) { return m >= PLAT_WM_MOUSEMOVE && m <= PLAT_WM_MOUSEWHEEL; }

unsigned show_menu(plat_hmenu menu, int x, int y, unsigned flags, plat_hwnd owner, int depth,
                   bool* close_all, bar_link* bar)
{
    plat_wndclass cls;
    if (!plat_get_class_info(kClassName, &cls)) {
        cls = plat_wndclass{};
        cls.proc = menu_proc;
        cls.class_name = kClassName;
        cls.cursor = "arrow";
        plat_register_class(cls);
    }
    menu_window m;
    m.depth = depth;
    m.of_bar = bar != nullptr;
    const int n = plat_get_menu_item_count(menu);
    for (int i = 0; i < n; ++i) m.rows.push_back(row_of(menu, i));
    if (m.rows.empty()) return 0;
    if (bar && bar->mark_first) m.hot = step(m, 1);

    // the rows below one another, as wide as the widest label with its key
    const plat_hdc dc = plat_create_compatible_dc(0);
    plat_select_object(dc, plat_get_stock_object(PLAT_DEFAULT_GUI_FONT));
    plat_textmetric tm;
    plat_get_text_metrics(dc, &tm);
    const int row_height = std::max(tm.height, 1) + 6;
    int text_w = 0, key_w = 0;
    for (const row& r : m.rows) {
        int w = 0, h = 0;
        plat_get_text_extent(dc, r.text.c_str(), int(r.text.size()), &w, &h);
        text_w = std::max(text_w, w);
        if (!r.key.empty()) {
            plat_get_text_extent(dc, r.key.c_str(), int(r.key.size()), &w, &h);
            key_w = std::max(key_w, w + 2 * tm.ave_char_width);
        }
    }
    plat_delete_dc(dc);
    const int width = kCheckColumn + text_w + key_w + kArrowColumn;
    int top = kMargin;
    for (row& r : m.rows) {
        const int h = r.separator ? kSeparatorHeight : row_height;
        r.rect = {kFrame, top, kFrame + width, top + h};
        top += h;
    }
    const std::uint32_t style = PLAT_WS_POPUP | PLAT_WS_BORDER;
    plat_rect outer{0, 0, width + 2 * kFrame, top + kMargin};
    plat_adjust_window_rect_ex(&outer, style, false, PLAT_WS_EX_TOPMOST);
    const int w = outer.width(), h = outer.height();
    if (flags & PLAT_TPM_BOTTOMALIGN) y -= h;
    else if (flags & PLAT_TPM_VCENTERALIGN) y -= h / 2;
    // kept on the screen
    const int sw = plat_get_system_metric(PLAT_SM_CXSCREEN),
              sh = plat_get_system_metric(PLAT_SM_CYSCREEN);
    x = std::clamp(x, 0, std::max(sw - w, 0));
    y = std::clamp(y, 0, std::max(sh - h, 0));

    // the menu takes the mouse, as a window system's menu does: a capture held by the window
    // whose button press opened it ends here, or the menu's own clicks would go to that window
    plat_release_capture();
    const plat_hwnd previous_focus = plat_get_focus();
    const plat_hwnd hwnd = plat_create_window(PLAT_WS_EX_TOPMOST, kClassName, "Menu", style, x, y,
                                              w, h, owner, 0, 0, nullptr);
    if (!hwnd) return 0;
    plat_set_window_long(hwnd, PLAT_GWL_USERDATA, reinterpret_cast<std::intptr_t>(&m));
    menu_window* outer_menu = open_menu;
    const plat_hwnd outer_window = open_window;
    open_menu = &m;
    open_window = hwnd;
    plat_show_window(hwnd, PLAT_SW_SHOWNOACTIVATE);

    while (!m.done) {
        plat_msg msg;
        if (!plat_get_message(&msg, 0, 0, 0)) {
            plat_post_quit_message(int(msg.wparam));  // the outer loop still has to end
            m.close_all = true;
            break;
        }
        if (is_key(msg.message)) {
            // the menu has the keyboard, wherever the focus is
            if (msg.message == PLAT_WM_KEYDOWN || msg.message == PLAT_WM_CHAR)
                menu_proc(hwnd, msg.message, msg.wparam, msg.lparam);
            // other keys type the characters that choose items by their letter
            const int vk = int(msg.wparam);
            const bool own = vk == PLAT_VK_RETURN || vk == PLAT_VK_ESCAPE ||
                             (vk >= PLAT_VK_LEFT && vk <= PLAT_VK_DOWN);
            if (msg.message == PLAT_WM_KEYDOWN && !own) plat_translate_message(&msg);
            continue;
        }
        if (is_mouse(msg.message) && msg.hwnd != hwnd) {
            // a press anywhere else closes every level of the menu
            if (is_press(msg.message)) m.close_all = m.done = true;
            continue;
        }
        plat_dispatch_message(&msg);
    }
    const unsigned answer = m.close_all && !m.answer ? 0 : m.answer;
    if (close_all) *close_all = m.close_all;
    if (bar) {
        bar->sideways = m.answer ? 0 : m.sideways;
        bar->escaped = !m.answer && m.escaped;
        bar->closed_by_press = !m.answer && m.close_all;
    }
    open_menu = outer_menu;
    open_window = outer_window;
    plat_destroy_window(hwnd);
    if (previous_focus && plat_is_window(previous_focus)) plat_set_focus(previous_focus);
    return answer;
}

}  // namespace

unsigned plat_popup_menu_window_policy(plat_hmenu menu, void*)
{
    const plat_popup_track t = plat_last_popup_track();
    bar_link* bar = next_bar;
    next_bar = nullptr;
    return show_menu(menu, t.x, t.y, t.flags, t.owner, 0, nullptr, bar);
}

unsigned plat_popup_menu_window_from_bar(plat_hmenu menu, int x, int y, plat_hwnd owner,
                                         bool mark_first, int* sideways, bool* escaped)
{
    bar_link bar;
    bar.mark_first = mark_first;
    next_bar = &bar;
    const int id = plat_track_popup_menu(menu, PLAT_TPM_TOPALIGN | PLAT_TPM_RETURNCMD, x, y, owner);
    next_bar = nullptr;
    if (sideways) *sideways = bar.closed_by_press ? 0 : bar.sideways;
    if (escaped) *escaped = !bar.closed_by_press && bar.escaped;
    return id > 0 ? unsigned(id) : 0;
}

plat_hwnd plat_popup_menu_window() { return open_window; }

bool plat_popup_menu_item_rect(unsigned id, plat_rect* r)
{
    if (!open_menu || !r) return false;
    for (const row& k : open_menu->rows)
        if (!k.separator && (k.id == id || (id == 0 && k.sub))) {
            *r = k.rect;
            return true;
        }
    return false;
}
