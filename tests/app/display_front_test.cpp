// The window in front after an edit, the marks of stale pictures and the menus' edges, on a
// private X server, used as a designer would:
// - with ten windows each holding a lens drawing and window 1 made current, an edit marks
//   every picture stale and leaves window 1 current, in front and active;
// - every window's mark is drawn in the one pen of the marks, whatever it drew before;
// - a menu opened from the bar has a frame that sets it off from what lies behind it;
// - the variables sheet opened by a line typed in the surface sheet shows its own prompt, and
//   the line that prompt names adds a variable to it;
// - a line longer than the text window is read whole by clicks on its horizontal scroll bar.
// Each test runs the program once: ctest runs every test in a process of its own.
#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

#include "app/history.h"
#include "output/graphic_mouse.h"
#include "output/graphics_context.h"
#include "output/graphics_devices.h"
#include "platform/gdi.h"
#include "platform/popup_menu.h"
#include "runtime/messages.h"
#include "messages/optimisation_list_sheets.h"
#include "messages/lens_sheet.h"
#include "tests/app/desktop_session.h"
#include "tests/support/watched_state.h"

namespace {

using namespace std::chrono_literals;

constexpr int kWindows = 10;

// What the watch saw, read by the user's thread under the lock.
struct seen_state {
    std::string newest;                  // the newest line of the command history
    int open = 0;                        // graphic windows shown
    int front = 0;                       // the graphic window in front of the others (0 none)
    int active = 0;                      // the graphic window the MDI client has active
    int current = 0;                     // the current output graphic window
    int mark_pixels[kWindows + 1] = {};  // pixels of the marks' pen in each window's picture
    bool menu_shown = false;
    std::vector<std::uint32_t> menu_edge;  // the menu's outermost columns and rows
    std::uint32_t menu_paper = 0;          // the colour of the menu's rows
    std::string prompt;                    // the prompt label under the command box
    std::vector<std::string> sheet_lines;  // the sheet's lines
    std::vector<std::string> text_lines;   // text window 1's lines
    int first_column = 0, visible_columns = 0;
    plat_point bar_right{};  // near the right end of text window 1's horizontal bar
};
watched_state<seen_state> seen;

int graphic_of(plat_hwnd outer)
{
    for (int n = 1; n <= kWindows; ++n) {
        const window_slot& g = window_slots[SLOT_GRAPHIC_FIRST + n - 1];
        if (outer && (g.outer_window ? g.outer_window : g.window) == outer) return n;
    }
    return 0;
}

void watch(plat_hwnd, unsigned, std::uintptr_t, std::uint32_t)
{
    if (!frame_state.frame || !frame_state.mdi_client) return;
    seen_state now;
    const char* e = history_entry(0);
    now.newest = e ? e : "";
    for (const plat_hwnd h : plat_child_windows(frame_state.mdi_client))
        if (plat_is_window_visible(h) && !now.front) now.front = graphic_of(h);
    now.active = graphic_of(
        plat_hwnd(plat_send_message(frame_state.mdi_client, PLAT_WM_MDIGETACTIVE, 0, 0)));
    now.current = gr_output_window;
    const plat_colour mark = gr_pen_colour(2);
    for (int n = 1; n <= kWindows; ++n) {
        const window_slot& g = window_slots[SLOT_GRAPHIC_FIRST + n - 1];
        if (!g.window || !plat_is_window_visible(g.window)) continue;
        ++now.open;
        const plat_raster* r = g.client_area ? plat_window_raster(g.client_area) : nullptr;
        if (!r) continue;
        for (int y = 0; y < r->height; ++y)
            for (int x = 0; x < r->width; ++x) now.mark_pixels[n] += r->pixel(x, y) == mark;
    }
    if (const plat_hwnd menu = plat_popup_menu_window(); menu && plat_is_window_visible(menu)) {
        const plat_raster* r = plat_window_raster(menu);
        if (r && r->width > 4 && r->height > 4) {
            now.menu_shown = true;
            for (int x = 0; x < r->width; ++x) {
                now.menu_edge.push_back(r->pixel(x, 0));
                now.menu_edge.push_back(r->pixel(x, r->height - 1));
            }
            for (int y = 0; y < r->height; ++y) {
                now.menu_edge.push_back(r->pixel(0, y));
                now.menu_edge.push_back(r->pixel(r->width - 1, y));
            }
            now.menu_paper = plat_get_sys_colour(PLAT_COLOR_MENU);
        }
    }
    if (const plat_hwnd label = window_slots[SLOT_FRAME].prompt_label)
        now.prompt = plat_get_window_text(label);
    const plat_hwnd area = window_slots[SLOT_SHEET].client_area;
    if (area && plat_is_window_visible(area))
        for (int n = 0; n < text_windows[SLOT_SHEET].line_count; ++n)
            if (const char* l = text_window_line(SLOT_SHEET, n)) now.sheet_lines.emplace_back(l);
    const text_window_record& t = text_windows[SLOT_TEXT_1];
    for (int n = 0; n < t.line_count; ++n)
        if (const char* l = text_window_line(SLOT_TEXT_1, n)) now.text_lines.emplace_back(l);
    now.first_column = t.first_column;
    now.visible_columns = t.visible_columns;
    if (const plat_hwnd text = window_slots[SLOT_TEXT_1].client_area) {
        plat_rect c{};
        plat_get_client_rect(text, &c);
        now.bar_right = desktop::in_frame(
            text, c.width() - 4, c.height() + plat_get_system_metric(PLAT_SM_CYHSCROLL) / 2);
    }
    seen.store(std::move(now));
}

// Types a line and waits until it has run (it is the newest line of the history).
bool line(desktop::session& s, const std::string& text)
{
    s.server.type(text + "\n");
    const bool ran = seen.wait([&](const seen_state& v) { return v.newest == text; });
    std::this_thread::sleep_for(150ms);
    return ran;
}

}  // namespace

