// Graphic window management, the graphic mouse, panning and the message line, on the window
// framework built headlessly with the graphics layer behind it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/graphic_menu_flags.h"
#include "app/graphic_output_windows.h"
#include "app/graphic_window_services.h"
#include "app/main_loop.h"
#include "app/message_line.h"
#include "app/message_window_services.h"
#include "app/prefs_access.h"
#include "app/prefs_store.h"
#include "app/sliders.h"
#include "app/window_framework.h"
#include "app/window_show.h"
#include "output/graphic_mouse.h"
#include "output/graphic_windows.h"
#include "output/graphics_context.h"
#include "platform/message_box.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/table_files.h"
#include "runtime/text_output.h"
#include "tests/support/headless_program.h"
#include "tests/support/test_dir.h"

namespace {

std::vector<std::string> boxes, reported;
struct box_seen {
    double x0, y0, x1, y1;
    int calls = 0;
} box;

int box_handler(double x0, double y0, double x1, double y1)
{
    box = {x0, y0, x1, y1, box.calls + 1};
    return 0;
}

class GraphicWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat_window_reset();
        plat_freeze_clock(true);
        window_framework_reset();
        graphics_reset_all();
        text_output_reset();
        std::fill(std::begin(flag_bits), std::end(flag_bits), 0);
        gr_mouse_forget(0);
        gr_output_window = 0;
        runtime_ready = 1;
        frame_alive = 0;
        root_directory = VK_ROOT_DIR;
        table_choice_flags = 1;
        ASSERT_EQ(msg_open(), 0);
        ASSERT_EQ(headless_frame_laid_out(), 0);
        graphic_window_service.context_create = gr_context_create;
        graphic_window_service.paint = gr_window_paint;
        graphic_window_service.resized = gr_window_resized;
        graphic_window_service.zoom = gr_window_zoom;
        graphic_output_windows_install();
        graphic_mouse_install();
        message_line_install();
        boxes.clear();
        reported.clear();
        box = {};
        plat_set_message_box_policy(
            [](const char*, const char* text, int, void*) {
                boxes.push_back(text);
                return int(PLAT_IDOK);
            },
            nullptr);
        report_error_sink = [](int, const char* text) { reported.push_back(text); };
    }
    void TearDown() override
    {
        plat_set_message_box_policy(nullptr, nullptr);
        report_error_sink = message_show_default;
        graphic_window_service = {};
        message_window_service = {};
        message_output_service.message_window = nullptr;
        frame_alive = 0;
        prefs_release();
        output_set_sink(nullptr);
        plat_freeze_clock(false);
        gr_mouse_forget(0);
        graphics_reset_all();
    }
    static bool close_greyed(int n)
    {
        const plat_hmenu m = plat_get_system_menu(window_slots[n + 6].window, false);
        return (plat_get_menu_state(m, PLAT_SC_CLOSE, PLAT_MF_BYCOMMAND) & int(PLAT_MF_GRAYED)) !=
               0;
    }
    static int open_windows()
    {
        int k = 0;
        for (int n = 1; n <= 33; ++n) k += window_slots[n + 6].state ? 1 : 0;
        return k;
    }
    // Window 1 of 400 x 250 holding a picture with the world 0..1 on both axes.
    static void picture_window()
    {
        ASSERT_EQ(select_output_window(1, 0, 0, 400, 250), 0);
        plat_rect r;
        plat_get_client_rect(window_slots[7].client_area, &r);
        ASSERT_EQ(r.width(), 400);
        ASSERT_EQ(r.height(), 250);
        gr_begin(1);
        view_record world{0, 1, 0, 1, 0};
        ASSERT_EQ(gr_window(1, 2, &world), 0);
        gr_move(0.1, 0.1);
        gr_draw(0.9, 0.9);
        gr_update(0);
        flag_set(GR_FLAG_PICTURE);
    }
    static void pump()
    {
        plat_msg m;
        while (plat_peek_message(&m, 0, 0, 0, PLAT_PM_REMOVE)) plat_dispatch_message(&m);
    }
    static bool scroll_bar_shown()
    {
        return (plat_get_window_long(frame_state.message_scroll, PLAT_GWL_STYLE) &
                PLAT_WS_VISIBLE) != 0;
    }
    static plat_lparam at(int x, int y) { return plat_make_lparam(x, y); }
};

}  // namespace

