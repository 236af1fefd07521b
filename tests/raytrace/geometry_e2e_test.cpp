// The geometry commands typed into the built program on lenses entered by commands: the sag and
// normal, the distance between two surfaces, the zone radii of a diffractive surface and the
// test-glass ranking with the program's own test-glass list.
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

class GeometryTyped : public ProgramRun {
protected:
    // The numbers after the colon of the first line that starts with the text, or of the line
    // after it when it has none.
    std::vector<double> numbers_after(const std::string& start, int line_offset = 0) const
    {
        std::istringstream in(out);
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].rfind(start, 0) != 0) continue;
            if (i + line_offset >= lines.size()) return {};
            std::string l = lines[i + line_offset];
            const size_t colon = l.rfind(':');
            if (colon != std::string::npos) l = l.substr(colon + 1);
            std::istringstream words(l);
            std::vector<double> v;
            for (std::string w; words >> w;)
                v.push_back(w == "--" ? 0.0 : std::strtod(w.c_str(), nullptr));
            return v;
        }
        return {};
    }
};

// The radii of the program's test-glass list, as magnitudes in ascending order.
std::vector<double> test_glasses()
{
    std::ifstream in(std::string(VK_ROOT_DIR) + "/bin/lmo/mg.tgl");
    std::vector<double> r;
    bool count_read = false;
    for (std::string l; std::getline(in, l);) {
        if (l.empty() || l.rfind("//", 0) == 0) continue;
        if (!count_read) {
            count_read = true;
            continue;
        }
        r.push_back(std::fabs(std::strtod(l.c_str(), nullptr)));
    }
    std::sort(r.begin(), r.end());
    r.erase(std::unique(r.begin(), r.end()), r.end());
    return r;
}

const std::string singlet = "ebr 4\nnxt\nrd 50\nth 5\ngla N-BK7\nnxt\nrd -50\nth 40\nnxt\n";

}  // namespace

TEST_F(GeometryTyped, SagAndDistanceOfATypedSinglet)
{
    ASSERT_EQ(run(singlet + "sag_normal 1 4 3\nsurface_distance 1 2 5 -3 0 0\n"), 0) << err;
    // Radius 50 at r = 5: sag 50 - sqrt(2475); normal (-x, -y, sqrt(2475)) / 50, y first.
    const std::vector<double> row = numbers_after("Sag and normal of surface 1", 2);
    ASSERT_EQ(row.size(), 6u) << out;
    const double z = 50 - std::sqrt(2475.0);
    const double expected[6] = {4, 3, z, -0.08, -0.06, std::sqrt(2475.0) / 50};
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(row[k], expected[k], 1e-6) << k;
    const std::vector<double> d = numbers_after("Difference");
    ASSERT_EQ(d.size(), 4u) << out;
    EXPECT_NEAR(d[2], 4.659291, 1e-6);
    EXPECT_NEAR(d[3], 9.257915, 1e-6);
}

TEST_F(GeometryTyped, ZoneRadiiOfATypedDiffractiveSurface)
{
    const std::string lens =
        "ebr 4\nnxt\nrd 50\ndoe dfr\ndf1 0.005\ndwv 0.5876\nth 5\ngla N-BK7\n"
        "nxt\nrd -50\nth 40\nnxt\n";
    ASSERT_EQ(run(lens + "zone_radii 0 1 1 0 1\n"), 0) << err;
    for (int m = 1; m <= 8; ++m) {
        std::ostringstream start;
        start << "   " << std::string(4, ' ') << m;
        const std::vector<double> row = numbers_after(start.str());
        ASSERT_EQ(row.size(), 2u) << out;
        EXPECT_NEAR(row[1], std::sqrt(m * 0.11752), 1e-6) << m;
    }
    const std::vector<double> gap = numbers_after("Smallest gap");
    ASSERT_GE(gap.size(), 1u) << out;
    EXPECT_NEAR(gap[0], 0.062623, 1e-6);
}

TEST_F(GeometryTyped, TestGlassRankingWithTheProgramsList)
{
    const std::vector<double> glasses = test_glasses();
    ASSERT_GE(glasses.size(), 2u);
    ASSERT_EQ(
        run("ebr 4\nnxt\nrd 52\nth 5\ngla N-BK7\nnxt\nrd 41\nth 40\nnxt\ntest_glass_ranking\n"), 0)
        << err;
    // Nearest glass and the one on the other side of the radius, by hand from the list.
    double rt[2], ra[2];
    const double R[2] = {52, 41};
    for (int s = 0; s < 2; ++s) {
        size_t best = 0;
        for (size_t i = 1; i < glasses.size(); ++i)
            if (std::fabs(glasses[i] - R[s]) < std::fabs(glasses[best] - R[s])) best = i;
        rt[s] = glasses[best];
        ra[s] = rt[s] < R[s] ? glasses[best + 1] : glasses[best - 1];
    }
    const std::vector<double> row1 = numbers_after("  1 "), row2 = numbers_after("  2 ");
    ASSERT_EQ(row1.size(), 8u) << out;
    ASSERT_EQ(row2.size(), 8u) << out;
    EXPECT_NEAR(row1[2], rt[0], 1e-6);
    EXPECT_NEAR(row2[2], rt[1], 1e-6);
    // One glass, one index step for both surfaces: the keys compare by curvature alone.
    auto first = [](double a, double b) { return a > b ? 1.0 : 2.0; };
    const double a1 = std::fabs(1 / rt[0] - 1 / ra[0]), a2 = std::fabs(1 / rt[1] - 1 / ra[1]);
    const double c1 = std::fabs(1 / R[0] - 1 / rt[0]), c2 = std::fabs(1 / R[1] - 1 / rt[1]);
    const double expected1[5] = {first(a1, a2), first(c1, c2), first(c1, c2), 2, 2};
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(row1[3 + k], expected1[k]) << k << "\n" << out;
        EXPECT_EQ(row2[3 + k], 3 - expected1[k]) << k << "\n" << out;
    }
}

TEST_F(GeometryTyped, SagTableFrameAndIndexByName)
{
    // The singlet R +-50, thickness 5: the sag of surface 1 at y 3 is 50 - sqrt(2500 - 9).
    ASSERT_EQ(
        run(std::string("nxt\nrd 50\nth 5\ngla N-BK7\nnxt\nrd -50\npy 0\nnxt\n") +
            "sag_table 0 1 0 10 3\nglobal_coordinates 2 0 0 0 0 2\ngradient_index 1 1 0 0 0\n"),
        0)
        << err;
    const std::vector<double> row = numbers_after("Sag table of surface 1", 3);
    ASSERT_GE(row.size(), 3u) << out;
    EXPECT_NEAR(row[0], 3.0, 1e-6);
    EXPECT_NEAR(row[2], 50.0 - std::sqrt(2491.0), 1e-6);
    EXPECT_NE(out.find("Frame of surface   2 relative to surface   1"), std::string::npos) << out;
    const std::vector<double> index = numbers_after("Gradient index after surface 1", 2);
    ASSERT_EQ(index.size(), 4u) << out;
    EXPECT_NEAR(index[3], 1.5168, 1e-4);
}