TEST(DisplayFront, AfterAnEditTheCurrentWindowIsInFrontAndEveryMarkHasTheMarksPen)
{
    desktop::session s;
    std::string why;
    if (!s.prepare(&why)) GTEST_SKIP() << why;
    seen.clear();
    bool ready = false;
    seen_state before, after;
    s.run(true, watch, [&](Window) {
        for (int n = 1; n <= kWindows; ++n) {
            if (!line(s, "gr_select " + std::to_string(n))) return;
            // the pictures end in different pens: the marks must not take theirs
            if (!line(s, n % 2 ? "draw_lens" : "draw_lens; gr_pen 3")) return;
        }
        ready = seen.wait([](const seen_state& v) { return v.open == kWindows; });
        if (!ready) return;
        line(s, "gr_select 1");
        seen.wait([](const seen_state& v) { return v.front == 1 && v.active == 1; }, 5000);
        before = seen.now();
        line(s, "rd_s 2 -250");
        seen.wait(
            [&](const seen_state& v) {
                for (int n = 1; n <= kWindows; ++n)
                    if (v.mark_pixels[n] <= before.mark_pixels[n]) return false;
                return true;
            },
            10000);
        std::this_thread::sleep_for(500ms);
        after = seen.now();
    });
    EXPECT_EQ(s.trouble, "");
    ASSERT_TRUE(ready) << "the ten windows did not open";
    EXPECT_EQ(before.front, 1);
    EXPECT_EQ(after.front, 1) << "window " << after.front << " is in front";
    EXPECT_EQ(after.active, 1) << "window " << after.active << " is active";
    EXPECT_EQ(after.current, 1);
    // the same mark on each picture, all of it in the marks' pen: as many pixels of it as on
    // window 1's, which is drawn again in front
    const int whole = after.mark_pixels[1] - before.mark_pixels[1];
    EXPECT_GT(whole, 100);
    for (int n = 2; n <= kWindows; ++n)
        EXPECT_EQ(after.mark_pixels[n] - before.mark_pixels[n], whole)
            << "window " << n << "'s mark is not in the marks' pen: " << before.mark_pixels[n]
            << " " << after.mark_pixels[n];
}

TEST(DisplayFront, AMenuHasAFrame)
{
    desktop::session s;
    std::string why;
    if (!s.prepare(&why)) GTEST_SKIP() << why;
    seen.clear();
    seen_state open;
    s.run(true, watch, [&](Window frame) {
        // History on the bar, by a click
        s.server.click(frame, 55, 8);
        seen.wait([](const seen_state& v) { return v.menu_shown; }, 10000);
        std::this_thread::sleep_for(300ms);
        open = seen.now();
        s.server.key(XK_Escape);
        std::this_thread::sleep_for(300ms);
        s.server.key(XK_Escape);
    });
    EXPECT_EQ(s.trouble, "");
    ASSERT_TRUE(open.menu_shown);
    int paper = 0;
    for (const std::uint32_t p : open.menu_edge) paper += p == open.menu_paper;
    EXPECT_EQ(paper, 0) << paper << " pixels of the menu's edge are the menu's own colour";
}

