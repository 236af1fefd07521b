// The desktop on a private X server, used as a designer would:
// - the status bar shows its fields at the frame's foot, the frame and the windows show their
//   standard toolbars, the lens's title and file stand above the command box and follow an
//   open, and the prompt label shows its own text again once a prompt is over;
// - Ctrl+C puts the lines selected in the text window on the X clipboard;
// - Tab and Shift+Tab move the focus over a question box's buttons, visibly, and Space presses
//   the focused one;
// - Ctrl+F4 closes the active graphic window while another is open, the last one has its close
//   box greyed and stays, and the Window menu lists the open windows;
// - exactly one cell of the surface sheet is drawn current after a click and Down, Down, and
//   the wheel keeps the current cell in view;
// - while a command runs the program stays alive: a part of the frame that another window
//   covered and left is drawn again at once, the message line says that it works, and Esc
//   ends the FFT spread function of a 4096 grid within half a second with the lens unchanged.
// Each test runs the program once: ctest runs every test in a process of its own.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

#include "app/abort_poll.h"
#include "app/history.h"
#include "lensfile/change_check.h"
#include "output/sheet_cells.h"
#include "output/text_window.h"
#include "platform/message_box.h"
#include "runtime/flags.h"
#include "tests/app/desktop_session.h"
#include "tests/support/watched_state.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

// What the watch saw, read by the user's thread under the lock.
struct seen_state {
    bool bar_visible = false;
    plat_rect bar;  // the status bar in the frame's X window
    std::vector<std::string> parts;
    std::string caption_label, prompt_label;
    plat_rect caption;                    // the caption label in the frame's X window
    int frame_buttons = 0;                // buttons on the frame's toolbar strip, shown
    int text_buttons = 0;                 // and on text window 1's
    std::string newest;                   // the newest line of the command history
    std::vector<std::string> text_lines;  // text window 1's lines
    plat_point text_line_at[2] = {};      // the lines "selected one" and "selected two"
    int box_focus = 0;                    // the focused answer of an open box (0 none)
    bool box_shown = false;
    plat_rect box_cancel;                  // the box's Cancel in its X window
    int graphic_open[2] = {};              // graphic windows 1 and 2 shown
    bool graphic_1_close = true;           // Close can be chosen for graphic window 1
    std::vector<std::string> window_menu;  // the Window menu's items
    int current_cell_row = -1, sheet_rows = 0;
    plat_rect sheet_area;  // the sheet's text area in the frame's X window
    int line_height = 0, char_width = 0, top_margin = 0;
    std::string cell_text;
    plat_point radius_1{};        // the radius of surface 1 in the sheet
    bool lens_as_file = false;    // the lens in memory equals the test's lens file
    bool lines_selected = false;  // the text window has a selection
};
watched_state<seen_state> seen;
fs::path lens_file;  // the file the lens came from (for the lens check)

plat_rect in_frame_rect(plat_hwnd hwnd)
{
    plat_rect c{};
    plat_get_client_rect(hwnd, &c);
    const plat_point at = desktop::in_frame(hwnd, 0, 0);
    return {at.x, at.y, at.x + c.width(), at.y + c.height()};
}

int shown_buttons(plat_hwnd strip)
{
    int n = 0;
    if (strip && plat_is_window_visible(strip))
        for (const plat_hwnd b : plat_child_windows(strip))
            n += plat_get_class_name(b) == "BUTTON" && plat_is_window_visible(b);
    return n;
}

