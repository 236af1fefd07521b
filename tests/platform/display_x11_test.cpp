// The display front end on a private X server: the pixels the server holds against the
// layer's rasters, changed blocks only, keys through the keyboard mapping, mouse and double
// clicks, resizing, the close button, timers while waiting, the clipboard with another X
// client, and message boxes, popup menus and the file and font dialogs as windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/clipboard.h"
#include "platform/display_x11.h"
#include "platform/file_dialog.h"
#include "platform/font_dialog.h"
#include "platform/gdi.h"
#include "platform/message_box.h"
#include "platform/popup_menu.h"
#include "platform/window.h"
#include "tests/support/x_server.h"

namespace {

std::vector<plat_msg> g_seen;
plat_colour g_fill = plat_rgb(20, 120, 200);

// A window that fills its client area and, at its middle, a block of another colour.
plat_lresult paint_proc(plat_hwnd h, unsigned msg, plat_wparam w, plat_lparam l)
{
    if (msg == PLAT_WM_PAINT) {
        plat_paintstruct ps;
        const plat_hdc dc = plat_begin_paint(h, &ps);
        plat_rect r;
        plat_get_client_rect(h, &r);
        const plat_hgdiobj brush = plat_create_solid_brush(g_fill);
        plat_fill_rect(dc, r, brush);
        plat_delete_object(brush);
        plat_set_bk_mode(dc, PLAT_TRANSPARENT);
        plat_text_out(dc, 10, 10, "print(6*7)", 10);
        plat_end_paint(h, &ps);
        return 0;
    }
    if (msg != PLAT_WM_NULL) g_seen.push_back(plat_msg{h, msg, w, l, 0, {}});
    return plat_def_window_proc(h, msg, w, l);
}

class OnDisplay : public ::testing::Test {
protected:
    test_x_server server;
    plat_hwnd top = 0, child = 0;

    void SetUp() override
    {
        std::string why;
        if (!server.start(&why)) GTEST_SKIP() << why;
        plat_window_reset();
        plat_clipboard_reset();
        g_seen.clear();
        ASSERT_TRUE(display_x11_open(server.name().c_str()));
        plat_wndclass cls;
        cls.style = PLAT_CS_DBLCLKS;
        cls.proc = paint_proc;
        cls.class_name = "display_test";
        cls.cursor = "arrow";
        ASSERT_NE(plat_register_class(cls), 0u);
        top = plat_create_window(0, "display_test", "Display test", PLAT_WS_OVERLAPPEDWINDOW, 40,
                                 30, 400, 300, 0, 0, 0, nullptr);
        child = plat_create_window(0, "display_test", "", PLAT_WS_CHILD | PLAT_WS_VISIBLE, 50, 60,
                                   120, 80, top, 7, 0, nullptr);
        plat_show_window(top, PLAT_SW_SHOWNORMAL);
        settle();
    }
    void TearDown() override
    {
        display_x11_close();
        server.stop();
    }

    // Paints what is invalid and shows it, as the wait for input does.
    static void settle()
    {
        plat_msg m;
        while (plat_peek_message(&m, 0, 0, 0, PLAT_PM_REMOVE)) {
            plat_translate_message(&m);
            plat_dispatch_message(&m);
        }
        display_x11_sync();
    }
    // Takes X events until the condition holds, dispatching what they post.
    static bool pump_until(const std::function<bool()>& done, int ms = 3000)
    {
        return test_x_server::wait_until(
            [&] {
                display_x11_pump(5);
                settle();
                return done();
            },
            ms);
    }
    Window xwin() const { return Window(display_x11_window_of(top)); }

