// Measured-data files: the header checks, version 1 and 2 records, short records and the
// refused database files, run as programs call them.
#include "qdl_test_tables.h"

#include "runtime/arguments.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/measured_data.h"
#include "runtime/qdl_bytecode.h"
#include "runtime/qdl_command_line.h"
#include "tests/support/test_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Drives the measured-data commands the way a program does, by executing command text against
// tables built here. One sandbox with the commands and the variables v1 to v7 serves the whole
// suite, while each test gets a fresh folder, reset dispatcher state and a silent error sink. A
// test writes a file, opens it by command, lets datafile_read store through the addresses of the
// variables, and reads them back by executing their names. The last test calls the record parser
// directly, without tables or files.
const char* const header_v1 = "!! Source file: bench.dat\nVersion:1.2\n3\n4\n5\n6\n7\n";
// Seven lines are the least a header may have: the six-line file a.txt in OpeningChecksTheHeader
// is refused with 2. The version decides whether the first field of a record is a value (1.2) or a
// label (2.0).
const char* const header_v2 = "!! Source file: bench.dat\nVersion:2.0\n3\n4\n5\n6\n7\n";

class MeasuredData : public ::testing::Test {
protected:
    static table_sandbox* box;
    static void SetUpTestSuite()
    {
        box = new table_sandbox;
        qdl_test_tables t;
        // Added before the commands because its index is the argument entry of datafile_open.
        const int text = t.add_symbol("text", 3 | 0x10, 0, 2);
        t.add_command(2, {"_"}, -1, 0);
        t.add_command(1548, {"datafile_open"}, 386, 1, {uint16_t(text)});
        t.add_command(1551, {"datafile_read"}, 386, 1, {0});
        t.add_command(1552, {"datafile_close"}, 386, 1);
        for (const char* name : {"v1", "v2", "v3", "v4", "v5", "v6", "v7"}) t.add_variable(name, 2);
        t.install(*box);
    }
    static void TearDownTestSuite()
    {
        delete box;
        box = nullptr;
    }
    std::filesystem::path dir;
    void SetUp() override
    {
        dir = make_temp_dir("vk_measured");
        ASSERT_FALSE(dir.empty());
        dispatch_reset();
        arguments_reset();
        runtime_ready = 1;
        // Drops reports, so a refused file shows itself through the command's result alone.
        report_error_sink = [](int, const char*) {};
        measured_data_install();
    }
    void TearDown() override
    {
        // Closes before the folder is removed, since ASixNumberRecordKeepsWhatItFilled ends with
        // its file still open.
        measured_data_close();
        std::filesystem::remove_all(dir);
    }
    std::string file(const char* name, const std::string& text) const
    {
        // Binary mode keeps "\r\n" and "\n" as written. The temporary stream is destroyed at the
        // end of this statement, so the text is on disk before the path is returned.
        std::ofstream(dir / name, std::ios::binary) << text;
        return (dir / name).string();
    }
    // Clearing string_result first keeps a previous command's value from passing as this one's.
    // The status checked here is that of executing the line; a refused open still gives 0 there
    // and puts its code in int_value.
    static int int_of(const std::string& line)
    {
        string_result = value_temp{};
        EXPECT_EQ(execute_command_string(line.c_str(), 0), 0) << line;
        return string_result.int_value;
    }
    static double value(int k)
    {
        string_result = value_temp{};
        EXPECT_EQ(execute_command_string(("v" + std::to_string(k)).c_str(), 0), 0);
        return string_result.real_value;
    }
    static int read() { return int_of("datafile_read(&v1, &v2, &v3, &v4, &v5, &v6, &v7)"); }
    // Sets a value that no expected record holds, so a variable that datafile_read left alone can
    // be told from one it filled.
    static void clear() { execute_command_string("v1 = v2 = v3 = v4 = v5 = v6 = v7 = -1", 0); }
};
table_sandbox* MeasuredData::box = nullptr;

