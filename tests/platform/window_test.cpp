// Window tree, MDI, queue, timers, menus, accelerators and scroll bars of the platform layer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gdi.h"
#include "platform/raster.h"
#include "platform/window.h"
#include "platform/window_unseen.h"

namespace {

// The tests build window trees in memory, drive them with messages, and check the resulting state,
// the pixels and the messages received. Two window procedures append what they receive to g_log
// before passing it on, and WindowTest resets the platform layer, empties that log and registers
// the two test classes before each of its tests. The unseen-window tests use colour_proc instead,
// which paints in whatever the global colours are at that moment, so the time of a paint can be
// read from the pixels. Posted messages wait until a test peeks and dispatches them.
struct log_entry {
    plat_hwnd hwnd;
    unsigned msg;
    plat_wparam wparam;
    plat_lparam lparam;
};
// Shared by both logging procedures; tests clear it just before the action they measure, so that
// the counts leave out messages from creating and showing the windows.
std::vector<log_entry> g_log;

// Logs before handling, so a message sent while another is being handled appears after the one
// that caused it. It answers the size limits itself, which UserResizeIsClampedToTrackLimits relies
// on, and leaves the rest to the default procedure.
plat_lresult logging_proc(plat_hwnd h, unsigned msg, plat_wparam w, plat_lparam l)
{
    g_log.push_back({h, msg, w, l});
    if (msg == PLAT_WM_GETMINMAXINFO) {
        // The lparam carries a pointer to the caller's struct, so the limits are handed back by
        // writing into it. Returning here keeps the default procedure from handling the message as
        // well.
        auto* mmi = reinterpret_cast<plat_minmaxinfo*>(l);
        mmi->min_track_size = {100, 80};
        mmi->max_track_size = {400, 300};
        return 0;
    }
    return plat_def_window_proc(h, msg, w, l);
}

// Keeps the same log but ends in the MDI child's default procedure, so the children get MDI
// handling while their messages can still be counted.
plat_lresult child_proc(plat_hwnd h, unsigned msg, plat_wparam w, plat_lparam l)
{
    g_log.push_back({h, msg, w, l});
    return plat_def_mdi_child_proc(h, msg, w, l);
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // This must come before the registrations: a name that is already registered is refused
        // with 0, so the classes of the previous test have to be gone for the assertions below to
        // hold.
        plat_window_reset();
        g_log.clear();
        plat_wndclass c;
        c.proc = logging_proc;
        c.class_name = "Test_top";
        // A system colour index plus one can stand in for a brush handle; the added one keeps
        // index 0 apart from "no brush".
        c.background = PLAT_COLOR_WINDOW + 1;
        ASSERT_NE(plat_register_class(c), 0u);
        // The same struct is registered twice, so the child class also takes over the background
        // set above.
        c.proc = child_proc;
        c.class_name = "Test_child";
        ASSERT_NE(plat_register_class(c), 0u);
    }
    int count(plat_hwnd h, unsigned msg) const
    {
        int n = 0;
        // The comparison yields 0 or 1, so the sum is the number of log entries with this window
        // and this message.
        for (const auto& e : g_log) n += e.hwnd == h && e.msg == msg;
        return n;
    }
};

TEST_F(WindowTest, ClassesAreUniqueAndCaseInsensitive)
{
    plat_wndclass c;
    c.proc = logging_proc;
    c.class_name = "TEST_TOP";
    // TEST_TOP differs from the registered Test_top only in case, so it counts as a duplicate and
    // gives 0.
    EXPECT_EQ(plat_register_class(c), 0u);
    EXPECT_EQ(plat_create_window(0, "no_such_class", "", 0, 0, 0, 10, 10, 0, 0, 0, nullptr), 0u);
    const plat_hwnd w =
        plat_create_window(0, "test_top", "x", PLAT_WS_POPUP, 0, 0, 10, 10, 0, 0, 0, nullptr);
    ASSERT_NE(w, 0u);
    EXPECT_FALSE(plat_unregister_class("Test_top"));  // a window of the class exists
    // The window has to go first: the same call that failed a line earlier succeeds once no window
    // uses the class.
    plat_destroy_window(w);
    EXPECT_TRUE(plat_unregister_class("Test_top"));
    EXPECT_FALSE(plat_unregister_class("EDIT"));  // built-in classes stay
}

TEST_F(WindowTest, CreationSendsCreateSizeAndKeepsUserData)
{
    const plat_hwnd w = plat_create_window(0, "Test_top", "Frame", PLAT_WS_OVERLAPPEDWINDOW, 10, 20,
                                           300, 200, 0, 0, 0, nullptr);
    ASSERT_NE(w, 0u);
    ASSERT_GE(g_log.size(), 2u);
    // Creation must be the very first message, so a procedure can set up its data before it hears
    // about sizes.
    EXPECT_EQ(g_log[0].msg, unsigned(PLAT_WM_CREATE));
    EXPECT_EQ(count(w, PLAT_WM_SIZE), 1);
    plat_set_window_long(w, PLAT_GWL_USERDATA, 42);
    EXPECT_EQ(plat_get_window_long(w, PLAT_GWL_USERDATA), 42);
    EXPECT_EQ(plat_get_window_text(w), "Frame");
    // The style has no PLAT_WS_VISIBLE, so the window stays hidden until it is shown.
    EXPECT_FALSE(plat_is_window_visible(w));
}

TEST_F(WindowTest, ClientAreaFollowsStyleInsets)
{
    struct row {
        std::uint32_t style, ex;
        int client_w, client_h;
    };
    // The insets are asked for rather than written as numbers, so the table still holds if the
    // metrics change.
    const int cap = plat_get_system_metric(PLAT_SM_CYCAPTION),
              fr = plat_get_system_metric(PLAT_SM_CXFRAME);
    const int vs = plat_get_system_metric(PLAT_SM_CXVSCROLL),
              hs = plat_get_system_metric(PLAT_SM_CYHSCROLL);
    // Insets are taken from a 300 by 200 window: a thin border costs 1 pixel a side, giving 298 by
    // 198, and a client edge 2 a side, giving 296 by 196. The overlapped style loses the frame on
    // both sides and the caption once, from the height.
    const row rows[] = {
        {PLAT_WS_POPUP, 0, 300, 200},
        {PLAT_WS_POPUP | PLAT_WS_BORDER, 0, 298, 198},
        {PLAT_WS_OVERLAPPEDWINDOW, 0, 300 - 2 * fr, 200 - 2 * fr - cap},
        {PLAT_WS_POPUP | PLAT_WS_VSCROLL | PLAT_WS_HSCROLL, 0, 300 - vs, 200 - hs},
        {PLAT_WS_POPUP, PLAT_WS_EX_CLIENTEDGE, 296, 196},
    };
    for (const row& r : rows) {
        const plat_hwnd w =
            plat_create_window(r.ex, "Test_top", "", r.style, 0, 0, 300, 200, 0, 0, 0, nullptr);
        plat_rect c;
        ASSERT_TRUE(plat_get_client_rect(w, &c));
        EXPECT_EQ(c.width(), r.client_w) << std::hex << r.style;
        EXPECT_EQ(c.height(), r.client_h) << std::hex << r.style;
        // The raster covers the client area, not the outer window, so drawing coordinates start
        // inside the frame.
        EXPECT_EQ(plat_window_raster(w)->width, r.client_w);
        // the adjusted rectangle of the client size gives back the outer size (scroll bars aside)
        plat_rect a{0, 0, r.client_w, r.client_h};
        plat_adjust_window_rect_ex(&a, r.style, false, r.ex);
        // The scroll bar row is left out because the adjustment does not add the bars: it would
        // give back 300 less the bar's width.
        if (!(r.style & (PLAT_WS_VSCROLL | PLAT_WS_HSCROLL))) {
            EXPECT_EQ(a.width(), 300);
            EXPECT_EQ(a.height(), 200);
        }
    }
}