TEST(DisplayFront, TheVariablesSheetOpenedFromTheSurfaceSheetShowsItsOwnPromptAndItsLineWorks)
{
    desktop::session s;
    std::string why;
    if (!s.prepare(&why)) GTEST_SKIP() << why;
    seen.clear();
    std::string variables, surfaces;  // the prompts, once the program has read its messages
    seen_state in_surfaces, in_variables, added;
    s.run(true, watch, [&](Window) {
        variables = message_string(msg_variable_sheet_status);
        surfaces = message_string(msg_surface_data_command_for_surface, 0);
        s.server.type("lse\n");
        seen.wait([&](const seen_state& v) { return v.prompt == surfaces; });
        in_surfaces = seen.now();
        s.server.type("variables_sheet\n");
        seen.wait([&](const seen_state& v) { return v.prompt == variables; }, 10000);
        std::this_thread::sleep_for(500ms);
        in_variables = seen.now();
        // the line the prompt gives as its example
        s.server.type("V 1 2 0 TH\n");
        seen.wait(
            [](const seen_state& v) {
                for (const std::string& l : v.sheet_lines)
                    if (l.find(" TH") != std::string::npos) return true;
                return false;
            },
            10000);
        std::this_thread::sleep_for(300ms);
        added = seen.now();
        s.server.key(XK_Escape);
        std::this_thread::sleep_for(500ms);
        s.server.key(XK_Escape);
    });
    EXPECT_EQ(s.trouble, "");
    EXPECT_EQ(in_surfaces.prompt, surfaces);
    EXPECT_EQ(in_variables.prompt, variables);
    EXPECT_NE(variables.find("V 1 2 0 TH"), std::string::npos) << variables;
    bool shown = false;
    for (const std::string& l : added.sheet_lines)
        shown = shown || l.find(" TH") != std::string::npos;
    EXPECT_TRUE(shown) << "the variable of the prompt's line is not in the sheet";
    EXPECT_EQ(added.prompt, variables);
}

TEST(DisplayFront, ALongLineIsReadWholeThroughTheHorizontalScrollBar)
{
    desktop::session s;
    std::string why;
    if (!s.prepare(&why)) GTEST_SKIP() << why;
    seen.clear();
    std::string long_line;
    for (int k = 0; long_line.size() < 200; ++k) long_line += "w" + std::to_string(k) + "_";
    long_line.resize(200);
    struct read_line {
        std::string text;
        std::vector<bool> seen_columns;
    };
    std::vector<read_line> lines;
    s.run(true, watch, [&](Window frame) {
        s.server.type("print(\"" + long_line + "\")\n");
        // the notice of a spread function whose array is too small for its image
        s.server.type("psf_array 0 1 16 16\n");
        // the window's lines are at most 128 columns: the line takes two, the notice one
        const auto pieces = [&](const seen_state& v) {
            std::vector<std::string> out;
            for (std::size_t n = 0; n < v.text_lines.size(); ++n) {
                const std::string& l = v.text_lines[n];
                if (l.find("is wider than the array") != std::string::npos) out.push_back(l);
                if (l.rfind(long_line.substr(0, 20), 0) == 0 && n + 1 < v.text_lines.size() &&
                    l + v.text_lines[n + 1] == long_line) {
                    out.push_back(l);
                    out.push_back(v.text_lines[n + 1]);
                }
            }
            return out;
        };
        if (!seen.wait([&](const seen_state& v) { return pieces(v).size() == 3; })) return;
        std::this_thread::sleep_for(500ms);
        for (const std::string& l : pieces(seen.now()))
            lines.push_back({l, std::vector<bool>(l.size(), false)});
        // page right along the bar until the view moves no further
        int last = -1;
        for (int k = 0; k < 40; ++k) {
            const seen_state v = seen.now();
            for (read_line& r : lines)
                for (int c = v.first_column;
                     c < v.first_column + v.visible_columns && c < int(r.text.size()); ++c)
                    r.seen_columns[std::size_t(c)] = true;
            if (v.first_column == last) break;
            last = v.first_column;
            s.server.click(frame, v.bar_right.x, v.bar_right.y);
            std::this_thread::sleep_for(300ms);
        }
    });
    EXPECT_EQ(s.trouble, "");
    ASSERT_EQ(lines.size(), 3u) << "the line and the notice were not printed";
    // Independent: 200 characters at 128 a line
    EXPECT_EQ(lines[0].text.size() + lines[1].text.size(), 200u);
    for (const read_line& r : lines) {
        int unseen = 0;
        for (const bool c : r.seen_columns) unseen += !c;
        EXPECT_EQ(unseen, 0) << unseen << " columns never shown of: " << r.text;
    }
}
