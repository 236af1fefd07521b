// A solved surface pair typed into the built program: after the lens update the rays of the
// axial pencil meet the axial image point with the image-side sine the pair was asked for.
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

class PairTyped : public ProgramRun {
protected:
    // The numbers of every listing line of surface s, in order.
    std::vector<std::vector<double>> rows_of(int s) const
    {
        std::vector<std::vector<double>> rows;
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);) {
            std::istringstream words(line);
            std::string w;
            words >> w;
            if (w != std::to_string(s)) continue;
            std::vector<double> v;
            for (std::string x; words >> x;)
                v.push_back(x == "--" ? 0.0 : std::strtod(x.c_str(), nullptr));
            rows.push_back(v);
        }
        return rows;
    }
};

}  // namespace

TEST_F(PairTyped, PencilRaysMeetTheAxialImagePointWithTheirSine)
{
    // Beam radius 10, the pair on surfaces 1 and 2 (240 points), image-side aperture 0.2.
    std::string input = "ebr 10\nnxt\nwwa 239\nwwin 0.2\nth 5\ngla N-BK7\nnxt\nth 45\nnxt\n";
    const double fys[4] = {0.2, 0.4, 0.6, 0.8};
    for (double fy : fys) input += "trace_ray 0 0 0 0 " + std::to_string(fy) + " 0\n";
    ASSERT_EQ(run(input), 0) << err;
    const std::vector<std::vector<double>> rows = rows_of(3);
    ASSERT_EQ(rows.size(), 4u) << out << err;
    for (size_t k = 0; k < 4; ++k) {
        ASSERT_GE(rows[k].size(), 4u);
        EXPECT_NEAR(rows[k][0], 0.0, 1e-6) << fys[k];  // y at the image
        EXPECT_NEAR(std::sin(rows[k][3] * 0.017453292519943295), -0.2 * fys[k], 1e-6) << fys[k];
    }
}
