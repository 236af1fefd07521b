// The catalog preview: its fixed-size popup laid out from the list and sheet sizes, output
// and drawing redirected into it and back, its list, clicks on its drawing and its close.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/catalog_view.h"
#include "app/command_line.h"
#include "app/output_popups.h"
#include "app/spreadsheet_levels.h"
#include "app/graphic_window_services.h"
#include "app/main_loop.h"
#include "app/prefs_store.h"
#include "app/window_framework.h"
#include "app/window_show.h"
#include "output/graphic_windows.h"
#include "output/graphics_context.h"
#include "output/text_window.h"
#include "output/sheet_cells.h"
#include "runtime/definitions.h"
#include "runtime/flags.h"
#include "runtime/lists.h"
#include "runtime/messages.h"
#include "runtime/text_output.h"
#include "tests/app/preview_frame_setup.h"

namespace {

// Drives the preview through its open, end, list, click and close calls and compares the global
// window, output and sheet state after each step. What the preview reports arrives in two logs:
// record_event copies its events, preview_sheet notes the events of the sheet it asked for. The
// first fixture rebuilds the shared global state for each test, and the second adds spreadsheet
// levels and an output sink on top of it. Sheet levels open and close through pending actions, so
// those tests call settle before they look at depth, input mode or window text.
std::vector<catalog_view_event> events;
int answer = 0;
// Stores a copy of the event, so a test can read it after the call that raised it has returned.
// The preview gets answer as the result, which SetUp puts back to 0.
int record_event(catalog_view_event* e)
{
    events.push_back(*e);
    return answer;
}

class CatalogView : public ::testing::Test {
protected:
    // The resets come first because windows, output, graphics and preview state are globals that
    // an earlier test may have changed. The frame is set up last, on the cleared state, and the
    // tests take their font measures from it.
    void SetUp() override
    {
        plat_window_reset();
        window_framework_reset();
        text_output_reset();
        graphics_reset_all();
        catalog_view_reset();
        events.clear();
        answer = 0;
        runtime_ready = 1;
        ASSERT_TRUE(preview_frame_set_up());
    }
    // The hook, the frame flag and the sink are globals that outlast the fixture, so they are
    // cleared here by hand.
    void TearDown() override
    {
        graphic_window_service.context_create = nullptr;
        frame_alive = 0;
        prefs_release();
        output_set_sink(nullptr);
        graphics_reset_all();
    }
};

// The expected sizes are built from the system metrics and the frame's fixed font, so the test
// holds for other fonts and borders too. Each list or sheet row takes one pixel more than the font
// height.
TEST_F(CatalogView, ThePopupHasTheSizeOfItsListAndSheetAndCannotBeResized)
{
    const window_slot& s = window_slots[SLOT_CATALOG];
    ASSERT_NE(s.window, plat_hwnd{});
    EXPECT_FALSE(plat_is_window_visible(s.window));
    EXPECT_EQ(plat_get_class_name(s.client_area), "ZizUvu_gmtdr");
    const int lh = frame_state.fixed_height, cw = frame_state.fixed_x_width;
    auto m = [](int k) { return plat_get_system_metric(k); };
    // 16 list rows of 15 columns; 5 sheet rows of 60 columns below a 24-pixel button strip
    const int list_w = m(PLAT_SM_CXVSCROLL) + 15 * cw + 2 * m(PLAT_SM_CXBORDER) + 4;
    const int list_h = (lh + 1) * 16 + 2 * m(PLAT_SM_CYBORDER) + 4;
    const int sheet_w = m(PLAT_SM_CXVSCROLL) + 60 * cw + 2;
    const int sheet_h = m(PLAT_SM_CYHSCROLL) + (lh + 1) * 5 + 4;
    plat_rect c{};
    plat_get_client_rect(s.window, &c);
    EXPECT_EQ(c.height(), list_h + sheet_h + 24);
    EXPECT_EQ(c.width(), sheet_w + m(PLAT_SM_CXBORDER));
    plat_rect draw{};
    plat_get_window_rect(s.client_area, &draw);
    // The drawing gets the width the list leaves over: with the numbers above 379 - 113 + 1 = 267.
    // In its height sheet_h and the 24 cancel out, so it is the list height less 3 * lh + 6; for a
    // 13-pixel font 230 - 45 = 185.
    EXPECT_EQ(draw.width(), sheet_w - list_w + m(PLAT_SM_CXBORDER));
    EXPECT_EQ(draw.height(), list_h + sheet_h + 24 - (lh * 3 + 6) - sheet_h - 24);
    // Equal smallest and largest track sizes are what keep the user from resizing the window.
    EXPECT_EQ(s.min_track_width, s.max_track_width);
    EXPECT_EQ(s.min_track_height, s.max_track_height);
    EXPECT_EQ(s.width, s.max_track_width);
}

// The null last argument asks for no sheet, so only the redirection is exercised. The old output
// slot must come back at catalog_view_end, while the window stays open until catalog_view_close.
TEST_F(CatalogView, OutputGoesIntoThePreviewAndBack)
{
    output_slot = OUTPUT_TEXT_1;
    catalog_view_open("Glasses", 0, record_event, nullptr);
    EXPECT_TRUE(plat_is_window_visible(window_slots[SLOT_CATALOG].window));
    EXPECT_EQ(plat_get_window_text(window_slots[SLOT_CATALOG].window), "Glasses");
    EXPECT_TRUE(catalog_view_redirected());
    EXPECT_EQ(output_slot, OUTPUT_CATALOG_LIST);
    EXPECT_EQ(graphics.current_n, 34);
    // a click while output goes to the preview is not handed on
    catalog_view_click(10, 10);
    EXPECT_TRUE(events.empty());
    catalog_view_end();
    EXPECT_FALSE(catalog_view_redirected());
    EXPECT_EQ(output_slot, OUTPUT_TEXT_1);
    catalog_view_click(10, 10);
    // The earlier click must not turn up late: exactly one event is expected, although two clicks
    // were made at the same point.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, 1);
    EXPECT_EQ(events[0].row, -1);
    EXPECT_EQ(events[0].code, 0);
    catalog_view_close();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].code, catalog_view_close_code);
    EXPECT_FALSE(plat_is_window_visible(window_slots[SLOT_CATALOG].window));
}

