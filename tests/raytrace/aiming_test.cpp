// Aiming at points of the aperture stop, the reference ray, the backward trace from the stop and
// the wide-angle start, in lenses with an internal stop.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "lens_fixture.h"
#include "paraxial_setup.h"
#include "split_lens_fixture.h"
#include "raytrace/aiming_scale.h"
#include "raytrace/backward_trace.h"
#include "raytrace/evaluation/aiming.h"
#include "raytrace/ray_start.h"
#include "raytrace/surface_step.h"
#include "raytrace/trace_drivers.h"

namespace {

// Two separated singlets with the stop (surface 3, radius 4) between them; object at infinity
// unless a finite distance is given.
void make_split_lens(test_lens& t, double th0 = 1e10, double field = 12 * 0.017453292519943295)
{
    t[0].th = th0;
    set_singlets_about_stop(t);
    lens.rfs = 3;
    lens.wrsp = 1;
    paraxial_setup(5, field);
}

// The ray carried from its start to surface n.
ray_record at_surface(ray_record r, int n)
{
    r.mode = 8;
    start_ray_at_object(&r, nullptr);
    while (r.err == 0 && r.sfc < n) trace_to_next_surface(&r, nullptr);
    return r;
}

// Lens data and lens-wide values, byte for byte.
struct lens_snapshot {
    std::vector<unsigned char> surfaces_bytes, lens_bytes;
    explicit lens_snapshot(const test_lens& t)
    {
        const auto* s = reinterpret_cast<const unsigned char*>(t.s.data());
        surfaces_bytes.assign(s, s + t.s.size() * sizeof(surface_record));
        const auto* g = reinterpret_cast<const unsigned char*>(&lens);
        lens_bytes.assign(g, g + sizeof lens);
    }
    bool operator==(const lens_snapshot&) const = default;
};

}  // namespace

TEST(Aiming, FullFieldChiefRayCrossesTheStopCentre)
{
    for (double th0 : {1e10, 60.0}) {
        test_lens t(7);
        make_split_lens(t, th0, th0 > 1e8 ? 12 * 0.017453292519943295 : 10.0);
        // A deliberately poor paraxial chief height leaves the work to the iteration.
        lens.chief_height_1 *= 0.8;
        reference_ray = ray_record{};
        reference_ray.fby = 1.0;
        ASSERT_EQ(aim_ray(0, 0, 0), 0) << th0;
        ray_record r{};
        r.fby = 1.0;
        r.fx = reference_ray.fx;
        r.fy = reference_ray.fy;
        const ray_record s = at_surface(r, 3);
        ASSERT_EQ(s.err, 0);
        EXPECT_NEAR(s.y, 0.0, 1e-8) << th0;
        EXPECT_NEAR(s.x, 0.0, 1e-8);
        EXPECT_GT(std::fabs(reference_ray.fy), 1e-4);  // the chief ray needed a pupil offset
    }
}

TEST(Aiming, RayAimedAtAStopPointMeetsIt)
{
    test_lens t(7);
    make_split_lens(t);
    struct target {
        double fbx, fby, fx, fy;
    } cases[] = {{0, 1, 0.5, -0.3}, {0, 0, 1.0, 0.0}, {0.7, -0.4, -0.8, 0.5}};
    for (const target& c : cases) {
        ray_record r{};
        r.fbx = c.fbx;
        r.fby = c.fby;
        r.fx = c.fx;
        r.fy = c.fy;
        aim_ray_at_stop(&r, 7, 0.0, 0.0, 0, nullptr);
        ASSERT_EQ(r.err, 0);
        EXPECT_EQ(r.sfc, 3);
        EXPECT_NEAR(r.x, c.fx * 4, 1e-8);
        EXPECT_NEAR(r.y, c.fy * 4, 1e-8);
        EXPECT_EQ(r.fx_req, c.fx);
        // Started again from its aimed pupil coordinates the ray passes the same point.
        ray_record again{};
        again.fbx = c.fbx;
        again.fby = c.fby;
        again.fx = r.fx;
        again.fy = r.fy;
        const ray_record s = at_surface(again, 3);
        EXPECT_NEAR(s.y, c.fy * 4, 1e-8);
    }
}

