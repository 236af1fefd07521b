// The paraxial pass through special surfaces and media: diffractive power, skip chains,
// non-sequential groups, an axial gradient, the spline pair and held refresh errors.
#include <cmath>

#include "lens/special_data.h"
#include "update_test_support.h"

namespace {

// Plane surfaces 1 to 4 in air, 10 apart, image 5; beam radius 10 from infinity.
class SpecialTest : public UpdateTest {
protected:
    void SetUp() override
    {
        UpdateTest::SetUp();
        test_lens_builder b = build().wavelengths(1).beam_radius(10.0);
        for (int s = 1; s <= 4; s++) b.surface().thickness(10.0);
    }
};

TEST_F(SpecialTest, DiffractiveSurfaceAddsItsPower)
{
    ASSERT_EQ(surface_make_diffractive(1, 0, 4), 0);
    surfaces[1].diffractive->user[1] = -0.002;
    ASSERT_EQ(lens_update(nullptr), 0);
    const diffractive_record* d = surfaces[1].diffractive;
    ASSERT_GE(d->working_count, 2);
    // Design wavelength = wavelength 1, order 1, in air: P = -2 a1, u' = u - P y.
    const double P = -2.0 * d->working[1] * wavelengths[0].wavelength / d->dwv;
    EXPECT_NEAR(surfaces[1].par_ua, surfaces[0].par_ua - P * 10.0, 1e-15);
    EXPECT_NE(P, 0.0);
    EXPECT_EQ(lens.plain_lens, 0);
}

TEST_F(SpecialTest, SkippedSurfacesAreJumped)
{
    surfaces[1].cv = 0.01;
    surfaces[2].skp = 4;
    surfaces[2].cv = 0.5;  // would bend the ray strongly if it were visited
    ASSERT_EQ(lens_update(nullptr), 0);
    // From surface 1 straight to surface 4, over the thickness of surface 1.
    const ray r = transfer(refract({10.0, surfaces[0].par_ua}, 1.0, 1.0, 0.01), 10.0);
    EXPECT_NEAR(surfaces[4].par_ya, r.y, 1e-12);
    EXPECT_DOUBLE_EQ(surfaces[2].vertex_z, surfaces[1].vertex_z);
    EXPECT_DOUBLE_EQ(surfaces[4].vertex_z, 10.0);
}

TEST_F(SpecialTest, NonSequentialGroupIsJumpedAndItsCountsLimited)
{
    surfaces[2].grptype = surfaces[3].grptype = 1;
    surfaces[2].grpcode = 1;
    surfaces[3].grpcode = 2;
    surfaces[3].nsq_act_ref = 1;
    surfaces[3].nsq_gsn_ref = 5;
    surfaces[3].cv = 0.3;
    ASSERT_EQ(lens_update(nullptr), 0);
    EXPECT_EQ(update_last_message, -454);
    EXPECT_EQ(update_last_message_surface, 3);
    EXPECT_EQ(surfaces[3].nsq_gsn_ref, 1);
    EXPECT_EQ(surfaces[3].aptyp, 1);  // the exit's free aperture is fixed
    // The exit neither refracts nor transfers: surface 4 sees the heights of surface 3.
    EXPECT_NEAR(surfaces[4].par_ya, surfaces[3].par_ya, 1e-15);
    EXPECT_EQ(lens.plain_lens, 0);
}

TEST_F(SpecialTest, AxialGradientConservesNTimesSlope)
{
    // Object 100 before surface 1; a linear axial gradient n(z) = 1.5 + 0.01 z behind it.
    surfaces[0].th = 100.0;
    model_glass(1, 1.5);
    surfaces[1].grin = new_record<grin_record>();
    surfaces[1].grin->gdt = 1;
    lens_update_service.grin_paraxial_coefficients = [](int, double* nr1, double nz[4], double*,
                                                        double*) {
        *nr1 = 0.0;
        nz[0] = 0.01;
        nz[1] = nz[2] = nz[3] = 0.0;
        return 0;
    };
    ASSERT_EQ(lens_update(nullptr), 0);
    const double u0 = 10.0 / 100.0, n0 = 1.5, b = 0.01, L = 10.0, nL = n0 + b * L;
    // n u is constant in an axial gradient, so dy/dz = n0 u1 / n(z) integrates to a log.
    const double u1 = u0 / n0;
    EXPECT_NEAR(surfaces[2].par_ya, 10.0 + n0 * u1 * std::log(nL / n0) / b, 1e-12);
    // Leaving into air through a plane: the slope in air is n(L) times the slope inside.
    EXPECT_NEAR(surfaces[2].par_ua, u0, 1e-14);
}

TEST_F(SpecialTest, SplinePairSolveRunsWithPlainAimingAndKeepsItsKind)
{
    lens.spline_pair = new_record<spline_pair_record>();
    lens.raim = 2;
    surfaces[1].cvtyp = 13;
    surfaces[2].cvtyp = 14;
    static int calls = 0, raim_inside = -1, result = 0;
    calls = 0;
    result = 0;
    lens_update_service.ode_surface_pair = [](int s) {
        calls++;
        raim_inside = lens.raim;
        surfaces[s].cv = 0.004;  // the profile the solve found
        return result;
    };
    ASSERT_EQ(lens_update(nullptr), 0);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(raim_inside, 0);
    EXPECT_EQ(lens.raim, 2);
    EXPECT_DOUBLE_EQ(surfaces[1].cv, 0.004);

    // A failing solve is reported and keeps its kind.
    result = -443;
    ASSERT_EQ(lens_update(nullptr), 0);
    EXPECT_EQ(update_last_message, -443);
    EXPECT_EQ(surfaces[1].cvtyp, 13);

    // A paraxial solve further on is refused.
    result = 0;
    surfaces[4].thtyp = 5;
    ASSERT_EQ(lens_update(nullptr), 0);
    EXPECT_EQ(update_last_message, -475);
    EXPECT_EQ(calls, 2);
}

TEST_F(SpecialTest, SplineProfileErrorsAreShownAtTheThicknessStep)
{
    ASSERT_EQ(surface_make_spline(2, 2), 0);
    spline_record* sp = surfaces[2].spline;
    sp->kind = 13;
    const double good[3] = {0.0, 1.0, 2.0};
    for (int i = 0; i < 3; i++) {
        sp->sh[i] = good[i];
        sp->ss[i] = 0.01 * good[i];
    }
    sp->refit = 1;
    ASSERT_EQ(lens_update(nullptr), 0);
    EXPECT_EQ(surfaces[2].srftyp, 9);
    EXPECT_EQ(update_last_message, 0);

    sp->sh[2] = 0.5;  // heights must rise
    sp->refit = 1;
    ASSERT_EQ(lens_update(nullptr), 0);
    EXPECT_EQ(update_last_message, -443);
    EXPECT_EQ(update_last_message_surface, 2);
}

TEST_F(SpecialTest, MirrorInsideAnAxialGradientSendsTheRayBackThroughIt)
{
    // n(z) = 1.5 + 0.01 z over 10 from surface 1 to a plane mirror, and back to surface 3.
    surfaces[0].th = 100.0;
    model_glass(1, 1.5);
    surfaces[1].grin = new_record<grin_record>();
    surfaces[1].grin->gdt = 1;
    surfaces[2].gltyp = 4;
    surfaces[2].th = -10.0;
    lens_update_service.grin_paraxial_coefficients = [](int s, double* nr1, double nz[4], double*,
                                                        double*) {
        *nr1 = 0.0;
        nz[0] = s == 1 ? 0.01 : 0.0;
        nz[1] = nz[2] = nz[3] = 0.0;
        return 0;
    };
    ASSERT_EQ(lens_update(nullptr), 0);
    // n u = 0.1 on the way out and -0.1 on the way back; each leg adds 0.1 ln(1.6/1.5) / 0.01.
    const double leg = 0.1 * std::log(1.6 / 1.5) / 0.01;
    EXPECT_NEAR(surfaces[2].par_ya, 10.0 + leg, 1e-12);
    EXPECT_NEAR(surfaces[2].par_ua, -0.1 / 1.6, 1e-14);
    EXPECT_NEAR(surfaces[3].par_ya, 10.0 + 2.0 * leg, 1e-12);
    EXPECT_NEAR(surfaces[3].par_ua, -0.1, 1e-14);  // in air after the plane exit
}

TEST_F(SpecialTest, QuarterPitchRadialGradientFocusesOnItsExit)
{
    // n(r) = 1.5 - 0.01 r^2: y'' = -g^2 y with g = sqrt(2 * 0.01 / 1.5); a quarter period
    // brings a collimated ray to the axis with slope -g y0.
    model_glass(1, 1.5);
    surfaces[1].grin = new_record<grin_record>();
    surfaces[1].grin->gdt = 1;
    const double g = std::sqrt(2.0 * 0.01 / 1.5);
    surfaces[1].th = std::acos(-1.0) / (2.0 * g);
    lens_update_service.grin_paraxial_coefficients = [](int, double* nr1, double nz[4], double*,
                                                        double*) {
        *nr1 = -0.01;
        nz[0] = nz[1] = nz[2] = nz[3] = 0.0;
        return 0;
    };
    ASSERT_EQ(lens_update(nullptr), 0);
    EXPECT_NEAR(surfaces[2].par_ya, 0.0, 1e-12);
    EXPECT_NEAR(surfaces[2].par_ua, 1.5 * -g * 10.0, 1e-12);
}

}  // namespace