TEST_F(CatalogView, TheListShowsItsLinesWithTheRowMarkedAndOutputStaysWhereItWas)
{
    output_slot = OUTPUT_TEXT_2;
    // Starts from -1 so that the 1 expected below can only come from the call. Rows count from 0,
    // so 1 marks the F2 line.
    marked_line = -1;
    catalog_view_show_list({"BK7  17.2", "F2   20.0", "SF11 25.1"}, 1);
    EXPECT_EQ(output_slot, OUTPUT_TEXT_2);
    EXPECT_STREQ(text_window_line(OUTPUT_CATALOG_LIST, 0), "BK7  17.2");
    EXPECT_STREQ(text_window_line(OUTPUT_CATALOG_LIST, 2), "SF11 25.1");
    EXPECT_EQ(marked_line, 1);
    // An empty list must clear the lines of the one before it, not leave them standing.
    catalog_view_show_list({}, -1);
    EXPECT_EQ(text_window_line(OUTPUT_CATALOG_LIST, 0), nullptr);
}

// A sheet asked for by the preview is a level shown in the preview's sheet area, which then
// takes the input; closing it closes the preview.
std::vector<std::pair<int, int>> sheet_events;  // (event, sub code) of the preview's sheet
// Logs each event before handling it, so a test sees closes as well as fills. A fill writes one
// row, a label and then a number cell, and has to finish with spreadsheet_end_output_block, whose
// result it passes on.
int preview_sheet(sheet_event* e)
{
    sheet_events.push_back({e->event_code, e->sub_code});
    if (e->event_code == SHEET_FILL) {
        print_text("Efl ");
        set_line_attribute(CELL_NUMBER | 1, 10);
        print_text(" 50.0");
        print_newline();
        return spreadsheet_end_output_block();
    }
    return 0;
}
// Stands for a sheet of the ordinary spreadsheet window. It logs nothing, so sheet_events holds
// the preview's sheet alone.
int spreadsheet_sheet(sheet_event* e)
{
    if (e->event_code == SHEET_FILL) {
        print_line("spreadsheet");
        return spreadsheet_end_output_block();
    }
    return 0;
}