void watch(plat_hwnd, unsigned, std::uintptr_t, std::uint32_t)
{
    if (!frame_state.frame) return;
    seen_state now;
    if (const plat_hwnd bar = frame_state.status_bar) {
        now.bar_visible = plat_is_window_visible(bar);
        now.bar = in_frame_rect(bar);
        const int n = int(plat_send_message(bar, PLAT_SB_GETPARTS, 0, 0));
        for (int k = 0; k < n; ++k) {
            char text[256] = {};
            plat_send_message(bar, PLAT_SB_GETTEXT, plat_wparam(k), plat_lparam(text));
            now.parts.emplace_back(text);
        }
    }
    if (const plat_hwnd label = frame_state.caption_label) {
        now.caption_label = plat_get_window_text(label);
        now.caption = in_frame_rect(label);
    }
    if (const plat_hwnd label = window_slots[SLOT_FRAME].prompt_label)
        now.prompt_label = plat_get_window_text(label);
    now.frame_buttons = shown_buttons(window_slots[SLOT_FRAME].strip);
    now.text_buttons = shown_buttons(window_slots[SLOT_TEXT_1].strip);
    const char* e = history_entry(0);
    now.newest = e ? e : "";
    const text_window_record& t = text_windows[SLOT_TEXT_1];
    const int top = t.capacity > 0 ? (t.top_line - t.ring_start + t.capacity) % t.capacity : 0;
    for (int n = 0; n < t.line_count; ++n) {
        const char* line = text_window_line(SLOT_TEXT_1, n);
        if (!line) break;
        now.text_lines.emplace_back(line);
        for (int k = 0; k < 2; ++k)
            if (std::strcmp(line, k == 0 ? "selected one" : "selected two") == 0 && n >= top &&
                n < top + t.visible_rows)
                now.text_line_at[k] = desktop::in_frame(
                    window_slots[SLOT_TEXT_1].client_area, t.left_margin + 3 * t.char_width,
                    t.top_margin + (n - top) * t.line_height + t.char_height / 2);
    }
    if (const plat_hwnd box = plat_message_box_window(); box && display_x11_window_of(box)) {
        now.box_shown = plat_is_window_visible(box);
        now.box_focus = plat_message_box_focused_answer();
        int l = 0, tp = 0, r = 0, b = 0;
        const int band = display_x11_band_height(box);
        if (plat_message_box_button_rect(PLAT_IDCANCEL, &l, &tp, &r, &b))
            now.box_cancel = {l, tp + band, r, b + band};
    }
    for (int k = 0; k < 2; ++k) {
        const window_slot& g = window_slots[SLOT_GRAPHIC_FIRST + k];
        now.graphic_open[k] = g.window && plat_is_window_visible(g.window);
    }
    if (const plat_hwnd g1 = window_slots[SLOT_GRAPHIC_FIRST].window)
        now.graphic_1_close = plat_close_enabled(g1);
    if (const plat_hmenu bar = plat_get_menu(frame_state.frame))
        if (const plat_hmenu windows = plat_get_sub_menu(bar, 2))
            for (int k = 0; k < plat_get_menu_item_count(windows); ++k)
                now.window_menu.push_back(
                    plat_get_menu_string(windows, unsigned(k), PLAT_MF_BYPOSITION));
    const text_window_record& sheet = text_windows[SLOT_SHEET];
    if (const plat_hwnd area = window_slots[SLOT_SHEET].client_area;
        area && plat_is_window_visible(area)) {
        now.sheet_area = in_frame_rect(area);
        now.sheet_rows = sheet.visible_rows;
        now.line_height = sheet.line_height;
        now.char_width = sheet.char_width;
        now.top_margin = sheet.top_margin;
        if (current_cell.item_code && !current_cell.in_head) {
            now.current_cell_row = current_cell.screen_row;
            if (const char* line = text_window_line(SLOT_SHEET, current_cell.cell_line))
                now.cell_text = std::string(line).substr(
                    std::size_t(current_cell.cell_first),
                    std::size_t(current_cell.cell_end - current_cell.cell_first));
        }
    }
    if (plat_point p; desktop::sheet_cell_point("22.730000", &p)) now.radius_1 = p;
    now.lens_as_file = !lens_differs_from_file(lens_file.c_str(), nullptr);
    now.lines_selected = flag_test(flag::text_selection);
    seen.store(std::move(now));
}

