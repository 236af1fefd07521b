// `make test` typed at a terminal: ctest hands its terminal to the test programs, and a test
// whose program asks a question (here the Monte Carlo run's "The ray set samples only half
// ...") must take the answer for nobody and end, as it does in CI, where no terminal is there,
// instead of waiting for a key. The asking test runs on a pseudo-terminal of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/terminal_session.h"

namespace fs = std::filesystem;

TEST(TestsAtATerminal, AnAskingTestOnATerminalAnswersAsNobodyAndEnds)
{
    const fs::path asking =
        fs::canonical("/proc/self/exe").parent_path() / "tolerance_monte_carlo_test";
    if (!fs::exists(asking)) GTEST_SKIP() << asking << " is not built";
    terminal_session term;
    ASSERT_TRUE(term.start(
        asking.string(),
        {"--gtest_filter=MonteCarlo.EndPointsGiveTheTwoSidesOfTheRadius", "--gtest_color=no"},
        fs::temp_directory_path().string(), {"TERM=xterm"}));
    // a test that read the terminal would wait here for a key that never comes
    EXPECT_EQ(term.wait_exit(90000), 0) << term.transcript();
    EXPECT_NE(term.transcript().find("The ray set samples only half"), std::string::npos)
        << term.transcript();
    EXPECT_NE(term.transcript().find("[  PASSED  ] 1 test"), std::string::npos)
        << term.transcript();
}
