// The file and string built-ins as programs use them: typed lines over the shipped
// definitions, with files in a folder of the test's own.
#include "runtime/arguments.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/preferences.h"
#include "runtime/qdl_bytecode.h"
#include "runtime/qdl_command_line.h"
#include "runtime/qdl_files.h"
#include "runtime/qdl_strings.h"
#include "runtime/startup.h"
#include "tests/support/test_dir.h"
#include "qdl_test_tables.h"
#include "messages/qdl_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Runs typed lines through execute_command_string and checks the value that the last expression
// leaves in string_result. One command and variable table serves the whole suite; before each test
// SetUp resets the dispatcher, installs the file and string handlers and makes a fresh folder.
// File errors come back as negative int values of a line that itself succeeds, whereas a refused
// line fails as a whole. Open files outlive the line that opened them, so tests close them between
// cases to get slot 1 again. This vector collects error texts for the failure messages.
std::vector<std::string> reports;

// The commands of the file and string handlers with the argument kinds of the shipped
// definitions, and program variables for them: strings s (20), s1, s10, s11, w4, w5, a text
// table t (3 rows of 4), a double array v (3) and scalars i, n, f (int) and d (double).
class QdlFiles : public ::testing::Test {
protected:
    // Created once in SetUpTestSuite and deleted in TearDownTestSuite, since the table is the same
    // for all tests; SetUp renews only the runtime state around it.
    static table_sandbox* box;
    static void SetUpTestSuite()
    {
        box = new table_sandbox;
        qdl_test_tables t;
        const int text = t.add_symbol("text", 3 | 0x10, 0, 2);
        // The constant 0 is the default for an argument left out at the end of a call. That is how
        // fread(f, v) reaches the handler with a count of 0, which stands for the whole array.
        const int count = t.add_symbol("count", 1, t.add_constant(0), 2);
        const int number = t.add_symbol("number", 1, t.add_constant(0), 2);
        const uint16_t tx = uint16_t(text), ct = uint16_t(count), nb = uint16_t(number);
        t.add_command(2, {"_"}, -1, 0);
        // After the names come the handler slot and the result kind: 1 for int, 2 for double, 0
        // for none. The file commands share slot 47, fscan has 48 and the string commands 33, so
        // the kind here must agree with what int_of or double_of expects.
        t.add_command(186, {"fopen"}, 47, 1, {tx, tx});
        t.add_command(187, {"fclose"}, 47, 1, {nb});
        // The bare 1 sits where the lines pass a whole array, v here and the text table t in
        // strrow and strsetrow; the other entries are symbols added above.
        t.add_command(188, {"fread"}, 47, 1, {nb, 1, ct});
        t.add_command(189, {"fgets"}, 47, 1, {nb, tx});
        t.add_command(190, {"fwrite"}, 47, 1, {nb, 1, ct});
        t.add_command(191, {"fseek"}, 47, 1, {nb, nb, nb});
        t.add_command(192, {"ftell"}, 47, 1, {nb});
        t.add_command(193, {"fdelete"}, 47, 1, {tx});
        t.add_command(194, {"frename"}, 47, 1, {tx, tx});
        t.add_command(3987, {"fscan"}, 48, 1, {0});
        t.add_command(110, {"strtime"}, 33, 0, {tx, tx});
        t.add_command(141, {"strcpy"}, 33, 1, {tx, tx});
        t.add_command(142, {"strcat"}, 33, 1, {tx, tx});
        t.add_command(144, {"strlen"}, 33, 1, {tx});
        t.add_command(145, {"strcmp"}, 33, 1, {tx, tx});
        t.add_command(146, {"stricmp"}, 33, 1, {tx, tx});
        t.add_command(147, {"strint"}, 33, 1, {tx});
        t.add_command(148, {"strdouble"}, 33, 2, {tx});
        t.add_command(149, {"strfind"}, 33, 1, {tx, tx});
        t.add_command(150, {"strtoken"}, 33, 1, {tx, tx, tx});
        t.add_command(151, {"strrow"}, 33, 1, {tx, 1, nb});
        t.add_command(152, {"strsetrow"}, 33, 1, {1, tx, nb});
        t.add_command(153, {"strupper"}, 33, 0, {tx});
        t.add_command(154, {"strlower"}, 33, 0, {tx});
        // The sizes count the closing NUL, so w4 holds three characters and s1 only an empty text.
        // The pairs s10/s11 and w4/w5 sit on either side of a limit: ten digits fit s11 but not
        // s10.
        for (const auto& [name, size] : std::vector<std::pair<const char*, int>>{
                 {"s", 20}, {"s1", 1}, {"s10", 10}, {"s11", 11}, {"w4", 4}, {"w5", 5}})
            t.add_variable(name, 3, size);
        t.add_variable("t", 3, 3, 4);
        t.add_variable("v", 2, 3);
        for (const char* name : {"i", "n", "f"}) t.add_variable(name, 1);
        t.add_variable("d", 2);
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
        dir = make_temp_dir("vk_qdl_files");
        ASSERT_FALSE(dir.empty());
        dispatch_reset();
        arguments_reset();
        runtime_ready = 1;
        reports.clear();
        // The lambda captures nothing and can still fill reports because that vector is a
        // namespace variable. It is cleared just before, so a failure message shows no text from
        // an earlier test.
        report_error_sink = [](int, const char* text) { reports.emplace_back(text); };
        qdl_files_install();
        qdl_strings_install();
        // strtoken remembers its text from one call to the next. Without this reset an empty text
        // could continue the one left by an earlier test.
        qdl_string_token_reset();
    }
    // Files are closed before the folder is removed, since some platforms refuse to delete an open
    // file. The flag is cleared here too, in case a test ends before clearing it; otherwise later
    // file commands would be refused.
    void TearDown() override
    {
        qdl_files_close_all();
        flag_clear(flag::reading_lens_file);
        std::filesystem::remove_all(dir);
    }
    std::string path(const char* name) const { return (dir / name).string(); }
    void write(const char* name, const std::string& text) const
    {
        // Binary mode keeps "\r\n" as written on every platform, which the line end tests depend
        // on. The temporary stream closes at the end of the statement, so the contents are
        // complete before a line opens the file.
        std::ofstream(dir / name, std::ios::binary) << text;
    }
    // The int value the line's last expression shows.
    int int_of(const std::string& text)
    {
        // Clearing the result first keeps a line that shows no value from passing with the
        // previous line's number. The kind check below then fails for such a line.
        string_result = value_temp{};
        EXPECT_EQ(execute_command_string(text.c_str(), 0), 0)
            << text << ": " << last_line_error << " " << (reports.empty() ? "" : reports.back());
        EXPECT_EQ(string_result.kind, 1) << text;
        return string_result.int_value;
    }
    // Works like int_of but insists on kind 2, so an int result fails even when its number would
    // be equal.
    double double_of(const std::string& text)
    {
        string_result = value_temp{};
        EXPECT_EQ(execute_command_string(text.c_str(), 0), 0)
            << text << ": " << last_line_error << " " << (reports.empty() ? "" : reports.back());
        EXPECT_EQ(string_result.kind, 2) << text;
        return string_result.real_value;
    }
};
table_sandbox* QdlFiles::box = nullptr;

