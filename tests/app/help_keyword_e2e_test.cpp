// The help keyword given in place of a command's argument, typed on the line or answered at
// the command's prompt, shows that command's help and ends the call: the command does not run
// and the next line is read as usual.
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr auto npos = std::string::npos;

class HelpKeyword : public ProgramRun {};

TEST_F(HelpKeyword, ShowsTheCommandsHelpInPlaceOfRunningIt)
{
    struct {
        const char* what;
        const char* input;
    } cases[] = {
        {"typed as the first argument", "first_order help\nprint(5)\n"},
        {"in any letter case", "first_order HELP\nprint(5)\n"},
        {"typed as a later argument", "first_order 0 help\nprint(5)\n"},
        {"answered at the prompt", "first_order\nhelp\nprint(5)\n"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(run(c.input), 0) << c.what;
        EXPECT_NE(out.find("first_order - first-order data of the lens"), npos) << c.what << out;
        EXPECT_NE(out.find("first_order (command 340)"), npos) << c.what << out;
        EXPECT_EQ(out.find("FIRST-ORDER DATA"), npos) << c.what << ": the command ran\n" << out;
        EXPECT_NE(out.find("  5\n"), npos) << c.what << ": the next line was not run\n" << out;
        EXPECT_EQ(err.find("rror"), npos) << c.what << err;
    }
}

TEST_F(HelpKeyword, OtherWordsAndTheHelpCommandsOwnTopicAreUntouched)
{
    ASSERT_EQ(run("first_order 0 1.0 1.0 0\nhelp help\n"), 0);
    EXPECT_NE(out.find("FIRST-ORDER DATA"), npos) << out;
    // help's topic "help" is the help command's own page, not a request about the topic
    EXPECT_NE(out.find("help (command 88)"), npos) << out;
}

}  // namespace