// Adds real sheet levels and text output to the preview fixture. The base SetUp runs first because
// it resets the text output and graphics that the sink then serves; the base TearDown runs last
// and takes the sink out before the member is destroyed.
class CatalogSheet : public CatalogView {
protected:
    output_sink sink{};
    void SetUp() override
    {
        CatalogView::SetUp();
        spreadsheet_levels_reset();
        spreadsheet_levels_install();
        text_window_fill_sink(sink);
        spreadsheet_fill_sink(sink);
        output_set_sink(&sink);
        sheet_events.clear();
        pending_action = 0;
        input_mode = 0;
    }
    void TearDown() override
    {
        spreadsheet_levels_reset();
        sheet_window_type = OUTPUT_SPREADSHEET;
        input_mode = 0;
        sheet_edit_prompt = 0;
        CatalogView::TearDown();
    }
    // Runs pending actions until none is left, since one action may raise the next. The limit of
    // 40 turns makes an endless chain fail the check below instead of hanging the test.
    static void settle()
    {
        for (int turns = 0; pending_action != 0 && turns < 40; ++turns) run_pending_action();
        EXPECT_EQ(pending_action, 0);
    }
};

// Follows one sheet from the request to its close. The 77 given to catalog_view_open must come
// back as help context -77, and the text must land in the preview's window while the spreadsheet
// window stays empty.
TEST_F(CatalogSheet, ThePreviewsSheetIsALevelOfItsSheetAreaThatTakesTheInput)
{
    catalog_view_open("Lens Catalog", 77, record_event, preview_sheet);
    catalog_view_end();
    EXPECT_EQ(pending_action, 108);
    settle();
    ASSERT_EQ(sheet_depth, 1);
    EXPECT_TRUE(spreadsheet_in_preview());
    EXPECT_EQ(sheet_window_type, OUTPUT_CATALOG_SHEET);
    EXPECT_EQ(input_mode, 4);
    EXPECT_EQ(spreadsheet_help_context(), -77);  // not reset for the fill to name another
    EXPECT_FALSE(flag_test(flag::spreadsheet_shown));
    EXPECT_TRUE(plat_is_window_visible(window_slots[SLOT_CATALOG].window));
    ASSERT_EQ(sheet_events.size(), 1u);
    EXPECT_EQ(sheet_events[0].first, SHEET_FILL);
    // The label's trailing blank and the number's leading one make the two spaces here.
    EXPECT_STREQ(text_window_line(OUTPUT_CATALOG_SHEET, 0), "Efl  50.0");
    EXPECT_EQ(text_window_line(OUTPUT_SPREADSHEET, 0), nullptr);
    EXPECT_EQ(spreadsheet_levels[0].draw_flag, 1);
    EXPECT_EQ(current_cell.item_code, CELL_NUMBER | 1);

    // OK closes the level: its sheet hears the close, then the preview's callback
    spreadsheet_close();
    settle();
    EXPECT_EQ(sheet_depth, 0);
    ASSERT_EQ(sheet_events.size(), 2u);
    EXPECT_EQ(sheet_events[1], std::make_pair(int(SHEET_CLOSE), int(SHEET_CLOSED)));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].code, catalog_view_close_code);
    EXPECT_FALSE(plat_is_window_visible(window_slots[SLOT_CATALOG].window));
    EXPECT_EQ(sheet_window_type, OUTPUT_SPREADSHEET);
    EXPECT_EQ(input_mode, 0);
}