// The file number is the slot, from 1 to 8. With all of them taken, fopen returns -146, the same
// value as for a bad mode or a missing file.
TEST_F(QdlFiles, TheNinthOpenFindsNoSlot)
{
    write("a.txt", "x");
    const std::string open = "fopen(\"" + path("a.txt") + "\", \"r\")";
    for (int k = 1; k <= 8; ++k) EXPECT_EQ(int_of(open), k);
    EXPECT_EQ(int_of(open), -146);
    char name[300];
    // The file name can be looked up by file number while the file is open. After fclose the
    // lookup returns -1 and empties the buffer, so the old name is not left in it, and a second
    // fclose of the same number gives -149.
    EXPECT_EQ(user_string_get(3, name, sizeof name), 0);
    EXPECT_EQ(name, path("a.txt"));
    EXPECT_EQ(int_of("fclose(3)"), 0);
    EXPECT_EQ(user_string_get(3, name, sizeof name), -1);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(int_of("fclose(3)"), -149);
    EXPECT_EQ(int_of(open), 3);  // the freed slot is taken again
}

// A mode is a letter, optionally with "+" and one of "b" or "t". Giving both, repeating one or
// adding any other character is refused with -146 before a slot is used.
TEST_F(QdlFiles, OpenModesAndMissingFiles)
{
    write("a.txt", "x");
    const struct {
        const char* mode;
        int result;
    } cases[] = {{"r", 1},     {"rb", 1},   {"rt", 1},     {"r+b", 1},    {"a", 1},
                 {"rx", -146}, {"q", -146}, {"rbt", -146}, {"rbb", -146}, {"r;w", -146}};
    for (const auto& c : cases) {
        EXPECT_EQ(int_of("fopen(\"" + path("a.txt") + "\", \"" + c.mode + "\")"), c.result)
            << c.mode;
        // The accepted modes expect file number 1, which holds only if the previous case has
        // released its slot.
        qdl_files_close_all();
    }
    EXPECT_EQ(int_of("fopen(\"" + path("missing.txt") + "\", \"r\")"), -146);
    // A failed open for reading must not leave an empty file behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "missing.txt"));
}

