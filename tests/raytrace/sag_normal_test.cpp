/*
 * Checks the height (sag) and unit normal that surface_sag_normal gives at a point (x, y) for each
 * surface form set up here, from spheres to splines and measured deformations. Heights are
 * compared with formulas written out independently in the tests. Normals are mostly checked
 * against the slopes of the returned heights, so the two outputs must agree with each other.
 * Points beyond a surface's reach have their own expected fallback values. Records hung on a
 * surface are locals of the test, so the surface's pointer is reset before they go away.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "lens_fixture.h"
#include "raytrace/geometry/sag_normal.h"
#include "raytrace/user_surface_call.h"

namespace {

// Sag of a conic with curvature c and conic constant k at squared radius r2. This form does not
// divide by c, so c = 0 gives a plane. The root must stay real: callers keep (1 + k) c^2 r2 at or
// below 1.
double conic(double r2, double c, double k)
{
    return r2 * c / (1.0 + std::sqrt(1.0 - (1.0 + k) * c * c * r2));
}

// The result starts zeroed, so no value from an earlier call can pass for an answer.
sag_normal_result sag_at(const surface_record& s, double x, double y)
{
    sag_normal_result r{};
    surface_sag_normal(&s, x, y, &r);
    return r;
}

// The unit normal from central differences of the sag.
void expect_normal_matches_sag(const surface_record& s, double x, double y, const char* label)
{
    // The truncation error of a central difference goes with h^2, about 1e-10 here, and rounding
    // in the sag is divided by 2e-5; for the gentle surfaces used, both stay well under the 1e-7
    // allowed below.
    const double h = 1e-5;
    const double zx = (sag_at(s, x + h, y).z - sag_at(s, x - h, y).z) / (2 * h);
    const double zy = (sag_at(s, x, y + h).z - sag_at(s, x, y - h).z) / (2 * h);
    const double len = std::sqrt(zx * zx + zy * zy + 1.0);
    const sag_normal_result r = sag_at(s, x, y);
    // A surface z(x, y) has the normal (-zx, -zy, 1) over its length, so nz is positive by
    // convention.
    EXPECT_NEAR(r.nx, -zx / len, 1e-7) << label;
    EXPECT_NEAR(r.ny, -zy / len, 1e-7) << label;
    EXPECT_NEAR(r.nz, 1.0 / len, 1e-7) << label;
    EXPECT_EQ(r.outside, 0) << label;
}

// Curvature 0.1 is a radius of 10. Inside it the unit normal is (-cv x, -cv y, sqrt(1 - cv^2
// r^2)), which at (3, 4) is (-0.3, -0.4, 0.866).
TEST(SagNormal, SphereClosedFormAndBeyondItsHemisphere)
{
    test_lens t(3);
    t.set_curvature(1, 0.1);
    const sag_normal_result r = sag_at(t[1], 3, 4);
    // r^2 = 25, q = 0.75: z = 2.5 / (1 + sqrt 0.75).
    EXPECT_NEAR(r.z, 2.5 / (1 + std::sqrt(0.75)), 1e-15);
    EXPECT_NEAR(r.z, 1.3397460, 1e-7);
    EXPECT_NEAR(r.nx, -0.3, 1e-15);
    EXPECT_NEAR(r.ny, -0.4, 1e-15);
    EXPECT_NEAR(r.nz, 0.8660254, 1e-7);
    EXPECT_EQ(r.outside, 0);

    // Here 1 - 0.01 * 101 is negative, so the sphere has no point. The result is flagged outside,
    // with the radius 10 as height and the normal along the axis.
    const sag_normal_result beyond = sag_at(t[1], 10, 1);  // r^2 = 101
    EXPECT_EQ(beyond.outside, 1);
    EXPECT_DOUBLE_EQ(beyond.z, 10.0);
    EXPECT_EQ(beyond.nx, 0.0);
    EXPECT_EQ(beyond.ny, 0.0);
    EXPECT_EQ(beyond.nz, 1.0);
}

TEST(SagNormal, PlaneAndParaboloid)
{
    test_lens t(3);
    for (double x : {-7.0, 0.0, 3.5}) {
        const sag_normal_result p = sag_at(t[1], x, 2.0);
        EXPECT_EQ(p.z, 0.0);
        EXPECT_EQ(p.nz, 1.0);
    }
    // A conic constant of -1 turns the root into 1, leaving z = cv r^2 / 2, for example 16 at r =
    // 40.
    t.set_curvature(1, 0.02, -1.0);
    for (double r : {0.0, 1.0, 7.5, 40.0}) {
        // The factors 0.6 and 0.8 put the point at radius r but off both axes.
        const sag_normal_result p = sag_at(t[1], r * 0.6, r * 0.8);
        EXPECT_NEAR(p.z, 0.02 * r * r / 2, 1e-13 * (1 + r * r)) << r;
    }
}

TEST(SagNormal, ConicBeyondItsRimGivesTheRimSag)
{
    test_lens t(3);
    t.set_curvature(1, 0.1, 0.5);  // q = 1 - 1.5 * 0.01 r^2 < 0 beyond r = 8.16
    const sag_normal_result r = sag_at(t[1], 9, 0);
    EXPECT_EQ(r.outside, 0);
    // At the rim the root is zero and z = cv r^2, with r^2 = 1 / (1.5 * 0.01), which gives 6.667.
    // Unlike the sphere, this conic is not flagged outside.
    EXPECT_DOUBLE_EQ(r.z, 1.0 / (1.5 * 0.1));
}

// One asphere form: the values that select and shape it on the surface record, its coefficients in
// the order the record stores them, and the height they must produce.
struct asphere_case {
    const char* name;
    int kind;
    int srftyp;
    int toric;
    double cv, cc, cvx, ccx;
    std::vector<double> coef;
    std::function<double(double, double)> sag;  // independent formula
};

// The lambdas show how each kind reads its coefficients: which term an index belongs to, and
// whether the conic base counts. Many cases set cv and cc even where the formula leaves them out,
// so a base added by mistake would show up.
TEST(SagNormal, EveryAsphereKindAgainstItsFormulaAndItsSlopes)
{
    const double cv = 0.05, cc = -0.5, cvx = 0.03, ccx = 0.4;
    const std::vector<asphere_case> cases = {
        {"plain",
         0,
         5,
         0,
         cv,
         cc,
         0,
         0,
         {0, 0, 1e-4, -2e-6, 0, 0},
         [&](double x, double y) {
             // Coefficient i multiplies r^(2i), so the entries at 2 and 3 give the r^4 and r^6
             // terms.
             double r2 = x * x + y * y;
             return conic(r2, cv, cc) + 1e-4 * r2 * r2 - 2e-6 * r2 * r2 * r2;
         }},
        {"ASR",
         1,
         5,
         0,
         cv,
         cc,
         0,
         0,
         {0.01, 0.002, 1e-5},
         [&](double x, double y) {
             double r2 = x * x + y * y;
             return conic(r2, cv, cc) + 0.01 + 0.002 * r2 + 1e-5 * r2 * r2;
         }},
        {"ZSR",
         9,
         5,
         0,
         cv,
         cc,
         0,
         0,
         {0.0, -0.001, 3e-5},
         [&](double x, double y) {
             double r2 = x * x + y * y;
             return conic(r2, cv, cc) - 0.001 * r2 + 3e-5 * r2 * r2;
         }},
        {"ARA",
         11,
         5,
         0,
         cv,
         cc,
         0,
         0,
         {0.0, 0.001, 0.002, -1e-4},
         [&](double x, double y) {
             // Here coefficient i goes with r^i, odd powers included.
             double r2 = x * x + y * y, r = std::sqrt(r2);
             return conic(r2, cv, cc) + 0.001 * r + 0.002 * r2 - 1e-4 * r2 * r;
         }},
        {"ISR",
         3,
         5,
         0,
         cv,
         cc,
         0,
         0,
         {1e-3, -2e-4},
         [&](double x, double y) {
             // The first coefficient already belongs to r^3, the next to r^4.
             double r2 = x * x + y * y, r = std::sqrt(r2);
             return conic(r2, cv, cc) + 1e-3 * r2 * r - 2e-4 * r2 * r2;
         }},
        {"ASX",
         2,
         5,
         0,
         cv,
         cc,
         0,
         0,
         {0.01, 0.02, -0.03, 0.001, 0.002, 0.003},
         [](double x, double y) {
             // The polynomial alone makes the height; cv and cc must have no effect.
             return 0.01 + 0.02 * x - 0.03 * y + 0.001 * x * x + 0.002 * x * y + 0.003 * y * y;
         }},
        {"ZSX",
         10,
         5,
         0,
         cv,
         cc,
         0,
         0,
         {0.01, 0.02, -0.03, 0.001, 0.002, 0.003, 0.0, 1e-4},
         [&](double x, double y) {
             // The same polynomial order as ASX but on top of the conic, continued to the cubic
             // terms: index 6 is x^3, left at zero, and index 7 is x^2 y.
             return conic(x * x + y * y, cv, cc) + 0.01 + 0.02 * x - 0.03 * y + 0.001 * x * x +
                    0.002 * x * y + 0.003 * y * y + 1e-4 * x * x * y;
         }},
        {"AXA",
         12,
         5,
         0,
         cv,
         cc,
         0,
         0,
         {0.0, 0.02, 0.01, 0.001, 0.002, 0.003},
         [](double x, double y) {
             // Absolute values make the surface symmetric about both axes, and the conic base is
             // left out.
             double X = std::fabs(x), Y = std::fabs(y);
             return 0.02 * X + 0.01 * Y + 0.001 * X * X + 0.002 * X * Y + 0.003 * Y * Y;
         }},
        {"BIC",
         6,
         8,
         0,
         cv,
         cc,
         cvx,
         ccx,
         {1e-4, 2e-4, 1e-6, -1e-6},
         [&](double x, double y) {
             // Both sections share one root, x with cvx and ccx, y with cv and cc. The
             // coefficients alternate between x and y, cubic terms first.
             double q = 1 - (1 + ccx) * cvx * cvx * x * x - (1 + cc) * cv * cv * y * y;
             double X = std::fabs(x), Y = std::fabs(y);
             return (cvx * x * x + cv * y * y) / (1 + std::sqrt(q)) + 1e-4 * X * X * X +
                    2e-4 * Y * Y * Y + 1e-6 * X * X * X * X - 1e-6 * Y * Y * Y * Y;
         }},
        {"CNR",
         7,
         8,
         0,
         0,
         0,
         0,
         0,
         {0.3, 1e-3, 1e-4},
         [](double x, double y) {
             double r = std::sqrt(x * x + y * y);
             return 0.3 * r + 1e-3 * r * r * r + 1e-4 * r * r * r * r;
         }},
        {"CNX",
         8,
         8,
         0,
         0,
         0,
         0,
         0,
         {0.3, 2.0, 3.0, 1e-3, 2e-3},
         [](double x, double y) {
             // The first three coefficients are a slope and the two half-axes 2 and 3 of an
             // elliptical cone; the cubic terms follow.
             return 0.3 * std::sqrt(x * x / 4 + y * y / 9) + 1e-3 * std::fabs(x * x * x) +
                    2e-3 * std::fabs(y * y * y);
         }},
        {"TRX",
         4,
         6,
         2,
         cv,
         0,
         cvx,
         ccx,
         {1e-4, 1e-5},
         [&](double x, double y) {
             double zp =
                 conic(x * x, cvx, ccx) + 1e-4 * std::fabs(x * x * x) + 1e-5 * x * x * x * x;
             // The x profile zp is swept in y on a circle about z = 1/cv: (1/cv - z)^2 + y^2 =
             // (1/cv - zp)^2, solved for the root that gives z = zp at y = 0.
             return (1 - std::sqrt((1 - cv * zp) * (1 - cv * zp) - cv * cv * y * y)) / cv;
         }},
        {"TRY",
         5,
         6,
         1,
         cv,
         cc,
         cvx,
         0,
         {2e-4},
         [&](double x, double y) {
             double zp = conic(y * y, cv, cc) + 2e-4 * std::fabs(y * y * y);
             // The mirror image of the case above: the profile lies in y, and cvx sweeps it along
             // x.
             return (1 - std::sqrt((1 - cvx * zp) * (1 - cvx * zp) - cvx * cvx * x * x)) / cvx;
         }},
    };
    // The points have mixed signs to exercise the absolute values, and stay off x = 0 and y = 0,
    // where terms in |x| or |y| have a kink that a central difference would straddle.
    const double points[][2] = {{1.2, -0.7}, {-2.1, 1.6}, {0.4, 3.0}};
    for (const asphere_case& k : cases) {
        test_lens t(3);
        surface_record& s = t[1];
        // The record points into this copy, so it has to live as long as the surface uses the
        // record.
        std::vector<double> coef = k.coef;
        asphere_record rec{};
        rec.asp = static_cast<uint8_t>(k.kind);
        rec.working_count = static_cast<int16_t>(coef.size());
        rec.working = coef.data();
        s.asphere = &rec;
        s.srftyp = static_cast<int16_t>(k.srftyp);
        s.toric = static_cast<uint8_t>(k.toric);
        s.cv = k.cv;
        s.cc = k.cc;
        s.cvx = k.cvx;
        s.ccx = k.ccx;
        for (const auto& p : points) {
            EXPECT_NEAR(sag_at(s, p[0], p[1]).z, k.sag(p[0], p[1]), 1e-12)
                << k.name << " at " << p[0] << ", " << p[1];
            expect_normal_matches_sag(s, p[0], p[1], k.name);
        }
        // Unhooked while rec is still alive, since t is destroyed after it and would otherwise
        // hold a dangling pointer.
        s.asphere = nullptr;
    }
}

TEST(SagNormal, ToricCylinderAndAxaSymmetry)
{
    test_lens t(3);
    surface_record& s = t[1];
    // Plain toric: y profile of cv, swept along x with cvx.
    s.cv = 0.04;
    s.cvx = 0.02;
    s.toric = 1;
    s.srftyp = 6;
    const double x = 3, y = 2;
    const double zp = conic(y * y, 0.04, 0);
    // The y profile swept along x on a circle about z = 1/cvx.
    const double ref =
        (1 - std::sqrt((1 - 0.02 * zp) * (1 - 0.02 * zp) - 0.02 * 0.02 * x * x)) / 0.02;
    EXPECT_NEAR(sag_at(s, x, y).z, ref, 1e-13);
    expect_normal_matches_sag(s, x, y, "toric");
    // Cylinder: no change along x.
    s.cvx = 0;
    // With cvx = 0 the sweep formula above would divide by zero, so the expected height is the
    // bare y profile.
    s.srftyp = 3;
    EXPECT_NEAR(sag_at(s, 5, y).z, conic(y * y, 0.04, 0), 1e-14);
    EXPECT_NEAR(sag_at(s, -5, y).z, conic(y * y, 0.04, 0), 1e-14);
    EXPECT_NEAR(sag_at(s, 5, y).nx, 0.0, 1e-15);
    expect_normal_matches_sag(s, 1.5, y, "cylinder");
}

// Height and normal come from different curvatures here, fcv and cv, so the normal is not the
// slope of the returned height and expect_normal_matches_sag cannot be used.
TEST(SagNormal, FresnelTakesTheSubstrateSagAndTheFullSurfacesNormal)
{
    test_lens t(3);
    surface_record& s = t[1];
    t.set_curvature(1, 0.05);
    s.frn = 1;
    s.fcv = 0.0;
    sag_normal_result r = sag_at(s, 2, 1);
    EXPECT_EQ(r.z, 0.0);
    // The normal of the sphere of cv at (2, 1): (-cv x, -cv y, sqrt(1 - cv^2 r^2)).
    const double nz = std::sqrt(1 - 0.0025 * 5);
    EXPECT_NEAR(r.nx, -0.1, 1e-14);
    EXPECT_NEAR(r.ny, -0.05, 1e-14);
    EXPECT_NEAR(r.nz, nz, 1e-14);
    s.fcv = 0.01;
    EXPECT_NEAR(sag_at(s, 2, 1).z, conic(5, 0.01, 0), 1e-15);
}

// A user surface F = z - a (x^2 + y^2) with a = ut[1].
void paraboloid_function(void** block)
{
    // Slots 2 to 4 point to the coordinates and slot 6 to the coefficients; slot 7 takes F and
    // slots 8 to 10 its derivatives in x, y and z.
    const double x = *static_cast<double*>(block[2]), y = *static_cast<double*>(block[3]);
    const double z = *static_cast<double*>(block[4]);
    const double a = static_cast<double*>(block[6])[1];
    *static_cast<double*>(block[7]) = z - a * (x * x + y * y);
    *static_cast<double*>(block[8]) = -2 * a * x;
    *static_cast<double*>(block[9]) = -2 * a * y;
    *static_cast<double*>(block[10]) = 1.0;
}
int calls = 0;
// F stays at 1 with no slope in z, so no step in z can bring it to zero.
void flat_failing_function(void** block)
{
    ++calls;
    *static_cast<double*>(block[7]) = 1.0;
    *static_cast<double*>(block[10]) = 0.0;
}

TEST(SagNormal, UserDefinedSagSolvesTheImplicitFunction)
{
    test_lens t(3);
    surface_record& s = t[1];
    // The function reads its coefficient at index 1, so entry 0 is only a filler and the count is
    // 1.
    double coefs[2] = {0, 0.03};
    user_surface_record rec{};
    rec.ustyp = 2;
    rec.count = 1;
    rec.ut = coefs;
    rec.sag_proc = reinterpret_cast<void*>(&paraboloid_function);
    s.user_surface = &rec;
    s.srftyp = 10;
    const sag_normal_result r = sag_at(s, 2, -1);
    EXPECT_EQ(r.outside, 0);
    // F = 0 at z = 0.03 * (4 + 1) = 0.15.
    EXPECT_NEAR(r.z, 0.03 * 5, 1e-12);
    expect_normal_matches_sag(s, 2, -1, "user");

    calls = 0;
    rec.sag_proc = reinterpret_cast<void*>(&flat_failing_function);
    // The failed solve falls back to height 0 and an axial normal, flagged outside.
    const sag_normal_result bad = sag_at(s, 2, -1);
    EXPECT_EQ(bad.outside, 1);
    EXPECT_EQ(bad.z, 0.0);
    EXPECT_EQ(bad.nz, 1.0);
    EXPECT_EQ(calls, 1);  // fails at the first iteration
    s.user_surface = nullptr;
}

TEST(SagNormal, SplinePairProfileMeetsItsNodesAndClampsBeyond)
{
    test_lens t(3);
    surface_record& s = t[1];
    // Nodes of z = 0.01 r^2 + 0.001 r^3 on h = 0, 1, 2, 3 with M the second derivatives; the
    // slope array makes the segment end at Q[i]: P[i] H = Q[i] - Q[i-1] + H^2 (M[i-1]/6 + M[i]/3).
    double h[4] = {0, 1, 2, 3}, Q[4], M[4], P[4];
    for (int i = 0; i < 4; ++i) {
        Q[i] = 0.01 * h[i] * h[i] + 0.001 * h[i] * h[i] * h[i];
        M[i] = 0.02 + 0.006 * h[i];
    }
    P[0] = 0;
    // The node spacing H is 1 and drops out. For i = 1 this is 0.011 + 0.026 / 3 + 0.02 / 6 =
    // 0.023, the true slope 0.02 r + 0.003 r^2 at r = 1.
    for (int i = 1; i < 4; ++i) P[i] = (Q[i] - Q[i - 1]) + M[i] / 3 + M[i - 1] / 6;
    spline_record sp{};
    sp.sh = h;
    sp.ss = P;
    sp.curvature = M;
    sp.sag = Q;
    sp.point_count = 4;
    sp.kind = 13;
    s.spline = &sp;
    s.srftyp = 9;
    // A cubic is reproduced exactly by its cubic spline.
    for (double r : {0.5, 1.0, 1.7, 2.9}) {
        const sag_normal_result p = sag_at(s, r * 0.6, r * 0.8);
        EXPECT_NEAR(p.z, 0.01 * r * r + 0.001 * r * r * r, 1e-12) << r;
        EXPECT_EQ(p.outside, 0);
    }
    expect_normal_matches_sag(s, 1.1, 0.9, "spline");
    // Radius 4 lies past the last node at 3, so the height stays at that node's 0.09 + 0.027 =
    // 0.117 and the point is flagged.
    const sag_normal_result beyond = sag_at(s, 4, 0);
    EXPECT_EQ(beyond.outside, 1);
    EXPECT_NEAR(beyond.z, Q[3], 1e-12);
    s.spline = nullptr;
}

TEST(SagNormal, InterferogramGridAddsItsDeformation)
{
    test_lens t(3);
    surface_record& s = t[1];
    // A 3 x 3 grid over [-2, 2]^2 whose samples rise by 10 data units per column: with 20 units per
    // wave and a 0.5 um wavelength, the deformation is 0.25 um per 2 mm column = 1.25e-4 x + const.
    int32_t rows[3][3] = {{0, 10, 20}, {0, 10, 20}, {0, 10, 20}};
    // The row pointers refer to the array above, so later changes to rows reach the record without
    // further setup.
    int32_t* grid[3] = {rows[0], rows[1], rows[2]};
    interferogram_record ir{};
    ir.data_wavelength = 0.5;
    ir.data_scale = 1.0;  // x half-width relative to the half-height
    ir.itr = 2.0;
    ir.scale_size = 20.0;
    ir.its = 1.0;
    ir.grid = grid;
    ir.counts[0] = ir.counts[1] = 3;
    ir.no_data = 32767;
    s.interferogram = &ir;
    double d, gx, gy;
    ASSERT_EQ(interferogram_deformation(&s, 1.0, 0.5, &d, &gx, &gy), 0);
    // This is 0.75 waves; at 0.5e-3 mm per wave the deformation is 3.75e-4 mm.
    const double waves = (1.0 + 2.0) / 4.0 * 20.0 / 20.0;  // fraction of the width times 20 units
    EXPECT_NEAR(d, waves * 0.5e-3, 1e-15);
    EXPECT_NEAR(gx, 20.0 / 4.0 / 20.0 * 0.5e-3, 1e-15);
    EXPECT_NEAR(gy, 0.0, 1e-15);
    // On the plane the point moves by d along z and the normal tilts by the slope.
    const sag_normal_result r = sag_at(s, 1.0, 0.5);
    EXPECT_NEAR(r.z, d, 1e-15);
    // For a surface z(x, y) the ratio nx / nz is minus the slope in x.
    EXPECT_NEAR(r.nx / r.nz, -gx, 1e-15);
    // Outside the data area, a missing sample, or no wavelength: nothing is added.
    EXPECT_EQ(interferogram_deformation(&s, 2.5, 0, &d, &gx, &gy), 1);
    // The sample now equals no_data. The point (1.5, 1.5) lies in a cell that uses it, so one
    // missing corner is enough to reject the point.
    rows[0][2] = 32767;
    EXPECT_EQ(interferogram_deformation(&s, 1.5, 1.5, &d, &gx, &gy), 1);
    EXPECT_EQ(d, 0.0);
    // Restored so that the zero result below can come only from the missing wavelength, which
    // returns 0 rather than the 1 of a rejected point.
    rows[0][2] = 20;
    ir.data_wavelength = 0.0;
    EXPECT_EQ(interferogram_deformation(&s, 1.0, 0.5, &d, &gx, &gy), 0);
    EXPECT_EQ(d, 0.0);
    s.interferogram = nullptr;
}

}  // namespace
