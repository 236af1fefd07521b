// The frame's menu bar on a private X server, used as a person would: the band shows File,
// History and Window in that order (their pixels are those of the labels drawn in the band's
// font); Alt+F opens File as a popup window with its items, the first one marked, and Down
// then Enter on "Open..." opens the file chooser; F10 marks File on the band and Right moves
// the mark to History, whose menu Down opens; Esc goes back to the bar and Esc again leaves
// it; a click on Window opens its menu. After the lens is opened by a command, the first
// recent-file entry names it and its key letter opens it again.
#include <cstring>
#include <mutex>
#include <vector>

#include "app/history.h"
#include "platform/gdi.h"
#include "platform/popup_menu.h"
#include "tests/app/desktop_session.h"

namespace {

// The columns of the band's runs of ink, each word one run: gaps between letters are
// narrower than the space between items.
std::vector<std::pair<int, int>> ink_runs(const plat_raster& band, plat_colour paper)
{
    std::vector<std::pair<int, int>> runs;
    int last = -100;
    for (int x = 0; x < band.width; ++x) {
        bool ink = false;
        for (int y = 0; y + 1 < band.height && !ink; ++y) ink = band.pixel(x, y) != paper;
        if (!ink) continue;
        if (x - last > 6) runs.push_back({x, x});
        runs.back().second = x;
        last = x;
    }
    return runs;
}

// Which columns of a text drawn in the band's font hold ink (the key letter's line included
// when `key` is its position).
std::vector<bool> ink_columns(const char* text, int key)
{
    const plat_hdc dc = plat_create_compatible_dc(0);
    const plat_hgdiobj bitmap = plat_create_bitmap(200, 40, 24);
    const plat_hgdiobj old_bitmap = plat_select_object(dc, bitmap);
    const plat_colour paper = plat_get_sys_colour(PLAT_COLOR_MENU);
    plat_fill_rect(dc, {0, 0, 200, 40}, plat_get_sys_colour_brush(PLAT_COLOR_MENU));
    const plat_hgdiobj old_font =
        plat_select_object(dc, plat_get_stock_object(PLAT_DEFAULT_GUI_FONT));
    plat_set_bk_mode(dc, PLAT_TRANSPARENT);
    plat_set_text_colour(dc, plat_get_sys_colour(PLAT_COLOR_MENUTEXT));
    plat_text_out(dc, 0, 2, text, int(std::strlen(text)));
    plat_textmetric tm;
    plat_get_text_metrics(dc, &tm);
    int before = 0, kw = 0, h = 0;
    plat_get_text_extent(dc, text, key, &before, &h);
    plat_get_text_extent(dc, text + key, 1, &kw, &h);
    plat_fill_rect(dc, {before, 2 + tm.ascent + 1, before + kw, 2 + tm.ascent + 2},
                   plat_get_sys_colour_brush(PLAT_COLOR_MENUTEXT));
    std::vector<bool> columns;
    for (int x = 0; x < 200; ++x) {
        bool ink = false;
        for (int y = 0; y < 40 && !ink; ++y) ink = plat_get_pixel(dc, x, y) != paper;
        columns.push_back(ink);
    }
    while (!columns.empty() && !columns.back()) columns.pop_back();
    while (!columns.empty() && !columns.front()) columns.erase(columns.begin());
    plat_select_object(dc, old_font);
    plat_select_object(dc, old_bitmap);
    plat_delete_object(bitmap);
    plat_delete_dc(dc);
    return columns;
}

// Written by the watch (the program's thread), read by the user's thread.
std::mutex lock;
plat_raster band_shown;  // the band's pixels as the server holds them
std::atomic<int> band_request{0}, band_read{0};
std::atomic<int> band_height{0};
std::atomic<unsigned long> popup_xid{0};
std::atomic<int> popup_left{-1}, popup_top{-1};
std::atomic<unsigned> popup_marked_id{0};
std::atomic<bool> popup_has_open{false}, popup_has_list{false}, popup_has_front{false};
std::atomic<bool> chooser_open{false};
unsigned open_id = 0, list_id = 0, front_id = 0;  // items of the bar's menus
std::atomic<int> frame_left{0}, frame_top{0};
std::string recent_shown;  // the File menu's first recent-file entry

unsigned item_id(plat_hmenu bar, int menu, int position)
{
    const plat_hmenu sub = plat_get_sub_menu(bar, menu);
    const int id = sub ? plat_get_menu_item_id(sub, position) : -1;
    return id > 0 ? unsigned(id) : 0;
}

void watch(plat_hwnd, unsigned, std::uintptr_t, std::uint32_t)
{
    const plat_hwnd frame = frame_state.frame;
    if (!frame) return;
    if (const plat_hmenu bar = plat_get_menu(frame)) {
        open_id = item_id(bar, 0, 1);
        list_id = item_id(bar, 1, 0);
        front_id = item_id(bar, 2, 4);
        const std::lock_guard<std::mutex> hold(lock);
        recent_shown = plat_get_menu_string(plat_get_sub_menu(bar, 0), 8, PLAT_MF_BYPOSITION);
    }
    band_height = display_x11_band_height(frame);
    plat_point origin{0, 0};
    plat_client_to_screen(frame, &origin);
    frame_left = origin.x;
    frame_top = origin.y - band_height;
    const plat_hwnd popup = plat_popup_menu_window();
    if (popup && display_x11_window_of(popup)) {
        plat_rect r{}, item{};
        plat_get_window_rect(popup, &r);
        popup_left = r.left;
        popup_top = r.top;
        popup_has_open = plat_popup_menu_item_rect(open_id, &item);
        popup_has_list = plat_popup_menu_item_rect(list_id, &item);
        popup_has_front = plat_popup_menu_item_rect(front_id, &item);
        popup_xid = display_x11_window_of(popup);
    } else {
        popup_xid = 0;
    }
    chooser_open = plat_find_window("plat_file_dialog", nullptr) != 0;
    if (const int n = band_request; n > band_read) {
        display_x11_sync();
        plat_rect client{};
        plat_get_client_rect(frame, &client);
        plat_raster pixels;
        display_x11_read_back(frame, 0, 0, client.width(), band_height, &pixels);
        const std::lock_guard<std::mutex> hold(lock);
        band_shown = std::move(pixels);
        band_read = n;
    }
}

plat_raster read_band()
{
    const int n = band_request + 1;
    band_request = n;
    test_x_server::wait_until([n] { return band_read >= n; }, 10000);
    const std::lock_guard<std::mutex> hold(lock);
    return band_shown;
}

// The columns of the band marked in the highlight colour: (first, last), (-1, -1) for none.
std::pair<int, int> marked(const plat_raster& band)
{
    const plat_colour mark = plat_get_sys_colour(PLAT_COLOR_HIGHLIGHT);
    std::pair<int, int> out{-1, -1};
    for (int x = 0; x < band.width && band.height > 1; ++x)
        if (band.pixel(x, 1) == mark) {
            if (out.first < 0) out.first = x;
            out.second = x;
        }
    return out;
}

// Whether the marked columns are those of the n-th label (they hold its ink and no other).
bool marks_label(const std::pair<int, int>& m, const std::vector<std::pair<int, int>>& labels,
                 std::size_t n)
{
    if (m.first < 0 || n >= labels.size()) return false;
    for (std::size_t k = 0; k < labels.size(); ++k) {
        const bool inside = m.first <= labels[k].first && labels[k].second <= m.second;
        if (inside != (k == n)) return false;
    }
    return true;
}

int history_count(const std::string& text)
{
    int n = 0;
    for (int k = 0; k < 40; ++k)
        if (const char* e = history_entry(k); e && text == e) ++n;
    return n;
}

}  // namespace

