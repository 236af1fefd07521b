// Row ranges of a sheet table: a click on a row item selects its row, Shift with Down or Up
// grows the range to the next rows of the item, the Delete key reports the rows to delete
// (an upward range from its top row down), and lines that continue a row belong to it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output/sheet_cells.h"
#include "tests/output/sheet_fixture.h"
#include "output/text_window.h"
#include "output/window_slots.h"
#include "platform/window.h"
#include "runtime/definitions.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/text_output.h"

namespace {

std::vector<sheet_event> events;
bool with_continuation = false;

void print_table()
{
    output_slot = 3;
    // rows 0..3 of item 6; row 1 continues on a line of its own; the last line ends the table
    for (int row = 0; row < 4; ++row) {
        set_line_attribute(CELL_ROW_RANGE | 6, row);
        print_text(("row" + std::to_string(row)).c_str());
        print_blanks(2);
        set_line_attribute(CELL_NUMBER | 7, row);
        print_text("  1.5");
        print_newline();
        if (row == 1 && with_continuation) {
            print_blanks(6);
            set_line_attribute(CELL_NUMBER | 8, row);
            print_text("  2.5");
            print_newline();
        }
    }
    set_line_attribute(CELL_ROW_RANGE | 6, SHEET_RANGE_END);
    print_text("end");
    print_newline();
    output_slot = 1;
}

class SheetRowRange : public ::testing::Test {
protected:
    void SetUp() override
    {
        sheet_windows_fresh(8);
        flag_clear(flag::row_range_mode);
        sheet_level_service.dispatch_event = [](sheet_event* e) {
            events.push_back(*e);
            return 0;
        };
        sheet_calls_install();
        events.clear();
        with_continuation = false;
    }
    void TearDown() override
    {
        sheet_windows_release();
        flag_clear(flag::row_range_mode);
        plat_set_key_state(PLAT_VK_SHIFT, false);
    }
    // A plain click on the row item of `row` and its hand-back, as the main loop runs it.
    static void click_row(int row)
    {
        ASSERT_EQ(sheet_hit_text(row_line(row), 1, hit_cell), 1);
        sheet_click_cell(0);
        sheet_cell_event(106);
    }
    static int row_line(int row) { return row + (with_continuation && row > 1 ? 1 : 0); }
    static void shift_key(int key)
    {
        plat_set_key_state(PLAT_VK_SHIFT, true);
        text_sheet_service.key(key, 3);
        plat_set_key_state(PLAT_VK_SHIFT, false);
    }
};

TEST_F(SheetRowRange, ShiftDownGrowsTheRangeAndDeleteReportsItsRows)
{
    print_table();
    click_row(0);
    EXPECT_TRUE(flag_test(flag::row_range_mode));
    EXPECT_EQ(sheet_range_count(), 0);
    events.clear();
    shift_key(40);
    shift_key(40);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].event_code, SHEET_CELL_CURRENT);
    EXPECT_EQ(events[0].first_row, 0);
    EXPECT_EQ(events[0].last_row, 1);
    EXPECT_EQ(events[1].last_row, 2);
    EXPECT_EQ(events[1].row_count, 2);
    EXPECT_EQ(events[1].argument_index, -1);
    // the table's last line is no row to select
    events.clear();
    shift_key(40);
    shift_key(40);
    EXPECT_EQ(sheet_range_count(), 3);
    events.clear();
    sheet_command(0, 0);  // the Delete key
    ASSERT_GE(events.size(), 1u);
    EXPECT_EQ(events[0].event_code, 2);
    EXPECT_EQ(events[0].item_code, 6);
    EXPECT_EQ(events[0].first_row, 0);
    EXPECT_EQ(events[0].last_row, 3);
    EXPECT_EQ(events[0].row_count, 3);
    EXPECT_FALSE(flag_test(flag::row_range_mode));
}

TEST_F(SheetRowRange, UpwardRangeIsReportedFromItsTopRow)
{
    print_table();
    click_row(2);
    shift_key(38);
    EXPECT_EQ(sheet_range_count(), -1);
    events.clear();
    sheet_command(0, 0);
    ASSERT_GE(events.size(), 1u);
    EXPECT_EQ(events[0].event_code, 2);
    EXPECT_EQ(events[0].first_row, 1);
    EXPECT_EQ(events[0].last_row, 2);
    EXPECT_EQ(events[0].row_count, 1);
}

TEST_F(SheetRowRange, ContinuationLinesBelongToTheRowAbove)
{
    with_continuation = true;
    print_table();
    events.clear();
    click_row(1);
    // the continued row is reported at once, up to the row before the item's next row
    ASSERT_GE(events.size(), 1u);
    const sheet_event& e = events.back();
    EXPECT_EQ(e.event_code, SHEET_CELL_CURRENT);
    EXPECT_EQ(e.first_row, 1);
    EXPECT_EQ(e.last_row, 1);
    // growing the range passes over the continuation line
    events.clear();
    shift_key(40);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].last_row, 2);
    EXPECT_EQ(sheet_range_count(), 2);  // two lines down: the continuation and row 2
}

TEST_F(SheetRowRange, PlainClickElsewhereEndsTheRange)
{
    print_table();
    click_row(0);
    ASSERT_TRUE(flag_test(flag::row_range_mode));
    ASSERT_EQ(sheet_hit_text(2, 8, hit_cell), 1);  // the number of row 2
    sheet_click_cell(0);
    EXPECT_FALSE(flag_test(flag::row_range_mode));
    EXPECT_EQ(current_cell.item_code, CELL_NUMBER | 7);
}

}  // namespace