TEST_F(GraphicWindows, SelectingWindowZeroOpensTheFirstClosedOrKeepsTheCurrent)
{
    for (int n = 1; n <= 3; ++n) ASSERT_EQ(select_output_window(n, 0, 0, 0, 0), 0);
    EXPECT_EQ(select_output_window(0, 0, 0, 0, 0), 0);
    EXPECT_EQ(gr_output_window, 4);
    EXPECT_EQ(window_slots[10].state, 1u);
    for (int n = 5; n <= 32; ++n) select_output_window(n, 0, 0, 0, 0);
    select_output_window(17, 0, 0, 0, 0);  // already open: its slot
    EXPECT_EQ(gr_output_window, 17);
    EXPECT_EQ(select_output_window(0, 0, 0, 0, 0), 17 + 6);
    EXPECT_EQ(gr_output_window, 17);
    EXPECT_EQ(open_windows(), 32);
    // the current window is marked in its caption only
    EXPECT_NE(plat_get_window_text(window_slots[23].window).find(" *"), std::string::npos);
    EXPECT_EQ(plat_get_window_text(window_slots[8].window).find(" *"), std::string::npos);
}

TEST_F(GraphicWindows, WindowNumbersOutsideTheRangeChangeNothing)
{
    ASSERT_EQ(select_output_window(2, 0, 0, 0, 0), 0);
    EXPECT_EQ(select_output_window(35, 0, 0, 0, 0), 0);
    EXPECT_EQ(select_output_window(99, 0, 0, 0, 0), 0);
    EXPECT_EQ(gr_output_window, 2);
    EXPECT_EQ(open_windows(), 1);
    gr_window_close(40);
    gr_window_lock(1, 77);
    EXPECT_EQ(gr_window_locked(), 0);
}

TEST_F(GraphicWindows, TheLastWindowStaysAndTheSurvivorGreysItsClose)
{
    ASSERT_EQ(select_output_window(1, 0, 0, 0, 0), 0);
    gr_window_close(1);
    EXPECT_EQ(window_slots[7].state, 1u);  // the only window stays
    EXPECT_EQ(gr_output_window, 1);
    ASSERT_EQ(select_output_window(2, 0, 0, 0, 0), 0);
    EXPECT_FALSE(close_greyed(1));
    EXPECT_FALSE(close_greyed(2));
    gr_window_set_title("kept");
    gr_window_close(2);  // the current one: window 1 becomes current
    EXPECT_EQ(window_slots[8].state, 0u);
    EXPECT_EQ(window_slots[8].title[0], '\0');
    EXPECT_EQ(gr_output_window, 1);
    EXPECT_TRUE(close_greyed(1));
    // closing through the framework's entry (the window's Close) behaves the same
    ASSERT_EQ(select_output_window(3, 0, 0, 0, 0), 0);
    plat_send_message(window_slots[9].window, PLAT_WM_CLOSE, 0, 0);
    EXPECT_EQ(window_slots[9].state, 0u);
    EXPECT_TRUE(close_greyed(1));
}