// A rectangle of a window as the server shows it, one pixel value each.
std::vector<unsigned long> pixels_of(Display* dpy, Window w, const plat_rect& r)
{
    std::vector<unsigned long> out;
    if (r.width() <= 0 || r.height() <= 0) return out;
    XImage* img = XGetImage(dpy, w, r.left, r.top, unsigned(r.width()), unsigned(r.height()),
                            AllPlanes, ZPixmap);
    if (!img) return out;
    for (int y = 0; y < r.height(); ++y)
        for (int x = 0; x < r.width(); ++x) out.push_back(XGetPixel(img, x, y));
    XDestroyImage(img);
    return out;
}

int distinct(std::vector<unsigned long> v)
{
    std::sort(v.begin(), v.end());
    return int(std::unique(v.begin(), v.end()) - v.begin());
}

void session_prepare(desktop::session& s)
{
    lens_file = s.lens;
    seen.clear();
}

}  // namespace

TEST(DisplayDesktop, TheStatusBarTheToolbarsAndTheLensNameAreOnTheScreen)
{
    desktop::session s;
    std::string why;
    if (!s.prepare(&why)) GTEST_SKIP() << why;
    session_prepare(s);
    const fs::path singlet = s.dir / "singlet.len";
    fs::copy_file(fs::path(VK_SOURCE_DIR) / "data" / "len" / "singlet.len", singlet);
    seen_state at_start, after_open, after_prompt;
    int bar_colours = 0, caption_colours = 0, caption_changed = 0;
    s.run(true, watch, [&](Window frame) {
        seen.wait([](const seen_state& v) { return !v.parts.empty() && v.bar.height() > 0; });
        at_start = seen.now();
        bar_colours = distinct(pixels_of(s.server.dpy(), frame, at_start.bar));
        const auto caption_before = pixels_of(s.server.dpy(), frame, at_start.caption);
        caption_colours = distinct(caption_before);
        // another lens opened: its title and file above the command box
        const std::string open = "open 1 2 \"" + singlet.string() + "\" \"\" 0";
        s.server.type(open + "\n");
        seen.wait([&](const seen_state& v) {
            return v.newest == open && v.caption_label.find("SINGLET") != std::string::npos;
        });
        std::this_thread::sleep_for(300ms);
        after_open = seen.now();
        const auto caption_after = pixels_of(s.server.dpy(), frame, after_open.caption);
        caption_changed = caption_after != caption_before;
        // a command that asks for its arguments: the prompt shows while it asks, and the
        // label shows its own text again once it is answered
        s.server.type("first_order\n");
        seen.wait([&](const seen_state& v) { return v.prompt_label != at_start.prompt_label; });
        for (int k = 0; k < 6 && seen.now().newest.rfind("first_order", 0) != 0; ++k) {
            s.server.key(XK_Return);
            std::this_thread::sleep_for(400ms);
        }
        seen.wait([](const seen_state& v) { return v.newest.rfind("first_order", 0) == 0; });
        std::this_thread::sleep_for(300ms);
        after_prompt = seen.now();
    });
    EXPECT_EQ(s.trouble, "");
    // the bar at the frame's foot with the fields of the default kinds 1, 2 and 6
    EXPECT_TRUE(at_start.bar_visible);
    EXPECT_GT(at_start.bar.height(), 10);
    EXPECT_GT(at_start.bar.top, 500);
    ASSERT_EQ(at_start.parts.size(), 3u);
    EXPECT_EQ(at_start.parts[0].rfind("Text output: ", 0), 0u) << at_start.parts[0];
    EXPECT_EQ(at_start.parts[1].rfind("Page mode: ", 0), 0u) << at_start.parts[1];
    EXPECT_EQ(at_start.parts[2].rfind("Graphics autoclear: ", 0), 0u) << at_start.parts[2];
    EXPECT_GT(bar_colours, 2) << "the bar shows no text";
    // the standard toolbars of the frame and the text window
    EXPECT_GT(at_start.frame_buttons, 0);
    EXPECT_GT(at_start.text_buttons, 0);
    // the lens's title and file, on the screen
    EXPECT_EQ(at_start.caption_label.find("COOKE TRIPLET [triplet.len]"), 0u)
        << at_start.caption_label;
    EXPECT_GT(caption_colours, 1) << "the caption is not drawn";
    EXPECT_EQ(after_open.caption_label.find("SINGLET [singlet.len]"), 0u)
        << after_open.caption_label;
    EXPECT_TRUE(caption_changed) << "the screen still shows the caption of the lens before";
    // the prompt's text has gone
    EXPECT_EQ(after_prompt.prompt_label, at_start.prompt_label);
}

