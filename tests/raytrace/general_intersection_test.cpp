/*
 * Tests where rays meet aspheric, user-defined, spherical, Fresnel and grouped surfaces, against
 * closed forms or a separate bisection. Each test builds a small lens, alters surface 1 in place,
 * sets up a ray and either steps it there or calls the intersection or root-finding routine
 * directly. It then reads the step length, position, normal or error code from the ray or the
 * return value. Local surface records are attached by pointer, so they have to outlive the trace.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "lens_fixture.h"
#include "raytrace/general_intersection.h"
#include "raytrace/ray_start.h"
#include "raytrace/surface_step.h"
#include "raytrace/surface_trace.h"
#include "messages/raytrace.h"

namespace {

// Sag of a conic at squared radius r2. This form has no division by c, so a plane (c = 0) gives 0.
// The radicand must not be negative, or the result is NaN.
double conic(double r2, double c, double k)
{
    return r2 * c / (1.0 + std::sqrt(1.0 - (1.0 + k) * c * c * r2));
}

// Root of z0 + t m = sag(x0 + t k, y0 + t l) by plain bisection on [a, b].
double bisect_root(const std::function<double(double, double)>& sag, double x0, double y0,
                   double z0, double k, double l, double m, double a, double b)
{
    // Signed z distance from the surface to the ray at length t. The ends a and b must bracket a
    // single root, since no sign check is made here.
    auto f = [&](double t) { return z0 + t * m - sag(x0 + t * k, y0 + t * l); };
    double fa = f(a);
    // Each pass replaces the end whose sign matches the midpoint. Two hundred halvings shrink the
    // interval to the limit of double precision.
    for (int i = 0; i < 200; ++i) {
        const double c = 0.5 * (a + b), fc = f(c);
        if ((fc < 0) == (fa < 0)) {
            a = c;
            fa = fc;
        } else {
            b = c;
        }
    }
    return 0.5 * (a + b);
}

TEST(GeneralIntersection, AsphereMeetsTheRootOfItsSag)
{
    test_lens t(3);
    t[0].th = 10;
    // The index is the power of r squared: entry 2 multiplies r^4 and entry 3 multiplies r^6,
    // matching the sag lambda below.
    std::vector<double> coef = {0, 0, 2e-4, -3e-6};
    asphere_record rec{};
    rec.asp = 1;
    rec.working_count = 4;
    rec.working = coef.data();
    t[1].asphere = &rec;
    t[1].cv = 0.04;
    t[1].cc = -1.2;
    t[1].srftyp = 5;
    auto sag = [&](double x, double y) {
        const double r2 = x * x + y * y;
        return conic(r2, 0.04, -1.2) + 2e-4 * r2 * r2 - 3e-6 * r2 * r2 * r2;
    };
    for (double h : {0.0, 2.0, 5.0, 8.0}) {
        ray_record r{};
        r.fbx = 0.2 * h;
        r.fby = h;
        r.fx = -0.03;
        r.fy = 0.05;
        r.ep_y = 1;
        r.mode = 8;
        start_ray_explicit(&r);
        // Saved before the trace, which overwrites the ray; the bisection needs the starting point
        // and direction.
        const double x0 = r.x, y0 = r.y, z0 = r.z, k = r.k, l = r.l, m = r.m;
        trace_to_next_surface(&r, nullptr);
        ASSERT_EQ(r.err, 0) << h;
        // The vertex lies 10 along the axis, so 5 to 20 leaves room for the sag and the slant of
        // the ray.
        const double tr = bisect_root(sag, x0, y0, z0, k, l, m, 5, 20);
        EXPECT_NEAR(r.step, tr, 1e-9) << h;
        EXPECT_NEAR(r.z, sag(r.x, r.y), 1e-9) << h;
    }
    // The lens was declared before rec and is destroyed after it, so the pointer is cleared first.
    t[1].asphere = nullptr;
}

// Callback for the plane z = 1: slot 4 holds z, slot 7 receives F = z - 1 and slots 8 to 10
// receive its gradient (0, 0, 1).
void plane_at_one(void** block)
{
    *static_cast<double*>(block[7]) = *static_cast<double*>(block[4]) - 1.0;
    *static_cast<double*>(block[8]) = 0.0;
    *static_cast<double*>(block[9]) = 0.0;
    *static_cast<double*>(block[10]) = 1.0;
}
// F stays 1 with a zero gradient, so a Newton step would divide by zero and no root exists. The
// intersection must report a miss.
void flat_gradient(void** block)
{
    *static_cast<double*>(block[7]) = 1.0;
    *static_cast<double*>(block[8]) = 0.0;
    *static_cast<double*>(block[9]) = 0.0;
    *static_cast<double*>(block[10]) = 0.0;
}

TEST(GeneralIntersection, UserDefinedPlaneIsMetByTheFirstNewtonStep)
{
    test_lens t(3);
    double coefs[1] = {0};
    user_surface_record rec{};
    rec.ustyp = 2;
    rec.ut = coefs;
    rec.sag_proc = reinterpret_cast<void*>(&plane_at_one);
    t[1].user_surface = &rec;
    t[1].srftyp = 10;
    ray_record r = ray_at(t, 0.5, -0.5, -3.0, 0.0, 0.6, 0.8);
    r.sfc = 1;
    intersect_general_surface(&t[1], &r, 0, 0, 0);
    ASSERT_EQ(r.err, 0);
    EXPECT_NEAR(r.z, 1.0, 1e-15);
    // At z = -3, F is -4 and its slope along the ray is 0.8, so the first step is 5. That moves y
    // from -0.5 to 2.5 and z to 1; a linear F needs no second step.
    EXPECT_NEAR(r.step, 4.0 / 0.8, 1e-14);
    EXPECT_NEAR(r.y, -0.5 + 5.0 * 0.6, 1e-14);

    rec.sag_proc = reinterpret_cast<void*>(&flat_gradient);
    ray_record bad = ray_at(t, 0.5, -0.5, -3.0, 0.0, 0.6, 0.8);
    intersect_general_surface(&t[1], &bad, 0, 0, 0);
    EXPECT_EQ(bad.err, msg_ray_misses_surface);
    t[1].user_surface = nullptr;
}

TEST(GeneralIntersection, FallbackRootFinders)
{
    test_lens t(3);
    t.set_curvature(1, 0.05);  // sphere; the sag is evaluated by the fallback as for any surface
    ray_record r = ray_at(t, 0, 2, -5, 0, 0, 1);
    double lo = 3.0, hi = 3.0;
    EXPECT_EQ(bracket_surface_root(&t[1], &r, &lo, &hi), 0);  // lo = hi
    // The crossing is at t = 5 + sag(0, 2).
    const double root = 5 + conic(4, 0.05, 0);
    // The root is about 5.1003, outside [1, 2], so the bracket has to grow before it encloses the
    // crossing.
    lo = 1.0;
    hi = 2.0;
    ASSERT_EQ(bracket_surface_root(&t[1], &r, &lo, &hi), 1);
    EXPECT_LE(lo, root);
    EXPECT_GE(hi, root);
    ASSERT_EQ(refine_surface_root(&t[1], &r, lo, hi, 1e-12), 0);
    EXPECT_NEAR(r.step, root, 1e-10);
    EXPECT_EQ(r.nn, 1.0);
    EXPECT_EQ(r.z, -5.0);  // the position is not moved
    // F(lo) exactly 0 returns lo at once.
    ray_record on = ray_at(t, 0, 0, -2, 0, 0, 1);
    // At t = 2 this axial ray is at the vertex, where z and the sag are both 0.
    ASSERT_EQ(refine_surface_root(&t[1], &on, 2.0, 7.0, 1e-12), 0);
    EXPECT_EQ(on.step, 2.0);
    // No sign change: -3141.
    EXPECT_EQ(refine_surface_root(&t[1], &r, 0.0, 1.0, 1e-12), msg_ray_misses_surface);
}

TEST(GeneralIntersection, FresnelRayLiesOnTheSubstrateWithTheFacetNormal)
{
    test_lens t(3);
    t[0].th = 5;
    t.set_curvature(1, 0.05);
    t[1].frn = 1;
    t[1].fcv = 0.0;
    t.set_index(1, 1.5);
    ray_record r{};
    r.fby = 3;
    r.ep_y = 1;
    r.mode = 8;
    start_ray_explicit(&r);
    trace_to_next_surface(&r, nullptr);
    ASSERT_EQ(r.err, 0);
    EXPECT_NEAR(r.z, 0.0, 1e-15);  // on the flat substrate
    // The facet normal follows the 0.05 curvature, not the flat substrate: at y = 3 its sine is
    // 0.05 * 3 = 0.15, leaving a z part of about 0.9887. nn is the squared length of the normal,
    // hence the square roots.
    const double nz = std::sqrt(1 - 0.0025 * 9);
    EXPECT_NEAR(r.ny / std::sqrt(r.nn), -0.15, 1e-12);
    EXPECT_NEAR(r.nz / std::sqrt(r.nn), nz, 1e-12);
    EXPECT_LT(r.l, 0.0);  // bent toward the axis like the full lens surface
}

TEST(GeneralIntersection, GroupRootChoiceTakesTheNearerAcceptedRoot)
{
    test_lens t(3);
    t.set_curvature(1, 0.1);  // radius 10, centred at z = 10
    ray_record r = ray_at(t, 0, 0, -5, 0, 0, 1);
    // The sphere crosses the axis at z = 0 and z = 20, which are 5 and 25 away from the start.
    // With grp_last different from grp_member, the nearer one is accepted.
    r.in_group = 1;
    r.grp_member = 1;
    r.grp_last = 0;
    trace_surface(&t[1], &r, nullptr);
    ASSERT_EQ(r.err, 0);
    EXPECT_NEAR(r.z, 0.0, 1e-14);
    // Leaving the vertex, the same member cannot be met again at zero distance: the far side is.
    r.grp_last = 1;
    // The ray is deliberately not reset: it starts at z = 0, where the roots are 0 and 20, and
    // grp_last = 1 marks this member as the one just left.
    trace_surface(&t[1], &r, nullptr);
    ASSERT_EQ(r.err, 0);
    EXPECT_NEAR(r.z, 20.0, 1e-12);
    EXPECT_LT(r.cosi, 0.0);  // the second root negates the incidence term
}

}  // namespace
