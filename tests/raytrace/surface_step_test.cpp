#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "lens_fixture.h"
#include "numeric/rotation.h"
#include "raytrace/ray_start.h"
#include "raytrace/surface_step.h"
#include "raytrace/trace_drivers.h"
#include "messages/raytrace.h"

namespace {

constexpr double n_glass = 1.5168;

// Object at 10 before a biconvex singlet (radii +50 and -50, thickness 5), image plane behind.
void make_singlet(test_lens& t, double image_distance)
{
    t.build().object_distance(10).surfaces({
        {.radius = 50, .th = 5, .n = n_glass},
        {.radius = -50, .th = image_distance},
    });
}

ray_record explicit_ray(double x, double y, double z, double k, double l, double m)
{
    ray_record r{};
    r.fbx = x;
    r.fby = y;
    r.fbz = z;
    r.fx = k;
    r.fy = l;
    r.ep_y = m;
    r.mode = 8;
    start_ray_explicit(&r);
    return r;
}

// Independent meridional trace with angles: where a ray parallel to the axis at height h
// crosses the axis, measured from the second vertex.
double singlet_axis_crossing(double h)
{
    const double R1 = 50, R2 = -50, t = 5;
    const double z1 = R1 - std::sqrt(R1 * R1 - h * h);
    const double i1 = std::asin(h / R1), i1p = std::asin(std::sin(i1) / n_glass);
    const double u = -(i1 - i1p);  // slope angle after the first surface
    const double dz = std::cos(u), dy = std::sin(u);
    const double cz = t + R2;  // centre of the second sphere on the axis
    const double pz = z1 - cz, py = h;
    const double b = dz * pz + dy * py, c = pz * pz + py * py - R2 * R2;
    const double s = -b + std::sqrt(b * b - c);
    const double qz = z1 + s * dz, qy = h + s * dy;
    const double phi = std::atan2(qy, qz - cz);  // outward normal angle
    const double alpha = std::atan2(dy, dz);
    const double ip = std::asin(n_glass * std::sin(alpha - phi));
    const double alpha2 = phi + ip;
    return (qz - qy / std::tan(alpha2)) - t;
}

TEST(SurfaceStep, BiconvexSingletBringsAParallelRayToTheAxis)
{
    test_lens t(4);
    make_singlet(t, 40);
    ray_record r = explicit_ray(0, 1, 0, 0, 0, 1);
    ASSERT_EQ(r.err, 0);
    trace_to_next_surface(&r, nullptr);
    trace_to_next_surface(&r, nullptr);
    ASSERT_EQ(r.err, 0);
    ASSERT_EQ(r.sfc, 2);
    const double crossing = r.z - r.y * r.m / r.l;
    EXPECT_NEAR(crossing, singlet_axis_crossing(1.0), 1e-10);

    // Near the axis the crossing is the thick-lens back focal distance.
    const double c1 = 1.0 / 50, c2 = -1.0 / 50, d = 5, n = n_glass;
    const double power = (n - 1) * (c1 - c2 + (n - 1) * d * c1 * c2 / n);
    const double bfd = (1 - (n - 1) * d * c1 / n) / power;
    ray_record p = explicit_ray(0, 1e-4, 0, 0, 0, 1);
    trace_to_next_surface(&p, nullptr);
    trace_to_next_surface(&p, nullptr);
    ASSERT_EQ(p.err, 0);
    EXPECT_NEAR(p.z - p.y * p.m / p.l, bfd, 1e-6);

    // The whole trace to the image plane at the focus: the height there follows from the
    // direction at the second surface.
    ray_record w = explicit_ray(0, 1, 0, 0, 0, 1);
    trace_ray_from_start(&w, nullptr);
    ASSERT_EQ(w.err, 0);
    EXPECT_EQ(w.sfc, 3);
    EXPECT_NEAR(w.z, 0.0, 1e-12);
    EXPECT_NEAR(w.y, r.y + (40 - r.z) * r.l / r.m, 1e-10);
    // Path: the glass adds (n - 1) times the length travelled inside it.
    EXPECT_GT(w.pth, 10 + 5 + 40);
}

TEST(SurfaceStep, ConicAsZeroAsphereMatchesThePlainConic)
{
    for (double cc : {-0.6, -1.0, 0.8}) {
        test_lens plain(3), asph(3);
        for (test_lens* t : {&plain, &asph}) {
            (*t)[0].th = 20;
            t->set_curvature(1, 1.0 / 40, cc);
            (*t)[1].th = 30;
            t->set_index(1, 1.6);
        }
        double zeros[3] = {0, 0, 0};
        asphere_record rec{};
        rec.asp = 1;
        rec.working_count = 3;
        rec.working = zeros;
        asph[1].asphere = &rec;
        asph[1].srftyp = 5;
        for (double h : {0.5, 3.0, 7.0}) {
            ray_record a, b;
            {
                surface_record* keep = surfaces;
                surfaces = plain.s.data();
                a = explicit_ray(0.3 * h, h, 0, 0.01, -0.02, 1);
                trace_to_next_surface(&a, nullptr);
                surfaces = asph.s.data();
                b = explicit_ray(0.3 * h, h, 0, 0.01, -0.02, 1);
                trace_to_next_surface(&b, nullptr);
                surfaces = keep;
            }
            ASSERT_EQ(a.err, 0);
            ASSERT_EQ(b.err, 0);
            EXPECT_NEAR(a.x, b.x, 1e-9);
            EXPECT_NEAR(a.y, b.y, 1e-9);
            EXPECT_NEAR(a.z, b.z, 1e-9);
            EXPECT_NEAR(a.k, b.k, 1e-9);
            EXPECT_NEAR(a.l, b.l, 1e-9);
            EXPECT_NEAR(a.m, b.m, 1e-9);
            EXPECT_NEAR(a.pth, b.pth, 1e-9);
        }
        asph[1].asphere = nullptr;
    }
}

TEST(SurfaceStep, ToricWithEqualCurvaturesIsTheSphereByIteration)
{
    test_lens sph(3), tor(3);
    for (test_lens* t : {&sph, &tor}) {
        (*t)[0].th = 5;
        t->set_curvature(1, 1.0 / 30);
        (*t)[1].th = 10;
        t->set_index(1, 1.5);
    }
    tor[1].cvx = 1.0 / 30;
    tor[1].toric = 1;
    tor[1].srftyp = 6;
    surface_record* keep = surfaces;
    surfaces = sph.s.data();
    ray_record a = explicit_ray(2, -3, 0, 0.05, 0.02, 1);
    trace_to_next_surface(&a, nullptr);
    surfaces = tor.s.data();
    ray_record b = explicit_ray(2, -3, 0, 0.05, 0.02, 1);
    trace_to_next_surface(&b, nullptr);
    surfaces = keep;
    ASSERT_EQ(a.err, 0);
    ASSERT_EQ(b.err, 0);
    EXPECT_NEAR(a.x, b.x, 1e-9);
    EXPECT_NEAR(a.y, b.y, 1e-9);
    EXPECT_NEAR(a.z, b.z, 1e-9);
    EXPECT_NEAR(a.l, b.l, 1e-9);
    EXPECT_NEAR(a.m, b.m, 1e-9);
}

TEST(SurfaceStep, RootChoiceFollowsAsiAndReflectionParity)
{
    test_lens t(3);
    t[0].th = 10;
    t.set_curvature(1, 0.1);  // sphere of radius 10 centred at z = 10
    ray_record near = explicit_ray(0, 0, 0, 0, 0, 1);
    trace_to_next_surface(&near, nullptr);
    EXPECT_NEAR(near.z, 0.0, 1e-14);
    t[1].asi = 1;
    ray_record far = explicit_ray(0, 0, 0, 0, 0, 1);
    trace_to_next_surface(&far, nullptr);
    EXPECT_NEAR(far.z, 20.0, 1e-12);
    EXPECT_NEAR(far.step, 30.0, 1e-12);
    // asi with reversed set takes the same root as neither.
    ray_record both = explicit_ray(0, 0, 0, 0, 0, 1);
    both.reversed = 1;
    trace_to_next_surface(&both, nullptr);
    EXPECT_NEAR(both.z, 0.0, 1e-14);
}

TEST(SurfaceStep, BadRaysEndWithAStatusAndNoNan)
{
    test_lens t(4);
    make_singlet(t, 40);
    // A ray far outside the sphere misses it.
    ray_record miss = explicit_ray(0, 80, 0, 0, 0, 1);
    trace_to_next_surface(&miss, nullptr);
    EXPECT_EQ(miss.err, msg_ray_misses_surface);
    EXPECT_EQ(miss.sfc, 1);
    EXPECT_FALSE(std::isnan(miss.x) || std::isnan(miss.y) || std::isnan(miss.z));
    // A surface number outside the lens.
    ray_record lost = explicit_ray(0, 1, 0, 0, 0, 1);
    for (int sfc : {-3, 3, 99}) {
        lost.err = 0;
        lost.sfc = sfc;
        trace_to_next_surface(&lost, nullptr);
        EXPECT_EQ(lost.err, msg_ray_misses_surface) << sfc;
    }
    // A ray record left with no direction, or a NaN position, meets nothing.
    for (double bad : {0.0, std::nan("")}) {
        ray_record none = explicit_ray(0, 1, 0, 0, 0, 1);
        none.k = none.l = 0;
        none.m = bad;
        trace_to_next_surface(&none, nullptr);
        EXPECT_EQ(none.err, msg_ray_misses_surface);
        ray_record lostpos = explicit_ray(0, 1, 0, 0, 0, 1);
        lostpos.x = std::nan("");
        trace_to_next_surface(&lostpos, nullptr);
        EXPECT_EQ(lostpos.err, msg_ray_misses_surface);
    }
    // A zero direction given to the explicit start is taken along the axis.
    ray_record zero = explicit_ray(0, 1, 0, 0, 0, 0);
    EXPECT_EQ(zero.m, 1.0);
    trace_ray_from_start(&zero, nullptr);
    EXPECT_EQ(zero.err, 0);
    // A plane met by a parallel ray off its plane: -3141 without a report.
    t.set_curvature(1, 0);
    ray_record parallel = explicit_ray(0, 1, 0, 1, 0, 0);
    trace_to_next_surface(&parallel, nullptr);
    EXPECT_EQ(parallel.err, msg_ray_misses_surface);
    // Glass to air beyond the critical angle at a plane (the object space is glass as well).
    t.set_curvature(2, 0);
    t.set_index(0, 1.5);
    ray_record steep = explicit_ray(0, 0, 0, 0, 0.8, 0.6);
    trace_to_next_surface(&steep, nullptr);
    EXPECT_EQ(steep.err, 0);
    trace_to_next_surface(&steep, nullptr);
    EXPECT_EQ(steep.err, msg_ray_total_reflection);
    EXPECT_EQ(steep.sfc, 2);
}

TEST(SurfaceStep, HardApertureAndTheFactor)
{
    test_lens t(3);
    t[0].th = 5;
    t[1].ap = 2.0;
    t[1].apchk = 1;
    lens.apck = 1;
    for (auto [h, expected] : {std::pair{2.0 * 1.0000005, 0},
                               std::pair{2.0 * 1.000002, int(msg_ray_outside_aperture)}}) {
        ray_record r{};
        r.fby = h;
        r.ep_y = 1;
        r.mode = 1;
        start_ray_explicit(&r);
        EXPECT_EQ(r.check_ap, 1);
        trace_to_next_surface(&r, nullptr);
        EXPECT_EQ(r.err, expected) << h;
    }
}

TEST(SurfaceStep, SkipsBendsAndCoordinateReturns)
{
    // Surface 2 hands its place to surface 3; the image lies beyond.
    {
        test_lens t(5);
        t[0].th = 1;
        t[1].th = 2;
        t[2].skp = 3;
        t[2].th = 100;
        t[3].th = 4;
        ray_record r = explicit_ray(0, 0, 0, 0, 0.1, 1);
        trace_to_next_surface(&r, nullptr);
        trace_to_next_surface(&r, nullptr);
        EXPECT_EQ(r.sfc, 3);
        // Only the thickness of surface 1 was applied: the ray met surface 3 at the plane two on.
        EXPECT_NEAR(r.y, 0.3, 1e-12);
        t[3].skp = 9;  // beyond the image surface: the step ends without tracing
        ray_record s = explicit_ray(0, 0, 0, 0, 0, 1);
        trace_to_next_surface(&s, nullptr);
        trace_to_next_surface(&s, nullptr);
        EXPECT_EQ(s.sfc, 9);
        EXPECT_EQ(s.err, 0);
    }
    // A fold mirror tilted 45 degrees about x with the bend flag: after it the ray runs along -z of
    // the turned axis.
    {
        test_lens t(4);
        t[0].th = 5;
        decenter_record dt{};
        dt.tla = 45;
        double c = 0;
        dt.rotation[0] = 1;
        dt.rotation_kind =
            static_cast<uint8_t>(rotation_from_tilt_angles(45, 0, &c, dt.rotation, 0));
        dt.dt = 1;
        t[1].decenter = &dt;
        t[1].ben = 1;
        t[1].gltyp = 4;
        t[1].th = -10;
        ray_record r = explicit_ray(0.5, 0, 0, 0, 0, 1);
        trace_to_next_surface(&r, nullptr);
        ASSERT_EQ(r.err, 0);
        EXPECT_EQ(r.reversed, 1);
        trace_to_next_surface(&r, nullptr);
        ASSERT_EQ(r.err, 0);
        EXPECT_NEAR(r.k, 0.0, 1e-15);
        EXPECT_NEAR(r.l, 0.0, 1e-15);
        EXPECT_NEAR(r.m, -1.0, 1e-15);
        EXPECT_NEAR(r.x, 0.5, 1e-15);
        EXPECT_NEAR(r.y, 0.0, 1e-14);
        EXPECT_NEAR(r.step, 10.0, 1e-12);
        t[1].decenter = nullptr;
    }
    // A decentred surface whose coordinates return to its own frame: the next surface sees the
    // ray in the undecentred frame.
    {
        test_lens t(4);
        t[0].th = 5;
        decenter_record dt{};
        dt.dcy = 2;
        dt.dt = 1;
        decenter_record back = dt;
        t[1].decenter = &dt;
        t[1].return_coords = &back;
        t[1].th = 3;
        ray_record r = explicit_ray(0, 0.5, 0, 0, 0, 1);
        trace_to_next_surface(&r, nullptr);
        EXPECT_NEAR(r.y, -1.5, 1e-15);  // local to the decentred surface
        trace_to_next_surface(&r, nullptr);
        EXPECT_NEAR(r.y, 0.5, 1e-15);
        t[1].decenter = nullptr;
        t[1].return_coords = nullptr;
    }
}

TEST(SurfaceStep, SecondSheetOfAHyperboloidAndTheExtendedApertureRefusal)
{
    test_lens t(3);
    t[0].th = 20;
    t.set_curvature(1, 0.1, -3.0);  // second sheet on the axis at z = 2 / (c (1 + k)) = -10
    t[1].asi = 1;
    ray_record r = explicit_ray(0, 0, 0, 0, 0, 1);
    trace_to_next_surface(&r, nullptr);
    ASSERT_EQ(r.err, 0);
    EXPECT_NEAR(r.z, -10.0, 1e-12);
    lens.xarm = 1;
    ray_record x = explicit_ray(0, 0, 0, 0, 0, 1);
    trace_to_next_surface(&x, nullptr);
    EXPECT_EQ(x.err, msg_ray_misses_surface);
}

TEST(SurfaceStep, ObjectPointBeyondACurvedObjectSurface)
{
    test_lens t(3);
    t[0].th = 10;
    t.set_curvature(0, 0.1);
    ray_record on = explicit_ray(0, 3, 0, 0, 0, 1);
    EXPECT_EQ(on.err, 0);
    EXPECT_NEAR(on.z, 9 * 0.1 / (1 + std::sqrt(1 - 0.09)) - 10, 1e-14);
    ray_record given_z = explicit_ray(0, 3, 0.5, 0, 0, 1);
    EXPECT_NEAR(given_z.z, 0.5 - 10, 1e-15);
    ray_record beyond = explicit_ray(0, 11, 0, 0, 0, 1);
    EXPECT_EQ(beyond.err, msg_ray_object_point);
    EXPECT_EQ(beyond.sfc, 0);
}

TEST(SurfaceStep, ParabolicMirrorFocusesEveryParallelRayWithEqualPath)
{
    // Concave paraboloid of radius -100 facing the light: the focus lies 50 in front of it, and
    // every ray from one plane wavefront reaches it with the same optical path (10 + 50 + sag
    // terms cancel: the path from the plane z = -10 to the focus is 60 for all heights).
    test_lens t(3);
    t[0].th = 10;
    t.set_curvature(1, -0.01, -1.0);
    t[1].gltyp = 4;
    t[1].th = -50;
    for (double h : {0.5, 5.0, 20.0, 45.0}) {
        ray_record r = explicit_ray(0.3 * h, h, 0, 0, 0, 1);
        trace_ray_from_start(&r, nullptr);
        ASSERT_EQ(r.err, 0) << h;
        EXPECT_EQ(r.sfc, 2);
        EXPECT_EQ(r.reversed, 1);
        EXPECT_NEAR(r.x, 0.0, 1e-12) << h;
        EXPECT_NEAR(r.y, 0.0, 1e-12) << h;
        EXPECT_NEAR(r.pth, 60.0, 1e-11) << h;
        EXPECT_LT(r.m, 0.0);
    }
}

}  // namespace