TEST_F(WindowTest, ChildCoordinatesAndPlacement)
{
    const plat_hwnd top = plat_create_window(0, "Test_top", "", PLAT_WS_POPUP | PLAT_WS_BORDER, 100,
                                             50, 400, 300, 0, 0, 0, nullptr);
    const plat_hwnd child =
        plat_create_window(0, "Test_top", "", PLAT_WS_CHILD, 10, 20, 50, 40, top, 7, 0, nullptr);
    plat_rect r;
    plat_get_window_rect(child, &r);
    // The parent's left edge at 100, its 1 pixel border and the child's own offset of 10 make 111
    // on the screen.
    EXPECT_EQ(r.left, 100 + 1 + 10);
    EXPECT_EQ(r.top, 50 + 1 + 20);
    plat_point p{0, 0};
    // The child has no border, so its client origin is its window corner, 111. Going back into the
    // parent takes off 100 + 1 and leaves 10.
    plat_client_to_screen(child, &p);
    EXPECT_EQ(p.x, 111);
    plat_screen_to_client(top, &p);
    EXPECT_EQ(p.x, 10);
    EXPECT_EQ(p.y, 20);
    // The 7 passed at creation in the place of a menu is the child's identifier, which finds it
    // again here.
    EXPECT_EQ(plat_get_dlg_item(top, 7), child);
    EXPECT_EQ(plat_get_parent(child), top);
    EXPECT_TRUE(plat_is_child(top, child));

    plat_show_window(top, PLAT_SW_MAXIMIZE);
    plat_window_placement wp;
    plat_get_window_placement(top, &wp);
    EXPECT_EQ(wp.show_cmd, unsigned(PLAT_SW_MAXIMIZE));
    // While maximised, the placement still reports the size and position from before, and the
    // restore below returns to them.
    EXPECT_EQ(wp.normal_position.left, 100);
    EXPECT_EQ(wp.normal_position.width(), 400);
    EXPECT_TRUE(plat_is_zoomed(top));
    plat_show_window(top, PLAT_SW_RESTORE);
    plat_get_window_rect(top, &r);
    EXPECT_EQ(r.width(), 400);
}

// Sizes and positions from a damaged settings file: sizes end at twice the screen (the
// raster stays small), positions far from overflow, also for children and moves.
TEST_F(WindowTest, HugeSizesAndPositionsAreBounded)
{
    // The limits follow the screen size, so it is set here: twice 1280 by 1024 is the 2560 by 2048
    // expected below.
    plat_set_screen_size(1280, 1024);
    const plat_hwnd top = plat_create_window(0, "Test_top", "", PLAT_WS_POPUP, 2147483647,
                                             2147483647, 100000, 100000, 0, 0, 0, nullptr);
    ASSERT_NE(top, 0u);
    plat_rect r;
    plat_get_window_rect(top, &r);
    EXPECT_EQ(r.width(), 2560);
    EXPECT_EQ(r.height(), 2048);
    // The requested 2147483647 is cut to 1 << 20, which is 1048576, leaving room to add offsets
    // without leaving the range of int.
    EXPECT_EQ(r.left, 1 << 20);
    EXPECT_EQ(plat_window_raster(top)->width, 2560);
    EXPECT_EQ(plat_window_raster(top)->height, 2048);

    const plat_hwnd child = plat_create_window(0, "Test_top", "", PLAT_WS_CHILD, 2147483647,
                                               -2147483647 - 1, 10, 10, top, 1, 0, nullptr);
    plat_get_window_rect(child, &r);
    EXPECT_EQ(r.left, 2 << 20);  // the child's position plus its parent's, without overflow
    // The child's own top is cut to -(1 << 20) and its parent's top is 1 << 20, so the sum is 0.
    EXPECT_EQ(r.top, 0);
    plat_point p{0, 0};
    plat_client_to_screen(child, &p);
    EXPECT_EQ(p.x, 2 << 20);

    // Moves pass through the same bounds as creation. The huge width becomes 2560, and the
    // negative height becomes 0 rather than staying negative.
    plat_move_window(top, -2147483647 - 1, 5, 2147483647, -7, true);
    plat_get_window_rect(top, &r);
    EXPECT_EQ(r.left, -(1 << 20));
    EXPECT_EQ(r.width(), 2560);
    EXPECT_EQ(r.height(), 0);
}

TEST(Raster, ResizeBeyondTheLimitKeepsTheWidthWithFewerRows)
{
    plat_raster r;
    raster_resize(r, 100000, 100000, 0xFFFFFF);
    EXPECT_EQ(r.width, 100000);
    // The cap is 1 << 26 pixels, or 67108864; divided by a width of 100000 it leaves 671 whole
    // rows. The byte count must agree with the reduced height, since pixel access depends on the
    // two matching.
    EXPECT_EQ(r.height, (1 << 26) / 100000);
    EXPECT_EQ(r.rgb.size(), size_t(r.width) * size_t(r.height) * 3);
    // A negative width counts as 0, so no pixel storage remains even though 3 rows were asked for.
    raster_resize(r, -5, 3, 0);
    EXPECT_EQ(r.width, 0);
    EXPECT_TRUE(r.rgb.empty());
}

TEST_F(WindowTest, UserResizeIsClampedToTrackLimits)
{
    const plat_hwnd w = plat_create_window(0, "Test_top", "", PLAT_WS_OVERLAPPEDWINDOW, 0, 0, 200,
                                           200, 0, 0, 0, nullptr);
    // Each row holds the requested width and height, then the expected ones. With the limits from
    // logging_proc, 50 by 50 rises to 100 by 80, 1000 by 1000 drops to 400 by 300, and 250 by 150
    // passes unchanged.
    const int sizes[][4] = {{50, 50, 100, 80}, {1000, 1000, 400, 300}, {250, 150, 250, 150}};
    for (const auto& s : sizes) {
        plat_user_size_window(w, s[0], s[1]);
        plat_rect r;
        plat_get_window_rect(w, &r);
        EXPECT_EQ(r.width(), s[2]);
        EXPECT_EQ(r.height(), s[3]);
    }
}

TEST_F(WindowTest, ActivationFocusAndZOrder)
{
    const plat_hwnd a =
        plat_create_window(0, "Test_top", "a", PLAT_WS_POPUP, 0, 0, 10, 10, 0, 0, 0, nullptr);
    const plat_hwnd b =
        plat_create_window(0, "Test_top", "b", PLAT_WS_POPUP, 0, 0, 10, 10, 0, 0, 0, nullptr);
    plat_show_window(a, PLAT_SW_SHOW);
    EXPECT_EQ(plat_get_active_window(), a);
    EXPECT_EQ(plat_get_focus(), a);
    // Clearing here leaves out the messages from showing a, so the single activation and focus
    // loss counted below come from b taking over.
    g_log.clear();
    plat_show_window(b, PLAT_SW_SHOWNORMAL);
    EXPECT_EQ(plat_get_active_window(), b);
    EXPECT_EQ(count(a, PLAT_WM_ACTIVATE), 1);
    EXPECT_EQ(count(a, PLAT_WM_KILLFOCUS), 1);
    // Window 0 stands for the desktop, whose list of top-level windows runs from front to back;
    // activating b has also raised it.
    EXPECT_EQ(plat_child_windows(0).front(), b);
    // showing without activation leaves the active window alone
    const plat_hwnd c =
        plat_create_window(0, "Test_top", "c", PLAT_WS_POPUP, 0, 0, 10, 10, 0, 0, 0, nullptr);
    plat_show_window(c, PLAT_SW_SHOWNOACTIVATE);
    EXPECT_EQ(plat_get_active_window(), b);
    // a topmost window stays in front of ordinary ones
    plat_set_window_pos(c, PLAT_HWND_TOPMOST, 0, 0, 0, 0,
                        PLAT_SWP_NOMOVE | PLAT_SWP_NOSIZE | PLAT_SWP_NOACTIVATE);
    plat_bring_window_to_top(a);
    // Raising a brings it in front of b but not of the topmost c, so the order starts c, a.
    EXPECT_EQ(plat_child_windows(0)[0], c);
    EXPECT_EQ(plat_child_windows(0)[1], a);
    // hiding the active window activates another
    plat_show_window(a, PLAT_SW_HIDE);
    // Another window may take over; the check is just that a hidden window does not stay active.
    EXPECT_NE(plat_get_active_window(), a);
    plat_destroy_window(b);
    EXPECT_FALSE(plat_is_window(b));
}

