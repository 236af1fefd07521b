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