// fgets drops the newline and returns the length of what remains. In binary mode the carriage
// return stays, so "abc\r\n" gives 4; in text mode it goes too and gives 3. A mode without "b" or
// "t" behaves as text.
TEST_F(QdlFiles, LineEndsByStreamMode)
{
    write("crlf.txt", "abc\r\n");
    const struct {
        const char* mode;
        int length;
        const char* text;
    } cases[] = {{"rb", 4, "abc\r"}, {"rt", 3, "abc"}, {"r", 3, "abc"}};
    for (const auto& c : cases) {
        EXPECT_EQ(int_of("f = fopen(\"" + path("crlf.txt") + "\", \"" + c.mode +
                         "\"); n = fgets(f, s); n"),
                  c.length)
            << c.mode;
        qdl_files_close_all();
    }
    // at the end of the file -1; a string of size 1 cannot take a line
    EXPECT_EQ(int_of("f = fopen(\"" + path("crlf.txt") + "\", \"r\"); fgets(f, s); fgets(f, s)"),
              -1);
    qdl_files_close_all();
    EXPECT_EQ(int_of("f = fopen(\"" + path("crlf.txt") + "\", \"r\"); fgets(f, s1)"), -177);
    // A number with no open file has its own code, -176, apart from the -177 for a target that is
    // too small.
    EXPECT_EQ(int_of("fgets(5, s)"), -176);
}

