// Line selection in a text window without a display: the drag threshold, the count across the
// end of the ring, copying with the full values of printed numbers, colouring the selection,
// the value tip, and the catalog list's click and double-click events.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output/text_selection.h"
#include "output/text_window.h"
#include "output/window_slots.h"
#include "platform/clipboard.h"
#include "platform/window.h"
#include "runtime/definitions.h"
#include "runtime/messages.h"
#include "runtime/text_output.h"
#include "tests/output/sheet_fixture.h"

namespace {

// Line selection, copying and the list's events are driven by calling the mouse and key handlers
// directly, with points packed as a mouse message carries them: y in the high word, x in the low
// 16 bits. The results are read back from the window record, whose sel_anchor and sel_end hold
// ring positions, or -1 without a selection. SetUp lays out window 1 and the list in record 0 and
// sends printed text into them. Windows, hooks and key states are global, so each test starts from
// a reset and puts back what it changed.
plat_lparam at(int x, int y) { return plat_lparam((y << 16) | (x & 0xFFFF)); }

std::vector<std::string> messages;

class TextSelection : public ::testing::Test {
protected:
    void SetUp() override
    {
        text_windows_fresh();
        text_selection_reset();
        output_slot = 1;
        ASSERT_EQ(text_window_init(0, 1, test_window_font, 1999, 10, 0), 0);
        ASSERT_EQ(text_window_init(0, 0, test_window_font, 4000, 16, 15), 0);
        window_slots[1].state = 1;
        // Record 0 drops its lines while the catalog slot is closed, so the list tests would print
        // into nothing without this.
        window_slots[SLOT_CATALOG].state = 1;
        text_windows_take_output();
        messages.clear();
        // Both message routes append to the one vector, so a test sees a text whichever way it was
        // reported. The vector is at namespace scope, which lets the lambdas do without a capture.
        report_error_sink = [](int, const char* t) { messages.push_back(t ? t : ""); };
        message_output_service.message_window = [](int, const char* t) {
            messages.push_back(t ? t : "");
        };
    }
    void TearDown() override
    {
        output_set_sink(nullptr);
        // These hooks outlive the fixture, so a later test would otherwise still write into this
        // file's vectors.
        report_error_sink = message_show_default;
        message_output_service.message_window = nullptr;
        list_window_callback = nullptr;
        mouse_hold = 0;
    }
    static void lines(int n)
    {
        for (int i = 0; i < n; ++i) print_line(("line " + std::to_string(i)).c_str());
    }
    const text_window_record& rec() const { return text_windows[1]; }
    // The point of column c on row `row` of the view.
    plat_lparam row_point(int row, int dx = 0) const
    {
        const text_window_record& r = rec();
        // The point lies two characters in and 3 pixels below the row's top. With margins of 2 and
        // rows of 15 pixels, row 4 gives x = 16 + dx and y = 65.
        return at(r.left_margin + 2 * r.char_width + dx, r.top_margin + row * r.line_height + 3);
    }
};

TEST_F(TextSelection, DragOfThreePixelsSelectsTwoDoesNot)
{
    lines(8);
    struct row {
        int dx;
        bool selects;
    };
    for (const row& r : {row{2, false}, row{3, true}}) {
        text_window_mouse(1, PLAT_MK_LBUTTON, row_point(4), PLAT_WM_LBUTTONDOWN);
        text_window_mouse(1, PLAT_MK_LBUTTON, row_point(4, r.dx), PLAT_WM_MOUSEMOVE);
        int first = -1, count = 0;
        EXPECT_EQ(text_window_selection(1, &first, &count), r.selects) << r.dx;
        if (r.selects) {
            EXPECT_EQ(first, 4);
            EXPECT_EQ(count, 1);
            // moving on down extends it
            text_window_mouse(1, PLAT_MK_LBUTTON, row_point(6), PLAT_WM_MOUSEMOVE);
            EXPECT_TRUE(text_window_selection(1, &first, &count));
            EXPECT_EQ(count, 3);
        }
        text_window_mouse(1, 0, row_point(4, r.dx), PLAT_WM_LBUTTONUP);
        // Cleared by hand so that the next case starts without a selection, whatever the release
        // left behind.
        text_windows[1].sel_anchor = text_windows[1].sel_end = -1;
    }
}

TEST_F(TextSelection, SelectionCountRunsAcrossTheEndOfTheRing)
{
    text_window_record& r = text_windows[1];
    // The ring is only declared full, since the count needs positions and no text. With ring_start
    // 5 the oldest line is at position 5 and the newest at 4, so 1990 is older than 3.
    r.line_count = r.capacity;
    r.ring_start = 5;
    r.sel_anchor = 1990;
    r.sel_end = 3;
    int first = -1, count = 0;
    ASSERT_TRUE(text_window_selection(1, &first, &count));
    EXPECT_EQ(first, 1990);
    // Nine lines up to the end of the ring and four from its start.
    EXPECT_EQ(count, 13);  // 1990..1998 and 0..3
    // An upward drag leaves the anchor on the newer line. First and count must come out the same,
    // so the ends are ordered by age and not by position or by which was set first.
    std::swap(r.sel_anchor, r.sel_end);
    ASSERT_TRUE(text_window_selection(1, &first, &count));
    EXPECT_EQ(first, 1990);
    EXPECT_EQ(count, 13);
}

TEST_F(TextSelection, CopyWithValuesSwapsEachNumberForItsFullValue)
{
    print_text("x = ");
    print_real(1.0 / 3.0);
    print_text(" m, y = ");
    print_real(2.0e-7);
    print_newline();
    print_line("plain text");
    const std::string shown = text_window_line(1, 0);
    const std::string plain = text_window_copy_text(1, 0, 0);
    EXPECT_EQ(plain, shown + "\r\nplain text\r\n");
    // The last argument asks for full values: the digits as printed are replaced, while the text
    // around them stays as it was.
    const std::string full = text_window_copy_text(1, 0, 1);
    const std::string third = format_real(1.0 / 3.0, 2, 0);
    const std::string small = format_real(2.0e-7, 2, 0);
    EXPECT_EQ(full, "x = " + third + " m, y = " + small + "\r\nplain text\r\n") << shown;
    ASSERT_EQ(text_window_copy(1, 0, 1), 0);
    std::string clip;
    ASSERT_TRUE(plat_get_clipboard_text(&clip));
    EXPECT_EQ(clip, full);
}

TEST_F(TextSelection, CopyOfTheSelectionOnlyAndColouringClearsIt)
{
    lines(6);
    text_window_record& r = text_windows[1];
    r.sel_anchor = 2;
    r.sel_end = 3;
    EXPECT_EQ(text_window_copy_text(1, 2, 0), "line 2\r\nline 3\r\n");
    const plat_colour red = plat_rgb(255, 0, 0);
    EXPECT_EQ(text_window_line_background(1, red), 0);
    EXPECT_EQ(r.line_back_colours[2], red);
    EXPECT_EQ(r.line_back_colours[3], red);
    EXPECT_NE(r.line_back_colours[4], red);
    EXPECT_EQ(r.sel_anchor, -1);
    // without a selection the whole window is copied
    EXPECT_EQ(text_window_copy_text(1, 2, 0).substr(0, 8), "line 0\r\n");
}

TEST_F(TextSelection, ValueTipShowsTheFullValueOfThePrintedNumber)
{
    print_text("a ");
    print_real(0.1234567891);
    print_newline();
    const text_window_record& r = rec();
    // Column 5 lies beyond the two characters of "a ", so the press lands on the number.
    text_window_mouse(1, PLAT_MK_CONTROL, at(r.left_margin + 5 * r.char_width, r.top_margin + 3),
                      PLAT_WM_LBUTTONDOWN);
    // The press sets the hold and the tip clears it again. A hold left standing would make the
    // active window drop new lines.
    EXPECT_EQ(mouse_hold, 1);
    text_window_value_tip();
    EXPECT_EQ(mouse_hold, 0);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], std::string("a1 = ") + format_real(0.1234567891, 2, 0));
    std::string clip;
    ASSERT_TRUE(plat_get_clipboard_text(&clip));  // Ctrl copies the value alone
    EXPECT_EQ(clip, format_real(0.1234567891, 2, 0));
}

