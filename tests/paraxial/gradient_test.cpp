// Gradient-index media in the system matrix and the paraxial trace: a radial rod against
// its closed-form matrix, the clamp of a defocusing rod, and the reduced thickness of axial
// gradients against a numerical integral.
#include <cmath>

#include "tests/support/simpson.h"
#include "paraxial/gradient_media.h"
#include "paraxial_fixture.h"

namespace {

constexpr double pi = 3.14159265358979323846;

class GradientTest : public ParaxialTest {
protected:
    // A rod of length L and base index n0 behind surface 1 (plane faces), image 10 behind it.
    static void rod(double n0, double L, int type, double nr1)
    {
        build().wavelengths(1).beam_radius(1.0).object_at_infinity().surfaces({
            {.th = L, .n = n0, .stop = true},
            {.th = 10.0},
        });
        grin_record* g = static_cast<grin_record*>(mem_alloc_array(1, sizeof(grin_record)));
        *g = grin_record{};
        g->gdt = static_cast<uint8_t>(type);
        const int W = max_wavelengths();
        g->wavelength_tables = reinterpret_cast<double**>(mem_alloc_2d(8, W, sizeof(double)));
        for (int r = 0; r < 8; r++)
            for (int w = 0; w < W; w++) g->wavelength_tables[r][w] = 0.0;
        for (int w = 0; w < W; w++) g->wavelength_tables[0][w] = nr1;
        surfaces[1].grin = g;
    }
    static void axial_terms(double nz1, double nz2, double nz3, double nz4)
    {
        double** t = surfaces[1].grin->wavelength_tables;
        t[4][0] = nz1;
        t[5][0] = nz2;
        t[6][0] = nz3;
        t[7][0] = nz4;
    }
};

TEST_F(GradientTest, FocusingRodMatchesTheClosedFormMatrix)
{
    const double n0 = 1.6, g = 0.05, L = 20.0;
    rod(n0, L, 1, -0.5 * n0 * g * g);  // n = n0 (1 - g^2 r^2 / 2)
    update();
    double A, B, C, D;
    ASSERT_EQ(paraxial_system_matrix(1, 0, 1, 2, &A, &B, &C, &D), 0);
    EXPECT_NEAR(A, std::cos(g * L), 1e-14);
    EXPECT_NEAR(B, -std::sin(g * L) / (g * n0), 1e-13);
    EXPECT_NEAR(C, g * n0 * std::sin(g * L), 1e-14);
    EXPECT_NEAR(D, std::cos(g * L), 1e-14);

    // The trace carries the marginal ray along the same sine: y = y0 cos(gL) at the exit face,
    // slope -y0 g sin(gL) inside, times n0 in air behind the plane face.
    trace();
    const double y_exit = std::cos(g * L), u_air = -n0 * g * std::sin(g * L);
    EXPECT_NEAR(paraxial_state.y, y_exit + 10.0 * u_air, 1e-12);
    EXPECT_NEAR(paraxial_state.u, u_air, 1e-12);
    // The lens update, given the same gradient terms, ends on the same closed form.
    grin_terms_for_update();
    update();
    EXPECT_NEAR(pass_ua, u_air, 1e-12);
    // Quarter-pitch rod: parallel light is focused onto the exit face.
    lens_new();
    rod(n0, pi / (2.0 * g), 1, -0.5 * n0 * g * g);
    surfaces[2].th = 0.0;
    update();
    trace();
    EXPECT_NEAR(paraxial_state.y, 0.0, 1e-12);
}

TEST_F(GradientTest, DefocusingRodClampsTheArgumentAt500)
{
    const double n0 = 1.5, g = 1.0, L = 1000.0;  // g L = 1000 > 500
    rod(n0, L, 2, 0.5 * n0 * g * g);
    update();
    double A, B, C, D;
    ASSERT_EQ(paraxial_system_matrix(1, 0, 1, 2, &A, &B, &C, &D), 0);
    EXPECT_NEAR(A / std::cosh(500.0), 1.0, 1e-12);
    EXPECT_NEAR(C / (-std::sinh(500.0) * g * n0), 1.0, 1e-12);
    EXPECT_TRUE(std::isfinite(D));
}

TEST_F(GradientTest, AxialGradientReducedThickness)
{
    const double n0 = 1.6, t = 10.0;
    struct axial_case {
        const char* what;
        double nz[4];
    };
    const axial_case cases[] = {
        {"quadratic profile used exactly", {0.01, -0.0002, 0.0, 0.0}},
        {"quartic replaced by the three-point parabola", {0.01, -0.0002, 0.0, 2e-6}},
        {"linear profile", {-0.02, 0.0, 0.0, 0.0}},
    };
    for (const axial_case& k : cases) {
        SCOPED_TRACE(k.what);
        lens_new();
        rod(n0, t, 1, 0.0);
        axial_terms(k.nz[0], k.nz[1], k.nz[2], k.nz[3]);
        update();
        auto quartic = [&](double z) {
            return n0 + k.nz[0] * z + k.nz[1] * z * z + k.nz[2] * z * z * z +
                   k.nz[3] * z * z * z * z;
        };
        // The parabola through z = 0, t/2, t (Lagrange form), equal to the profile itself
        // when it has no cubic or quartic term.
        auto parabola = [&](double z) {
            const double z1 = 0.5 * t, z2 = t;
            return quartic(0) * (z - z1) * (z - z2) / ((0 - z1) * (0 - z2)) +
                   quartic(z1) * z * (z - z2) / (z1 * (z1 - z2)) +
                   quartic(z2) * z * (z - z1) / (z2 * (z2 - z1));
        };
        ASSERT_EQ(paraxial_surface_arrays(1, 0), 0);
        const double expected = simpson_integral([&](double z) { return 1.0 / parabola(z); }, t);
        EXPECT_NEAR(paraxial_thickness_array[1], expected, 1e-11);
        // The medium behind the exit face starts at the index where the gradient ends: the
        // refraction term of the plane exit is zero, and the image thickness stays separate.
        EXPECT_EQ(paraxial_power_array[2], 0.0);
        EXPECT_NEAR(paraxial_thickness_array[2], 10.0, 1e-15);
        // Between plane faces an axial gradient has no power: parallel light stays parallel.
        trace();
        EXPECT_NEAR(paraxial_state.y, 1.0, 1e-12);
        EXPECT_NEAR(paraxial_state.u, 0.0, 1e-15);
    }
}

}  // namespace