TEST(Aiming, NeverLeavesTheLensChanged)
{
    test_lens t(7);
    make_split_lens(t);
    const lens_snapshot before(t);
    ray_record r{};
    r.fby = 1.0;
    r.fy = 0.9;
    aim_ray_at_stop(&r, 7, 0.1, 0.2, 0, nullptr);
    EXPECT_EQ(r.err, 0);
    EXPECT_TRUE(lens_snapshot(t) == before);
    reference_ray = ray_record{};
    reference_ray.fby = 1;
    EXPECT_EQ(aim_ray(0.3, 0.3, 0), 0);
    EXPECT_TRUE(lens_snapshot(t) == before);

    // A target far outside what the lens can pass: the aiming fails and still restores the lens.
    ray_record bad{};
    bad.fby = 1.0;
    bad.fy = 40.0;
    aim_ray_at_stop(&bad, 7, 0.0, 0.0, 0, nullptr);
    EXPECT_NE(bad.err, 0);
    EXPECT_EQ(bad.fy, 40.0);
    EXPECT_EQ(bad.x, 0.0);
    EXPECT_TRUE(lens_snapshot(t) == before);
}

TEST(Aiming, TelecentricReferenceRayNeedsNoTrace)
{
    test_lens t(7);
    make_split_lens(t, 60.0, 5.0);
    lens.tele = 1;
    ray_record r{};
    r.fby = 1.0;
    r.fx = 0.0;
    r.fy = 0.0;
    aim_ray_at_stop(&r, 0, 0.3, 0.3, 1, nullptr);
    EXPECT_EQ(r.err, 0);
    EXPECT_EQ(r.fx, 0.0);
    EXPECT_EQ(r.fy, 0.0);
    EXPECT_EQ(r.sfc, 0);  // nothing traced
    // The telecentric start sends the chief ray parallel to the axis.
    ray_record c{};
    c.fby = 1.0;
    c.mode = 2;
    start_ray_at_object(&c, nullptr);
    EXPECT_NEAR(c.k, 0.0, 1e-15);
    EXPECT_NEAR(c.l, 0.0, 1e-15);
    EXPECT_NEAR(c.y, 5.0, 1e-12);
}

TEST(Aiming, ReferenceSphereRadiusIsTheExitPupilDistance)
{
    // A single thin-ish lens with the stop on its first surface: the exit pupil lies close to
    // the lens, so the radius is close to the image distance, independent of the field.
    test_lens t(7);
    make_split_lens(t);
    lens.wrsp = 0;
    reference_ray = ray_record{};
    ASSERT_EQ(aim_ray(0, 0, 0), 0);
    EXPECT_EQ(reference_ray.ref_radius, 9.9e7);
    lens.wrsp = 2;
    ASSERT_EQ(aim_ray(0, 0, 0), 0);
    EXPECT_NEAR(reference_ray.ref_radius, 50.0, 1e-9);  // the last step on axis
}

TEST(BackwardTrace, ForwardTraceReturnsToTheStopPoint)
{
    test_lens t(7);
    make_split_lens(t);
    t[4].decenter = nullptr;
    ASSERT_EQ(reverse_skip_links(-1), 0);
    struct target {
        double sx, sy, gx, gy;
    } cases[] = {{0, 0, 0.1, 0.2}, {0.6, -0.4, 0.3, -0.9}, {-0.2, 0.9, 0, 0}};
    for (const target& c : cases) {
        ray_record r{};
        r.mode = 8;
        r.rnr = r.rnl = t[0].rn;
        reverse_trace_from_stop(&r, 3, c.sx, c.sy, c.gx, c.gy, nullptr);
        ASSERT_EQ(r.err, 0);
        EXPECT_EQ(r.sfc, 1);
        EXPECT_GT(r.m, 0);  // reversed: pointing into the lens again
        ray_record f = r;
        f.sfc = 0;
        f.reversed = 0;
        f.rnr = f.rnl = t[0].rn;
        f.step = 0;
        while (f.err == 0 && f.sfc < 3) trace_to_next_surface(&f, nullptr);
        ASSERT_EQ(f.err, 0);
        EXPECT_NEAR(f.x, c.sx * 4, 1e-8);
        EXPECT_NEAR(f.y, c.sy * 4, 1e-8);
    }
    reverse_skip_links(+1);
    // A start point outside the stop surface's domain fails before any step.
    t.set_curvature(3, 1.0 / 3.0);
    ASSERT_EQ(reverse_skip_links(-1), 0);
    ray_record r{};
    r.mode = 8;
    reverse_trace_from_stop(&r, 3, 0.9, 0.0, 0, 0, nullptr);
    EXPECT_EQ(r.err, -3141);
    reverse_skip_links(+1);
}

