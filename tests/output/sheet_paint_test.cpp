// Sheet lines painted into a memory context: column bars and rules from the marker characters,
// the double rule under the frozen head, and the hit test with its gap between rows and the
// blank part of a grid cell.
#include <gtest/gtest.h>

#include <string>

#include "output/sheet_cells.h"
#include "tests/output/sheet_fixture.h"
#include "output/text_window.h"
#include "output/window_slots.h"
#include "platform/gdi.h"
#include "platform/window.h"
#include "runtime/definitions.h"
#include "runtime/text_output.h"

namespace {

class SheetPaint : public ::testing::Test {
protected:
    plat_hdc dc = 0;
    plat_hgdiobj bitmap = 0, old_bitmap = 0;
    plat_colour grid = 0, text_ink = 0, paper = 0;
    void SetUp() override
    {
        sheet_windows_fresh(6);
        sheet_level_service.draw_flag = nullptr;
        dc = plat_create_compatible_dc(0);
        bitmap = plat_create_bitmap(700, 200, 32);  // a colour bitmap
        old_bitmap = plat_select_object(dc, bitmap);
        text_windows[3].dc = dc;
        sheet_head_record.dc = dc;
        grid = plat_get_sys_colour(PLAT_COLOR_BTNFACE);
        text_ink = plat_get_sys_colour(PLAT_COLOR_WINDOWTEXT);
        paper = plat_get_sys_colour(PLAT_COLOR_WINDOW);
        ASSERT_NE(grid, paper);
        ASSERT_NE(text_ink, grid);
        plat_fill_rect(dc, plat_rect{0, 0, 700, 200}, plat_get_sys_colour_brush(PLAT_COLOR_WINDOW));
    }
    void TearDown() override
    {
        text_windows[3].dc = 0;
        sheet_head_record.dc = 0;
        plat_select_object(dc, old_bitmap);
        plat_delete_object(bitmap);
        plat_delete_dc(dc);
        output_set_sink(nullptr);
    }
    static void print_sheet_line(const std::string& text)
    {
        output_slot = 3;
        print_line(text.c_str());
        output_slot = 1;
    }
    plat_colour at(int x, int y) const { return plat_get_pixel(dc, x, y); }
    const text_window_record& rec() const { return text_windows[3]; }
    int middle(int column) const
    {
        return rec().left_margin + column * rec().char_width + rec().char_width / 2;
    }
};

TEST_F(SheetPaint, GraveAccentRuleRunsBetweenTheFirstTwoBars)
{
    // bars at columns 0 and 20, the grave accent after them
    print_sheet_line("|" + std::string(19, ' ') + "|    `");
    const int y = 40;
    sheet_paint_record_line(3, y, 0, -1);
    const int rule = y + rec().line_height - 4;
    for (int x = middle(0); x < middle(20); x += 7) EXPECT_EQ(at(x, rule), grid) << x;
    EXPECT_EQ(at(middle(20) + 3, rule), paper);  // the rule stops at the second bar
    EXPECT_EQ(at(middle(0) - 3, rule), paper);
    // the bars run from 3 pixels above the row top to one below the rule
    for (int column : {0, 20}) {
        EXPECT_EQ(at(middle(column), y - 3), grid) << column;
        EXPECT_EQ(at(middle(column), rule + 1), grid) << column;
        EXPECT_EQ(at(middle(column), rule + 2), paper) << column;
        EXPECT_EQ(at(middle(column), y - 4), paper) << column;
    }
    EXPECT_EQ(at(middle(10), y), paper);  // no bar where there is none
}

TEST_F(SheetPaint, AtSignsRuleTheWholeWidthTwoInTheTextColour)
{
    struct row {
        const char* text;
        plat_colour colour;
    };
    const row rows[] = {{"  @  ", grid}, {" @ @ ", text_ink}};
    for (const row& r : rows) {
        text_window_reset(3, 0);
        print_sheet_line(r.text);
        const int y = 40;
        sheet_paint_record_line(3, y, 0, -1);
        const int rule = y + rec().line_height - 4;
        EXPECT_EQ(at(2, rule), r.colour) << r.text;
        EXPECT_EQ(at(rec().line_width_px - 2, rule), r.colour) << r.text;
        EXPECT_EQ(at(2, rule - 1), paper) << r.text;
    }
}

TEST_F(SheetPaint, LastHeadLineHasADoubleRule)
{
    sheet_head_record.visible_rows = 2;
    print_sheet_line("  head one @");
    print_sheet_line("  head two");
    ASSERT_EQ(sheet_head_record.line_count, 2);
    const int y = 30;
    const int lh = sheet_head_record.line_height;
    sheet_paint_record_line(SHEET_HEAD, y, 1, -1);
    EXPECT_EQ(at(200, y + lh - 7), grid);
    EXPECT_EQ(at(200, y + lh - 6), paper);
    EXPECT_EQ(at(200, y + lh - 5), grid);
    EXPECT_EQ(at(200, y + lh - 4), paper);
    // the first head line has its ordinary single rule
    sheet_paint_record_line(SHEET_HEAD, y + 60, 0, -1);
    EXPECT_EQ(at(200, y + 60 + lh - 4), grid);
    EXPECT_EQ(at(200, y + 60 + lh - 7), paper);
}

TEST_F(SheetPaint, HitTestFindsTheFieldButNotTheGapBetweenRows)
{
    output_slot = 3;
    print_text("  ");
    set_line_attribute(CELL_NUMBER | 4, 0);
    print_text("   12");
    print_text(" |");
    set_line_attribute(CELL_NUMBER | 5, 0);
    print_text("  7");
    print_newline();
    output_slot = 1;
    const text_window_record& r = rec();
    const int x = r.left_margin + 4 * r.char_width + 1;  // over the digits of item 4
    const int row_top = r.top_margin;
    sheet_cell_state cell{};
    EXPECT_EQ(sheet_hit_test(x, row_top + r.char_height + 2, cell), 1);
    EXPECT_EQ(cell.item_code, CELL_NUMBER | 4);
    for (int dy = r.char_height + 3; dy < r.line_height; ++dy)  // the row's last 4 pixel rows
        EXPECT_EQ(sheet_hit_test(x, row_top + dy, cell), 0) << dy;
    EXPECT_EQ(r.line_height - (r.char_height + 3), 4);
    // the blank left of the field selects it; a bar between stops that
    EXPECT_EQ(sheet_hit_test(r.left_margin + 1, row_top + 2, cell), 1);
    EXPECT_EQ(cell.item_code, CELL_NUMBER | 4);
    EXPECT_EQ(sheet_hit_test(r.left_margin + 8 * r.char_width + 1, row_top + 2, cell), 0);
    // with cell frames asked for, gaps hit nothing
    sheet_level_service.draw_flag = [] { return 1; };
    EXPECT_EQ(sheet_hit_test(r.left_margin + 1, row_top + 2, cell), 0);
    sheet_level_service.draw_flag = nullptr;
}

}  // namespace
