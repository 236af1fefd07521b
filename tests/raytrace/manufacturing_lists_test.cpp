// Zone radii of diffractive surfaces against the closed-form roots of their phase, and the
// test-glass ranking against hand-computed keys.
#include "raytrace/geometry/manufacturing_lists.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "command_output.h"
#include "lens/lens_data.h"
#include "lens/special_data.h"
#include "lens_fixture.h"
#include "raytrace/evaluation/ray_commands.h"
#include "messages/manufacturing.h"

using namespace command_output;

namespace {

// dwv 0.5876 micrometres in a millimetre lens: lambda0 = 0.5876e-3.
constexpr double lambda0 = 0.5876e-3;

// A diffractive surface 1 of the given kind and phase coefficients, aperture radius 1.
struct doe_lens {
    test_lens t{3};
    diffractive_record rec{};
    std::vector<double> c;
    doe_lens(int kind, std::vector<double> coefficients) : c(std::move(coefficients))
    {
        t.build().object_distance(100).surfaces({{.th = 10, .n = 1.5, .ap = 1}});
        rec.doe = uint8_t(kind);
        rec.dwv = 0.5876;
        rec.working = c.data();
        rec.working_count = int16_t(c.size());
        t[1].diffractive = &rec;
    }
    ~doe_lens() { t[1].diffractive = nullptr; }
};

class ManufacturingLists : public CommandOutput {
protected:
    void SetUp() override
    {
        CommandOutput::SetUp();
        raytrace_commands_install();
        manufacturing_service.test_glass_radii = []() -> const std::vector<int>* {
            return &glasses;
        };
    }
    void TearDown() override
    {
        manufacturing_service.test_glass_radii = nullptr;
        CommandOutput::TearDown();
    }
    static inline std::vector<int> glasses;
    static void set_glasses(std::vector<double> mm)
    {
        glasses.clear();
        for (double r : mm) glasses.push_back(int(std::lround(r * 10000)));
    }
    // The zone rows of layout 0: (zone, radius).
    static std::vector<std::vector<double>> zone_rows() { return number_rows(); }
};

// Radii where a phase a u + b u^2 (u = r^2) reaches m lambda0.
double quartic_zone(double a, double b, int m)
{
    const double u = (-a + std::sqrt(a * a + 4 * b * m * lambda0)) / (2 * b);
    return std::sqrt(u);
}

}  // namespace

TEST_F(ManufacturingLists, ZoneRadiiAreTheRootsOfThePhaseLevels)
{
    struct zone_case {
        const char* what;
        int kind;
        std::vector<double> c;
        std::vector<double> radii;  // zone 0 first
    };
    std::vector<zone_case> cases;
    {
        zone_case q{"phase 0.005 r^2", 0, {0, 0.005}, {}};
        for (int m = 0; m <= 8; ++m) q.radii.push_back(std::sqrt(m * 0.11752));
        cases.push_back(q);
    }
    {
        zone_case q{"phase -0.005 r^2: the step follows the sign", 0, {0, -0.005}, {}};
        q.radii = cases[0].radii;
        cases.push_back(q);
    }
    {
        zone_case q{"phase 0.005 r^2 + 0.001 r^4", 0, {0, 0.005, 0.001}, {}};
        for (int m = 0; m <= 10; ++m)
            q.radii.push_back(m == 0 ? 0.0 : quartic_zone(0.005, 0.001, m));
        cases.push_back(q);
    }
    {
        zone_case q{"kind 2, phase 0.005 r", 2, {0, 0.005}, {}};
        for (int m = 0; m <= 8; ++m) q.radii.push_back(m * 0.11752);
        cases.push_back(q);
    }
    for (const zone_case& c : cases) {
        doe_lens l(c.kind, c.c);
        lines.clear();
        handler_args a({0, 1, 1, 0, 1}, {0, 1});
        ASSERT_EQ(doe_zone_radii_cmd(), 0) << c.what;
        std::vector<std::vector<double>> rows = zone_rows();
        ASSERT_EQ(rows.size(), c.radii.size()) << c.what;
        for (size_t k = 0; k < rows.size(); ++k) {
            ASSERT_EQ(rows[k].size(), 2u);
            EXPECT_EQ(rows[k][0], double(k)) << c.what;
            EXPECT_NEAR(rows[k][1], c.radii[k], 1e-6) << c.what << " zone " << k;
        }
    }
    // The hand values of the quadratic and quartic phases.
    EXPECT_NEAR(cases[0].radii[1], 0.342812, 1e-6);
    EXPECT_NEAR(cases[0].radii[8], 0.969618, 1e-6);
    EXPECT_NEAR(cases[2].radii[1], 0.338940, 2e-6);
    EXPECT_NEAR(cases[2].radii[10], 0.991081, 2e-6);
}

TEST_F(ManufacturingLists, SmallestGapAndRowLayout)
{
    doe_lens l(0, {0, 0.005});
    handler_args a({1, 1, 1, 0, 0}, {0, 1});  // largest radius 0: the aperture radius 1
    ASSERT_EQ(doe_zone_radii_cmd(), 0);
    const std::string gap = line_starting("Smallest gap");
    ASSERT_NE(gap, "");
    // 9 radii on one line after the number of its first zone.
    const std::vector<std::vector<double>> rows = number_rows();
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_EQ(rows[0].size(), 10u);
    EXPECT_EQ(rows[0][0], 0.0);
    EXPECT_NEAR(rows[0][9], std::sqrt(8 * 0.11752), 1e-6);
    const size_t colon = gap.find(':');
    const double g = std::strtod(gap.c_str() + colon + 1, nullptr);
    EXPECT_NEAR(g, std::sqrt(8 * 0.11752) - std::sqrt(7 * 0.11752), 1e-6);
    EXPECT_NEAR(g, 0.062623, 1e-6);
    EXPECT_NE(gap.find("zone 8"), std::string::npos) << gap;
}