// Windows 1, 2 and 3 opened in turn, then window 2, the command strip and window 3 activated
// (3 active and current, the strip and 2 behind it): closing 3 brings 2 forward, active and
// current, not the strip and not 1, the lowest number; closing a window behind the others
// changes neither.
TEST_F(GraphicWindows, AfterAClosureTheWindowBroughtForwardIsActiveAndCurrent)
{
    for (int n = 1; n <= 3; ++n) ASSERT_EQ(select_output_window(n, 0, 0, 0, 0), 0);
    auto active = [] {
        return plat_hwnd(plat_send_message(frame_state.mdi_client, PLAT_WM_MDIGETACTIVE, 0, 0));
    };
    auto outer = [](int n) {
        const window_slot& s = window_slots[n + 6];
        return s.outer_window ? s.outer_window : s.window;
    };
    ASSERT_EQ(active(), outer(3));
    // the command strip, which every command raises, lies right behind window 3
    const plat_hwnd strip = window_slots[SLOT_SHEET].outer_window;
    ASSERT_NE(strip, plat_hwnd{});
    plat_show_window(strip, PLAT_SW_SHOWNA);
    plat_send_message(frame_state.mdi_client, PLAT_WM_MDIACTIVATE, outer(2), 0);
    plat_send_message(frame_state.mdi_client, PLAT_WM_MDIACTIVATE, strip, 0);
    plat_send_message(frame_state.mdi_client, PLAT_WM_MDIACTIVATE, outer(3), 0);
    gr_window_close(3);
    EXPECT_EQ(window_slots[9].state, 0u);
    EXPECT_EQ(active(), outer(2));
    EXPECT_EQ(gr_output_window, 2);
    EXPECT_NE(plat_get_window_text(outer(2)).find(" *"), std::string::npos);  // marked current
    EXPECT_EQ(plat_get_window_text(outer(1)).find(" *"), std::string::npos);
    // a window behind the others closed: the active and current one stays so
    ASSERT_EQ(select_output_window(4, 0, 0, 0, 0), 0);
    ASSERT_EQ(active(), outer(4));
    gr_window_close(1);
    EXPECT_EQ(window_slots[7].state, 0u);
    EXPECT_EQ(active(), outer(4));
    EXPECT_EQ(gr_output_window, 4);
}

TEST_F(GraphicWindows, ALockedWindowRefusesDrawingAndTitlesKeep47Characters)
{
    ASSERT_EQ(select_output_window(1, 0, 0, 0, 0), 0);
    gr_window_lock(1, 0);
    EXPECT_EQ(gr_window_locked(), 1);
    EXPECT_EQ(graphic_window_service.locked(7), 1);
    gr_begin(1);
    gr_move(0, 0);
    gr_draw(1, 1);
    gr_update(0);
    ASSERT_FALSE(reported.empty());
    EXPECT_EQ(graphics.contexts[1].list_write, 0u);  // nothing recorded
    EXPECT_NE(plat_get_window_text(window_slots[7].window).find(msg_text(-221, nullptr)),
              std::string::npos);
    gr_window_lock(0, 0);
    EXPECT_EQ(gr_window_locked(), 0);
    const std::string sixty(60, 'T');
    gr_window_set_title(sixty.c_str());
    EXPECT_EQ(std::string(window_slots[7].title), std::string(47, 'T'));
    gr_window_toggle_option(0);
    EXPECT_EQ(graphic_window_service.reversed_background(7), 1);
    gr_window_toggle_option(0);
    EXPECT_EQ(graphic_window_service.reversed_background(7), 0);
}

TEST_F(GraphicWindows, TheEditWindowKeeps63999Characters)
{
    ASSERT_EQ(edit_window_create(SLOT_EDIT), 0);
    ASSERT_EQ(edit_window_output_begin(2), 0);
    EXPECT_EQ(output_slot, int(SLOT_EDIT));
    EXPECT_EQ(edit_window_output_begin(3), -9999);
    const std::string text(64010, 'e');
    edit_window_write(text.c_str(), 0);
    EXPECT_EQ(edit_window_overflow, 1);
    EXPECT_NE(edit_window_write("more", 1), 0);  // further writes are ignored
    EXPECT_EQ(edit_window_text().size(), 63999u);
    // mode 1 appends after the caret's line, here the end of the text
    edit_window_clear();
    edit_window_overflow = 0;
    edit_window_write("one", 1);
    edit_window_write("two", 0);
    const plat_hwnd e = window_slots[SLOT_EDIT].client_area;
    plat_send_message(e, PLAT_EM_SETSEL, 6, 6);  // inside "two"
    ASSERT_EQ(edit_window_output_begin(1), 0);
    edit_window_write("three", 1);
    EXPECT_EQ(edit_window_text(), "one\ntwothree\n");
}

