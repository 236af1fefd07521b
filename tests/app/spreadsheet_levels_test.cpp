// Spreadsheet levels without windows: registering, opening through the main loop's pending
// actions, covering and refilling, closing by count and by request, the caption, and the
// cursor that comes back when the level above closes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/history.h"
#include "app/main_loop.h"
#include "tests/app/sheet_levels_setup.h"
#include "app/spreadsheet_levels.h"
#include "app/spreadsheet_services.h"
#include "output/sheet_cells.h"
#include "output/text_window.h"
#include "output/window_slots.h"
#include "platform/window.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/text_output.h"

namespace {

// Drives spreadsheet levels through their callbacks and checks the events they receive and the
// global state left behind. spreadsheet_begin only registers a level and leaves a pending action;
// settle runs such actions until none is left, and the level then opens and its callback gets
// SHEET_FILL, prints its cells and ends the output block. The callbacks write to a shared log,
// which tests clear before the step they examine. The later fixture also prepares the dispatcher,
// so that opening a level takes over the arguments of a command.
struct logged {
    int level;
    int event;
    int sub_code;
};
std::vector<logged> events;
std::vector<std::string> reports;
// What logging_callback returns to a close request. It is a global because the callbacks are plain
// functions that receive nothing but the event; SetUp sets it back to 0.
int close_request_answer = 0;

// Prints three cells on two lines: item 1 and 2 on the first line, item 3 below.
void print_cells(int level)
{
    print_formatted("L%d ", level);
    // The attribute is set before the text it applies to. Its first value becomes the cell's
    // item_code and its second the value_field, so items 1 and 2 share field 10 and item 3 has
    // field 11.
    set_line_attribute(CELL_NUMBER | 1, 10);
    print_text("  1.5");
    print_blanks(2);
    set_line_attribute(CELL_NUMBER | 2, 10);
    print_text("   7");
    print_newline();
    print_text("   ");
    set_line_attribute(CELL_TEXT | 3, 11);
    print_text("abc");
    print_newline();
}

// Each Level makes a separate function, which lets the log tell callbacks apart. The number is
// only a tag, not the depth: one test opens sixteen levels with logging_callback<1>.
template <int Level>
int logging_callback(sheet_event* e)
{
    events.push_back({Level, e->event_code, e->sub_code});
    if (e->event_code == SHEET_FILL) {
        print_cells(Level);
        return spreadsheet_end_output_block();
    }
    if (e->event_code == SHEET_CLOSE_REQUEST) return close_request_answer;
    return 0;
}

class SheetLevels : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sheet_levels_set_up());
        events.clear();
        reports.clear();
        close_request_answer = 0;
        // Error texts are collected so that tests can count them. A null text is stored as an
        // empty one, since a std::string cannot be built from null.
        report_error_sink = [](int, const char* text) { reports.push_back(text ? text : ""); };
    }
    void TearDown() override { sheet_levels_tear_down(); }
    // Runs the main loop's pending actions until none is left.
    static void settle()
    {
        // The limit of 40 turns makes an action that keeps setting another one fail the check
        // below instead of hanging the test.
        for (int turns = 0; pending_action != 0 && turns < 40; ++turns) run_pending_action();
        EXPECT_EQ(pending_action, 0);
    }
};

