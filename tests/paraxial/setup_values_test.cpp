// The paraxial set-up values and listing of the achromat against independent first-order
// numbers, and the conjugate edits that the set-up sheet leaves pending.
#include "achromat_fixture.h"
#include "paraxial/setup_values.h"

namespace {

// Relative tolerance of the independent values.
void expect_rel(double actual, double expected, const char* what)
{
    EXPECT_NEAR(actual, expected, 1e-9 * std::fabs(expected)) << what;
}

class SetupTest : public AchromatTest {
protected:
    void SetUp() override
    {
        AchromatTest::SetUp();
        setup_values = setup_value_block{};
        achromat();
        text_output_reset();
        printed_lines().clear();
    }
};

TEST_F(SetupTest, SystemMatrixOfTheAchromat)
{
    double A, B, C, D;
    ASSERT_EQ(paraxial_system_matrix(1, 0, 1, 3, &A, &B, &C, &D), 0);
    expect_rel(A, 0.9574406267061667, "A");
    expect_rel(B, -5.515164561701937, "B");
    expect_rel(C, 0.01000028187255892, "C");
    expect_rel(D, 0.9868463625362757, "D");
}

TEST_F(SetupTest, ValuesOfTheAchromat)
{
    ASSERT_EQ(paraxial_setup_values(), 0);
    const setup_value_block& v = setup_values;
    expect_rel(v.efl, 99.9971813538607, "EFL");
    expect_rel(v.image_distance, 95.741363984291, "image distance");
    expect_rel(v.first_principal_offset, 1.3153266709229783, "first principal point");
    expect_rel(v.image_na, 0.1000028187255892, "image NA");
    expect_rel(v.working_fno, 4.999859067693035, "working F-number");
    expect_rel(v.gaussian_image_height, 1.7454572931703873, "Gaussian image height");
    expect_rel(v.lagrange_invariant, -0.17455064928217584, "Lagrange invariant");
    expect_rel(v.petzval_radius, -139.90444740084396, "Petzval radius");
    expect_rel(v.lens_length, 8.5, "lens length");
    expect_rel(v.field_angle, 1.0, "field angle");
    EXPECT_FALSE(v.afocal);
}

// The listing prints every value through the ring: rows are read by their position.
TEST_F(SetupTest, ListingOfTheAchromat)
{
    ASSERT_EQ(run_handler(paraxial_setup_listing, 2999, {}), 0);
    std::vector<double> ring;
    for (int row = 1; row <= 40; row++)
        for (int col = 1; col <= 4; col++) ring.push_back(outbuf_value(row, col));
    const auto listed = [&](double expected) {
        for (double x : ring)
            if (std::fabs(x - expected) <= 1e-9 * std::fabs(expected)) return true;
        return false;
    };
    for (double x :
         {99.9971813538607, 95.741363984291, 1.3153266709229783, -4.255817369570104,
          0.1000028187255892, 4.999859067693035, 1.7454572931703873, -0.17455064928217584,
          -139.90444740084396, 8.5, -5.588675979437685, 10.133289617949428})
        EXPECT_TRUE(listed(x)) << x;
    // The F-number from the entrance pupil equals the working F-number here.
    EXPECT_NEAR(99.9971813538607 / (2.0 * std::fabs(lens.entrance_pupil_radius)), 4.999859067693035,
                1e-9 * 5.0);
}

TEST_F(SetupTest, ListingNamesAWavelengthOtherThanTheFirst)
{
    lens.wav = 1;
    ASSERT_EQ(run_handler(paraxial_setup_listing, 2999, {}), 0);
    lens.wav = 0;
    bool named = false;
    for (const std::string& l : printed_lines())
        named |= l.find(" (WAVELENGTH 2)") != std::string::npos;
    EXPECT_TRUE(named);
}

// An image-distance target becomes an object distance: the matrix inverts to
// d0 = -(B - l D / n) n / (l C / n - A); the image surface then lands at that distance.
TEST_F(SetupTest, ImageDistanceTargetGivesTheObjectDistance)
{
    double A, B, C, D;
    ASSERT_EQ(paraxial_system_matrix(1, 0, 1, 3, &A, &B, &C, &D), 0);
    const double l = 120.0;
    const double expected_d0 = -(B - l * D) / (l * C - A);
    surfaces[3].thtyp = 0;
    setup_values.solve_from_image_distance = true;
    setup_values.image_distance_target = l;
    setup_values.apply_image_distance = true;
    ASSERT_EQ(paraxial_setup_values(), 0);
    expect_rel(surfaces[0].th, expected_d0, "object distance");
    expect_rel(surfaces[3].th, l, "image distance");
    expect_rel(setup_values.image_distance, l, "listed image distance");
    EXPECT_FALSE(setup_values.solve_from_image_distance);
    EXPECT_FALSE(setup_values.apply_image_distance);
}

// A magnification target of 0 puts the object at infinity.
TEST_F(SetupTest, ZeroMagnificationTargetIsAnObjectAtInfinity)
{
    surfaces[0].th = 500.0;
    update();
    setup_values.solve_from_magnification = true;
    setup_values.magnification_target = 0.0;
    ASSERT_EQ(paraxial_setup_values(), 0);
    EXPECT_EQ(surfaces[0].th, 1e20);
    EXPECT_FALSE(setup_values.solve_from_magnification);
}

// A magnification target m: g = 1/m = D - C d0 / n gives d0 = -(1/m - D) / C in air.
TEST_F(SetupTest, MagnificationTargetGivesTheObjectDistance)
{
    double A, B, C, D;
    ASSERT_EQ(paraxial_system_matrix(1, 0, 1, 3, &A, &B, &C, &D), 0);
    surfaces[3].thtyp = 0;
    setup_values.solve_from_magnification = true;
    setup_values.magnification_target = -0.5;
    ASSERT_EQ(paraxial_setup_values(), 0);
    expect_rel(surfaces[0].th, -((1.0 / -0.5 - D) / C), "object distance");
    expect_rel(setup_values.magnification, -0.5, "magnification");
}

}  // namespace
