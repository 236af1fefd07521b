// A 45-degree fold mirror: the global frames and a traced ray both turn the axis by 90 degrees.
#include <gtest/gtest.h>

#include <cmath>

#include "lens_fixture.h"
#include "raytrace/geometry/global_coords.h"
#include "numeric/rotation.h"
#include "raytrace/ray_start.h"
#include "raytrace/surface_step.h"

TEST(Fold, FortyFiveDegreeMirrorTurnsTheAxisByNinetyDegrees)
{
    test_lens t(4);
    t[0].th = 10;
    decenter_record fold{};
    fold.tla = 45;
    fold.dt = 1;
    double c = 0;
    fold.rotation_kind =
        static_cast<uint8_t>(rotation_from_tilt_angles(45, 0, &c, fold.rotation, 1));
    t[1].decenter = &fold;
    t[1].ben = 1;
    t[1].gltyp = 4;
    t[1].th = -20;
    t[2].th = -5;
    compute_global_coordinates(-1);
    // The axis after the fold is perpendicular to the axis before it; the vertices after it lie
    // along the new axis at the thicknesses.
    const double* f2 = &t[2].global_frame[0][0];
    const double* f3 = &t[3].global_frame[0][0];
    EXPECT_NEAR(f2[10], 0.0, 1e-14);            // z component of the new axis
    EXPECT_NEAR(std::fabs(f2[6]), 1.0, 1e-14);  // along global y
    EXPECT_NEAR(std::hypot(f2[7], f2[11]), 20.0, 1e-12);
    EXPECT_NEAR(std::hypot(f3[7] - f2[7], f3[11] - f2[11]), 5.0, 1e-12);
    // The axial ray leaves the mirror along the new axis and meets every later vertex.
    ray_record r{};
    r.fx = r.fy = 0;
    r.ep_y = 1;
    r.mode = 8;
    start_ray_explicit(&r);
    while (r.err == 0 && r.sfc < 3) {
        trace_to_next_surface(&r, nullptr);
        if (r.sfc >= 2) {
            EXPECT_NEAR(r.x, 0.0, 1e-12);
            EXPECT_NEAR(r.y, 0.0, 1e-12);
            double d[3];
            surface_dir_to_global(r.k, r.l, r.m, &t[r.sfc], d);
            EXPECT_NEAR(d[2], 0.0, 1e-14);  // perpendicular to the incoming axis
            EXPECT_NEAR(std::fabs(d[1]), 1.0, 1e-14);
        }
    }
    EXPECT_EQ(r.err, 0);
    t[1].decenter = nullptr;
}
