// A command's dialog driven through the console front end of the built program: the form is
// printed when it opens and on \show with the focus marked; \key acts on its controls; a
// confirmed form runs the command, a close request not.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/test_dir.h"

namespace fs = std::filesystem;

namespace {

struct run_result {
    std::vector<std::string> out;  // standard output, trailing blanks removed
    std::string err;
};

class SheetConsole : public ProgramRun {
protected:
    run_result run(const std::string& input)
    {
        ProgramRun::run(input);
        return {out_lines(), err};
    }
    static long count(const run_result& r, const std::string& line)
    {
        return std::count(r.out.begin(), r.out.end(), line);
    }
    static bool has(const run_result& r, const std::string& line) { return count(r, line) > 0; }
};

// A prompted built-in command's form is the dialog box: the preference list has the focus,
// five Tabs reach the integer value.
const char* const open_and_choose =
    "\\dialog set_preference Graphics_pen_width\n"
    "\\key Tab Tab Tab Tab Tab\n";

TEST_F(SheetConsole, ConfirmedFormRunsTheCommandWithTheTypedValue)
{
    const run_result r = run(std::string(open_and_choose) +
                             "150\n"
                             "\\key Enter\n"
                             "history\n"
                             "show_preference Graphics_pen_width\n");
    // the form as it opened: the preference chosen in the list has the focus
    EXPECT_NE(r.err.find("> Preference: graphics_pen_width\n"), std::string::npos) << r.err;
    EXPECT_TRUE(has(r, "set_preference graphics_pen_width 0 0 0 0.0 150")) << r.err;
    // show_preference answers on the message stream
    EXPECT_NE(r.err.find("graphics pen width = 150"), std::string::npos) << r.err;
}

TEST_F(SheetConsole, CloseRequestLeavesThePreference)
{
    const run_result r = run(std::string(open_and_choose) +
                             "150\n"
                             "\\key Esc\n"
                             "show_preference Graphics_pen_width\n");
    EXPECT_NE(r.err.find("graphics pen width = 100"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("graphics pen width = 150"), std::string::npos) << r.err;
    for (const std::string& line : r.out) EXPECT_EQ(line.find("set_preference"), std::string::npos);
}

TEST_F(SheetConsole, ShowAndTabKeysMoveTheFocus)
{
    const run_result r =
        run("\\dialog set_preference\n"
            "\\key Tab Tab\n"
            "\\show\n"
            "\\key Shift+Tab\n"
            "\\show\n"
            "\\key Nowhere\n"
            "\\key Esc\n");
    EXPECT_NE(r.err.find("> Column: 0"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("> Row: 0"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Nowhere"), std::string::npos);
}

TEST_F(SheetConsole, DialogRequestForACommandWithoutAFormStillPrompts)
{
    const run_result r =
        run("\\dialog show_preference\n"
            "Graphics_pen_width\n");
    EXPECT_NE(r.err.find("Preference:"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("graphics pen width = 100"), std::string::npos) << r.err;
    for (const std::string& line : r.out)
        EXPECT_EQ(line.find("Set a preference"), std::string::npos);
}

TEST_F(SheetConsole, PromptedAnswerJoinsTheHistoryLineOnlyWhenTheCallEndsTheLine)
{
    const run_result r =
        run("show_preference\n"
            "Graphics_pen_width\n"
            "show_preference; history\n"
            "Graphics_pen_width\n"
            "history\n");
    EXPECT_EQ(count(r, "show_preference Graphics_pen_width"), 2) << r.err;  // both listings
    EXPECT_TRUE(has(r, "show_preference; history")) << r.err;
    EXPECT_FALSE(has(r, "show_preference; history Graphics_pen_width")) << r.err;
}

}  // namespace