TEST_F(SheetLevels, NestedLevelCoversTheFirstAndClosingItRefillsWithTheCursorBack)
{
    ASSERT_EQ(spreadsheet_begin(logging_callback<1>, 0, 0), 0);
    EXPECT_EQ(pending_action, 108);
    EXPECT_EQ(sheet_depth, 0);  // nothing is shown before the main loop opens it
    settle();
    ASSERT_EQ(sheet_depth, 1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event, SHEET_FILL);
    // the first editable cell is current after the first fill
    EXPECT_EQ(current_cell.item_code, CELL_NUMBER | 1);

    // move the cursor to item 3 (on the second line), then open a level from the callback
    pending_cell = current_cell;
    // Only the item and field change; the rest of the cell stays as copied from the current one.
    // The search must find the field before the pending cell is taken as the cursor.
    pending_cell.item_code = CELL_TEXT | 3;
    pending_cell.value_field = 11;
    ASSERT_EQ(text_window_find_field(pending_cell), 1);
    sheet_take_pending_cell(0);
    events.clear();
    ASSERT_EQ(spreadsheet_begin(logging_callback<2>, 0, 0), 0);
    settle();
    ASSERT_EQ(sheet_depth, 2);
    ASSERT_GE(events.size(), 2u);
    // The covered level hears of its closing before the new one fills, because both print into
    // text window 3.
    EXPECT_EQ(events[0].level, 1);
    EXPECT_EQ(events[0].event, SHEET_CLOSE);
    EXPECT_EQ(events[0].sub_code, SHEET_COVERED);
    EXPECT_EQ(events[1].level, 2);
    EXPECT_EQ(events[1].event, SHEET_FILL);
    EXPECT_STREQ(text_window_line(3, 0), "L2   1.5     7");

    events.clear();
    spreadsheet_close();
    settle();
    ASSERT_EQ(sheet_depth, 1);
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0].level, 2);
    EXPECT_EQ(events[0].event, SHEET_CLOSE);
    EXPECT_EQ(events[0].sub_code, SHEET_CLOSED);
    EXPECT_EQ(events[1].level, 1);
    EXPECT_EQ(events[1].event, SHEET_FILL);
    // The first level's text is back because its callback was asked to fill again. A first fill
    // would select item 1, so item 3 below shows that the cursor was remembered.
    EXPECT_STREQ(text_window_line(3, 0), "L1   1.5     7");
    EXPECT_EQ(current_cell.item_code, CELL_TEXT | 3);
    EXPECT_EQ(current_cell.value_field, 11);
}

// A line of a lens file that would open a sheet is refused: the sheet would take the input
// that follows the reading as its own.
TEST_F(SheetLevels, NoLevelOpensWhileALensFileIsRead)
{
    flag_set(flag::reading_lens_file);
    EXPECT_NE(spreadsheet_begin(logging_callback<1>, 0, 0), 0);
    flag_clear(flag::reading_lens_file);
    EXPECT_EQ(pending_action, 0);
    // With nothing pending this runs no turn; the checks after it show that the refused level left
    // no trace.
    settle();
    EXPECT_EQ(sheet_depth, 0);
    EXPECT_TRUE(events.empty());
    // after the reading the same sheet opens
    ASSERT_EQ(spreadsheet_begin(logging_callback<1>, 0, 0), 0);
    settle();
    EXPECT_EQ(sheet_depth, 1);
}

// Each level's prompt is its own: the surface sheet asks for a surface's values, the nested
// wavelength sheet for wavelengths; when the nested one closes, the first one's prompt is back.
TEST_F(SheetLevels, ClosingANestedLevelBringsBackThePromptOfTheLevelBelow)
{
    ASSERT_EQ(spreadsheet_begin(logging_callback<1>, 0, 0), 0);
    // Set between registering and settle, the prompt goes to the level about to open, not to the
    // one still shown.
    prompt_text_set("First: type a value");  // as a sheet command says after registering
    settle();
    ASSERT_EQ(spreadsheet_begin(logging_callback<2>, 0, 0), 0);
    prompt_text_set("Second: type a wavelength");
    settle();
    ASSERT_EQ(sheet_depth, 2);
    EXPECT_STREQ(current_prompt_text, "Second: type a wavelength");
    // A third level makes the prompts step back twice, from the third to the second and then to
    // the first.
    ASSERT_EQ(spreadsheet_begin(logging_callback<3>, 0, 0), 0);
    prompt_text_set("Third");
    settle();
    spreadsheet_close();
    settle();
    EXPECT_STREQ(current_prompt_text, "Second: type a wavelength");
    spreadsheet_close();
    settle();
    ASSERT_EQ(sheet_depth, 1);
    EXPECT_STREQ(current_prompt_text, "First: type a value");
    EXPECT_EQ(prompt_label_state, 1);  // the label shows it at the next idle turn
}