// A text file read into the edit window ends its output block there: the text window takes
// the output again, and a file too long for the window is reported once with -62.
TEST_F(GraphicWindows, AFileReadIntoTheEditWindowGivesTheOutputBack)
{
    ASSERT_EQ(edit_window_create(SLOT_EDIT), 0);
    output_set_sink(&frame_output_sink);
    active_text_window = 1;
    output_slot = 1;
    const std::filesystem::path dir = make_temp_dir("vk_edit_output");
    ASSERT_FALSE(dir.empty());
    std::ofstream(dir / "short.txt") << "one\ntwo\n";
    std::ofstream(dir / "long.txt") << std::string(64010, 'e');
    EXPECT_EQ(print_text_file((dir / "short.txt").c_str(), 1), 0);
    EXPECT_EQ(edit_window_text(), "one\ntwo\n");
    EXPECT_EQ(output_slot, 1);
    EXPECT_EQ(print_text_file((dir / "long.txt").c_str(), 1), -62);
    EXPECT_EQ(output_slot, 1);
    EXPECT_EQ(edit_window_text().size(), 63999u);
    EXPECT_EQ(print_text_file((dir / "short.txt").c_str(), 1), 0);  // reported once
    std::filesystem::remove_all(dir);
}

// Running the current window's stored command again selects that window and brings it to the
// top, not a new window.
TEST_F(GraphicWindows, ACommandRunAgainBringsItsWindowToTheTop)
{
    graphics_windows_install();  // the windows' command records
    ASSERT_EQ(select_output_window(1, 0, 0, 0, 0), 0);
    ASSERT_EQ(select_output_window(2, 0, 0, 0, 0), 0);
    graphics.contexts[2].command.command_number = 1;
    top_slot = -1;
    EXPECT_EQ(window_command_rerun(), 0);
    EXPECT_EQ(top_slot, 8);
    EXPECT_EQ(gr_output_window, 2);
    EXPECT_EQ(open_windows(), 2);
    dispatch_service.select_output_window = nullptr;
    dispatch_service.graphic_window_record = nullptr;
    dispatch_service.graphic_window_open = nullptr;
}

// The caption follows the window's stored command: an empty command text clears the window's
// title, the command text itself is no title, and the title part of "title:command" is.
TEST_F(GraphicWindows, TheStoredCommandSetsOrClearsTheWindowsTitle)
{
    graphics_windows_install();  // the windows' command records
    ASSERT_EQ(select_output_window(1, 0, 0, 0, 0), 0);
    const window_slot& s = window_slots[7];
    auto caption = [&] { return plat_get_window_text(s.outer_window ? s.outer_window : s.window); };
    gr_window_set_title("Old");
    ASSERT_NE(caption().find(" - Old"), std::string::npos) << caption();
    gfx_window_command_set("", 0, 0, nullptr);
    EXPECT_STREQ(s.title, "");
    EXPECT_EQ(caption().find("Old"), std::string::npos) << caption();
    gfx_window_command_set("spot_diagram 3", 0, 0, nullptr);
    EXPECT_STREQ(s.title, "");
    EXPECT_EQ(caption().find("spot_diagram"), std::string::npos) << caption();
    dispatch_service.graphic_window_title(1, "Spots");
    EXPECT_STREQ(s.title, "Spots");
    EXPECT_NE(caption().find(" - Spots"), std::string::npos) << caption();
    dispatch_service.select_output_window = nullptr;
    dispatch_service.graphic_window_title = nullptr;
    dispatch_service.graphic_window_record = nullptr;
    dispatch_service.graphic_window_open = nullptr;
}

