/*
 * Checks how a ray's direction changes at a surface, one call of refract_or_reflect at a time,
 * with no intersection search before it. The helper incident fills in what a surface step would
 * have found: the normal, its squared length, the cosine term and the medium the ray comes from.
 * The tests then read back direction, error code, medium pointer and reversal flag for refraction,
 * total reflection and mirrors. Since each call changes the record, a new incident ray is built
 * before the next one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "lens_fixture.h"
#include "raytrace/refraction.h"
#include "messages/raytrace.h"

namespace {

void cross(const double* a, const double* b, double* c)
{
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
}

// A ray in medium n1 meeting surface 1 (medium n2 behind) with normal N (any length) there.
ray_record incident(test_lens& t, const double* d, const double* n)
{
    ray_record r = ray_at(t, 0, 0, 0, d[0], d[1], d[2]);
    r.sfc = 1;
    // Both medium pointers start at the medium in front of the surface, so a later change of rnr
    // shows that the ray has crossed.
    r.rnl = r.rnr = t.s[0].rn;
    r.nx = n[0];
    r.ny = n[1];
    r.nz = n[2];
    // nn and cosi belong to the normal as given, not to a unit normal, so they have to be computed
    // from the same n.
    r.nn = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
    r.cosi = d[0] * n[0] + d[1] * n[1] + d[2] * n[2];
    return r;
}

// Snell's law as n1 (N x d) = n2 (N x d'). N stands on both sides, so its length cancels and the
// normals can stay unnormalised.
TEST(Refraction, SnellsLawInVectorFormForRandomDirections)
{
    test_lens t(3);
    t.set_index(0, 1.0);
    t.set_index(1, 1.5168);
    std::mt19937 gen(12345);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    int refracted = 0;
    for (int i = 0; i < 200; ++i) {
        double d[3] = {u(gen), u(gen), 0},
               n[3] = {u(gen) * 0.5, u(gen) * 0.5, 0.2 + 2 * std::fabs(u(gen))};
        // If x and y alone are longer than 1, the root is held at 0 and the division below
        // shortens the vector: (0.9, 0.8, 0) has length 1.204 and becomes a unit vector square to
        // the axis.
        d[2] = std::sqrt(std::fmax(0.0, 1 - d[0] * d[0] - d[1] * d[1]));
        const double dl = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        if (dl < 0.1) continue;
        for (double& v : d) v /= dl;
        const bool swap = i % 2 == 1;  // glass to air for every second ray
        t.set_index(0, swap ? 1.5168 : 1.0);
        t.set_index(1, swap ? 1.0 : 1.5168);
        ray_record r = incident(t, d, n);
        refract_or_reflect(&t[1], &r);
        // Going from glass to air, some directions cannot refract; total reflection is the one
        // error accepted here.
        if (r.err != 0) {
            EXPECT_EQ(r.err, msg_ray_total_reflection);
            continue;
        }
        ++refracted;
        const double n1 = swap ? 1.5168 : 1.0, n2 = swap ? 1.0 : 1.5168;
        double out[3] = {r.k, r.l, r.m}, a[3], b[3];
        cross(n, d, a);
        cross(n, out, b);
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(n1 * a[j], n2 * b[j], 1e-12);
        EXPECT_NEAR(out[0] * out[0] + out[1] * out[1] + out[2] * out[2], 1.0, 1e-12);
        // The refracted ray stays on the far side of the surface.
        EXPECT_GT((out[0] * n[0] + out[1] * n[1] + out[2] * n[2]) * r.cosi, 0.0);
        EXPECT_EQ(r.rnr, t.s[1].rn);
    }
    // Keeps the test from passing with nearly all rays skipped as totally reflected.
    EXPECT_GT(refracted, 100);
}

// At 45 degrees from 1.5 into 1.0 the refracted sine would be 1.5 * 0.7071 = 1.06, so no refracted
// ray exists. Without the tir flag that is an error; with it the ray is reflected.
TEST(Refraction, TotalInternalReflectionAndTheTirFlag)
{
    test_lens t(3);
    t.set_index(0, 1.5);
    t.set_index(1, 1.0);
    const double s = std::sqrt(0.5);
    const double d[3] = {0, s, s}, n[3] = {0, 0, 1};
    ray_record r = incident(t, d, n);
    refract_or_reflect(&t[1], &r);
    EXPECT_EQ(r.err, msg_ray_total_reflection);
    EXPECT_EQ(r.l, s);  // not turned
    EXPECT_EQ(r.m, s);

    t[1].tir = 1;
    r = incident(t, d, n);
    refract_or_reflect(&t[1], &r);
    EXPECT_EQ(r.err, 0);
    EXPECT_NEAR(r.l, s, 1e-15);
    EXPECT_NEAR(r.m, -s, 1e-15);
    EXPECT_EQ(r.reversed, 1);
    EXPECT_EQ(r.rnr, t.s[0].rn);  // stays in the glass

    // A ray that could refract at a tir surface is an error.
    const double steep[3] = {0, 0.1, std::sqrt(0.99)};
    // Here the refracted sine would be 1.5 * 0.1 = 0.15, so the ray could pass.
    r = incident(t, steep, n);
    refract_or_reflect(&t[1], &r);
    EXPECT_EQ(r.err, msg_ray_not_reflected);
}

// With the normal of length 2, nn is 4 and cosi is 1.6. Reflection has to divide by nn: m = 0.8 -
// 2 * (1.6 / 4) * 2 = -0.8.
TEST(Refraction, MirrorNormalIncidenceAndEqualIndices)
{
    test_lens t(3);
    t.set_index(0, 1.0);
    t[1].gltyp = medium_kind::mirror;
    const double d[3] = {0.6, 0, 0.8}, n[3] = {0, 0, 2};  // unnormalised normal
    ray_record r = incident(t, d, n);
    refract_or_reflect(&t[1], &r);
    EXPECT_NEAR(r.k, 0.6, 1e-15);
    EXPECT_NEAR(r.m, -0.8, 1e-15);
    EXPECT_EQ(r.rnr, t.s[0].rn);
    EXPECT_EQ(r.reversed, 1);

    t[1].gltyp = 2;
    t.set_index(1, 1.5);
    const double axial[3] = {0, 0, 1};
    r = incident(t, axial, n);
    refract_or_reflect(&t[1], &r);
    EXPECT_EQ(r.k, 0.0);
    EXPECT_NEAR(r.m, 1.0, 1e-15);

    // With equal indices the direction has to come through unchanged to the last bit, hence the
    // exact comparison on an oblique ray.
    t.set_index(1, 1.0);
    r = incident(t, d, n);
    refract_or_reflect(&t[1], &r);
    EXPECT_EQ(r.k, 0.6);
    EXPECT_EQ(r.gamma, 0.0);
}

}  // namespace
