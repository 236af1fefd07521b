// The whole program in this process on a private X server, driven as a user would drive it:
// keys typed into the frame with synthetic X events run a command line, the text window's
// pixels on the server equal the layer's raster of that window, resizing the X window
// resizes the frame and its children, a right press opens the text window's popup menu as a
// window whose item is clicked, a copy from the command line reaches another X client, and the
// close button ends the run through the exit.
// The test program lives in a folder of its own whose bin and public folders lead to the
// built tables, so that the program finds them as it finds them beside itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app/front_end.h"
#include "app/program_services.h"
#include "app/startup.h"
#include "app/window_framework.h"
#include "output/text_window.h"
#include "output/window_slots.h"
#include "platform/display_x11.h"
#include "platform/popup_menu.h"
#include "runtime/lists.h"
#include "tests/support/x_server.h"

namespace fs = std::filesystem;

namespace {

// What the program's own loop saw, written by a timer inside it, read by the test after it.
struct observations {
    std::atomic<bool> splash_closed{false};
    std::atomic<bool> answered{false};  // the line ring holds 42
    std::atomic<bool> pixels_equal{false};
    std::atomic<int> compared_pixels{0};
    std::atomic<int> resize_wanted_w{0}, resize_wanted_h{0};
    std::atomic<bool> resized{false};
    std::atomic<int> frame_w{0}, frame_h{0}, mdi_w{0}, mdi_h{0};
    // the text window's middle in the frame's X window; its popup menu's X window and the
    // middle of its item that clears the window there; the window cleared
    std::atomic<int> text_x{-1}, text_y{-1};
    std::atomic<unsigned long> menu_xid{0};
    std::atomic<int> clear_x{-1}, clear_y{-1};
    std::atomic<bool> cleared{false};
};
observations seen;

bool ring_holds(int type, const char* text)
{
    for (int n = 0;; ++n) {
        const char* line = text_window_line(type, n);
        if (!line) return false;
        if (std::string(line).find(text) != std::string::npos) return true;
    }
}

// The text area of text window 1: its composition against the block of the frame's X window
// at its place.
void compare_text_window()
{
    const plat_hwnd area = window_slots[SLOT_TEXT_1].client_area;
    if (!area) return;
    display_x11_sync();
    const plat_raster mine = plat_compose_window(area);
    plat_point at{0, 0}, origin{0, 0};
    plat_client_to_screen(area, &at);
    plat_client_to_screen(frame_state.frame, &origin);
    plat_raster theirs;
    // the frame's X window holds its menu band above the client area
    const int band = display_x11_band_height(frame_state.frame);
    if (!display_x11_read_back(frame_state.frame, at.x - origin.x, at.y - origin.y + band,
                               mine.width, mine.height, &theirs))
        return;
    seen.compared_pixels = mine.width * mine.height;
    seen.pixels_equal = theirs.rgb == mine.rgb;
}

// Where the popup menu of the text window shows its item that clears the window.
void find_clear_item()
{
    const plat_hwnd menu = plat_popup_menu_window();
    if (!menu || seen.menu_xid || !display_x11_window_of(menu)) return;
    for (int k = 0; k < current_list_count && k < int(list_item_names.size()); ++k) {
        const char* name = list_item_names[size_t(k)];
        plat_rect item{}, outer{};
        if (!name || std::string(name).rfind("{clr}", 0) != 0 ||
            !plat_popup_menu_item_rect(unsigned(k + 1), &item))
            continue;
        plat_get_window_rect(menu, &outer);
        plat_point client{0, 0};
        plat_client_to_screen(menu, &client);
        seen.clear_x = client.x - outer.left + (item.left + item.right) / 2;
        seen.clear_y = client.y - outer.top + (item.top + item.bottom) / 2;
        seen.menu_xid = display_x11_window_of(menu);
    }
}

void watch(plat_hwnd, unsigned, std::uintptr_t, std::uint32_t)
{
    if (!frame_state.frame) return;
    find_clear_item();
    if (seen.answered && !seen.cleared && !ring_holds(1, "42")) seen.cleared = true;
    if (const plat_hwnd area = window_slots[SLOT_TEXT_1].client_area; area && seen.text_x < 0) {
        plat_rect r{};
        plat_get_client_rect(area, &r);
        // a point near the top of the text: the frame made smaller hides the area's lower part
        plat_point at{r.width() / 2, std::min(r.height() / 2, 40)}, origin{0, 0};
        plat_client_to_screen(area, &at);
        plat_client_to_screen(frame_state.frame, &origin);
        seen.text_y = at.y - origin.y + display_x11_band_height(frame_state.frame);
        seen.text_x = at.x - origin.x;
    }
    if (!frame_state.splash) seen.splash_closed = true;
    if (!seen.answered && ring_holds(1, "42")) {
        compare_text_window();
        seen.answered = true;
    }
    if (seen.resize_wanted_w && !seen.resized) {
        plat_rect client, mdi;
        plat_get_client_rect(frame_state.frame, &client);
        // the X window is the menu band and the client area
        const int shown_h = client.height() + display_x11_band_height(frame_state.frame);
        if (client.width() == seen.resize_wanted_w && shown_h == seen.resize_wanted_h) {
            plat_get_client_rect(frame_state.mdi_client, &mdi);
            seen.frame_w = client.width();
            seen.frame_h = shown_h;
            seen.mdi_w = mdi.width();
            seen.mdi_h = mdi.height();
            seen.resized = true;
        }
    }
}

}  // namespace