TEST(DisplayMenus, EveryMenuOfTheBarOpensByClickAltLetterAndTheMenuKeyWithArrows)
{
    desktop::session s;
    std::string why;
    if (!s.prepare(&why)) GTEST_SKIP() << why;
    std::vector<std::string> found;
    std::vector<std::pair<int, int>> labels;
    std::vector<bool> label_match;
    std::pair<int, int> after_f10{-1, -1}, after_right{-1, -1}, after_escape{-1, -1};
    bool marked_under_file = false, history_opened = false, window_opened = false;
    bool recent_opened = false;
    std::string recent_text;
    s.run(true, watch, [&](Window frame) {
        auto note = [&](const std::string& what) { found.push_back(what); };
        auto popup_shown = [&] {
            return test_x_server::wait_until(
                [&] { return popup_xid && s.server.viewable(Window(popup_xid.load())); }, 10000);
        };
        auto popup_gone = [&] { return test_x_server::wait_until([] { return !popup_xid; }); };
        test_x_server::wait_until([] { return band_height > 0 && open_id && front_id; }, 10000);
        const plat_raster band = read_band();
        labels = ink_runs(band, plat_get_sys_colour(PLAT_COLOR_MENU));
        const char* names[] = {"File", "History", "Window"};
        for (std::size_t k = 0; k < 3 && k < labels.size(); ++k) {
            const std::vector<bool> want = ink_columns(names[k], 0);
            std::vector<bool> shown;
            for (int x = labels[k].first; x <= labels[k].second; ++x) {
                bool ink = false;
                for (int y = 0; y + 1 < band.height && !ink; ++y)
                    ink = band.pixel(x, y) != plat_get_sys_colour(PLAT_COLOR_MENU);
                shown.push_back(ink);
            }
            label_match.push_back(shown == want);
        }

        // Alt+F: File's menu below its label, then Down to Open... and Enter: the chooser
        s.server.chord(XK_Alt_L, XK_f);
        if (!popup_shown()) return note("Alt+F opened no menu");
        marked_under_file =
            popup_has_open && popup_left == frame_left && popup_top == frame_top + band_height;
        popup_marked_id = 0;
        s.server.key(XK_Down);
        s.server.key(XK_Return);
        if (!test_x_server::wait_until([] { return chooser_open.load(); }, 10000))
            return note("Down and Enter on Open... opened no chooser");
        if (!popup_gone()) note("the menu stayed after its choice");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        s.server.key(XK_Escape);
        if (!test_x_server::wait_until([] { return !chooser_open; }, 10000))
            return note("the chooser stayed");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));

        // F10 marks File, Right moves the mark to History, Down opens its menu
        auto mark_becomes = [&](std::size_t n, std::pair<int, int>* seen) {
            test_x_server::wait_until(
                [&] {
                    *seen = marked(read_band());
                    return marks_label(*seen, labels, n);
                },
                5000);
        };
        s.server.key(XK_F10);
        mark_becomes(0, &after_f10);
        s.server.key(XK_Right);
        mark_becomes(1, &after_right);
        s.server.key(XK_Down);
        history_opened = popup_shown() && popup_has_list;
        // Esc closes the menu back to the bar, Esc again leaves the bar
        s.server.key(XK_Escape);
        if (!popup_gone()) note("Esc did not close History's menu");
        s.server.key(XK_Escape);
        test_x_server::wait_until(
            [&] {
                after_escape = marked(read_band());
                return after_escape.first < 0;
            },
            5000);

        // a click on Window opens its menu, Esc closes it
        if (labels.size() >= 3) {
            s.server.click(frame, (labels[2].first + labels[2].second) / 2, band_height / 2);
            window_opened = popup_shown() && popup_has_front;
            s.server.key(XK_Escape);
            if (!popup_gone()) note("Esc did not close Window's menu");
            s.server.key(XK_Escape);
        }

        // a lens opened by a command is the first recent file: its entry opens it again
        const std::string open = "open 1 2 \"" + s.lens.string() + "\"";
        s.server.type(open + "\n");
        if (!test_x_server::wait_until([&] { return history_count(open) == 1; }, 10000))
            return note("the open command did not run");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        {
            const std::lock_guard<std::mutex> hold(lock);
            recent_text = recent_shown;
        }
        // another line between: the history keeps a line again only after another one
        s.server.type("list_radii\n");
        test_x_server::wait_until([] { return history_count("list_radii") == 1; }, 10000);
        s.server.chord(XK_Alt_L, XK_f);
        if (!popup_shown()) return note("Alt+F opened no menu the second time");
        s.server.key(XK_1);
        recent_opened = test_x_server::wait_until([&] { return history_count(open) == 2; }, 10000);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    });
    EXPECT_EQ(s.trouble, "");
    EXPECT_TRUE(found.empty()) << found.front();
    ASSERT_EQ(labels.size(), 3u) << "the band shows three labels";
    EXPECT_EQ(label_match, std::vector<bool>({true, true, true}))
        << "File, History and Window drawn in order";
    EXPECT_TRUE(marked_under_file) << "File's menu stands below its label and holds Open...";
    EXPECT_TRUE(marks_label(after_f10, labels, 0)) << "F10 marks File";
    EXPECT_TRUE(marks_label(after_right, labels, 1)) << "Right moves the mark to History";
    EXPECT_TRUE(history_opened) << "Down opens History's menu";
    EXPECT_LT(after_escape.first, 0) << "Esc leaves the bar";
    EXPECT_TRUE(window_opened) << "a click opens Window's menu";
    EXPECT_EQ(recent_text, "&1 " + s.lens.string());
    EXPECT_TRUE(recent_opened) << "the recent-file entry opens the lens";
}
