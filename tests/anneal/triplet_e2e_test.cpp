// Annealing the Cooke triplet in the built program: six curvatures (each within 0.05 about the
// lens's value) against the focal length and three third-order sums. Six variables meet four
// operands exactly, so the error falls to zero: the runs end at the rounding level of the
// error, where they once annealed for ever. A run shows its progress on the console, and
// Ctrl-C or the end-of-program signal stops it at once with the lens at the best point found.
#include "tests/support/printed_number.h"
#include "tests/support/program_run.h"

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <regex>
#include <string>

namespace {

// The variables about the lens's curvatures (1 / radius) and the operands.
std::string six_curvatures()
{
    const double radii[6] = {22.73, -167.46, -23.16, 24.16, 171.73, -19.07};
    std::string lines = "VAR NEW\n";
    for (int s = 1; s <= 6; ++s) {
        const double cv = 1.0 / radii[s - 1];
        lines += "V " + std::to_string(s) + " " + std::to_string(s) + " 0 CV " +
                 std::to_string(cv - 0.025) + " " + std::to_string(cv + 0.025) + "\n";
    }
    return lines +
           "END\nOPE NEW\nO 1 \"EFL(1,2)-50\" 1 \"\"\nO 2 \"SA3\" 1 \"\"\n"
           "O 3 \"CMA3\" 1 \"\"\nO 4 \"AST3\" 1 \"\"\nEND\n";
}

class Triplet : public ProgramRun {
protected:
    void SetUp() override
    {
        ProgramRun::SetUp();
        if (dir.empty()) return;
        lens = copy_sample("cooke_triplet", "triplet.len");
        setenv("VK_ANNEAL_SEED", "3", 1);
    }
    void TearDown() override
    {
        unsetenv("VK_ANNEAL_SEED");
        ProgramRun::TearDown();
    }
    std::string opened() const { return "open 1 2 \"" + lens.string() + "\" \"\" 0\n"; }
    std::filesystem::path lens;
};

TEST_F(Triplet, SixCurvaturesEndAtTheRoundingLevelOfTheirError)
{
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(run(opened() + six_curvatures() + "anneal 2\n"), 0) << err;
    // the seed that annealed for ever
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    const std::regex solution("Solution ([01]):  RMS error = ([0-9.e+-]+)  [0-9]+ iterations");
    int lines = 0;
    for (std::sregex_iterator i(out.begin(), out.end(), solution), end; i != end; ++i, ++lines)
        EXPECT_LT(std::stod((*i)[2]), 1e-9) << (*i)[0];
    EXPECT_EQ(lines, 2) << out << err;
    size_t ends = 0;
    for (size_t at = out.find("is at its rounding level"); at != std::string::npos;
         at = out.find("is at its rounding level", at + 1))
        ends++;
    EXPECT_EQ(ends, 2u) << out;
}

TEST_F(Triplet, CtrlCAndTheEndSignalStopTheRunAtTheBestPoint)
{
    struct Case {
        const char* name;
        int sig;
        bool program_goes_on;
    };
    for (const Case c : {Case{"SIGINT", SIGINT, true}, Case{"SIGTERM", SIGTERM, false}}) {
        SCOPED_TRACE(c.name);
        // runs without end, one solution after another; after the stop the error of the lens
        // as it stands
        const std::string input =
            opened() + six_curvatures() + "anneal 0\nOPE 5\nprint(\"alive\")\n";
        const signalled_end end = run_signalled(input, std::chrono::milliseconds(3500), {c.sig});
        EXPECT_LT(end.seconds, 2.0) << out << err;
        // (how the end signal ends the program is the signal handling's; here only that it does)
        if (c.program_goes_on) {
            EXPECT_EQ(end.status, 0) << out << err;
        }
        // a line of progress at least every two seconds
        EXPECT_TRUE(std::regex_search(out, std::regex("anneal: [0-9]+ iterations, "))) << out;
        std::smatch stop;
        ASSERT_TRUE(std::regex_search(
            out, stop,
            std::regex("anneal: stopped after [0-9]+ iterations, no solution stored;\n"
                       " +the lens is left at the best point found \\(RMS error ([0-9.e+-]+)\\)")))
            << out;
        EXPECT_EQ(out.find("alive") != std::string::npos, c.program_goes_on) << out;
        if (!c.program_goes_on) continue;
        // the lens at the best point: its error function is the best error, as far as the
        // coarser of the two prints tells
        std::smatch value;
        ASSERT_TRUE(std::regex_search(out, value, std::regex("Error function: +([0-9.e+-]+)")))
            << out;
        const double best = std::stod(stop[1]), here = std::stod(value[1]);
        EXPECT_NEAR(here, best, std::max(printed_unit(stop[1]), printed_unit(value[1]))) << out;
    }
}

}  // namespace