TEST(DisplayProgram, TypedLineRunsShowsItsPixelsResizesAndClosesThroughTheExit)
{
    test_x_server server;
    std::string why;
    if (!server.start(&why)) GTEST_SKIP() << why;
    char tmpl[] = "/tmp/vk_display_program_XXXXXX";
    const fs::path dir = mkdtemp(tmpl);
    const fs::path data = dir / "data";
    fs::create_directories(data / "bin" / "glc");
    std::ofstream(data / "bin" / "glc" / "private.glc") << "1 0 Private\n";
    setenv("DISPLAY", server.name().c_str(), 1);
    setenv("VKDATA", data.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);

    char name[] = "veskapp";
    char* argv[] = {name, nullptr};
    ASSERT_TRUE(front_end_install(false));
    program_services_install();
    plat_set_timer(0, 0, 40, watch);  // runs in the program's loop (and in its nested ones)

    std::string trouble, copied;
    std::thread user([&] {
        const Window frame = server.wait_window("VESK", 20000);
        if (!frame) {
            trouble = "no frame window";
            return;
        }
        // the splash phase ends on its own (its timer) before anyone types
        if (!test_x_server::wait_until([] { return seen.splash_closed.load(); }, 10000))
            trouble = "the splash stayed";
        server.focus(frame);
        server.type("print(6*7)\n");
        if (!test_x_server::wait_until([] { return seen.answered.load(); }, 20000))
            trouble = "the typed line gave no 42";
        seen.resize_wanted_h = 650;
        seen.resize_wanted_w = 900;
        XResizeWindow(server.dpy(), frame, 900, 650);
        XSync(server.dpy(), False);
        if (!test_x_server::wait_until([] { return seen.resized.load(); }, 10000))
            trouble += " the frame kept its size";
        // a right press in the text window opens its popup menu, a window of its own, whose
        // item clears the window
        seen.text_x = -1;
        if (test_x_server::wait_until([] { return seen.text_x >= 0; }, 5000))
            server.click(frame, seen.text_x, seen.text_y, 3);
        if (!test_x_server::wait_until([] { return seen.menu_xid != 0; }, 10000))
            trouble += " no popup menu";
        else server.click(Window(seen.menu_xid.load()), seen.clear_x, seen.clear_y);
        if (!test_x_server::wait_until([] { return seen.cleared.load(); }, 10000))
            trouble += " the text window kept its lines";
        server.focus(frame);
        // a selection of the command line copied with the keys is read by another program
        server.type("r 12.5");
        server.chord(XK_Control_L, XK_a);
        server.chord(XK_Control_L, XK_c);
        test_x_server::wait_until([&] {
            copied = server.read_selection("CLIPBOARD");
            return !copied.empty();
        });
        server.close_button(frame);
    });
    const int rc = win_main(1, argv, PLAT_SW_SHOWNORMAL);
    user.join();
    front_end_close();

    EXPECT_EQ(trouble, "");
    EXPECT_EQ(rc, 1);
    EXPECT_TRUE(seen.answered);
    EXPECT_TRUE(seen.pixels_equal);
    EXPECT_GT(seen.compared_pixels, 10000);
    // the frame's client area took the new size, and the MDI client inside it followed
    EXPECT_EQ(seen.frame_w, 900);
    EXPECT_EQ(seen.frame_h, 650);
    EXPECT_GT(seen.mdi_w, 800);
    EXPECT_LE(seen.mdi_w, 900);
    EXPECT_GT(seen.mdi_h, 400);
    EXPECT_LT(seen.mdi_h, 650);
    EXPECT_EQ(copied, "r 12.5");
    // the exit saved the preferences
    EXPECT_TRUE(fs::exists(data / "vesk.ini"));
    fs::remove_all(dir);
}
