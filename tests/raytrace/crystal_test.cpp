// Uniaxial crystals: the walk-off of the extraordinary ray in a plate against the textbook
// formula, the ordinary ray of the same plate, and the phase index of an oblique axis.
#include <gtest/gtest.h>

#include <cmath>

#include "lens/update_internal.h"
#include "raytrace/backward_trace.h"
#include "raytrace/media/crystal.h"
#include "raytrace/surface_step.h"
#include "tests/raytrace/lens_fixture.h"

namespace {

// A plate of thickness 10 after surface 1 with ordinary index no, extraordinary ne and the
// axis (0, 1, 1); air for 5 after it.
struct crystal_plate {
    test_lens t{4};
    std::array<double, 25> rne{};
    birefringence_record b{};
    crystal_plate(double no, double ne, bool extraordinary)
    {
        t.set_index(1, no);
        t[1].th = 10.0;
        t[2].th = 5.0;
        rne.fill(ne);
        b.rne = rne.data();
        b.cak = 0.0;
        b.cal = 1.0;
        b.cam = 1.0;
        b.axis[0] = 0.0;
        b.axis[1] = b.axis[2] = std::sqrt(0.5);
        b.bry = extraordinary ? 1 : 0;
        t[1].birefringence = &b;
    }
    ~crystal_plate() { t[1].birefringence = nullptr; }
    ray_record trace(int s)
    {
        ray_record r = ray_at(t, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0);
        for (int i = 0; i < s && r.err == 0; ++i) trace_to_next_surface(&r, nullptr);
        return r;
    }
};

}  // namespace

TEST(Crystal, CalcitePlateWalksTheExtraordinaryRayOff)
{
    const double no = 1.65836, ne = 1.48641;
    crystal_plate plate(no, ne, true);
    const ray_record in = plate.trace(1);
    ASSERT_EQ(in.err, 0);
    // Wave normal along the axis of the plate at 45 degrees to the optic axis:
    // 1 / n^2 = cos^2 / no^2 + sin^2 / ne^2.
    const double n = 1.0 / std::sqrt(0.5 / (no * no) + 0.5 / (ne * ne));
    EXPECT_EQ(in.kind, 2);
    EXPECT_NEAR(in.nloc, n, 1e-12);
    EXPECT_NEAR(in.nloc, 1.5653458, 1e-7);
    EXPECT_NEAR(in.vz, 1.0, 1e-15);
    // Walk-off: tan rho = (n^2 / 2) sin 2 theta (1 / no^2 - 1 / ne^2), theta = 45 degrees.
    const double tan_rho = 0.5 * n * n * (1.0 / (no * no) - 1.0 / (ne * ne));
    EXPECT_NEAR(in.l / in.m, tan_rho, 1e-12);
    EXPECT_NEAR(std::atan(tan_rho) * 180 / M_PI, -6.22239, 1e-5);
    EXPECT_EQ(in.medium_entry, 1);

    const ray_record out = plate.trace(2);
    ASSERT_EQ(out.err, 0);
    EXPECT_NEAR(out.y, 10.0 * tan_rho, 1e-10);
    EXPECT_NEAR(out.y, -1.090302, 1e-6);
    EXPECT_NEAR(out.m, 1.0, 1e-12);
    EXPECT_NEAR(out.l, 0.0, 1e-12);
    EXPECT_EQ(out.kind, 8);
    // The optical path is the phase index times the plate along the wave normal.
    EXPECT_NEAR(out.pth, 10.0 * n, 1e-10);
    EXPECT_NEAR(out.pth, 15.653458, 1e-6);
    // The kind of one surface is cleared by the next step.
    ray_record on = out;
    trace_to_next_surface(&on, nullptr);
    EXPECT_EQ(on.kind, 0);
}

TEST(Crystal, OrdinaryRayGoesStraightThroughThePlate)
{
    crystal_plate plate(1.65836, 1.48641, false);
    const ray_record in = plate.trace(1);
    EXPECT_EQ(in.kind, 1);
    const ray_record out = plate.trace(2);
    ASSERT_EQ(out.err, 0);
    EXPECT_NEAR(out.y, 0.0, 1e-15);
    EXPECT_NEAR(out.pth, 16.5836, 1e-10);
    EXPECT_EQ(out.kind, 7);
}

TEST(Crystal, ObliqueAxisFromAirAndTheAxisAlongTheNormal)
{
    {
        crystal_plate plate(1.5, 1.6, true);
        const ray_record in = plate.trace(1);
        ASSERT_EQ(in.err, 0);
        EXPECT_NEAR(in.nloc, 1.0 / std::sqrt(0.5 / 2.25 + 0.5 / 2.56), 1e-12);
        EXPECT_NEAR(in.nloc, 1.54758, 1e-5);
        EXPECT_NEAR(in.l, 0.06432, 1e-5);
        EXPECT_NEAR(in.m, 0.99793, 1e-5);
    }
    {
        // The axis along the normal: undeviated, phase index no.
        crystal_plate plate(1.5, 1.6, true);
        plate.b.axis[1] = 0.0;
        plate.b.axis[2] = 1.0;
        const ray_record in = plate.trace(1);
        ASSERT_EQ(in.err, 0);
        EXPECT_NEAR(in.nloc, 1.5, 1e-12);
        EXPECT_NEAR(in.m, 1.0, 1e-15);
    }
}

