// First-order data, the system matrix and the Seidel spherical sum of simple lenses against
// closed forms and an independent paraxial trace.
#include <cmath>

#include "paraxial/aberration_sums.h"
#include "paraxial_fixture.h"

namespace {

// Independent paraxial refraction n'u' = nu - y c (n' - n) and transfer.
struct ray {
    double y, u;
};
ray refract(ray r, double n, double np, double c)
{
    return {r.y, (n * r.u - r.y * c * (np - n)) / np};
}
ray transfer(ray r, double t) { return {r.y + t * r.u, r.u}; }

TEST_F(ParaxialTest, SingletFirstOrderDataMatchesTheThickLensFormulas)
{
    singlet();
    update();
    const double n = 1.5, c1 = 0.02, c2 = -0.02, d = 5.0;
    const double power = (n - 1.0) * (c1 - c2) + (n - 1.0) * (n - 1.0) * d * c1 * c2 / n;
    const double efl = 1.0 / power;                           // 50.8475
    const double bfl = efl * (1.0 - (n - 1.0) * d * c1 / n);  // 49.1525

    trace();
    EXPECT_NEAR(paraxial_state.u, -10.0 * power, 1e-12);  // -0.1966667
    EXPECT_NEAR(paraxial_state.u, -0.1966667, 1e-7);
    EXPECT_NEAR(paraxial_state.y, 0.0, 1e-10);
    EXPECT_NEAR(paraxial_state.pupil_height, 10.0, 1e-12);
    EXPECT_NEAR(surfaces[2].th, bfl, 1e-10);
    EXPECT_NEAR(surfaces[2].th, 49.1525, 1e-4);

    first_order_record f{};
    first_order_data(0, 0, &f);
    EXPECT_NEAR(f.v[0], efl, 1e-9);
    EXPECT_NEAR(f.v[0], 50.8475, 1e-4);
    EXPECT_NEAR(f.v[1], 10.0 * power, 1e-12);         // NA' of an object at infinity
    EXPECT_NEAR(f.v[2], 0.5 / (10.0 * power), 1e-9);  // 2.5424
    EXPECT_NEAR(f.v[2], 2.5424, 1e-4);
    EXPECT_NEAR(f.v[3], 0.0, 1e-12);  // magnification of an infinite conjugate
    EXPECT_NEAR(f.v[4], efl * std::tan(lens.ang), 1e-9 * efl);  // image height f tan(w)
    EXPECT_DOUBLE_EQ(f.v[5], -75.0);                            // 1/(n f) summed: exactly -75

    double A, B, C, D;
    ASSERT_EQ(paraxial_system_matrix(1, 0, 1, 2, &A, &B, &C, &D), 0);
    EXPECT_NEAR(A, 1.0 - d / n * (n - 1.0) * c1, 1e-15);  // 0.966667
    EXPECT_NEAR(D, A, 1e-15);
    EXPECT_NEAR(B, -d / n, 1e-15);  // -3.333333
    EXPECT_NEAR(C, power, 1e-15);   // 0.0196667
    EXPECT_NEAR(A * D - B * C, 1.0, 1e-14);
    EXPECT_NEAR(paraxial_index_array[2] / C, efl, 1e-10);
    // An empty range is the unit matrix.
    ASSERT_EQ(paraxial_system_matrix(1, 0, 2, 1, &A, &B, &C, &D), 0);
    EXPECT_EQ(A, 1.0);
    EXPECT_EQ(B, 0.0);
    EXPECT_EQ(C, 0.0);
    EXPECT_EQ(D, 1.0);
}

TEST_F(ParaxialTest, FocalLengthWithoutAFieldStillComesOut)
{
    // Without a field the chief-ray form of the focal length is 0 / 0; the lens's focal
    // length is still the thick-lens value.
    singlet();
    lens.ang = 0.0;
    update();
    ASSERT_EQ(lens.obh, 0.0);
    first_order_record f{};
    first_order_data(0, 0, &f);
    EXPECT_NEAR(f.v[0], 1.0 / (0.02 - 0.25 * 5.0 * 0.0004 / 1.5), 1e-9);
}

TEST_F(ParaxialTest, SphericalSumIsTheTextbookSeidelTermInThePartsNormalisation)
{
    singlet();
    update();
    // Textbook S_I = -sum (n i)^2 y (u'/n' - u/n), traced here independently.
    ray r{10.0, 10.0 / 1e20};
    double seidel = 0.0;
    const double n[3] = {1.0, 1.5, 1.0}, c[2] = {0.02, -0.02};
    for (int s = 0; s < 2; s++) {
        const double i = r.y * c[s] + r.u;
        const ray out = refract(r, n[s], n[s + 1], c[s]);
        seidel += -(n[s] * i) * (n[s] * i) * r.y * (out.u / n[s + 1] - r.u / n[s]);
        r = s == 0 ? transfer(out, 5.0) : out;
    }
    const double uk = r.u;
    trace(0, 3);
    EXPECT_NEAR(paraxial_state.sums.sum_sa, -seidel, 1e-12);
    // The listed spherical sum: transverse form S_I / (2 n' u'_k).
    EXPECT_NEAR(paraxial_state.aberration_scale * paraxial_state.sums.sum_sa, seidel / (2.0 * uk),
                1e-12);
    // The Petzval contributions c H^2 (1/n' - 1/n).
    const double H = paraxial_state.lagrange;
    EXPECT_NEAR(paraxial_state.sums.sum_ptz,
                H * H * (0.02 * (1.0 / 1.5 - 1.0) + -0.02 * (1.5 - 1.0) / 1.5), 1e-15);
}

TEST_F(ParaxialTest, AxialColourIsTheDifferenceOfTheTwoFoci)
{
    singlet();
    lens.numw = 3;
    wavelengths[1].wavelength = 0.48613;
    wavelengths[2].wavelength = 0.65627;
    lens.media_changed = 1;
    update();
    const double dn = 1e-4;
    surfaces[1].rn[1] = 1.5 + dn;  // wavelength 2 (blue) sees the denser glass
    surfaces[1].rn[2] = 1.5 - dn;
    // Independent: the back focal distance at the two wavelengths from an exact paraxial trace.
    auto back_focus = [](double n) {
        ray r{10.0, 0.0};
        r = transfer(refract(r, 1.0, n, 0.02), 5.0);
        r = refract(r, n, 1.0, -0.02);
        return std::pair{-r.y / r.u, r.u};
    };
    const auto [blue, u_blue] = back_focus(1.5 + dn);
    const auto [red, u_red] = back_focus(1.5 - dn);
    (void)u_red;
    trace(0, 2);
    const double listed = paraxial_state.chromatic_scale * paraxial_state.sums.sum_pac;
    // Transverse axial colour: the height of the blue marginal ray in the red focal plane
    // (like the spherical sum, negative for an uncorrected positive lens).
    EXPECT_NEAR(listed, (red - blue) * u_blue, 1e-3 * std::fabs(listed));
    EXPECT_LT(listed, 0.0);
    EXPECT_GT(std::fabs(listed), 1e-4);
    // A single glass has no secondary colour between wavelengths 2 and 1 here (rn[0] = 1.5
    // lies midway): its sum is half the primary one.
    EXPECT_NEAR(paraxial_state.sums.sum_sac, 0.5 * paraxial_state.sums.sum_pac, 1e-15);
}

TEST_F(ParaxialTest, ConcaveMirrorInAirHasHalfItsRadiusAsFocalLength)
{
    const double R = -100.0;
    build().wavelengths(1).beam_radius(10.0).object_at_infinity().surfaces({
        {.radius = R, .th = -50.0, .mirror = true, .stop = true},
    });
    lens.media_changed = 1;
    update();

    first_order_record f{};
    first_order_data(0, 0, &f);
    EXPECT_NEAR(std::fabs(f.v[0]), std::fabs(R) / 2.0, 1e-9);
    EXPECT_EQ(paraxial_state.image_sign, -1);
    EXPECT_LT(paraxial_state.n_after, 0.0);
    EXPECT_NEAR(paraxial_state.y, 0.0, 1e-12);  // the focus lies R/2 in front of the mirror
    // Petzval sum of a mirror: the index changes sign, P = -2c, radius 1/(N P) = R/2.
    EXPECT_NEAR(f.v[5], R / 2.0, 1e-12);
    // Spherical aberration scale uses the odd reflection count: sigma = -1.
    EXPECT_NEAR(paraxial_state.aberration_scale, -0.5 / (-1.0 * 1.0 * paraxial_state.u), 1e-15);

    double A, B, C, D;
    ASSERT_EQ(paraxial_system_matrix(1, 0, 1, 1, &A, &B, &C, &D), 0);
    EXPECT_DOUBLE_EQ(paraxial_index_array[1], -1.0);
    EXPECT_NEAR(paraxial_power_array[1], -2.0 * 1.0 * (1.0 / R), 1e-15);
    EXPECT_NEAR(A * D - B * C, 1.0, 1e-15);
    EXPECT_NEAR(std::fabs(paraxial_index_array[1] / C), std::fabs(R) / 2.0, 1e-12);
    EXPECT_NEAR(paraxial_index_array[1] / C, f.v[0], 1e-9);
}

// Two glasses and an air space; the last curvature picks up the negated first one and the
// back focal distance is solved: the three routes to the focal length agree.
TEST_F(ParaxialTest, FocalLengthOfDataMatrixAndListingAgree)
{
    build().wavelengths(1).beam_radius(8.0).field_angle(0.05).object_at_infinity().surfaces({
        {.radius = 60.0, .th = 6.0, .n = 1.6},
        {.radius = -80.0, .th = 4.0, .stop = true},
        {.radius = -40.0, .th = 3.0, .n = 1.7},
        {.th = 30.0},
    });
    surfaces[4].cvtyp = 2;  // the curvature of surface 1 picked up
    surfaces[4].cvpksn = 1;
    surfaces[4].thtyp = 5;
    update();
    ASSERT_DOUBLE_EQ(surfaces[4].cv, -1.0 / 60.0);

    first_order_record f{};
    first_order_data(0, 0, &f);
    double A, B, C, D;
    ASSERT_EQ(paraxial_system_matrix(1, 0, 1, 4, &A, &B, &C, &D), 0);
    const double matrix_efl = paraxial_index_array[4] / C;
    EXPECT_NEAR(f.v[0], matrix_efl, 1e-12 * std::fabs(matrix_efl));
    EXPECT_NEAR(A * D - B * C, 1.0, 1e-13);

    text_output_reset();
    ASSERT_EQ(
        run_handler(first_order_cmd, 340, {int_arg(0), real_arg(1.0), real_arg(1.0), int_arg(0)}),
        0);
    const double listed_efl = outbuf_value(1, 1);
    EXPECT_NEAR(listed_efl, matrix_efl, 1e-12 * std::fabs(matrix_efl));
    EXPECT_NEAR(outbuf_value(3, 1), f.v[2], 1e-12);  // F-number row
}

TEST_F(ParaxialTest, ConjugatesAndApertureLimits)
{
    struct conjugate_case {
        const char* what;
        double th0, nao;
        bool na_zero;
    };
    const conjugate_case cases[] = {
        {"finite object", 200.0, 0.0, false},
        {"nao above the object index", 200.0, 1.2, true},
    };
    for (const conjugate_case& k : cases) {
        SCOPED_TRACE(k.what);
        lens_new();
        singlet();
        surfaces[0].th = k.th0;
        surfaces[2].thtyp = 5;
        update();
        if (k.nao > 0.0) lens.nao = k.nao;
        first_order_record f{};
        first_order_data(0, 0, &f);
        if (k.na_zero) {
            EXPECT_EQ(f.v[1], 0.0);
            EXPECT_EQ(f.v[2], 1e40);
            continue;
        }
        // Thin-lens-free check with Newton's relation: m = -f / (object distance from F).
        const double power = 0.0196666666666666666;
        const double efl = 1.0 / power;
        // Front principal plane behind surface 1 by -f (n - 1) d c2 / n.
        const double front_principal = efl * 0.5 * 5.0 * 0.02 / 1.5;
        const double object = k.th0 + front_principal;  // from the principal plane
        EXPECT_NEAR(f.v[0], efl, 1e-9);
        EXPECT_NEAR(f.v[3], -efl / (object - efl), 1e-9);
        const double sine = lens.nao;  // object-space NA in air
        EXPECT_NEAR(f.v[1], std::sqrt(1.0 - sine * sine) * std::fabs(paraxial_state.u), 1e-12);
    }
}

TEST_F(ParaxialTest, AfocalTelescopeGivesZerosUnlessListedAfocally)
{
    // Two ideal lenses f1 = 100 and f2 = 50, 150 apart: angular magnification -f1/f2.
    build().wavelengths(1).beam_radius(10.0).field_angle(0.01).object_at_infinity().surfaces({
        {.th = 150.0, .stop = true},
        {.th = 50.0},
    });
    for (int s : {1, 2}) {
        surfaces[s].profile =
            static_cast<profile_record*>(mem_alloc_array(1, sizeof(profile_record)));
        surfaces[s].profile->pfm = 0.0;
    }
    surfaces[1].profile->pfl = 100.0;
    surfaces[2].profile->pfl = 50.0;
    update();

    first_order_record f{};
    for (double& v : f.v) v = 7.0;
    first_order_data(0, 0, &f);
    for (double v : f.v) EXPECT_EQ(v, 0.0);

    lens.afo = 1;
    first_order_data(0, 0, &f);
    EXPECT_NEAR(f.v[0], -2.0, 1e-9);
    // The stop on the first lens is imaged 1 / (1/50 - 1/150) = 75 behind the second; the
    // beam leaves collimated with radius 10 f2 / f1.
    EXPECT_NEAR(f.v[1], 75.0, 1e-9);
    EXPECT_NEAR(f.v[2], 5.0, 1e-9);
    EXPECT_EQ(f.v[5], 0.0);

    lens.afo = 0;
    text_output_reset();
    first_order_data(1, 0, nullptr);
    EXPECT_NEAR(outbuf_value(1, 1), -2.0, 1e-9);  // the listing shows the afocal values
    EXPECT_TRUE(error_texts().empty());
}

TEST_F(ParaxialTest, FlatFieldHasUnboundedPetzvalRadius)
{
    // Plane-parallel plate: no curvature, no Petzval sum.
    build().wavelengths(1).beam_radius(5.0).object_at_infinity().surfaces({
        {.th = 5.0, .n = 1.5},
        {.th = 20.0},
    });
    update();
    paraxial_state.wavelength = 0;
    EXPECT_EQ(petzval_radius(0), 1e40);
}

}  // namespace
