// Popup menus in the built program, answered through its console form: the items are listed
// on standard error and the next input line chooses one. The text window's popup toggles a
// preference; the option buttons of the surface and coordinates sheets pop their choices up
// and hand the chosen one to their option command.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/program_run.h"

namespace {

class PopupConsole : public ProgramRun {
protected:
    // The popups listed on standard error, each up to its question.
    std::vector<std::string> menus() const
    {
        static const std::string question = "number or item (empty cancels): ";
        std::vector<std::string> out;
        for (size_t from = 0, at; (at = err.find(question, from)) != std::string::npos;
             from = at + question.size())
            out.push_back(err.substr(from, at - from));
        return out;
    }
    bool printed(const std::string& line) const
    {
        for (const std::string& l : out_lines())
            if (l.find(line) != std::string::npos) return true;
        return false;
    }
};

// A singlet: radii 50 and -50, thickness 5, glass 1.5168, stop on surface 1.
const char* const singlet =
    "th 200\nobh 2\nebr 10\nnxt\nrd 50\nth 5\ngla X 1.5168\nsto 1\nnxt\nrd -50\nth 45\n";

// text_popup, and Ctrl+Space, open the active text window's popup at its centre.
TEST_F(PopupConsole, TheTextWindowPopupShowsItsMarksAndTogglesEcho)
{
    run("print 1\n"
        "text_popup\n"
        "Echo\n"
        "show_preference Output_echo\n"
        "\\key Ctrl+Space\n"
        "\n"
        "show_preference Output_echo\n");
    // page mode is on from the start, echo is off; text output is on, so its entry is gone
    EXPECT_NE(err.find(" Page mode (checked)\n"), std::string::npos) << err;
    EXPECT_NE(err.find(" Echo\n"), std::string::npos) << err;
    EXPECT_NE(err.find(" Echo (checked)\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("Text output"), std::string::npos) << err;
    // without a selection the selection's copy has no submenu and is greyed
    EXPECT_NE(err.find(" Copy the selection (greyed)\n"), std::string::npos) << err;
    EXPECT_NE(err.find(" Copy all > Lines with full values\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("Copy the selection >"), std::string::npos) << err;
    // the preference answers on the message stream; the empty answer cancels: echo stays on
    EXPECT_NE(err.find("output echo = On"), std::string::npos) << err;
    EXPECT_EQ(err.find("output echo = Off"), std::string::npos) << err;
}

// With echo on, a typed command line is echoed once, before the first line its command prints
// (a line that prints nothing is echoed when it ends).
TEST_F(PopupConsole, EchoOfATypedLineComesBeforeItsOutput)
{
    run("text_popup\n"
        "Echo\n"
        "print 4321\n"
        "x = 1\n"
        "print 8765\n");
    const std::vector<std::string> lines = out_lines();
    auto first = [&](const std::string& text, bool echo) {
        for (size_t k = 0; k < lines.size(); ++k)
            if (lines[k].find(text) != std::string::npos && (lines[k].rfind(">> ", 0) == 0) == echo)
                return int(k);
        return -1;
    };
    auto count = [&](const std::string& l) { return std::count(lines.begin(), lines.end(), l); };
    const int echo = first(">> print 4321", true), printed = first("4321", false);
    ASSERT_GE(echo, 0) << out;
    ASSERT_GE(printed, 0) << out;
    EXPECT_LT(echo, printed) << out;
    EXPECT_EQ(count(">> print 4321"), 1) << out;
    // the silent line between them is echoed after the first command's output, once
    const int silent = first(">> x = 1", true), second = first(">> print 8765", true);
    EXPECT_GT(silent, printed) << out;
    EXPECT_LT(silent, second) << out;
    EXPECT_EQ(count(">> x = 1"), 1) << out;
    EXPECT_LT(second, first("8765", false)) << out;
}

// With echo on, a status text, a question and a message reach the text output behind "<< ",
// one line each, and the answer behind ">> " (on a pipe the question takes no).
TEST_F(PopupConsole, EchoShowsMessagesAndAnswersLineByLine)
{
    run("text_popup\n"
        "Echo\n"
        "coating_edit 0 ar1\n"
        "coating_edit_end\n"
        "rd 1 1e30\n");
    const std::vector<std::string> lines = out_lines();
    auto has = [&](const std::string& l) {
        return std::find(lines.begin(), lines.end(), l) != lines.end();
    };
    EXPECT_TRUE(has("<< Coating layer 1")) << out;
    EXPECT_TRUE(has("<< Save the coating in the library?")) << out;
    EXPECT_TRUE(has(">> No")) << out;
    // a message of two lines is echoed as two
    EXPECT_TRUE(has("<< Error:")) << out;
    EXPECT_TRUE(has("<< Syntax error at 1e30.")) << out;
}

// Ctrl+Shift+Space opens the current graphic window's popup at its centre: a locked window
// offers Unlock instead of Lock and cannot run or repeat its command.
TEST_F(PopupConsole, TheGraphicPopupLocksTheWindow)
{
    run("gr_begin 1\ngr_move 0 0\ngr_draw 1 1\ngr_end\n"
        "\\key Ctrl+Shift+Space\n"
        "Lock the window\n"
        "\\key Ctrl+Shift+Space\n"
        "\n");
    const std::vector<std::string> m = menus();
    ASSERT_GE(m.size(), 2u) << err;
    EXPECT_NE(m[0].find(" Lock the window\n"), std::string::npos) << m[0];
    EXPECT_EQ(m[0].find("Unlock the window"), std::string::npos) << m[0];
    EXPECT_NE(m[1].find(" Unlock the window\n"), std::string::npos) << m[1];
    EXPECT_EQ(m[1].find(" Lock the window"), std::string::npos) << m[1];
    EXPECT_NE(m[1].find(" Run the window's command (greyed)\n"), std::string::npos) << m[1];
    EXPECT_NE(m[1].find(" Repeat the window's command (greyed)\n"), std::string::npos) << m[1];
}

// The curvature option button of surface 2 (sheet line 6) is at column 18; the menu pops up
// and its choice goes to the option command, which asks for the pickup's values.
TEST_F(PopupConsole, TheCurvatureButtonPopsItsChoicesUpAndPicksUpTheRadius)
{
    run(std::string(singlet) +
        "nxt\nlse\n"
        "\\click 6 18\n"
        "Pick up negated\n"
        "1\n"
        "0\n"
        "\\show\n");
    EXPECT_NE(err.find("  1 Plain value\n"), std::string::npos) << err;
    EXPECT_NE(err.find(" 13 Spline pair\n"), std::string::npos) << err;
    // the negated pickup of surface 1's radius 50, marked as picked up
    EXPECT_TRUE(printed("   2 | -50.000000 [ P ]|  45.000000")) << out << err;
}

// A right press in the surface sheet pops the sheet's menu up; its row commands run on the
// selected rows, or without a selection on the cell the press made current.
TEST_F(PopupConsole, TheSheetPopupRunsItsRowCommands)
{
    const struct {
        const char* press;
        const char* choice;
        const char* listed;
        std::vector<std::string> rows;
    } cases[] = {
        // surface 2's row selected by its number: Delete removes it
        {"\\click 6 3\n\\click 6 30 right\n",
         "Delete\n",
         "  6 Delete\n",
         {" AST |  50.000000    |   5.000000", "[ IMS ]|   0.000000    |   0.000000"}},
        // a press on surface 2's radius: Insert puts an empty surface before it
        {"\\click 6 10 right\n",
         "Insert\n",
         "  6 Delete (greyed)\n",
         {"   2 |[   0.000000]    |   0.000000", "   3 | -50.000000    |  45.000000"}},
    };
    for (const auto& c : cases) {
        run(std::string(singlet) + "nxt\nlse\n" + c.press + c.choice + "\\show\n");
        EXPECT_NE(err.find(c.listed), std::string::npos) << err;
        for (const std::string& row : c.rows) EXPECT_TRUE(printed(row)) << row << "\n" << out;
    }
}

// The special-data button of surface 2 (column 75) pops the surface's special data up; the
// chosen kind's sheet opens over the surface sheet.
TEST_F(PopupConsole, TheSpecialDataButtonOpensTheChosenSheet)
{
    run(std::string(singlet) + "nxt\nlse\n\\click 6 75\nCoordinates\n\\show\n");
    const std::vector<std::string> m = menus();
    ASSERT_EQ(m.size(), 1u) << err;
    EXPECT_NE(m[0].find("  1 Surface note\n"), std::string::npos) << m[0];
    EXPECT_NE(m[0].find(" Surface controls > Surface switches\n"), std::string::npos) << m[0];
    EXPECT_TRUE(printed("Coordinate pickup:      None@")) << out << err;
}

// The coordinates sheet of surface 2: the pickup button on line 11, the global-coordinates
// button on line 12.
TEST_F(PopupConsole, TheCoordinateButtonsPopTheirChoicesUp)
{
    const struct {
        const char* click;
        const char* choice;
        const char* listed;
        const char* row;
    } cases[] = {
        {"\\click 11 25\n", "Pick up\n", "  3 Pick up negated\n",
         "Coordinate pickup:      [Picked up]@ from surface   1"},
        {"\\click 12 26\n", "Global coordinates\n", "  1 Local coordinates\n",
         "Global coordinates:      [Referred to]@ surface   1"},
    };
    for (const auto& c : cases) {
        run(std::string(singlet) + "special_data_menu 6\n" + c.click + c.choice + "1\n\\show\n");
        EXPECT_NE(err.find(c.listed), std::string::npos) << err;
        // the surface is asked for in the prompt dialog, as every prompt of a sheet cell event
        EXPECT_NE(err.find("prompt: Surface number"), std::string::npos) << err;
        EXPECT_TRUE(printed(c.row)) << out << err;
    }
    // an empty answer chooses nothing: the surface stays without a pickup
    run(std::string(singlet) + "special_data_menu 6\n\\click 11 25\n\n\\show\n");
    EXPECT_TRUE(printed("Coordinate pickup:      [None]@")) << out << err;
    EXPECT_EQ(err.find("Surface number"), std::string::npos) << err;
}

}  // namespace