    static std::vector<plat_msg> seen(unsigned message)
    {
        std::vector<plat_msg> out;
        for (const auto& m : g_seen)
            if (m.message == message) out.push_back(m);
        return out;
    }
};

// What the popup menu shown now looks like from outside: its X window, where it stands on the
// screen, and where an item's middle is in the X window. Filled by a timer of the menu's loop.
struct shown_menu {
    std::atomic<unsigned long> xid{0};
    std::atomic<int> left{-1}, top{-1}, bottom{-1}, item_x{-1}, item_y{-1};
    std::atomic<unsigned> item{0};
    std::atomic<int> level{0};          // the menus seen so far (a submenu is the second)
    std::atomic<int> first_bottom{-1};  // the bottom of the first of them
    int ticks = 0;
    plat_hwnd last = 0;
};
shown_menu g_menu;

void watch_menu(plat_hwnd, unsigned, std::uintptr_t, std::uint32_t)
{
    const plat_hwnd w = plat_popup_menu_window();
    // a menu the test's user did not answer in time is closed rather than waited for
    if (w && ++g_menu.ticks > 800) {
        g_menu.ticks = 0;
        plat_post_message(w, PLAT_WM_KEYDOWN, PLAT_VK_ESCAPE, 0);
    }
    // seen once the front end has shown it
    if (!w || w == g_menu.last || !display_x11_window_of(w)) return;
    plat_rect outer{}, item{};
    plat_get_window_rect(w, &outer);
    if (!plat_popup_menu_item_rect(g_menu.item, &item)) return;
    plat_point client{0, 0};
    plat_client_to_screen(w, &client);
    g_menu.last = w;
    g_menu.left = outer.left;
    g_menu.top = outer.top;
    g_menu.bottom = outer.bottom;
    g_menu.item_x = client.x - outer.left + (item.left + item.right) / 2;
    g_menu.item_y = client.y - outer.top + (item.top + item.bottom) / 2;
    if (g_menu.level == 0) g_menu.first_bottom = outer.bottom;
    g_menu.xid = display_x11_window_of(w);
    ++g_menu.level;
}

TEST_F(OnDisplay, APopupMenuIsAWindowAnsweredByKeysLettersClicksAndPressesElsewhere)
{
    const plat_hmenu menu = plat_create_popup_menu();
    const plat_hmenu more = plat_create_popup_menu();
    plat_append_menu(menu, PLAT_MF_STRING, 1, "&Open");
    plat_append_menu(menu, PLAT_MF_STRING | PLAT_MF_GRAYED, 2, "Greyed");
    plat_append_menu(menu, PLAT_MF_SEPARATOR, 0, nullptr);
    plat_append_menu(menu, PLAT_MF_STRING | PLAT_MF_POPUP, more, "More");
    plat_append_menu(menu, PLAT_MF_STRING | PLAT_MF_CHECKED, 5, "Close\tCtrl+W");
    plat_append_menu(more, PLAT_MF_STRING, 3, "Zoom in");
    plat_append_menu(more, PLAT_MF_STRING, 4, "Zoom out");
    const std::uintptr_t timer = plat_set_timer(0, 0, 10, watch_menu);
    auto shown = [&](unsigned item, int level) {
        g_menu.item = item;
        return test_x_server::wait_until([&] {
            return g_menu.level >= level && g_menu.xid &&
                   server.viewable(Window(g_menu.xid.load()));
        });
    };
    // the item whose place is wanted is named before the menu shows: the watch reads it then
    auto reset = [](unsigned item) {
        g_menu.item = item;
        g_menu.ticks = 0;
        g_menu.xid = 0;
        g_menu.level = 0;
        g_menu.last = 0;
    };

    // the keys: Down over Open, over More (the greyed item and the separator are passed), over
    // Close, and Enter; the menu's top stands at the point
    reset(5);
    std::thread keys([&] {
        if (!shown(5, 1)) return;
        server.focus(Window(g_menu.xid.load()));
        for (KeySym k : {XK_Down, XK_Down, XK_Down, XK_Return}) server.key(k);
    });
    EXPECT_EQ(plat_track_popup_menu(menu, PLAT_TPM_RETURNCMD, 100, 120, top), 5);
    keys.join();
    EXPECT_EQ(g_menu.left, 100);
    EXPECT_EQ(g_menu.top, 120);
    EXPECT_EQ(plat_popup_menu_window(), 0u);
    settle();
    EXPECT_TRUE(server.windows_titled("Menu").empty());

    // a letter: the item it marks
    reset(1);
    std::thread letter([&] {
        if (!shown(1, 1)) return;
        server.focus(Window(g_menu.xid.load()));
        server.key(XK_o);
    });
    EXPECT_EQ(plat_track_popup_menu(menu, PLAT_TPM_RETURNCMD, 100, 120, top), 1);
    letter.join();

    // clicks: on the submenu's item, then on the second item of the submenu beside it; the
    // menu stands above the point when it is bottom-aligned
    reset(0);
    std::thread clicks([&] {
        if (!shown(0, 1)) return;
        const Window first = Window(g_menu.xid.load());
        const int x = g_menu.item_x, y = g_menu.item_y;
        g_menu.xid = 0;
        g_menu.item = 4;
        server.click(first, x, y);
        if (!shown(4, 2)) return;
        server.click(Window(g_menu.xid.load()), g_menu.item_x, g_menu.item_y);
    });
    EXPECT_EQ(plat_track_popup_menu(menu, PLAT_TPM_RETURNCMD | PLAT_TPM_BOTTOMALIGN, 100, 400, top),
              4);
    clicks.join();
    EXPECT_EQ(g_menu.level, 2);
    EXPECT_EQ(g_menu.first_bottom, 400);

    // a press on another window closes the menu without a choice
    reset(1);
    std::thread outside([&] {
        if (!shown(1, 1)) return;
        server.click(xwin(), 10, 200);
    });
    EXPECT_EQ(plat_track_popup_menu(menu, PLAT_TPM_RETURNCMD, 250, 40, top), 0);
    outside.join();
    plat_kill_timer(0, timer);
    plat_destroy_menu(menu);
}

// The columns of the band's row runs of ink (text), each word one run: gaps of letters are
// narrower than the space between items.
std::vector<std::pair<int, int>> ink_runs(const plat_raster& band)
{
    const plat_colour paper = plat_get_sys_colour(PLAT_COLOR_MENU);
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

class MenuBarOnDisplay : public OnDisplay {
protected:
    plat_hmenu bar = 0;
    int band = 0;
    plat_raster pixels;  // the band as the server shows it

    void SetUp() override
    {
        OnDisplay::SetUp();
        if (IsSkipped()) return;
        bar = plat_create_menu();
        const plat_hmenu file = plat_create_popup_menu(), view = plat_create_popup_menu();
        plat_append_menu(file, PLAT_MF_STRING, 11, "&Open");
        plat_append_menu(file, PLAT_MF_STRING, 12, "&Save");
        plat_append_menu(view, PLAT_MF_STRING, 21, "Zoom &in");
        plat_append_menu(view, PLAT_MF_STRING, 22, "Zoom &out");
        plat_append_menu(bar, PLAT_MF_POPUP, file, "&File");
        plat_append_menu(bar, PLAT_MF_POPUP, view, "&View");
        plat_append_menu(bar, PLAT_MF_STRING | PLAT_MF_GRAYED, 30, "&Tools");
        plat_append_menu(bar, PLAT_MF_STRING, 40, "&Help");
        ASSERT_TRUE(plat_set_menu(top, bar));
        settle();
        band = display_x11_band_height(top);
        ASSERT_TRUE(read_band());
        g_seen.clear();
    }
    bool read_band()
    {
        plat_rect client;
        plat_get_client_rect(top, &client);
        return display_x11_read_back(top, 0, 0, client.width(), band, &pixels);
    }
    // The middle of the band over the k-th label.
    plat_point label_point(int k)
    {
        const auto runs = ink_runs(pixels);
        if (int(runs.size()) <= k) return {-1, -1};
        return {(runs[size_t(k)].first + runs[size_t(k)].second) / 2, band / 2};
    }
    std::vector<unsigned> commands() const
    {
        std::vector<unsigned> ids;
        for (const auto& m : seen(PLAT_WM_COMMAND))
            if (m.hwnd == top) ids.push_back(unsigned(m.wparam & 0xFFFF));
        return ids;
    }
};

TEST_F(MenuBarOnDisplay, TheBandStandsAboveTheClientAreaWithTheItemsLabels)
{
    // the band the layer's frame keeps for the menu bar, and the X window is the band and the
    // client area below it, standing where the layer has the client area
    EXPECT_EQ(band, plat_get_system_metric(PLAT_SM_CYMENU));
    plat_rect client;
    plat_get_client_rect(top, &client);
    XWindowAttributes a{};
    ASSERT_TRUE(XGetWindowAttributes(server.dpy(), xwin(), &a));
    EXPECT_EQ(a.width, client.width());
    EXPECT_EQ(a.height, client.height() + band);
    Window child_x = 0;
    int sx = 0, sy = 0;
    XTranslateCoordinates(server.dpy(), xwin(), DefaultRootWindow(server.dpy()), 0, 0, &sx, &sy,
                          &child_x);
    plat_point origin{0, 0};
    plat_client_to_screen(top, &origin);
    EXPECT_EQ(sx, origin.x);
    EXPECT_EQ(sy, origin.y - band);

    // no pixel of the band is the client's colour; four labels, the greyed one in grey ink
    for (int y = 0; y < band; ++y)
        for (int x = 0; x < pixels.width; ++x)
            ASSERT_NE(pixels.pixel(x, y), g_fill) << x << "," << y;
    const auto runs = ink_runs(pixels);
    ASSERT_EQ(runs.size(), 4u);
    bool grey = false;
    for (int x = runs[2].first; x <= runs[2].second; ++x)
        for (int y = 0; y < band; ++y)
            grey = grey || pixels.pixel(x, y) == plat_get_sys_colour(PLAT_COLOR_GRAYTEXT);
    EXPECT_TRUE(grey);
    // the key letter is underlined: a row of ink below the text as wide as the 'F' at least
    int widest = 0;
    for (int y = band / 2; y + 1 < band; ++y) {
        int run = 0;
        for (int x = runs[0].first; x <= runs[0].second; ++x) {
            run = pixels.pixel(x, y) == plat_get_sys_colour(PLAT_COLOR_MENU) ? 0 : run + 1;
            widest = std::max(widest, run);
        }
    }
    EXPECT_GE(widest, 4);

    // the client area's pixels are below the band
    const plat_raster composed = plat_compose_window(top);
    plat_raster back;
    ASSERT_TRUE(display_x11_read_back(top, 0, band, composed.width, composed.height, &back));
    EXPECT_TRUE(back.rgb == composed.rgb);

    // the band is drawn again when the menu changes
    plat_enable_menu_item(bar, 1, PLAT_MF_BYPOSITION | PLAT_MF_GRAYED);
    plat_draw_menu_bar(top);
    settle();
    const plat_raster before = pixels;
    ASSERT_TRUE(read_band());
    EXPECT_FALSE(before.rgb == pixels.rgb);
}

TEST_F(MenuBarOnDisplay, AClickedItemOpensItsSubMenuBelowItAndTheChosenIdIsACommand)
{
    const plat_point view = label_point(1);
    ASSERT_GE(view.x, 0);
    g_menu.ticks = 0;
    g_menu.xid = 0;
    g_menu.level = 0;
    g_menu.last = 0;
    g_menu.item = 22;
    const std::uintptr_t timer = plat_set_timer(0, 0, 10, watch_menu);
    std::thread user([&] {
        server.click(xwin(), view.x, view.y);
        if (!test_x_server::wait_until([&] {
                return g_menu.level >= 1 && g_menu.xid &&
                       server.viewable(Window(g_menu.xid.load()));
            }))
            return;
        server.click(Window(g_menu.xid.load()), g_menu.item_x, g_menu.item_y);
    });
    EXPECT_TRUE(pump_until([&] { return !commands().empty(); }, 5000));
    user.join();
    plat_kill_timer(0, timer);
    EXPECT_EQ(commands(), std::vector<unsigned>{22});
    // the sub-menu's top at the band's bottom, its left at its item's, left of the label
    plat_point origin{0, 0};
    plat_client_to_screen(top, &origin);
    EXPECT_EQ(g_menu.top, origin.y);
    const auto runs = ink_runs(pixels);
    EXPECT_GT(g_menu.left, origin.x + runs[0].second);
    EXPECT_LT(g_menu.left, origin.x + runs[1].first);
    EXPECT_EQ(plat_last_popup_track().owner, top);
    EXPECT_EQ(plat_popup_menu_window(), 0u);
}

TEST_F(MenuBarOnDisplay, AGreyedItemDoesNothingAndAPlainItemIsItsCommand)
{
    const plat_point tools = label_point(2), help = label_point(3);
    ASSERT_GE(help.x, 0);
    server.click(xwin(), tools.x, tools.y);
    pump_until([] { return false; }, 300);
    EXPECT_TRUE(commands().empty());
    EXPECT_TRUE(server.windows_titled("Menu").empty());
    EXPECT_TRUE(seen(PLAT_WM_LBUTTONDOWN).empty());  // the band is not the client area
    server.click(xwin(), help.x, help.y);
    EXPECT_TRUE(pump_until([&] { return !commands().empty(); }));
    EXPECT_EQ(commands(), std::vector<unsigned>{40});
}

// The columns of the band marked in the highlight colour: (first, last), (-1, -1) for none.
std::pair<int, int> marked_columns(const plat_raster& band)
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

plat_hwnd g_band_top = 0;
int g_band_height = 0;
std::atomic<int> g_mark_first{-1}, g_mark_last{-1};

// Reads the band as the server shows it and notes its marked columns.
void watch_band(plat_hwnd, unsigned, std::uintptr_t, std::uint32_t)
{
    display_x11_sync();
    plat_rect client;
    plat_get_client_rect(g_band_top, &client);
    plat_raster band;
    if (!display_x11_read_back(g_band_top, 0, 0, client.width(), g_band_height, &band)) return;
    const std::pair<int, int> m = marked_columns(band);
    g_mark_last = m.second;
    g_mark_first = m.first;
}

TEST_F(MenuBarOnDisplay, AltWithALetterAndTheMenuKeyTakeTheBarFromTheKeyboard)
{
    const auto runs = ink_runs(pixels);
    ASSERT_EQ(runs.size(), 4u);
    g_menu.ticks = 0;
    g_menu.xid = 0;
    g_menu.level = 0;
    g_menu.last = 0;
    g_menu.item = 11;
    const std::uintptr_t timer = plat_set_timer(0, 0, 10, watch_menu);
    auto menu_level = [&](int level) {
        return test_x_server::wait_until([&] {
            return g_menu.level >= level && g_menu.xid &&
                   server.viewable(Window(g_menu.xid.load()));
        });
    };
    // Alt+F opens File's menu; Right opens View's instead, its first item marked: Down moves
    // to the second and Enter chooses it
    std::thread keys([&] {
        server.focus(xwin());
        server.chord(XK_Alt_L, XK_f);
        if (!menu_level(1)) return;
        g_menu.item = 21;
        server.key(XK_Right);
        if (!menu_level(2)) return;
        server.key(XK_Down);
        server.key(XK_Return);
    });
    EXPECT_TRUE(pump_until([&] { return !commands().empty(); }, 5000));
    keys.join();
    EXPECT_EQ(g_menu.level, 2);
    EXPECT_EQ(commands(), std::vector<unsigned>{22});
    EXPECT_EQ(plat_popup_menu_window(), 0u);

    // F10 marks File on the band; Right marks View, Right again passes the greyed Tools to
    // Help, and Enter chooses that plain item (the band is read by a timer of the bar's loop)
    g_seen.clear();
    g_band_top = top;
    g_band_height = band;
    const std::uintptr_t band_timer = plat_set_timer(0, 0, 10, watch_band);
    auto marks = [&](std::size_t k) {
        return test_x_server::wait_until([&] {
            return g_mark_first >= 0 && g_mark_first <= runs[k].first &&
                   g_mark_last >= runs[k].second &&
                   (k + 1 >= runs.size() || g_mark_last < runs[k + 1].first) &&
                   (k == 0 || g_mark_first > runs[k - 1].second);
        });
    };
    bool file_marked = false, view_marked = false, left_unmarked = false;
    std::thread menu_key([&] {
        server.key(XK_F10);
        file_marked = marks(0);
        server.key(XK_Right);
        view_marked = marks(1);
        server.key(XK_Right);
        server.key(XK_Return);
    });
    EXPECT_TRUE(pump_until([&] { return !commands().empty(); }, 5000));
    menu_key.join();
    EXPECT_TRUE(file_marked);
    EXPECT_TRUE(view_marked);
    EXPECT_EQ(commands(), std::vector<unsigned>{40});

    // F10 and Esc: the bar is left with nothing chosen and nothing marked
    g_seen.clear();
    std::atomic<bool> done{false};
    std::thread leave([&] {
        server.key(XK_F10);
        marks(0);
        server.key(XK_Escape);
        left_unmarked = test_x_server::wait_until([] { return g_mark_first < 0; });
        done = true;
    });
    pump_until([&] { return done.load(); }, 5000);
    leave.join();
    EXPECT_TRUE(left_unmarked);
    pump_until([] { return false; }, 300);
    EXPECT_TRUE(commands().empty());
    plat_kill_timer(0, band_timer);
    plat_kill_timer(0, timer);
}

TEST(MenuKeys, AltWithALetterIsACharacterForTheTopLevelWindowsMenuBar)
{
    plat_window_reset();
    static std::vector<std::pair<plat_hwnd, unsigned>> asked;
    asked.clear();
    plat_set_menu_bar_tracker([](plat_hwnd h, unsigned letter) { asked.push_back({h, letter}); });
    plat_wndclass cls;
    cls.proc = plat_def_window_proc;
    cls.class_name = "menu_keys_test";
    ASSERT_NE(plat_register_class(cls), 0u);
    const plat_hwnd top = plat_create_window(0, "menu_keys_test", "", PLAT_WS_OVERLAPPEDWINDOW, 0,
                                             0, 300, 200, 0, 0, 0, nullptr);
    const plat_hwnd inner = plat_create_window(0, "menu_keys_test", "", PLAT_WS_CHILD, 0, 0, 50, 50,
                                               top, 1, 0, nullptr);
    auto deliver = [](plat_hwnd to, unsigned message, int vk, bool alt) {
        plat_msg m{to, message, plat_wparam(vk), plat_lparam(alt ? 1 << 29 : 0), 0, {}};
        plat_translate_message(&m);
        plat_dispatch_message(&m);
        while (plat_peek_message(&m, 0, 0, 0, PLAT_PM_REMOVE)) plat_dispatch_message(&m);
    };
    // no menu bar: nothing is asked
    deliver(inner, PLAT_WM_SYSKEYDOWN, 'F', true);
    EXPECT_TRUE(asked.empty());
    const plat_hmenu bar = plat_create_menu();
    plat_append_menu(bar, PLAT_MF_POPUP, plat_create_popup_menu(), "&File");
    plat_set_menu(top, bar);
    // Alt+F in a child: the letter for the top-level window's bar; F alone types no letter
    deliver(inner, PLAT_WM_SYSKEYDOWN, 'F', true);
    deliver(inner, PLAT_WM_KEYDOWN, 'F', false);
    // the menu key comes up: the bar without a letter
    deliver(inner, PLAT_WM_SYSKEYUP, PLAT_VK_F1 + 9, false);
    const std::vector<std::pair<plat_hwnd, unsigned>> want = {{top, 'f'}, {top, 0}};
    EXPECT_EQ(asked, want);
    plat_set_menu_bar_tracker(nullptr);
    plat_window_reset();
}

TEST_F(MenuBarOnDisplay, ClicksInTheClientAreaArriveAtClientCoordinates)
{
    server.click(xwin(), 20, band + 25);
    ASSERT_TRUE(pump_until([&] { return !seen(PLAT_WM_LBUTTONDOWN).empty(); }));
    const plat_msg down = seen(PLAT_WM_LBUTTONDOWN).front();
    EXPECT_EQ(down.hwnd, top);
    EXPECT_EQ(plat_low_signed(down.lparam), 20);
    EXPECT_EQ(plat_high_signed(down.lparam), 25);
    // the child's place in the client area is its place below the band
    g_seen.clear();
    server.click(xwin(), 50 + 5, band + 60 + 7);
    ASSERT_TRUE(pump_until([&] { return !seen(PLAT_WM_LBUTTONDOWN).empty(); }));
    const plat_msg in_child = seen(PLAT_WM_LBUTTONDOWN).front();
    EXPECT_EQ(in_child.hwnd, child);
    plat_point at{0, 0};
    plat_client_to_screen(child, &at);
    plat_point origin{0, 0};
    plat_client_to_screen(top, &origin);
    EXPECT_EQ(plat_low_signed(in_child.lparam), 50 + 5 - (at.x - origin.x));
    EXPECT_EQ(plat_high_signed(in_child.lparam), 60 + 7 - (at.y - origin.y));
}

}  // namespace

TEST_F(OnDisplay, TheServerHoldsTheComposedRasterOfTheWindow)
{
    ASSERT_NE(xwin(), 0u);
    EXPECT_EQ(server.title_of(xwin()), "Display test");
    const plat_raster composed = plat_compose_window(top);
    plat_raster back;
    ASSERT_TRUE(display_x11_read_back(top, 0, 0, composed.width, composed.height, &back));
    EXPECT_EQ(back.width, composed.width);
    EXPECT_TRUE(back.rgb == composed.rgb);
    // the child's pixels lie inside, at its place
    EXPECT_EQ(back.pixel(60, 70), g_fill);
}

TEST_F(OnDisplay, OnlyTheChangedBlockIsCopiedAndNothingWhenNothingChanged)
{
    EXPECT_EQ(display_x11_sync(), 0);
    const plat_hdc dc = plat_get_dc(child);
    const plat_hgdiobj red = plat_create_solid_brush(plat_rgb(255, 0, 0));
    plat_fill_rect(dc, plat_rect{5, 5, 25, 15}, red);
    plat_delete_object(red);
    plat_release_dc(child, dc);
    EXPECT_EQ(display_x11_sync(), 20 * 10);
    plat_rect inner;
    plat_get_client_rect(top, &inner);
    plat_point at{0, 0};
    plat_client_to_screen(child, &at);
    plat_point origin{0, 0};
    plat_client_to_screen(top, &origin);
    plat_raster back;
    ASSERT_TRUE(
        display_x11_read_back(top, at.x - origin.x + 5, at.y - origin.y + 5, 20, 10, &back));
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) ASSERT_EQ(back.pixel(x, y), plat_rgb(255, 0, 0));
}