// The result counts stored values, so "%%" matches the input without adding to it. The codes
// separate three causes: -184 when the input ends or does not match, -183 for a format that is not
// accepted, such as "%q" or a precision on "%d", and -182 when a target does not suit its
// conversion. "%2d%2d" gives -182 because its second target is the double d. Spare targets are
// allowed.
TEST_F(QdlFiles, FormattedReads)
{
    const struct {
        const char* input;
        const char* format;
        int result;
    } cases[] = {
        {"12 3.5", "%d %f", 2},    {"12", "%d %f", -184},     {"12 x", "%d %f", -184},
        {"12 3.5", "%d %q", -183}, {"12 3.5", "%5.2d", -183}, {"0x1f", "%#x", 1},
        {"100 %", "%d %%", 1},     {"a=7", "a=%d", 1},        {"b=7", "a=%d", -184},
        {"12 3.5", "%f", -182},    {"12 3.5", "%d", 1},       {"1234", "%2d%2d", -182},
    };
    for (const auto& c : cases) {
        write("in.txt", c.input);
        EXPECT_EQ(int_of(std::string("f = fopen(\"") + path("in.txt") + "\", \"r\"); fscan(f, \"" +
                         c.format + "\", &i, &d)"),
                  c.result)
            << c.input << " / " << c.format;
        qdl_files_close_all();
    }
    write("in.txt", "12 3.5 word");
    // The sum proves that all three targets were filled: 3.5 + 12 + 4 = 19.5. "word" needs five
    // bytes with its NUL, so w5 takes it and w4 below does not.
    EXPECT_DOUBLE_EQ(
        double_of("f = fopen(\"" + path("in.txt") +
                  "\", \"r\"); fscan(f, \"%d %f %s\", &i, &d, w5); d + i + strlen(w5)"),
        12 + 3.5 + 4);
    qdl_files_close_all();
    // the word does not fit a string of its size
    EXPECT_EQ(
        int_of("f = fopen(\"" + path("in.txt") + "\", \"r\"); fscan(f, \"%d %f %s\", &i, &d, w4)"),
        -182);
    EXPECT_EQ(int_of("fscan(4, \"%d\", &i)"), -181);
    // a message number names the format: -415 is "Configuration %d"
    write("in.txt", "Configuration 12");
    EXPECT_EQ(int_of("f = fopen(\"" + path("in.txt") + "\", \"r\"); fscan(f, -415, &i); i"), 12);
}

// Blocks are counted in elements, positions in bytes: writing v returns 3 and leaves 3 * 8 = 24
// bytes. The file is closed before its size is checked, so buffered data has reached it.
TEST_F(QdlFiles, BlocksSeekPositionRemoveRename)
{
    const std::string name = path("block.bin");
    EXPECT_EQ(int_of("v[0] = 1.5; v[1] = -2; v[2] = 8; f = fopen(\"" + name +
                     "\", \"wb\"); fwrite(f, v)"),
              3);
    qdl_files_close_all();
    EXPECT_EQ(std::filesystem::file_size(name), 24u);
    // Seeking 8 bytes from the start skips the first double, so v[0] and v[1] receive -2 and 8,
    // and the expression gives -12.
    EXPECT_DOUBLE_EQ(double_of("f = fopen(\"" + name +
                               "\", \"rb\"); fseek(f, 8, 0); fread(f, v, 2); v[0] * 10 + v[1]"),
                     -2 * 10 + 8);
    qdl_files_close_all();
    const struct {
        const char* line;
        int result;
    } cases[] = {
        {"f = fopen(\"%s\", \"rb\"); fread(f, v, 4)", -177},
        {"f = fopen(\"%s\", \"rb\"); fread(f, v)", 3},
        {"f = fopen(\"%s\", \"rb\"); fread(f, v); fread(f, v)", 0},
        {"f = fopen(\"%s\", \"rb\"); fseek(f, 0, 2); ftell(f)", 24},
        {"f = fopen(\"%s\", \"rb\"); fseek(f, 0, 3)", -148},
        {"ftell(6)", -60},
        {"fwrite(2, v)", -147},
    };
    // Asking for more elements than the array has is refused with -177, while reading at the end
    // of the file returns a plain 0. Origin 2 seeks from the end, so ftell shows 24; origin 3 is
    // not accepted. Each command has its own code for a number that is not open.
    for (const auto& c : cases) {
        std::string line = c.line;
        // The "%s" is replaced by hand, and only where a line has one; the cases on unopened
        // numbers run unchanged.
        const size_t at = line.find("%s");
        if (at != std::string::npos) line.replace(at, 2, name);
        EXPECT_EQ(int_of(line), c.result) << c.line;
        qdl_files_close_all();
    }
    EXPECT_EQ(int_of("frename(\"" + name + "\", \"" + path("moved.bin") + "\")"), 0);
    // The first call has moved the file, so its old name no longer exists and the repeat reports
    // -218. The second fdelete fails with -217 for the same reason.
    EXPECT_EQ(int_of("frename(\"" + name + "\", \"" + path("moved.bin") + "\")"), -218);
    EXPECT_EQ(int_of("fdelete(\"" + path("moved.bin") + "\")"), 0);
    EXPECT_EQ(int_of("fdelete(\"" + path("moved.bin") + "\")"), -217);
    EXPECT_FALSE(std::filesystem::exists(dir / "moved.bin"));
}

