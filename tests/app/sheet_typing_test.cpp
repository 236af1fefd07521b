// Lines typed over the current cell of an open sheet, with the run time's tables loaded: an
// int cell takes an int expression inside its limits, a text cell takes its text cut to the
// cell, and a word that is no value waits to run as a command.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/history.h"
#include "app/main_loop.h"
#include "app/sheet_typing.h"
#include "app/spreadsheet_levels.h"
#include "app/spreadsheet_services.h"
#include "app/window_framework.h"
#include "output/sheet_cells.h"
#include "output/text_window.h"
#include "output/window_slots.h"
#include "platform/cursor.h"
#include "platform/gdi.h"
#include "platform/window.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/messages.h"
#include "runtime/startup.h"
#include "runtime/text_output.h"
#include "tests/support/headless_start.h"
#include "tests/support/test_dir.h"

namespace {

std::vector<int> codes;

int sheet_callback(sheet_event* e)
{
    if (e->event_code == SHEET_FILL) {
        set_line_attribute(CELL_NUMBER | 1, 0);
        print_text("  12");  // a 4-wide int cell
        print_blanks(2);
        set_line_attribute(CELL_TEXT | 2, 0);
        print_text("abc  ");  // a 5-wide text cell
        print_newline();
        set_line_attribute(CELL_NUMBER | 3, 0);
        print_text("   2.50");
        print_newline();
        return spreadsheet_end_output_block();
    }
    return 0;
}

class SheetTyping : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        namespace fs = std::filesystem;
        const fs::path data = test_process_dir("sheet_typing_test_data");
        ASSERT_EQ(headless_start({.data = data}), 0);
    }
    static void TearDownTestSuite()
    {
        std::filesystem::remove_all(test_process_dir("sheet_typing_test_data"));
    }
    void SetUp() override
    {
        plat_window_reset();
        window_slots_reset();
        text_windows_reset_all();
        spreadsheet_levels_reset();
        spreadsheet_service = {};
        spreadsheet_levels_install();
        runtime_ready = 1;
        active_text_window = 1;
        output_slot = 1;
        pending_action = 0;
        const text_font_info fi{0, 11, 7, 14};
        ASSERT_EQ(text_window_init(0, 1, fi, 1999, 10, 0), 0);
        ASSERT_EQ(text_window_init(0, 3, fi, 1999, 4, 84), 0);
        static output_sink sink{};
        sink = output_sink{};
        text_window_fill_sink(sink);
        output_set_sink(&sink);
        codes.clear();
        report_error_sink = [](int, const char*) { codes.push_back(1); };
        spreadsheet_begin(sheet_callback, 0, 0);
        for (int k = 0; k < 5 && pending_action; ++k) run_pending_action();
        ASSERT_EQ(sheet_depth, 1);
    }
    void TearDown() override
    {
        output_set_sink(nullptr);
        report_error_sink = message_show_default;
        spreadsheet_levels_reset();
        spreadsheet_service = {};
        pending_action = 0;
    }
    static void make_current(int code)
    {
        pending_cell = sheet_cell_state{};
        pending_cell.item_code = code;
        ASSERT_EQ(text_window_find_field(pending_cell), 1);
        sheet_take_pending_cell(0);
        sheet_enter_current();
    }
    // Types text over the current cell as Enter does with a cell current.
    static int type(const char* text)
    {
        pending_action = 106;
        return spreadsheet_route_line(text);
    }
    static std::string line(int n) { return text_window_line(3, n); }
};

TEST_F(SheetTyping, NarrowIntCellTakesOnlyIntsWithinItsLimits)
{
    make_current(CELL_NUMBER | 1);
    struct row {
        const char* typed;
        const char* shown;
    };
    const row rows[] = {
        {"1000", "  12"},  // beyond 999 in a cell narrower than 5
        {"7/2", "  12"},   // a double value
        {"2*3", "  6 "},   // "%3d" in the 4-wide cell
        {"-99", "-99 "},  {"-100", "-99 "},
    };
    for (const row& r : rows) {
        EXPECT_EQ(type(r.typed), 1) << r.typed;
        EXPECT_EQ(line(0).substr(0, 4), r.shown) << r.typed;
        EXPECT_EQ(pending_action, 106) << r.typed;  // the edit goes on to its hand-back
    }
    EXPECT_EQ(current_cell.cell_value.i, -99);
    EXPECT_TRUE(codes.empty());
}