TEST_F(WindowTest, MdiChildrenActivateThroughTheClient)
{
    const plat_hwnd frame = plat_create_window(0, "Test_top", "", PLAT_WS_OVERLAPPEDWINDOW, 0, 0,
                                               800, 600, 0, 0, 0, nullptr);
    // The client is a built-in class and a child of the frame. It is the parent of the MDI
    // children, and the activation requests go to it.
    const plat_hwnd client = plat_create_window(0, "MDICLIENT", "", PLAT_WS_CHILD | PLAT_WS_VISIBLE,
                                                0, 0, 700, 500, frame, 10000, 0, nullptr);
    // PLAT_CW_USEDEFAULT as x and as width leaves both position and size to the platform, which is
    // what the cascade check needs.
    const plat_hwnd c1 =
        plat_create_window(PLAT_WS_EX_MDICHILD, "Test_child", "1", PLAT_WS_OVERLAPPEDWINDOW,
                           PLAT_CW_USEDEFAULT, 0, PLAT_CW_USEDEFAULT, 0, client, 0, 0, nullptr);
    const plat_hwnd c2 =
        plat_create_window(PLAT_WS_EX_MDICHILD, "Test_child", "2", PLAT_WS_OVERLAPPEDWINDOW,
                           PLAT_CW_USEDEFAULT, 0, PLAT_CW_USEDEFAULT, 0, client, 0, 0, nullptr);
    ASSERT_TRUE(c1 && c2);
    plat_rect r1, r2;
    plat_get_window_rect(c1, &r1);
    plat_get_window_rect(c2, &r2);
    EXPECT_EQ(r2.left - r1.left, 20);  // default placements cascade
    plat_show_window(c1, PLAT_SW_SHOWNORMAL);
    plat_show_window(c2, PLAT_SW_SHOWNORMAL);
    // Showing a child also activates it, so c2, shown last, is the active one at the start.
    EXPECT_EQ(plat_send_message(client, PLAT_WM_MDIGETACTIVE, 0, 0), plat_lresult(c2));
    g_log.clear();
    // The wparam names the child to move on from; with two children, the one after c2 is c1.
    plat_send_message(client, PLAT_WM_MDINEXT, c2, 0);
    EXPECT_EQ(plat_send_message(client, PLAT_WM_MDIGETACTIVE, 0, 0), plat_lresult(c1));
    // both children hear about the change: the old one first, with (old, new)
    ASSERT_EQ(count(c2, PLAT_WM_MDIACTIVATE), 1);
    ASSERT_EQ(count(c1, PLAT_WM_MDIACTIVATE), 1);
    for (const auto& e : g_log)
        if (e.msg == PLAT_WM_MDIACTIVATE) {
            // Both children receive the same pair, the one losing activation in wparam and the one
            // gaining it in lparam, so a child can tell which part it plays by comparing with its
            // own handle.
            EXPECT_EQ(e.wparam, c2);
            EXPECT_EQ(plat_hwnd(e.lparam), c1);
        }
    plat_show_window(c1, PLAT_SW_MAXIMIZE);
    plat_rect c;
    plat_get_client_rect(c1, &c);
    // A maximised child's client area fills the whole 700 by 500 of the MDI client, so its own
    // frame and caption take nothing from it.
    EXPECT_EQ(c.width(), 700);
    EXPECT_EQ(c.height(), 500);
}

// The composition of a frame draws each captioned child's caption band: the active MDI child
// in the active caption colour with its title in the caption text colour, the other one in the
// inactive colours.
TEST_F(WindowTest, MdiChildCaptionsShowTheirTitlesAndWhichIsActive)
{
    // The frame has no border and sits at 0, 0, so screen coordinates can be used directly as
    // pixel positions in the composed picture. Moving it or giving it a border would shift every
    // sample below.
    const plat_hwnd frame = plat_create_window(0, "Test_top", "", PLAT_WS_POPUP | PLAT_WS_VISIBLE,
                                               0, 0, 400, 300, 0, 0, 0, nullptr);
    const plat_hwnd client = plat_create_window(0, "MDICLIENT", "", PLAT_WS_CHILD | PLAT_WS_VISIBLE,
                                                0, 0, 400, 300, frame, 10000, 0, nullptr);
    const plat_hwnd left =
        plat_create_window(PLAT_WS_EX_MDICHILD, "Test_child", "Surface Data",
                           PLAT_WS_OVERLAPPEDWINDOW, 0, 0, 190, 120, client, 0, 0, nullptr);
    const plat_hwnd right =
        plat_create_window(PLAT_WS_EX_MDICHILD, "Test_child", "Graphic 1", PLAT_WS_OVERLAPPEDWINDOW,
                           200, 0, 190, 120, client, 0, 0, nullptr);
    ASSERT_TRUE(left && right);
    plat_show_window(left, PLAT_SW_SHOWNORMAL);
    plat_show_window(right, PLAT_SW_SHOWNORMAL);
    // The right child was shown last and so is active; this hands activation to the left one
    // before the picture is taken.
    plat_send_message(client, PLAT_WM_MDIACTIVATE, left, 0);
    const plat_raster shown = plat_compose_window(frame);
    // the caption band lies between the frame border and the client area
    auto band_colours = [&](plat_hwnd child, plat_colour* fill, int* ink) {
        // Asking for the client origin on the screen gives the bottom of the caption band, and
        // going up by the caption height gives its top.
        plat_point origin{0, 0};
        plat_client_to_screen(child, &origin);
        // The fill is sampled 150 pixels along, beyond the 100 columns searched for the title, so
        // that a letter is not mistaken for the background.
        const int top = origin.y - plat_get_system_metric(PLAT_SM_CYCAPTION);
        *fill = shown.pixel(origin.x + 150, top + 2);
        // The text colour depends on which child is active, and left is the active one here.
        const plat_colour text = plat_get_sys_colour(
            child == left ? PLAT_COLOR_CAPTIONTEXT : PLAT_COLOR_INACTIVECAPTIONTEXT);
        *ink = 0;
        for (int y = top; y < origin.y; ++y)
            for (int x = origin.x; x < origin.x + 100; ++x) *ink += shown.pixel(x, y) == text;
    };
    plat_colour fill = 0;
    int ink = 0;
    band_colours(left, &fill, &ink);
    EXPECT_EQ(fill, plat_get_sys_colour(PLAT_COLOR_ACTIVECAPTION));
    // Pixels must match the text colour exactly to count; asking for more than 40 means a stray
    // dot cannot pass as a title.
    EXPECT_GT(ink, 40) << "no title in the active caption";
    band_colours(right, &fill, &ink);
    EXPECT_EQ(fill, plat_get_sys_colour(PLAT_COLOR_INACTIVECAPTION));
    EXPECT_GT(ink, 40) << "no title in the inactive caption";
}

TEST_F(WindowTest, SystemMenuCloseCanBeGreyed)
{
    const plat_hwnd w = plat_create_window(0, "Test_top", "", PLAT_WS_OVERLAPPEDWINDOW, 0, 0, 100,
                                           100, 0, 0, 0, nullptr);
    const plat_hmenu m = plat_get_system_menu(w, false);
    ASSERT_NE(m, 0u);
    // The call returns the item's previous state, so the first greying reports that it was
    // enabled.
    EXPECT_EQ(plat_enable_menu_item(m, PLAT_SC_CLOSE, PLAT_MF_GRAYED), int(PLAT_MF_ENABLED));
    // The command is sent straight to the window, not chosen from the menu, so the greyed state
    // must be respected by the command's handling too.
    plat_send_message(w, PLAT_WM_SYSCOMMAND, PLAT_SC_CLOSE, 0);
    EXPECT_TRUE(plat_is_window(w));
    plat_enable_menu_item(m, PLAT_SC_CLOSE, PLAT_MF_ENABLED);
    plat_send_message(w, PLAT_WM_SYSCOMMAND, PLAT_SC_CLOSE, 0);
    EXPECT_FALSE(plat_is_window(w));  // WM_CLOSE reached the default procedure
}

