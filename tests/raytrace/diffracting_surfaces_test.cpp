#include <gtest/gtest.h>

#include <cmath>

#include "lens_fixture.h"
#include "raytrace/backward_trace.h"
#include "raytrace/surface_step.h"
#include "raytrace/surfaces/diffraction_efficiency.h"
#include "raytrace/surfaces/diffractive_phase.h"
#include "raytrace/trace_state.h"

namespace {

constexpr double d_line = 0.5876, f_line = 0.4861;
constexpr double deg = 57.29577951308232;

// A lens of its own with a wavelength table: object, one special surface at the object's
// vertex plane, a plane at distance `gap` behind it, the image.
struct special_lens {
    test_lens t{4};
    wavelength_row rows[3] = {{d_line, 1}, {f_line, 1}, {0.6563, 1}};
    wavelength_row* saved_rows;
    explicit special_lens(double gap = 100)
    {
        saved_rows = wavelengths;
        wavelengths = rows;
        t[1].th = gap;
        t[1].ap = t[2].ap = 1e3;
        lens.imsnbr = 3;
    }
    ~special_lens() { wavelengths = saved_rows; }
    special_lens(const special_lens&) = delete;
    special_lens& operator=(const special_lens&) = delete;
};

// A ray from (x, y, z) of surface 1's frame towards the point (tx, ty, tz), wavelength w.
ray_record ray_towards(const special_lens& L, double x, double y, double z, double tx, double ty,
                       double tz, int w = 0)
{
    const double dx = tx - x, dy = ty - y, dz = tz - z;
    const double r = std::sqrt(dx * dx + dy * dy + dz * dz);
    ray_record ray = ray_at(L.t, x, y, z, dx / r, dy / r, dz / r);
    ray.wvn = w;
    return ray;
}

// Where a ray standing at z = 0 of a frame crosses the axis (meridional).
double axis_crossing(const ray_record& r) { return r.z - r.y * r.m / r.l; }

TEST(Grating, OrdersInAirAndIntoGlassAndThePathOfTheRulings)
{
    struct row {
        int order;
        double n_after;
        double l;  // direction cosine after the grating; 0 marks an evanescent order
    };
    // sin(theta) = m * lambda / d for 600 lines/mm; into glass divided by the index.
    const row rows[] = {
        {1, 1.0, 0.35256}, {2, 1.0, 0.70512}, {3, 1.0, 0.0}, {1, 1.5168, 0.35256 / 1.5168}};
    for (const row& c : rows) {
        special_lens L;
        L.t[1].gsp = 1.0 / 600;
        L.t[1].gor = c.order;
        L.t.set_index(1, c.n_after);
        ray_record r = ray_at(L.t, 0, 1, 0, 0, 0, 1);
        trace_to_next_surface(&r, nullptr);
        if (c.l == 0.0) {
            EXPECT_EQ(r.err, ray_err_grating_normal) << c.order;
            continue;
        }
        ASSERT_EQ(r.err, 0) << c.order;
        EXPECT_NEAR(r.l, c.l, 1e-12) << c.order;
        EXPECT_NEAR(r.k * r.k + r.l * r.l + r.m * r.m, 1.0, 1e-12);
        // The rulings add m lambda y / gsp: 600 waves at y = 1 for order 1.
        EXPECT_NEAR(r.pth, c.order * 0.35256, 1e-12) << c.order;
    }
    special_lens L;
    L.t[1].gsp = 1.0 / 600;
    L.t[1].gor = 1;
    ray_record r = ray_at(L.t, 0, 1, 0, 0, 0, 1);
    trace_to_next_surface(&r, nullptr);
    EXPECT_NEAR(std::asin(r.l) * deg, 20.6440, 1e-4);
    L.t[1].gor = 2;
    r = ray_at(L.t, 0, 1, 0, 0, 0, 1);
    trace_to_next_surface(&r, nullptr);
    EXPECT_NEAR(std::asin(r.l) * deg, 44.8392, 1e-4);
}

TEST(Grating, OrderZeroRefractsPlainly)
{
    special_lens L;
    L.t[1].gsp = 0.01;
    L.t.set_index(1, 1.5);
    const double k0 = 0.2, l0 = 0.1, m0 = std::sqrt(1 - k0 * k0 - l0 * l0);
    ray_record r = ray_at(L.t, 0, 2, 0, k0, l0, m0);
    trace_to_next_surface(&r, nullptr);
    ASSERT_EQ(r.err, 0);
    EXPECT_NEAR(r.k, k0 / 1.5, 1e-12);  // Snell's law at a plane
    EXPECT_NEAR(r.l, l0 / 1.5, 1e-12);
    EXPECT_NEAR(r.pth, 0.0, 1e-15);
}

TEST(Grating, BlazedEfficiencyFollowsTheThinGratingSinc)
{
    // 100 lines/mm, depth computed for the first wavelength, air into glass, order 1.
    const double expected[2] = {0.99, 0.0};
    for (int w = 0; w < 2; ++w) {
        special_lens L;
        L.t[1].gsp = 0.01;
        L.t[1].gor = 1;
        L.t.set_index(1, 1.5168);
        ray_record r = ray_at(L.t, 0, 1, 0, 0, 0, 1);
        r.wvn = w;
        r.mode = trace_mode::printed;
        trace_to_next_surface(&r, nullptr);
        ASSERT_EQ(r.err, 0);
        if (w == 0) {
            EXPECT_NEAR(r.eff, expected[0], 0.01);
            EXPECT_LT(r.eff, 1.0);
        } else {
            const double x = 3.141592653589793 * (1 - d_line / f_line);
            const double sinc2 = std::pow(std::sin(x) / x, 2);
            EXPECT_NEAR(sinc2, 0.8645, 5e-4);
            EXPECT_NEAR(r.eff, sinc2, 0.01);
        }
    }
    // Rays of other modes carry no efficiency unless the spot switch asks for it.
    special_lens L;
    L.t[1].gsp = 0.01;
    L.t[1].gor = 1;
    L.t.set_index(1, 1.5168);
    ray_record r = ray_at(L.t, 0, 1, 0, 0, 0, 1);
    r.wvn = 1;
    trace_to_next_surface(&r, nullptr);
    EXPECT_EQ(r.eff, 1.0);
}

// A kind-0 diffractive surface with phase c0 + c1 r^2 at the design wavelength.
struct radial_doe {
    double coefficients[2];
    diffractive_record rec{};
    radial_doe(double c0, double c1) : coefficients{c0, c1}
    {
        rec.working_count = 2;
        rec.doe = diffractive_kind::even_radial;
        rec.dwv = d_line;
        rec.working = coefficients;
    }
};

TEST(DiffractiveSurface, PowerFocusesAtTheDesignWavelengthAndScalesWithWavelength)
{
    // Phase -0.005 r^2 is a thin lens of focal length 1 / (2 * 0.005) = 100 at 0.5876; at
    // another wavelength the focal length goes as dwv / lambda.
    const double focus[2] = {100.0, 100.0 * d_line / f_line};
    EXPECT_NEAR(focus[1], 120.880, 1e-3);
    for (int w = 0; w < 2; ++w) {
        special_lens L;
        radial_doe doe(0.0, -0.005);
        L.t[1].diffractive = &doe.rec;
        L.t[1].dor = 1;
        ray_record r = ray_at(L.t, 0, 1e-4, 0, 0, 0, 1);
        r.wvn = w;
        trace_to_next_surface(&r, nullptr);
        ASSERT_EQ(r.err, 0);
        EXPECT_NEAR(axis_crossing(r), focus[w], focus[w] * 1e-6);
    }
}

TEST(DiffractiveSurface, FlatPhaseRefractsPlainlyButAddsItsPath)
{
    special_lens L;
    radial_doe doe(0.002, 0.0);
    L.t[1].diffractive = &doe.rec;
    L.t[1].dor = 2;
    L.t.set_index(1, 1.5);
    const double k0 = 0.3, m0 = std::sqrt(1 - k0 * k0);
    ray_record r = ray_at(L.t, 1, 0, 0, k0, 0, m0);
    r.wvn = 1;
    trace_to_next_surface(&r, nullptr);
    ASSERT_EQ(r.err, 0);
    EXPECT_NEAR(r.k, k0 / 1.5, 1e-12);
    // (m / dwv) * phase * lambda.
    EXPECT_NEAR(r.pth, 2.0 / d_line * 0.002 * f_line, 1e-15);
}

TEST(DiffractiveSurface, ZernikeSurfaceActsInOrderZeroWhileTheReferenceIsAimed)
{
    special_lens L;
    radial_doe doe(0.0, -0.005);
    doe.rec.doe = diffractive_kind::radial_zernike;
    L.t[1].diffractive = &doe.rec;
    L.t[1].dor = 1;
    tracing_reference = 1;
    ray_record r = ray_at(L.t, 0, 1, 0, 0, 0, 1);
    r.mode = trace_mode::reference;
    trace_to_next_surface(&r, nullptr);
    tracing_reference = 0;
    ASSERT_EQ(r.err, 0);
    EXPECT_EQ(r.l, 0.0);
    EXPECT_EQ(r.pth, 0.0);
    EXPECT_EQ(L.t[1].dor, 1);
    // Without the aiming the same ray is bent.
    r = ray_at(L.t, 0, 1, 0, 0, 0, 1);
    r.mode = trace_mode::reference;
    trace_to_next_surface(&r, nullptr);
    EXPECT_NEAR(r.l, -0.01, 1e-6);
}

TEST(DiffractivePhase, GratingAndRadialSurfaceReportPhaseAndPeriods)
{
    special_lens L;
    radial_doe doe(0.0, -0.005);
    L.t[1].diffractive = &doe.rec;
    L.t[1].dor = 1;
    double phase, py, px;
    ASSERT_EQ(diffractive_phase_at(1, 1.0, 0.0, &phase, &py, &px), 0);
    // -0.005 / (0.5876 um in mm) waves; period lambda0 / (dphi/dy) = 0.0005876 / -0.01.
    EXPECT_NEAR(phase, -0.005 / 0.0005876, 1e-9);
    EXPECT_NEAR(phase, -8.50919, 1e-5);
    EXPECT_NEAR(py, -0.05876, 1e-12);
    EXPECT_EQ(px, 0.0);
    // Construction order 2 halves the phase and doubles the period.
    L.t[1].kco = 2;
    diffractive_phase_at(1, 1.0, 0.0, &phase, &py, &px);
    EXPECT_NEAR(phase, -0.005 / 0.0005876 / 2, 1e-9);
    EXPECT_NEAR(py, -0.05876 * 2, 1e-12);
    L.t[1].kco = 0;

    L.t[2].gsp = 0.01;
    L.t[2].gor = 1;
    diffractive_phase_at(2, 0.5, 3.0, &phase, &py, &px);
    EXPECT_NEAR(phase, 50.0, 1e-12);
    EXPECT_EQ(py, 0.01);
    EXPECT_EQ(px, 0.0);
    // A surface without diffracting data reports zeros.
    diffractive_phase_at(3, 0.5, 0.0, &phase, &py, &px);
    EXPECT_EQ(phase, 0.0);
}

// Virtual point at -100 and real point at +100 on the axis, order 1 at the first wavelength.
struct axial_hologram {
    hologram_record rec{};
    axial_hologram()
    {
        rec.hv1 = 1;
        rec.hor = 1;
        rec.hwv = d_line;
        rec.hz1 = -100;
        rec.hz2 = 100;
    }
};

TEST(Hologram, ImagesTheFirstConstructionPointOntoTheSecond)
{
    for (double h : {1.0, 10.0, 30.0}) {
        special_lens L;
        axial_hologram hoe;
        L.t[1].hologram = &hoe.rec;
        ray_record r = ray_towards(L, 0, 0, -100, 0, h, 0);
        trace_to_next_surface(&r, nullptr);
        ASSERT_EQ(r.err, 0) << h;
        EXPECT_NEAR(axis_crossing(r), 100.0, 1e-9) << h;
        // Path from P1 to the hologram, the hologram's phase, then on to P2.
        const double rest = std::hypot(r.y, 100.0 - r.z);
        EXPECT_NEAR(r.pth + rest, 200.0, 1e-9) << h;
    }
    // Near the axis at another wavelength: a lens of power 0.02 * lambda / hwv.
    special_lens L;
    axial_hologram hoe;
    L.t[1].hologram = &hoe.rec;
    ray_record r = ray_towards(L, 0, 0, -100, 0, 1e-4, 0, 1);
    trace_to_next_surface(&r, nullptr);
    ASSERT_EQ(r.err, 0);
    const double v = 1.0 / (0.02 * f_line / d_line - 0.01);
    EXPECT_NEAR(v, 152.782, 1e-3);
    EXPECT_NEAR(axis_crossing(r), v, 1e-4);
}

TEST(Hologram, FailsWithoutAConstructionWavelengthOrAtAConstructionPointHeight)
{
    special_lens L;
    axial_hologram hoe;
    L.t[1].hologram = &hoe.rec;
    hoe.rec.hwv = 0;
    ray_record r = ray_at(L.t, 0, 1, 0, 0, 0, 1);
    trace_to_next_surface(&r, nullptr);
    EXPECT_EQ(r.err, ray_err_miss);
    hoe.rec.hwv = d_line;
    hoe.rec.hz1 = 0;  // the plane surface lies at the first point's height
    r = ray_at(L.t, 0, 1, 0, 0, 0, 1);
    trace_to_next_surface(&r, nullptr);
    EXPECT_EQ(r.err, ray_err_miss);
}

TEST(PerfectLens, ParallelRaysGoToTheFocusWithEqualPaths)
{
    for (double h : {1.0, 5.0, 10.0, 20.0}) {
        special_lens L;
        profile_record pl{50.0, 0.0};
        L.t[1].profile = &pl;
        ray_record r = ray_at(L.t, 0, h, 0, 0, 0, 1);
        trace_to_next_surface(&r, nullptr);
        ASSERT_EQ(r.err, 0) << h;
        EXPECT_NEAR(r.l, -h / 50, 1e-12) << h;
        EXPECT_NEAR(r.y, 50 * h / std::sqrt(2500 - h * h), 1e-10) << h;
        EXPECT_NEAR(axis_crossing(r), 50.0, 1e-9) << h;
        EXPECT_NEAR(r.pth + std::hypot(r.y, 50.0), 50.0, 1e-10) << h;
        if (h == 10.0) {
            EXPECT_NEAR(r.y, 10.20621, 1e-5);
        }
    }
}

TEST(PerfectLens, UnitMagnificationImagesAPointWithEqualPaths)
{
    for (double aim : {-3.0, 0.0, 4.0, 12.0}) {
        special_lens L;
        profile_record pl{50.0, -1.0};
        L.t[1].profile = &pl;
        ray_record r = ray_towards(L, 0, -5, -100, 0, aim, 0);
        trace_to_next_surface(&r, nullptr);
        ASSERT_EQ(r.err, 0) << aim;
        const double t = (100.0 - r.z) / r.m;
        EXPECT_NEAR(r.y + t * r.l, 5.0, 1e-9) << aim;
        EXPECT_NEAR(r.pth + t, 2 * std::hypot(100.0, 5.0), 1e-9) << aim;
    }
    EXPECT_NEAR(2 * std::hypot(100.0, 5.0), 200.2498, 1e-4);
    // Magnification 1 passes every ray unchanged.
    special_lens L;
    profile_record pl{50.0, 1.0};
    L.t[1].profile = &pl;
    ray_record r = ray_at(L.t, 0, 3, 0, 0, 0.1, std::sqrt(0.99));
    trace_to_next_surface(&r, nullptr);
    EXPECT_EQ(r.l, 0.1);
    EXPECT_EQ(r.y, 3.0);
    EXPECT_EQ(r.gamma, 0.0);
}

// The backward trace turns a ray at each special surface so that the forward trace of the
// reversed ray comes back to the stop point it started from.
TEST(BackwardTrace, SpecialSurfacesAreUndoneByTheForwardTrace)
{
    enum { grating, doe, hologram, perfect };
    for (int kind : {grating, doe, hologram, perfect}) {
        special_lens L(20.0);
        radial_doe d(0.0, -0.005);
        axial_hologram hoe;
        profile_record pl{50.0, -1.0};
        L.t.set_index(1, 1.2);
        if (kind == grating) {
            L.t[1].gsp = 0.01;
            L.t[1].gor = 1;
        } else if (kind == doe) {
            L.t[1].diffractive = &d.rec;
            L.t[1].dor = 1;
        } else if (kind == hologram) {
            L.t[1].hologram = &hoe.rec;
        } else {
            L.t[1].profile = &pl;
        }
        L.t[2].ap = 4.0;
        ASSERT_EQ(reverse_skip_links(-1), 0);
        ray_record r = ray_at(L.t, 0, 0, 0, 0, 0, 1);
        reverse_trace_from_stop(&r, 2, 0.1, 0.5, 0.3, -0.2, nullptr);
        reverse_skip_links(1);
        ASSERT_EQ(r.err, 0) << kind;
        // Forward again from the point on surface 1 where the backward ray left it.
        r.sfc = 0;
        r.rnr = r.rnl = L.t[0].rn;
        r.pth = 0;
        trace_to_next_surface(&r, nullptr);
        trace_to_next_surface(&r, nullptr);
        ASSERT_EQ(r.err, 0) << kind;
        EXPECT_NEAR(r.x, 0.4, 1e-9) << kind;
        EXPECT_NEAR(r.y, 2.0, 1e-9) << kind;
    }
}

}  // namespace