TEST(BackwardTrace, SkipLinksAreReversedAndRestored)
{
    test_lens t(7);
    make_split_lens(t);
    t[2].skp = 4;  // surface 3 is jumped over
    ASSERT_EQ(reverse_skip_links(-1), 0);
    EXPECT_EQ(skip_order, (std::vector<int16_t>{0, 1, 4, 5, 6}));
    EXPECT_EQ(t[4].skp, 2);
    EXPECT_EQ(t[2].skp, 0);
    reverse_skip_links(+1);
    EXPECT_EQ(t[2].skp, 4);
    EXPECT_EQ(t[4].skp, 0);
}

TEST(WideAngle, StartThroughTheStopPointWithTheFieldDirection)
{
    test_lens t(7);
    const double angle = 30 * 0.017453292519943295;
    make_split_lens(t, 1e10, angle);
    lens.warm = 1;
    reset_aiming_scale();
    struct target {
        double fby, fx, fy;
    } cases[] = {{1, 0, 0}, {1, 0.5, 0.5}, {0.5, -0.7, 0.2}};
    for (const target& c : cases) {
        ray_record r{};
        r.fby = c.fby;
        r.fx = c.fx;
        r.fy = c.fy;
        r.mode = 2;
        start_ray_at_object(&r, nullptr);
        ASSERT_EQ(r.err, 0);
        EXPECT_NEAR(r.l / r.m, std::tan(angle * c.fby), 1e-6);
        EXPECT_NEAR(r.k, 0.0, 1e-7);
        while (r.err == 0 && r.sfc < 3) trace_to_next_surface(&r, nullptr);
        ASSERT_EQ(r.err, 0);
        EXPECT_NEAR(r.x, c.fx * 4, 1e-4);
        EXPECT_NEAR(r.y, c.fy * 4, 1e-4);
    }
    EXPECT_EQ(t[2].skp, 0);
}

TEST(RayStart, AnglesAndDirectionCosines)
{
    double k, l, m;
    angles_to_direction_cosines(0, 0, &k, &l, &m);
    EXPECT_EQ(m, 1.0);
    angles_to_direction_cosines(0.2, -0.3, &k, &l, &m);
    EXPECT_NEAR(k / m, std::tan(0.2), 1e-14);
    EXPECT_NEAR(l / m, std::tan(-0.3), 1e-14);
    EXPECT_NEAR(k * k + l * l + m * m, 1.0, 1e-14);
    angles_to_direction_cosines(0, 120 * 0.017453292519943295, &k, &l, &m);
    EXPECT_LT(m, 0);
    EXPECT_NEAR(atan2_safe(l, m), 120 * 0.017453292519943295, 1e-14);
    EXPECT_EQ(atan2_safe(0, -1), 0.0);
    EXPECT_NEAR(atan2_safe(-1, -1), -135 * 0.017453292519943295, 1e-15);
}

