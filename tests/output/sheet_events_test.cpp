// The current cell of a sheet and its events, without windows: arrow moves past greyed cells,
// hand-backs and changed values, radio buttons, posted commands, entered lines and a failing
// callback. The sheet's lines are printed through the output layer as a callback prints them.
#include <gtest/gtest.h>

#include <cstring>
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
std::vector<std::string> texts;  // text values of the events, as the callback saw them
std::vector<int> reports;
int answer = 0;
bool radio_on = false;
int posted = 0;

void print_sheet()
{
    text_window_reset(3, 1);
    // line 0: int 1, a greyed int 2, int 3; line 1: a radio button 4 and a text 5; line 2: row
    // items 6 with rows 0 and 1
    set_line_attribute(CELL_NUMBER | 1, 0);
    print_text("   12");
    print_blanks(1);
    set_line_attribute(SHEET_GREYED | CELL_NUMBER | 2, 0);
    print_text("   13");
    print_blanks(1);
    set_line_attribute(CELL_NUMBER | 3, 0);
    print_text("  1.5");
    print_newline();
    set_line_attribute((radio_on ? CELL_RADIO_ON : CELL_RADIO_OFF) | 4, 0);
    print_text("  ");
    print_blanks(4);
    set_line_attribute(CELL_TEXT | 5, 0);
    print_text("abc  ");
    print_newline();
    set_line_attribute(CELL_ROW_RANGE | 6, 0);
    print_text("row0");
    print_newline();
    set_line_attribute(CELL_ROW_RANGE | 6, 1);
    print_text("row1");
    print_newline();
}

int callback(sheet_event* e)
{
    events.push_back(*e);
    const bool has_text = e->value_kind == VALUE_TEXT && e->event_code != SHEET_CLOSE &&
                          e->event_code != SHEET_FILL && e->value.text;
    texts.push_back(has_text ? e->value.text : "");
    if (e->event_code == SHEET_HAND_BACK && e->item_code == 4 && answer == 0) {
        radio_on = true;
        print_sheet();
    }
    return answer;
}

class SheetEvents : public ::testing::Test {
protected:
    void SetUp() override
    {
        sheet_windows_fresh(6);
        sheet_level_service.dispatch_event = callback;
        sheet_level_service.post_action = [](int code) { posted = code; };
        sheet_calls_install();
        events.clear();
        texts.clear();
        reports.clear();
        answer = 0;
        radio_on = false;
        posted = 0;
        report_error_sink = [](int, const char*) { reports.push_back(1); };
        output_slot = 3;
        print_sheet();
        output_slot = 1;
    }
    void TearDown() override
    {
        sheet_windows_release();
        report_error_sink = message_show_default;
    }
    // Makes the cell with item code and value current (no event).
    static void make_current(int code, int value)
    {
        pending_cell = sheet_cell_state{};
        pending_cell.item_code = code;
        pending_cell.value_field = value;
        ASSERT_EQ(text_window_find_field(pending_cell), 1);
        sheet_take_pending_cell(0);
        sheet_enter_current();
    }
    static std::string line(int n) { return text_window_line(3, n); }
};

TEST_F(SheetEvents, ArrowKeysPassOverGreyedCells)
{
    make_current(CELL_NUMBER | 1, 0);
    struct row {
        int key;
        int item;
    };
    // Right skips the greyed item 2; Down from item 3 lands on the line below; Left goes back
    const row rows[] = {{39, 3}, {40, 5}, {37, 4}, {38, 1}};
    for (const row& r : rows) {
        sheet_arrow_key(r.key);
        EXPECT_EQ(current_cell.item_code & SHEET_ITEM_MASK, r.item) << "key " << r.key;
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back().event_code, SHEET_CELL_CURRENT);
    }
    for (const sheet_event& e : events) EXPECT_NE(e.item_code, 2);
}

TEST_F(SheetEvents, UnchangedCellIsHandedBackAndAChangedOneReportsItsValue)
{
    make_current(CELL_NUMBER | 1, 0);
    sheet_edit_mode(1);
    EXPECT_EQ(sheet_edit_state, 1);
    // unchanged: the edit ends, nothing is sent
    sheet_cell_event(106);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(sheet_edit_state, 0);

    // stepped: event 5 with the new value, and the cell stays current
    current_cell.caret_column = current_cell.cell_end - 1;
    sheet_edit_mode(1);
    sheet_arrow_key(38);
    EXPECT_EQ(line(0).substr(0, 5), "   13");
    sheet_cell_event(106);
    ASSERT_GE(events.size(), 1u);
    EXPECT_EQ(events[0].event_code, SHEET_VALUE_CHANGED);
    EXPECT_EQ(events[0].value_kind, VALUE_INT);
    EXPECT_EQ(events[0].value.i, 13);
    EXPECT_EQ(events[0].argument_index, -1);
    EXPECT_EQ(current_cell.item_code, CELL_NUMBER | 1);
}