// A captioned child with a system menu shows a close box at its caption's right end: a press
// there closes the window as Close does, and nothing happens while Close is greyed, when the
// box is drawn grey. A window without a system menu has none.
TEST_F(WindowTest, TheCloseBoxClosesAsCloseDoesAndIsGreyedWithIt)
{
    const plat_hwnd frame = plat_create_window(0, "Test_top", "", PLAT_WS_POPUP | PLAT_WS_VISIBLE,
                                               0, 0, 400, 300, 0, 0, 0, nullptr);
    const plat_hwnd client = plat_create_window(0, "MDICLIENT", "", PLAT_WS_CHILD | PLAT_WS_VISIBLE,
                                                0, 0, 400, 300, frame, 10000, 0, nullptr);
    const plat_hwnd child =
        plat_create_window(PLAT_WS_EX_MDICHILD, "Test_child", "Graphic 2", PLAT_WS_OVERLAPPEDWINDOW,
                           10, 10, 200, 120, client, 0, 0, nullptr);
    // This window has a caption but no system menu style, which separates the two conditions for
    // having a close box.
    const plat_hwnd bare = plat_create_window(PLAT_WS_EX_MDICHILD, "Test_child", "No menu",
                                              PLAT_WS_CHILD | PLAT_WS_CAPTION, 220, 10, 150, 100,
                                              client, 0, 0, nullptr);
    plat_show_window(child, PLAT_SW_SHOWNORMAL);
    plat_show_window(bare, PLAT_SW_SHOWNORMAL);
    EXPECT_TRUE(plat_close_box(bare).empty());
    // The box is in screen coordinates. It is fetched once and reused for the presses and pixel
    // counts below, which works because the child is not moved in between.
    const plat_rect box = plat_close_box(child);
    ASSERT_FALSE(box.empty());
    plat_point caption{0, 0};
    plat_client_to_screen(child, &caption);
    EXPECT_LT(box.bottom, caption.y + 1);  // in the caption band above the client area
    const plat_point inside{(box.left + box.right) / 2, (box.top + box.bottom) / 2};
    // Hit tests and non-client presses take screen coordinates packed into the lparam, so the same
    // value serves both.
    const plat_lparam at = plat_make_lparam(inside.x, inside.y);
    EXPECT_EQ(plat_send_message(child, PLAT_WM_NCHITTEST, 0, at), PLAT_HTCLOSE);
    // A point 30 pixels left of the box, at the same height, is plain caption; the box does not
    // take over the rest of the band.
    EXPECT_EQ(
        plat_send_message(child, PLAT_WM_NCHITTEST, 0, plat_make_lparam(box.left - 30, inside.y)),
        PLAT_HTCAPTION);
    // greyed: the cross in the grey text colour, and a press does nothing
    const plat_hmenu m = plat_get_system_menu(child, false);
    plat_enable_menu_item(m, PLAT_SC_CLOSE, PLAT_MF_GRAYED);
    EXPECT_FALSE(plat_close_enabled(child));
    // Composes the frame anew on each call, so each count reflects the state of Close at that
    // time, and looks at nothing outside the box.
    auto ink_of = [&](plat_colour c) {
        const plat_raster shown = plat_compose_window(frame);
        int n = 0;
        for (int y = box.top; y < box.bottom; ++y)
            for (int x = box.left; x < box.right; ++x) n += shown.pixel(x, y) == c;
        return n;
    };
    const plat_colour grey = plat_get_sys_colour(PLAT_COLOR_GRAYTEXT);
    const plat_colour black = plat_get_sys_colour(PLAT_COLOR_BTNTEXT);
    EXPECT_GT(ink_of(grey), 4);
    EXPECT_EQ(ink_of(black), 0);
    // The hit code goes in the wparam, as if the hit test had just answered it. With Close greyed
    // the child must survive.
    plat_send_message(child, PLAT_WM_NCLBUTTONDOWN, PLAT_HTCLOSE, at);
    EXPECT_TRUE(plat_is_window(child));
    plat_enable_menu_item(m, PLAT_SC_CLOSE, PLAT_MF_ENABLED);
    EXPECT_TRUE(plat_close_enabled(child));
    EXPECT_GT(ink_of(black), 4);
    // The same press as before now destroys the child; the state of the menu item is the one thing
    // that differs.
    plat_send_message(child, PLAT_WM_NCLBUTTONDOWN, PLAT_HTCLOSE, at);
    EXPECT_FALSE(plat_is_window(child));
}

// The MDI client lists its open children that have a caption in the frame's Window menu when
// it opens, after the menu's own items and a separator, the active one checked; choosing one
// activates it. Ctrl+F4 closes the active child unless its Close is greyed.
TEST_F(WindowTest, TheWindowMenuListsTheChildrenAndCtrlF4ClosesTheActiveOne)
{
    const plat_hwnd frame = plat_create_window(0, "Test_top", "", PLAT_WS_OVERLAPPEDWINDOW, 0, 0,
                                               800, 600, 0, 0, 0, nullptr);
    const plat_hwnd client = plat_create_window(0, "MDICLIENT", "", PLAT_WS_CHILD | PLAT_WS_VISIBLE,
                                                0, 0, 700, 500, frame, 10000, 0, nullptr);
    plat_hwnd c[3];
    // The middle child has an empty title, so it must be left out of the list, and the numbers
    // must not skip a place for it.
    const char* titles[3] = {"Text 1", "", "Graphic 1"};
    for (int k = 0; k < 3; ++k) {
        c[k] = plat_create_window(PLAT_WS_EX_MDICHILD, "Test_child", titles[k],
                                  PLAT_WS_OVERLAPPEDWINDOW, PLAT_CW_USEDEFAULT, 0,
                                  PLAT_CW_USEDEFAULT, 0, client, 0, 0, nullptr);
        plat_show_window(c[k], PLAT_SW_SHOWNORMAL);
    }
    const plat_hmenu bar = plat_create_menu(), windows = plat_create_popup_menu();
    plat_append_menu(windows, PLAT_MF_STRING, 1, "&Cascade");
    // For a popup item the identifier argument holds the handle of the submenu.
    plat_append_menu(bar, PLAT_MF_POPUP | PLAT_MF_STRING, windows, "&Window");
    // The client learns the whole bar from wparam and the popup to fill from lparam; without this
    // it would not know where to list its children.
    plat_send_message(client, PLAT_WM_MDISETMENU, bar, plat_lparam(windows));
    // Reads the labels by position, since a separator has no command of its own to look it up by;
    // it comes back as an empty string.
    auto items = [&] {
        std::vector<std::string> out;
        for (int k = 0; k < plat_get_menu_item_count(windows); ++k)
            out.push_back(plat_get_menu_string(windows, unsigned(k), PLAT_MF_BYPOSITION));
        return out;
    };
    for (int round = 0; round < 2; ++round) {  // listed afresh each time, not twice
        plat_def_frame_proc(frame, client, PLAT_WM_INITMENUPOPUP, windows, 0);
        EXPECT_EQ(items(), (std::vector<std::string>{"&Cascade", "", "&1 Text 1", "&2 Graphic 1"}));
    }
    // Position 3 is "&2 Graphic 1", counted from 0 after Cascade, the separator and Text 1. It is
    // checked because that child was shown last.
    EXPECT_NE(plat_get_menu_state(windows, 3, PLAT_MF_BYPOSITION) & PLAT_MF_CHECKED, 0);
    // Commands for the listed children start at PLAT_MDI_FIRST_CHILD, so offset 0 is the first one
    // listed, Text 1.
    plat_def_frame_proc(frame, client, PLAT_WM_COMMAND, PLAT_MDI_FIRST_CHILD, 0);
    EXPECT_EQ(plat_send_message(client, PLAT_WM_MDIGETACTIVE, 0, 0), plat_lresult(c[0]));
    // Ctrl+F4: not while Close is greyed, then it closes
    plat_msg key{frame, PLAT_WM_KEYDOWN, PLAT_VK_F1 + 3, 0, 0, {}};
    // PLAT_VK_F1 + 3 is F4. The message is otherwise complete, so the missing Ctrl is the sole
    // reason it is not taken.
    EXPECT_FALSE(plat_translate_mdi_sys_accel(client, &key));  // without Ctrl
    plat_set_key_state(PLAT_VK_CONTROL, true);
    plat_enable_menu_item(plat_get_system_menu(c[0], false), PLAT_SC_CLOSE, PLAT_MF_GRAYED);
    // True means the key was consumed, even though the greyed Close leaves the window open; a
    // message loop should not pass it on as ordinary input.
    EXPECT_TRUE(plat_translate_mdi_sys_accel(client, &key));
    EXPECT_TRUE(plat_is_window(c[0]));
    plat_enable_menu_item(plat_get_system_menu(c[0], false), PLAT_SC_CLOSE, PLAT_MF_ENABLED);
    EXPECT_TRUE(plat_translate_mdi_sys_accel(client, &key));
    EXPECT_FALSE(plat_is_window(c[0]));
    // Key states are shared by the platform layer, so Ctrl is let go again before the test
    // continues.
    plat_set_key_state(PLAT_VK_CONTROL, false);
    plat_def_frame_proc(frame, client, PLAT_WM_INITMENUPOPUP, windows, 0);
    // With Text 1 closed and the untitled child still left out, Graphic 1 moves up to number 1;
    // the old entries have been removed, not added to.
    EXPECT_EQ(items(), (std::vector<std::string>{"&Cascade", "", "&1 Graphic 1"}));
}