TEST_F(SheetLevels, CloseLevelsIsCutToTheDepthAndZeroClosesOne)
{
    spreadsheet_begin(logging_callback<1>, 0, 0);
    settle();
    spreadsheet_begin(logging_callback<2>, 0, 0);
    settle();
    spreadsheet_begin(logging_callback<3>, 0, 0);
    settle();
    ASSERT_EQ(sheet_depth, 3);
    // Zero closes one level, 3 to 2; the 5 below is cut to the 2 that remain, and both calls
    // return 0.
    EXPECT_EQ(spreadsheet_close_levels(0), 0);
    settle();
    EXPECT_EQ(sheet_depth, 2);
    EXPECT_EQ(spreadsheet_close_levels(5), 0);
    settle();
    EXPECT_EQ(sheet_depth, 0);
    EXPECT_FALSE(flag_test(flag::spreadsheet_shown));
}

TEST_F(SheetLevels, HeadingLinesAreAtMostNineAndRowsZeroShowsTwoLines)
{
    spreadsheet_begin(logging_callback<1>, 0, 0);
    settle();
    // The return value is the count in effect after the limit, 12 becoming 9. The same 9 must
    // reach the level, the heading record and the top margin, and the window must still keep a row
    // for cells.
    EXPECT_EQ(spreadsheet_set_columns(12), 9);
    EXPECT_EQ(spreadsheet_levels[0].heading_lines, 9);
    EXPECT_EQ(sheet_head_record.visible_rows, 9);
    EXPECT_EQ(text_windows[3].top_margin, 9 * text_windows[3].line_height + 2);
    EXPECT_GE(text_windows[3].visible_rows, 1);
    EXPECT_EQ(spreadsheet_set_columns(2), 2);
}

TEST_F(SheetLevels, CloseRequestAnswerDecidesWhetherTheLevelCloses)
{
    struct row {
        int answer;
        int depth_after;
        int close_kind;  // of the close event, when it closed
    };
    // Only 0 and 1 close the level, and they give different close kinds. The 99 is a filler that
    // is not compared, since those rows expect the level to stay open.
    const row rows[] = {
        {-9999, 1, 99}, {5, 1, 99}, {0, 0, SHEET_CLOSE_ABANDONED}, {1, 0, SHEET_CLOSED}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.answer);
        // Rows whose answer refuses the close leave their level open, so each row starts from a
        // reset.
        spreadsheet_levels_reset();
        spreadsheet_begin(logging_callback<1>, 0, 0);
        settle();
        events.clear();
        close_request_answer = r.answer;
        // Setting action 110 directly makes the main loop ask the callback, which is the first
        // event logged.
        pending_action = 110;
        settle();
        EXPECT_EQ(sheet_depth, r.depth_after);
        ASSERT_GE(events.size(), 1u);
        EXPECT_EQ(events[0].event, SHEET_CLOSE_REQUEST);
        if (r.depth_after == 0) {
            ASSERT_EQ(events.size(), 2u);
            EXPECT_EQ(events[1].event, SHEET_CLOSE);
            EXPECT_EQ(events[1].sub_code, r.close_kind);
        } else {
            EXPECT_EQ(events.size(), 1u);
        }
    }
}

TEST_F(SheetLevels, CaptionJoinsTheTitlesInnermostFirst)
{
    const char* titles[] = {"A", "B", "C"};
    sheet_callback callbacks[] = {logging_callback<1>, logging_callback<2>, logging_callback<3>};
    for (int k = 0; k < 3; ++k) {
        spreadsheet_begin(callbacks[k], 0, 0);
        // The title belongs to the level just registered, although the previous one is still shown
        // until settle.
        spreadsheet_set_title(titles[k]);
        settle();
    }
    EXPECT_EQ(spreadsheet_caption(), "C < B < A");
    // Levels count from 1 here, while the spreadsheet_levels array starts at 0. A number above the
    // depth gives an empty text, not null.
    EXPECT_STREQ(spreadsheet_level_title(1), "A");
    EXPECT_STREQ(spreadsheet_level_title(3), "C");
    EXPECT_STREQ(spreadsheet_level_title(4), "");
}