TEST_F(OnDisplay, ExposedPartsAreRepaintedFromTheRaster)
{
    // another window over ours, then gone: the uncovered part comes back without a paint
    const Window cover = XCreateSimpleWindow(server.dpy(), DefaultRootWindow(server.dpy()), 0, 0,
                                             600, 500, 0, 0, 0xFFFFFF);
    XMapRaised(server.dpy(), cover);
    XSync(server.dpy(), False);
    XDestroyWindow(server.dpy(), cover);
    XSync(server.dpy(), False);
    const plat_raster composed = plat_compose_window(top);
    plat_raster back;
    EXPECT_TRUE(pump_until([&] {
        return display_x11_read_back(top, 0, 0, composed.width, composed.height, &back) &&
               back.rgb == composed.rgb;
    }));
}

TEST_F(OnDisplay, KeysTypeThroughTheKeyboardMapping)
{
    server.focus(xwin());
    plat_set_focus(top);
    server.type("print(6*7)\n");
    std::string typed;
    ASSERT_TRUE(pump_until([&] {
        typed.clear();
        for (const auto& m : seen(PLAT_WM_CHAR)) typed += char(m.wparam);
        return typed.size() >= 11;
    })) << typed;
    EXPECT_EQ(typed, "print(6*7)\r");
    // the key-down messages carry virtual keys: upper-case letters, Enter
    const auto downs = seen(PLAT_WM_KEYDOWN);
    ASSERT_FALSE(downs.empty());
    EXPECT_EQ(downs.front().wparam, plat_wparam('P'));
    EXPECT_EQ(downs.back().wparam, plat_wparam(PLAT_VK_RETURN));

    g_seen.clear();
    const KeySym named[] = {XK_Escape, XK_Left, XK_Home, XK_End, XK_Next, XK_F5};
    const int vks[] = {PLAT_VK_ESCAPE, PLAT_VK_LEFT, PLAT_VK_HOME,
                       PLAT_VK_END,    PLAT_VK_NEXT, PLAT_VK_F1 + 4};
    for (KeySym k : named) server.key(k);
    ASSERT_TRUE(pump_until([&] { return seen(PLAT_WM_KEYDOWN).size() >= 6; }));
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(seen(PLAT_WM_KEYDOWN)[size_t(k)].wparam, plat_wparam(vks[k]));
    // Escape types its character; arrows and function keys type none
    const auto chars = seen(PLAT_WM_CHAR);
    ASSERT_EQ(chars.size(), 1u);
    EXPECT_EQ(chars[0].wparam, 27u);
}

