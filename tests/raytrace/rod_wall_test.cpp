// The side wall of a rod: total reflections of a steep ray at the places plane geometry gives,
// a ray that leaves through the wall by Snell's law, and the cases without a wall event.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "raytrace/rod_wall.h"
#include "raytrace/surface_step.h"
#include "tests/raytrace/lens_fixture.h"

namespace {

// A rod of index 1.5, radius 1 and length 20 after surface 1; air for 5 after it.
struct rod_lens {
    test_lens t{4};
    explicit rod_lens(double n_before = 1.0)
    {
        t.set_index(0, n_before);
        t.set_index(1, 1.5);
        t[1].th = 20.0;
        t[1].ap = 1.0;
        t[1].rod = 1;
        t[2].th = 5.0;
    }
    // A ray from the centre of the entry face at angle a (degrees) in y.
    ray_record start(double a) const
    {
        const double r = a * M_PI / 180.0;
        return ray_at(t, 0.0, 0.0, 0.0, 0.0, std::sin(r), std::cos(r));
    }
};

}  // namespace

TEST(RodWall, SteepRayIsReflectedWhereTheWallIsMet)
{
    rod_lens rod;
    ray_record r = rod.start(30.0);
    // Inside: sin 30 / 1.5 = 1/3, so the wall at radius 1 is met every 2 / tan(asin(1/3)) from
    // z = 1 / tan(asin(1/3)) on; each meeting reflects (1.5 cos(asin(1/3)) > 1).
    const double tan_in = (1.0 / 3.0) / std::sqrt(1.0 - 1.0 / 9.0);
    std::vector<double> walls;
    for (int guard = 0; guard < 20 && r.sfc < 2 && r.err == 0; ++guard) {
        trace_to_next_surface(&r, nullptr);
        if (r.rod_state == rod_phase::inside && r.sfc == 1) walls.push_back(r.z);
    }
    ASSERT_EQ(r.err, 0);
    ASSERT_EQ(walls.size(), 4u);
    const double expected[4] = {2.82843, 8.48528, 14.14214, 19.79899};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(walls[i], (2 * i + 1) / tan_in, 1e-10) << i;
        EXPECT_NEAR(walls[i], expected[i], 1e-5) << i;
    }
    // At the exit face: up from y = -1 over the last 20 - 19.79899, then 30 degrees in air.
    EXPECT_EQ(r.sfc, 2);
    EXPECT_EQ(r.rod_state, 0);
    EXPECT_NEAR(r.y, -1.0 + (20.0 - 7.0 / tan_in) * tan_in, 1e-10);
    EXPECT_NEAR(r.y, -0.928932, 1e-6);
    EXPECT_NEAR(r.l, 0.5, 1e-12);
    EXPECT_NEAR(r.pth, 1.5 * 20.0 / std::sqrt(1.0 - 1.0 / 9.0), 1e-10);
    EXPECT_NEAR(r.pth, 31.81981, 1e-5);
}

TEST(RodWall, RayLeavesThroughTheWallBySnellsLaw)
{
    // From a medium of 1.4 the ray inside is at sin = 1.4 sin 30 / 1.5, which the wall passes.
    rod_lens rod(1.4);
    ray_record r = rod.start(30.0);
    trace_to_next_surface(&r, nullptr);  // onto the entry face
    trace_to_next_surface(&r, nullptr);  // the wall event
    ASSERT_EQ(r.err, 0);
    EXPECT_EQ(r.rod_state, rod_phase::left);
    const double s_in = 1.4 * 0.5 / 1.5, c_in = std::sqrt(1 - s_in * s_in);
    EXPECT_NEAR(r.z, c_in / s_in, 1e-10);
    EXPECT_NEAR(r.z, 1.89521, 1e-5);
    EXPECT_NEAR(r.y, 1.0, 1e-12);
    // Out into 1.4: the wall normal is y, so m keeps n_rod m / n_out and l follows from unit length.
    const double m_out = 1.5 * c_in / 1.4;
    EXPECT_NEAR(r.m, m_out, 1e-12);
    EXPECT_NEAR(r.l, std::sqrt(1 - m_out * m_out), 1e-12);
    EXPECT_NEAR(r.l, 0.319438, 1e-6);
    EXPECT_NEAR(r.m, 0.947607, 1e-6);
    EXPECT_EQ(r.rnr, rod.t[0].rn);  // the ray is in the outside medium now
    // The next step clears the state and carries the ray on to the next surface's plane.
    trace_to_next_surface(&r, nullptr);
    EXPECT_EQ(r.rod_state, 0);
}

TEST(RodWall, NoWallEventWithoutAWallOrWithoutAnIndexStep)
{
    struct wall_case {
        const char* name;
        double n_rod, ap, angle;
    };
    const wall_case cases[] = {
        {"parallel to the axis", 1.5, 1.0, 0.0},
        {"index of the surroundings", 1.0, 1.0, 30.0},
        {"no aperture", 1.5, 0.0, 30.0},
        {"next surface first", 1.5, 100.0, 30.0},
    };
    for (const wall_case& c : cases) {
        rod_lens rod;
        rod.t.set_index(1, c.n_rod);
        rod.t[1].ap = c.ap;
        ray_record r = rod.start(c.angle);
        for (int i = 0; i < 5 && r.sfc < 2 && r.err == 0; ++i) trace_to_next_surface(&r, nullptr);
        ASSERT_EQ(r.err, 0) << c.name;
        EXPECT_EQ(r.sfc, 2) << c.name;
        EXPECT_EQ(r.rod_state, 0) << c.name;
        const double s_in = std::sin(c.angle * M_PI / 180) / c.n_rod;
        EXPECT_NEAR(r.y, 20.0 * s_in / std::sqrt(1 - s_in * s_in), 1e-9) << c.name;
    }
}