// Input mode tells which window has the input: 3 for a sheet of the spreadsheet window, 4 for one
// in the preview. The depth counts both kinds, so the preview over a sheet is level 2.
TEST_F(CatalogSheet, ANewSheetEndsThePreviewsAndOneBelowComesBackAfterIt)
{
    // over a sheet of the spreadsheet window
    ASSERT_EQ(spreadsheet_begin(spreadsheet_sheet, 0, 0), 0);
    settle();
    ASSERT_EQ(sheet_depth, 1);
    EXPECT_EQ(input_mode, 3);
    catalog_view_open("Lens Catalog", 5, record_event, preview_sheet);
    catalog_view_end();
    settle();
    ASSERT_EQ(sheet_depth, 2);
    EXPECT_EQ(input_mode, 4);
    EXPECT_STREQ(text_window_line(OUTPUT_SPREADSHEET, 0), "spreadsheet");

    // a sheet begun meanwhile: the preview ends without a close event of its sheet's own
    sheet_events.clear();
    ASSERT_EQ(spreadsheet_begin(spreadsheet_sheet, 0, 0), 0);
    // Checked before settle: the preview's level is already gone, 2 down to 1, and the new sheet
    // makes it 2 again only once the pending actions have run.
    EXPECT_EQ(sheet_depth, 1);
    EXPECT_TRUE(sheet_events.empty());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].code, catalog_view_close_code);
    EXPECT_FALSE(plat_is_window_visible(window_slots[SLOT_CATALOG].window));
    settle();
    EXPECT_EQ(sheet_depth, 2);
    EXPECT_EQ(sheet_window_type, OUTPUT_SPREADSHEET);
    EXPECT_EQ(input_mode, 3);

    // a preview's sheet closed over the spreadsheet's refills the one below
    spreadsheet_close();
    settle();
    catalog_view_open("Again", 5, record_event, preview_sheet);
    catalog_view_end();
    settle();
    ASSERT_EQ(sheet_depth, 2);
    ASSERT_TRUE(spreadsheet_in_preview());
    // Empties the spreadsheet window so that the text found after the close proves a refill and is
    // not left over from the earlier one.
    text_window_reset(OUTPUT_SPREADSHEET, 0);
    spreadsheet_close();
    settle();
    EXPECT_EQ(sheet_depth, 1);
    EXPECT_FALSE(spreadsheet_in_preview());
    EXPECT_EQ(input_mode, 3);
    EXPECT_STREQ(text_window_line(OUTPUT_SPREADSHEET, 0), "spreadsheet");
    EXPECT_TRUE(flag_test(flag::spreadsheet_shown));
}

// The owner of the popup menu shows where the prompt appeared. Choices count from 1, so 2 picks
// the second entry, and the answer is the word in braces, "two", not the text after it.
TEST_F(CatalogSheet, ACellsPromptOfThePreviewPopsUpAtItsSheetArea)
{
    catalog_view_open("Lens Catalog", 5, record_event, preview_sheet);
    catalog_view_end();
    settle();
    ASSERT_EQ(input_mode, 4);
    static const char* names[] = {"{one} One", "{two} Two"};
    static const char* values[] = {"1", "2"};
    list_item_names.assign(names, names + 2);
    list_item_values.assign(values, values + 2);
    current_list = -1;
    current_list_count = 2;
    sheet_edit_prompt = 1;
    plat_set_popup_menu_choice(2);
    // Hides the global answer within this test, so record_event still returns 0.
    std::string answer;
    EXPECT_EQ(prompt_popup_choose(answer), 1);
    EXPECT_EQ(answer, "two");
    EXPECT_EQ(plat_last_popup_track().owner, catalog_view_sheet_area());
    // the same prompt of a spreadsheet window's cell pops up there
    spreadsheet_close();
    settle();
    ASSERT_EQ(spreadsheet_begin(spreadsheet_sheet, 0, 0), 0);
    settle();
    ASSERT_EQ(input_mode, 3);
    sheet_edit_prompt = 1;  // the callback is handling a cell again
    plat_set_popup_menu_choice(1);
    EXPECT_EQ(prompt_popup_choose(answer), 1);
    EXPECT_EQ(answer, "one");
    EXPECT_EQ(plat_last_popup_track().owner, window_slots[SLOT_SHEET].client_area);
    // Empties the list so that its two entries are not offered beyond this test.
    current_list_count = 0;
}

}  // namespace
