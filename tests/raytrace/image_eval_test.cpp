// Image-space evaluation against independent path lengths: mirrors whose optical path
// differences follow from closed-form geometry.
#include <gtest/gtest.h>

#include <cmath>

#include "lens_fixture.h"
#include "paraxial_setup.h"
#include "split_lens_fixture.h"
#include "raytrace/evaluation/aiming.h"
#include "raytrace/image_eval.h"
#include "raytrace/trace_drivers.h"

namespace {

// A concave mirror of radius 200 (conic cc) with the object at infinity, the stop on the mirror
// and the image plane 100 in front of it (the paraxial focus).
void make_mirror(test_lens& t, double cc)
{
    set_concave_mirror(t, cc);
    lens.rfs = 1;
    lens.wrsp = 1;
    paraxial_setup(20, 0.01);
}

ray_record pupil_ray(double fx, double fy)
{
    ray_record r{};
    r.fx = fx;
    r.fy = fy;
    r.mode = 2;
    trace_ray_to_image(&r);
    return r;
}

}  // namespace

TEST(ImageEval, ParaboloidFocusesEveryPupilRayWithoutPathDifference)
{
    test_lens t(3);
    make_mirror(t, -1.0);
    ASSERT_EQ(aim_ray(0, 0, 0), 0);
    EXPECT_NEAR(reference_ray.x, 0.0, 1e-12);
    for (double fy : {-1.0, -0.7, -0.3, 0.2, 0.6, 1.0})
        for (double fx : {-0.5, 0.0, 0.4}) {
            const ray_record r = pupil_ray(fx, fy);
            ASSERT_EQ(r.err, 0);
            EXPECT_NEAR(r.opd, 0.0, 1e-10) << fx << " " << fy;
            EXPECT_NEAR(r.dy, 0.0, 1e-9);
        }
}

TEST(ImageEval, SphericalMirrorPathDifferenceOnTheReferenceSphere)
{
    test_lens t(3);
    make_mirror(t, 0.0);
    ASSERT_EQ(aim_ray(0, 0, 0), 0);
    // The exit pupil is the mirror vertex, 100 from the image point.
    EXPECT_NEAR(std::fabs(reference_ray.ref_radius), 100.0, 1e-6);
    for (double fy : {0.25, 0.5, 0.75, 1.0}) {
        const ray_record r = pupil_ray(0, fy);
        ASSERT_EQ(r.err, 0);
        // Independent: a parallel ray at height h meets the sphere (centre z = -200), reflects,
        // and is followed to the sphere of radius 100 about the paraxial focus (0, -100).
        const double h = 20 * fy, R = 200;
        const double zp = -(R - std::sqrt(R * R - h * h));
        const double ny = h / R, nz = (zp + R) / R;  // unit normal from the centre
        const double dn = nz;                        // incoming (0, 0, 1) . n
        const double dy = -2 * dn * ny, dz = 1 - 2 * dn * nz;
        // Point on the reference sphere |X - (0, -100)| = 100 on the mirror side.
        const double oy = h, oz = zp + 100;  // relative to the focus
        const double b = oy * dy + oz * dz, c = oy * oy + oz * oz - 100 * 100;
        const double s =
            -b - std::sqrt(b * b - c);  // the sphere point behind the focus along the ray
        const double path_to_sphere = zp + s;
        // The chief ray reaches the sphere at the mirror vertex with path 0.
        EXPECT_NEAR(r.opd, -path_to_sphere, 1e-9) << fy;
        EXPECT_GT(std::fabs(r.opd), 1e-6);  // a real aberration is measured
    }
}

