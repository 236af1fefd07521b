// Image-space evaluation against independent path lengths: mirrors whose optical path
// differences follow from closed-form geometry.
#include <gtest/gtest.h>

#include <cmath>

#include "lens_fixture.h"
#include "paraxial_setup.h"
#include "raytrace/evaluation/aiming.h"
#include "raytrace/image_eval.h"
#include "raytrace/trace_drivers.h"

namespace {

// A concave mirror of radius 200 (conic cc) with the object at infinity, the stop on the mirror
// and the image plane 100 in front of it (the paraxial focus).
void make_mirror(test_lens& t, double cc)
{
    t[0].th = 1e14;
    t.set_curvature(1, -1.0 / 200, cc);
    t[1].gltyp = 4;
    t[1].th = -100;
    t[1].ap = 20;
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
        const double dn = nz;  // incoming (0, 0, 1) . n
        const double dy = -2 * dn * ny, dz = 1 - 2 * dn * nz;
        // Point on the reference sphere |X - (0, -100)| = 100 on the mirror side.
        const double oy = h, oz = zp + 100;  // relative to the focus
        const double b = oy * dy + oz * dz, c = oy * oy + oz * oz - 100 * 100;
        const double s = -b - std::sqrt(b * b - c);  // the sphere point behind the focus along the ray
        const double path_to_sphere = zp + s;
        // The chief ray reaches the sphere at the mirror vertex with path 0.
        EXPECT_NEAR(r.opd, -path_to_sphere, 1e-9) << fy;
        EXPECT_GT(std::fabs(r.opd), 1e-6);  // a real aberration is measured
    }
}