TEST_F(GraphicWindows, ADraggedBoxReachesTheHandlerInWorldUnitsAfterTheDoubleClickTime)
{
    picture_window();
    gr_set_box_handler(1, box_handler);
    gr_mouse_event(1, PLAT_WM_LBUTTONDOWN, PLAT_MK_LBUTTON, at(80, 50));
    plat_advance_clock(100);
    gr_mouse_event(1, PLAT_WM_LBUTTONUP, 0, at(240, 150));
    EXPECT_TRUE(flag_test(GR_FLAG_OUTPUT_SUPPRESSED));
    plat_advance_clock(GR_DOUBLE_CLICK_MS - 100 - 1);
    pump();
    EXPECT_EQ(box.calls, 0);  // the click timer still runs
    plat_advance_clock(1);
    pump();
    ASSERT_EQ(box.calls, 1);
    EXPECT_NEAR(box.x0, 0.2, 1e-4);
    EXPECT_NEAR(box.y0, 0.8, 1e-4);
    EXPECT_NEAR(box.x1, 0.6, 1e-4);
    EXPECT_NEAR(box.y1, 0.4, 1e-4);
    EXPECT_FALSE(flag_test(GR_FLAG_OUTPUT_SUPPRESSED));
}

// While a command line runs, a right press opens no popup and a left press starts no drag:
// the release reaches no box handler. Once the command has ended both work again.
TEST_F(GraphicWindows, WhileACommandRunsAPressNeitherPopsUpNorDrags)
{
    picture_window();
    gr_set_box_handler(1, box_handler);
    static int popups = 0;
    popups = 0;
    graphic_mouse_service.popup = [](int, int, int) { ++popups; };
    main_loop_install();
    auto right_click = [] {
        gr_mouse_event(1, PLAT_WM_RBUTTONDOWN, 0, at(80, 50));
        gr_mouse_event(1, PLAT_WM_RBUTTONUP, 0, at(80, 50));
    };
    auto left_drag = [] {
        gr_mouse_event(1, PLAT_WM_LBUTTONDOWN, PLAT_MK_LBUTTON, at(80, 50));
        plat_advance_clock(100);
        gr_mouse_event(1, PLAT_WM_LBUTTONUP, 0, at(240, 150));
        plat_advance_clock(GR_DOUBLE_CLICK_MS);
        pump();
    };
    command_executing = 1;
    right_click();
    left_drag();
    EXPECT_EQ(popups, 0);
    EXPECT_EQ(box.calls, 0);
    command_executing = 0;
    right_click();
    left_drag();
    EXPECT_EQ(popups, 1);
    EXPECT_EQ(box.calls, 1);
    graphic_mouse_service.popup = nullptr;
    graphic_mouse_service.command_running = nullptr;
    dispatch_service.command_string_begin = nullptr;
}

// The slider window shown by the layout of its sliders counts as open for the run time (the
// menus' condition flag 6), and no longer once the sliders are cleared.
TEST_F(GraphicWindows, TheSliderWindowIsOpenWhileItShowsSliders)
{
    ASSERT_EQ(slider_window_create(SLOT_SLIDER), 0);
    ASSERT_NE(window_slots[SLOT_SLIDER].window, 0u);
    sliders_install();
    picture_window();
    EXPECT_EQ(ctl_window_open(), 0);
    ASSERT_EQ(slider_add(SLIDER_REAL, 1, 7, "x", nullptr, 0, 1, 0.5, 0, ""), 0);
    slider_window_layout();
    EXPECT_EQ(ctl_window_open(), 1);
    gr_menu_flags_update();
    EXPECT_TRUE(flag_test(flag::slider_window_open));
    slider_clear_all();
    EXPECT_EQ(ctl_window_open(), 0);
    gr_menu_flags_update();
    EXPECT_FALSE(flag_test(flag::slider_window_open));
    dispatch_service.slider_window_open = nullptr;
}

TEST_F(GraphicWindows, ADoubleClickUnzoomsOrReportsTheLock)
{
    picture_window();
    gr_set_box_handler(1, box_handler);
    gr_set_zoom(2, -1, -1);
    ASSERT_EQ(graphics.contexts[1].zoom, 2000);
    auto double_click = [&] {
        gr_mouse_event(1, PLAT_WM_LBUTTONDOWN, PLAT_MK_LBUTTON, at(100, 100));
        plat_advance_clock(50);
        gr_mouse_event(1, PLAT_WM_LBUTTONUP, 0, at(100, 100));
        plat_advance_clock(50);
        gr_mouse_event(1, PLAT_WM_LBUTTONDBLCLK, PLAT_MK_LBUTTON, at(100, 100));
        gr_mouse_event(1, PLAT_WM_LBUTTONUP, 0, at(100, 100));
        plat_advance_clock(1000);
        pump();
    };
    gr_window_lock(1, 1);
    double_click();
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0], msg_text(-220, nullptr));
    EXPECT_EQ(graphics.contexts[1].zoom, 2000);
    gr_window_lock(0, 1);
    double_click();
    EXPECT_EQ(graphics.contexts[1].zoom, 1000);
    EXPECT_EQ(box.calls, 0);  // a double click is not a click
}