TEST_F(GradientTest, EllipticGradientWeighsEachSection)
{
    // n = n0 + nr1 (NRX x^2 + NRY y^2): each section is a radial rod of nr1 times its weight,
    // with EFL = 1 / (n0 g sin gL), g = sqrt(-2 nr1 w / n0).
    const double n0 = 1.6, nr1 = -0.08, L = 3.0;
    rod(n0, L, 3, nr1);
    surfaces[1].grin->nrx = 1.0;
    surfaces[1].grin->nry = 2.5;
    update();
    auto efl = [&](double weight) {
        const double g = std::sqrt(-2.0 * nr1 * weight / n0);
        return 1.0 / (n0 * g * std::sin(g * L));
    };
    EXPECT_NEAR(efl(2.5), 1.253139, 1e-6);
    EXPECT_NEAR(efl(1.0), 2.432076, 1e-6);
    double A, B, C, D;
    ASSERT_EQ(paraxial_system_matrix(1, 0, 1, 2, &A, &B, &C, &D), 0);  // y section
    EXPECT_NEAR(1.0 / C, efl(2.5), 1e-9);
    ASSERT_EQ(paraxial_system_matrix(0, 0, 1, 2, &A, &B, &C, &D), 0);  // x section
    EXPECT_NEAR(1.0 / C, efl(1.0), 1e-9);
}
