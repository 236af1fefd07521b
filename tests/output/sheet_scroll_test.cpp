// Scrolling a sheet with a current cell: a cell that stays visible moves with the view, one
// that would leave it moves on to the next cell that stays visible, and an edited cell refuses
// the scroll.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output/sheet_cells.h"
#include "tests/output/sheet_fixture.h"
#include "output/text_window.h"
#include "output/window_slots.h"
#include "platform/window.h"
#include "runtime/definitions.h"
#include "runtime/text_output.h"

namespace {

std::vector<int> events;

class SheetScroll : public ::testing::Test {
protected:
    void SetUp() override
    {
        sheet_windows_fresh(4);
        sheet_level_service.dispatch_event = [](sheet_event* e) {
            events.push_back(e->event_code);
            return 0;
        };
        sheet_calls_install();
        events.clear();
        output_slot = 3;
        for (int k = 0; k < 12; ++k) {
            set_line_attribute(CELL_NUMBER | (k + 1), 0);
            print_text("   10");
            print_newline();
        }
        output_slot = 1;
        ASSERT_EQ(text_windows[3].line_count, 12);
        pending_cell = sheet_cell_state{};
        pending_cell.item_code = CELL_NUMBER | 2;  // on the second row of the view
        ASSERT_EQ(text_window_find_field(pending_cell), 1);
        sheet_take_pending_cell(0);
        sheet_enter_current();
    }
    void TearDown() override { sheet_windows_release(); }
    static void scroll_down(int n)
    {
        text_window_select(3);
        text_window_scroll_down(n);
    }
};

TEST_F(SheetScroll, CellThatStaysVisibleMovesWithTheView)
{
    scroll_down(1);
    EXPECT_EQ(text_windows[3].top_line, 1);
    EXPECT_EQ(current_cell.item_code, CELL_NUMBER | 2);
    EXPECT_EQ(current_cell.screen_row, 0);
}

TEST_F(SheetScroll, CellThatWouldLeaveMovesToTheNextVisibleCell)
{
    scroll_down(2);
    EXPECT_EQ(text_windows[3].top_line, 2);
    EXPECT_EQ(current_cell.item_code, CELL_NUMBER | 3);  // the first cell still in view
    EXPECT_EQ(current_cell.screen_row, 0);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), SHEET_CELL_CURRENT);
}

TEST_F(SheetScroll, EditedCellRefusesTheScroll)
{
    sheet_edit_mode(1);
    ASSERT_EQ(sheet_edit_state, 1);
    scroll_down(2);
    EXPECT_EQ(text_windows[3].top_line, 1);  // only as far as keeps the cell on screen
    EXPECT_EQ(current_cell.item_code, CELL_NUMBER | 2);
    EXPECT_EQ(current_cell.screen_row, 0);
    scroll_down(1);
    EXPECT_EQ(text_windows[3].top_line, 1);  // refused
}

// The sheet window made one row high: the current cell on the second row would be hidden, so
// the view scrolls to show it and it stays the current cell.
TEST_F(SheetScroll, ACellBelowTheLastRowAfterAResizeIsScrolledIntoView)
{
    plat_wndclass c;
    c.proc = plat_def_window_proc;
    c.class_name = "SheetArea";
    plat_register_class(c);
    text_window_record& r = text_windows[3];
    r.owner_window = plat_create_window(0, "SheetArea", "", PLAT_WS_POPUP | PLAT_WS_VISIBLE, 0, 0,
                                        400, r.top_margin + 5, 0, 0, 0, nullptr);
    ASSERT_NE(r.owner_window, 0u);
    ASSERT_EQ(current_cell.screen_row, 1);
    sheet_open = 1;
    text_window_resized(3, 0, 0);
    sheet_open = 0;
    EXPECT_EQ(r.visible_rows, 1);
    EXPECT_EQ(r.top_line, 1);
    EXPECT_EQ(current_cell.item_code, CELL_NUMBER | 2);
    EXPECT_EQ(current_cell.screen_row, 0);
    r.owner_window = 0;
}

}  // namespace
