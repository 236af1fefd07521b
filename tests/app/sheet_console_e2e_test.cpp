// A command's dialog as a spreadsheet, driven through the console front end of the built
// program: the form is printed at each fill and on \show with the current cell in brackets;
// \click and \key act on the cells; a confirmed form runs the command, a close request not.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_dir.h"

namespace fs = std::filesystem;

namespace {

const fs::path program = fs::path(VK_ROOT_DIR) / "veskapp";

struct run_result {
    std::vector<std::string> out;  // standard output, trailing blanks removed
    std::string err;
};

class SheetConsole : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override
    {
        if (!fs::exists(program)) GTEST_SKIP() << "the program is not built";
        dir = make_temp_dir("vk_sheet_console");
    }
    void TearDown() override
    {
        if (!dir.empty()) fs::remove_all(dir);
    }
    run_result run(const std::string& input)
    {
        std::ofstream(dir / "in.txt") << input;
        const std::string cmd = "cd '" + dir.string() + "' && XDG_CONFIG_HOME='" +
                                (dir / "config").string() + "' VKDATA='" + (dir / "data").string() +
                                "' '" + program.string() + "' < in.txt > out.txt 2> err.txt";
        run_result r;
        std::system(cmd.c_str());
        std::istringstream out(file_text(dir / "out.txt"));
        for (std::string line; std::getline(out, line);) {
            while (!line.empty() && line.back() == ' ') line.pop_back();
            r.out.push_back(line);
        }
        r.err = file_text(dir / "err.txt");
        return r;
    }
    static long count(const run_result& r, const std::string& line)
    {
        return std::count(r.out.begin(), r.out.end(), line);
    }
    static bool has(const run_result& r, const std::string& line) { return count(r, line) > 0; }
};

// The form's lines: the heading is line 0, the preference cell on line 1 from column 13, the
// integer value on line 6.
const char* const open_and_choose =
    "\\dialog set_preference\n"
    "\\click 1 14\n"
    "Graphics_pen_width\n";

TEST_F(SheetConsole, ConfirmedFormRunsTheCommandWithTheTypedValue)
{
    const run_result r = run(std::string(open_and_choose) +
                             "\\click 6 16\n"
                             "150\n"
                             "\\key Shift+Enter\n"
                             "history\n"
                             "show_preference Graphics_pen_width\n");
    // the first fill: the first editable cell is current
    EXPECT_TRUE(has(r, "Preference   [graphics_scale            ]")) << r.err;
    // the answer loads the preference's value into the integer cell
    EXPECT_TRUE(has(r, "Preference   [graphics_pen_width        ]")) << r.err;
    EXPECT_TRUE(has(r, "Integer value  100")) << r.err;
    EXPECT_TRUE(has(r, "set_preference graphics_pen_width 0 0 0 0.0 150")) << r.err;
    // show_preference answers on the message stream
    EXPECT_NE(r.err.find("graphics pen width = 150"), std::string::npos) << r.err;
}

TEST_F(SheetConsole, CloseRequestLeavesThePreference)
{
    const run_result r = run(std::string(open_and_choose) +
                             "\\click 6 16\n"
                             "150\n"
                             "\\key Esc\n"
                             "show_preference Graphics_pen_width\n");
    EXPECT_TRUE(has(r, "Integer value  100")) << r.err;
    EXPECT_NE(r.err.find("graphics pen width = 100"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("graphics pen width = 150"), std::string::npos) << r.err;
    for (const std::string& line : r.out) EXPECT_EQ(line.find("set_preference"), std::string::npos);
}

TEST_F(SheetConsole, ShowAndArrowKeysMoveTheBrackets)
{
    const run_result r =
        run("\\dialog set_preference\n"
            "\\key Down Down\n"
            "\\show\n"
            "\\key Up\n"
            "\\show\n"
            "\\key Nowhere\n");
    EXPECT_TRUE(has(r, "Column       [    0      ]")) << r.err;
    EXPECT_TRUE(has(r, "Row          [    0      ]")) << r.err;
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
