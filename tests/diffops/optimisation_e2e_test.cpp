// The diffraction operands in an optimisation through the built program: the paraboloid with
// its image 0.05 beyond the focus and the image distance variable is driven back to the focus
// by the RMS wavefront operand, and the MTF there is the aberration-free value.
//
// Independent: the paraboloid focuses every ray at 500 behind the mirror; the line sampling of
// the aberration-free grid of 17 divisions gives 0.684951 at 85 c/mm (see
// operand_eval_test.cpp).
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

class DiffractionOptimisation : public ProgramRun {};

}  // namespace

TEST_F(DiffractionOptimisation, RmsWavefrontDrivesTheImageToTheFocus)
{
    ASSERT_EQ(run("wv 0.58756\nebr 50\nnxt\nrd -1000\ncc -1\nrfl\nast\nth -500.05\nnxt\n"
                  "VAR NEW\nV 1 1 0 TH\nEND\nRST NEW\nF 1 0\nEND\nSDS NEW\nS 1 0 1 17 1 1\nEND\n"
                  "OPE NEW\nO 1 \"STRL(1)\" 1 \"\"\nO 2 \"DIFA(1,85)\" 0 \"\"\nEND\n"
                  "iterate 3 10\nope 3\nprint 1e6*(th[1]+500)\n"),
              0)
        << err;
    // the last line printed: the distance from the focus in nanometres
    std::istringstream lines(out);
    std::string line, last, mtf;
    while (std::getline(lines, line)) {
        if (line.find("DIFA(1,85)") != std::string::npos && line.find("M ") != std::string::npos)
            mtf = line;
        if (!line.empty()) last = line;
    }
    EXPECT_LT(std::fabs(std::atof(last.c_str())), 1.0) << out;
    EXPECT_NE(mtf.find("0.684951"), std::string::npos) << out;
    EXPECT_EQ(out.find("nan"), std::string::npos);
}

namespace {

// An N-SF5 singlet at 0.58756 whose back focus is a paraxial solve, bent for the least
// Strehl-ratio operand under a focal length of 80. Independent: a constrained minimisation
// of the same operand over both curvatures (the solve applied at every point) ends at
// 0.651135; with the back focus held fixed in place of the solve the run ends 0.06 % above it.
const std::string solved_singlet =
    "wv 0.58756\nebr 8\nnxt\nrd 90\nth 5\ngla N-SF5\nast\nnxt\nrd -400\npy 0\nnxt\n"
    "RST NEW\nF 1 0\nEND\nSDS NEW\nS 1 0 1 17 1 1\nEND\nVAR NEW\nV 1 1 0 CV\nV 2 2 0 CV\nEND\n"
    "OPE NEW\nO 1 \"EFL\" CON 80 \"f\"\nO 2 \"STRL(1)\" 1 \"r\"\nEND\n";
constexpr double solved_singlet_minimum = 0.651135;

// The values of the "Error function:" lines, in order.
std::vector<double> error_values(const std::string& out)
{
    std::vector<double> v;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("Error function:", 0) == 0) v.push_back(std::atof(line.c_str() + 15));
    return v;
}

// The values in the listed lines of the operand named `name`, in order.
std::vector<double> operand_values(const std::string& out, const std::string& name)
{
    std::vector<double> v;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string o, number, mode, weight, n, value;
        words >> o >> number >> mode >> weight >> n >> value;
        if (o == "O" && n == name) v.push_back(std::atof(value.c_str()));
    }
    return v;
}

}  // namespace

// The curvatures move the solved back focus: the derivatives of the Strehl ratio follow the
// lens as its update leaves it, which central differences of the changed lens measure.
TEST_F(DiffractionOptimisation, DerivativesFollowASolvedBackFocus)
{
    std::string script = solved_singlet + "derivative_list 0\n";
    for (const char* change : {"cv[1] = cv[1]+1e-5", "cv[1] = cv[1]-2e-5",
                               "cv[1] = cv[1]+1e-5\n"
                               "cv[2] = cv[2]+1e-5",
                               "cv[2] = cv[2]-2e-5"})
        script += std::string(change) + "\nlens_update\nope 3\n";
    ASSERT_EQ(run(script), 0) << err;
    // the last four: the listing of the operand block comes first
    std::vector<double> r = operand_values(out, "r");
    ASSERT_GE(r.size(), 4u) << out;
    r.erase(r.begin(), r.end() - 4);
    const double central1 = (r[0] - r[1]) / 2e-5, central2 = (r[2] - r[3]) / 2e-5;
    std::istringstream lines(out);
    double listed1 = 0.0, listed2 = 0.0;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string number, name;
        if (words >> number >> name && number == "2" && name == "r") words >> listed1 >> listed2;
    }
    // one-sided against central over an increment of 1.25e-5 of curvatures near 0.011
    EXPECT_NEAR(listed1, central1, 0.02 * std::fabs(central1)) << out;
    EXPECT_NEAR(listed2, central2, 0.02 * std::fabs(central2)) << out;
}

// The run ends at the constrained minimum, as close as the run with a fixed back focus comes;
// started again from where it used to stop (0.652341), it goes lower.
TEST_F(DiffractionOptimisation, ASolvedBackFocusIteratesToTheConstrainedMinimum)
{
    ASSERT_EQ(run(solved_singlet + "iterate 3 40\nope 3\n"), 0) << err;
    const std::vector<double> e = error_values(out);
    ASSERT_FALSE(e.empty()) << out;
    EXPECT_LE(e.back(), solved_singlet_minimum * 1.0006) << out;
    EXPECT_GE(e.back(), solved_singlet_minimum - 2e-6) << out;
    ASSERT_EQ(run(solved_singlet + "cv[1] = 0.017768\ncv[2] = -0.000844\nlens_update\nope 3\n"
                                   "iterate 3 40\nope 3\n"),
              0)
        << err;
    const std::vector<double> again = error_values(out);
    ASSERT_EQ(again.size(), 2u) << out;
    // (the curvatures as the run used to print them, to six decimals)
    EXPECT_NEAR(again[0], 0.652341, 5e-5) << out;
    EXPECT_LT(again[1], 0.652341 - 1e-3) << out;
    EXPECT_LE(again[1], solved_singlet_minimum * 1.0006) << out;
}
