#include <gtest/gtest.h>

#include <cmath>

#include "lens_fixture.h"
#include "raytrace/decenter_tilt.h"
#include "raytrace/ray_start.h"
#include "raytrace/surface_step.h"
#include "messages/raytrace.h"

namespace {

TEST(LensArray, RegularGridWithShiftedColumnsTakesTheNearerChannel)
{
    test_lens t(3);
    lens_array_record ar{};
    ar.ary_typ = 1;
    ar.ary_xspac = 2;
    ar.ary_yspac = 2;
    ar.ary_yoff = 1;
    t[1].lens_array = &ar;
    struct grid_case {
        double x, y, cx, cy;
    };
    // x = 3.05 lies nearer column 2, but the shifted row of column 1 passes through y = 1.
    const grid_case cases[] = {{3.05, 1.0, 2.0, 1.0},
                               {3.05, 0.0, 4.0, 0.0},
                               {-3.05, -1.2, -2.0, -1.0},
                               {0.4, 2.6, 0.0, 2.0}};
    for (const grid_case& c : cases) {
        ray_record r = ray_at(t, c.x, c.y, 0, 0, 0, 1);
        select_array_channel(&t[1], &r);
        EXPECT_NEAR(r.cofs[0], c.cx, 1e-15) << c.x << " " << c.y;
        EXPECT_NEAR(r.cofs[1], c.cy, 1e-15) << c.x << " " << c.y;
        EXPECT_EQ(r.cmode, 0);  // a plane array surface: the channel axis is the array axis
    }
    // On a curved array surface the channel sits on the surface, its axis along the normal.
    t.set_curvature(1, 0.05);
    ray_record r = ray_at(t, 3.05, 1.0, 0, 0, 0, 1);
    select_array_channel(&t[1], &r);
    EXPECT_NEAR(r.cofs[2], 5 * 0.05 / (1 + std::sqrt(1 - 0.0025 * 5)), 1e-15);
    EXPECT_EQ(r.cmode, 2);
    EXPECT_NEAR(r.cmat[6], -0.05 * 2, 1e-15);  // third row: the unit normal at (2, 1)
    EXPECT_NEAR(r.cmat[7], -0.05 * 1, 1e-15);
    t[1].lens_array = nullptr;
}

TEST(LensArray, ChannelTableAndTheArrayAperture)
{
    test_lens t(4);
    t[0].th = 5;
    lens_array_channel ch[2] = {{-1.5, 0, 0.1, 0, 0, 0}, {1.5, 0.2, 0.0, 5.0, 0, 0}};
    lens_array_record ar{};
    ar.ary_typ = 0;
    ar.ary_numchn = 2;
    ar.channels = ch;
    t[1].lens_array = &ar;
    t[1].array_mark = 1;
    t[1].th = 2;
    ray_record r = ray_at(t, 1.0, 0.0, 0, 0, 0, 1);
    select_array_channel(&t[1], &r);
    EXPECT_EQ(r.cofs[0], 1.5);
    EXPECT_EQ(r.cofs[1], 0.2);
    EXPECT_EQ(r.cmode, 1);  // a tilt about x only
    EXPECT_NEAR(r.cmat[4], std::cos(5 * 0.017453292519943295), 1e-15);

    // Through the step: the channel is entered at the next surface.
    ray_record s{};
    s.fbx = 1.0;
    s.ep_y = 1;
    s.mode = 8;
    start_ray_explicit(&s);
    trace_to_next_surface(&s, nullptr);
    ASSERT_EQ(s.err, 0);
    EXPECT_EQ(s.channel, -1);
    trace_to_next_surface(&s, nullptr);
    ASSERT_EQ(s.err, 0);
    EXPECT_EQ(s.channel, 1);
    // A channel centre outside the array aperture.
    t[1].ap = 1.0;
    ray_record out{};
    out.fbx = 1.0;
    out.ep_y = 1;
    out.mode = 8;
    start_ray_explicit(&out);
    trace_to_next_surface(&out, nullptr);
    EXPECT_EQ(out.err, msg_ray_outside_aperture);
    t[1].lens_array = nullptr;
}

}  // namespace
