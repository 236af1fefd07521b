// The built program driven through its console front end: lines on standard input, text
// window lines on standard output, messages on standard error, the exit at the end of input.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>
#include "tests/support/test_dir.h"

namespace fs = std::filesystem;

namespace {

const fs::path program = fs::path(VK_ROOT_DIR) / "veskapp";

struct run_result {
    int status = -1;
    std::vector<std::string> out;  // standard output, one entry per line, blanks trimmed
    std::string err;
};

std::string trim(const std::string& s)
{
    const size_t a = s.find_first_not_of(' ');
    const size_t b = s.find_last_not_of(' ');
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

class Console : public ::testing::Test {
protected:
    fs::path dir, data;
    void SetUp() override
    {
        if (!fs::exists(program)) GTEST_SKIP() << "the program is not built";
        dir = make_temp_dir("vk_console");
        data = dir / "data";
    }
    void TearDown() override
    {
        if (!dir.empty()) fs::remove_all(dir);
    }
    // Runs the program on the input with the data directory `data_dir` (default: data).
    run_result run(const std::string& input, const fs::path& binary = program,
                   const fs::path& data_dir = {})
    {
        std::ofstream(dir / "in.txt") << input;
        const std::string cmd = "cd '" + dir.string() + "' && XDG_CONFIG_HOME='" +
                                (dir / "config").string() + "' VKDATA='" +
                                (data_dir.empty() ? data : data_dir).string() + "' '" +
                                binary.string() + "' < in.txt > out.txt 2> err.txt";
        run_result r;
        const int raw = std::system(cmd.c_str());
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        std::istringstream out(file_text(dir / "out.txt"));
        for (std::string line; std::getline(out, line);) r.out.push_back(trim(line));
        r.err = file_text(dir / "err.txt");
        return r;
    }
};

}  // namespace

TEST_F(Console, LinesRunInOrderAndAnErrorDoesNotStopTheNext)
{
    struct {
        const char* input;
        std::vector<std::string> out;
        const char* err;
    } cases[] = {
        {"print(3*2)\n", {"6"}, nullptr},
        // The script variables: a holds a real number, i an integer.
        {"a = 3\nprint(a*2)\n", {"6.000000"}, nullptr},
        {"for (i = 0; i < 4; i++) b = b + i\nprint(b, i)\n", {"6.000000   4"}, nullptr},
        {"print(7/2.0)\nprint(\"text\")\n", {"3.500000", "text"}, nullptr},
        {"print(1)\nno_such_command(2)\nprint(\"next\")\n", {"1", "next"}, "no_such_command"},
        {"print(1\nprint(4)\n", {"4"}, "Error"},
        {"\n\nprint(5)\r\n", {"5"}, nullptr},  // empty lines and a carriage return
    };
    for (const auto& c : cases) {
        const run_result r = run(c.input);
        EXPECT_EQ(r.status, 0) << c.input;
        EXPECT_EQ(r.out, c.out) << c.input;
        if (c.err) {
            EXPECT_NE(r.err.find(c.err), std::string::npos) << c.input << r.err;
        }
    }
}

TEST_F(Console, HistoryHoldsTheTypedLinesWithoutRepeats)
{
    const run_result r = run("print(1)\nprint(1)\nprint(2)\nprint(1)\nhistory\n");
    const std::vector<std::string> expected = {
        "1", "1", "2", "1", "Command history:", "print(1)", "print(2)", "print(1)"};
    EXPECT_EQ(r.out, expected);
    const run_result cleared = run("print(1)\nhistory_clear\nhistory\n");
    const std::vector<std::string> empty = {"1", "The command history is empty."};
    EXPECT_EQ(cleared.out, empty);
}

// The lines after "Command history:" in the output.
static std::vector<std::string> history_lines(const run_result& r)
{
    const auto at = std::find(r.out.begin(), r.out.end(), "Command history:");
    return at == r.out.end() ? std::vector<std::string>{}
                             : std::vector<std::string>(at + 1, r.out.end());
}

// The combined paraxial commands rewrite themselves into the listing they run (selector 0 of
// paraxial_data runs first_order, selector 1 of paraxial_sums third_order_sums), but a line
// the user typed stays in the history as it was typed, short forms and blanks included.
TEST_F(Console, RewrittenParaxialCommandsTypedStayInTheHistoryAsTyped)
{
    const run_result r = run("paraxial_data 0 1 0 0 0 1 1 0\nparaxial_sums  1 1 0 0 0\nhistory\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> expected = {"paraxial_data 0 1 0 0 0 1 1 0",
                                               "paraxial_sums  1 1 0 0 0"};
    EXPECT_EQ(history_lines(r), expected);
}

TEST_F(Console, APreferenceSetByCommandSurvivesARestart)
{
    run_result r =
        run("set_preference(max_surfaces, 0, 0, 0, 0, 77)\nset_preference(designer, 0, 0, 0, 0, 0, "
            "Smith)\n"
            "set_preference(window_geometry, 5, 2, 0, 0, 640)\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string ini = file_text(data / "vesk.ini");
    EXPECT_NE(ini.find("Max_surfaces=77\n"), std::string::npos);
    EXPECT_NE(ini.find("Designer=Smith\n"), std::string::npos);
    r =
        run("print(preference_int(max_surfaces))\nprint(preference_int(window_geometry, 5, "
            "2))\nshow_preference(designer)\n");
    EXPECT_EQ(r.status, 0);
    const std::vector<std::string> expected = {"77", "640"};
    EXPECT_EQ(r.out, expected);
    EXPECT_NE(r.err.find("designer = Smith"), std::string::npos) << r.err;
}

TEST_F(Console, OddCaseMissingKeysAndGarbageStartWithTheDefaults)
{
    fs::create_directories(data);
    std::ofstream(data / "vesk.ini")
        << "[LENS]\nmax_WAVELENGTHS = 9\nMax_surfaces=lots\n[program]\nOutput_page_mode=yes\n"
           "Debug=On\nOutput_log=On\nmax_spd_rays=\n[Graphics]\nRay_arrow_length=oops\n";
    const run_result r = run(
        "print(preference_int(max_wavelengths))\nprint(preference_int(max_surfaces))\n"
        "print(preference_flag(output_page_mode))\nprint(preference_flag(debug))\n"
        "print(preference_flag(output_log))\nprint(preference_flag(revert_enable))\n"
        "print(preference_int(oprd_maxoperands))\nprint(preference_double(ray_arrow_length) + 1)\n"
        "print(preference_int(max_spd_rays))\n");
    EXPECT_EQ(r.status, 0);
    // debug and the log are forced off at every start, revert on; a double without a number is 0
    const std::vector<std::string> expected = {"9", "150", "0",        "0",    "0",
                                               "1", "300", "1.000000", "32000"};
    EXPECT_EQ(r.out, expected);
}

TEST_F(Console, ArgumentPromptsTakeTheNextLineAndTheEndOfInputCancels)
{
    const run_result r = run("show_preference\nmax_wavelengths\nprint(2)\nshow_preference\n");
    EXPECT_EQ(r.status, 0);
    const std::vector<std::string> expected = {"2"};
    EXPECT_EQ(r.out, expected);
    EXPECT_NE(r.err.find("max wavelengths = 25"), std::string::npos) << r.err;
    // a prompt with a value list shows its choices first
    const run_result listed = run(
        "set_graphics\nOn\nOff\nOn\nOn\nOff\nOff\nprint(preference_flag(graphics_autoclear))\n");
    EXPECT_NE(listed.err.find("(On, Off)"), std::string::npos) << listed.err;
    const std::vector<std::string> on = {"1"};
    EXPECT_EQ(listed.out, on);
}

TEST_F(Console, TheExitCommandEndsTheRunAndSavesThePreferences)
{
    const run_result r = run("print(1)\nexit\nprint(2)\n");
    EXPECT_EQ(r.status, 0);
    const std::vector<std::string> expected = {"1"};
    EXPECT_EQ(r.out, expected);
    EXPECT_TRUE(fs::exists(data / "vesk.ini"));
}

TEST_F(Console, AnUnknownCommandIsReportedOnceOnStandardError)
{
    const run_result r = run("frobnicate\n");
    const std::string needle = "frobnicate";
    const std::size_t first = r.err.find(needle);
    ASSERT_NE(first, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(needle, first + 1), std::string::npos) << r.err;
}

// A chooser lists its items on standard error and takes the next line: a number, a name or a
// path; an empty line cancels and nothing is opened.
TEST_F(Console, TheFileChooserTakesTheNextLine)
{
    // the public lens folder holds the samples and whatever lenses the user saved there: the
    // number of singlet.len is read from the list, which a cancelled chooser shows too
    const run_result listed = run("file_open\n\n");
    std::smatch item;
    ASSERT_TRUE(std::regex_search(listed.err, item, std::regex("\n +([0-9]+) singlet\\.len\n")))
        << listed.err;
    const std::string number = item[1];
    const run_result opened = run("file_open\n" + number + "\nprint(imsnbr)\n");
    EXPECT_EQ(opened.status, 0);
    EXPECT_NE(opened.err.find(" " + number + " singlet.len\n"), std::string::npos) << opened.err;
    EXPECT_EQ(opened.out, std::vector<std::string>{"3"});  // object, two faces, image 3

    const fs::path saved = dir / "saved.len";
    const run_result save =
        run("file_open\nsinglet.len\nfile_save_as\n" + (dir / "saved").string() + "\n");
    EXPECT_EQ(save.status, 0);
    EXPECT_NE(file_text(saved).find("LEN NEW \"SINGLET\""), std::string::npos) << save.err;

    const run_result cancelled = run("file_open\n\nprint(imsnbr)\n");
    EXPECT_EQ(cancelled.status, 0);
    EXPECT_NE(cancelled.out, std::vector<std::string>{"3"});
}

// "\menu" chooses a menu item by its labels and "\key" presses its accelerator: both run the
// item's command (here the history listing, which shows the line typed before).
TEST_F(Console, AMenuItemAndItsKeyRunTheItemsCommand)
{
    const run_result r =
        run("print(1)\n\\menu history list\n\\key shift+ctrl+h\n\\menu File Nothing\n");
    EXPECT_EQ(r.status, 0);
    const std::vector<std::string> expected = {
        "1", "Command history:", "print(1)", "Command history:", "print(1)", "history"};
    EXPECT_EQ(r.out, expected);
    EXPECT_NE(r.err.find("\\menu: File Nothing is no menu item"), std::string::npos) << r.err;
}

// "\show status" prints the texts of the status bar as the idle turn before it made them.
TEST_F(Console, TheStatusBarShowsThePlacedFields)
{
    const run_result r = run(
        "set_status_fields 0 0 5\n\\show status\nset_status_fields 11 -1 -1 1\n\\show status\n");
    EXPECT_EQ(r.status, 0);
    const std::vector<std::string> expected = {"Mouse wheel: Fast",
                                               "Units: mm  Mouse wheel: Fast  Text output: On"};
    EXPECT_EQ(r.out, expected);
}

// Without a terminal the lines after a prompt are the script's: a line the prompt cannot take
// as its answer is not eaten. The command is refused once, naming its argument, and the line
// runs as the next command; a line that is an answer is taken. A prompt that a command asks
// itself shows the argument's meaning and the default Enter gives.
TEST_F(Console, APipedLineThePromptCannotTakeRunsAsTheNextCommand)
{
    const std::string open = "open 1 2 \"" VK_SOURCE_DIR "/data/len/cooke_triplet.len\" \"\" 0\n";
    const run_result r = run(open + "sto\nfirst_order 0\nprint(8)\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(std::find(r.out.begin(), r.out.end(),
                        "EFL             49.996944   MAGNIFICATION  "
                        "-4.9997e-19"),
              r.out.end())
        << r.err;
    EXPECT_EQ(r.out.back(), "8") << r.err;
    const std::string refused =
        "1. Surface that becomes the aperture stop: The command first_order has no value.";
    ASSERT_NE(r.err.find(refused), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(refused), r.err.rfind(refused)) << r.err;
    EXPECT_EQ(r.err.find("The command print has no value"), std::string::npos) << r.err;
    // an answer is still an answer
    const run_result answered = run(open + "sto\n2\nprint(8)\n");
    EXPECT_EQ(answered.out.back(), "8");
    EXPECT_EQ(answered.err.find("1. Surface that becomes the aperture stop:"), std::string::npos)
        << answered.err;
    // the pickup constant is asked by what it means, with the 0 that Enter gives
    const run_result picked = run(open + "pk th 2\nprint(8)\n");
    EXPECT_NE(picked.err.find("Constant added to the picked-up value (left out for CV, TH, LN: "
                              "asked) [0]: "),
              std::string::npos)
        << picked.err;
    EXPECT_EQ(picked.out.back(), "8") << picked.err;
}
