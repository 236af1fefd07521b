// The user database's spreadsheet driven by sheet events as the sheet window sends them: the
// layout, stable sorting, rows moved to the top or below the rows shown, cut and paste, typed
// values with their checks, and the command-language callback of the buttons.
#include "app/user_database_sheet.h"

#include "tests/app/sheet_levels_setup.h"
#include "app/spreadsheet_levels.h"
#include "app/spreadsheet_services.h"
#include "output/text_window.h"
#include "output/window_slots.h"
#include "platform/window.h"
#include "runtime/arguments.h"
#include "runtime/dispatch.h"
#include "runtime/lists.h"
#include "runtime/result_codes.h"
#include "runtime/startup.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/user_database.h"
#include "runtime/user_database_commands.h"
#include "tests/support/headless_start.h"
#include "tests/support/test_dir.h"
#include "messages/database.h"
#include "messages/sheet_labels.h"
#include "defs/database.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class DatabaseSheet : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override
    {
        ASSERT_TRUE(sheet_levels_set_up());
        report_error_sink = [](int, const char*) {};
        dir = make_temp_dir("vk_db_sheet");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override
    {
        sheet_levels_tear_down();
        db_close();
        user_db.state = 0;
        fs::remove_all(dir);
    }
    // Loads a database of one integer column "Key" and one text column "Tag" from the rows.
    void load(const std::vector<std::pair<int, std::string>>& rows,
              const std::string& options = "......")
    {
        std::string text = ",=" + options + "cdb0%4d%6s\n,,,,,,,,,,,\nKey,Tag\n";
        for (const auto& [k, t] : rows) text += std::to_string(k) + "," + t + "\n";
        std::ofstream(dir / "t.cdb") << text;
        db_close();
        user_db.path = (dir / "t.cdb").string();
        ASSERT_EQ(db_load(), 0);
    }
    std::vector<std::string> tags() const
    {
        std::vector<std::string> out;
        for (int r = 0; r < user_db.rows_shown; ++r) out.push_back(user_db.rows[size_t(r)][1].text);
        return out;
    }
    static int send(int code, int item, int first, int last, int sub = 0)
    {
        sheet_event e{};
        e.event_code = code;
        e.item_code = item;
        e.first_row = first;
        e.last_row = last;
        e.sub_code = sub;
        return db_sheet_callback(&e);
    }
};

}  // namespace

TEST_F(DatabaseSheet, SortingIsStableInBothDirections)
{
    load({{3, "a"}, {1, "b"}, {3, "c"}, {2, "d"}});
    db_sort_rows(0, false);
    EXPECT_EQ(tags(), (std::vector<std::string>{"b", "d", "a", "c"}));  // the 3s in their order
    db_sort_rows(0, true);
    EXPECT_EQ(tags(), (std::vector<std::string>{"a", "c", "d", "b"}));
    // texts in lower case unless case-sensitive sorting is on
    load({{1, "b"}, {2, "A"}, {3, "a"}});
    db_sort_rows(1, false);
    EXPECT_EQ(tags(), (std::vector<std::string>{"A", "a", "b"}));
}

TEST_F(DatabaseSheet, RowsMovedToTheTopOrBelowTheRowsShown)
{
    std::vector<std::pair<int, std::string>> ten;
    for (int i = 1; i <= 10; ++i) ten.push_back({i, "r" + std::to_string(i)});
    load(ten);
    // event 25 on rows 4-6 (from 1): exactly those three, now rows 1-3
    ASSERT_EQ(send(25, db_sheet_item::row_range, 3, 5), 0);
    EXPECT_EQ(user_db.rows_shown, 3);
    EXPECT_EQ(tags(), (std::vector<std::string>{"r4", "r5", "r6"}));
    EXPECT_EQ(user_db.rows.size(), 10u);

    load(ten);
    ASSERT_EQ(send(24, db_sheet_item::row_range, 0, 1), 0);  // rows 1-2 below the rows shown
    EXPECT_EQ(user_db.rows_shown, 8);
    EXPECT_EQ(user_db.rows[8][1].text, "r1");
    EXPECT_EQ(user_db.rows[9][1].text, "r2");
}

