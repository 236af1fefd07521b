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
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/user_database.h"
#include "runtime/user_database_commands.h"
#include "tests/support/test_dir.h"

#include <gtest/gtest.h>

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
    user_database_service.ask_yes_no_cancel = [](int, const char*) { return answer; };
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