TEST_F(TextSelection, ListPressReleaseDoubleClickReleaseGiveThreeFourThree)
{
    output_slot = 0;
    for (int i = 0; i < 5; ++i) print_line(("item " + std::to_string(i)).c_str());
    output_slot = 1;
    ASSERT_EQ(text_windows[0].line_count, 5);
    // Static, so that the lambda reaches them without a capture. They keep their contents between
    // runs, hence the clearing.
    static std::vector<int> codes;
    static std::vector<std::string> texts;
    codes.clear();
    texts.clear();
    list_window_callback = [](list_event* e) {
        codes.push_back(e->event_code);
        texts.push_back(e->text ? e->text : "");
        return 0;
    };
    const text_window_record& r = text_windows[0];
    const plat_lparam p = at(10, r.top_margin + 2 * r.line_height + 3);
    list_window_mouse(0, PLAT_MK_LBUTTON, p, PLAT_WM_LBUTTONDOWN);
    EXPECT_EQ(marked_line, 2);
    list_window_mouse(0, 0, p, PLAT_WM_LBUTTONUP);
    list_window_mouse(0, PLAT_MK_LBUTTON, p, PLAT_WM_LBUTTONDBLCLK);
    list_window_mouse(0, 0, p, PLAT_WM_LBUTTONUP);
    // Four messages give three events, so the callback does not run once for every message.
    EXPECT_EQ(codes, (std::vector<int>{3, 4, 3}));
    EXPECT_EQ(texts[0], "item 2");
}