TEST_F(DatabaseSheet, InsertDeleteCutAndPaste)
{
    load({{1, "a"}, {2, "b"}, {3, "c"}});
    EXPECT_EQ(send(2, db_sheet_item::row_range, 0, 2), msg_db_all_rows);  // not every row
    ASSERT_EQ(send(13, db_sheet_item::row_range, 0, 0), 0);               // cut "a"
    EXPECT_EQ(tags(), (std::vector<std::string>{"b", "c"}));
    ASSERT_EQ(send(15, db_sheet_item::row_range, 2, 2), 0);  // paste at the end
    EXPECT_EQ(tags(), (std::vector<std::string>{"b", "c", "a"}));
    ASSERT_EQ(send(1, db_sheet_item::row_range, 1, 1), 0);  // one empty row before row 2
    EXPECT_EQ(tags(), (std::vector<std::string>{"b", "", "c", "a"}));
    ASSERT_EQ(send(12, db_sheet_item::row_range, 0, 3), 0);  // reversed
    EXPECT_EQ(tags(), (std::vector<std::string>{"a", "c", "", "b"}));
}

TEST_F(DatabaseSheet, TypedValuesAreCheckedAgainstTheirColumn)
{
    load({{1, "a"}});
    sheet_event e{};
    e.event_code = SHEET_VALUE_CHANGED;
    e.item_code = db_sheet_item::cell + 0;
    e.first_row = 0;
    e.value_kind = VALUE_INT;
    e.value.i = 42;
    ASSERT_EQ(db_sheet_callback(&e), 0);
    EXPECT_EQ(user_db.rows[0][0].integer, 42);
    e.value_kind = VALUE_DOUBLE;
    e.value.d = 1.5;
    EXPECT_EQ(db_sheet_callback(&e), msg_db_wrong_type);  // a double into an integer column
    e.item_code = db_sheet_item::cell + 1;
    e.value_kind = VALUE_TEXT;
    e.value.text = "a much longer text";
    ASSERT_EQ(db_sheet_callback(&e), 0);
    EXPECT_EQ(user_db.rows[0][1].text, "a much");  // cut to the width of 6
    user_db.columns[1].has_choices = true;
    e.value.text = "x=y";
    EXPECT_EQ(db_sheet_callback(&e), msg_db_choice_separator);
    user_db.keys_locked = true;
    e.value.text = "z";
    EXPECT_EQ(db_sheet_callback(&e), msg_db_locked);
}

TEST_F(DatabaseSheet, ColumnsThatFitAPageAndScrollingByColumns)
{
    // Columns of widths 30, 30 and 30: two fit the 74 characters, the third is cut.
    std::ofstream(dir / "w.cdb") << ",=lb....cdb0%30s%30s%30s\n,,,,,,,,,,,\nOne,Two,Three\nx,y,z\n";
    db_close();
    user_db.path = (dir / "w.cdb").string();
    ASSERT_EQ(db_load(), 0);
    db_visible_mapping();
    EXPECT_EQ(user_db.first_not_shown, 2);
    EXPECT_EQ(user_db.last_page_start, 1);
    db_move_row(1);
    EXPECT_EQ(user_db.first_shown, 1);
    db_move_row(5);
    EXPECT_EQ(user_db.first_shown, 1);  // not beyond the last page
    db_move_row(-3);
    EXPECT_EQ(user_db.first_shown, 0);
}

// The sheet window's horizontal scroll bar moves the open database's columns: a line right
// starts the sheet at the second column, the thumb at 0 brings the first back.
TEST_F(DatabaseSheet, TheSheetsScrollBarMovesTheColumns)
{
    std::ofstream(dir / "w.cdb") << ",=lb....cdb0%30s%30s%30s\n,,,,,,,,,,,\nOne,Two,Three\nx,y,z\n";
    db_close();
    user_db.path = (dir / "w.cdb").string();
    ASSERT_EQ(db_load(), 0);
    user_database_sheet_install();
    ASSERT_EQ(db_sheet_open(), 0);
    ASSERT_EQ(spreadsheet_open_level(), 0);
    ASSERT_NE(user_db.state & DB_SHEET_OPEN, 0);
    auto shown = [](const char* text) {
        for (const text_window_record* r : {&sheet_head_record, &text_windows[3]})
            for (int k = 0; k < r->line_count; ++k) {
                const char* line = r->text_ring + size_t(k) * size_t(r->columns + 1);
                if (std::strstr(line, text)) return true;
            }
        return false;
    };
    EXPECT_TRUE(shown("One"));
    text_window_scroll(3, PLAT_WM_HSCROLL, plat_wparam(PLAT_SB_LINERIGHT), 0);
    EXPECT_EQ(user_db.first_shown, 1);
    EXPECT_FALSE(shown("One"));  // refilled from the second column on
    EXPECT_TRUE(shown("Three"));
    // the thumb counts from the first visible column: at 0 it moves back by the one shown
    text_window_scroll(3, PLAT_WM_HSCROLL, plat_wparam(PLAT_SB_THUMBTRACK), 0);
    EXPECT_EQ(user_db.first_shown, 0);
    EXPECT_TRUE(shown("One"));
    text_sheet_service.db_move_row = nullptr;
    text_sheet_service.db_columns = nullptr;
}