TEST(Crystal, UpdateKeepsTheAxisAsAUnitVector)
{
    crystal_plate plate(1.5, 1.6, true);
    struct axis_case {
        double cak, cal, cam, ux, uy, uz;
    };
    const double r = 1.0 / std::sqrt(2.0);
    const axis_case cases[] = {
        {0, 0, 0, 0, 1, 0},
        {0, 1, 1, 0, r, r},
        {3, 0, 4, 0.6, 0, 0.8},
        {0, 0, 1, 0, 0, 1},
    };
    for (const axis_case& c : cases) {
        plate.b.cak = c.cak;
        plate.b.cal = c.cal;
        plate.b.cam = c.cam;
        surface_refresh(1, refresh_j_crystal);
        EXPECT_NEAR(plate.b.axis[0], c.ux, 1e-15);
        EXPECT_NEAR(plate.b.axis[1], c.uy, 1e-15);
        EXPECT_NEAR(plate.b.axis[2], c.uz, 1e-15);
        if (c.cak == 0 && c.cal == 0 && c.cam == 0) {
            EXPECT_EQ(plate.b.cal, 1.0) << "an axis (0, 0, 0) is entered as (0, 1, 0)";
        }
    }
}

TEST(Crystal, BackwardTraceRetracesTheWalkOff)
{
    const double no = 1.65836, ne = 1.48641;
    crystal_plate plate(no, ne, true);
    plate.t[2].ap = 2.0;
    const ray_record fwd = plate.trace(2);
    ASSERT_EQ(fwd.err, 0);
    // From the exit face straight back (the start stands in the crystal's ordinary medium).
    ASSERT_EQ(reverse_skip_links(-1), 0);
    ray_record back = ray_at(plate.t, 0, 0, 0, 0, 0, 1);
    reverse_trace_from_stop(&back, 2, 0.0, fwd.y / 2.0, 0.0, fwd.y / 2.0, nullptr);
    reverse_skip_links(1);
    ASSERT_EQ(back.err, 0);
    EXPECT_EQ(back.sfc, 1);
    EXPECT_NEAR(back.y, 0.0, 1e-10);
    EXPECT_NEAR(back.m, 1.0, 1e-12);
    EXPECT_NEAR(back.pth, fwd.pth, 1e-10);
}

TEST(Crystal, GratingOnACurvedCrystalSurfaceBendsByTheTangentialGradientOfItsPhase)
{
    // The ordinary wave at a ruled sphere of radius 20 (gsp 0.001, order 1, 0.5 um), hit off
    // both meridians: n' Kt' = n Kt + (m lambda / gsp) (y - (y.N) N), N the unit normal.
    crystal_plate plate(1.5, 1.6, false);
    wavelength_row rows[1] = {{0.5, 1.0}};
    wavelength_row* saved = wavelengths;
    wavelengths = rows;
    plate.t.set_curvature(1, 1.0 / 20);
    plate.t[1].gsp = 0.001;
    plate.t[1].dor = 1;
    const double K[3] = {0.0, 0.0, 1.0};
    ray_record r = ray_at(plate.t, 8.0, 8.0, 0.0, K[0], K[1], K[2]);
    trace_to_next_surface(&r, nullptr);
    ASSERT_EQ(r.err, 0);
    const double N[3] = {-r.x / 20, -r.y / 20, (20 - r.z) / 20};
    const double g[3] = {0.0, 0.5e-3 / 0.001, 0.0};
    double T[3], NK = 0, Ng = 0;
    for (int i = 0; i < 3; ++i) {
        NK += N[i] * K[i];
        Ng += N[i] * g[i];
    }
    for (int i = 0; i < 3; ++i) T[i] = ((K[i] - NK * N[i]) + (g[i] - Ng * N[i])) / 1.5;
    const double tn = std::sqrt(1 - T[0] * T[0] - T[1] * T[1] - T[2] * T[2]);
    EXPECT_NEAR(r.k, T[0] + tn * N[0], 1e-12);
    EXPECT_NEAR(r.l, T[1] + tn * N[1], 1e-12);
    EXPECT_NEAR(r.m, T[2] + tn * N[2], 1e-12);
    wavelengths = saved;
}

TEST(Crystal, GratingOnACrystalSurfaceAddsItsVectorAndItsWaves)
{
    // An ordinary crystal surface (bry 0, no 1.5) ruled with gsp 0.001 in order 1 at 0.5 um:
    // n' sin = lambda / d = 0.5, so sin = 1/3; at y = 0.002 the path grows by two waves.
    crystal_plate plate(1.5, 1.6, false);
    wavelength_row rows[1] = {{0.5, 1.0}};
    wavelength_row* saved = wavelengths;
    wavelengths = rows;
    plate.t[1].gsp = 0.001;
    plate.t[1].dor = 1;
    ray_record r = ray_at(plate.t, 0.0, 0.002, 0.0, 0.0, 0.0, 1.0);
    trace_to_next_surface(&r, nullptr);
    ASSERT_EQ(r.err, 0);
    EXPECT_EQ(r.kind, 1);
    EXPECT_NEAR(r.l, 1.0 / 3.0, 1e-12);
    EXPECT_NEAR(r.m, std::sqrt(8.0) / 3.0, 1e-12);
    EXPECT_NEAR(r.pth, 0.001, 1e-15);
    // Order 0 adds nothing: the plain ordinary refraction, and no path term.
    plate.t[1].dor = 0;
    ray_record oblique = ray_at(plate.t, 0.0, 0.002, 0.0, 0.0, 0.3, std::sqrt(1 - 0.09));
    trace_to_next_surface(&oblique, nullptr);
    ASSERT_EQ(oblique.err, 0);
    EXPECT_NEAR(oblique.l, 0.2, 1e-12);
    EXPECT_NEAR(oblique.pth, 0.0, 1e-15);
    wavelengths = saved;
}
