// Habits of a desktop, on a private X server, used as a designer would:
// - the surface sheet closed after an edit, whichever answer its question gets, leaves the
//   command box empty and the label asking for a command: the next Enter runs nothing;
// - while the lens differs from its file, "*" stands before the file's name above the command
//   box (the frame's caption) and in a part of the status bar; a save takes it away;
// - Save as offers the lens's own file name, selected: typing replaces it;
// - a line typed in short form stays in the history as typed;
// - lines pasted into the one-line command box stay words apart;
// - after Ctrl+F4 the window brought forward is active and current (the next picture goes
//   there) and the Window menu marks it.
// Each test runs the program once: ctest runs every test in a process of its own.
#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

#include "app/command_line.h"
#include "app/history.h"
#include "app/status_bar.h"
#include "lens/surface_record.h"
#include "output/graphic_mouse.h"
#include "output/graphics_context.h"
#include "platform/clipboard.h"
#include "platform/file_dialog.h"
#include "platform/message_box.h"
#include "runtime/messages.h"
#include "tests/app/desktop_session.h"
#include "tests/support/watched_state.h"
#include "command_names.h"
#include "messages/shell.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What the watch saw, read by the user's thread under the lock.
struct seen_state {
    std::string box, label, caption, status;  // command box, prompt label, caption label, bar
    std::string newest;                       // the newest line of the command history
    bool box_is_target = false;
    int history_count = 0;
    bool sheet_shown = false, question_shown = false;
    plat_point cell{-1, -1};  // the wanted cell of the sheet in the frame's X window
    double radius_1 = 0;
    bool chooser_shown = false;
    plat_file_window_view chooser;
    bool graphic_open[3] = {};
    int graphic_command[3] = {};  // the command each graphic window would redraw with
    std::string graphic_caption[3];
    int current_window = 0;  // the current output graphic window
    int active_window = 0;   // the graphic window the MDI client has active (0 none)
    std::vector<std::string> window_menu, window_menu_checked;
};
watched_state<seen_state> seen;
std::string wanted_cell;        // the text of the sheet cell to find
std::string clipboard_request;  // text the program's thread puts on the clipboard
std::atomic<bool> clipboard_set{false};

void watch(plat_hwnd, unsigned, std::uintptr_t, std::uint32_t)
{
    if (!frame_state.frame) return;
    seen_state now;
    now.box = command_box_text();
    now.box_is_target = focus_target == frame_state.command_box;
    if (const plat_hwnd label = window_slots[SLOT_FRAME].prompt_label)
        now.label = plat_get_window_text(label);
    if (const plat_hwnd label = frame_state.caption_label)
        now.caption = plat_get_window_text(label);
    if (const plat_hwnd bar = frame_state.status_bar) {
        const int n = int(plat_send_message(bar, PLAT_SB_GETPARTS, 0, 0));
        for (int k = 0; k < n; ++k) {
            char text[256] = {};
            plat_send_message(bar, PLAT_SB_GETTEXT, plat_wparam(k), plat_lparam(text));
            now.status += std::string("[") + text + "]";
        }
    }
    const char* e = history_entry(0);
    now.newest = e ? e : "";
    now.history_count = command_history.count;
    const plat_hwnd area = window_slots[SLOT_SHEET].client_area;
    now.sheet_shown = area && plat_is_window_visible(area) && text_windows[SLOT_SHEET].line_count;
    const plat_hwnd box = plat_message_box_window();
    now.question_shown = box && display_x11_window_of(box) && plat_is_window_visible(box);
    if (surfaces && surfaces[1].cv != 0) now.radius_1 = 1 / surfaces[1].cv;
    now.chooser_shown = plat_file_dialog_window_view(&now.chooser);
    const plat_hwnd active =
        plat_hwnd(plat_send_message(frame_state.mdi_client, PLAT_WM_MDIGETACTIVE, 0, 0));
    for (int k = 0; k < 3; ++k) {
        const window_slot& g = window_slots[SLOT_GRAPHIC_FIRST + k];
        now.graphic_open[k] = g.window && plat_is_window_visible(g.window);
        if (graphics.contexts[k + 1].created)
            now.graphic_command[k] = graphics.contexts[k + 1].command.command_number;
        const plat_hwnd outer = g.outer_window ? g.outer_window : g.window;
        if (outer && outer == active) now.active_window = k + 1;
        if (outer) now.graphic_caption[k] = plat_get_window_text(outer);
    }
    now.current_window = gr_output_window;
    if (const plat_hmenu bar = plat_get_menu(frame_state.frame))
        if (const plat_hmenu windows = plat_get_sub_menu(bar, 2))
            for (int k = 0; k < plat_get_menu_item_count(windows); ++k) {
                const std::string item =
                    plat_get_menu_string(windows, unsigned(k), PLAT_MF_BYPOSITION);
                now.window_menu.push_back(item);
                if (plat_get_menu_state(windows, unsigned(k), PLAT_MF_BYPOSITION) & PLAT_MF_CHECKED)
                    now.window_menu_checked.push_back(item);
            }
    seen.with([&](seen_state& last) {
        if (!wanted_cell.empty() && desktop::sheet_cell_point(wanted_cell.c_str(), &now.cell))
            wanted_cell.clear();
        else now.cell = last.cell;
        if (!clipboard_request.empty()) {
            // the clipboard is the program's: it is filled on the program's thread
            plat_set_clipboard_text(clipboard_request);
            clipboard_request.clear();
            clipboard_set = true;
        }
        last = std::move(now);
    });
}

