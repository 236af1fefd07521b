// Graphic windows on a private X server, handled as a person would: windows 1, 2 and 3 open
// in a cascade from the top right of the MDI client below the command strip, each lower and
// further left than the one before by its frame's top edge, caption, strip and picture heading
// (what names the picture of each window below stays in sight, as the server shows it), the
// newest above the command strip, and a window drawn into again comes
// to the front; a drag of window 3's caption by
// (100, 50) moves it by that much (and one by (-400, 0) back to the left), a drag of its
// bottom right corner sizes it and the picture is drawn again to fill the new size; at the next start the window comes back where it was
// left, at the size it was given (the program started again in a process of its own). The
// frame, with nothing stored, is maximised over the screen's width and 9/10 of its height.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mutex>
#include <vector>

#include "app/history.h"
#include "output/text_window.h"
#include "output/window_slots.h"
#include "platform/gdi.h"
#include "tests/app/desktop_session.h"

namespace {

constexpr int slots[3] = {SLOT_GRAPHIC_FIRST, SLOT_GRAPHIC_FIRST + 1, SLOT_GRAPHIC_FIRST + 2};

// What the watch saw of the windows, read by the user's thread under the lock.
struct seen_windows {
    plat_rect rect[3];         // in the MDI client's client coordinates
    bool shown[3] = {};        // the window exists and is visible
    bool above_strip[3] = {};  // it lies above the spreadsheet window (the command strip)
    bool in_front[3] = {};     // it is the front one of the MDI client's windows
    plat_rect cascade[3];      // where the cascade puts a window without stored placement
    int caption_height = 0;
    plat_point mdi_origin{};      // the MDI client's client origin in the frame's X window
    plat_window_placement frame;  // the frame's restored rectangle and show state
    plat_raster picture;          // window 3's drawing area as the server shows it
    int picture_request = 0, picture_read = 0;
};
std::mutex lock;
seen_windows seen;
std::atomic<int> history_lines{0};  // the number of lines in the command history
int lines_run() { return history_lines; }

void watch(plat_hwnd, unsigned, std::uintptr_t, std::uint32_t)
{
    if (!frame_state.frame || !frame_state.mdi_client) return;
    const auto children = plat_child_windows(frame_state.mdi_client);
    const std::vector<plat_hwnd> order(children.begin(), children.end());
    const window_slot& sheet = window_slots[SLOT_SHEET];
    const plat_hwnd strip = sheet.outer_window ? sheet.outer_window : sheet.window;
    auto place_of = [&](plat_hwnd h) {
        for (std::size_t k = 0; k < order.size(); ++k)
            if (order[k] == h) return int(k);
        return int(order.size());
    };
    plat_rect mdi{};
    plat_get_client_rect(frame_state.mdi_client, &mdi);
    history_lines = command_history.count;
    const std::lock_guard<std::mutex> hold(lock);
    seen.caption_height = plat_get_system_metric(PLAT_SM_CYCAPTION);
    seen.mdi_origin = desktop::in_frame(frame_state.mdi_client, 0, 0);
    plat_get_window_placement(frame_state.frame, &seen.frame);
    for (int k = 0; k < 3; ++k) {
        const window_slot& s = window_slots[slots[k]];
        const plat_hwnd w = s.outer_window ? s.outer_window : s.window;
        seen.shown[k] = w && plat_is_window_visible(w);
        if (!seen.shown[k]) continue;
        seen.rect[k] = desktop::rect_in_client(slots[k]);
        seen.above_strip[k] = !strip || place_of(w) < place_of(strip);
        seen.in_front[k] = place_of(w) == 0;
        plat_rect outer{0, 0, 400, 250 + s.strip_height};
        plat_adjust_window_rect_ex(&outer, PLAT_WS_OVERLAPPEDWINDOW, false, PLAT_WS_EX_MDICHILD);
        // the cascade starts below the command strip
        const int strip_bottom = std::max(desktop::rect_in_client(SLOT_SHEET).bottom, 0);
        // the frame's top edge, the caption, the strip and the picture's heading (the top
        // 12 % of the drawing area)
        const int step = -outer.top + s.strip_height + (250 * 12 + 99) / 100;
        const int x = mdi.width() - outer.width() - 5 - k * step, y = strip_bottom + k * step;
        seen.cascade[k] = {x, y, x + outer.width(), y + outer.height()};
    }
    if (seen.picture_request > seen.picture_read && seen.shown[2]) {
        const plat_hwnd area = window_slots[slots[2]].client_area;
        display_x11_sync();
        plat_rect client{};
        plat_get_client_rect(area, &client);
        const plat_point at = desktop::in_frame(area, 0, 0);
        seen.picture = plat_raster{};
        display_x11_read_back(frame_state.frame, at.x, at.y, client.width(), client.height(),
                              &seen.picture);
        seen.picture_read = seen.picture_request;
    }
}

seen_windows now()
{
    const std::lock_guard<std::mutex> hold(lock);
    return seen;
}

bool same(const plat_rect& a, const plat_rect& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string text(const plat_rect& r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.width()) +
           "x" + std::to_string(r.height());
}

// The picture as the server shows it once its window has the given size.
plat_raster picture()
{
    int n = 0;
    {
        const std::lock_guard<std::mutex> hold(lock);
        n = ++seen.picture_request;
    }
    test_x_server::wait_until([n] { return now().picture_read >= n; }, 10000);
    return now().picture;
}

// The box around the picture's ink (pixels other than the white paper).
plat_rect ink_box(const plat_raster& p)
{
    plat_rect box{p.width, p.height, -1, -1};
    const plat_colour paper = plat_rgb(255, 255, 255);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            if (p.pixel(x, y) != paper) {
                box.left = std::min(box.left, x);
                box.top = std::min(box.top, y);
                box.right = std::max(box.right, x + 1);
                box.bottom = std::max(box.bottom, y + 1);
            }
    return box;
}

// The box of the active caption colour's rows of at least 100 pixels in a window of the server
// (an empty box when there is none).
using caption_box = plat_rect;
caption_box active_caption(Display* dpy, Window w)
{
    caption_box box{0, 0, 0, 0};
    XWindowAttributes a{};
    if (!XGetWindowAttributes(dpy, w, &a)) return box;
    XImage* im = XGetImage(dpy, w, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
    if (!im) return box;
    const plat_colour c = plat_get_sys_colour(PLAT_COLOR_ACTIVECAPTION);
    const unsigned long want = (unsigned long)(plat_red(c)) << 16 |
                               (unsigned long)(plat_green(c)) << 8 | (unsigned long)plat_blue(c);
    bool any = false;
    for (int y = 0; y < a.height; ++y) {
        int run = 0, first = 0;
        for (int x = 0; x <= a.width; ++x) {
            const bool hit = x < a.width && (XGetPixel(im, x, y) & 0xFFFFFF) == want;
            if (hit) {
                if (run++ == 0) first = x;
                continue;
            }
            if (run >= 100) {
                if (!any) box = {first, y, first + run, y + 1};
                box.left = std::min(box.left, first);
                box.right = std::max(box.right, first + run);
                box.bottom = y + 1;
                any = true;
            }
            run = 0;
        }
    }
    XDestroyImage(im);
    return box;
}

}  // namespace

TEST(DisplayWindows, GraphicWindowsCascadeMoveByTheCaptionSizeByTheCornerAndComeBack)
{
    desktop::session s;
    std::string why;
    if (!s.prepare(&why)) GTEST_SKIP() << why;
    std::vector<std::string> found;
    seen_windows opened[3];
    plat_rect before_move, after_move, moved_back, after_size;
    plat_point left_in_frame{};  // the MDI client's origin in the frame's X window
    plat_rect outer{0, 0, 10, 10};
    plat_adjust_window_rect_ex(&outer, PLAT_WS_OVERLAPPEDWINDOW, false, PLAT_WS_EX_MDICHILD);
    const int border = -outer.left, band = -outer.top - border;
    plat_raster drawn;
    bool redrawn_first_in_front = false;
    s.run(true, watch, [&](Window frame) {
        const char* commands[3] = {"draw_lens", "gwx 2 \"draw_lens\"", "gwx 3 \"draw_lens\""};
        for (int k = 0; k < 3; ++k) {
            s.server.type(std::string(commands[k]) + "\n");
            if (!test_x_server::wait_until([k] { return now().shown[k]; }, 20000)) {
                found.push_back("graphic window " + std::to_string(k + 1) + " did not open");
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
            opened[k] = now();
        }
        // drawing into window 1 again brings it to the front, over the strip and the others,
        // and again after the next line (whose Enter raises the command strip)
        s.server.type("gwx 1 \"draw_lens\"\n");
        redrawn_first_in_front = test_x_server::wait_until([] { return now().in_front[0]; }, 10000);
        const int lines = lines_run();
        s.server.type("spot_diagram_window 1\n");
        if (!test_x_server::wait_until([&] { return lines_run() > lines; }, 10000))
            found.push_back("the second line for window 1 did not run");
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        redrawn_first_in_front = redrawn_first_in_front && now().in_front[0];
        s.server.type("gwx 3 \"draw_lens\"\n");
        test_x_server::wait_until([] { return now().in_front[2]; }, 10000);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        // the caption of window 3, a third of the way along it, dragged by (100, 50)
        const seen_windows at = now();
        before_move = at.rect[2];
        const plat_hwnd window = window_slots[slots[2]].window;
        const plat_point caption =
            desktop::outer_in_frame(window, before_move.width() / 3, 4 + at.caption_height / 2);
        s.server.drag(frame, caption.x, caption.y, 100, 50);
        test_x_server::wait_until([&] { return !same(now().rect[2], before_move); }, 5000);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        after_move = now().rect[2];
        // back to the left, so that the corner is on the screen, then its bottom right corner
        // dragged by (160, 120)
        const plat_point again =
            desktop::outer_in_frame(window, after_move.width() / 3, 4 + at.caption_height / 2);
        s.server.drag(frame, again.x, again.y, -400, 0);
        test_x_server::wait_until([&] { return !same(now().rect[2], after_move); }, 5000);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        moved_back = now().rect[2];
        const plat_point corner =
            desktop::outer_in_frame(window, moved_back.width() - 2, moved_back.height() - 2);
        s.server.drag(frame, corner.x, corner.y, 160, 120);
        test_x_server::wait_until([&] { return !same(now().rect[2], moved_back); }, 5000);
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        after_size = now().rect[2];
        drawn = picture();
        left_in_frame = now().mdi_origin;
    });
    EXPECT_EQ(s.trouble, "");
    ASSERT_TRUE(found.empty()) << found.front();
    // with nothing stored the frame is maximised over a rectangle of the screen's width and
    // 9/10 of its height
    const int screen_w = plat_get_system_metric(PLAT_SM_CXFULLSCREEN);
    const int screen_h =
        plat_get_system_metric(PLAT_SM_CYFULLSCREEN) + plat_get_system_metric(PLAT_SM_CYCAPTION);
    EXPECT_EQ(opened[0].frame.show_cmd, unsigned(PLAT_SW_MAXIMIZE));
    EXPECT_TRUE(same(opened[0].frame.normal_position, {0, 0, screen_w, screen_h * 9 / 10}))
        << text(opened[0].frame.normal_position);
    for (int k = 0; k < 3; ++k) {
        EXPECT_TRUE(same(opened[k].rect[k], opened[k].cascade[k]))
            << "window " << k + 1 << " at " << text(opened[k].rect[k]) << ", the cascade at "
            << text(opened[k].cascade[k]);
        EXPECT_TRUE(opened[k].above_strip[k]) << "window " << k + 1 << " above the strip";
        if (k > 0) {
            // the window above leaves the caption of the one below whole
            const int step = opened[k].rect[k].top - opened[k].rect[k - 1].top;
            EXPECT_GE(step, opened[k].caption_height + border) << "window " << k + 1;
            EXPECT_EQ(opened[k].rect[k].left, opened[k].rect[k - 1].left - step);
        }
    }
    EXPECT_TRUE(redrawn_first_in_front) << "window 1 drawn into again comes to the front";
    EXPECT_EQ(after_move.left - before_move.left, 100) << text(after_move);
    EXPECT_EQ(after_move.top - before_move.top, 50) << text(after_move);
    EXPECT_EQ(after_move.width(), before_move.width());
    EXPECT_EQ(moved_back.left, after_move.left - 400) << text(moved_back);
    EXPECT_EQ(moved_back.top, after_move.top) << text(moved_back);
    EXPECT_EQ(after_size.left, moved_back.left);
    EXPECT_EQ(after_size.top, moved_back.top);
    EXPECT_EQ(after_size.width() - moved_back.width(), 160) << text(after_size);
    EXPECT_EQ(after_size.height() - moved_back.height(), 120) << text(after_size);
    // the picture drawn again for the new size: its ink reaches within 5 % of every edge
    ASSERT_GT(drawn.width, 0);
    const plat_rect ink = ink_box(drawn);
    EXPECT_LE(ink.left, drawn.width / 20) << text(ink);
    EXPECT_GE(ink.right, drawn.width - drawn.width / 20) << text(ink);
    EXPECT_LE(ink.top, drawn.height / 20) << text(ink);
    EXPECT_GE(ink.bottom, drawn.height - drawn.height / 20) << text(ink);

    // the next start, the built program in a process of its own on the same server and
    // data: window 3, drawn again, shows its active caption where it was left
    ASSERT_TRUE(desktop::fs::exists(s.data / "vesk.ini"));
    const desktop::fs::path program = desktop::fs::path(VK_ROOT_DIR) / "veskapp";
    ASSERT_TRUE(desktop::fs::exists(program));
    const pid_t child = fork();
    if (child == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        unsetenv("VKROOT");
        execl(program.c_str(), program.c_str(), s.lens.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(child, 0);
    caption_box shown;
    const Window frame = s.server.wait_window("VESK", 20000);
    if (frame) {
        std::this_thread::sleep_for(std::chrono::milliseconds(3500));  // the splash's time
        s.server.focus(frame);
        // the spreadsheet's caption is the active one until window 3 comes
        const caption_box sheet = active_caption(s.server.dpy(), frame);
        s.server.type("gwx 3 \"draw_lens\"\n");
        test_x_server::wait_until(
            [&] {
                shown = active_caption(s.server.dpy(), frame);
                return shown.width() > 100 && !same(shown, sheet);
            },
            20000);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        shown = active_caption(s.server.dpy(), frame);
        s.server.close_button(frame);
    }
    int status = 0;
    const bool ended = test_x_server::wait_until(
        [&] {
            if (!frame) return false;
            s.server.key(XK_Return);  // a question at the exit takes its default
            return waitpid(child, &status, WNOHANG) == child;
        },
        20000);
    if (!ended) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    ASSERT_NE(frame, 0u) << "the program did not start again";
    // the caption band inside the frame's border, in the frame's X window
    const plat_rect want{left_in_frame.x + after_size.left + border,
                         left_in_frame.y + after_size.top + border,
                         left_in_frame.x + after_size.right - border,
                         left_in_frame.y + after_size.top + border + band};
    EXPECT_TRUE(same(shown, want))
        << "the caption at " << text(shown) << ", left at " << text(want);
}

namespace {

// The surface sheet's window and its visible rows, as the watch last saw them.
std::atomic<bool> sheet_shown{false};
std::atomic<int> sheet_rows{0};
plat_rect sheet_rect;

void sheet_watch(plat_hwnd, unsigned, std::uintptr_t, std::uint32_t)
{
    if (!frame_state.frame || !frame_state.mdi_client) return;
    const plat_hwnd area = window_slots[SLOT_SHEET].client_area;
    sheet_shown = area && plat_is_window_visible(area) && text_windows[SLOT_SHEET].line_count > 0;
    sheet_rows = text_windows[SLOT_SHEET].visible_rows;
    const std::lock_guard<std::mutex> hold(lock);
    sheet_rect = desktop::rect_in_client(SLOT_SHEET);
}

plat_rect sheet_now()
{
    const std::lock_guard<std::mutex> hold(lock);
    return sheet_rect;
}

}  // namespace

TEST(DisplayWindows, ASheetDraggedTallerByItsFrameShowsMoreRows)
{
    desktop::session s;
    std::string why;
    if (!s.prepare(&why)) GTEST_SKIP() << why;
    plat_rect before{}, after{};
    int rows_before = 0, rows_after = 0, line_height = 0;
    s.run(true, sheet_watch, [&](Window frame) {
        s.server.type("lse\n");
        if (!test_x_server::wait_until([] { return sheet_shown.load(); }, 20000)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        before = sheet_now();
        rows_before = sheet_rows;
        line_height = text_windows[SLOT_SHEET].line_height;
        // the bottom edge of its frame, in the middle, dragged 120 pixels down
        const plat_point edge = desktop::outer_in_frame(window_slots[SLOT_SHEET].window,
                                                        before.width() / 2, before.height() - 2);
        s.server.drag(frame, edge.x, edge.y, 0, 120);
        test_x_server::wait_until([&] { return !same(sheet_now(), before); }, 5000);
        test_x_server::wait_until([&] { return sheet_rows > rows_before; }, 5000);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        after = sheet_now();
        rows_after = sheet_rows;
        s.server.key(XK_Escape);
    });
    EXPECT_EQ(s.trouble, "");
    ASSERT_GT(line_height, 0);
    EXPECT_EQ(after.top, before.top) << text(after);
    EXPECT_EQ(after.height() - before.height(), 120) << text(before) << " -> " << text(after);
    // 120 pixels more hold that many more lines, give or take the part of a line
    EXPECT_GE(rows_after - rows_before, 120 / line_height - 1)
        << rows_before << " -> " << rows_after;
    EXPECT_LE(rows_after - rows_before, 120 / line_height + 1)
        << rows_before << " -> " << rows_after;
}

namespace {

// Window 1's top (its strip and the heading of its picture, the top 12 % of the drawing area)
// as the server shows it, and where windows 1 and 2 lie, as the watch last saw them.
struct seen_heading {
    plat_rect band;    // window 1 from its outer top to the foot of the heading
    plat_rect second;  // window 2's outer rectangle
    bool first_shown = false, second_shown = false;
    plat_raster pixels;  // the strip and the heading of window 1
    int request = 0, read = 0;
};
seen_heading heading;

void heading_watch(plat_hwnd, unsigned, std::uintptr_t, std::uint32_t)
{
    if (!frame_state.frame || !frame_state.mdi_client) return;
    const window_slot& first = window_slots[slots[0]];
    const window_slot& second = window_slots[slots[1]];
    const std::lock_guard<std::mutex> hold(lock);
    heading.first_shown = first.window && first.client_area && plat_is_window_visible(first.window);
    heading.second_shown = second.window && plat_is_window_visible(second.window);
    if (heading.second_shown) heading.second = desktop::rect_in_client(slots[1]);
    if (!heading.first_shown) return;
    plat_rect area{}, outer{};
    plat_get_client_rect(first.client_area, &area);
    const int foot = first.strip_height + (area.height() * 12 + 99) / 100;
    outer = desktop::rect_in_client(slots[0]);
    plat_point top{0, 0};
    plat_client_to_screen(first.window, &top);
    plat_screen_to_client(frame_state.mdi_client, &top);
    heading.band = {outer.left, outer.top, outer.right, top.y + foot};
    if (heading.request > heading.read) {
        display_x11_sync();
        const plat_point at = desktop::in_frame(first.window, 0, 0);
        heading.pixels = plat_raster{};
        display_x11_read_back(frame_state.frame, at.x, at.y, area.width(), foot, &heading.pixels);
        heading.read = heading.request;
    }
}

seen_heading heading_now()
{
    const std::lock_guard<std::mutex> hold(lock);
    return heading;
}

seen_heading heading_read()
{
    int n = 0;
    {
        const std::lock_guard<std::mutex> hold(lock);
        n = ++heading.request;
    }
    test_x_server::wait_until([n] { return heading_now().read >= n; }, 10000);
    return heading_now();
}

int pixels_changed(const plat_raster& a, const plat_raster& b)
{
    if (a.width != b.width || a.height != b.height) return a.width * a.height + 1;
    int changed = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) changed += a.pixel(x, y) != b.pixel(x, y);
    return changed;
}

}  // namespace

// A second graphic window opens where it leaves the first one's strip and picture heading in
// sight: no part of it lies over them, and the server shows them as before it came.
TEST(DisplayWindows, ASecondGraphicWindowLeavesTheHeadingOfTheFirstInSight)
{
    desktop::session s;
    std::string why;
    if (!s.prepare(&why)) GTEST_SKIP() << why;
    seen_heading alone, both;
    s.run(true, heading_watch, [&](Window) {
        s.server.type("draw_lens\n");
        if (!test_x_server::wait_until([] { return heading_now().first_shown; }, 20000)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        alone = heading_read();
        s.server.type("gwx 2 \"draw_lens\"\n");
        if (!test_x_server::wait_until([] { return heading_now().second_shown; }, 20000)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        both = heading_read();
    });
    EXPECT_EQ(s.trouble, "");
    ASSERT_TRUE(both.second_shown) << "graphic window 2 did not open";
    ASSERT_GT(alone.pixels.width, 0);
    const plat_rect& band = both.band;
    const plat_rect& w = both.second;
    EXPECT_FALSE(w.left < band.right && band.left < w.right && w.top < band.bottom &&
                 band.top < w.bottom)
        << "window 2 at " << text(w) << " over window 1's heading " << text(band);
    // the first window's strip and heading are on the screen as they were
    EXPECT_GT(alone.pixels.height, 0);
    EXPECT_EQ(pixels_changed(alone.pixels, both.pixels), 0);
}

namespace {

// The surface sheet's heading button whose label holds `label`, and the variables sheet's
// rows, as the watch last saw them.
struct seen_sheet_buttons {
    plat_point button{-1, -1};  // the Variables button in the frame's X window (-1: not shown)
    std::string caption;        // the sheet window's caption
    bool first_shown = false, second_shown = false;  // the two variables' rows are in view
    int first_ink = 0, second_ink = 0;               // dark pixels of those rows
};
seen_sheet_buttons buttons_seen;

// The point of a head line's text of the sheet (a few characters into it); false when no head
// line holds it.
bool head_point(const char* text, plat_point* point)
{
    const plat_hwnd area = window_slots[SLOT_SHEET].client_area;
    const text_window_record& h = sheet_head_record;
    if (!area || !plat_is_window_visible(area) || h.capacity <= 0 || !h.text_ring) return false;
    for (int n = 0; n < h.visible_rows && n < h.line_count; ++n) {
        // the head's own ring of lines
        const char* line =
            h.text_ring + std::size_t((h.ring_start + n) % h.capacity) * (h.columns + 1);
        const char* at = line ? std::strstr(line, text) : nullptr;
        if (!at) continue;
        *point = desktop::in_frame(area, h.left_margin + (int(at - line) + 3) * h.char_width,
                                   h.top_margin + n * h.line_height + h.char_height / 2);
        return true;
    }
    return false;
}

// Dark pixels of the sheet line shown at a point of the frame's X window.
int ink_at_line(const plat_point& p)
{
    const plat_hwnd area = window_slots[SLOT_SHEET].client_area;
    const text_window_record& r = text_windows[SLOT_SHEET];
    plat_rect client{};
    plat_get_client_rect(area, &client);
    const plat_point origin = desktop::in_frame(area, 0, 0);
    plat_raster shown;
    display_x11_sync();
    if (!display_x11_read_back(frame_state.frame, origin.x, p.y - r.char_height / 2, client.width(),
                               r.char_height, &shown))
        return 0;
    int dark = 0;
    for (int y = 0; y < shown.height; ++y)
        for (int x = 0; x < shown.width; ++x) {
            const std::uint8_t* q = shown.rgb.data() + (std::size_t(y) * shown.width + x) * 3;
            dark += q[0] < 64 && q[1] < 64 && q[2] < 64;
        }
    return dark;
}

void buttons_watch(plat_hwnd, unsigned, std::uintptr_t, std::uint32_t)
{
    if (!frame_state.frame || !frame_state.mdi_client) return;
    const plat_hwnd w = window_slots[SLOT_SHEET].window;
    seen_sheet_buttons now_seen;
    now_seen.caption = w ? plat_get_window_text(w) : "";
    if (!head_point("Variables", &now_seen.button)) now_seen.button = {-1, -1};
    plat_point first{}, second{};
    now_seen.first_shown = desktop::sheet_cell_point("0.043995", &first);
    now_seen.second_shown = desktop::sheet_cell_point("-0.005972", &second);
    if (now_seen.first_shown) now_seen.first_ink = ink_at_line(first);
    if (now_seen.second_shown) now_seen.second_ink = ink_at_line(second);
    const std::lock_guard<std::mutex> hold(lock);
    buttons_seen = now_seen;
}

seen_sheet_buttons buttons_now()
{
    const std::lock_guard<std::mutex> hold(lock);
    return buttons_seen;
}

}  // namespace

// The surface sheet's Variables button, clicked, opens the variables sheet over it, as
// `variables_sheet` typed does, and the sheet opens with a row for each of the two variables.
TEST(DisplayWindows, TheSurfaceSheetsVariablesButtonOpensTheVariablesSheetWithEveryRow)
{
    desktop::session s;
    std::string why;
    if (!s.prepare(&why)) GTEST_SKIP() << why;
    seen_sheet_buttons before, after;
    s.run(true, buttons_watch, [&](Window frame) {
        // the curvatures of surfaces 1 and 2 (0.043995 and -0.005972) as variables
        s.server.type("VAR NEW\nV 1 1 0 CV\nV 2 2 0 CV\nEND\nlse\n");
        if (!test_x_server::wait_until([] { return buttons_now().button.x >= 0; }, 20000)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        before = buttons_now();
        s.server.click(frame, before.button.x, before.button.y);
        test_x_server::wait_until(
            [] {
                const seen_sheet_buttons v = buttons_now();
                return v.first_shown && v.second_shown;
            },
            10000);
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        after = buttons_now();
        s.server.key(XK_Escape);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        s.server.key(XK_Escape);
    });
    EXPECT_EQ(s.trouble, "");
    ASSERT_GE(before.button.x, 0) << "the surface sheet showed no Variables button";
    EXPECT_EQ(before.caption.find("Optimisation variables"), std::string::npos);
    EXPECT_NE(after.caption.find("Optimisation variables"), std::string::npos) << after.caption;
    EXPECT_TRUE(after.first_shown) << "the first variable's row is not in view";
    EXPECT_TRUE(after.second_shown) << "the second variable's row is not in view";
    // both rows drawn on the server, not only laid out
    EXPECT_GT(after.first_ink, 20);
    EXPECT_GT(after.second_ink, 20);
}