TEST_F(SheetEvents, RadioButtonClickedOffIsReportedAndThenCurrentAndOn)
{
    make_current(CELL_RADIO_OFF | 4, 0);
    pending_cell = current_cell;
    sheet_cell_event(106);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].event_code, SHEET_HAND_BACK);
    EXPECT_EQ(events[0].item_code, 4);
    EXPECT_EQ(events[0].sub_code, 0);  // a plain click
    EXPECT_EQ(current_cell.item_code, CELL_RADIO_ON | 4);
    EXPECT_EQ(events[1].event_code, SHEET_CELL_CURRENT);
}

TEST_F(SheetEvents, PostedCommandReachesTheCallbackWithTheRowOfTheCurrentItem)
{
    make_current(CELL_ROW_RANGE | 6, 1);
    sheet_command(20, 7);
    EXPECT_EQ(posted, 112);
    EXPECT_TRUE(events.empty());
    sheet_command(0, 0);
    ASSERT_GE(events.size(), 1u);
    EXPECT_EQ(events[0].event_code, 20);
    EXPECT_EQ(events[0].sub_code, 7);
    EXPECT_EQ(events[0].first_row, 1);
    EXPECT_EQ(events[0].last_row, 1);
    EXPECT_EQ(events[0].argument_index, -1);
    EXPECT_EQ(events[0].item_code, 6);
    EXPECT_EQ(sheet_posted_code, 0);
}

TEST_F(SheetEvents, LineEqualToTheCellTextIsAHandBackAndAnotherOneEventSix)
{
    make_current(CELL_TEXT | 5, 0);
    std::strcpy(sheet_command_text, "abc");
    std::strcpy(sheet_edit_text, "abc");
    sheet_cell_event(107);
    ASSERT_EQ(events.size(), 0u);  // the unchanged text cell: the edit just ends

    make_current(CELL_TEXT | 5, 0);
    std::strcpy(sheet_command_text, "abc");
    std::strcpy(sheet_edit_text, "rd 3");
    sheet_cell_event(107);
    // the callback gets the line once, to run it: nothing else runs it again
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event_code, SHEET_COMMAND_LINE);
    EXPECT_EQ(texts[0], "rd 3");
    EXPECT_EQ(current_cell.item_code, CELL_TEXT | 5);
}

TEST_F(SheetEvents, FailingCallbackIsReportedAndTheOldCellStaysCurrent)
{
    make_current(CELL_NUMBER | 3, 0);
    sheet_edit_mode(1);
    current_cell.caret_column = current_cell.cell_first + 4;  // the tenths of 1.5
    sheet_arrow_key(38);
    EXPECT_EQ(line(0).substr(12, 5), "  1.6");
    // the user has moved on to item 1 meanwhile; the failure keeps item 3
    pending_cell = sheet_cell_state{};
    pending_cell.item_code = CELL_NUMBER | 1;
    ASSERT_EQ(text_window_find_field(pending_cell), 1);
    answer = -62;
    sheet_cell_event(106);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event_code, SHEET_VALUE_CHANGED);
    EXPECT_NEAR(events[0].value.d, 1.6, 1e-12);
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_EQ(current_cell.item_code, CELL_NUMBER | 3);
}

TEST_F(SheetEvents, OpenAndCloseEntriesCarryTheirSubCode)
{
    struct row {
        int entry;
        int event;
        int sub_code;
    };
    const row rows[] = {{8, SHEET_FILL, 0},
                        {0x1000, SHEET_CLOSE, -1},
                        {0x1001, SHEET_CLOSE, 0},
                        {0x1002, SHEET_CLOSE, 1}};
    for (const row& r : rows) {
        events.clear();
        sheet_cell_event(r.entry);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].event_code, r.event);
        EXPECT_EQ(events[0].sub_code, r.sub_code);
    }
}

}  // namespace