TEST_F(OnDisplay, CtrlCombinationsTypeControlCharactersAndAltGivesSystemKeys)
{
    server.focus(xwin());
    plat_set_focus(top);
    server.chord(XK_Control_L, XK_c);
    server.chord(XK_Alt_L, XK_f);
    auto alt_f = [&] {
        for (const auto& m : seen(PLAT_WM_SYSKEYDOWN))
            if (m.wparam == plat_wparam('F')) return true;
        return false;
    };
    ASSERT_TRUE(pump_until([&] { return alt_f() && seen(PLAT_WM_SYSKEYUP).size() >= 2; }));
    // Ctrl+C types its control character; Alt+F types none
    const auto chars = seen(PLAT_WM_CHAR);
    ASSERT_EQ(chars.size(), 1u);
    EXPECT_EQ(chars[0].wparam, 3u);
}

TEST_F(OnDisplay, ClicksReachTheWindowUnderThePointerAndTwoQuickOnesMakeADoubleClick)
{
    plat_point origin{0, 0}, at{0, 0};
    plat_client_to_screen(top, &origin);
    plat_client_to_screen(child, &at);
    const int cx = at.x - origin.x + 30, cy = at.y - origin.y + 20;
    server.click(xwin(), cx, cy);
    server.click(xwin(), cx, cy);
    ASSERT_TRUE(pump_until([&] { return seen(PLAT_WM_LBUTTONUP).size() >= 2; }));
    const auto downs = seen(PLAT_WM_LBUTTONDOWN);
    ASSERT_EQ(downs.size(), 1u);
    EXPECT_EQ(downs[0].hwnd, child);
    EXPECT_EQ(plat_low_signed(downs[0].lparam), 30);  // in the child's client coordinates
    EXPECT_EQ(plat_high_signed(downs[0].lparam), 20);
    ASSERT_EQ(seen(PLAT_WM_LBUTTONDBLCLK).size(), 1u);
    EXPECT_EQ(seen(PLAT_WM_LBUTTONDBLCLK)[0].hwnd, child);

    g_seen.clear();
    server.click(xwin(), 5, 5, 4);  // the wheel turned away from the user
    server.click(xwin(), 5, 5, 5);
    ASSERT_TRUE(pump_until([&] { return seen(PLAT_WM_MOUSEWHEEL).size() >= 2; }));
    EXPECT_EQ(plat_high_signed(std::intptr_t(seen(PLAT_WM_MOUSEWHEEL)[0].wparam)), 120);
    EXPECT_EQ(plat_high_signed(std::intptr_t(seen(PLAT_WM_MOUSEWHEEL)[1].wparam)), -120);
    EXPECT_TRUE(seen(PLAT_WM_LBUTTONDOWN).empty());  // wheel notches are no clicks
}

