/*
 * Places surfaces in global coordinates and checks the result against stacked thicknesses, a fold
 * worked out by trigonometry, a traced ray and a round trip through decentre and tilt. The tests
 * set up a small lens, run compute_global_coordinates(-1) and read the frame stored in the
 * surfaces. Decentre records live on the test's stack and the surfaces only point at them, so the
 * pointers are cleared before the records go out of scope.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "lens_fixture.h"
#include "raytrace/geometry/global_coords.h"
#include "numeric/rotation.h"
#include "raytrace/ray_start.h"
#include "raytrace/surface_step.h"

namespace {

constexpr double deg = 0.017453292519943295;

// Angles are in degrees. The order used to build the matrix is also stored in dt, so that the
// angles and the matrix describe the same rotation.
decenter_record tilted(double dcx, double dcy, double dcz, double a, double b, int order = 1)
{
    decenter_record d{};
    d.dcx = dcx;
    d.dcy = dcy;
    d.dcz = dcz;
    d.tla = a;
    d.tlb = b;
    d.rotation[0] = d.rotation[4] = d.rotation[8] = 1;
    double c = 0;
    d.rotation_kind = static_cast<uint8_t>(rotation_from_tilt_angles(a, b, &c, d.rotation, order));
    d.dt = order;
    return d;
}

// Flat view of the 3 by 4 frame: entry 4 * row + column. Entries 3, 7 and 11 are the vertex x, y,
// z; entries 2, 6 and 10 are the direction of the local z axis.
const double* frame(const surface_record& s) { return &s.global_frame[0][0]; }

TEST(GlobalCoordinates, PlainLensStacksThicknesses)
{
    test_lens t(5);  // surfaces 0..4, image 4
    t.build().object_distance(100).surfaces({{.th = 3}, {.th = 4}, {.th = 5}});
    t[4].th = 0.5;  // image surface's own thickness
    compute_global_coordinates(-1);
    // Surface 1 is the origin, so the object is at -100 and the others follow at 3 and 3 + 4 = 7.
    // The image would be at 12; its own thickness of 0.5 moves it to 12.5.
    const double z[5] = {-100, 0, 3, 7, 12.5};
    for (int i = 0; i <= 4; ++i) {
        EXPECT_EQ(t[i].frame_rotated, 0) << i;
        EXPECT_NEAR(frame(t[i])[11], z[i], 1e-14) << i;
        EXPECT_EQ(frame(t[i])[3], 0.0);
    }
    EXPECT_EQ(lens.global_coords_valid, 1);
    double p[3] = {1, 2, 3};
    transform_point_between_surfaces(p, 2, 2, 1);
    EXPECT_NEAR(p[0], 1, 1e-15);
    EXPECT_NEAR(p[2], 3, 1e-15);
    // Target 0 means the global frame, not the object surface: 3 for the vertex of surface 2 plus
    // the local 3 gives 6, where the object surface would give 106.
    transform_point_between_surfaces(p, 2, 0, 1);
    EXPECT_NEAR(p[2], 6, 1e-15);
}

TEST(GlobalCoordinates, FoldMirrorWithBendTurnsTheAxisByTwiceTheTilt)
{
    test_lens t(4);
    t[0].th = 10;
    decenter_record fold = tilted(0, 0, 0, 30, 0);
    t[1].decenter = &fold;
    t[1].ben = 1;
    t[1].gltyp = 4;
    t[1].th = -20;
    compute_global_coordinates(-1);
    // The z axis of surface 2 is the old axis turned by 60 degrees about x; its vertex lies 20
    // back along that axis.
    const double* f = frame(t[2]);
    EXPECT_NEAR(f[2], 0.0, 1e-15);
    // The sense of the turn is read from the fold's own matrix, so the test fixes the size of the
    // angle, 60 degrees, and not a sign convention.
    EXPECT_NEAR(f[6], std::sin(60 * deg) * (fold.rotation[7] > 0 ? 1 : -1), 1e-14);
    EXPECT_NEAR(f[10], std::cos(60 * deg), 1e-14);
    EXPECT_NEAR(f[7], -20 * f[6], 1e-12);
    EXPECT_NEAR(f[11], -20 * f[10], 1e-12);
    t[1].decenter = nullptr;
}

TEST(GlobalCoordinates, FramesAgreeWithTheTracedRay)
{
    test_lens t(4);
    t[0].th = 10;
    t[1].th = 8;
    decenter_record d = tilted(0.4, 1.0, 0.2, 10, -5);
    t[2].decenter = &d;
    t.set_curvature(2, 0.02);
    t.set_index(2, 1.5);
    compute_global_coordinates(-1);
    ray_record r{};
    r.fby = 0.5;
    r.fx = 0.01;
    r.fy = 0.02;
    r.ep_y = 1;
    r.mode = 8;
    start_ray_explicit(&r);
    // Saved before tracing, because the trace steps change r in place.
    const double start[3] = {r.x, r.y, r.z - 0.0}, dir[3] = {r.k, r.l, r.m};
    trace_to_next_surface(&r, nullptr);
    trace_to_next_surface(&r, nullptr);
    ASSERT_EQ(r.err, 0);
    double g[3];
    surface_xyz_to_global(r.x, r.y, r.z, &t[2], g);
    // The global point lies on the incoming ray (surface 1 is a plane in air).
    const double s = (g[2] - start[2]) / dir[2];
    // s is solved from z, which leaves x and y as the real check of the frame.
    EXPECT_NEAR(g[0], start[0] + s * dir[0], 1e-12);
    EXPECT_NEAR(g[1], start[1] + s * dir[1], 1e-12);
    t[2].decenter = nullptr;
}

TEST(GlobalCoordinates, DecentreAndTiltFromGlobalKeepsTheFrame)
{
    for (int order : {1, -1}) {
        test_lens t(4);
        t[0].th = 10;
        t[1].th = 6;
        decenter_record d = tilted(0.7, -1.1, 0.3, 12, 21, order);
        t[2].decenter = &d;
        compute_global_coordinates(-1);
        double before[12];
        // Copied now, because the frame is overwritten when the coordinates are computed again.
        for (int i = 0; i < 12; ++i) before[i] = frame(t[2])[i];
        surface_decenter_tilt_from_global(2, 0);
        EXPECT_EQ(d.dt, 1);
        // The shift of 0.3 along z must now be held elsewhere in the lens, since the vertex is
        // still expected at the same place.
        EXPECT_EQ(d.dcz, 0.0);
        // Rebuild the matrix as the lens update does and recompute.
        double c = d.tlc;
        d.rotation_kind =
            static_cast<uint8_t>(rotation_from_tilt_angles(d.tla, d.tlb, &c, d.rotation, 1));
        // Marks the stored frames as out of date, so the next call has to work from the rewritten
        // decentre.
        lens.global_coords_valid = 0;
        compute_global_coordinates(-1);
        for (int i = 0; i < 12; ++i)
            EXPECT_NEAR(frame(t[2])[i], before[i], 1e-9) << order << " " << i;
        t[2].decenter = nullptr;
    }
}

TEST(GlobalCoordinates, ReturnToItselfFollowsTheUndecentredPosition)
{
    test_lens t(4);
    t[0].th = 10;
    decenter_record d = tilted(0, 2, 0, 15, 0);
    decenter_record back{};
    // Surface 1 names itself as the surface to return to. Surface 1 itself stays tilted, but
    // surface 2 is placed from the position before the decentre: y 0 and z 5, not the 5 cos 15 =
    // 4.83 of the tilted axis.
    back.pickup_source = 1;
    t[1].decenter = &d;
    t[1].return_coords = &back;
    t[1].th = 5;
    compute_global_coordinates(-1);
    EXPECT_EQ(t[1].frame_rotated, 1);
    EXPECT_EQ(t[2].frame_rotated, 0);
    EXPECT_NEAR(frame(t[2])[7], 0.0, 1e-14);
    EXPECT_NEAR(frame(t[2])[11], 5.0, 1e-14);
    t[1].decenter = nullptr;
    t[1].return_coords = nullptr;
}

}  // namespace
