// The computed lens quantities 123-127 (power, focal length, axial-ray and chief-ray angular
// magnification) over special surfaces: ideal lenses, skip links, non-sequential groups,
// mirrors and total internal reflection, diffractive and holographic power, radial and axial
// gradient media. Every expected value is a closed form or a hand calculation.
#include <cmath>

#include "lens/grin_storage.h"
#include "lens/special_data.h"
#include "optim/lens_quantities.h"
#include "optim/operand_component.h"
#include "tests/support/simpson.h"
#include "tests/paraxial/paraxial_fixture.h"

namespace {

class LensQuantities : public ParaxialTest {
protected:
    static double quantity(int code, int s1, int s2)
    {
        operand_component c{};
        c.kind = 1;
        c.subcode = static_cast<int16_t>(code);
        c.wavelength_index = static_cast<int16_t>(s1);
        c.surface = static_cast<int16_t>(s2);
        return computed_lens_quantity(c);
    }
    static void ideal_lens(int s, double f)
    {
        surfaces[s].profile =
            static_cast<profile_record*>(mem_alloc_array(1, sizeof(profile_record)));
        *surfaces[s].profile = profile_record{f, 0.0};
    }
    // A gradient record of the given kind on surface s, every coefficient 0 but nr1.
    static grin_record& gradient(int s, int kind, double nr1)
    {
        grin_record* g = static_cast<grin_record*>(mem_alloc_array(1, sizeof(grin_record)));
        *g = grin_record{};
        g->gdt = static_cast<uint8_t>(kind);
        g->nrx = g->nry = 1.0;
        const int W = max_wavelengths();
        g->wavelength_tables = reinterpret_cast<double**>(mem_alloc_2d(8, W, sizeof(double)));
        for (int r = 0; r < 8; r++)
            for (int w = 0; w < W; w++) g->wavelength_tables[r][w] = r == 0 ? nr1 : 0.0;
        surfaces[s].grin = g;
        return *g;
    }
};

TEST_F(LensQuantities, IdealLensesSkipLinksAndGroupMembers)
{
    // Ideal lenses of focal length 100, 20 and 50, 10 apart, image 50 behind: thin-lens
    // chains of the surfaces the sequence reaches, 1 - d phi for the height at the next.
    struct skip_case {
        const char* what;
        int from, to;  // skp of surface `from`
        double power;
    };
    const double p1 = 0.01, p2 = 0.05, p3 = 0.02;
    const double y2 = 1.0 - 10.0 * p1, u2 = -p1 - y2 * p2, y3 = y2 + 10.0 * u2;
    const skip_case cases[] = {
        {"all three", 0, 0, -(u2 - y3 * p3)},                   // 0.062
        {"surface 1 skipped", 1, 2, p2 + p3 - 10.0 * p2 * p3},  // 0.06
        {"surfaces 1 and 2 skipped", 1, 3, p3},
        {"surface 2 skipped: 1 and 3 ten apart", 2, 3, p1 + p3 - 10.0 * p1 * p3},  // 0.028
    };
    for (const skip_case& k : cases) {
        SCOPED_TRACE(k.what);
        lens_new();
        build().wavelengths(1).beam_radius(5.0).object_at_infinity().surfaces({
            {.th = 10.0, .stop = true},
            {.th = 10.0},
            {.th = 50.0},
        });
        ideal_lens(1, 100.0);
        ideal_lens(2, 20.0);
        ideal_lens(3, 50.0);
        if (k.from) surfaces[k.from].skp = k.to;
        lens.media_changed = 1;
        update();
        EXPECT_NEAR(quantity(123, 1, 3), k.power, 1e-14);
        EXPECT_NEAR(quantity(125, 1, 3), 1.0 / k.power, 1e-9);
    }
    EXPECT_NEAR(quantity(123, 3, 3), p3, 1e-15);  // one surface: 1 / f
    EXPECT_NEAR(quantity(125, 3, 3), 50.0, 1e-12);

    // Surfaces 1 to 3 a non-sequential group: the entry transfers straight to the exit, the
    // member's ideal lens is never met.
    lens_new();
    build().wavelengths(1).beam_radius(5.0).object_at_infinity().surfaces({
        {.th = 10.0, .stop = true},
        {.th = 0.0},
        {.th = 50.0},
    });
    ideal_lens(2, 20.0);
    ideal_lens(3, 50.0);
    for (int s = 1; s <= 3; s++) surfaces[s].grptype = group_kind::nonsequential;
    surfaces[1].grpcode = group_position::enters;
    surfaces[2].grpcode = group_position::member;
    surfaces[3].grpcode = group_position::leaves;
    lens.media_changed = 1;
    update();
    EXPECT_NEAR(quantity(123, 1, 3), p3, 1e-15);
}

TEST_F(LensQuantities, MirrorsAndTotalInternalReflection)
{
    // A concave mirror of radius R in air: the slope after it is -2 y / R seen in the
    // reversed direction (index -1), so n u = 2 / R, power -2 / R and focal length R / 2.
    const double R = -100.0;
    build().wavelengths(1).beam_radius(5.0).object_at_infinity().surfaces({
        {.radius = R, .th = -50.0, .mirror = true, .stop = true},
    });
    lens.media_changed = 1;
    update();
    ASSERT_EQ(std::fabs(surface_index_at(1, 0)), 1.0);
    EXPECT_NEAR(quantity(123, 1, 1), -2.0 / R, 1e-15);
    EXPECT_NEAR(quantity(125, 1, 1), R / 2.0, 1e-12);

    // Total internal reflection at surface 2 inside glass of index 1.5 (whatever medium
    // surface 2 names): power -2 n / R of a mirror in that glass, focal length R / 2.
    lens_new();
    build().wavelengths(1).beam_radius(5.0).object_at_infinity().surfaces({
        {.th = 10.0, .n = 1.5, .stop = true},
        {.radius = R, .th = -10.0},
        {.th = -20.0},
    });
    surfaces[2].tir = 1;
    lens.media_changed = 1;
    update();
    EXPECT_NEAR(quantity(123, 2, 2), -2.0 * 1.5 / R, 1e-15);
    EXPECT_NEAR(quantity(125, 2, 2), R / 2.0, 1e-12);
}

TEST_F(LensQuantities, DiffractiveAndHolographicPower)
{
    // P = -2 dor c2 w1 / dwv (divided by kco above 1) with c2 = -0.005, plus the refraction
    // (n - 1) c of the surface it lies on; only phase types 0 and 4 count.
    struct doe_case {
        const char* what;
        int doe, dor, kco;
        double dwv_ratio, cv, n, power;
    };
    const doe_case cases[] = {
        {"plane, first order", 0, 1, 0, 1.0, 0.0, 1.0, 0.01},
        {"radial Zernike, order 2 and kco 2", 4, 2, 2, 1.0, 0.0, 1.0, 0.01},
        {"made for twice the wavelength", 0, 1, 0, 2.0, 0.0, 1.0, 0.005},
        {"on a curved face into glass", 0, 1, 0, 1.0, 0.02, 1.5, 0.01 + 0.5 * 0.02},
        {"an x-y phase adds nothing", 1, 1, 0, 1.0, 0.02, 1.5, 0.5 * 0.02},
    };
    for (const doe_case& k : cases) {
        SCOPED_TRACE(k.what);
        lens_new();
        build().wavelengths(1).beam_radius(5.0).object_at_infinity().surfaces({
            {.cv = k.cv, .th = 100.0, .n = k.n, .stop = true},
        });
        lens.media_changed = 1;
        update();
        diffractive_record* d = diffractive_record_alloc(2, 2);
        d->doe = static_cast<uint8_t>(k.doe);
        d->dwv = k.dwv_ratio * wavelengths[0].wavelength;
        d->working[0] = d->user[0] = 0.0;
        d->working[1] = d->user[1] = -0.005;
        surfaces[1].diffractive = d;
        surfaces[1].dor = k.dor;
        surfaces[1].kco = k.kco;
        EXPECT_NEAR(quantity(123, 1, 1), k.power, 1e-15);
    }

    // A hologram: (p1 - p2) hor w1 / hwv, p = 1 / |z|, negative for a point with hv 0.
    struct hologram_case {
        double hz1;
        int hv1;
        double hz2;
        int hv2, hor;
        double power;
    };
    const hologram_case holograms[] = {
        {100.0, 1, 0.0, 0, 1, 0.01},
        {-100.0, 0, 0.0, 0, 1, -0.01},
        {100.0, 1, 50.0, 0, 1, 0.01 + 0.02},
        {100.0, 1, 50.0, 1, 2, 2.0 * (0.01 - 0.02)},
    };
    for (const hologram_case& k : holograms) {
        SCOPED_TRACE(k.hz1 + k.hz2);
        lens_new();
        build().wavelengths(1).beam_radius(5.0).object_at_infinity().surfaces({
            {.th = 100.0, .stop = true},
        });
        lens.media_changed = 1;
        update();
        auto* h = static_cast<hologram_record*>(mem_alloc_array(1, sizeof(hologram_record)));
        *h = hologram_record{};
        h->hz1 = k.hz1;
        h->hv1 = static_cast<uint8_t>(k.hv1);
        h->hz2 = k.hz2;
        h->hv2 = static_cast<uint8_t>(k.hv2);
        h->hor = k.hor;
        h->hwv = wavelengths[0].wavelength;
        surfaces[1].hologram = h;
        EXPECT_NEAR(quantity(123, 1, 1), k.power, 1e-15);
    }
}

TEST_F(LensQuantities, RadialGradientRods)
{
    // A rod of base index n0 and length L between plane faces in air. With n = n0 (1 - g^2
    // r^2 / 2) the ray from height 1 leaves the rod at slope -g sin(g L), times n0 in air:
    // power n0 g sin(g L); a defocusing rod (n rising off the axis) gives -n0 g sinh(g L).
    const double n0 = 1.6, g = 0.05, L = 20.0;
    struct rod_case {
        const char* what;
        int kind;
        double nr1, nry, power;
    };
    const double focusing = n0 * g * std::sin(g * L);
    const rod_case cases[] = {
        {"axial-radial kind", 1, -0.5 * n0 * g * g, 1.0, focusing},
        {"Wood lens kind", 2, -0.5 * n0 * g * g, 1.0, focusing},
        {"elliptic kind, y weight 4", 3, -0.125 * n0 * g * g, 4.0, focusing},
        {"self-focusing kind: nr1 is g", 10, g, 1.0, focusing},
        {"defocusing", 2, 0.5 * n0 * g * g, 1.0, -n0 * g * std::sinh(g * L)},
    };
    for (const rod_case& k : cases) {
        SCOPED_TRACE(k.what);
        lens_new();
        build().wavelengths(1).beam_radius(1.0).object_at_infinity().surfaces({
            {.th = L, .n = n0, .stop = true},
            {.th = 10.0},
        });
        gradient(1, k.kind, k.nr1).nry = k.nry;
        lens.media_changed = 1;
        update();
        EXPECT_NEAR(quantity(123, 1, 2), k.power, 1e-14);
        EXPECT_NEAR(quantity(125, 1, 2), 1.0 / k.power, 1e-9);
    }
}

TEST_F(LensQuantities, AxialGradientBetweenCurvedFaces)
{
    // Faces of curvature c1 = 0.02 and c2 = -0.02 around n(z) = n0 + e z + b z^2 over L. The
    // ray from height 1 leaves face 1 at u1 = -c1 (n0 - 1) / n0, reaches face 2 at height
    // y2 = 1 + n0 I u1 (I the integral of dz / n(z)) with n u = n0 u1 kept, and refracts
    // there into air from n(L): power c1 (n0 - 1) - y2 c2 (n(L) - 1).
    const double n0 = 1.6, L = 10.0, c1 = 0.02, c2 = -0.02;
    struct axial_case {
        const char* what;
        double e, b;
    };
    const axial_case cases[] = {
        {"linear (b = 0)", 0.01, 0.0},
        {"quadratic, 4 n0 b > e^2", 0.01, 0.001},
        {"quadratic, 4 n0 b < e^2", 0.01, -0.0002},
    };
    for (const axial_case& k : cases) {
        SCOPED_TRACE(k.what);
        lens_new();
        build().wavelengths(1).beam_radius(1.0).object_at_infinity().surfaces({
            {.cv = c1, .th = L, .n = n0, .stop = true},
            {.cv = c2, .th = 10.0},
        });
        grin_record& gr = gradient(1, 1, 0.0);
        for (int w = 0; w < max_wavelengths(); w++) {
            gr.wavelength_tables[4][w] = k.e;
            gr.wavelength_tables[5][w] = k.b;
        }
        lens.media_changed = 1;
        update();
        const double nL = n0 + k.e * L + k.b * L * L;
        const double I =
            k.b == 0.0
                ? std::log(nL / n0) / k.e
                : simpson_integral([&](double z) { return 1.0 / (n0 + k.e * z + k.b * z * z); }, L);
        const double u1 = -c1 * (n0 - 1.0) / n0, y2 = 1.0 + n0 * I * u1;
        const double power = c1 * (n0 - 1.0) - y2 * c2 * (nL - 1.0);
        EXPECT_NEAR(quantity(123, 1, 2), power, 1e-12);
    }

    // A mirror of curvature cm at the far end sends the ray back through the same gradient to
    // face 3 (curvature c3) where it started. Back at face 1's place the height is
    // y3 = y2 - n(L) I u' (u' the slope after the mirror, I as before: the way back runs
    // through the same indices), n u there is n(L) u', and face 3 refracts from n0 into air:
    // power n(L) u' + (n0 - 1) c3 y3.
    const double e = 0.01, b = 0.001, cm = -0.01, c3 = -0.02;
    lens_new();
    build().wavelengths(1).beam_radius(1.0).object_at_infinity().surfaces({
        {.cv = c1, .th = L, .n = n0, .stop = true},
        {.cv = cm, .th = -L, .mirror = true},
        {.cv = c3, .th = -10.0},
    });
    grin_record& gr = gradient(1, 1, 0.0);
    for (int w = 0; w < max_wavelengths(); w++) {
        gr.wavelength_tables[4][w] = e;
        gr.wavelength_tables[5][w] = b;
    }
    lens.media_changed = 1;
    update();
    const double nL = n0 + e * L + b * L * L;
    const double I = simpson_integral([&](double z) { return 1.0 / (n0 + e * z + b * z * z); }, L);
    const double u1 = -c1 * (n0 - 1.0) / n0, y2 = 1.0 + n0 * I * u1;
    const double u_back = -(n0 * u1 / nL) - 2.0 * y2 * cm;
    const double y3 = y2 - nL * I * u_back;
    EXPECT_NEAR(quantity(123, 1, 3), nL * u_back + (n0 - 1.0) * c3 * y3, 1e-12);
}

TEST_F(LensQuantities, MagnificationsThroughAnIdealLens)
{
    // Object 250 before a plane stop, an ideal lens of focal length 100 50 behind it: the
    // object is 300 before the lens and imaged at 150, magnification -0.5. The stop images to
    // 100 before the lens at twice its size, so the chief ray's angle is halved.
    build().wavelengths(1).beam_radius(10.0).object_distance(250.0).surfaces({
        {.th = 50.0, .stop = true},
        {.th = 150.0},
    });
    ideal_lens(2, 100.0);
    lens.obh = 5.0;
    lens.media_changed = 1;
    update();
    EXPECT_NEAR(quantity(126, 1, 2), -0.5, 1e-12);
    EXPECT_NEAR(quantity(126, 2, 2), -0.5, 1e-12);  // n u unchanged between 1 and 2
    EXPECT_NEAR(quantity(127, 1, 2), 0.5, 1e-12);
    EXPECT_NEAR(quantity(127, 1, 1), 1.0, 1e-12);  // the plane stop bends nothing
}

}  // namespace