TEST(RayStart, EveryPupilRayOfAFiniteObjectPointStartsOnTheSphere)
{
    test_lens t(7);
    make_split_lens(t, 60.0, 5.0);
    for (int sphere = 0; sphere < 2; ++sphere) {
        // The large beam switches the start to the entrance-pupil sphere.
        if (sphere) paraxial_setup(10, 5.0);
        for (double fy : {-1.0, 0.0, 0.6}) {
            ray_record r{};
            r.fby = 1.0;
            r.fx = 0.3;
            r.fy = fy;
            r.mode = 2;
            start_ray_at_object(&r, nullptr);
            ASSERT_EQ(r.err, 0);
            const double px = 0, py = 5.0, d = 60.0;
            const double to_start =
                std::sqrt((r.x - px) * (r.x - px) + (r.y - py) * (r.y - py) + d * d);
            const double to_vertex = std::sqrt(px * px + py * py + d * d);
            EXPECT_NEAR(r.step, to_start - to_vertex, 1e-12);
            EXPECT_NEAR(r.k, r.x / to_start, 1e-12);
            EXPECT_NEAR(r.l, (r.y - py) / to_start, 1e-12);
        }
    }
    // A zero object distance.
    t[0].th = 0;
    ray_record r{};
    r.mode = 2;
    start_ray_at_object(&r, nullptr);
    EXPECT_EQ(r.err, -3141);
    EXPECT_EQ(r.sfc, 1);
}

TEST(Aiming, PupilBoundsFollowTheVignettingSurface)
{
    test_lens t(7);
    make_split_lens(t);
    lens.raim = 2;
    t[3].apchk = 2;
    t[5].apchk = 1;
    t[5].ap = 3.0;  // smaller than the axial beam there
    for (double fby : {0.0, 1.0}) {
        reference_ray = ray_record{};
        reference_ray.fby = fby;
        ASSERT_EQ(aim_ray(0, 0, 0), 0) << fby;
        ASSERT_NE(reference_ray.pupil_bounds, nullptr);
        const double* row = reference_ray.pupil_bounds;
        EXPECT_LE(row[4], 1.0);
        // The extreme rays of the bounds just touch a limiting aperture and exceed none (off axis
        // the box is exact only in the meridional section).
        struct edge {
            double fx, fy;
        } edges[] = {{0, 1}, {0, -1}, {1, 0}, {-1, 0}};
        for (const edge& e : edges) {
            if (fby != 0.0 && e.fx != 0.0) continue;
            ray_record r{};
            r.fby = fby;
            r.fx = e.fx;
            r.fy = e.fy;
            r.mode = 2;
            start_ray_at_object(&r, nullptr);
            double worst = 0;
            while (r.err == 0 && r.sfc < 5) {
                trace_to_next_surface(&r, nullptr);
                if (r.sfc == 3) worst = std::max(worst, std::hypot(r.x, r.y) / 4.0);
                if (r.sfc == 5) worst = std::max(worst, std::hypot(r.x, r.y) / 3.0);
            }
            ASSERT_EQ(r.err, 0);
            EXPECT_NEAR(worst, 1.0, 1e-6) << fby << " " << e.fx << " " << e.fy;
        }
        if (fby == 0.0) {
            // On axis surface 5 limits the beam symmetrically, inside the stop.
            EXPECT_LT(row[3], 1.0);
            EXPECT_NEAR(row[2], -row[3], 1e-9);
        }
    }
}

TEST(RayStart, NumericalApertureSourceAndExtendedAperture)
{
    test_lens t(7);
    make_split_lens(t, 60.0, 5.0);
    // The astigmatic source on the axis: y directions from the object point, x from a point
    // sasd further on; directions uniform in tangent for a small beam.
    lens.sasd = 2.0;
    lens.nao = 0.05;
    const double tn = std::tan(std::asin(0.05));
    ray_record r{};
    r.fx = 0.5;
    r.fy = -0.8;
    r.mode = 2;
    start_ray_at_object(&r, nullptr);
    ASSERT_EQ(r.err, 0);
    EXPECT_NEAR(r.l / r.m, tn * -0.8, 1e-14);
    EXPECT_NEAR(r.k / r.m, tn * 0.5, 1e-14);
    EXPECT_NEAR(r.x, tn * 0.5 * 60 - 2.0 * tn * 0.5, 1e-12);
    EXPECT_NEAR(r.y, tn * -0.8 * 60, 1e-12);
    // Only the axial object point may be the reference ray then.
    trr_fby = 1.0;
    EXPECT_EQ(retrace_stored_ray(), -3171);
    trr_fby = 0.0;
    lens.sasd = 0.0;

    // Extended aperture: pupil coordinates are angles of xaba degrees at full aperture about the
    // object normal; the ray starts at the object point.
    lens.xarm = 1;
    lens.xaba = 30;
    ray_record e{};
    e.fby = 1.0;
    e.fy = 1.0;
    e.mode = 2;
    start_ray_at_object(&e, nullptr);
    ASSERT_EQ(e.err, 0);
    EXPECT_NEAR(e.l, 0.5, 1e-14);
    EXPECT_NEAR(e.m, std::sqrt(0.75), 1e-14);
    EXPECT_NEAR(e.k, 0.0, 1e-14);
    EXPECT_NEAR(e.y, 5.0, 1e-14);
    EXPECT_NEAR(e.z, -60.0, 1e-14);
    EXPECT_EQ(e.pth, 0.0);
    lens.xarm = 0;
}