TEST_F(SheetTyping, DoubleCellWidensAnInt)
{
    make_current(CELL_NUMBER | 3);
    EXPECT_EQ(type("4"), 1);
    EXPECT_DOUBLE_EQ(current_cell.cell_value.d, 4.0);
    EXPECT_EQ(line(1), "   4.00");
    EXPECT_EQ(current_cell.modified, 1);
}

TEST_F(SheetTyping, WordThatIsNoValueLeavesTheNumberAndWaitsAsACommand)
{
    make_current(CELL_NUMBER | 1);
    EXPECT_EQ(type("history"), 1);
    EXPECT_EQ(line(0).substr(0, 4), "  12");
    EXPECT_EQ(pending_action, 107);
    EXPECT_STREQ(sheet_edit_text, "history");
    // an empty line does nothing
    EXPECT_EQ(type(""), 1);
    EXPECT_EQ(pending_action, 106);
}

// History keeps the command lines typed over a cell, not the values typed into it: a value
// is the cell's, and a full ring keeps its oldest line.
TEST_F(SheetTyping, HistoryKeepsTheCommandsTypedOverACellNotItsValues)
{
    history_reset();
    make_current(CELL_NUMBER | 1);
    for (const char* typed : {"25", "7/2", "26"}) {
        queue_command_line(typed);
        EXPECT_EQ(type(typed), 1) << typed;
        history_commit();
    }
    EXPECT_EQ(command_history.count, 0);
    queue_command_line("history");
    EXPECT_EQ(type("history"), 1);
    EXPECT_EQ(pending_action, 107);
    history_commit();
    ASSERT_EQ(command_history.count, 1);
    EXPECT_STREQ(history_entry(0), "history");
    // a full ring: a value leaves the oldest line where it was
    for (int k = 1; k < HISTORY_SIZE; ++k) {
        queue_command_line(("print(" + std::to_string(k) + ")").c_str());
        history_commit();
    }
    ASSERT_EQ(command_history.count, HISTORY_SIZE);
    const std::string oldest = history_entry(HISTORY_SIZE - 1);
    queue_command_line("30");
    EXPECT_EQ(type("30"), 1);
    history_commit();
    EXPECT_EQ(history_entry(HISTORY_SIZE - 1), oldest);
    EXPECT_STREQ(history_entry(0), "print(39)");
    history_reset();
}

TEST_F(SheetTyping, TextLongerThanTheCellIsCutAndReported)
{
    make_current(CELL_TEXT | 2);
    const std::string long_text = "\"" + std::string(300, 'x') + "\"";
    EXPECT_EQ(type(long_text.c_str()), 1);
    EXPECT_EQ(line(0).substr(6, 5), "xxxxx");
    EXPECT_EQ(line(0).size(), 11u);  // nothing written past the cell
    EXPECT_EQ(codes.size(), 1u);
    EXPECT_STREQ(sheet_edit_text, "xxxxx");
    codes.clear();
    EXPECT_EQ(type("\"de\""), 1);
    EXPECT_EQ(line(0).substr(6, 5), "de   ");
    EXPECT_TRUE(codes.empty());
    EXPECT_EQ(pending_action, 106);
}

TEST_F(SheetTyping, WithoutACellEditTheLineRunsAsACommand)
{
    make_current(CELL_NUMBER | 1);
    pending_action = 0;
    EXPECT_EQ(spreadsheet_route_line("2*3"), 0);
    EXPECT_EQ(line(0).substr(0, 4), "  12");
}

// A command string that starts while a typed cell value waits for its hand-back (a slider's
// command, an exchange request) cancels that edit: the next line typed runs as a command and
// is not taken by the cell. The wait cursor shows while the string runs.
TEST_F(SheetTyping, ACommandStringCancelsThePendingCellEdit)
{
    main_loop_install();
    make_current(CELL_NUMBER | 1);
    EXPECT_EQ(type("2*3"), 1);
    ASSERT_EQ(pending_action, 106);
    set_wait_cursor(0);
    EXPECT_EQ(execute_command_string("x = 1", 0), 0);
    EXPECT_EQ(pending_action, 0);
    EXPECT_EQ(plat_get_cursor(), plat_load_cursor("hourglass"));
    EXPECT_EQ(spreadsheet_route_line("7"), 0);  // no edit waits: the line runs as a command
    EXPECT_EQ(line(0).substr(0, 4), "  6 ");
    set_wait_cursor(0);
    dispatch_service.command_string_begin = nullptr;
}

}  // namespace

