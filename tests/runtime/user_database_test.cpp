// The user database: the ".cdb" file read and written byte for byte, its CRC-16 change mark
// (checked against a CRC computed apart), the column formats, the commands on cells and
// columns, and the files it refuses.
#include "runtime/user_database.h"

#include "numeric/crc16.h"
#include "runtime/user_database_commands.h"
#include "tests/runtime/handler_call.h"
#include "tests/support/program_run.h"
#include "tests/support/test_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Three columns (integer 5, double 10.3, text 12), grid lines and callbacks on, three rows.
const char* const parts_cdb =
    ",=l.c...cdb3%5d%10.3f%12s\n"
    "cb,,,,,,,,,,,Parts\n"
    "No,Length,Name\n"
    "1,12.5,bolt\n"
    "2,0.125,nut\n"
    "3,100.0,washer\n";

// Exercises the user database inside the test process, where the open database is one global,
// user_db, shared by every test here. The fixture gives each test a folder of its own and closes
// the database with its state cleared both before and after, so no test sees what another loaded.
// Tests write a small file, load it through load, then check user_db directly or send numbered
// commands through run_db. Hooks that would ask the user are replaced by functions with fixed
// answers; the fixture itself puts back only db_plain_file_question.
class UserDatabase : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override
    {
        dir = make_temp_dir("vk_db");
        ASSERT_FALSE(dir.empty());
        db_close();
        user_db.state = 0;
    }
    void TearDown() override
    {
        db_close();
        user_db.state = 0;
        db_plain_file_question = saved_question;
        fs::remove_all(dir);
    }
    fs::path write(const std::string& name, const std::string& text)
    {
        // The temporary stream is destroyed at the end of the statement, so the file is flushed
        // and closed before its path is handed on. Binary mode keeps each byte as given, which the
        // byte and CRC comparisons rely on.
        std::ofstream(dir / name, std::ios::binary) << text;
        return dir / name;
    }
    // db_load takes no argument and finds its file through user_db.path, so the path is set after
    // the old database is closed and before the load. The load may change the path: a plain
    // list.txt ends up as list.cdb.
    int load(const fs::path& path)
    {
        db_close();
        user_db.path = path.string();
        return db_load();
    }
    // Initialised when the test object is constructed, before SetUp and the test body, so it holds
    // the hook as it was before a test replaces it.
    int (*saved_question)(int, char*, size_t) = db_plain_file_question;
};

// Returns the command's status. What a command reads comes back through the arguments in a, or
// through dispatcher.result_value.
int run_db(call_args& a, int command) { return a.run(command, db_command); }

}  // namespace

TEST(Crc16, CheckValue)
{
    uint16_t crc = 0;
    for (char c : std::string("123456789")) crc = crc16_update(crc, static_cast<unsigned char>(c));
    // 0x31C3 is the standard check value of the CRC-16 with polynomial 0x1021 and start value 0. A
    // start value of 0xFFFF would give 0x29B1 instead.
    EXPECT_EQ(crc, 0x31C3);
}

TEST_F(UserDatabase, TheFixtureLoadsAndWritesBackByteForByte)
{
    const fs::path path = write("parts.cdb", parts_cdb);
    ASSERT_EQ(load(path), 0);
    ASSERT_EQ(user_db.columns.size(), 3u);
    EXPECT_EQ(user_db.columns[0].type, DB_INTEGER);
    EXPECT_EQ(user_db.columns[1].type, DB_DOUBLE);
    EXPECT_EQ(user_db.columns[1].precision, 3);
    EXPECT_EQ(user_db.columns[2].type, DB_TEXT);
    EXPECT_EQ(user_db.columns[2].width, 12);
    EXPECT_TRUE(user_db.grid_lines);
    EXPECT_TRUE(user_db.callbacks);
    EXPECT_FALSE(user_db.buttons);
    EXPECT_EQ(user_db.rows_shown, 3);
    EXPECT_EQ(user_db.title.str(), "Parts");
    EXPECT_EQ(user_db.callback_function.str(), "cb");
    EXPECT_EQ(user_db.columns[2].heading, "Name");
    // The CRC of the 99 bytes, computed apart: 0xC724.
    EXPECT_EQ(user_db.saved_checksum, 0xC724);
    EXPECT_FALSE(db_changed());

    // With the original gone, the comparison below can only succeed on bytes that db_write
    // produced.
    fs::remove(path);
    ASSERT_EQ(db_write(false), 0);
    EXPECT_EQ(file_text(path), parts_cdb);

    // The value is changed straight in memory with no command or flag, so db_changed has to notice
    // it from the content: the checksum moves from 0xC724 to 0x12D7. The number counts in its
    // short form, not padded to the column's three decimals.
    user_db.rows[1][1].real = 0.25;  // "0.125" becomes "0.25": 0x12D7
    EXPECT_EQ(db_checksum(), 0x12D7);
    EXPECT_TRUE(db_changed());
}