TEST_F(ManufacturingLists, ZoneRadiiRefusals)
{
    {
        doe_lens l(1, {0, 0.005});  // a kind without rotational symmetry
        handler_args a({0, 1, 1, 0, 1}, {0, 1});
        EXPECT_EQ(doe_zone_radii_cmd(), -9998);
        EXPECT_NE(std::string(message_buffer).find("1"), std::string::npos);
    }
    {
        test_lens t(3);
        t.build().object_distance(100).surfaces({{.th = 10, .ap = 1}});
        for (int s : {1, -1, 3}) {
            handler_args a({0, double(s), 1, 0, 1}, {0, 1});
            EXPECT_EQ(doe_zone_radii_cmd(), -9998) << s;
        }
        EXPECT_TRUE(lines.empty());
    }
}

TEST_F(ManufacturingLists, TestGlassLookups)
{
    set_glasses({20, 25, 30, 40, 50, 60, 80, 100});
    struct lookup_case {
        double r, nearest, other;
    } cases[] = {
        {52, 50, 60}, {41, 40, 50}, {-52, -50, -60}, {48, 50, 40},
        {50, 50, 40}, {25, 25, 20}, {90, 80, 100},   {119, 100, 0},  // the list ends there
        {121, 0, 0},  // beyond the largest by more than the last spacing
    };
    for (const lookup_case& c : cases) {
        const double rt = nearest_test_glass(glasses, c.r);
        EXPECT_EQ(rt, c.nearest) << c.r;
        EXPECT_EQ(other_side_test_glass(glasses, c.r, rt), c.other) << c.r;
    }
}

TEST_F(ManufacturingLists, RankingOfAMeniscus)
{
    set_glasses({20, 25, 30, 40, 50, 60, 80, 100});
    test_lens t(5);
    t.build().object_distance(100).surfaces({
        {.radius = 52, .th = 5, .n = 1.5168, .ap = 10},
        {.radius = 41, .th = 20, .ap = 10},
        {.th = 10},
    });
    ASSERT_EQ(test_glass_ranking_cmd(), 0);
    const std::vector<std::vector<double>> rows = {numbers(line_starting("  1 ")),
                                                   numbers(line_starting("  2 "))};
    // Keys A: 0.5168 |1/50 - 1/60| = 0.0017227 and 0.5168 |1/40 - 1/50| = 0.002584.
    EXPECT_NEAR(0.5168 * (1.0 / 50 - 1.0 / 60), 0.0017227, 1e-7);
    const double expected[2][8] = {{1, 52, 50, 2, 1, 1, 2, 2}, {2, 41, 40, 1, 2, 2, 1, 1}};
    for (int s = 0; s < 2; ++s) {
        ASSERT_EQ(rows[size_t(s)].size(), 8u);
        for (int k = 0; k < 8; ++k) EXPECT_NEAR(rows[size_t(s)][k], expected[s][k], 1e-9) << s << k;
    }
    // The flat surface: no radius, no glass, the no-rank mark in all five columns.
    const std::string flat = line_starting("  3 ");
    std::string marks;
    for (int k = 0; k < 5; ++k) marks += "        -";
    ASSERT_GE(flat.size(), marks.size());
    EXPECT_EQ(flat.substr(flat.size() - marks.size()), marks) << flat;
    // The ranks are in the output-value ring: R, the test glass, then ranks A to E.
    const int start = outbuf_block_start(1);
    EXPECT_EQ(outbuf_value_at(1, start, 0), 52.0);
    EXPECT_EQ(outbuf_value_at(1, start, 2), 2.0);
    EXPECT_EQ(outbuf_value_at(1, start + 1, 2), 1.0);
    EXPECT_EQ(outbuf_value_at(1, start + 2, 6), 0.0);
}

TEST_F(ManufacturingLists, RankingNeedsTwoTestGlasses)
{
    test_lens t(4);
    t.build().object_distance(100).surfaces({{.radius = 52, .th = 5, .n = 1.5}, {.th = 20}});
    set_glasses({50});
    EXPECT_EQ(test_glass_ranking_cmd(), msg_test_glass_too_few);
    manufacturing_service.test_glass_radii = nullptr;
    EXPECT_EQ(test_glass_ranking_cmd(), msg_test_glass_too_few);
    EXPECT_TRUE(lines.empty());
}

TEST_F(ManufacturingLists, RankingTiesGoBySurfaceNumberAndAFittedRadiusHasNoKey)
{
    set_glasses({20, 25, 30, 40, 50, 60, 80, 100});
    test_lens t(5);
    // Two equal surfaces (radius exactly a test glass: key C 0, still ranked), then a fitted one.
    t.build().object_distance(100).surfaces({
        {.radius = 50, .th = 5, .n = 1.5, .ap = 10},
        {.radius = -50, .th = 20, .ap = 10},
        {.radius = 30, .th = 10},
    });
    t[3].cvtyp = 7;
    ASSERT_EQ(test_glass_ranking_cmd(), 0);
    const std::vector<std::vector<double>> rows = {numbers(line_starting("  1 ")),
                                                   numbers(line_starting("  2 "))};
    ASSERT_EQ(rows[0].size(), 8u);
    ASSERT_EQ(rows[1].size(), 8u);
    // Rank C of surfaces 1 and 2 (keys 0, R nonzero): 1 and 2 by surface number.
    EXPECT_EQ(rows[0][5], 1.0);
    EXPECT_EQ(rows[1][5], 2.0);
    const std::string fitted = line_starting("  3");
    EXPECT_NE(fitted.find(" T "), std::string::npos) << fitted;
}