TEST(DisplayDesktop, CtrlCPutsTheSelectedLinesOnTheClipboard)
{
    desktop::session s;
    std::string why;
    if (!s.prepare(&why)) GTEST_SKIP() << why;
    session_prepare(s);
    std::string clipboard;
    bool selected = false;
    s.run(true, watch, [&](Window frame) {
        // one command's lines: page mode starts each command's output on a page of its own
        s.server.type("print(\"selected one\"); print(\"selected two\")\n");
        if (!seen.wait([](const seen_state& v) {
                return v.text_line_at[0].y > 0 && v.text_line_at[1].y > 0;
            }))
            return;
        const seen_state v = seen.now();
        // a drag from the first line to the second selects both
        s.server.drag(frame, v.text_line_at[0].x, v.text_line_at[0].y, 0,
                      v.text_line_at[1].y - v.text_line_at[0].y);
        selected = seen.wait([](const seen_state& n) { return n.lines_selected; }, 5000);
        s.server.chord(XK_Control_L, XK_c);
        test_x_server::wait_until(
            [&] {
                clipboard = s.server.read_selection("CLIPBOARD");
                return clipboard.find("selected two") != std::string::npos;
            },
            10000);
    });
    EXPECT_EQ(s.trouble, "");
    EXPECT_TRUE(selected) << "the drag selected no lines";
    // the lines as the popup's Copy gives them, each ended as the clipboard's text ends lines
    EXPECT_EQ(clipboard, "selected one\r\nselected two\r\n");
}

TEST(DisplayDesktop, TabMovesTheFocusOverAQuestionBoxAndSpacePressesTheFocusedButton)
{
    desktop::session s;
    std::string why;
    if (!s.prepare(&why)) GTEST_SKIP() << why;
    session_prepare(s);
    int focus_at_start = 0, after_tab = 0, after_back = 0, after_again = 0;
    bool ring_moved = false, closed = false, went_on = true, next_ran = false;
    s.run(true, watch, [&](Window frame) {
        s.server.type("ask(\"Go on?\"); print(\"went on\")\n");
        if (!seen.wait([](const seen_state& v) { return v.box_shown && v.box_focus != 0; })) return;
        std::this_thread::sleep_for(300ms);
        const seen_state v = seen.now();
        focus_at_start = v.box_focus;
        Window box_x = 0;  // the box's window: the one titled with the program, not the frame
        for (const Window w : s.server.windows_titled("VESK"))
            if (w != frame) box_x = w;
        const auto cancel_before = pixels_of(s.server.dpy(), box_x, v.box_cancel);
        s.server.key(XK_Tab);
        seen.wait([&](const seen_state& n) { return n.box_focus != focus_at_start; }, 5000);
        after_tab = seen.now().box_focus;
        std::this_thread::sleep_for(200ms);
        ring_moved = pixels_of(s.server.dpy(), box_x, v.box_cancel) != cancel_before;
        s.server.chord(XK_Shift_L, XK_Tab);
        seen.wait([&](const seen_state& n) { return n.box_focus == focus_at_start; }, 5000);
        after_back = seen.now().box_focus;
        s.server.key(XK_Tab);
        seen.wait([&](const seen_state& n) { return n.box_focus != focus_at_start; }, 5000);
        after_again = seen.now().box_focus;
        s.server.key(XK_space);
        closed = seen.wait([](const seen_state& n) { return !n.box_shown; }, 5000);
        s.server.type("print(\"next line\")\n");
        next_ran = seen.wait([](const seen_state& n) {
            return std::find(n.text_lines.begin(), n.text_lines.end(), "next line") !=
                   n.text_lines.end();
        });
        const seen_state last = seen.now();
        went_on = std::find(last.text_lines.begin(), last.text_lines.end(), "went on") !=
                  last.text_lines.end();
    });
    EXPECT_EQ(s.trouble, "");
    EXPECT_EQ(focus_at_start, PLAT_IDOK);
    EXPECT_EQ(after_tab, PLAT_IDCANCEL);
    EXPECT_TRUE(ring_moved) << "the focus is not seen on Cancel";
    EXPECT_EQ(after_back, PLAT_IDOK);
    EXPECT_EQ(after_again, PLAT_IDCANCEL);
    EXPECT_TRUE(closed);
    EXPECT_FALSE(went_on) << "Space pressed OK, not the focused Cancel";
    EXPECT_TRUE(next_ran);
}

