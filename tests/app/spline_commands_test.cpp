// Splines through the built-in point arrays, typed through the program: a cubic tabulated in
// xa and ya is reproduced between the points, and evaluating before any fit is refused.
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

class PointSplines : public ProgramRun {};

TEST_F(PointSplines, FitOfACubicAndEvaluationBeforeAFit)
{
    std::string input = "point_spline_at(1)\n";
    for (int k = 0; k <= 5; ++k)
        input += "xa[" + std::to_string(k) + "] = " + std::to_string(k) + "; ya[" +
                 std::to_string(k) + "] = " + std::to_string(k * k * k - 2 * k + 1) + "\n";
    input +=
        "point_spline_fit(6)\nprintf(\"at %.12f\", point_spline_at(2.5))\n"
        "printf(\"node %.12f\", point_spline_at(3))\n";
    ASSERT_EQ(run(input), 0);
    EXPECT_NE(err.find("No spline has been fitted yet."), std::string::npos) << err;
    // 2.5^3 - 2 x 2.5 + 1
    EXPECT_NE(out.find("at 11.625000000000\n"), std::string::npos) << out << err;
    EXPECT_NE(out.find("node 22.000000000000\n"), std::string::npos) << out;
}