TEST_F(OnDisplay, ResizingTheXWindowResizesTheLayerWindow)
{
    XResizeWindow(server.dpy(), xwin(), 520, 410);
    XSync(server.dpy(), False);
    plat_rect client;
    ASSERT_TRUE(pump_until([&] {
        plat_get_client_rect(top, &client);
        return client.width() == 520 && client.height() == 410;
    })) << client.width()
        << " x " << client.height();
    bool sized = false;
    for (const auto& m : seen(PLAT_WM_SIZE))
        sized = sized || (m.hwnd == top && plat_loword(std::uintptr_t(m.lparam)) == 520);
    EXPECT_TRUE(sized);
    // the new pixels reach the server too
    const plat_raster composed = plat_compose_window(top);
    plat_raster back;
    ASSERT_TRUE(display_x11_read_back(top, 0, 0, 520, 410, &back));
    EXPECT_TRUE(back.rgb == composed.rgb);
}

TEST_F(OnDisplay, TheCloseButtonRunsTheSystemMenusClose)
{
    server.close_button(xwin());
    ASSERT_TRUE(pump_until([&] { return !seen(PLAT_WM_CLOSE).empty(); }));
    bool syscommand = false;
    for (const auto& m : seen(PLAT_WM_SYSCOMMAND))
        syscommand = syscommand || (m.wparam & 0xFFF0) == PLAT_SC_CLOSE;
    EXPECT_TRUE(syscommand);
    EXPECT_EQ(seen(PLAT_WM_CLOSE)[0].hwnd, top);
}

TEST_F(OnDisplay, ATimerFiresWhileTheLoopWaitsForXEvents)
{
    std::atomic<bool> fired{false};
    static std::atomic<bool>* flag;
    flag = &fired;
    plat_set_timer(0, 0, 150, [](plat_hwnd, unsigned, std::uintptr_t id, std::uint32_t) {
        *flag = true;
        plat_kill_timer(0, id);
    });
    const auto start = std::chrono::steady_clock::now();
    const std::clock_t cpu = std::clock();
    plat_msg m;
    while (!fired && plat_get_message(&m, 0, 0, 0)) plat_dispatch_message(&m);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(fired);
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(waited).count(), 140);
    // the wait slept in poll: far less processor time than wall time went by
    EXPECT_LT(double(std::clock() - cpu) / CLOCKS_PER_SEC, 0.1);
}

