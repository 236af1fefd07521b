#include <gtest/gtest.h>

#include <cmath>

#include "lens_fixture.h"
#include "raytrace/aiming_scale.h"

namespace {

TEST(AimingScale, MarginalRaySetsTheStopApertureAndTheScale)
{
    test_lens t(4);
    t[0].th = 1e20;
    t.set_curvature(1, 1.0 / 50);
    t[1].th = 5;
    t.set_index(1, 1.5168);
    t[2].th = 40;
    lens.rfs = 2;
    lens.marginal_height_1 = 1.0;
    trace_marginal_ray_on_update();
    // Independently: refraction at the first sphere, then 5 - sag of the first surface to the
    // plane tangent at surface 2 (a plane here).
    const double i1 = std::asin(1.0 / 50), u = -(i1 - std::asin(std::sin(i1) / 1.5168));
    const double z1 = 50 - std::sqrt(2500 - 1);
    const double y2 = 1.0 + (5 - z1) * std::tan(u);
    EXPECT_NEAR(t[2].ap, y2, 1e-12);
    EXPECT_EQ(aim_scale_valid, 1);
    EXPECT_EQ(wide_cache_invalid, 1);
    // The direction at the stop is the one after its own refraction back into air.
    const double u2 = std::asin(1.5168 * std::sin(u));
    EXPECT_NEAR(aim_scale_xx, 1.0 - t[2].ap * std::tan(u2) / y2, 1e-12);
    EXPECT_EQ(aim_scale_xx, aim_scale_yy);
    EXPECT_EQ(aim_scale_xy, 0.0);

    // A ray that misses resets the scale to 1.
    lens.marginal_height_1 = 80.0;
    trace_marginal_ray_on_update();
    EXPECT_EQ(aim_scale_xx, 1.0);
    EXPECT_EQ(aim_scale_yy, 1.0);
}

}  // namespace