TEST_F(GraphicWindows, APressOutsideTheCurrentWindowDoesNothing)
{
    picture_window();
    ASSERT_EQ(select_output_window(2, 0, 0, 0, 0), 0);
    gr_set_box_handler(1, box_handler);
    gr_mouse_event(1, PLAT_WM_LBUTTONDOWN, PLAT_MK_LBUTTON, at(80, 50));
    gr_mouse_event(1, PLAT_WM_LBUTTONUP, 0, at(240, 150));
    plat_advance_clock(1000);
    pump();
    EXPECT_EQ(box.calls, 0);
    EXPECT_FALSE(plat_timer_exists(0, GR_CLICK_TIMER));
}

TEST_F(GraphicWindows, PixelsToViewFollowTheZoom)
{
    picture_window();
    double u = 0, v = 0;
    ASSERT_EQ(gr_pixel_to_view(1, 100, 50, &u, &v), 0);
    EXPECT_DOUBLE_EQ(u, 0.25);
    EXPECT_DOUBLE_EQ(v, 0.2);
    gr_set_zoom(2, -1, -1);
    // the scroll bars of the zoomed view take room: size the drawing area to 400 x 250 again
    ASSERT_EQ(select_output_window(1, 0, 0, 400, 250), 7);
    ASSERT_EQ(graphics.contexts[1].width, 400);
    ASSERT_EQ(graphics.contexts[1].height, 250);
    ASSERT_EQ(gr_pixel_to_view(1, 100, 50, &u, &v), 0);
    EXPECT_DOUBLE_EQ(u, 0.375);
    EXPECT_DOUBLE_EQ(v, 0.35);
    EXPECT_EQ(gr_pixel_to_view(1, 401, 50, &u, &v), -1);
    EXPECT_EQ(gr_pixel_to_view(1, -1, 50, &u, &v), -1);
}

TEST_F(GraphicWindows, ScrollBarsPanTheZoomedView)
{
    picture_window();
    gr_set_zoom(2, 0.25, -1);
    const int slot = 7;
    auto centre_x = [] { return graphics.contexts[1].view_centre_x / 10000.0; };
    auto centre_y = [] { return 1 - graphics.contexts[1].view_centre_y / 10000.0; };
    ASSERT_DOUBLE_EQ(centre_x(), 0.25);
    graphic_window_service.scroll(slot, PLAT_WM_HSCROLL, PLAT_SB_PAGEDOWN, 0);
    EXPECT_DOUBLE_EQ(centre_x(), 0.75);
    graphic_window_service.scroll(slot, PLAT_WM_HSCROLL, PLAT_SB_PAGEDOWN, 0);
    EXPECT_DOUBLE_EQ(centre_x(), 0.75);
    graphic_window_service.scroll(slot, PLAT_WM_VSCROLL, plat_make_wparam(PLAT_SB_THUMBTRACK, 250),
                                  0);
    EXPECT_DOUBLE_EQ(centre_y(), 0.75);
    // at 16000 a line step is 62 / 60 = 1 thousandth, the coarse step 62 / 20 = 3
    gr_set_zoom(8, 0.5, 0.5);
    ASSERT_EQ(graphics.contexts[1].zoom, 16000);
    graphic_window_service.scroll(slot, PLAT_WM_HSCROLL, plat_make_wparam(PLAT_SB_LINERIGHT, 1), 0);
    EXPECT_DOUBLE_EQ(centre_x(), 0.501);
    graphic_window_service.scroll(slot, PLAT_WM_HSCROLL, plat_make_wparam(PLAT_SB_LINERIGHT, 2), 0);
    EXPECT_DOUBLE_EQ(centre_x(), 0.504);
}