TEST(DisplayDesktop, CtrlF4ClosesTheActiveGraphicWindowButNotTheLastAndTheWindowMenuListsThem)
{
    desktop::session s;
    std::string why;
    if (!s.prepare(&why)) GTEST_SKIP() << why;
    session_prepare(s);
    seen_state two_open, after_first, after_second;
    s.run(true, watch, [&](Window) {
        s.server.type("gr_select 2\n");
        if (!seen.wait([](const seen_state& v) {
                return v.graphic_open[0] && v.graphic_open[1] && v.newest == "gr_select 2";
            }))
            return;
        // the Window menu, opened from the keyboard, lists the open windows
        s.server.chord(XK_Alt_L, XK_w);
        std::this_thread::sleep_for(500ms);
        s.server.key(XK_Escape);
        s.server.key(XK_Escape);
        std::this_thread::sleep_for(300ms);
        two_open = seen.now();
        s.server.chord(XK_Control_L, XK_F4);
        seen.wait([](const seen_state& v) { return !v.graphic_open[1]; }, 5000);
        std::this_thread::sleep_for(300ms);
        after_first = seen.now();
        s.server.chord(XK_Control_L, XK_F4);  // graphic window 1 is the last: it stays
        std::this_thread::sleep_for(800ms);
        after_second = seen.now();
    });
    EXPECT_EQ(s.trouble, "");
    EXPECT_TRUE(two_open.graphic_1_close) << "Close is greyed with two graphic windows open";
    std::string menu;
    for (const auto& m : two_open.window_menu) menu += "[" + m + "]";
    for (const char* listed : {"Graphic 1", "Graphic 2", "Text"})
        EXPECT_NE(menu.find(listed), std::string::npos) << listed << " not in " << menu;
    EXPECT_TRUE(after_first.graphic_open[0]);
    EXPECT_FALSE(after_first.graphic_open[1]) << "Ctrl+F4 did not close graphic window 2";
    EXPECT_FALSE(after_first.graphic_1_close) << "the last graphic window's Close is not greyed";
    EXPECT_TRUE(after_second.graphic_open[0]) << "the last graphic window was closed";
}

