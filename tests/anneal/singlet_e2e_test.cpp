// Annealing in the built program: the equiconvex singlet (N-BK7, EFL 100) with both curvatures
// annealed within +-0.05, minimising the focal-length error and the third-order spherical
// aberration. The start's RMS error is sqrt((0 + 0.1585971^2) / 2) = 0.11215 (the independent
// paraxial and third-order values of the optimisation tests).
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <regex>
#include <string>

namespace {

const std::string singlet =
    "wv 0.58756\nebr 10\nnxt\ncv 0.0097395629\nth 4\ngla N-BK7\nast\nnxt\ncv -0.0097395629\n"
    "py 0\nnxt\nVAR NEW\nV 1 1 0 CV -0.05 0.05\nV 2 2 0 CV -0.05 0.05\nEND\n"
    "OPE NEW\nO 1 \"EFL(1,2)-100\" 1 \"\"\nO 2 \"SA3\" 1 \"\"\nEND\n";

class Singlet : public ProgramRun {
protected:
    int run_seeded(const std::string& input)
    {
        setenv("VK_ANNEAL_SEED", "11", 1);
        const int r = run(input);
        unsetenv("VK_ANNEAL_SEED");
        return r;
    }
};

TEST_F(Singlet, InProcessRunsStoreTheirSolutionsNextToTheLensFile)
{
    const std::string file = (dir / "single.len").string();
    ASSERT_EQ(run_seeded(singlet + "save_file 1 2 \"" + file + "\"\nanneal 2\n"), 0) << err;
    // one line per run, each below the start's error
    const std::regex line("Solution ([01]):  RMS error = ([0-9.e+-]+)  [0-9]+ iterations");
    int lines = 0;
    for (std::sregex_iterator i(out.begin(), out.end(), line), end; i != end; ++i) {
        EXPECT_EQ(std::stoi((*i)[1]), lines);
        EXPECT_LT(std::stod((*i)[2]), 0.1121) << (*i)[0];
        lines++;
    }
    EXPECT_EQ(lines, 2) << out << err;
    for (const char* name : {"single0.len", "single1.len"}) {
        const std::string text = file_text(dir / name);
        const size_t note = text.find("ASA solution:  RMS error = ");
        ASSERT_NE(note, std::string::npos) << name << "\n" << text;
        EXPECT_LT(std::stod(text.substr(note + 27)), 0.1121);
    }
    // the lens file itself keeps no note
    EXPECT_EQ(file_text(file).find("ASA solution"), std::string::npos);
}

TEST_F(Singlet, ABaseNameWithoutExtensionIsReportedWithoutASolutionLine)
{
    ASSERT_EQ(run_seeded(singlet + "anneal 1\n"), 0) << err;
    EXPECT_NE((out + err).find("has no extension"), std::string::npos) << out << err;
    EXPECT_EQ(out.find("Solution 0"), std::string::npos) << out;
}

// The flat image surface makes 1/CV(3) a division by zero at every point: the run never
// measures a lens, so it stores no solution and says which operand it could not evaluate.
TEST_F(Singlet, ARunThatNeverEvaluatesStoresNoSolution)
{
    const std::string file = (dir / "never.len").string();
    ASSERT_EQ(run_seeded(singlet +
                         "OPE NEW\nO 1 \"EFL(1,2)-100\" 1 \"\"\nO 2 \"SA3\" 1 \"\"\n"
                         "O 3 \"1/CV(3)\" 1 \"\"\nEND\nsave_file 1 2 \"" +
                         file + "\"\nanneal 1\n"),
              0)
        << err;
    EXPECT_EQ(out.find("Solution 0"), std::string::npos) << out;
    EXPECT_NE((out + err).find("operand 3 cannot be evaluated or overflows at every point"),
              std::string::npos)
        << out << err;
    EXPECT_FALSE(std::filesystem::exists(dir / "never0.len"));
}

TEST_F(Singlet, TheBackgroundCommandsNeedTheLink)
{
    ASSERT_EQ(run("anneal_stop\nanneal_quit\n"), 0) << err;
    const std::string all = out + err;
    size_t first = all.find("not connected");
    ASSERT_NE(first, std::string::npos) << all;
    EXPECT_NE(all.find("not connected", first + 1), std::string::npos) << all;
}

}  // namespace