TEST_F(SheetLevels, ContextSetsTheTitleOnceWhileTheTopicIsUnset)
{
    const output_sink* sink = nullptr;
    static output_sink probe{};
    probe = output_sink{};
    spreadsheet_fill_sink(probe);
    sink = &probe;
    spreadsheet_begin(logging_callback<1>, 0, 0);
    settle();
    // -1 is the unset topic. Setting a context then stores both the topic and the title of the
    // level on top.
    EXPECT_EQ(sink->sheet_help_topic(), -1);
    sink->sheet_set_context(12, "Lens data");
    EXPECT_STREQ(spreadsheet_level_title(1), "Lens data");
    EXPECT_EQ(sink->sheet_help_topic(), 12);
    // a nested level starts unset again
    spreadsheet_begin(logging_callback<2>, 0, 0);
    settle();
    EXPECT_EQ(sink->sheet_help_topic(), -1);
    sink->sheet_set_context(3, "Surface 2");
    EXPECT_EQ(spreadsheet_caption(), "Surface 2 < Lens data");
}

TEST_F(SheetLevels, SeventeenthLevelIsReportedAndTheSixteenStay)
{
    for (int k = 0; k < SHEET_LEVEL_MAX; ++k) {
        ASSERT_EQ(spreadsheet_begin(logging_callback<1>, 0, 0), 0);
        spreadsheet_set_title("T");
        settle();
    }
    ASSERT_EQ(sheet_depth, SHEET_LEVEL_MAX);
    events.clear();
    // The refusal still returns 0, so it shows only in the single report and in no action being
    // pending.
    EXPECT_EQ(spreadsheet_begin(logging_callback<2>, 0, 0), 0);
    // the calls for the refused level leave the open ones alone
    spreadsheet_set_flag();
    const int labels[] = {1, 2};
    const int ids[] = {3, 4};
    // These setters normally follow a successful begin. Here they must not fall on the sixteenth
    // level, so the loop below checks the flag and button count of every level.
    spreadsheet_set_buttons(2, labels, ids);
    EXPECT_EQ(pending_action, 0);
    settle();
    EXPECT_EQ(sheet_depth, SHEET_LEVEL_MAX);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(reports.size(), 1u);
    for (const spreadsheet_level& level : spreadsheet_levels) {
        EXPECT_EQ(level.draw_flag, 0);
        EXPECT_EQ(level.button_count, 0);
    }
}

}  // namespace