TEST_F(TextSelection, ShiftKeysStartAndMoveTheSelection)
{
    lines(30);
    text_window_record& r = text_windows[1];
    const int top = r.top_line;  // the view shows the last lines
    ASSERT_GT(top, 1);
    plat_set_key_state(PLAT_VK_SHIFT, true);
    // The first key only sets both ends on the top line; moving starts with the second.
    sheet_move_cell(PLAT_VK_UP, 1);  // starts it on the top line
    EXPECT_EQ(r.sel_anchor, top);
    EXPECT_EQ(r.sel_end, top);
    sheet_move_cell(PLAT_VK_UP, 1);  // at the first row: the view follows
    EXPECT_EQ(r.sel_end, top - 1);
    EXPECT_EQ(r.top_line, top - 1);
    sheet_move_cell(PLAT_VK_DOWN, 1);
    sheet_move_cell(PLAT_VK_DOWN, 1);
    EXPECT_EQ(r.sel_end, top + 1);
    sheet_move_cell(PLAT_VK_NEXT, 1);  // the last visible line, not beyond the newest
    EXPECT_EQ(r.sel_end, 29);
    sheet_move_cell(PLAT_VK_NEXT, 1);  // at the newest line nothing moves
    EXPECT_EQ(r.sel_end, 29);
    int first = 0, count = 0;
    ASSERT_TRUE(text_window_selection(1, &first, &count));
    EXPECT_EQ(first, top);
    EXPECT_EQ(count, 30 - top);
    plat_set_key_state(PLAT_VK_SHIFT, false);
}

TEST_F(TextSelection, DragAtTheFirstRowScrollsTheViewAndTheSelectionEnd)
{
    lines(30);
    text_window_record& r = text_windows[1];
    const int top = r.top_line;
    ASSERT_GT(top, 0);
    text_window_mouse(1, PLAT_MK_LBUTTON, row_point(5), PLAT_WM_LBUTTONDOWN);
    text_window_mouse(1, PLAT_MK_LBUTTON, row_point(3), PLAT_WM_MOUSEMOVE);
    text_window_mouse(1, PLAT_MK_LBUTTON, row_point(0), PLAT_WM_MOUSEMOVE);
    ASSERT_EQ(r.sel_end, top);
    // The step looks at the button's key state and not at the last mouse message, so the state has
    // to be set here.
    plat_set_key_state(PLAT_VK_LBUTTON, true);
    EXPECT_EQ(text_window_autoscroll_step(), 1);
    EXPECT_EQ(r.top_line, top - 1);
    EXPECT_EQ(r.sel_end, top - 1);
    // The anchor is a position in the ring, so it stays put while the view moves, and the
    // selection grows from six lines to seven.
    EXPECT_EQ(r.sel_anchor, top + 5);
    // the button let go: the scrolling stops
    plat_set_key_state(PLAT_VK_LBUTTON, false);
    EXPECT_EQ(text_window_autoscroll_step(), 0);
    EXPECT_EQ(r.top_line, top - 1);
    autoscroll_stop();
}

TEST_F(TextSelection, ListPressedBelowItsRowsMarksTheNextLines)
{
    output_slot = 0;
    for (int i = 0; i < 30; ++i) print_line(("item " + std::to_string(i)).c_str());
    output_slot = 1;
    const text_window_record& r = text_windows[0];
    ASSERT_EQ(r.top_line, 0);
    // With 16 visible rows the point is at y = 2 + 17 * 15 = 257, below the last row, which ends
    // at 242.
    list_window_mouse(0, PLAT_MK_LBUTTON,
                      at(10, r.top_margin + (r.visible_rows + 1) * r.line_height),
                      PLAT_WM_LBUTTONDOWN);
    EXPECT_EQ(list_autoscroll(), 1);
    EXPECT_EQ(marked_line, r.visible_rows);
    EXPECT_EQ(r.top_line, 1);
    list_window_mouse(0, 0, at(10, 10), PLAT_WM_LBUTTONUP);
    EXPECT_EQ(list_autoscroll(), 0);  // the release stopped it
}

}  // namespace