TEST(SheetEcho, TheOffsetKeepsTheCaretInsideTheCell)
{
    struct row {
        int caret, length, width, previous, offset;
    };
    const row rows[] = {
        {0, 0, 5, 0, 0},   // nothing typed
        {3, 3, 5, 0, 0},   // short text from its start
        {5, 5, 5, 0, 1},   // the caret after the last column needs one more
        {9, 9, 5, 0, 5},   // a long text shows its end
        {2, 9, 5, 5, 2},   // the caret moved left of the offset
        {9, 9, 5, 2, 5},   // and back to the end
        {6, 12, 5, 3, 3},  // inside the shown part: the offset stays
        {4, 6, 5, 4, 1},   // the text got shorter: the cell fills from further left
        {1, 1, 0, 0, 0},   // no cell width
    };
    for (const row& r : rows)
        EXPECT_EQ(sheet_echo_offset(r.caret, r.length, r.width, r.previous), r.offset)
            << r.caret << " " << r.length << " " << r.width << " " << r.previous;
}

// The command box's text shows over the current cell with the caret as an underscore, and
// blanks cover the rest of the cell's old text; a command being typed is not shown in it.
TEST_F(SheetTyping, TheTypedTextAndItsCaretShowInTheCell)
{
    // a command box of its own: the sheet here has no frame around it
    const plat_hwnd kept_box = frame_state.command_box;
    frame_state.command_box =
        plat_create_window(0, "COMBOBOX", "", PLAT_CBS_DROPDOWN, 0, 0, 200, 20, 0, 0, 0, nullptr);
    ASSERT_TRUE(frame_state.command_box);
    make_current(CELL_TEXT | 2);  // "abc  " at column 6
    text_window_record& r = text_windows[3];
    const plat_hdc dc = plat_create_compatible_dc(0);
    const plat_hgdiobj bitmap = plat_create_bitmap(400, 100, 32);
    const plat_hgdiobj old = plat_select_object(dc, bitmap);
    const plat_colour paper = plat_get_sys_colour(PLAT_COLOR_WINDOW);
    plat_fill_rect(dc, plat_rect{0, 0, 400, 100}, plat_get_sys_colour_brush(PLAT_COLOR_WINDOW));
    plat_set_bk_colour(dc, paper);
    r.dc = dc;
    // the cell's old text, as the sheet shows it
    plat_text_out(dc, r.left_margin + (6 - r.first_column) * r.char_width,
                  r.top_margin + r.baseline, "abcd", 4);
    auto inked = [&](int column) {
        const int x0 = r.left_margin + (6 + column - r.first_column) * r.char_width;
        int n = 0;
        for (int x = x0; x < x0 + r.char_width; ++x)
            for (int y = r.top_margin; y < r.top_margin + r.line_height; ++y)
                n += plat_get_pixel(dc, x, y) != paper;
        return n;
    };
    ASSERT_GT(inked(3), 0);  // the "d"
    const plat_hwnd edit = plat_combo_edit(frame_state.command_box);
    // a line that runs as a command after the edit leaves the cell as it was
    plat_set_window_text(edit, "x");
    plat_send_message(edit, PLAT_EM_SETSEL, 1, 1);
    sheet_echo_edit();
    EXPECT_GT(inked(3), 0) << "a command is not painted into the cell";
    // a quoted text goes into the cell
    plat_set_window_text(edit, "\"x");
    plat_send_message(edit, PLAT_EM_SETSEL, 2, 2);
    sheet_echo_edit();
    EXPECT_GT(inked(1), 0) << "the typed x";
    EXPECT_GT(inked(2), 0) << "the caret";
    EXPECT_EQ(inked(3), 0) << "the old text is blanked";
    r.dc = 0;
    plat_destroy_window(frame_state.command_box);
    frame_state.command_box = kept_box;
    plat_select_object(dc, old);
    plat_delete_object(bitmap);
    plat_delete_dc(dc);
}