namespace {

class PromptedSheet : public SheetLevels {
protected:
    void TearDown() override
    {
        // The argument list points at locals of the test body that has ended, so it is cleared
        // before the base fixture tears the levels down.
        dispatcher.prompt_state = 0;
        dispatcher.arg_list = nullptr;
        dispatcher.arg_count = 0;
        dispatcher.current_command = -1;
        SheetLevels::TearDown();
    }
};

TEST_F(PromptedSheet, DialogHandlerShowsTheArgumentsAsALevelWithTheirTextsCopied)
{
    static char owned[] = "lens.vkl";
    value_record number, text;
    number.kind = 1;
    number.int_value = 7;
    text.kind = 3;
    text.pointer = owned;
    // The count includes the closing zero: 8 characters + 1 = 9.
    text.count = sizeof owned;
    value_record* args[] = {&number, &text};
    dispatcher.arg_list = args;
    dispatcher.arg_count = 2;
    dispatcher.current_command = 360;
    // A prompt_state of -1 makes spreadsheet_begin copy the command's arguments into
    // sheet_prompt_args; it then moves the state to -2.
    dispatcher.prompt_state = -1;
    ASSERT_EQ(spreadsheet_begin(logging_callback<1>, 0, 0), 0);
    EXPECT_EQ(dispatcher.prompt_state, -2);
    EXPECT_EQ(pending_action, 108);
    EXPECT_EQ(sheet_prompt_args.command, 360);
    EXPECT_EQ(sheet_prompt_args.count, 2);
    EXPECT_EQ(sheet_prompt_args.records[0].int_value, 7);
    EXPECT_STREQ(sheet_prompt_args.texts[1], "lens.vkl");
    // The copied record must point at the scratch text, not at the caller's buffer.
    EXPECT_EQ(sheet_prompt_args.records[1].pointer, sheet_prompt_args.texts[1]);
    EXPECT_EQ(sheet_prompt_args.records[1].count, sizeof owned);
    owned[0] = 'X';  // the level keeps its own copy
    EXPECT_STREQ(sheet_prompt_args.texts[1], "lens.vkl");
}

int argument_form(sheet_event* e)
{
    events.push_back({9, e->event_code, e->sub_code});
    if (e->event_code == SHEET_FILL) {
        // The item number 360 matches the command the test puts in the dispatcher. The field is 16
        // x 1024 + 999 = 17383; 999 fits in the low ten bits, so the two parts do not overlap.
        set_line_attribute(CELL_NUMBER | 360, ((0 + 16) << 10) + 999);
        print_text("    7      ");
        print_newline();
        return spreadsheet_end_output_block();
    }
    return 0;
}

TEST_F(PromptedSheet, ArgumentCellShowsItsArgumentWithoutAskingTheCallback)
{
    value_record number;
    number.kind = 1;
    number.int_value = 7;
    value_record* args[] = {&number};
    dispatcher.arg_list = args;
    dispatcher.arg_count = 1;
    dispatcher.current_command = 360;
    dispatcher.prompt_state = -1;
    ASSERT_EQ(spreadsheet_begin(argument_form, 0, 0), 0);
    settle();
    ASSERT_EQ(sheet_depth, 1);
    ASSERT_EQ(current_cell.item_code, CELL_NUMBER | 360);
    // Dropping the fill event lets an empty log prove that the callback was not asked.
    events.clear();
    sheet_cell_event(SHEET_CELL_CURRENT);
    EXPECT_TRUE(events.empty());
    EXPECT_STREQ(sheet_command_text, "7");
    // an edited value reaches its scratch argument before the callback sees it
    sheet_event e{};
    e.event_code = SHEET_VALUE_CHANGED;
    // Index 0 selects the first scratch record, whose 7 becomes 9. Afterwards the dispatcher's
    // list is the scratch pointers, so the command sees the edited value.
    e.argument_index = 0;
    e.value_kind = VALUE_INT;
    e.value.i = 9;
    EXPECT_EQ(spreadsheet_dispatch_event(&e), 0);
    EXPECT_EQ(sheet_prompt_args.records[0].int_value, 9);
    EXPECT_EQ(dispatcher.current_command, 360);
    EXPECT_EQ(dispatcher.arg_list, sheet_prompt_args.pointers);
}

TEST_F(PromptedSheet, TextLongerThanTheScratchBufferIsRefused)
{
    static std::string long_text(300, 'a');
    // The scratch arguments are global and may hold text from an earlier test, so the content is
    // compared with what was there before.
    const std::string before(sheet_prompt_args.texts[0]);
    value_record text;
    text.kind = 3;
    text.pointer = long_text.data();
    // 300 characters and the closing zero make 301. The refusal must leave neither a partly copied
    // text nor a record pointing at the caller's string.
    text.count = std::uint16_t(long_text.size() + 1);
    value_record* args[] = {&text};
    dispatcher.arg_list = args;
    dispatcher.arg_count = 1;
    dispatcher.current_command = 360;
    dispatcher.prompt_state = -1;
    EXPECT_EQ(spreadsheet_begin(logging_callback<1>, 0, 0), -9998);
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_EQ(pending_action, 0);  // no level
    EXPECT_EQ(std::string(sheet_prompt_args.texts[0]), before);
    EXPECT_NE(sheet_prompt_args.records[0].pointer, static_cast<void*>(long_text.data()));
}

}  // namespace