TEST_F(WindowTest, QueueOrderPaintAndTimers)
{
    const plat_hwnd w = plat_create_window(0, "Test_top", "", PLAT_WS_POPUP | PLAT_WS_VISIBLE, 0, 0,
                                           50, 50, 0, 0, 0, nullptr);
    plat_msg m;
    // The window was created visible and so already has a paint due when this message is posted.
    plat_post_message(w, PLAT_WM_USER + 1, 5, 6);
    // posted messages come before paint
    ASSERT_TRUE(plat_peek_message(&m, 0, 0, 0, PLAT_PM_REMOVE));
    EXPECT_EQ(m.message, unsigned(PLAT_WM_USER + 1));
    ASSERT_TRUE(plat_peek_message(&m, 0, 0, 0, PLAT_PM_REMOVE));
    EXPECT_EQ(m.message, unsigned(PLAT_WM_PAINT));
    plat_dispatch_message(&m);
    // Dispatching the paint cleared the invalid area. Were it still invalid, a paint message would
    // be waiting here again.
    EXPECT_FALSE(plat_peek_message(&m, 0, 0, 0, PLAT_PM_NOREMOVE));

    // The timer callback is a lambda without captures, so it can reach just static or global
    // variables. The assignment below resets the count if the test is repeated in one process.
    static int fired = 0;
    fired = 0;
    // With the clock frozen, time moves by plat_advance_clock alone, so the test neither sleeps
    // nor depends on the machine's speed.
    plat_freeze_clock(true);
    // No window and no identifier are given, so the returned value is the sole means of killing
    // this timer later.
    const std::uintptr_t id = plat_set_timer(
        0, 0, 1000, [](plat_hwnd, unsigned, std::uintptr_t, std::uint32_t) { ++fired; });
    ASSERT_NE(id, 0u);
    // The clock still stands at the moment the timer was set, so nothing is due until the full
    // 1000 ms have been added.
    EXPECT_FALSE(plat_peek_message(&m, 0, 0, 0, PLAT_PM_REMOVE));
    plat_advance_clock(1000);
    ASSERT_TRUE(plat_peek_message(&m, 0, 0, 0, PLAT_PM_REMOVE));
    EXPECT_EQ(m.message, unsigned(PLAT_WM_TIMER));
    // A timer with a callback is run by the dispatch, so peeking at the message is not enough to
    // fire it.
    plat_dispatch_message(&m);
    EXPECT_EQ(fired, 1);
    EXPECT_TRUE(plat_kill_timer(0, id));
    // Five more periods pass, but the killed timer must not produce another message.
    plat_advance_clock(5000);
    EXPECT_FALSE(plat_peek_message(&m, 0, 0, 0, PLAT_PM_REMOVE));
    // nothing can arrive any more: the loop ends
    EXPECT_FALSE(plat_get_message(&m, 0, 0, 0));
    // The earlier false came from an empty queue; this one comes with a quit message whose wparam
    // holds the exit code 3.
    plat_post_quit_message(3);
    EXPECT_FALSE(plat_get_message(&m, 0, 0, 0));
    EXPECT_EQ(m.message, unsigned(PLAT_WM_QUIT));
    EXPECT_EQ(m.wparam, 3u);
}

TEST_F(WindowTest, RegisteredMessagesKeepTheirNumber)
{
    const unsigned a = plat_register_window_message("WM_ZIZUVU_PRINTF");
    // The numbers start at PLAT_WM_REGISTERED_FIRST, which keeps them apart from the fixed
    // messages. The same name gives the same number, and an empty name is refused with 0.
    EXPECT_GE(a, unsigned(PLAT_WM_REGISTERED_FIRST));
    EXPECT_EQ(plat_register_window_message("WM_ZIZUVU_PRINTF"), a);
    EXPECT_NE(plat_register_window_message("Other"), a);
    EXPECT_EQ(plat_register_window_message(""), 0u);
}

TEST_F(WindowTest, MenusFindItemsInPopups)
{
    const plat_hmenu bar = plat_create_menu();
    const plat_hmenu file = plat_create_popup_menu();
    plat_append_menu(file, PLAT_MF_STRING, 5, "Open");
    plat_append_menu(file, PLAT_MF_SEPARATOR, 0, nullptr);
    plat_append_menu(bar, PLAT_MF_POPUP, file, "File");
    EXPECT_EQ(plat_get_menu_item_count(bar), 1);
    EXPECT_EQ(plat_get_sub_menu(bar, 0), file);
    // Command 5 is in the File popup, not on the bar itself, so the search goes down into
    // submenus. The result is the previous state, 0 for unchecked.
    EXPECT_EQ(plat_check_menu_item(bar, 5, PLAT_MF_CHECKED), 0);
    EXPECT_EQ(plat_get_menu_state(bar, 5, PLAT_MF_BYCOMMAND) & int(PLAT_MF_CHECKED),
              int(PLAT_MF_CHECKED));
    // An unknown command gives -1, which cannot be confused with 0, the state of a plain item.
    EXPECT_EQ(plat_get_menu_state(bar, 99, PLAT_MF_BYCOMMAND), -1);
    EXPECT_EQ(plat_get_menu_string(file, 0, PLAT_MF_BYPOSITION), "Open");
    const plat_hwnd w = plat_create_window(0, "Test_top", "", PLAT_WS_OVERLAPPEDWINDOW, 0, 0, 300,
                                           200, 0, 0, 0, nullptr);
    plat_rect before;
    plat_get_client_rect(w, &before);
    plat_set_menu(w, bar);
    plat_rect after;
    plat_get_client_rect(w, &after);
    // The outer window keeps its size, so the menu bar's height comes out of the client area.
    EXPECT_EQ(before.height() - after.height(), plat_get_system_metric(PLAT_SM_CYMENU));
    // The choice is set in advance because there is no user to pick an item while the menu is
    // being tracked.
    plat_set_popup_menu_choice(5);
    EXPECT_EQ(plat_track_popup_menu(file, PLAT_TPM_RETURNCMD, 0, 0, w), 5);
    EXPECT_EQ(plat_track_popup_menu(file, PLAT_TPM_RETURNCMD, 0, 0, w),
              0);  // the choice is used once
    EXPECT_TRUE(plat_destroy_menu(bar));
    EXPECT_EQ(plat_get_menu_item_count(file), -1);  // popups go with their menu
}

TEST_F(WindowTest, ScrollInfoClampsAndDisablesWithoutRange)
{
    const plat_hwnd w = plat_create_window(0, "Test_top", "", PLAT_WS_POPUP | PLAT_WS_VSCROLL, 0, 0,
                                           100, 100, 0, 0, 0, nullptr);
    plat_scroll_info i;
    i.mask = PLAT_SIF_RANGE | PLAT_SIF_PAGE | PLAT_SIF_POS | PLAT_SIF_DISABLENOSCROLL;
    i.max = 30;
    i.page = 11;
    i.pos = 50;
    // The position 50 is beyond the last one that still fills a page: 30 - 11 + 1 = 20.
    EXPECT_EQ(plat_set_scroll_info(w, PLAT_SB_VERT, i, false), 20);  // max - page + 1
    EXPECT_EQ(plat_scroll_bar_disabled(w, PLAT_SB_VERT), 0u);
    i.max = 10;
    i.pos = 0;
    // A page of 11 covers the whole range 0 to 10, so 10 - 11 + 1 = 0 leaves nothing to scroll.
    // The mask still has DISABLENOSCROLL, so the bar stays in place with both arrows off.
    plat_set_scroll_info(w, PLAT_SB_VERT, i, false);
    EXPECT_TRUE(plat_scroll_bar_shown(w, PLAT_SB_VERT));
    EXPECT_EQ(plat_scroll_bar_disabled(w, PLAT_SB_VERT), unsigned(PLAT_ESB_DISABLE_BOTH));
    // without DISABLENOSCROLL a bar with nothing to scroll is hidden and the client grows
    i.mask = PLAT_SIF_RANGE | PLAT_SIF_PAGE;
    plat_set_scroll_info(w, PLAT_SB_VERT, i, false);
    EXPECT_FALSE(plat_scroll_bar_shown(w, PLAT_SB_VERT));
    plat_rect c;
    plat_get_client_rect(w, &c);
    // All 100 pixels are client again, as if the window had been made without a bar.
    EXPECT_EQ(c.width(), 100);
}

TEST_F(WindowTest, ListBoxAndComboBox)
{
    const plat_hwnd top =
        plat_create_window(0, "Test_top", "", PLAT_WS_POPUP, 0, 0, 300, 300, 0, 0, 0, nullptr);
    const plat_hwnd lb =
        plat_create_window(0, "LISTBOX", "", PLAT_WS_CHILD | PLAT_WS_VISIBLE | PLAT_LBS_NOTIFY, 0,
                           0, 100, 60, top, 3, 0, nullptr);
    // Each label is a temporary string whose pointer is good until the send returns; posting the
    // message instead would leave it dangling.
    for (int i = 0; i < 20; ++i)
        plat_send_message(lb, PLAT_LB_ADDSTRING, 0, plat_lparam(std::to_string(i).c_str()));
    EXPECT_EQ(plat_send_message(lb, PLAT_LB_GETCOUNT, 0, 0), 20);
    g_log.clear();
    // This acts as a user's choice does, so the parent is notified. Twenty rows do not fit in the
    // 60 pixel height, so row 15 also forces the list to scroll.
    plat_listbox_choose(lb, 15, false);
    EXPECT_EQ(plat_send_message(lb, PLAT_LB_GETCURSEL, 0, 0), 15);
    EXPECT_GT(plat_send_message(lb, PLAT_LB_GETTOPINDEX, 0, 0), 0);  // brought into view
    ASSERT_EQ(count(top, PLAT_WM_COMMAND), 1);
    // The notification code is in the high word of wparam. Reading the last log entry also
    // requires that nothing else reached the logging windows after it.
    EXPECT_EQ(plat_hiword(g_log.back().wparam), unsigned(PLAT_LBN_SELCHANGE));
    // The items run from 0 to 19, so 40 is refused with an error instead of being cut to the last
    // one.
    EXPECT_EQ(plat_send_message(lb, PLAT_LB_SETCURSEL, 40, 0), PLAT_LB_ERR);

    const plat_hwnd cb = plat_create_window(0, "COMBOBOX", "", PLAT_WS_CHILD | PLAT_CBS_DROPDOWN, 0,
                                            100, 200, 20, top, 12, 0, nullptr);
    plat_send_message(cb, PLAT_CB_LIMITTEXT, 5, 0);
    plat_set_window_text(cb, "abcdefgh");
    // The limit of 5 characters also applies to text set by the program, and the combo box and its
    // edit field must agree on the result.
    EXPECT_EQ(plat_get_window_text(cb), "abcde");
    EXPECT_EQ(plat_get_window_text(plat_combo_edit(cb)), "abcde");
}

}  // namespace