TEST_F(GraphicWindows, MessagesTakeOneOrTwoLinesOfThePromptLabel)
{
    const plat_hwnd label = window_slots[SLOT_FRAME].prompt_label;
    ASSERT_NE(label, 0u);
    auto label_height = [&] {
        plat_rect r;
        plat_get_window_rect(label, &r);
        return r.height();
    };
    EXPECT_EQ(message_window_show(0, "A\n"), 0);
    EXPECT_EQ(plat_get_window_text(label), "A");
    EXPECT_EQ(message_second_line(), "");
    EXPECT_EQ(label_height(), frame_state.variable_height);
    EXPECT_EQ(message_window_show(1, "a\nb"), 0);
    EXPECT_EQ(message_first_line(), "a");
    EXPECT_EQ(message_second_line(), "b");
    EXPECT_EQ(plat_get_window_text(label), "a\nb");
    EXPECT_EQ(label_height(), 2 * frame_state.variable_height);
    EXPECT_FALSE(scroll_bar_shown());
    // too wide: the scroll bar shows, and a line step hides one character
    const std::string wide(2000, 'w');
    message_window_show(0, wide.c_str());
    EXPECT_TRUE(scroll_bar_shown());
    message_scroll(PLAT_SB_LINERIGHT);
    EXPECT_EQ(message_scroll_position(), 1);
    EXPECT_EQ(plat_get_window_text(label), wide.substr(1));
    message_scroll(PLAT_SB_LINELEFT);
    message_scroll(PLAT_SB_LINELEFT);
    EXPECT_EQ(message_scroll_position(), 0);
    prompt_label_clear(0);
    EXPECT_EQ(plat_get_window_text(label), " ");
    EXPECT_FALSE(scroll_bar_shown());
    EXPECT_TRUE(boxes.empty());
}

TEST_F(GraphicWindows, ErrorsRaiseABoxUnlessNoErrorBoxesIsOn)
{
    const plat_hwnd label = window_slots[SLOT_FRAME].prompt_label;
    // without a display the line shows errors too
    EXPECT_EQ(message_window_show(2, "no display"), 0);
    EXPECT_TRUE(boxes.empty());
    plat_set_display_present(true);
    message_window_show(0, "before");
    EXPECT_EQ(message_window_show(2, "bad thing"), int(PLAT_IDOK));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "bad thing");
    EXPECT_EQ(plat_get_window_text(label), "before");
    ASSERT_EQ(pref_set_flag(73, 1), 0);
    EXPECT_EQ(message_window_show(2, "shown in the line"), 0);
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(plat_get_window_text(label), "shown in the line");
    // the run time's reports reach the line through the message hook
    report_error_sink = message_show_default;
    message_show_default(2, "from the run time");
    EXPECT_EQ(plat_get_window_text(label), "from the run time");
}

// Information and errors sound once each, an error also when it stays in the line because
// No_error_boxes is on or there is no display; plain messages are silent.
TEST_F(GraphicWindows, InformationAndErrorsBeep)
{
    static int beeps;
    beeps = 0;
    plat_set_beep_sound([] { ++beeps; });
    struct {
        int kind;
        bool display, no_boxes;
        int beeps;
    } cases[] = {
        {0, false, false, 0}, {1, false, false, 1}, {2, false, false, 1},
        {2, true, true, 1},   {2, true, false, 1},  {1, true, false, 1},
    };
    for (const auto& c : cases) {
        beeps = 0;
        plat_set_display_present(c.display);
        ASSERT_EQ(pref_set_flag(73, c.no_boxes ? 1 : 0), 0);
        message_window_show(c.kind, "a message");
        EXPECT_EQ(beeps, c.beeps) << c.kind << c.display << c.no_boxes;
    }
    plat_set_display_present(false);
    plat_set_beep_sound(nullptr);
}