TEST_F(DatabaseSheet, ColumnMenuCopiesPastesHidesAndDeletes)
{
    load({{1, "a"}, {2, "b"}});
    user_db.current_column = 1;
    ASSERT_EQ(db_column_action(72), 0);  // copy "Tag"
    user_db.current_column = 0;
    ASSERT_EQ(db_column_action(73), 0);  // paste it before "Key"
    ASSERT_EQ(user_db.columns.size(), 3u);
    EXPECT_EQ(user_db.columns[0].heading, "Tag");
    EXPECT_EQ(user_db.rows[1][0].text, "b");
    EXPECT_EQ(user_db.rows[1][1].integer, 2);
    ASSERT_EQ(db_column_action(74), 0);  // hide it
    EXPECT_EQ(user_db.visible, (std::vector<int>{1, 2}));
    // delete asks first: No keeps the column, Yes removes it
    static int answer = 1;
    user_database_service.ask_yes_no_cancel = [](int, const char*, int) { return answer; };
    ASSERT_EQ(db_column_action(75), 0);
    EXPECT_EQ(user_db.columns.size(), 3u);
    answer = 0;
    ASSERT_EQ(db_column_action(75), 0);
    EXPECT_EQ(user_db.columns.size(), 2u);
    EXPECT_EQ(user_db.rows[0][0].integer, 1);
    user_database_service.ask_yes_no_cancel = nullptr;
    // the key flag toggles, but not while the keys are locked
    ASSERT_EQ(db_column_action(88), 0);
    EXPECT_TRUE(user_db.columns[0].key);
    user_db.keys_locked = true;
    ASSERT_EQ(db_column_action(88), 0);
    EXPECT_TRUE(user_db.columns[0].key);
    // and the write back reads as it was written
    ASSERT_EQ(db_write(false), 0);
    db_close();
    user_db.path = (dir / "t.cdb").string();
    ASSERT_EQ(db_load(), 0);
    EXPECT_TRUE(user_db.columns[0].key);
    EXPECT_EQ(user_db.rows[1][1].text, "b");
}

namespace {

// The answers of the prompts, in order; a prompt beyond them is cancelled.
std::deque<std::string>& answers()
{
    static std::deque<std::string> queue;
    return queue;
}

int scripted(const char*, char* answer, const char*, int)
{
    if (answers().empty()) return result_silent_abort;
    std::snprintf(answer, ARGUMENT_TEXT_SIZE, "%s", answers().front().c_str());
    answers().pop_front();
    return 0;
}

// The label of the current list's entry whose value is `value`, "" when none.
std::string label_of(const char* value)
{
    for (int k = 0; k < current_list_count; ++k)
        if (list_item_values[size_t(k)] && std::strcmp(list_item_values[size_t(k)], value) == 0)
            return list_item_names[size_t(k)] ? list_item_names[size_t(k)] : "";
    return "";
}

class DatabaseColumnMenu : public DatabaseSheet {
protected:
    // The prompts and menus need the definition and list tables of the program.
    static void SetUpTestSuite()
    {
        const fs::path data = test_process_dir("db_column_menu_data");
        headless_start({.data = data});
    }
    void SetUp() override
    {
        DatabaseSheet::SetUp();
        user_database_commands_install();
        answers().clear();
        argument_prompt_service.prompt = scripted;
    }
    void TearDown() override
    {
        argument_prompt_service.prompt = nullptr;
        user_database_service.ask_yes_no_cancel = nullptr;
        user_database_service.choose_file = nullptr;
        DatabaseSheet::TearDown();
    }
    static int action(int code, std::initializer_list<const char*> typed)
    {
        answers().assign(typed.begin(), typed.end());
        return db_column_action(code);
    }
};

}  // namespace

TEST_F(DatabaseColumnMenu, MenusMarkTheirSwitches)
{
    load({{1, "a"}}, "l.c...");  // grid lines and callbacks on, buttons off, keys free
    ASSERT_TRUE(command_table[slot::menu_provider]);
    ASSERT_EQ(command_table[slot::menu_provider](), 0);
    EXPECT_EQ(label_of("58"), "{cbk}*Callbacks_on_or_off");
    EXPECT_EQ(label_of("59"), "{grd}*Grid_lines_on_or_off");
    EXPECT_EQ(label_of("60"), "{btn} Buttons_on_or_off");
    EXPECT_EQ(label_of("61"), "{kys} Keys_locked_or_free");
    EXPECT_EQ(label_of("51"), "New");

    user_db.current_column = 1;
    user_db.columns[1].key = true;
    ASSERT_EQ(command_table[slot::column_menu_provider](), 0);
    ASSERT_GT(current_list_count, 1);
    EXPECT_STREQ(list_item_names[0], "Tag");  // headed by the column, value -1
    EXPECT_STREQ(list_item_values[0], "-1");
    EXPECT_EQ(label_of("88"), "{key}*Key_column");
    EXPECT_EQ(label_of("80"), "{cas} Case_sensitive_sorting");
}