namespace {

// The sheet rows (screen rows) whose pixels show a cell drawn current: an unbroken run of the
// text colour (black) across most of a cell's width on two or more pixel rows of the row's
// band (the band's edges above and below the white glyphs of the inverted text).
std::vector<int> rows_drawn_current(const std::vector<unsigned long>& px, const seen_state& v)
{
    std::vector<int> rows;
    const int w = v.sheet_area.width(), h = v.sheet_area.height();
    if (w <= 0 || h <= 0 || v.line_height <= 0 || int(px.size()) != w * h) return rows;
    const unsigned long black = 0;
    std::vector<int> dark_rows(std::size_t(v.sheet_rows + 2), 0);
    for (int y = 0; y < h; ++y) {
        int run = 0, longest = 0;
        for (int x = 0; x < w; ++x) {
            run = (px[std::size_t(y) * w + x] & 0xFFFFFF) == black ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        if (y < v.top_margin - 3) continue;  // the frozen head lines above the body
        const int row = (y - v.top_margin + 3) / v.line_height;
        if (longest >= 6 * v.char_width && row >= 0 && row < int(dark_rows.size()))
            ++dark_rows[std::size_t(row)];
    }
    for (std::size_t r = 0; r < dark_rows.size(); ++r)
        if (dark_rows[r] >= 2) rows.push_back(int(r));
    return rows;
}

}  // namespace

TEST(DisplayDesktop, OneCellIsDrawnCurrentAndTheWheelKeepsItInView)
{
    desktop::session s;
    std::string why;
    if (!s.prepare(&why)) GTEST_SKIP() << why;
    session_prepare(s);
    seen_state after_downs, after_wheel;
    std::vector<int> drawn_after_downs, drawn_after_wheel;
    s.run(true, watch, [&](Window frame) {
        s.server.type("lse\n");
        // the radius of surface 1
        if (!seen.wait([](const seen_state& v) { return v.sheet_rows > 0 && v.radius_1.y > 0; }))
            return;
        const plat_point radius_1 = seen.now().radius_1;
        s.server.click(frame, radius_1.x, radius_1.y);
        seen.wait(
            [](const seen_state& v) { return v.cell_text.find("22.73") != std::string::npos; },
            10000);
        for (int k = 0; k < 2; ++k) {
            const std::string before = seen.now().cell_text;
            s.server.key(XK_Down);
            seen.wait([&](const seen_state& v) { return v.cell_text != before; }, 5000);
        }
        std::this_thread::sleep_for(500ms);
        after_downs = seen.now();
        drawn_after_downs = rows_drawn_current(
            pixels_of(s.server.dpy(), frame, after_downs.sheet_area), after_downs);
        // two notches of the wheel down over the sheet
        const plat_rect a = after_downs.sheet_area;
        s.server.click(frame, (a.left + a.right) / 2, (a.top + a.bottom) / 2, Button5);
        std::this_thread::sleep_for(300ms);
        s.server.click(frame, (a.left + a.right) / 2, (a.top + a.bottom) / 2, Button5);
        std::this_thread::sleep_for(800ms);
        after_wheel = seen.now();
        drawn_after_wheel = rows_drawn_current(
            pixels_of(s.server.dpy(), frame, after_wheel.sheet_area), after_wheel);
    });
    EXPECT_EQ(s.trouble, "");
    // Down, Down from the radius of surface 1: the radius of surface 3 alone is drawn current
    EXPECT_NE(after_downs.cell_text.find("-23.16"), std::string::npos) << after_downs.cell_text;
    ASSERT_EQ(drawn_after_downs.size(), 1u)
        << "cells drawn current: " << drawn_after_downs.size() << " area "
        << after_downs.sheet_area.left << "," << after_downs.sheet_area.top << " "
        << after_downs.sheet_area.width() << "x" << after_downs.sheet_area.height() << " lh "
        << after_downs.line_height << " cw " << after_downs.char_width << " tm "
        << after_downs.top_margin << " rows " << after_downs.sheet_rows << " row "
        << after_downs.current_cell_row;
    EXPECT_EQ(drawn_after_downs[0], after_downs.current_cell_row);
    // after the wheel the current cell is still one of the rows shown, and drawn there alone
    EXPECT_GE(after_wheel.current_cell_row, 0);
    EXPECT_LT(after_wheel.current_cell_row, after_wheel.sheet_rows);
    ASSERT_EQ(drawn_after_wheel.size(), 1u);
    EXPECT_EQ(drawn_after_wheel[0], after_wheel.current_cell_row);
}

TEST(DisplayDesktop, WhileACommandRunsExposedPartsAreDrawnAgainAndTheMessageLineSaysItWorks)
{
    desktop::session s;
    std::string why;
    if (!s.prepare(&why)) GTEST_SKIP() << why;
    session_prepare(s);
    bool still_running = false, busy_said = false, repainted = false;
    double repaint_ms = -1;
    s.run(true, watch, [&](Window frame) {
        if (!seen.wait([](const seen_state& v) { return v.bar.height() > 0; })) return;
        // a part of the frame that the command does not draw into: the text window's lines
        const plat_rect part{40, 600, 440, 800};
        const auto before = pixels_of(s.server.dpy(), frame, part);
        s.server.type("for (i = 1; i <= 2000000000; i++) x = i\n");
        test_x_server::wait_until([] { return abort_poll_command_running(); }, 10000);
        std::this_thread::sleep_for(800ms);
        busy_said = abort_poll_busy_shown();
        // another program's window over the part, and away again
        Display* dpy = s.server.dpy();
        int fx = 0, fy = 0;
        Window child;
        XTranslateCoordinates(dpy, frame, DefaultRootWindow(dpy), part.left, part.top, &fx, &fy,
                              &child);
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixel = 0xFF00FF;
        const Window cover =
            XCreateWindow(dpy, DefaultRootWindow(dpy), fx, fy, unsigned(part.width()),
                          unsigned(part.height()), 0, CopyFromParent, InputOutput, CopyFromParent,
                          CWOverrideRedirect | CWBackPixel, &attributes);
        XMapRaised(dpy, cover);
        XSync(dpy, False);
        std::this_thread::sleep_for(300ms);
        XUnmapWindow(dpy, cover);
        XDestroyWindow(dpy, cover);
        XSync(dpy, False);
        const auto uncovered = steady::now();
        repainted =
            test_x_server::wait_until([&] { return pixels_of(dpy, frame, part) == before; }, 1000);
        repaint_ms = std::chrono::duration<double, std::milli>(steady::now() - uncovered).count();
        still_running = abort_poll_command_running();
        s.server.key(XK_Escape);
        test_x_server::wait_until([] { return !abort_poll_command_running(); }, 20000);
    });
    EXPECT_EQ(s.trouble, "");
    EXPECT_TRUE(busy_said) << "the message line did not say that the program works";
    EXPECT_TRUE(still_running) << "the loop ended before the check: it proves nothing";
    EXPECT_TRUE(repainted) << "the part uncovered shows what covered it";
    EXPECT_LT(repaint_ms, 200.0);
    RecordProperty("repaint_ms", std::to_string(repaint_ms));
}

TEST(DisplayDesktop, EscStopsTheSpreadFunctionOfA4096GridWithinHalfASecond)
{
    desktop::session s;
    std::string why;
    if (!s.prepare(&why)) GTEST_SKIP() << why;
    session_prepare(s);
    bool running_at_esc = false, stopped = false, lens_same = false;
    double stop_ms = -1;
    s.run(true, watch, [&](Window) {
        if (!seen.wait([](const seen_state& v) { return v.lens_as_file; })) return;
        s.server.type("spread_function_window 1 1 0 1 0 0 0 0 0 0 0 0 0 4096 2048\n");
        test_x_server::wait_until([] { return abort_poll_command_running(); }, 10000);
        std::this_thread::sleep_for(1s);
        running_at_esc = abort_poll_command_running();
        s.server.key(XK_Escape);
        const auto pressed = steady::now();
        stopped = test_x_server::wait_until([] { return !abort_poll_command_running(); }, 30000);
        stop_ms = std::chrono::duration<double, std::milli>(steady::now() - pressed).count();
        std::this_thread::sleep_for(500ms);
        lens_same = seen.now().lens_as_file;
    });
    EXPECT_EQ(s.trouble, "");
    EXPECT_TRUE(running_at_esc) << "the command had ended before Esc: it proves nothing";
    EXPECT_TRUE(stopped);
    EXPECT_LT(stop_ms, 500.0);
    RecordProperty("stop_ms", std::to_string(stop_ms));
    EXPECT_TRUE(lens_same) << "the lens changed";
}