TEST(BackwardTrace, StopBehindAMirror)
{
    // Concave mirror, then the stop 50 in front of it in the reflected beam.
    test_lens t(4);
    t.build().object_distance(100).surfaces({
        {.radius = -200, .th = -50, .mirror = true},
        {.th = -50, .ap = 4},
    });
    t[1].vertex_z = 0;
    t[2].vertex_z = -50;
    t[3].vertex_z = -100;
    lens.rfs = 2;
    ASSERT_EQ(reverse_skip_links(-1), 0);
    ray_record r{};
    r.mode = 8;
    reverse_trace_from_stop(&r, 2, 0.5, -0.25, 0.1, 0.3, nullptr);
    reverse_skip_links(+1);
    ASSERT_EQ(r.err, 0);
    EXPECT_EQ(r.reversed, 0);  // given back as it was
    EXPECT_GT(r.m, 0);         // towards the mirror, as a ray from the object
    ray_record f = r;
    f.sfc = 0;
    f.rnr = f.rnl = t[0].rn;
    while (f.err == 0 && f.sfc < 2) trace_to_next_surface(&f, nullptr);
    ASSERT_EQ(f.err, 0);
    EXPECT_NEAR(f.x, 2.0, 1e-8);
    EXPECT_NEAR(f.y, -1.0, 1e-8);
}

TEST(WideAngle, FiniteObjectPointThroughTheStopPoint)
{
    test_lens t(7);
    make_split_lens(t, 60.0, 20.0);
    lens.warm = 1;
    reset_aiming_scale();
    for (double fy : {0.0, 0.8, -0.6}) {
        ray_record r{};
        r.fby = 1.0;
        r.fx = 0.3;
        r.fy = fy;
        r.mode = 2;
        start_ray_at_object(&r, nullptr);
        ASSERT_EQ(r.err, 0);
        // The ray comes from the object point (0, 20) 60 before surface 1.
        const double d = std::sqrt(r.x * r.x + (r.y - 20) * (r.y - 20) + 3600);
        EXPECT_NEAR(r.l, (r.y - 20) / d, 1e-12);
        EXPECT_NEAR(r.step, d - std::sqrt(400.0 + 3600), 1e-12);
        while (r.err == 0 && r.sfc < 3) trace_to_next_surface(&r, nullptr);
        ASSERT_EQ(r.err, 0);
        EXPECT_NEAR(r.x, 0.3 * 4, 1e-4);
        EXPECT_NEAR(r.y, fy * 4, 1e-4);
    }
    EXPECT_EQ(wide_cache_invalid, 0);
}

TEST(Aiming, DistanceToTheAxisPoint)
{
    test_lens t(3);
    lens.entrance_pupil_position = 12.5;
    ray_record r{};
    r.z = 2.0;
    r.m = 1.0;  // parallel to the axis
    EXPECT_EQ(ray_distance_to_axis_point(&r), 10.5);
    r.y = 2e8 * 0.001;
    r.l = 0.001;
    r.m = std::sqrt(1 - 1e-6);  // nearest the axis 2e8 behind it
    EXPECT_EQ(ray_distance_to_axis_point(&r), 9.9e7);
    r.y = 3.0;
    r.l = -0.6;
    r.m = 0.8;
    EXPECT_NEAR(ray_distance_to_axis_point(&r), 3.0 * 0.6 / 0.36, 1e-12);
}
