// Text window records without windows: ring wrap, full records, wide lines, page mode,
// mouse hold, closing and activation rules, the catalog list view and titles.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "output/text_window.h"
#include "output/window_slots.h"
#include "platform/window.h"
#include "runtime/definitions.h"
#include "runtime/flags.h"
#include "runtime/message_table.h"
#include "runtime/messages.h"
#include "runtime/result_codes.h"
#include "runtime/table_files.h"
#include "runtime/text_output.h"
#include "tests/output/sheet_fixture.h"

namespace {

// Lines go straight into the records through text_window_add_line, without the output sink, and
// the tests read back counts, ring positions and the global flags that decide whether a line is
// taken. SetUp lays out records 0 to 3 but opens only slot 1, so a test that fills the catalog
// list must open its slot first. Further tests cover closing, activation, titles and window sizes.
// A separate test at the end checks how an unknown window type is refused, with its text taken
// from the message table.
class TextWindowRecords : public ::testing::Test {
protected:
    void SetUp() override
    {
        text_windows_fresh();
        output_slot = 1;
        ASSERT_EQ(text_window_init(0, 1, test_window_font, 1999, 10, 0), 0);
        ASSERT_EQ(text_window_init(0, 2, test_window_font, 1999, 10, 0), 0);
        ASSERT_EQ(text_window_init(0, 3, test_window_font, 1999, 4, 84), 0);
        ASSERT_EQ(text_window_init(0, 0, test_window_font, 4000, 16, 15), 0);
        window_slots[1].state = 1;
    }
    static void add(int type, const std::string& text)
    {
        text_window_add_line(type, 0, text.c_str(), nullptr);
    }
};

TEST_F(TextWindowRecords, RecordsAreLaidOutByType)
{
    struct row {
        int type, left, top, line_height, capacity, columns, attr_bytes, width;
    };
    // The width is the columns times 7 plus a margin on both sides: 7 * 84 + 2 * 4 = 596 for the
    // sheet. Window 1 was laid out with 0 columns and gets 128.
    const row rows[] = {
        {0, 2, 2, 15, 4000, 15, 1, 7 * 15 + 4},
        {1, 2, 2, 15, 1999, 128, 61, 7 * 128 + 4},
        {3, 4, 3, 21, 1999, 84, 241, 7 * 84 + 8},
    };
    for (const row& r : rows) {
        const text_window_record& t = text_windows[r.type];
        EXPECT_EQ(t.left_margin, r.left) << r.type;
        EXPECT_EQ(t.top_margin, r.top) << r.type;
        EXPECT_EQ(t.line_height, r.line_height) << r.type;
        EXPECT_EQ(t.capacity, r.capacity) << r.type;
        EXPECT_EQ(t.columns, r.columns) << r.type;
        EXPECT_EQ(t.attr_bytes_per_line, r.attr_bytes) << r.type;
        EXPECT_EQ(t.line_width_px, r.width) << r.type;
        EXPECT_EQ(t.baseline, 11);
        EXPECT_EQ(t.sel_anchor, -1);
    }
    EXPECT_EQ(text_windows[1].view_height_px, 15 * 10 + 3);
    EXPECT_EQ(text_windows[3].view_height_px, 21 * 4);
    // Laying out type 3 also prepares the record of the frozen head, which has a small ring of its
    // own.
    EXPECT_EQ(sheet_head_record.capacity, 9);
    EXPECT_EQ(sheet_head_record.line_count, 0);
    EXPECT_NE(sheet_head_record.text_ring, text_windows[3].text_ring);
    EXPECT_NE(text_windows[1].line_back_colours, nullptr);
    EXPECT_EQ(text_windows[3].line_back_colours, nullptr);
}

TEST_F(TextWindowRecords, ActiveRingWrapsAtTheCapacity)
{
    for (int i = 0; i < 2000; ++i) add(1, "line " + std::to_string(i));
    const text_window_record& r = text_windows[1];
    EXPECT_EQ(r.line_count, 1999);
    EXPECT_EQ(r.ring_start, 1);
    EXPECT_STREQ(text_window_line(1, 0), "line 1");
    EXPECT_STREQ(text_window_line(1, 1998), "line 1999");
    // The widest line is kept with two columns to spare, here 9 + 2 = 11.
    EXPECT_EQ(r.widest_line, int(std::strlen("line 1999")) + 2);
    EXPECT_TRUE(flag_test(flag::text_has_lines));
    add(1, "one more");
    EXPECT_EQ(r.ring_start, 2);
    EXPECT_STREQ(text_window_line(1, 1998), "one more");
}

TEST_F(TextWindowRecords, NonRingRecordsStopWhenFull)
{
    // the catalog list only takes lines while the catalog preview is open
    add(0, "dropped");
    EXPECT_EQ(text_windows[0].line_count, 0);
    window_slots[SLOT_CATALOG].state = 1;
    text_window_reset(0, 0);
    for (int i = 0; i < 4000; ++i) add(0, std::to_string(i));
    EXPECT_EQ(text_windows[0].line_count, 4000);
    EXPECT_EQ(output_overflow, 0);
    // Unlike the active window's ring, a full list keeps its old lines, refuses the new one and
    // raises output_overflow until the next reset.
    add(0, "4001st");
    EXPECT_EQ(text_windows[0].line_count, 4000);
    EXPECT_EQ(output_overflow, 1);
    EXPECT_STREQ(text_window_line(0, 3999), "3999");
    text_window_reset(0, 0);
    EXPECT_EQ(output_overflow, 0);
    // SetUp had made this 1, so filling or resetting the list also moves the output to it.
    EXPECT_EQ(output_slot, 0);
}

TEST_F(TextWindowRecords, WideLinesOutsideTheActiveWindow)
{
    struct row {
        int type;
        int length;
        int wide;
    };
    // The limit is 82 characters for both windows, although window 2 has room for 128 columns.
    const row rows[] = {
        {2, 82, 0}, {2, 83, 1}, {3, 83, 1}, {1, 100, 0}};  // the active window never counts
    for (const row& r : rows) {
        wide_sheet_lines = 0;
        add(r.type, std::string(std::size_t(r.length), 'w'));
        EXPECT_EQ(wide_sheet_lines, r.wide) << r.type << " " << r.length;
    }
    // a reset of the sheet clears it
    wide_sheet_lines = 1;
    text_window_reset(3, 0);
    EXPECT_EQ(wide_sheet_lines, 0);
}

TEST_F(TextWindowRecords, SheetLinesFillTheHeadRowsFirst)
{
    // With two head rows asked for, the first two lines go to the head record, and the body starts
    // counting at the third.
    sheet_head_record.visible_rows = 2;
    add(3, "head 1");
    add(3, "head 2");
    add(3, "body 1");
    EXPECT_EQ(sheet_head_record.line_count, 2);
    EXPECT_EQ(text_windows[3].line_count, 1);
    EXPECT_STREQ(text_window_line(3, 0), "body 1");
}

TEST_F(TextWindowRecords, PageModeTakesOnePageAfterEachMark)
{
    text_page_mode = 1;
    new_page_pending = 1;
    add(1, "");  // an empty line does not start the page
    EXPECT_EQ(new_page_pending, 1);
    EXPECT_EQ(text_windows[1].line_count, 1);
    add(1, "page 1");
    // The first line with text takes the mark and counts towards the page: 1999 - 1 = 1998 left.
    EXPECT_EQ(text_windows[1].page_lines_left, 1998);
    for (int i = 0; i < 1998; ++i) add(1, "more");
    EXPECT_EQ(text_windows[1].line_count, 1999);
    // A full ring advances its start with every line it takes, so an unchanged start shows that
    // the line was dropped. The line count could not show it.
    const int ring_start = text_windows[1].ring_start;
    add(1, "dropped");  // the page is full
    EXPECT_EQ(text_windows[1].ring_start, ring_start);
    EXPECT_STREQ(text_window_line(1, 1998), "more");
    new_page_pending = 1;
    add(1, "page 2");
    EXPECT_STREQ(text_window_line(1, 1998), "page 2");
    // top_line is a ring position, not an age. The newest line is 1998 places after ring_start, so
    // the new page begins at the top of the view.
    EXPECT_EQ(text_windows[1].top_line, (text_windows[1].ring_start + 1998) % 1999);
}

TEST_F(TextWindowRecords, MouseHoldDropsLinesOfTheActiveWindowOnly)
{
    mouse_hold = 1;
    add(1, "held");
    add(2, "other window");
    EXPECT_EQ(text_windows[1].line_count, 0);
    EXPECT_EQ(text_windows[2].line_count, 1);
    mouse_hold = 0;
    add(1, "released");
    EXPECT_EQ(text_windows[1].line_count, 1);
}

TEST_F(TextWindowRecords, OversizedLinesAreRefused)
{
    add(0, "x");  // (slot 40 closed) dropped anyway
    window_slots[SLOT_CATALOG].state = 1;
    // A line one character too long is refused whole, not cut to fit.
    add(0, std::string(16, 'x'));  // 15 columns
    EXPECT_EQ(text_windows[0].line_count, 0);
    std::uint8_t attrs[61] = {};
    // A line has 61 attribute bytes, but the first one stores their number, so 60 is the most a
    // caller may pass.
    text_window_add_line(1, 61, "too many attribute bytes", attrs);
    EXPECT_EQ(text_windows[1].line_count, 0);
    text_window_add_line(1, 60, "sixty", attrs);
    EXPECT_EQ(text_window_line_attributes(1, 0)[0], 60);
}

TEST_F(TextWindowRecords, ClosingTheLastTextWindowIsRefused)
{
    EXPECT_EQ(text_window_close(1), -118);
    EXPECT_EQ(window_slots[1].state, 1u);
    // The result tells the two cases apart: 0 when the window had to be opened, its own number
    // when it was already open.
    EXPECT_EQ(text_window_activate(2, 0, 0), 0);  // had to be shown first
    EXPECT_EQ(window_slots[2].state, 1u);
    EXPECT_EQ(active_text_window, 2);
    EXPECT_EQ(text_window_activate(2, 0, 0), 2);
    add(1, "text");
    // Allowed now that window 2 is open; closing also empties the record.
    EXPECT_EQ(text_window_close(1), 0);
    EXPECT_EQ(window_slots[1].state, 0u);
    EXPECT_EQ(text_windows[1].line_count, 0);
    EXPECT_EQ(text_window_close(2), -118);
    EXPECT_EQ(text_window_close(1), 0);  // a closed window: nothing happens
    // closing the active window hands the output to the other one
    text_window_activate(1, 0, 0);
    text_window_activate(2, 0, 0);
    // Pointed at the window about to close, so that the move of the output to window 1 can be
    // seen.
    output_slot = 2;
    EXPECT_EQ(text_window_close(2), 0);
    EXPECT_EQ(active_text_window, 1);
    EXPECT_EQ(output_slot, 1);
    EXPECT_EQ(txt_window, 1);
}

TEST_F(TextWindowRecords, ActivatingZeroTakesTheOtherWindow)
{
    txt_window = 1;
    // Zero means the text window that is not active, so two calls go from 1 to 2 and back.
    text_window_activate(0, 0, 0);
    EXPECT_EQ(active_text_window, 2);
    EXPECT_EQ(new_page_pending, 1);
    text_window_activate(0, 0, 0);
    EXPECT_EQ(active_text_window, 1);
}

TEST_F(TextWindowRecords, CatalogListViewCentresTheMarkedLine)
{
    window_slots[SLOT_CATALOG].state = 1;
    struct row {
        int count, n, top;
    };
    const row rows[] = {{100, 50, 43}, {10, 5, 0}, {100, 99, 84}, {0, 7, 0}};
    for (const row& r : rows) {
        text_window_show_line(r.count, r.n);
        EXPECT_EQ(text_windows[0].top_line, r.top) << r.count << " " << r.n;
        EXPECT_EQ(marked_line, r.n);
        EXPECT_EQ(output_slot, 0);
    }
    text_window_show_line(100, -1);
    EXPECT_EQ(marked_line, -1);
}

TEST_F(TextWindowRecords, TitleIsCutTo46Characters)
{
    const std::string sixty(60, 't');
    text_window_set_title(sixty.c_str());
    EXPECT_EQ(std::strlen(window_slots[1].title), 46u);
    // A null title does not empty the old one.
    text_window_set_title(nullptr);
    EXPECT_EQ(std::strlen(window_slots[1].title), 46u);
}

TEST_F(TextWindowRecords, ClearStartsANewValueBlock)
{
    add(1, "a");
    // Stores a value that is not zero, so that the 0.0 read after the clear means something.
    outbuf_append(1, 5, 2.5);
    text_window_clear();
    EXPECT_EQ(text_windows[1].line_count, 0);
    EXPECT_FALSE(flag_test(flag::text_has_lines));
    EXPECT_EQ(outbuf_value(1, 1), 0.0);  // the ring was zeroed
}

TEST_F(TextWindowRecords, CellSizesAreClamped)
{
    struct row {
        int columns, rows, cols_out, rows_out;
    };
    // Too large, within the limits, and negative: the limits are 128 columns and 50 rows, and
    // negative sizes become 0.
    const row rows[] = {{200, 80, 128, 50}, {80, 10, 80, 10}, {-5, -1, 0, 0}};
    for (const row& r : rows) {
        int c = r.columns, rr = r.rows, w = 0, h = 0;
        text_window_size_from_cells(7, 15, &c, &rr, &w, &h);
        EXPECT_EQ(c, r.cols_out);
        EXPECT_EQ(rr, r.rows_out);
        // The full 128 columns get 2 pixels more: 128 * 7 + 4 = 900 beside the scroll bar, which
        // is the line width of window 1. 80 columns give 562.
        EXPECT_EQ(w, plat_get_system_metric(PLAT_SM_CXVSCROLL) + c * 7 + 2 + (c == 128 ? 2 : 0));
        // The height may not exceed the full-screen client area plus a caption, which on a low
        // screen cuts the 804 pixels of 50 rows.
        const int cap = plat_get_system_metric(PLAT_SM_CYFULLSCREEN) +
                        plat_get_system_metric(PLAT_SM_CYCAPTION);
        EXPECT_EQ(h, std::min(plat_get_system_metric(PLAT_SM_CYHSCROLL) + 16 * rr + 4, cap));
    }
}

}  // namespace

namespace {

// A type outside the text windows is refused by its number, not as a lack of memory.
TEST(TextWindowInit, ATypeOutsideTheWindowsIsRefusedByNumber)
{
    // The refusal's text comes from the message table, so the table must be found and opened
    // before the texts can be compared.
    root_directory = VK_ROOT_DIR;
    table_choice_flags = 1;
    ASSERT_EQ(msg_open(), 0);
    // One below the range, the first number past it and one further out.
    for (const int type : {-1, TEXT_WINDOW_TYPES, TEXT_WINDOW_TYPES + 7}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(text_window_init(0, type, test_window_font, 100, 10, 0),
                  result_message_in_buffer);
        EXPECT_EQ(std::string(message_buffer),
                  "There is no text window of type " + std::to_string(type) + ".");
    }
}

}  // namespace