TEST_F(UserDatabase, ColumnNamesFieldsAndDisplayFormats)
{
    // The letters have no zero digit, so the carry comes after Z: 25 is Z, 26 is AA, 51 is AZ and
    // 52 is BA.
    for (auto [column, name] :
         {std::pair{0, "A"}, {25, "Z"}, {26, "AA"}, {27, "AB"}, {51, "AZ"}, {52, "BA"}})
        EXPECT_EQ(db_column_letters(column), name) << column;

    // Empty fields must keep their place, since a file's second line finds its texts by position,
    // as in "cb,,,,,,,,,,,Parts".
    EXPECT_EQ(db_split_fields("a,,b", ','), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(db_split_fields(",a", ','), (std::vector<std::string>{"", "a"}));
    EXPECT_EQ(db_split_fields("\"x\",y", ','), (std::vector<std::string>{"x", "y"}));

    db_column c;
    // Width 12 with 8 decimals. 12.34567891 takes 11 places and stays in fixed form, while
    // 150.00000000 would fill all 12 and is shown with an exponent, as are the very small value
    // and zero. Each result is padded to 12 characters.
    ASSERT_TRUE(db_parse_column("12.8f", c));
    for (auto [value, shown] : {std::pair{150.0, "   1.500e+02"},
                                {0.00005, "   5.000e-05"},
                                {12.34567891, " 12.34567891"},
                                {0.0, "   0.000e+00"}}) {
        db_value v;
        v.real = value;
        EXPECT_EQ(db_cell_display(c, v), shown) << value;
    }
    // Only a dot in the last part of the path starts an extension. The dot in the folder name v1.2
    // must survive, with or without an extension on the file.
    EXPECT_EQ(db_path_with_extension("v1.2/parts.txt"), "v1.2/parts.cdb");
    EXPECT_EQ(db_path_with_extension("v1.2/parts"), "v1.2/parts.cdb");
}

TEST_F(UserDatabase, FilesBeyondItsBoundsAreRefusedAndNothingStays)
{
    std::string many_columns = ",=......cdb0";
    for (int i = 0; i < 301; ++i) many_columns += "%3d";
    std::string many_rows = ",=......cdb0%3d\n,,,,,,,,,,,\nA\n";
    for (int i = 0; i < 32768; ++i) many_rows += "1\n";
    struct {
        const char* name;
        std::string text;
        int result;
    } const cases[] = {
        {"wide", ",=......cdb0%5000s\n,,,,,,,,,,,\nA\nx\n", -9998},
        {"columns", many_columns + "\n,,,,,,,,,,,\nA\n1\n", -9998},
        {"rows", many_rows, -9998},
        {"conversion", ",=......cdb0%n\n,,,,,,,,,,,\nA\n1\n", -9998},
        {"no headings", ",=......cdb0%3d\n,,,,,,,,,,,\n", -1},
        {"long value", "a," + std::string(74, 'x') + "\n", -17},
    };
    // The "long value" text has no database header, so it is read as a plain file and its
    // separator is asked for. Question 0 gets the separator and any other question gets "1".
    db_plain_file_question = [](int which, char* answer, size_t size) {
        std::snprintf(answer, size, "%s", which == 0 ? "," : "1");
        return 0;
    };
    for (const auto& c : cases) {
        EXPECT_EQ(load(write(std::string(c.name) + ".cdb", c.text)), c.result) << c.name;
        // A refusal must also undo what was already read: "no headings" fails only after a valid
        // header line has described a column.
        EXPECT_TRUE(user_db.columns.empty()) << c.name;
        EXPECT_FALSE(user_db.state & DB_LOADED) << c.name;
    }
    // A callback that is no plain name is never switched on.
    ASSERT_EQ(load(write("cb.cdb", ",=..c...cdb1%3d\nx;exit,,,,,,,,,,,\nA\n1\n")), 0);
    // The header sets the same c flag that turns callbacks on in the parts file. Here the load
    // still returns 0 and only the callback is dropped.
    EXPECT_FALSE(user_db.callbacks);
}

TEST_F(UserDatabase, APlainFileIsReadAsTextColumnsAndSavedAsCdb)
{
    db_plain_file_question = [](int which, char* answer, size_t size) {
        std::snprintf(answer, size, "%s", which == 0 ? ";" : "1");
        return 0;
    };
    // With these answers the first line gives the headings and the other two become rows, all
    // columns being text.
    ASSERT_EQ(load(write("list.txt", "Part;Size\nbolt;M4\nwasher;M10\n")), 0);
    ASSERT_EQ(user_db.columns.size(), 2u);
    EXPECT_EQ(user_db.columns[0].heading, "Part");
    EXPECT_EQ(user_db.columns[0].width, 6);
    EXPECT_EQ(user_db.columns[1].width, 4);  // as wide as its widest field, "Size"
    ASSERT_EQ(user_db.rows.size(), 2u);
    EXPECT_EQ(user_db.rows[1][0].text, "washer");
    // The path moves to the new extension at load time, so the write below makes list.cdb and
    // leaves list.txt as it was.
    EXPECT_EQ(user_db.path, (dir / "list.cdb").string());
    ASSERT_EQ(db_write(false), 0);
    ASSERT_EQ(load(dir / "list.cdb"), 0);
    EXPECT_EQ(user_db.rows[1][1].text, "M10");
    // No question supplies the separator on this second load's behalf: it was kept in the saved
    // file.
    EXPECT_EQ(user_db.field_separator, ';');
}

TEST_F(UserDatabase, CellAndColumnCommands)
{
    // Twelve rows of which ten are shown; the first column is hidden.
    std::string text = ",=......cdb10%h4d%8.2f%6s\n,,,,,,,,,,,\nId,Value,Name\n";
    for (int i = 1; i <= 12; ++i)
        text += std::to_string(i) + "," + std::to_string(i * 1.5) + ",n" + std::to_string(i) + "\n";
    ASSERT_EQ(load(write("t.cdb", text)), 0);
    // These are indexes from 0 into columns. Commands count the visible columns from 1, so column
    // 1 is columns[1] and column 2 is columns[2]; a negative number counts all columns from -1,
    // hidden ones included.
    ASSERT_EQ(user_db.visible, (std::vector<int>{1, 2}));

    // Column -1 is the hidden first column; column 1 the first visible one.
    call_args get_int;
    // The slot for the result comes first, then the row and the column, both counted from 1.
    get_int.integer(0).integer(3).integer(-1);
    EXPECT_EQ(run_db(get_int, 217), 0);
    EXPECT_EQ(get_int.records[0].int_value, 3);
    call_args get_real;
    get_real.real(0).integer(3).integer(1);
    EXPECT_EQ(run_db(get_real, 216), 0);
    EXPECT_EQ(get_real.records[0].real_value, 4.5);
    call_args wrong;
    wrong.real(0).integer(3).integer(-1);
    // Command 216 reads doubles, and the hidden column holds integers.
    EXPECT_EQ(run_db(wrong, 216), -262);
    call_args no_row;
    no_row.real(0).integer(13).integer(1);
    EXPECT_EQ(run_db(no_row, 216), -272);

    // n = 0 means the rows shown: element 0 is 10 and elements 1..10 are filled.
    std::vector<double> values(12, -1.0);
    call_args column;
    column.array(values, 12).integer(0).integer(1);
    ASSERT_EQ(run_db(column, 219), 0);
    EXPECT_EQ(values[0], 10.0);
    EXPECT_EQ(values[10], 15.0);
    EXPECT_EQ(values[11], -1.0);
    // Ten rows and the count in element 0 need 11 elements, so five are refused.
    std::vector<double> small(5);
    call_args too_small;
    too_small.array(small, 5).integer(0).integer(1);
    EXPECT_EQ(run_db(too_small, 219), -261);

    // Texts: a value is cut to the column's width; a key column refuses writes.
    std::vector<char> name, got;
    call_args set_text;
    set_text.text(name, "longname").integer(2).integer(2);
    ASSERT_EQ(run_db(set_text, 224), 0);
    call_args get_text;
    get_text.text(got, "", 32).integer(2).integer(2);
    ASSERT_EQ(run_db(get_text, 218), 0);
    EXPECT_STREQ(got.data(), "longna");
    user_db.columns[1].key = true;
    call_args set_key;
    set_key.real(1.0).integer(1).integer(1);
    EXPECT_EQ(run_db(set_key, 222), -287);

    // The first of two columns with the same heading, ignoring case.
    user_db.columns[2].heading = "VALUE";
    std::vector<char> heading;
    call_args find;
    find.text(heading, "value");
    ASSERT_EQ(run_db(find, 213), 0);
    // The answer is in the negative numbering: columns[1] is the second column of the file, hence
    // -2, although it is the first visible one.
    EXPECT_EQ(dispatcher.result_value.int_value, -2);
}

TEST_F(UserDatabase, ClosingAsksAndOnlyYesWritesTheFile)
{
    const fs::path path = write("parts.cdb", parts_cdb);
    // Static, because a lambda can become a plain function pointer only when it captures nothing.
    static int answer;
    static int asked;
    user_database_service.ask_yes_no_cancel = [](int, const char*, int) {
        ++asked;
        return answer;
    };
    struct {
        int answer;
        bool written;
        bool loaded_after;
    } const cases[] = {{1, false, false}, {-9999, false, true}, {0, true, false}};
    // Answer 1 closes without saving, -9999 cancels and leaves the database open, and 0 saves and
    // closes.
    for (const auto& c : cases) {
        write("parts.cdb", parts_cdb);
        answer = 1;  // a database still open from the case before is dropped
        std::vector<char> name;
        call_args open;
        open.text(name, path.string());
        ASSERT_EQ(run_db(open, 238), 0);
        user_db.rows[2][1].real = 7.5;
        answer = c.answer;
        // Opening may itself have asked about the database left by the cancelled case, so the
        // count restarts here and covers the close alone.
        asked = 0;
        call_args close;
        EXPECT_EQ(run_db(close, 241), c.answer == -9999 ? -9999 : 0);
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(file_text(path) != parts_cdb, c.written) << c.answer;
        EXPECT_EQ((user_db.state & DB_LOADED) != 0, c.loaded_after) << c.answer;
    }
    // Unchanged: no question, nothing written.
    write("parts.cdb", parts_cdb);
    answer = 1;
    std::vector<char> name;
    call_args open;
    open.text(name, path.string());
    ASSERT_EQ(run_db(open, 238), 0);
    asked = 0;
    call_args close;
    EXPECT_EQ(run_db(close, 241), 0);
    EXPECT_EQ(asked, 0);
    // TearDown does not restore this hook, so the test clears it itself.
    user_database_service.ask_yes_no_cancel = nullptr;
}

// These tests type commands into the built program, a separate process with its own database, and
// judge it by its output and the saved file.
class DatabaseTyped : public ProgramRun {};

TEST_F(DatabaseTyped, OpenReadSetAndSave)
{
    std::ofstream(dir / "parts.cdb", std::ios::binary) << parts_cdb;
    const std::string p = (dir / "parts.cdb").string();
    ASSERT_EQ(run("db_open " + p +
                  "\ndb_get_real(&a, 1, 2)\nprint(a)\ndb_set_real(0.25, 2, 2)\ndb_save\n"
                  "print(dbtitle, dbcbfct)\n"),
              0)
        << err;
    EXPECT_NE(out.find("Parts cb\n"), std::string::npos) << out;  // the variables are its texts
    EXPECT_NE(out.find("  12.500000"), std::string::npos) << out << err;
    const std::string saved = file_text(dir / "parts.cdb");
    // The whole file is compared, so the save may change nothing but the one value, from five
    // characters to four.
    EXPECT_EQ(saved,
              std::string(parts_cdb).replace(std::string(parts_cdb).find("0.125"), 5, "0.25"));
}

TEST_F(DatabaseTyped, TheSheetShowsHeadingsAndRows)
{
    std::ofstream(dir / "parts.cdb", std::ios::binary) << parts_cdb;
    ASSERT_EQ(run("db_open " + (dir / "parts.cdb").string() + "\ndb_sheet\n"), 0) << err;
    // the Menu button, the headings in their columns' widths, one line per row
    EXPECT_NE(out.find(" Menu No   |Length    |Name        |@"), std::string::npos) << out;
    // Row 2 with each value right-aligned in its column's width of 5, 10 and 12, the length with
    // its three decimals.
    EXPECT_NE(out.find("\n      |    2|     0.125|         nut|  @\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Parts@\n"), std::string::npos) << out;  // the title line
}

// A save never follows a name planted beside the database: the link at the name an earlier
// save used for its temporary file stays, and so does the file it points to.
TEST_F(UserDatabase, ASaveFollowsNoLinkPlantedBesideTheFile)
{
    const fs::path path = write("parts.cdb", parts_cdb);
    const fs::path victim = write("victim.txt", "precious\n");
    fs::create_symlink(victim, dir / "parts.cdb.tmp");
    ASSERT_EQ(load(path), 0);
    ASSERT_EQ(db_write(false), 0);
    EXPECT_EQ(file_text(victim), "precious\n");
    // The link must still be a link: a save that renamed its temporary file away from this name,
    // or replaced it, would fail here.
    EXPECT_TRUE(fs::is_symlink(dir / "parts.cdb.tmp"));
    EXPECT_EQ(file_text(path), parts_cdb);
}
