// Aspheric terms of the aberration sums: a paraboloidal mirror images an axial point at
// infinity perfectly, so its spherical aberration vanishes at every order; a spherical
// surface takes no aspheric term.
#include <cmath>

#include "paraxial/aberration_sums.h"
#include "paraxial_fixture.h"

namespace {

class AsphericTest : public ParaxialTest {
protected:
    static void mirror(double conic)
    {
        build().wavelengths(1).beam_radius(20.0).object_at_infinity().surfaces({
            {.cv = -0.01, .cc = conic, .th = -50.0, .mirror = true, .stop = true},
        });
        lens.media_changed = 1;
        update();
    }
};

TEST_F(AsphericTest, ParaboloidHasNoSphericalAberrationAtAnyOrder)
{
    // The sphere of the same radius has all three terms.
    mirror(0.0);
    trace(0, 7);
    const aberration_sum_block sphere = paraxial_state.sums;
    ASSERT_GT(std::fabs(sphere.sum_sa), 1e-3);
    ASSERT_GT(std::fabs(sphere.sum_sigma[0]), 1e-6);
    ASSERT_GT(std::fabs(sphere.sum_sa7), 1e-9);

    lens_new();
    mirror(-1.0);
    ASSERT_TRUE(surfaces[1].srftyp == 4 || surfaces[1].srftyp == 5) << surfaces[1].srftyp;
    trace(0, 7);
    EXPECT_NEAR(paraxial_state.sums.sum_sa / sphere.sum_sa, 0.0, 1e-12);
    EXPECT_NEAR(paraxial_state.sums.sum_sigma[0] / sphere.sum_sigma[0], 0.0, 1e-12);
    EXPECT_NEAR(paraxial_state.sums.sum_sa7 / sphere.sum_sa7, 0.0, 1e-12);
}

TEST_F(AsphericTest, SphericalMirrorAberrationIsTheClosedForm)
{
    mirror(0.0);
    trace(0, 3);
    // Textbook S_I = -(n i)^2 y (u'/n' - u/n) of a mirror in a parallel beam: i = y c,
    // u' = -2 y c, n' = -1.
    const double y = 20.0, c = -0.01;
    const double i = y * c, up = -2.0 * y * c;
    const double seidel = -(i * i) * y * (up / -1.0);
    EXPECT_NEAR(paraxial_state.sums.sum_sa, -seidel, 1e-15);
    // A sphere marked as such takes no term from an asphere record.
    surfaces[1].cc = -1.0;
    surfaces[1].srftyp = 0;
    trace(0, 3);
    EXPECT_NEAR(paraxial_state.sums.sum_sa, -seidel, 1e-15);
}

}  // namespace