void want_cell(const char* text)
{
    seen.with([&](seen_state& last) {
        wanted_cell = text;
        last.cell = {-1, -1};
    });
}

}  // namespace

TEST(DisplayHabits, TheCommandBoxAfterASheetTheChangedMarkSaveAsHistoryAndPaste)
{
    desktop::session s;
    std::string why;
    if (!s.prepare(&why)) GTEST_SKIP() << why;
    struct closed_sheet {
        bool asked = false, closed = false;
        seen_state after;
    } kept, discarded;
    seen_state at_start, after_enter, after_save, chooser, saved_as, typed_short, pasted;
    std::vector<std::string> found;
    s.run(true, watch, [&](Window frame) {
        seen.wait(
            [](const seen_state& v) { return v.caption.find("triplet.len") != std::string::npos; });
        std::this_thread::sleep_for(500ms);
        at_start = seen.now();
        // the sheet opened, the radius of surface 1 (shown as `cell`) typed over, Enter, then
        // Esc and the answer's key to "Discard the changes made in this sheet?"
        auto edit_and_escape = [&](const char* cell, const char* typed, KeySym answer,
                                   closed_sheet& o) {
            want_cell(cell);
            s.server.type("lse\n");
            if (!seen.wait([](const seen_state& v) { return v.cell.x >= 0; })) {
                found.push_back(std::string("the sheet did not show ") + cell);
                return;
            }
            const plat_point at = seen.now().cell;
            s.server.click(frame, at.x, at.y);
            std::this_thread::sleep_for(400ms);
            s.server.type(std::string(typed) + "\n");
            std::this_thread::sleep_for(700ms);
            s.server.key(XK_Escape);
            o.asked = seen.wait([](const seen_state& v) { return v.question_shown; }, 10000);
            if (!o.asked) return;
            std::this_thread::sleep_for(300ms);
            s.server.key(answer);
            o.closed = seen.wait(
                [](const seen_state& v) { return !v.question_shown && !v.sheet_shown; }, 10000);
            std::this_thread::sleep_for(500ms);
            o.after = seen.now();
            s.server.focus(frame);
        };
        edit_and_escape("22.730000", "25", XK_Return, kept);
        // Enter in the box left as it is runs nothing
        const int lines = seen.now().history_count;
        s.server.key(XK_Return);
        std::this_thread::sleep_for(800ms);
        after_enter = seen.now();
        if (after_enter.history_count != lines) found.push_back("Enter ran " + after_enter.newest);
        edit_and_escape("25.000000", "26", XK_y, discarded);
        // a save takes the mark away
        s.server.type("file_save\n");
        seen.wait([](const seen_state& v) { return v.newest == "file_save"; });
        seen.wait([](const seen_state& v) { return v.caption.find('*') == std::string::npos; },
                  5000);
        std::this_thread::sleep_for(300ms);
        after_save = seen.now();
        // Save as (Shift+F12): the lens's name offered and selected; typing replaces it
        s.server.key(XK_F12, true);
        if (!seen.wait([](const seen_state& v) { return v.chooser_shown; }, 10000)) {
            found.push_back("Save as showed no chooser");
        } else {
            std::this_thread::sleep_for(400ms);
            chooser = seen.now();
            s.server.type("copy");
            seen.wait([](const seen_state& v) { return v.chooser.name == "copy"; }, 5000);
            saved_as = seen.now();
            s.server.key(XK_Escape);
            seen.wait([](const seen_state& v) { return !v.chooser_shown; }, 5000);
        }
        s.server.focus(frame);
        std::this_thread::sleep_for(300ms);
        // a line typed in short form, with blanks of the typist's own
        s.server.type("first_order   0\n");
        seen.wait([](const seen_state& v) { return v.newest.rfind("first_order", 0) == 0; });
        std::this_thread::sleep_for(300ms);
        typed_short = seen.now();
        // two lines of a listing pasted into the box
        {
            seen.with([](seen_state&) { clipboard_request = "FIRST-ORDER DATA\r\nEFL 50.0\r\n"; });
        }
        test_x_server::wait_until([] { return clipboard_set.load(); }, 5000);
        s.server.chord(XK_Control_L, XK_v);
        seen.wait([](const seen_state& v) { return !v.box.empty(); }, 5000);
        std::this_thread::sleep_for(300ms);
        pasted = seen.now();
        s.server.key(XK_Escape);
    });
    EXPECT_EQ(s.trouble, "");
    for (const std::string& f : found) ADD_FAILURE() << f;
    const char* enter_a_command = message_text(msg_enter_a_command);
    ASSERT_NE(enter_a_command, nullptr);
    EXPECT_EQ(at_start.label, enter_a_command);
    EXPECT_EQ(at_start.caption.find("COOKE TRIPLET [triplet.len]"), 0u) << at_start.caption;
    EXPECT_EQ(at_start.status.find('*'), std::string::npos) << at_start.status;
    for (const closed_sheet* o : {&kept, &discarded}) {
        const char* which = o == &kept ? "kept (Enter on No)" : "discarded (y)";
        EXPECT_TRUE(o->asked) << which;
        EXPECT_TRUE(o->closed) << which;
        EXPECT_EQ(o->after.box, "") << which;
        EXPECT_EQ(o->after.label, enter_a_command) << which;
        // the lens differs from its file either way: 25 kept, then 26 discarded back to 25
        EXPECT_NEAR(o->after.radius_1, 25.0, 1e-9) << which;
        EXPECT_EQ(o->after.caption.find("COOKE TRIPLET [*triplet.len]"), 0u)
            << which << ": " << o->after.caption;
        EXPECT_NE(o->after.status.find("[*triplet.len]"), std::string::npos)
            << which << ": " << o->after.status;
    }
    EXPECT_EQ(after_save.caption.find("COOKE TRIPLET [triplet.len]"), 0u) << after_save.caption;
    EXPECT_EQ(after_save.status.find('*'), std::string::npos) << after_save.status;
    EXPECT_NE(file_text(s.lens).find("RD   25.0"), std::string::npos);
    EXPECT_EQ(chooser.chooser.name, "triplet.len");
    EXPECT_TRUE(chooser.chooser.name_selected);
    EXPECT_EQ(saved_as.chooser.name, "copy");
    EXPECT_FALSE(saved_as.chooser.name_selected);
    EXPECT_EQ(typed_short.newest, "first_order   0");
    EXPECT_EQ(pasted.box, "FIRST-ORDER DATA EFL 50.0")
        << pasted.box_is_target << " " << clipboard_set;
}