TEST_F(MeasuredData, RecordsOfBothVersions)
{
    const struct {
        const char* header;
        const char* record;
    } cases[] = {
        {header_v1, "1, 2 ,3\t4,5 6, 7, 8\n"},  // eight numbers: the first seven
        {header_v2, "label 1 2 3 4 5 6 7\n"},   // the label is not read
        {header_v2, "-1,1,2,3,4,5,6,7\r\n"},
    };
    for (const auto& c : cases) {
        clear();
        // In the third case the label is "-1", a valid number, so v1 == 1 shows that version 2
        // drops the first field by position and not by its look.
        const std::string path = file("m.txt", std::string(c.header) + c.record);
        EXPECT_EQ(int_of("datafile_open(\"" + path + "\")"), 0) << c.record;
        EXPECT_TRUE(flag_test(flag::measured_data_open));
        EXPECT_EQ(read(), 0) << c.record;
        for (int k = 1; k <= 7; ++k) EXPECT_DOUBLE_EQ(value(k), k) << c.record << " value " << k;
        EXPECT_EQ(read(), 2);  // the end of the file
        EXPECT_EQ(int_of("datafile_close()"), 0);
        EXPECT_FALSE(flag_test(flag::measured_data_open));
    }
}

TEST_F(MeasuredData, ASixNumberRecordKeepsWhatItFilled)
{
    clear();
    const std::string path =
        file("m.txt", std::string(header_v1) + "1 2 3 4 5 6\nabc 2 3 4 5 6 7\n");
    ASSERT_EQ(int_of("datafile_open(\"" + path + "\")"), 0);
    // Six numbers where seven are needed give 4, but v1 to v6 are already stored and v7 keeps the
    // -1 from clear().
    EXPECT_EQ(read(), 4);
    for (int k = 1; k <= 6; ++k) EXPECT_DOUBLE_EQ(value(k), k);
    EXPECT_DOUBLE_EQ(value(7), -1.0);
    // a field that starts no number is 0; the file stays open after a failed read
    EXPECT_EQ(read(), 0);
    EXPECT_DOUBLE_EQ(value(1), 0.0);
    EXPECT_DOUBLE_EQ(value(7), 7.0);
}

TEST_F(MeasuredData, OpeningChecksTheHeader)
{
    const struct {
        const char* name;
        std::string text;
        int result;
    } cases[] = {
        {"a.txt", "!! Source file: x\nVersion:1.2\n3\n4\n5\n6\n", 2},  // a skipped line short
        {"b.txt", "Source file: x\nVersion:1.2\n3\n4\n5\n6\n7\n", 3},
        {"c.txt", "", 2},
        {"D.MDB", std::string(header_v1) + "1 2 3 4 5 6 7\n", 5},
        {"e.mdb", std::string(header_v1) + "1 2 3 4 5 6 7\n", 5},
    };
    // Result 2 means the header ended early, 3 a wrong first line, 5 a database file. The two .mdb
    // files hold a valid header and record, so their refusal comes from the name, in either case
    // of letters.
    for (const auto& c : cases) {
        const std::string path = file(c.name, c.text);
        EXPECT_EQ(int_of("datafile_open(\"" + path + "\")"), c.result) << c.name;
        EXPECT_FALSE(flag_test(flag::measured_data_open)) << c.name;
        EXPECT_EQ(read(), 2) << c.name;  // nothing is open to read
    }
    EXPECT_EQ(int_of("datafile_open(\"" + (dir / "missing.txt").string() + "\")"), 1);
}

TEST(MeasuredRecord, FieldsAndVersions)
{
    double v[MEASURED_DATA_VALUES] = {};
    // Two commas in a row make no empty field: the fields are 1.5e1, x and -2, hence 3, with x
    // read as 0.
    EXPECT_EQ(measured_record_values(" 1.5e1,,x\t-2", 1, v), 3);
    EXPECT_DOUBLE_EQ(v[0], 15.0);
    EXPECT_DOUBLE_EQ(v[1], 0.0);
    EXPECT_DOUBLE_EQ(v[2], -2.0);
    EXPECT_EQ(measured_record_values("tag 4", 2, v), 1);
    EXPECT_DOUBLE_EQ(v[0], 4.0);
    EXPECT_EQ(measured_record_values("", 1, v), 0);
}

}  // namespace