TEST_F(WindowTest, MinimisedMdiChildrenArrangeAlongTheClientBottom)
{
    const plat_hwnd frame = plat_create_window(0, "Test_top", "", PLAT_WS_OVERLAPPEDWINDOW, 0, 0,
                                               800, 600, 0, 0, 0, nullptr);
    const plat_hwnd client = plat_create_window(0, "MDICLIENT", "", PLAT_WS_CHILD | PLAT_WS_VISIBLE,
                                                0, 0, 700, 500, frame, 10000, 0, nullptr);
    plat_hwnd c[3];
    for (plat_hwnd& h : c) {
        h = plat_create_window(PLAT_WS_EX_MDICHILD, "Test_child", "c", PLAT_WS_OVERLAPPEDWINDOW,
                               PLAT_CW_USEDEFAULT, 0, PLAT_CW_USEDEFAULT, 0, client, 0, 0, nullptr);
        ASSERT_TRUE(h);
        plat_show_window(h, PLAT_SW_SHOWNORMAL);
    }
    plat_rect normal;
    plat_get_window_rect(c[0], &normal);
    // The first and third are minimised with the second left open between them, so the arrangement
    // must skip a child and still leave no gap.
    plat_show_window(c[0], PLAT_SW_MINIMIZE);
    plat_show_window(c[2], PLAT_SW_MINIMIZE);
    plat_rect open_before;
    plat_get_window_rect(c[1], &open_before);
    plat_send_message(client, PLAT_WM_MDIICONARRANGE, 0, 0);
    const int cx = plat_get_system_metric(PLAT_SM_CXICON);
    const int cy = plat_get_system_metric(PLAT_SM_CYICON);
    plat_rect inside, a, b, open_after;
    plat_get_client_rect(client, &inside);
    // Window rectangles are in screen coordinates, so the client's origin is needed to say where
    // its bottom and left edges lie on the screen.
    plat_point origin{0, 0};
    plat_client_to_screen(client, &origin);
    plat_get_window_rect(c[0], &a);
    plat_get_window_rect(c[2], &b);
    plat_get_window_rect(c[1], &open_after);
    // one row of icons on the bottom edge, side by side from the left
    EXPECT_EQ(a.bottom, origin.y + inside.height());
    EXPECT_EQ(b.bottom, a.bottom);
    EXPECT_EQ(a.height(), cy);
    // Which of the two icons comes first is left open: the leftmost must touch the client's edge
    // and the other must lie one icon width away.
    EXPECT_EQ(std::min(a.left, b.left), origin.x);
    EXPECT_EQ(std::abs(a.left - b.left), cx);
    // the open window stays; restoring returns to the normal placement
    EXPECT_EQ(open_after.left, open_before.left);
    EXPECT_EQ(open_after.top, open_before.top);
    plat_show_window(c[0], PLAT_SW_RESTORE);
    plat_get_window_rect(c[0], &a);
    // Arranging moves the icon, but must not overwrite the normal position that a restore goes
    // back to.
    EXPECT_EQ(a.left, normal.left);
    EXPECT_EQ(a.top, normal.top);
}

TEST_F(WindowTest, TooltipDelaysAreSetOneByOneOrTogetherAndNegativeGivesTheDefault)
{
    // The tooltip class is built in, so nothing is registered; its delays are held as numbers, and
    // the window needs no size for them.
    const plat_hwnd tips =
        plat_create_window(0, "tooltips_class32", "", PLAT_WS_POPUP, 0, 0, 0, 0, 0, 0, 0, nullptr);
    ASSERT_NE(tips, 0u);
    auto delay = [&](int kind) {
        return int(plat_send_message(tips, PLAT_TTM_GETDELAYTIME, plat_wparam(kind), 0));
    };
    auto set = [&](int kind, int ms) {
        plat_send_message(tips, PLAT_TTM_SETDELAYTIME, plat_wparam(kind), ms);
    };
    // untouched: half a second, a tip stays ten times as long, the next comes five times sooner
    EXPECT_EQ(delay(PLAT_TTDT_INITIAL), 500);
    EXPECT_EQ(delay(PLAT_TTDT_AUTOPOP), 5000);
    EXPECT_EQ(delay(PLAT_TTDT_RESHOW), 100);
    set(PLAT_TTDT_INITIAL, 10);
    set(PLAT_TTDT_AUTOPOP, 32000);
    set(PLAT_TTDT_RESHOW, 10);
    EXPECT_EQ(delay(PLAT_TTDT_INITIAL), 10);
    EXPECT_EQ(delay(PLAT_TTDT_AUTOPOP), 32000);
    EXPECT_EQ(delay(PLAT_TTDT_RESHOW), 10);
    // a default given back follows the initial delay in force
    set(PLAT_TTDT_AUTOPOP, -1);
    // The default is worked out from the initial delay of 10 now in force: 10 x 10 = 100, not the
    // untouched 5000. The reshow delay was set explicitly and keeps its value.
    EXPECT_EQ(delay(PLAT_TTDT_AUTOPOP), 100);
    EXPECT_EQ(delay(PLAT_TTDT_RESHOW), 10);
    set(PLAT_TTDT_AUTOMATIC, 200);
    // The automatic kind sets the three together from one number: 200, then 200 x 10 = 2000, and
    // 200 / 5 = 40.
    EXPECT_EQ(delay(PLAT_TTDT_INITIAL), 200);
    EXPECT_EQ(delay(PLAT_TTDT_AUTOPOP), 2000);
    EXPECT_EQ(delay(PLAT_TTDT_RESHOW), 40);
    set(PLAT_TTDT_AUTOMATIC, -1);
    // A negative automatic value returns to the built-in 500 and the delays derived from it.
    EXPECT_EQ(delay(PLAT_TTDT_INITIAL), 500);
    EXPECT_EQ(delay(PLAT_TTDT_AUTOPOP), 5000);
    // an unknown kind changes nothing
    set(7, 1);
    EXPECT_EQ(delay(PLAT_TTDT_RESHOW), 100);
}