TEST_F(DatabaseColumnMenu, NewWidths)
{
    load({{1, "abcdef"}, {12345, "xy"}});
    user_db.current_column = 0;
    // 12345 needs trunc(log10(12345)) + 2 = 6 characters
    EXPECT_EQ(action(82, {"5"}), msg_db_width);
    EXPECT_EQ(user_db.columns[0].width, 4);
    ASSERT_EQ(action(82, {"6"}), 0);
    EXPECT_EQ(user_db.columns[0].print_format, "%6d");
    EXPECT_EQ(user_db.columns[0].display_format, "%-6.6s");
    // a text column cuts its texts to the new width
    user_db.current_column = 1;
    ASSERT_EQ(action(82, {"3"}), 0);
    EXPECT_EQ(user_db.rows[0][1].text, "abc");
    EXPECT_EQ(user_db.columns[1].print_format, "%-3.3s");
    EXPECT_EQ(user_db.columns[1].display_format, "%-3.3s");
    // a refused width changes nothing
    EXPECT_NE(action(82, {"0"}), 0);
    EXPECT_EQ(user_db.columns[1].width, 3);
}

TEST_F(DatabaseColumnMenu, DoubleWidthTakesAPrecision)
{
    std::ofstream(dir / "d.cdb") << ",=......cdb0%12.6f\n,,,,,,,,,,,\nValue\n3.25\n";
    db_close();
    user_db.path = (dir / "d.cdb").string();
    ASSERT_EQ(db_load(), 0);
    user_db.current_column = 0;
    ASSERT_EQ(action(82, {"10", "3"}), 0);
    EXPECT_EQ(user_db.columns[0].print_format, "%10.3f");
    EXPECT_EQ(user_db.columns[0].alternate_format, "%10.3f");
    ASSERT_EQ(action(82, {"14", "8"}), 0);
    EXPECT_EQ(user_db.columns[0].print_format, "%14.8f");
    EXPECT_EQ(user_db.columns[0].alternate_format, "%14.3e");
    // the precision cancelled: the old width stays
    EXPECT_EQ(action(82, {"9"}), msg_db_width);
    EXPECT_EQ(user_db.columns[0].width, 14);
    EXPECT_DOUBLE_EQ(user_db.rows[0][0].real, 3.25);
}

TEST_F(DatabaseColumnMenu, NewTypes)
{
    load({{7, "2.75"}, {-3, "-1.5"}});
    // a text that reads as a number becomes a double column of width 12, precision 6
    user_db.current_column = 1;
    user_db.columns[1].has_choices = true;
    user_db.columns[1].choices = "x=1";
    ASSERT_EQ(action(83, {"Double"}), 0);
    const db_column& tag = user_db.columns[1];
    EXPECT_EQ(tag.type, DB_DOUBLE);
    EXPECT_FALSE(tag.has_choices);
    EXPECT_EQ(tag.print_format, "%12.6f");
    EXPECT_EQ(tag.alternate_format, "%12.1e");
    EXPECT_DOUBLE_EQ(user_db.rows[0][1].real, 2.75);
    EXPECT_DOUBLE_EQ(user_db.rows[1][1].real, -1.5);
    // to integer only after the question: No keeps the doubles, Yes truncates toward zero
    static int answer = 1;
    user_database_service.ask_yes_no_cancel = [](int, const char*, int) { return answer; };
    ASSERT_EQ(action(83, {"Integer"}), 0);
    EXPECT_EQ(user_db.columns[1].type, DB_DOUBLE);
    answer = 0;
    ASSERT_EQ(action(83, {"Integer"}), 0);
    EXPECT_EQ(user_db.columns[1].type, DB_INTEGER);
    EXPECT_EQ(user_db.rows[0][1].integer, 2);
    EXPECT_EQ(user_db.rows[1][1].integer, -1);
    // an integer column becomes text without a question, formatted and without blanks
    answer = 1;
    user_db.current_column = 0;
    ASSERT_EQ(action(83, {"Text"}), 0);
    EXPECT_EQ(user_db.columns[0].type, DB_TEXT);
    EXPECT_EQ(user_db.rows[0][0].text, "7");
    EXPECT_EQ(user_db.rows[1][0].text, "-3");
    EXPECT_EQ(user_db.columns[0].print_format, "%-4.4s");
    // a text that does not start as a number is refused, the column unchanged
    user_db.rows[0][0].text = "seven";
    EXPECT_EQ(action(83, {"Double"}), msg_db_wrong_type);
    EXPECT_EQ(user_db.columns[0].type, DB_TEXT);
    EXPECT_EQ(user_db.rows[0][0].text, "seven");
}

