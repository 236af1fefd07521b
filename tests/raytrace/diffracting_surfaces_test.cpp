#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "lens_fixture.h"
#include "raytrace/backward_trace.h"
#include "raytrace/surface_step.h"
#include "raytrace/surfaces/diffraction_efficiency.h"
#include "raytrace/surfaces/diffractive_phase.h"
#include "raytrace/trace_state.h"
#include "messages/raytrace.h"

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
            EXPECT_EQ(r.err, msg_ray_evanescent_order) << c.order;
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

// A kind-1 diffractive surface with phase c2 y: the phase of rulings of spacing gsp when
// c2 = dwv / gsp (dwv in lens units).
struct linear_doe {
    double coefficients[3];
    diffractive_record rec{};
    explicit linear_doe(double gsp) : coefficients{0.0, 0.0, d_line * 0.001 / gsp}
    {
        rec.working_count = 3;
        rec.doe = diffractive_kind::xy_polynomial;
        rec.dwv = d_line;
        rec.working = coefficients;
    }
};

// Rays through a ruled sphere (rulings y = j gsp, gsp = 1 / lines), from S aimed at the point
// (ax, ay) of the sphere; into glass, or off a mirror from farther away.
struct ruled_sphere_ray {
    double cv;
    double lines;
    int order;
    bool mirror;
    double sx, sy, sz, ax, ay;
};

long double sphere_sag(long double cv, long double x, long double y)
{
    const long double r2 = x * x + y * y;
    return cv * r2 / (1 + std::sqrt(1 - cv * cv * r2));
}

std::vector<ruled_sphere_ray> ruled_sphere_rays()
{
    // Per medium: one ray in the y-z meridian, two skew rays, one ray at y = 0.
    const double glass[4][5] = {
        {0, 0, -10, 0, 6}, {1, -2, -10, 6, 5}, {-3, 1, -10, -4, 7}, {2, 3, -10, 7, 0}};
    const double mirror[4][5] = {
        {0, 0, -60, 0, 3}, {1, -2, -60, 4, 3}, {-2, 1, -60, -3, -2}, {2, 1, -60, 5, 0}};
    std::vector<ruled_sphere_ray> rows;
    for (double cv : {1.0 / 20, 1.0 / 40})
        for (double lines : {600.0, 300.0})
            for (int order : {1, -1, 2})
                for (bool m : {false, true})
                    for (const auto& p : m ? mirror : glass)
                        rows.push_back({cv, lines, order, m, p[0], p[1], p[2], p[3], p[4]});
    return rows;
}

// Traces the row's ray to the special surface 1 of L, ruled or carrying `doe`.
ray_record trace_ruled_sphere(special_lens& L, const ruled_sphere_ray& c, diffractive_record* doe)
{
    L.t.set_curvature(1, c.cv);
    if (c.mirror) L.t[1].gltyp = medium_kind::mirror;
    else L.t.set_index(1, 1.5168);
    if (doe) {
        L.t[1].diffractive = doe;
        L.t[1].dor = c.order;
    } else {
        L.t[1].gsp = 1.0 / c.lines;
        L.t[1].gor = c.order;
    }
    const double az = static_cast<double>(sphere_sag(c.cv, c.ax, c.ay));
    ray_record r = ray_towards(L, c.sx, c.sy, c.sz, c.ax, c.ay, az);
    trace_to_next_surface(&r, nullptr);
    return r;
}