namespace {

// A window whose pixels show when each paint ran: its paint fills the invalid area in the base
// colour of the moment and the part of it inside `part_rect` in the part colour. A change of
// either colour invalidates what it changes, as a window's owner does.
plat_colour g_base_colour = 0, g_part_colour = 0;
// Right and bottom are exclusive, so this covers columns 10 to 39 and rows 10 to 29.
const plat_rect part_rect{10, 10, 40, 30};
// Counts the paints of the parent and the child together, so one round over both windows adds 2.
int g_paints = 0;

// Reads the colours when it runs, not when the area became invalid, which is what makes a late
// paint visible. The base goes first because the part is painted over it.
plat_lresult colour_proc(plat_hwnd h, unsigned msg, plat_wparam w, plat_lparam l)
{
    if (msg != PLAT_WM_PAINT) return plat_def_window_proc(h, msg, w, l);
    ++g_paints;
    plat_paintstruct ps;
    // Supplies the invalid area in ps.paint and a drawing context limited to it; plat_end_paint
    // must follow with the same struct.
    const plat_hdc dc = plat_begin_paint(h, &ps);
    const plat_hgdiobj base = plat_create_solid_brush(g_base_colour);
    const plat_hgdiobj part = plat_create_solid_brush(g_part_colour);
    plat_fill_rect(dc, ps.paint, base);
    plat_fill_rect(dc, part_rect, part);  // clipped to the invalid area
    // The brushes were passed directly to the fills and not selected into the context; a selected
    // one could not be deleted.
    plat_delete_object(base);
    plat_delete_object(part);
    plat_end_paint(h, &ps);
    return 0;
}

// Empties the queue, paints included. It ends because colour_proc's begin and end of paint clear
// the invalid area; a procedure that left it invalid would keep the loop going.
void pump()
{
    plat_msg m;
    while (plat_peek_message(&m, 0, 0, 0, PLAT_PM_REMOVE)) plat_dispatch_message(&m);
}

// Draws a black bar straight on the window, outside any paint, across the part's corner.
void draw_directly(plat_hwnd h)
{
    // The bar covers columns 5 to 29 and rows 5 to 11. It meets part_rect in rows 10 and 11, so
    // one part of it can be repainted while the rest survives.
    const plat_hdc dc = plat_get_dc(h);
    const plat_hgdiobj brush = plat_create_solid_brush(0);
    plat_fill_rect(dc, plat_rect{5, 5, 30, 12}, brush);
    plat_delete_object(brush);
    plat_release_dc(h, dc);
}

// The actions a case is made of; run_steps carries them out in order, so the same list can be
// replayed on seen and unseen windows.
enum class step { pump, recolour_all, recolour_part, draw, resize, update_now };

// A fresh window set, seen or not, with the class of the colour windows registered.
void start_colour_windows(bool unseen)
{
    // Resetting clears earlier windows and classes, so the class can be registered again on each
    // call.
    plat_window_reset();
    plat_set_windows_unseen(unseen);
    plat_wndclass c;
    c.proc = colour_proc;
    c.class_name = "Test_colour";
    plat_register_class(c);
}

// The steps on a window with a child; the composed pixels of the window at the end.
std::vector<std::uint8_t> run_steps(bool unseen, const std::vector<step>& steps, int* paints)
{
    start_colour_windows(unseen);
    g_base_colour = plat_rgb(200, 10, 10);
    g_part_colour = plat_rgb(10, 10, 200);
    // Must be cleared before the windows exist, since their first paints count too.
    g_paints = 0;
    const plat_hwnd top = plat_create_window(0, "Test_colour", "", PLAT_WS_POPUP | PLAT_WS_VISIBLE,
                                             0, 0, 120, 90, 0, 0, 0, nullptr);
    // The border leaves the child a client area of 38 by 28, so part_rect is cut there at its
    // right and bottom edges.
    const plat_hwnd child =
        plat_create_window(0, "Test_colour", "", PLAT_WS_CHILD | PLAT_WS_VISIBLE | PLAT_WS_BORDER,
                           60, 40, 40, 30, top, 0, 0, nullptr);
    // Grows by 40 with each recolouring, so two in a row give different colours and a paint made
    // with stale ones shows. The first full recolouring gives a base of 10, 160, 10.
    int shade = 0;
    for (const step s : steps) {
        switch (s) {
        case step::pump: pump(); break;
        case step::recolour_all:
            shade += 40;
            g_base_colour = plat_rgb(10, 200 - shade, 10);
            g_part_colour = plat_rgb(shade, 10, 10);
            // Both windows are invalidated by name, since each has its own pixels and its own
            // invalid area.
            plat_invalidate_rect(top, nullptr, true);
            plat_invalidate_rect(child, nullptr, true);
            break;
        case step::recolour_part:
            shade += 40;
            g_part_colour = plat_rgb(10, shade, 200 - shade);
            // The base colour is left alone and just the part becomes invalid, so pixels outside
            // it must keep what was there, including a bar drawn directly.
            plat_invalidate_rect(top, &part_rect, true);
            plat_invalidate_rect(child, &part_rect, true);
            break;
        case step::draw: draw_directly(top); break;
        case step::resize: plat_move_window(top, 0, 0, 150, 100, true); break;
        // Paints without the message loop, so the effect of an immediate paint can be compared
        // with a pumped one.
        case step::update_now: plat_update_window(top); break;
        }
    }
    // Reading the pixels is what makes unseen windows catch up on their paints, so g_paints must
    // be taken after this line; before it the count would be too low.
    const plat_raster r = plat_compose_window(top);
    *paints = g_paints;
    // The setting is shared, so it is switched back for the next run; the picture has already been
    // taken by then.
    plat_set_windows_unseen(false);
    return r.rgb;
}

}  // namespace

