// Special surfaces in the trace and the system matrix: ideal lenses, diffractive surfaces,
// total internal reflection, non-sequential group members and the x section of a toric
// surface.
#include <cmath>

#include "paraxial_fixture.h"

namespace {

class SpecialTest : public ParaxialTest {
protected:
    // One plane surface in air at 1, image 100 behind it; parallel beam of radius 10.
    static void plane_in_air()
    {
        build().wavelengths(2).beam_radius(10.0).object_at_infinity().surfaces({
            {.th = 100.0, .stop = true},
        });
        wavelengths[1].wavelength = 2.0 * wavelengths[0].wavelength;
        lens.media_changed = 1;
        update();
    }
};

TEST_F(SpecialTest, IdealLensPowerAndTheLensWithoutPower)
{
    plane_in_air();
    surfaces[1].profile = static_cast<profile_record*>(mem_alloc_array(1, sizeof(profile_record)));
    *surfaces[1].profile = profile_record{100.0, 0.0};
    trace();
    EXPECT_NEAR(paraxial_state.u, -0.1, 1e-15);  // 10 / 100
    EXPECT_NEAR(paraxial_state.y, 0.0, 1e-12);   // focus on the image 100 behind
    double A, B, C, D;
    ASSERT_EQ(paraxial_system_matrix(1, 0, 1, 1, &A, &B, &C, &D), 0);
    EXPECT_NEAR(C, 0.01, 1e-15);

    surfaces[1].profile->pfl = 0.0;  // no power
    trace();
    EXPECT_NEAR(paraxial_state.u, 0.0, 1e-15);
    first_order_record f{};
    first_order_data(0, 0, &f);
    for (double v : f.v) EXPECT_EQ(v, 0.0);
}

TEST_F(SpecialTest, DiffractiveLensPowerScalesWithTheWavelength)
{
    plane_in_air();
    diffractive_record* d = diffractive_record_alloc(2, 2);
    d->doe = 0;
    d->dwv = wavelengths[0].wavelength;
    d->working[0] = d->user[0] = 0.0;
    d->working[1] = d->user[1] = -0.005;  // r^2 term: focal length -1 / (2 a1) = 100
    surfaces[1].diffractive = d;
    surfaces[1].dor = 1;
    for (int w : {0, 1}) {
        SCOPED_TRACE(w);
        const double lambda_ratio = wavelengths[w].wavelength / d->dwv;
        trace(w);
        EXPECT_NEAR(paraxial_state.u, -10.0 * 0.01 * lambda_ratio, 1e-15);
        double A, B, C, D;
        ASSERT_EQ(paraxial_system_matrix(1, w, 1, 1, &A, &B, &C, &D), 0);
        EXPECT_NEAR(C, 0.01 * lambda_ratio, 1e-15);
    }
    // A second diffraction order doubles the power; a kco of 2 halves it again.
    surfaces[1].dor = 2;
    surfaces[1].kco = 2;
    trace(0);
    EXPECT_NEAR(paraxial_state.u, -0.1, 1e-15);
}

TEST_F(SpecialTest, TotalInternalReflectionTakesTheLastRefractingMedium)
{
    // Glass behind surface 1; surface 2 reflects totally back into the same glass.
    build().wavelengths(1).beam_radius(5.0).object_at_infinity().surfaces({
        {.th = 10.0, .n = 1.5, .stop = true},
        {.th = -10.0, .n = 1.5},
        {.th = -20.0},
    });
    update();
    surfaces[2].tir = 1;
    surfaces[2].cv = -0.01;           // concave seen from the glass
    surfaces[3].rn = surfaces[0].rn;  // air behind the exit face

    ASSERT_EQ(paraxial_surface_arrays(1, 0), 0);
    EXPECT_DOUBLE_EQ(paraxial_index_array[1], 1.5);
    EXPECT_DOUBLE_EQ(paraxial_index_array[2], -1.5);
    EXPECT_DOUBLE_EQ(paraxial_index_array[3], -1.0);
    // Mirror in glass: P = (N' - N) c = -2 n c.
    EXPECT_NEAR(paraxial_power_array[2], -2.0 * 1.5 * -0.01, 1e-15);

    trace();
    // Independent: reflection u' = -u - 2 y c inside the glass, then refraction at a plane
    // face into air: n u is kept.
    const double u_glass = -2.0 * 5.0 * -0.01;
    EXPECT_NEAR(paraxial_state.u, 1.5 * u_glass, 1e-14);
    EXPECT_EQ(paraxial_state.image_sign, -1);
}

TEST_F(SpecialTest, GroupMembersNeitherRefractNorTransfer)
{
    build().wavelengths(1).beam_radius(5.0).object_at_infinity().surfaces({
        {.cv = 0.01, .th = 10.0, .n = 1.5, .stop = true},
        {.cv = 0.05, .th = 10.0, .n = 1.7},
        {.cv = 0.0, .th = 10.0, .n = 1.5},
        {.th = 10.0},
    });
    update();
    // Surfaces 1 to 3 become a non-sequential group after the update: 2 is a member.
    surfaces[1].grptype = surfaces[2].grptype = surfaces[3].grptype = 1;
    surfaces[1].grpcode = 1;
    surfaces[2].grpcode = 2;
    surfaces[3].grpcode = 3;
    surfaces[3].rn = surfaces[0].rn;  // air behind the group

    trace();
    // Independent: refraction at 1 into glass 1.5, straight to surface 3 (20 further), a plane
    // exit into air, then 10 to surface 4 and 10 to the image.
    const double u1 = (1.0 / 1.5 - 1.0) * 5.0 * 0.01;
    const double y3 = 5.0 + 20.0 * u1;
    const double u3 = 1.5 * u1;
    EXPECT_NEAR(paraxial_state.u, u3, 1e-14);
    EXPECT_NEAR(paraxial_state.y, y3 + 20.0 * u3, 1e-12);

    double A, B, C, D;
    ASSERT_EQ(paraxial_system_matrix(1, 0, 1, 4, &A, &B, &C, &D), 0);
    EXPECT_EQ(paraxial_thickness_array[2], 0.0);
    EXPECT_EQ(paraxial_power_array[2], 0.0);
    EXPECT_NEAR(paraxial_thickness_array[1], 20.0 / 1.5, 1e-14);
    // The matrix sees the same lens as the trace: image-space slope of a unit-height ray.
    EXPECT_NEAR(-C / 1.0 * 5.0, u3, 1e-14);
}

TEST_F(SpecialTest, XSectionOfAToricSurfaceUsesItsOwnCurvature)
{
    singlet();
    update();
    surfaces[1].toric = 1;
    surfaces[1].cvx = 1.0 / 40.0;
    paraxial_state.aperture_factor = 0.5;
    paraxial_state.field_factor = 1.0;
    trace(0, 0, 1);
    // Surface 1 in x: y = 10 * 0.5, u' = (1/1.5 - 1) y / 40.
    const double y1 = 5.0, u1 = (1.0 / 1.5 - 1.0) * y1 / 40.0;
    const double y2 = y1 + 5.0 * u1;
    const double u2 = 1.5 * u1 + (1.5 - 1.0) * y2 * (-1.0 / 50.0);
    EXPECT_NEAR(paraxial_state.u, u2, 1e-14);
    double A, B, C, D;
    ASSERT_EQ(paraxial_system_matrix(0, 0, 1, 2, &A, &B, &C, &D), 0);  // 0: x section
    EXPECT_NEAR(paraxial_power_array[1], 0.5 / 40.0, 1e-15);
    ASSERT_EQ(paraxial_system_matrix(1, 0, 1, 2, &A, &B, &C, &D), 0);  // y section
    EXPECT_NEAR(paraxial_power_array[1], 0.5 / 50.0, 1e-15);
    paraxial_state.aperture_factor = 1.0;
}

}  // namespace