namespace {

// Two singlets about a stop, the second one decentred and tilted, and a fold mirror before the
// image: every surface is a plain sphere or plane, so the differential road may carry the ray.
void make_folded_lens(test_lens& t, decenter_record& dt)
{
    t[0].th = 60;
    set_singlets_about_stop(t);
    dt = decenter_record{};
    dt.dcy = 0.3;
    dt.dt = 1;
    dt.tla = 2.0;
    const double a = dt.tla * 0.017453292519943295;
    const double r[9] = {1, 0, 0, 0, std::cos(a), std::sin(a), 0, -std::sin(a), std::cos(a)};
    for (int i = 0; i < 9; ++i) dt.rotation[i] = r[i];
    dt.rotation_kind = 1;
    t[4].decenter = &dt;
    lens.rfs = 3;
    lens.wrsp = 1;
    paraxial_setup(5, 4.0);
}

struct focus_values {
    double d[6];
    ray_differential records[4];
};

focus_values trace_reference(int road)
{
    lens.plain_lens = static_cast<uint8_t>(road);
    ray_record r{};
    r.fby = 0.8;
    r.fbx = 0.3;
    r.fx = 0.2;
    r.fy = -0.4;
    r.fx_req = 0.2;
    r.fy_req = -0.4;
    r.mode = 6;
    trace_ray_to_image(&r);
    EXPECT_EQ(r.err, 0);
    focus_values v{{r.dx, r.dy, r.dz, r.dxt, r.dyt, r.daux}, {}};
    for (int i = 0; i < 4; ++i) v.records[i] = ray_differentials[i];
    return v;
}

}  // namespace

TEST(ImageEval, DifferentialRoadAgreesWithNeighbourRays)
{
    test_lens t(7);
    decenter_record dt;
    make_folded_lens(t, dt);
    const focus_values neighbours = trace_reference(0), analytic = trace_reference(1);
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(analytic.d[i], neighbours.d[i], 1e-4 * (1 + std::fabs(neighbours.d[i]))) << i;
    for (int k = 0; k < 4; ++k) {
        const double* a = &analytic.records[k].dx;
        const double* n = &neighbours.records[k].dx;
        for (int i = 0; i < 6; ++i)
            EXPECT_NEAR(a[i], n[i], 1e-4 * (1 + std::fabs(n[i]))) << k << " " << i;
    }
    // The focus of a y pencil near the axis is the paraxial image distance of the whole lens.
    EXPECT_GT(std::fabs(neighbours.d[5]), 1.0);
}

TEST(ImageEval, RelativeEvaluationUnitsAndLimits)
{
    test_lens t(3);
    make_mirror(t, 0.0);
    ASSERT_EQ(aim_ray(0, 0, 0), 0);
    const ray_record lens_units = pupil_ray(0, 1);
    // In waves of the ray's own wavelength: OPD times 1000 uni / lambda.
    wavelength_row rows[1] = {{0.5, 1.0}};
    wavelength_row* saved = wavelengths;
    wavelengths = rows;
    lens.opdw = 1;
    const ray_record waves = pupil_ray(0, 1);
    EXPECT_NEAR(waves.opd, lens_units.opd * 1000 / 0.5, 1e-9);
    // Mode 4 keeps lens units and gives the reference-sphere distance times index.
    ray_record r4{};
    r4.fy = 1;
    r4.mode = 4;
    trace_ray_to_image(&r4);
    EXPECT_NEAR(r4.opd, lens_units.opd, 1e-12);
    wavelengths = saved;
    lens.opdw = 0;
    // A plane reference (wrsp 0) takes the plain projection.
    lens.wrsp = 0;
    const ray_record plane = pupil_ray(0, 1);
    const double p = plane.k * plane.dx + plane.l * plane.dy + plane.m * plane.dz;
    EXPECT_NEAR(plane.opd, p + reference_ray.pth - plane.pth, 1e-12);
    // A reference sphere smaller than the ray's offset: flagged and still evaluated.
    lens.wrsp = 1;
    reference_ray.ref_radius = 1e-3;
    ref_sphere_missed = 0;
    const ray_record missed = pupil_ray(0, 1);
    EXPECT_EQ(ref_sphere_missed, 1);
    EXPECT_TRUE(std::isfinite(missed.opd));
}