// Windows no one sees are painted only when their pixels are read or drawn on, and then what the
// message loop would have painted by then: the pixels read are those a screen would show. (A
// read between a change and the loop's next turn may see the change where a screen still
// shows the old pixels; readers read after the loop has run.)
TEST(UnseenWindows, AreNotPaintedButShowTheSamePixelsWhenRead)
{
    using enum step;
    // The order of the steps is the point of the cases. In pump, recolour_part, draw, pump the
    // second paint covers the part alone: pixel 6, 6 stays black from the bar while 15, 11 takes
    // the part colour.
    const struct {
        const char* name;
        std::vector<step> steps;
    } cases[] = {
        {"first paint", {pump}},
        {"never pumped: the new windows stay white", {}},
        {"painted twice", {pump, recolour_all, pump}},
        {"a part repainted", {pump, recolour_part, pump}},
        {"drawing after the paint", {pump, draw}},
        {"drawing while invalid: the paint covers it", {draw, pump}},
        {"drawing between a due paint and the next", {pump, recolour_part, draw, pump}},
        {"a part invalid behind a due paint, then drawing",
         {recolour_all, pump, recolour_part, draw, pump}},
        {"resized and painted", {pump, resize, recolour_all, pump}},
        {"resized, read before the loop runs again", {pump, resize}},
        {"painted at once, then drawing", {recolour_all, update_now, draw}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int seen_paints = 0, unseen_paints = 0;
        const std::vector<std::uint8_t> seen = run_steps(false, c.steps, &seen_paints);
        const std::vector<std::uint8_t> unseen = run_steps(true, c.steps, &unseen_paints);
        // The sizes must match first. The pixels are then compared as one true or false, so a
        // mismatch does not print some thirty thousand bytes.
        ASSERT_EQ(seen.size(), unseen.size());
        EXPECT_TRUE(seen == unseen);
        // Fewer paints are allowed and more are not: putting work off must not add to it.
        EXPECT_LE(unseen_paints, seen_paints);
    }
}

TEST(UnseenWindows, TheLoopPaintsNothingUntilThePixelsAreRead)
{
    // Starts at a count that cannot occur, so the check below cannot pass unless run_steps has
    // written the result.
    int paints = -1;
    run_steps(true, {step::pump, step::recolour_all, step::pump}, &paints);
    // two windows, one read of the pixels: each painted once, with both due areas together
    EXPECT_EQ(paints, 2);
    start_colour_windows(true);
    g_paints = 0;
    g_base_colour = g_part_colour = plat_rgb(200, 10, 10);
    const plat_hwnd top = plat_create_window(0, "Test_colour", "", PLAT_WS_POPUP | PLAT_WS_VISIBLE,
                                             0, 0, 120, 90, 0, 0, 0, nullptr);
    pump();
    plat_msg m;
    // The window owes its first paint, but while unseen no paint message is offered, so a loop
    // waiting for work finds none.
    EXPECT_FALSE(plat_peek_message(&m, 0, 0, 0, PLAT_PM_NOREMOVE));
    EXPECT_EQ(g_paints, 0);
    // seen again, the owed paint is the loop's to make
    plat_set_windows_unseen(false);
    pump();
    EXPECT_EQ(g_paints, 1);
    // Pixel 3, 3 lies outside the part, and both colours are the same here, so it shows simply
    // that the paint reached the window.
    EXPECT_EQ(plat_window_raster(top)->pixel(3, 3), plat_rgb(200, 10, 10));
}

namespace {

int g_owed_drawings = 0;
// Draws through the ordinary window context, so using that context from inside an owed drawing
// must not set off the same drawing again; the counter would show it.
void owed_bar(plat_hwnd h)
{
    ++g_owed_drawings;
    draw_directly(h);
}

}  // namespace

// A drawing owed to a window is made once, before anything else draws on the window or reads its
// pixels and after the paint it owes; when the windows are seen again it is made at once; a
// null drawing forgets it.
TEST(UnseenWindows, AnOwedDrawingIsMadeOnceWhenThePixelsAreUsed)
{
    // The part gets the base colour as well, so a pixel is either base or black, and black means
    // the bar is on top.
    const plat_colour black = 0, base = plat_rgb(200, 10, 10);
    const auto start = [&] {
        start_colour_windows(true);
        g_base_colour = g_part_colour = base;
        g_owed_drawings = 0;
        const plat_hwnd h = plat_create_window(
            0, "Test_colour", "", PLAT_WS_POPUP | PLAT_WS_VISIBLE, 0, 0, 120, 90, 0, 0, 0, nullptr);
        pump();  // the first paint is owed
        return h;
    };
    // read: the owed paint, then the bar over it
    plat_hwnd h = start();
    plat_owe_drawing(h, owed_bar);
    // Owing the drawing must not run it yet; the count changes at the first read of the pixels
    // below.
    EXPECT_EQ(g_owed_drawings, 0);
    EXPECT_EQ(plat_window_raster(h)->pixel(10, 8), black);
    // Pixel 10, 8 is inside the bar and 100, 80 far outside it, so together they prove that the
    // paint was made and that the bar came after it.
    EXPECT_EQ(plat_window_raster(h)->pixel(100, 80), base);
    EXPECT_EQ(g_owed_drawings, 1);
    // a paint owed after it covers the bar; a drawing owed then shows over the paint, once
    plat_invalidate_rect(h, nullptr, true);
    // The bar has already been drawn and is no longer owed, so this later paint wipes it out and
    // nothing brings it back.
    plat_update_window(h);
    EXPECT_EQ(plat_window_raster(h)->pixel(10, 8), base);
    plat_invalidate_rect(h, nullptr, true);
    plat_update_window(h);
    plat_owe_drawing(h, owed_bar);
    EXPECT_EQ(plat_window_raster(h)->pixel(10, 8), black);
    // The second read must find the bar still there without drawing it again, so the total rises
    // from 1 to 2 and no further.
    EXPECT_EQ(plat_window_raster(h)->pixel(10, 8), black);
    EXPECT_EQ(g_owed_drawings, 2);
    // forgotten
    plat_owe_drawing(h, owed_bar);
    // Null takes back the drawing just owed, so the read below makes the paint alone and the count
    // stays at 2.
    plat_owe_drawing(h, nullptr);
    plat_invalidate_rect(h, nullptr, true);
    plat_update_window(h);
    EXPECT_EQ(plat_window_raster(h)->pixel(10, 8), base);
    EXPECT_EQ(g_owed_drawings, 2);
    // seen again: made at once
    h = start();
    // This read settles the first paint, so the drawing is the one thing still owed when the
    // windows are seen again.
    plat_window_raster(h);
    plat_owe_drawing(h, owed_bar);
    plat_set_windows_unseen(false);
    // Checked before the raster is read, so it is the switch itself that made the drawing.
    EXPECT_EQ(g_owed_drawings, 1);
    EXPECT_EQ(plat_window_raster(h)->pixel(10, 8), black);
    // The last windows are removed here because this test has no fixture to do it.
    plat_window_reset();
}

namespace {

// A child's window rectangle in its parent's client coordinates.
plat_rect desktop_rect(plat_hwnd child)
{
    // The rectangle comes in screen coordinates; both corners are converted through the parent,
    // which keeps the size and makes results comparable with the positions given at creation.
    plat_rect r{};
    plat_get_window_rect(child, &r);
    plat_point a{r.left, r.top}, b{r.right, r.bottom};
    plat_screen_to_client(plat_get_parent(child), &a);
    plat_screen_to_client(plat_get_parent(child), &b);
    return {a.x, a.y, b.x, b.y};
}

TEST_F(WindowTest, AChildsCaptionMovesItAndItsFrameSizesItWithTheMouse)
{
    const plat_hwnd frame = plat_create_window(0, "Test_top", "", PLAT_WS_OVERLAPPEDWINDOW, 0, 0,
                                               800, 600, 0, 0, 0, nullptr);
    const plat_hwnd client = plat_create_window(0, "MDICLIENT", "", PLAT_WS_CHILD | PLAT_WS_VISIBLE,
                                                0, 0, 700, 500, frame, 10000, 0, nullptr);
    const plat_hwnd child =
        plat_create_window(PLAT_WS_EX_MDICHILD, "Test_child", "1", PLAT_WS_OVERLAPPEDWINDOW, 100,
                           80, 300, 200, client, 0, 0, nullptr);
    ASSERT_TRUE(child);
    plat_show_window(frame, PLAT_SW_SHOWNORMAL);
    plat_show_window(child, PLAT_SW_SHOWNORMAL);
    plat_rect r{};
    plat_get_window_rect(child, &r);
    // The frame thickness and caption height place the sample points, so these stay on the
    // intended part if the metrics differ.
    const int b = plat_get_system_metric(PLAT_SM_CXFRAME);
    const int caption = plat_get_system_metric(PLAT_SM_CYCAPTION);
    // the parts of the window a point is on
    const struct {
        int x, y, hit;
    } points[] = {
        {r.left + 150, r.top + b + caption / 2, PLAT_HTCAPTION},
        {r.left + 150, r.top + 100, PLAT_HTCLIENT},
        {r.left + 1, r.top + 100, PLAT_HTLEFT},
        {r.right - 1, r.top + 100, PLAT_HTRIGHT},
        {r.left + 150, r.top + 1, PLAT_HTTOP},
        {r.left + 150, r.bottom - 1, PLAT_HTBOTTOM},
        {r.left + 1, r.top + 1, PLAT_HTTOPLEFT},
        {r.right - 1, r.bottom - 1, PLAT_HTBOTTOMRIGHT},
        {r.right - 2, r.bottom - caption, PLAT_HTBOTTOMRIGHT},  // the corner reaches along
        {r.right + 5, r.top + 100, PLAT_HTNOWHERE},
    };
    // Points are placed relative to the window's edges; the offset printed on failure tells which
    // row of the table went wrong.
    for (const auto& p : points)
        EXPECT_EQ(plat_send_message(child, PLAT_WM_NCHITTEST, 0, plat_make_lparam(p.x, p.y)),
                  plat_lresult(p.hit))
            << p.x - r.left << "," << p.y - r.top;

    // a press on the caption, the mouse moved by (40, 30) and let go: moved by that much
    auto drag = [&](int hit, plat_point from, int dx, int dy, bool escape) {
        // Mouse moves carry client coordinates, while the press below carries screen coordinates.
        // The conversion is done before the drag, while the child is still where the press finds
        // it.
        plat_point at{from.x + dx, from.y + dy};
        plat_screen_to_client(child, &at);
        plat_post_message(child, PLAT_WM_MOUSEMOVE, PLAT_MK_LBUTTON, plat_make_lparam(at.x, at.y));
        if (escape) plat_post_message(child, PLAT_WM_KEYDOWN, PLAT_VK_ESCAPE, 0);
        plat_post_message(child, PLAT_WM_LBUTTONUP, 0, plat_make_lparam(at.x, at.y));
        // The press goes last, with the move and the release already queued, so whatever it starts
        // finds the rest of the drag waiting. Sent first, it would find no mouse input to follow.
        // The loop below dispatches anything left over.
        plat_send_message(child, PLAT_WM_NCLBUTTONDOWN, plat_wparam(hit),
                          plat_make_lparam(from.x, from.y));
        plat_msg m;
        while (plat_peek_message(&m, 0, 0, 0, PLAT_PM_REMOVE)) plat_dispatch_message(&m);
        return desktop_rect(child);
    };
    plat_rect moved = drag(PLAT_HTCAPTION, {r.left + 150, r.top + 10}, 40, 30, false);
    EXPECT_EQ(moved.left, 100 + 40);
    EXPECT_EQ(moved.top, 80 + 30);
    EXPECT_EQ(moved.width(), 300);
    // One drag gives one start and one end, and the mouse capture must be free afterwards or later
    // input would keep going to the child.
    EXPECT_EQ(count(child, PLAT_WM_ENTERSIZEMOVE), 1);
    EXPECT_EQ(count(child, PLAT_WM_EXITSIZEMOVE), 1);
    EXPECT_EQ(plat_get_capture(), 0u);
    // the bottom right corner by (50, -20): sized, the top left corner stays
    plat_get_window_rect(child, &r);
    plat_rect sized = drag(PLAT_HTBOTTOMRIGHT, {r.right - 1, r.bottom - 1}, 50, -20, false);
    EXPECT_EQ(sized.left, 140);
    EXPECT_EQ(sized.top, 110);
    // 300 + 50 gives a width of 350, and 200 - 20 a height of 180.
    EXPECT_EQ(sized.width(), 350);
    EXPECT_EQ(sized.height(), 180);
    // the left edge: the right edge stays
    plat_get_window_rect(child, &r);
    sized = drag(PLAT_HTLEFT, {r.left + 1, r.top + 100}, -30, 0, false);
    // The left edge goes from 140 to 110 while the right stays at 490, so the child widens instead
    // of moving.
    EXPECT_EQ(sized.left, 110);
    EXPECT_EQ(sized.right, 140 + 350);
    // Esc puts the window back where the press found it
    plat_get_window_rect(child, &r);
    // Taken just before the press, this is the place to which Esc must return the child, though
    // the mouse had already moved by 70, 70.
    const plat_rect kept = desktop_rect(child);
    const plat_rect back = drag(PLAT_HTCAPTION, {r.left + 100, r.top + 10}, 70, 70, true);
    EXPECT_EQ(back.left, kept.left);
    EXPECT_EQ(back.top, kept.top);
    // a maximised window neither moves nor sizes
    plat_show_window(child, PLAT_SW_MAXIMIZE);
    // The point lay on the left sizing edge before the child was maximised. The check asks just
    // that it no longer does, whatever else the hit test answers.
    EXPECT_EQ(plat_send_message(child, PLAT_WM_NCHITTEST, 0,
                                plat_make_lparam(r.left + 1, r.top + 100)) == PLAT_HTLEFT,
              false);
}

}  // namespace