TEST_F(DatabaseColumnMenu, ChoicesFromTheValuesPrintedAndRemoved)
{
    load({{1, "b"}, {2, "a"}, {3, "b"}, {4, "c"}});
    user_db.rows_shown = 3;  // "c" is not shown
    user_db.current_column = 1;
    EXPECT_EQ(action(86, {}), msg_db_no_choices);
    ASSERT_EQ(action(85, {}), 0);
    EXPECT_TRUE(user_db.columns[1].has_choices);
    EXPECT_EQ(user_db.columns[1].choices, "b,a");  // distinct, in their first order
    EXPECT_EQ(user_db.rows[3][1].text, "c");       // the cells themselves stay
    EXPECT_EQ(action(86, {}), 0);
    static int answer = 1;
    user_database_service.ask_yes_no_cancel = [](int, const char*, int) { return answer; };
    ASSERT_EQ(action(87, {}), 0);
    EXPECT_TRUE(user_db.columns[1].has_choices);  // declined
    answer = 0;
    ASSERT_EQ(action(87, {}), 0);
    EXPECT_FALSE(user_db.columns[1].has_choices);
    EXPECT_EQ(action(86, {}), msg_db_no_choices);
}

TEST_F(DatabaseColumnMenu, ChoicesLongerThanALineAreRefusedAsTooLong)
{
    // 700 distinct values of 6 characters and their separators: more than a 4096-byte line
    std::vector<std::pair<int, std::string>> rows;
    for (int k = 0; k < 700; ++k) rows.push_back({k, std::to_string(100000 + k)});
    load(rows);
    user_db.rows_shown = 700;
    user_db.current_column = 1;
    EXPECT_EQ(action(85, {}), msg_choice_list_too_long);
    EXPECT_FALSE(user_db.columns[1].has_choices);
}

TEST_F(DatabaseColumnMenu, ChoicesFromAListFile)
{
    load({{1, "a"}});
    static std::string list_path;
    list_path = (dir / "colours.cdb").string();
    std::ofstream(list_path) << ",=......cdb0%6ts%4td\nred=1,turquoise=2\n1=one,2=two\n"
                                ",,,,,,,,,,,\nColour,Number\n";
    user_database_service.choose_file = [](int save, int, const char* folder, const char*,
                                           std::string& chosen) {
        EXPECT_EQ(save, 0);
        EXPECT_TRUE(std::string(folder).ends_with("/private/cdb/Lists"));
        chosen = list_path;
        return 0;
    };
    // the integer column is offered only the list file's integer column
    user_db.current_column = 0;
    ASSERT_EQ(db_read_list_file(list_path, db_loaded_list_file), 0);
    ASSERT_EQ(command_table[slot::same_type_provider](), 0);
    ASSERT_EQ(current_list_count, 1);
    EXPECT_STREQ(list_item_names[0], "Number");
    EXPECT_STREQ(list_item_values[0], "1");
    // the text column takes the text column's choices and widens to "turquoise"
    user_db.current_column = 1;
    ASSERT_EQ(action(84, {"Colour"}), 0);
    const db_column& tag = user_db.columns[1];
    EXPECT_TRUE(tag.has_choices);
    EXPECT_EQ(tag.choices, "red=1,turquoise=2");
    EXPECT_EQ(tag.width, 9);
    EXPECT_EQ(tag.print_format, "%-9.9s");
    // a list file with a column without choices is refused, the column unchanged
    std::ofstream(list_path) << ",=......cdb0%6ts%4d\nred=1\n,,,,,,,,,,,\nColour,Number\n";
    EXPECT_EQ(action(84, {"Colour"}), msg_db_list_without_choices);
    EXPECT_EQ(user_db.columns[1].choices, "red=1,turquoise=2");
    // a list file without a column of the type: provider 6 refuses
    std::ofstream(list_path) << ",=......cdb0%6ts\nred=1\n,,,,,,,,,,,\nColour\n";
    user_db.current_column = 0;
    EXPECT_NE(action(84, {"Colour"}), 0);
    EXPECT_FALSE(user_db.columns[0].has_choices);
}
