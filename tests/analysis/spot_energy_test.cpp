// Energy distributions of the paraboloid: the Airy pattern of its aberration-free pupil for
// the diffraction encircled energy, and the uniform blur disc of its defocused spot for the
// geometric one.
#include "tests/analysis/spot_fixture.h"

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/spot_energy.h"
#include "lens/surface_record.h"

namespace {

constexpr double pi = 3.14159265358979323846;

// The fraction of the Airy pattern's energy inside radius r = t lambda F.
double airy_encircled(double t)
{
    const double v = pi * t;
    const double j0 = std::cyl_bessel_j(0.0, v), j1 = std::cyl_bessel_j(1.0, v);
    return 1.0 - j0 * j0 - j1 * j1;
}

class SpotEnergyTest : public SpotTest {
protected:
    static void paraboloid(const char* image_thickness)
    {
        ASSERT_EQ(run({"wv 0.58756", "ebr 50", "nxt", "rd -1000", "cc -1", "rfl",
                       (std::string("th ") + image_thickness).c_str(), "nxt"}),
                  0)
            << message_buffer_text();
    }
    // The two-number rows of the last listing.
    static std::vector<std::pair<double, double>> pairs(const char* line)
    {
        entry_lines().clear();
        EXPECT_EQ(run1(line), 0) << line << message_buffer_text();
        std::vector<std::pair<double, double>> out;
        std::istringstream in(all_lines());
        for (std::string l; std::getline(in, l);) {
            std::istringstream words(l);
            std::vector<std::string> w;
            for (std::string x; words >> x;) w.push_back(x);
            if (w.size() != 2) continue;
            char* end = nullptr;
            std::strtod(w[0].c_str(), &end);
            if (*end != '\0' && w[0] != "--") continue;
            out.emplace_back(std::atof(w[0].c_str()), std::atof(w[1].c_str()));
        }
        return out;
    }
};

}  // namespace

// Ten Airy radii across, 80 samples: the rows at r_A and 2 r_A hold 1 - J0^2 - J1^2 of all
// the Airy pattern's energy, not of the part inside the square.
TEST_F(SpotEnergyTest, DiffractionEncircledEnergyOfTheAiryPattern)
{
    paraboloid("-500");
    ASSERT_EQ(run1("spd 0 0 65"), 0) << message_buffer_text();
    auto rows = pairs("spde 1 0 0 0.035921 80 0");
    ASSERT_EQ(rows.size(), 41u);
    EXPECT_NEAR(rows[8].first, 0.0035921, 1e-6);
    EXPECT_NEAR(rows[8].second, airy_encircled(1.21967), 3e-3);
    EXPECT_NEAR(rows[16].second, airy_encircled(2.43934), 3e-3);
    EXPECT_EQ(rows[0].second, 0.0);
    EXPECT_LT(rows[40].second, 1.0);  // the corners of the square lie outside every circle

    // The 232 rays of the 17.03 grid. Independent (python3/numpy): the phasor sum of the rays
    // at their sphere points 500 h / (500 + h^2 / 2000) on the same samples, over its integral
    // across one cell of its images (400 x 400 points): 0.83536 and 0.91052.
    ASSERT_EQ(run1("spd"), 0) << message_buffer_text();
    rows = pairs("spde 1 0 0 0.035921 80 0");
    ASSERT_EQ(rows.size(), 41u);
    EXPECT_NEAR(rows[8].second, 0.83536, 1e-3);
    EXPECT_NEAR(rows[16].second, 0.91052, 1e-3);

    // Samples 3 become 24 and 25 become 26 (14 rows); a diameter of 0 spans 5 Airy radii.
    rows = pairs("spde 1 0 0 0 3 0");
    ASSERT_EQ(rows.size(), 13u);
    EXPECT_NEAR(rows[12].first, 2.5 * spot.airy_radius[0], 1e-6);
    EXPECT_EQ(pairs("spde 1 0 0 0 25 0").size(), 14u);
    // The centroid of a symmetric spot's intensity lies on its axis.
    entry_lines().clear();
    ASSERT_EQ(run1("spde 2 0 0 0 24 0"), 0) << message_buffer_text();
    EXPECT_NE(all_lines().find("Intensity centroid"), std::string::npos) << all_lines();

    entry_errors().clear();
    EXPECT_NE(run1("spde 1 0 2"), 0);  // a wavelength without rays
    EXPECT_NE(run1("spde 1 0 0 0 4000 0"), 0);
    EXPECT_EQ(entry_errors().size(), 2u);
}

// The defaults, 24 samples across five Airy radii: every row, the first ones near the core
// too, holds the Airy pattern's 1 - J0^2 - J1^2 (the circle of one sample spacing crosses
// only the four middle samples' cells, and holds the parts of their areas inside it).
TEST_F(SpotEnergyTest, TheDefaultTableResolvesTheCore)
{
    paraboloid("-500");
    ASSERT_EQ(run1("spd"), 0) << message_buffer_text();
    const auto rows = pairs("spde");
    ASSERT_EQ(rows.size(), 13u);
    const double lambda_f = 0.58756e-3 * 5.0;
    for (size_t k = 1; k < rows.size(); ++k)
        EXPECT_NEAR(rows[k].second / airy_encircled(rows[k].first / lambda_f), 1.0, 0.025)
            << "radius " << rows[k].first;
}

// 1 mm beyond focus the rays fill a disc uniformly: the radius holding a fraction f of the
// energy is R sqrt(f), and the square holding everything is at most 2 R wide.
TEST_F(SpotEnergyTest, GeometricEnergyOfAUniformDisc)
{
    paraboloid("-501");
    ASSERT_EQ(run1("spd 0 0 65"), 0) << message_buffer_text();
    const double R = 1.0 * 50.0 / (500.0 - 50.0 * 50.0 / 2000.0);
    const auto circle = pairs("spee");
    ASSERT_EQ(circle.size(), 10u);
    for (int i = 1; i < 10; ++i) {
        EXPECT_NEAR(circle[i - 1].first, 0.1 * i, 1e-9);
        EXPECT_NEAR(circle[i - 1].second, R * std::sqrt(0.1 * i), 0.02 * R) << i;
    }
    EXPECT_EQ(pairs("spee 0.05").size(), 20u);
    EXPECT_EQ(pairs("spee 3").size(), 0u);
    entry_errors().clear();
    EXPECT_NE(run1("spee 0.00001"), 0);  // 100000 steps: beyond the cap
    ASSERT_EQ(entry_errors().size(), 1u);
    EXPECT_NE(entry_errors()[0].find("at most 10000"), std::string::npos) << entry_errors()[0];
    const auto square = pairs("spes");
    ASSERT_EQ(square.size(), 10u);
    EXPECT_LE(square.back().second, 2.0 * R + 1e-9);
    EXPECT_GT(square.back().second, 1.9 * R);
}

TEST_F(SpotEnergyTest, APerfectPointHoldsEveryFractionAtRadiusZero)
{
    paraboloid("-500");
    ASSERT_EQ(run1("spd"), 0) << message_buffer_text();
    for (const auto& row : pairs("spee")) EXPECT_NEAR(row.second, 0.0, 1e-9);
}