TEST(DisplayHabits, AfterCtrlF4TheWindowInFrontIsActiveCurrentAndMarkedInTheWindowMenu)
{
    desktop::session s;
    std::string why;
    if (!s.prepare(&why)) GTEST_SKIP() << why;
    seen_state three_open, after_close, menu_open, after_draw;
    std::vector<std::string> found;
    s.run(true, watch, [&](Window) {
        s.server.type("gr_select 2\n");
        s.server.type("spot_diagram_window 1\n");
        seen.wait([](const seen_state& v) { return v.graphic_command[1] > 0; });
        s.server.type("gr_select 3\n");
        s.server.type("lens_drawing 1\n");
        if (!seen.wait([](const seen_state& v) {
                return v.graphic_open[2] && v.graphic_command[2] > 0 && v.active_window == 3;
            })) {
            found.push_back("graphic window 3 did not come up active with its drawing");
            return;
        }
        std::this_thread::sleep_for(500ms);
        three_open = seen.now();
        s.server.chord(XK_Control_L, XK_F4);
        seen.wait([](const seen_state& v) { return !v.graphic_open[2]; }, 5000);
        std::this_thread::sleep_for(500ms);
        after_close = seen.now();
        // the Window menu, opened from the keyboard
        s.server.chord(XK_Alt_L, XK_w);
        std::this_thread::sleep_for(600ms);
        menu_open = seen.now();
        s.server.key(XK_Escape);
        s.server.key(XK_Escape);
        std::this_thread::sleep_for(300ms);
        s.server.type("ray_analysis_window 2 0 2 4\n");
        seen.wait(
            [](const seen_state& v) { return v.newest.rfind("ray_analysis_window", 0) == 0; });
        std::this_thread::sleep_for(500ms);
        after_draw = seen.now();
    });
    EXPECT_EQ(s.trouble, "");
    for (const std::string& f : found) ADD_FAILURE() << f;
    EXPECT_EQ(three_open.current_window, 3);
    EXPECT_FALSE(after_close.graphic_open[2]);
    // window 2 was behind window 3: it comes forward, active and current
    EXPECT_EQ(after_close.active_window, 2);
    EXPECT_EQ(after_close.current_window, 2);
    std::string checked;
    for (const std::string& m : menu_open.window_menu_checked) checked += "[" + m + "]";
    ASSERT_FALSE(after_close.graphic_caption[1].empty());
    EXPECT_NE(checked.find(after_close.graphic_caption[1]), std::string::npos)
        << "the Window menu marks " << checked << ", window 2 is "
        << after_close.graphic_caption[1];
    EXPECT_EQ(menu_open.window_menu_checked.size(), 1u) << checked;
    // the next picture goes into window 2; window 1 keeps what it had
    EXPECT_EQ(after_draw.graphic_command[1], cmd::ray_analysis_window);
    EXPECT_EQ(after_draw.graphic_command[0], three_open.graphic_command[0]);
}
