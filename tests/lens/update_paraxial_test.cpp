// The paraxial pass of the lens update against hand calculations and independent ray traces.
#include <cmath>

#include "update_test_support.h"

namespace {

constexpr double pi = 3.14159265358979323846;

TEST_F(UpdateTest, SingletFocusedByHeightSolve)
{
    singlet();
    ASSERT_EQ(lens_update(nullptr), 0);
    // Surface 1: u' = (1/1.5 - 1) * 10 / 50 = -1/15; y at surface 2 = 10 - 5/15;
    // the plane back multiplies the slope by 1.5: u = -0.1, so th = y / 0.1.
    EXPECT_NEAR(surfaces[2].th, 96.6666666667, 1e-9);
    EXPECT_NEAR(pass_ua, -0.1, 1e-15);
    EXPECT_NEAR(surfaces[2].par_ua, -0.1, 1e-15);
    EXPECT_NEAR(lens.nap, 0.1, 1e-15);
    EXPECT_NEAR(lens.fno, 5.0, 1e-12);
    EXPECT_NEAR(lens.puk, -0.1, 1e-15);
    EXPECT_NEAR(-lens.ebr / pass_ua, 100.0, 1e-10);  // effective focal length
    EXPECT_NEAR(pass_ya, 0.0, 1e-12);
    // Stop on surface 1: entrance pupil at the surface with the beam radius.
    EXPECT_NEAR(lens.entrance_pupil_position, 0.0, 1e-12);
    EXPECT_NEAR(lens.entrance_pupil_radius, 10.0, 1e-9);
    // Image height: focal length times the tangent of the field angle.
    EXPECT_NEAR(lens.gih, 100.0 * std::tan(lens.ang), 1e-12);
    // Exit pupil: the stop seen through the plane back, 5 / 1.5 before it, radius 10.
    EXPECT_NEAR(lens.exit_pupil_position, -5.0 / 1.5, 1e-9);
    EXPECT_NEAR(lens.exit_pupil_radius, 10.0, 1e-9);
    // Vertex positions and the free apertures.
    EXPECT_DOUBLE_EQ(surfaces[2].vertex_z, 5.0);
    EXPECT_NEAR(surfaces[3].vertex_z, 5.0 + 96.6666666667, 1e-9);
    EXPECT_NEAR(surfaces[1].ap, 10.0, 1e-12);
    EXPECT_NEAR(surfaces[2].ap, 10.0 - 5.0 / 15.0 + 5.0 / 1.5 * std::tan(lens.ang), 1e-12);
    EXPECT_EQ(surfaces[1].srftyp, 1);
    EXPECT_EQ(surfaces[2].srftyp, 0);
    EXPECT_EQ(lens.update_surface, 3);
    EXPECT_FALSE(flag_test(flag::update_running));
    EXPECT_TRUE(flag_test(flag::element_in_air));
    EXPECT_EQ(lens.rotsym, 1);
    EXPECT_EQ(lens.lensym, 1);
    EXPECT_EQ(lens.plain_lens, 1);
    EXPECT_EQ(lens.media_changed, 0);
}

TEST_F(UpdateTest, FocusShiftEntersLastTransferAndExitPupil)
{
    singlet();
    surfaces[3].th = 1.0;
    ASSERT_EQ(lens_update(nullptr), 0);
    EXPECT_NEAR(pass_ya, -0.1, 1e-12);  // one unit past the focus
    EXPECT_NEAR(lens.exit_pupil_position, -5.0 / 1.5, 1e-9);
}

TEST_F(UpdateTest, StopWithZeroMarginalHeightStopsTheUpdate)
{
    singlet();
    lens.ebr = 0.0;
    EXPECT_EQ(lens_update(nullptr), -409);
    EXPECT_EQ(lens.update_surface, 1);
    EXPECT_FALSE(flag_test(flag::update_running));
    // The next update works again once the beam is back.
    lens.ebr = 10.0;
    EXPECT_EQ(lens_update(nullptr), 0);
}

TEST_F(UpdateTest, StopBehindTheFrontSurfaceReaimsTheChiefRay)
{
    singlet();
    lens.ast = 2;
    lens.ang = 0.05;
    ASSERT_EQ(lens_update(nullptr), 0);
    // Independent: the chief ray leaves surface 1 at y1 with object slope t and must cross the
    // axis at surface 2: y1 + 5 (r t + (r - 1) c y1) = 0.
    const double r = 1.0 / 1.5, c = 1.0 / 50.0, t = std::tan(0.05);
    const double y1 = -5.0 * r * t / (1.0 + 5.0 * (r - 1.0) * c);
    EXPECT_NEAR(lens.chief_height_1, y1, 1e-12);
    EXPECT_NEAR(surfaces[2].par_yb, 0.0, 1e-12);
    EXPECT_NEAR(lens.entrance_pupil_position, -y1 / t, 1e-9);
    // The second pass sizes surface 1 with the re-aimed chief ray.
    EXPECT_NEAR(surfaces[1].par_yb, y1, 1e-12);
    EXPECT_NEAR(surfaces[1].ap, 10.0 + std::fabs(y1), 1e-12);
    // The stop sits at the pupils' common image: the exit pupil is the stop itself.
    EXPECT_NEAR(lens.exit_pupil_position, 0.0, 1e-9);
}

TEST_F(UpdateTest, ImageSpaceApertureRescalesTheEntranceBeam)
{
    struct rescale_case {
        int apspec;
        double nap, fno, puk;
        double expected_ebr;
    };
    // Focal length 100 in air: f-number = 100 / (2 ebr), NA = ebr / 100, slope = -NA.
    const rescale_case cases[] = {
        {4, 0.0, 2.5, 0.0, 20.0},
        {3, 0.25, 0.0, 0.0, 25.0},
        {2, 0.0, 0.0, -0.05, 5.0},
    };
    for (const rescale_case& c : cases) {
        SCOPED_TRACE(c.apspec);
        lens_new();
        singlet();
        lens.apspec = static_cast<uint8_t>(c.apspec);
        lens.nap = c.nap;
        lens.fno = c.fno;
        lens.puk = c.puk;
        ASSERT_EQ(lens_update(nullptr), 0);
        EXPECT_NEAR(lens.ebr, c.expected_ebr, 1e-9);
        EXPECT_NEAR(surfaces[2].th, 96.6666666667, 1e-9);
        EXPECT_NEAR(lens.fno, 100.0 / (2.0 * c.expected_ebr), 1e-9);
        EXPECT_NEAR(lens.nap, c.expected_ebr / 100.0, 1e-12);
        EXPECT_NEAR(lens.puk, -c.expected_ebr / 100.0, 1e-12);
        EXPECT_NEAR(surfaces[1].ap, c.expected_ebr, 1e-9);  // resized by the second pass
    }
}

TEST_F(UpdateTest, ImageSpaceNumericalApertureAboveImageIndexKeepsTheBeam)
{
    singlet();
    lens.apspec = 3;
    lens.nap = 1.2;
    ASSERT_EQ(lens_update(nullptr), 0);
    EXPECT_DOUBLE_EQ(lens.ebr, 10.0);
}

TEST_F(UpdateTest, GivenImageHeightSetsTheFieldAngle)
{
    singlet();
    lens.fldspec = 2;
    lens.gih = 5.0;
    lens.ang = 0.01;
    ASSERT_EQ(lens_update(nullptr), 0);
    EXPECT_NEAR(std::tan(lens.ang), 5.0 / 100.0, 1e-12);
    EXPECT_NEAR(surfaces[3].ap, 5.0, 1e-9);  // image aperture from the second pass
}

TEST_F(UpdateTest, ObjectSpaceEdgeCases)
{
    // A field angle of exactly 90 degrees uses the slope of 89.99 degrees.
    singlet();
    lens.ang = pi / 2.0;
    ASSERT_EQ(lens_update(nullptr), 0);
    EXPECT_DOUBLE_EQ(surfaces[0].par_ub, std::tan(89.99 * pi / 180.0));

    // An object-space numerical aperture not below the object index: s = 0.05.
    lens_new();
    singlet();
    surfaces[0].th = 100.0;
    surfaces[2].thtyp = 0;
    lens.apspec = 1;
    lens.nao = 1.5;
    ASSERT_EQ(lens_update(nullptr), 0);
    EXPECT_NEAR(surfaces[0].par_ua, 0.05 / std::sqrt(1.0 - 0.0025), 1e-15);
    EXPECT_NEAR(lens.ebr, 100.0 * 0.05 / std::sqrt(1.0 - 0.0025), 1e-12);
}

TEST_F(UpdateTest, TelecentricObjectHasPupilAtInfinity)
{
    singlet();
    surfaces[0].th = 200.0;
    surfaces[2].thtyp = 0;
    lens.raim = 5;
    lens.fldspec = 0;
    lens.obh = 3.0;
    ASSERT_EQ(lens_update(nullptr), 0);
    EXPECT_EQ(lens.tele, 1);
    EXPECT_DOUBLE_EQ(lens.entrance_pupil_position, 1e20);
    EXPECT_DOUBLE_EQ(surfaces[0].par_ub, 0.0);
    EXPECT_DOUBLE_EQ(surfaces[1].par_yb, 3.0);
    // Not re-aimed at the stop: after the front surface the chief slope is (r - 1) y c.
    EXPECT_NEAR(surfaces[1].par_ub, (1.0 / 1.5 - 1.0) * 3.0 / 50.0, 1e-15);
}

TEST_F(UpdateTest, FreeApertureOfASteepSurfaceStaysBelowItsRadius)
{
    singlet();
    surfaces[1].cv = 1.0 / 5.0;
    surfaces[2].thtyp = 0;
    surfaces[2].th = 5.0;
    ASSERT_EQ(lens_update(nullptr), 0);
    EXPECT_LE(surfaces[1].ap, 5.0);
    EXPECT_NEAR(surfaces[1].ap, 5.0, 1e-12);
}

TEST_F(UpdateTest, MirrorReversesSlopeAndToggleParity)
{
    // A concave mirror of radius -100 (focal length 50) with a height solve behind it.
    build().wavelengths(1).beam_radius(10.0).surfaces({{.cv = -0.01, .mirror = true}});
    surfaces[1].thtyp = 5;
    lens.media_changed = 1;
    ASSERT_EQ(lens_update(nullptr), 0);
    // u' = -u - 2 y c = 0.2: focus 50 behind the mirror on the way back (negative thickness).
    EXPECT_NEAR(surfaces[1].par_ua, 0.2, 1e-15);
    EXPECT_NEAR(surfaces[1].th, -50.0, 1e-9);
    EXPECT_EQ(lens.mirror_parity, 1);
}

TEST_F(UpdateTest, StopOnTheImageMovesToSurfaceOne)
{
    singlet();
    lens.ast = 3;
    lens.rfs = 3;
    ASSERT_EQ(lens_update(nullptr), 0);
    EXPECT_EQ(lens.ast, 1);
    EXPECT_EQ(lens.rfs, 1);

    // Object and image only: no paraxial pass.
    lens_new();
    lens.imsnbr = 1;
    lens.ast = 1;
    surfaces[1].par_ya = 123.0;
    ASSERT_EQ(lens_update(nullptr), 0);
    EXPECT_DOUBLE_EQ(surfaces[1].par_ya, 123.0);
}

}  // namespace