TEST_F(OnDisplay, ClipboardTextIsReadByAnotherClientAndTheirsIsPasted)
{
    const std::string text = "f/# 4.5\tCaf\xE9";  // Latin-1 in the layer
    ASSERT_TRUE(plat_set_clipboard_text(text));
    std::string utf8, latin1, targets;
    std::thread other([&] {
        utf8 = server.read_selection("CLIPBOARD");
        latin1 = server.read_selection("CLIPBOARD", "STRING");
    });
    // the program answers while it waits for input (a loaded machine can take seconds)
    pump_until([&] { return !utf8.empty() && !latin1.empty(); }, 10000);
    other.join();
    EXPECT_EQ(utf8, "f/# 4.5\tCaf\xC3\xA9");
    EXPECT_EQ(latin1, text);

    plat_set_selection_text("selected rows");
    std::string primary;
    std::thread reader([&] { primary = server.read_selection("PRIMARY"); });
    pump_until([&] { return !primary.empty(); }, 10000);
    reader.join();
    EXPECT_EQ(primary, "selected rows");

    // another program takes the clipboard: our text is gone, theirs is read
    Display* d = server.dpy();
    const Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
    const Window owner = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(d, clipboard, owner, CurrentTime);
    XSync(d, False);
    std::atomic<bool> serving{true};
    std::thread server_side([&] {
        while (serving) {
            XEvent e;
            if (!XCheckTypedWindowEvent(d, owner, SelectionRequest, &e)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            const auto& r = e.xselectionrequest;
            const std::string theirs = "r 12.5 \xC3\xA9";
            XChangeProperty(d, r.requestor, r.property, XInternAtom(d, "UTF8_STRING", False), 8,
                            PropModeReplace, reinterpret_cast<const unsigned char*>(theirs.data()),
                            int(theirs.size()));
            XEvent n{};
            n.xselection.type = SelectionNotify;
            n.xselection.requestor = r.requestor;
            n.xselection.selection = r.selection;
            n.xselection.target = r.target;
            n.xselection.property = r.property;
            n.xselection.time = r.time;
            XSendEvent(d, r.requestor, False, 0, &n);
            XSync(d, False);
        }
    });
    display_x11_pump(50);  // the selection-clear notice
    std::string pasted;
    EXPECT_TRUE(plat_get_clipboard_text(&pasted));
    serving = false;
    server_side.join();
    EXPECT_EQ(pasted, "r 12.5 \xE9");
}

TEST_F(OnDisplay, AMessageBoxIsAWindowAnsweredByKeyOrClick)
{
    std::atomic<int> step{0};
    std::thread user([&] {
        // a loaded machine may take seconds to show the box; without the key it would wait
        const Window box = server.wait_window("Question", 30000);
        if (!box) return;
        // the first letter of No, pressed again while the box stays: a key pressed before
        // the server has moved the focus to the box goes to the window that had it
        for (int tries = 0; tries < 60 && plat_message_box_window() != 0; ++tries) {
            server.focus(box);
            server.key(XK_n);
            test_x_server::wait_until([] { return plat_message_box_window() == 0; }, 500);
        }
        step = 1;
    });
    const int answer =
        plat_message_box("Question", "Keep the changes?\nSecond line", PLAT_MB_YESNOCANCEL);
    user.join();
    EXPECT_EQ(answer, PLAT_IDNO);
    EXPECT_EQ(plat_message_box_window(), 0u);
    settle();
    EXPECT_TRUE(server.windows_titled("Question").empty());

    // a click on a button answers with that button; the box's own loop tells where it is
    static std::atomic<int> button_x, button_y;
    button_x = -1;
    plat_set_timer(0, 0, 20, [](plat_hwnd, unsigned, std::uintptr_t id, std::uint32_t) {
        int l, t, r, b;
        if (!plat_message_box_button_rect(PLAT_IDCANCEL, &l, &t, &r, &b) ||
            !display_x11_window_of(plat_message_box_window()))
            return;
        // in the X window the client area lies below the box's caption band
        button_y = (t + b) / 2 + display_x11_band_height(plat_message_box_window());
        button_x = (l + r) / 2;
        plat_kill_timer(0, id);
    });
    std::thread clicker([&] {
        const Window box = server.wait_window("Confirm", 30000);
        if (!box || !test_x_server::wait_until([] { return button_x >= 0; }, 30000)) return;
        server.click(box, button_x, button_y);
    });
    EXPECT_EQ(plat_message_box("Confirm", "Go on?", PLAT_MB_OKCANCEL), PLAT_IDCANCEL);
    clicker.join();
}

TEST_F(OnDisplay, FocusActivatesTheWindowAndKeysOfNoDisplayKeepThePlainMapping)
{
    const plat_hwnd second =
        plat_create_window(0, "display_test", "Second", PLAT_WS_OVERLAPPEDWINDOW, 500, 400, 200,
                           150, 0, 0, 0, nullptr);
    plat_show_window(second, PLAT_SW_SHOWNORMAL);
    plat_set_active_window(second);
    settle();
    ASSERT_NE(display_x11_window_of(second), 0u);
    server.focus(xwin());
    ASSERT_TRUE(pump_until([&] { return plat_get_active_window() == top; }));
    // a key-down the program posts itself (no key code of the server) still types
    g_seen.clear();
    const plat_msg key{top, PLAT_WM_KEYDOWN, 'A', 0, 0, {}};
    EXPECT_TRUE(plat_translate_message(&key));
    settle();
    ASSERT_EQ(seen(PLAT_WM_CHAR).size(), 1u);
    EXPECT_EQ(seen(PLAT_WM_CHAR)[0].wparam, plat_wparam('a'));
}

TEST_F(OnDisplay, TheWindowTheLayerBringsToTheFrontIsRaisedOnTheScreen)
{
    const plat_hwnd second = plat_create_window(
        0, "display_test", "Second", PLAT_WS_OVERLAPPEDWINDOW, 60, 50, 200, 150, 0, 0, 0, nullptr);
    plat_show_window(second, PLAT_SW_SHOWNORMAL);
    settle();
    auto topmost = [&] {
        Window root_return, parent;
        Window* children = nullptr;
        unsigned n = 0;
        XQueryTree(server.dpy(), DefaultRootWindow(server.dpy()), &root_return, &parent, &children,
                   &n);
        Window last = 0;
        for (unsigned k = 0; k < n; ++k)  // bottom to top
            if (server.viewable(children[k])) last = children[k];
        if (children) XFree(children);
        return last;
    };
    // the server may take a moment to show a window on a busy machine: wait for it
    EXPECT_TRUE(pump_until([&] { return topmost() == display_x11_window_of(second); }));
    plat_bring_window_to_top(top);
    settle();
    EXPECT_TRUE(pump_until([&] { return topmost() == display_x11_window_of(top); }));
}

namespace {

// What the file dialog shown now looks like from outside, copied by a timer of its loop: the
// view and where its rows and types are (client coordinates are the X window's).
struct shown_file_dialog {
    std::mutex lock;
    bool open = false;
    plat_file_window_view view;
    std::vector<plat_rect> rows, types;
    int ticks = 0;
    int band = 0;           // the band above the client area in its X window
    unsigned long xid = 0;  // that X window
};
shown_file_dialog g_file;

void watch_file_dialog(plat_hwnd, unsigned, std::uintptr_t, std::uint32_t)
{
    const plat_hwnd w = plat_file_dialog_window();
    std::lock_guard<std::mutex> hold(g_file.lock);
    g_file.open = w && display_x11_window_of(w);
    if (!g_file.open) return;
    // a dialog the test's user did not answer in time is cancelled rather than waited for
    if (++g_file.ticks > 800) plat_post_message(w, PLAT_WM_KEYDOWN, PLAT_VK_ESCAPE, 0);
    plat_file_dialog_window_view(&g_file.view);
    g_file.rows.assign(g_file.view.rows.size(), plat_rect{});
    for (size_t k = 0; k < g_file.rows.size(); ++k)
        plat_file_dialog_window_rect(PLAT_FILE_PART_ROW, int(k), &g_file.rows[k]);
    g_file.types.assign(2, plat_rect{});
    for (size_t k = 0; k < g_file.types.size(); ++k)
        plat_file_dialog_window_rect(PLAT_FILE_PART_TYPE, int(k), &g_file.types[k]);
    // in the X window the client area lies below the dialog's caption band
    const int band = g_file.band = display_x11_band_height(w);
    g_file.xid = display_x11_window_of(w);
    for (auto* rects : {&g_file.rows, &g_file.types})
        for (plat_rect& r : *rects) r.top += band, r.bottom += band;
}

// Waits until the dialog's view passes the check; the view seen last on *seen.
bool file_view_until(const std::function<bool(const plat_file_window_view&)>& check,
                     plat_file_window_view* seen = nullptr)
{
    return test_x_server::wait_until([&] {
        std::lock_guard<std::mutex> hold(g_file.lock);
        if (seen) *seen = g_file.view;
        return g_file.open && check(g_file.view);
    });
}

// The middle of a row or a type of the dialog shown now.
plat_point middle_of(bool type, size_t k)
{
    std::lock_guard<std::mutex> hold(g_file.lock);
    const auto& rects = type ? g_file.types : g_file.rows;
    if (k >= rects.size()) return {-1, -1};
    return {(rects[k].left + rects[k].right) / 2, (rects[k].top + rects[k].bottom) / 2};
}

// A folder of the test's own: two files and a sub-folder with a file of its own.
class FileDialogOnDisplay : public OnDisplay {
protected:
    std::string folder;
    std::uintptr_t timer = 0;
    plat_file_request request;

    void SetUp() override
    {
        OnDisplay::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        char name[] = "/tmp/vk_file_dialog_XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        folder = name;
        std::filesystem::create_directory(folder + "/sub");
        for (const char* f : {"/a.len", "/b.txt", "/sub/c.len"}) std::ofstream(folder + f) << "x";
        timer = plat_set_timer(0, 0, 10, watch_file_dialog);
        request.title = "Open lens";
        request.folder = folder;
        request.types = {{"All files (*)", "*"}, {"Lens files (*.len)", "*.len"}};
    }
    void TearDown() override
    {
        if (timer) plat_kill_timer(0, timer);
        if (!folder.empty()) std::filesystem::remove_all(folder);
        OnDisplay::TearDown();
    }
    // Runs the dialog while the user's actions run beside it on the dialog's X window.
    int run(const std::function<void(Window)>& user)
    {
        {  // nothing seen of an earlier dialog
            std::lock_guard<std::mutex> hold(g_file.lock);
            g_file.open = false;
            g_file.ticks = 0;
            g_file.view = {};
        }
        std::thread beside([&] {
            const Window w = server.wait_window(request.title);
            if (!w || !file_view_until([](const auto&) { return true; })) return;
            server.focus(w);
            user(w);
        });
        const int answer = plat_file_dialog(request);
        beside.join();
        return answer;
    }
};

TEST_F(FileDialogOnDisplay, ListsTheFolderRefiltersByTypeEntersAFolderAndChoosesAFile)
{
    using rows = std::vector<std::string>;
    plat_file_window_view seen;
    bool listed = false, refiltered = false, entered = false;
    const int answer = run([&](Window w) {
        listed = file_view_until([](const auto& v) { return v.rows.size() == 4; }, &seen);
        EXPECT_EQ(seen.rows, (rows{"..", "sub", "a.len", "b.txt"}));
        EXPECT_EQ(seen.folder, folder);
        // a click on the second type lists only the lens files
        const plat_point type = middle_of(true, 1);
        server.click(w, type.x, type.y);
        refiltered = file_view_until([](const auto& v) { return v.type == 1; }, &seen);
        EXPECT_EQ(seen.rows, (rows{"..", "sub", "a.len"}));
        // Down over "..", over "sub", and Enter goes into it
        for (KeySym k : {XK_Down, XK_Down, XK_Return}) server.key(k);
        entered =
            file_view_until([&](const auto& v) { return v.folder == folder + "/sub"; }, &seen);
        EXPECT_EQ(seen.rows, (rows{"..", "c.len"}));
        // a double click on the file chooses it
        const plat_point file = middle_of(false, 1);
        server.click(w, file.x, file.y);
        server.click(w, file.x, file.y);
    });
    EXPECT_TRUE(listed && refiltered && entered);
    EXPECT_EQ(answer, PLAT_IDOK);
    EXPECT_EQ(request.path, folder + "/sub/c.len");
    EXPECT_EQ(request.type, 1);  // the type in force at the choice
    EXPECT_EQ(request.error, 0);
    EXPECT_EQ(plat_file_dialog_window(), 0u);
    settle();
    EXPECT_TRUE(server.windows_titled(request.title).empty());
}

TEST_F(FileDialogOnDisplay, EscCancelsWithAnEmptyPathAndAJumpKeyGoesToItsFolder)
{
    request.jumps = {{"P&rivate", folder + "/sub"}};
    bool jumped = false;
    const int answer = run([&](Window) {
        server.chord(XK_Alt_L, XK_r);
        jumped = file_view_until([&](const auto& v) { return v.folder == folder + "/sub"; });
        server.key(XK_Escape);
    });
    EXPECT_TRUE(jumped);
    EXPECT_EQ(answer, PLAT_IDCANCEL);
    EXPECT_EQ(request.path, "");
    EXPECT_EQ(request.error, 0);  // the user's cancel
}

TEST_F(FileDialogOnDisplay, ASaveTakesTheTypedNameWithTheTypesExtension)
{
    request.mode = PLAT_FILE_SAVE;
    request.title = "Save lens";
    request.type = 1;
    request.name = "old";
    const int answer = run([&](Window) {
        for (int k = 0; k < 3; ++k) server.key(XK_BackSpace);
        server.type("new\n");
    });
    EXPECT_EQ(answer, PLAT_IDOK);
    EXPECT_EQ(request.path, folder + "/new.len");
}

// On a screen that no window manager decorates, the dialog draws its caption band with its
// title: an open and a save differ there. Tab and Shift+Tab move the focus from the name field
// over the buttons and back round; Space presses the focused button.
TEST_F(FileDialogOnDisplay, TheCaptionShowsTheTitleAndTabMovesTheFocusToTheButtonSpacePresses)
{
    struct run_case {
        const char* title;
        std::vector<bool> tabs;  // true: Shift+Tab
        int answer;
    };
    const run_case cases[] = {
        {"Open lens", {false, false}, PLAT_IDCANCEL},                 // name, OK, Cancel
        {"Save lens", {false}, PLAT_IDOK},                            // name, OK
        {"Save lens", {true, true, false, false, false}, PLAT_IDOK},  // back round to the types
    };
    std::vector<unsigned long> caption_pixels[3];
    int band = 0;
    for (int k = 0; k < 3; ++k) {
        const run_case& c = cases[k];
        request.mode = k == 0 ? PLAT_FILE_OPEN : PLAT_FILE_SAVE;
        request.title = c.title;
        request.name = "new";
        request.type = 1;
        const int answer = run([&](Window) {
            if (!file_view_until([](const auto& v) { return !v.rows.empty(); })) return;
            // the band as the server shows it once the dialog is shown and active: its caption
            // in the active caption colour (navy) at its left end (the window is this dialog's,
            // not the one of the same title just closed)
            test_x_server::wait_until([&] {
                caption_pixels[k].clear();
                Window w = 0;
                {
                    std::lock_guard<std::mutex> hold(g_file.lock);
                    band = g_file.open ? g_file.band : 0;
                    w = Window(g_file.xid);
                }
                XWindowAttributes a{};
                if (band <= 0 || !XGetWindowAttributes(server.dpy(), w, &a) ||
                    a.map_state != IsViewable)
                    return false;
                XImage* img = XGetImage(server.dpy(), w, 0, 0, unsigned(a.width), unsigned(band),
                                        AllPlanes, ZPixmap);
                if (!img) return false;
                for (int y = 0; y < band; ++y)
                    for (int x = 0; x < a.width; ++x)
                        caption_pixels[k].push_back(XGetPixel(img, x, y) & 0xFFFFFF);
                XDestroyImage(img);
                return caption_pixels[k][size_t(a.width) + 1] == 0x000080;
            });
            for (const bool shift : c.tabs) {
                if (shift) server.chord(XK_Shift_L, XK_Tab);
                else server.key(XK_Tab);
            }
            server.key(XK_space);
        });
        EXPECT_EQ(answer, c.answer) << c.title << " after " << c.tabs.size() << " tabs";
        if (c.answer == PLAT_IDOK) {
            EXPECT_EQ(request.path, folder + "/new.len");
        }
    }
    EXPECT_EQ(band, plat_get_system_metric(PLAT_SM_CYCAPTION));
    ASSERT_FALSE(caption_pixels[0].empty());
    EXPECT_NE(caption_pixels[0], caption_pixels[1]) << "Open and Save look the same";
    EXPECT_EQ(caption_pixels[1], caption_pixels[2]);
}

TEST_F(FileDialogOnDisplay, AFolderThatCannotBeListedEndsTheDialogWithTheConsoleFormsError)
{
    // at the start: no window at all
    request.folder = folder + "/gone";
    EXPECT_EQ(plat_file_dialog(request), PLAT_IDCANCEL);
    EXPECT_EQ(request.error, PLAT_FILE_NO_FOLDER);
    EXPECT_EQ(request.path, "");
    // a jump to a folder that has vanished
    request.folder = folder;
    request.jumps = {{"&Public", folder + "/gone"}};
    const int answer = run([&](Window) { server.chord(XK_Alt_L, XK_p); });
    EXPECT_EQ(answer, PLAT_IDCANCEL);
    EXPECT_EQ(request.error, PLAT_FILE_NO_FOLDER);
    EXPECT_EQ(request.path, "");
}

}  // namespace

namespace {

// The font dialog shown now, copied by a timer of its loop.
struct shown_font_dialog {
    std::mutex lock;
    bool open = false;
    plat_font_window_view view;
    std::vector<plat_rect> faces;
    plat_rect ok{};
    int ticks = 0;
};
shown_font_dialog g_font;

void watch_font_dialog(plat_hwnd, unsigned, std::uintptr_t, std::uint32_t)
{
    const plat_hwnd w = plat_font_dialog_window();
    std::lock_guard<std::mutex> hold(g_font.lock);
    g_font.open = w && display_x11_window_of(w);
    if (!g_font.open) return;
    if (++g_font.ticks > 800) plat_post_message(w, PLAT_WM_KEYDOWN, PLAT_VK_ESCAPE, 0);
    plat_font_dialog_window_view(&g_font.view);
    g_font.faces.assign(g_font.view.faces.size(), plat_rect{});
    for (size_t k = 0; k < g_font.faces.size(); ++k)
        plat_font_dialog_window_rect(PLAT_FONT_PART_FACE, int(k), &g_font.faces[k]);
    plat_font_dialog_window_rect(PLAT_FONT_PART_OK, 0, &g_font.ok);
    // in the X window the client area lies below the dialog's caption band
    const int band = display_x11_band_height(w);
    for (plat_rect& r : g_font.faces) r.top += band, r.bottom += band;
    g_font.ok.top += band;
    g_font.ok.bottom += band;
}

class FontDialogOnDisplay : public OnDisplay {
protected:
    std::uintptr_t timer = 0;
    plat_font_request request;

    void SetUp() override
    {
        OnDisplay::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        timer = plat_set_timer(0, 0, 10, watch_font_dialog);
        request.subject = "variable-width font for controls";
        std::snprintf(request.font.face_name, sizeof request.font.face_name, "DejaVu Sans Mono");
        request.font.height = -13;
        request.font.pitch_and_family = PLAT_FIXED_PITCH;
    }
    void TearDown() override
    {
        if (timer) plat_kill_timer(0, timer);
        OnDisplay::TearDown();
    }
    // The view once the dialog is shown, and then the user's actions on its X window.
    int run(plat_font_window_view* first, const std::function<void(Window)>& user)
    {
        {  // nothing seen of an earlier dialog
            std::lock_guard<std::mutex> hold(g_font.lock);
            g_font.open = false;
            g_font.ticks = 0;
            g_font.view = {};
        }
        std::thread beside([&] {
            const Window w = server.wait_window("Choose " + request.subject + ":");
            const bool shown = w && test_x_server::wait_until([&] {
                                   std::lock_guard<std::mutex> hold(g_font.lock);
                                   *first = g_font.view;
                                   return g_font.open && !g_font.view.faces.empty();
                               });
            if (!shown) return;
            server.focus(w);
            user(w);
        });
        const int answer = plat_font_dialog(request);
        beside.join();
        return answer;
    }
    static plat_point middle(const plat_rect& r)
    {
        return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
};

TEST_F(FontDialogOnDisplay, AClickedFaceAndATypedSizeAreTheChoice)
{
    plat_font_window_view first;
    const int answer = run(&first, [&](Window w) {
        plat_point face, ok;
        {
            std::lock_guard<std::mutex> hold(g_font.lock);
            face = middle(g_font.faces.back());
            ok = middle(g_font.ok);
        }
        server.click(w, face.x, face.y);
        for (int k = 0; k < 2; ++k) server.key(XK_BackSpace);
        server.type("18");
        test_x_server::wait_until([] {
            std::lock_guard<std::mutex> hold(g_font.lock);
            return g_font.view.size == "18";
        });
        server.click(w, ok.x, ok.y);
    });
    // the dialog starts at the request's face and size, over every face the layer renders
    EXPECT_EQ(first.faces, plat_font_faces(false));
    ASSERT_EQ(first.faces.size(), 3u);
    EXPECT_EQ(first.faces[size_t(first.selected)], "DejaVu Sans Mono");
    EXPECT_EQ(first.size, "13");
    EXPECT_EQ(answer, PLAT_IDOK);
    EXPECT_STREQ(request.font.face_name, first.faces.back().c_str());
    EXPECT_EQ(request.font.pitch_and_family, PLAT_VARIABLE_PITCH);
    EXPECT_EQ(request.font.height, -18);
    EXPECT_EQ(plat_font_dialog_window(), 0u);
}

TEST_F(FontDialogOnDisplay, KeysChooseAFixedFaceAndEscLeavesTheFontAsItWas)
{
    std::snprintf(request.font.face_name, sizeof request.font.face_name, "DejaVu Serif");
    request.font.pitch_and_family = PLAT_VARIABLE_PITCH;
    plat_font_window_view first;
    EXPECT_EQ(run(&first, [&](Window) { server.key(XK_Escape); }), PLAT_IDCANCEL);
    EXPECT_STREQ(request.font.face_name, "DejaVu Serif");
    EXPECT_EQ(request.font.height, -13);

    // Up twice from the last face, the size kept, Enter
    const int answer = run(&first, [&](Window) {
        for (KeySym k : {XK_Up, XK_Up, XK_Return}) server.key(k);
    });
    EXPECT_EQ(first.selected, 2);
    EXPECT_EQ(answer, PLAT_IDOK);
    EXPECT_STREQ(request.font.face_name, "DejaVu Sans Mono");
    EXPECT_EQ(request.font.pitch_and_family, PLAT_FIXED_PITCH);
    EXPECT_EQ(request.font.height, -13);

    // only the fixed-pitch faces when the request asks for them
    request.fixed_only = true;
    EXPECT_EQ(run(&first, [&](Window) { server.key(XK_Escape); }), PLAT_IDCANCEL);
    EXPECT_EQ(first.faces, (std::vector<std::string>{"DejaVu Sans Mono"}));
}

}  // namespace