// While the flag is set the line itself fails with -9999 and sets last_line_error, which is why
// int_of is not used here. Deleting is refused like opening, and the file is still there
// afterwards. Clearing the flag is enough to make fopen work again.
TEST_F(QdlFiles, RefusedWhileLensFileLinesRun)
{
    write("a.txt", "x");
    flag_set(flag::reading_lens_file);
    EXPECT_EQ(execute_command_string(("fopen(\"" + path("a.txt") + "\", \"r\")").c_str(), 0),
              -9999);
    EXPECT_EQ(last_line_error, msg_file_access_refused);
    EXPECT_EQ(execute_command_string(("fdelete(\"" + path("a.txt") + "\")").c_str(), 0), -9999);
    EXPECT_TRUE(std::filesystem::exists(dir / "a.txt"));
    flag_clear(flag::reading_lens_file);
    EXPECT_EQ(int_of("fopen(\"" + path("a.txt") + "\", \"r\")"), 1);
}

// Copies that do not fit are refused with -17 and not cut: after a failed strcat, w5 still holds
// "ab". strtime differs, as it shortens "%Y-%m" from seven characters to the three that w4 can
// hold. Rows of t run from 0 to 2 and take three characters; reading a row outside that range
// returns -17 and also empties the target. strint stops at the first character that is no digit
// and does not skip a leading blank, so " 42" gives 0.
TEST_F(QdlFiles, StringOperations)
{
    const struct {
        const char* line;
        int result;
    } cases[] = {
        {"strcpy(s10, \"0123456789\")", -17},
        {"strcpy(s11, \"0123456789\")", 0},
        {"strcpy(s11, \"0123456789\"); strlen(s11)", 10},
        {"strcpy(w5, \"ab\"); strcat(w5, \"cd\")", 0},
        {"strcpy(w5, \"ab\"); strcat(w5, \"cde\")", -17},
        {"strcpy(w5, \"ab\"); strcat(w5, \"cde\"); strlen(w5)", 2},
        {"strcpy(s, \"abc\"); strcmp(s, \"abd\")", -1},
        {"strcpy(s, \"abc\"); strcmp(s, \"abc\")", 0},
        {"strcpy(s, \"b\"); strcmp(s, \"B\")", 1},
        {"strcpy(s, \"ALPHA\"); stricmp(s, \"alpha\")", 0},
        {"strcpy(s, \"-42x7\"); strint(s)", -42},
        {"strcpy(s, \" 42\"); strint(s)", 0},
        {"strcpy(s, \"hello\"); strfind(s, \"llo\")", 2},
        {"strcpy(s, \"hello\"); strfind(s, \"x\")", -1},
        {"strcpy(s, \"MiXed\"); strupper(s); strcmp(s, \"MIXED\")", 0},
        {"strtime(s, \"%Y-%m\"); strlen(s)", 7},
        {"strtime(w4, \"%Y-%m\"); strlen(w4)", 3},  // cut to the target
        {"strcpy(s, \"MiXed\"); strlower(s); strcmp(s, \"mixed\")", 0},
        {"strsetrow(t, \"abc\", 2); strrow(s, t, 2); strcmp(s, \"abc\")", 0},
        {"strsetrow(t, \"abcd\", 1)", -17},
        {"strrow(s, t, 3)", -17},
        {"strsetrow(t, \"abc\", 0); strrow(s1, t, 0)", -17},
        {"strcpy(w4, \"xy\"); strsetrow(t, \"abc\", 0); strrow(w4, t, 0); strcmp(w4, \"abc\")", 0},
        {"strcpy(s, \"xy\"); strrow(s, t, 5); strlen(s)", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(int_of(c.line), c.result) << c.line;
    EXPECT_DOUBLE_EQ(double_of("strcpy(s, \"2.5e1\"); strdouble(s)"), 25.0);
}

// These lines depend on their order, because the place reached in "a,b" is kept between separately
// run lines. The result is 1 while a token is found. Once the text is used up it is 0 and the
// target is emptied, so the earlier "x" does not survive.
TEST_F(QdlFiles, TokensContinueThePreviousText)
{
    // a, then (with an empty text) b, then an empty target and 0
    EXPECT_EQ(int_of("strcpy(w4, \"a,b\"); strtoken(s, w4, \",\")"), 1);
    EXPECT_EQ(int_of("strtoken(s, \"\", \",\"); strcmp(s, \"b\")"), 0);
    EXPECT_EQ(int_of("strcpy(s, \"x\"); strtoken(s, \"\", \",\")"), 0);
    EXPECT_EQ(int_of("strcpy(s, \"x\"); strtoken(s, \"\", \",\"); strlen(s)"), 0);
}

TEST_F(QdlFiles, ATextWrittenInTheCallIsNoTarget)
{
    // copying into a literal would change the compiled code
    EXPECT_EQ(int_of("strcpy(\"abcdef\", \"x\")"), -17);
    // Reading a literal is still allowed; only its use as a target is refused.
    EXPECT_EQ(int_of("strlen(\"abcdef\")"), 6);
}

}  // namespace

TEST_F(QdlFiles, RelativeNamesAreTakenInTheCurrentFolderPreference)
{
    // The folder is the program's preference; the process never changes its own folder.
    static std::string folder;
    // The string is static because the lambda captures nothing and hands out a pointer into it,
    // which has to stay valid after the lambda returns.
    folder = dir.string();
    preference_service.text = [](int n, int) {
        return n == PREF_CURRENT_DIRECTORY ? folder.c_str() : "";
    };
    const std::filesystem::path before = std::filesystem::current_path();
    write("rel.txt", "x");
    const int f = int_of("fopen(\"rel.txt\", \"r\")");
    EXPECT_GE(f, 1);
    char name[300];
    // The name kept for the file is the full path joined from the preference folder, not the
    // "rel.txt" that was typed.
    EXPECT_EQ(user_string_get(f, name, sizeof name), 0);
    EXPECT_EQ(name, path("rel.txt"));
    EXPECT_EQ(std::filesystem::current_path(), before);
    // The service is shared by the whole process, so leaving the lambda in place would redirect
    // relative names in later tests.
    preference_service.text = nullptr;
}

// The folder preference applies to bare names only. "./here.txt" already contains a folder part,
// so it is opened and recorded as typed, relative to the process's working folder, while
// "there.txt" goes to the lenses folder.
TEST_F(QdlFiles, APathIsTakenAsItStandsFromTheWorkingFolder)
{
    static std::string folder;
    folder = (dir / "lenses").string();
    // The folder has to exist before the lines run, because opening a file for writing creates the
    // file but not its folder.
    std::filesystem::create_directories(dir / "lenses");
    preference_service.text = [](int n, int) {
        return n == PREF_CURRENT_DIRECTORY ? folder.c_str() : "";
    };
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    const int f = int_of("fopen(\"./here.txt\", \"w\")");
    EXPECT_GE(f, 1);
    char name[300];
    EXPECT_EQ(user_string_get(f, name, sizeof name), 0);
    EXPECT_STREQ(name, "./here.txt");
    const int g = int_of("fopen(\"there.txt\", \"w\")");
    EXPECT_GE(g, 1);
    EXPECT_EQ(user_string_get(g, name, sizeof name), 0);
    EXPECT_EQ(name, (dir / "lenses" / "there.txt").string());
    // The working folder is put back before TearDown, which would otherwise remove the folder the
    // process is standing in. The checks below build their paths from dir, so they no longer
    // depend on it.
    std::filesystem::current_path(before);
    preference_service.text = nullptr;
    EXPECT_TRUE(std::filesystem::exists(dir / "here.txt"));
    EXPECT_FALSE(std::filesystem::exists(dir / "lenses" / "here.txt"));
}