// Fermat: the optical path S -> P -> E with the rulings' phase m lambda y / gsp added at P, P on
// the sphere near the hit point and E a point on the traced ray beyond it, is stationary at the
// hit point along both tangential directions. A diffractive surface with the same phase traces
// the same ray.
TEST(Grating, OnASphereTheRayMakesThePathWithTheRulingsPhaseStationary)
{
    const long double lambda = d_line * 0.001L;
    for (const ruled_sphere_ray& c : ruled_sphere_rays()) {
        const std::string row = "cv " + std::to_string(c.cv) + " lines " + std::to_string(c.lines) +
                                " order " + std::to_string(c.order) +
                                (c.mirror ? " mirror" : " glass") + " aim " + std::to_string(c.ax) +
                                " " + std::to_string(c.ay);
        special_lens L;
        const ray_record r = trace_ruled_sphere(L, c, nullptr);
        ASSERT_EQ(r.err, 0) << row;
        const long double n2 = c.mirror ? 1.0L : 1.5168L, gsp = 1.0L / c.lines;
        const long double S[3] = {c.sx, c.sy, c.sz};
        const long double E[3] = {r.x + 40.0L * r.k, r.y + 40.0L * r.l, r.z + 40.0L * r.m};
        auto path = [&](long double x, long double y) {
            const long double P[3] = {x, y, sphere_sag(c.cv, x, y)};
            long double a = 0, b = 0;
            for (int i = 0; i < 3; ++i) {
                a += (P[i] - S[i]) * (P[i] - S[i]);
                b += (E[i] - P[i]) * (E[i] - P[i]);
            }
            return std::sqrt(a) + c.order * lambda * y / gsp + n2 * std::sqrt(b);
        };
        const long double h = 1e-5L;
        const long double dx = (path(r.x + h, r.y) - path(r.x - h, r.y)) / (2 * h);
        const long double dy = (path(r.x, r.y + h) - path(r.x, r.y - h)) / (2 * h);
        EXPECT_LT(std::fabs(static_cast<double>(dx)), 1e-8) << row;
        EXPECT_LT(std::fabs(static_cast<double>(dy)), 1e-8) << row;
        // The path so far is the way to the hit point plus the rulings' phase there.
        EXPECT_NEAR(r.pth, static_cast<double>(path(r.x, r.y) - n2 * 40.0L), 1e-11) << row;

        special_lens D;
        linear_doe doe(1.0 / c.lines);
        const ray_record d = trace_ruled_sphere(D, c, &doe.rec);
        ASSERT_EQ(d.err, 0) << row;
        EXPECT_NEAR(r.k, d.k, 1e-12) << row;
        EXPECT_NEAR(r.l, d.l, 1e-12) << row;
        EXPECT_NEAR(r.m, d.m, 1e-12) << row;
        EXPECT_NEAR(r.pth, d.pth, 1e-12) << row;
    }
}

TEST(Grating, SkewRayThroughARuledSphereFollowsThePhaseGradient)
{
    // Radius 20 into glass 1.5168, 600 lines/mm, order 1, the ray along the axis at x = y = 8;
    // the numbers come from n' Kt' = n Kt + (m lambda / gsp) (y - (y.N) N) solved apart.
    special_lens L(50);
    L.t.set_curvature(1, 1.0 / 20);
    L.t.set_index(1, 1.5168);
    L.t[1].gsp = 0.0016666666666666668;
    L.t[1].gor = 1;
    ray_record r = ray_at(L.t, 8, 8, 0, 0, 0, 1);
    trace_to_next_surface(&r, nullptr);
    ASSERT_EQ(r.err, 0);
    EXPECT_NEAR(r.k, -0.15782360628394376, 1e-12);
    EXPECT_NEAR(r.l, 0.07461310257681575, 1e-12);
    EXPECT_NEAR(r.m, 0.9846443998842385, 1e-12);
    // Where it meets the plane 50 behind the vertex.
    trace_to_next_surface(&r, nullptr);
    ASSERT_EQ(r.err, 0);
    EXPECT_NEAR(r.x, 0.5479677891029962, 1e-9);
    EXPECT_NEAR(r.y, 11.523042318251473, 1e-9);
    // Order 4 has no real direction there: the ray stops with the grating's error and keeps
    // the direction it came with.
    L.t[1].gor = 4;
    r = ray_at(L.t, 8, 8, 0, 0, 0, 1);
    trace_to_next_surface(&r, nullptr);
    EXPECT_EQ(r.err, msg_ray_evanescent_order);
    EXPECT_EQ(r.k, 0.0);
    EXPECT_EQ(r.l, 0.0);
    EXPECT_EQ(r.m, 1.0);
    EXPECT_FALSE(std::isnan(r.pth));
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
    EXPECT_EQ(r.err, msg_ray_misses_surface);
    hoe.rec.hwv = d_line;
    hoe.rec.hz1 = 0;  // the plane surface lies at the first point's height
    r = ray_at(L.t, 0, 1, 0, 0, 0, 1);
    trace_to_next_surface(&r, nullptr);
    EXPECT_EQ(r.err, msg_ray_misses_surface);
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
