// The gradient-index model: the index of every type against hand formulas, the step-scaled
// n grad n against central differences of n^2 / 2, the medium's own placement, and the
// fallbacks to the base index.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "lens/update_internal.h"
#include "raytrace/media/grin_model.h"
#include "tests/raytrace/grin_support.h"
#include "tests/raytrace/lens_fixture.h"

namespace {

// Points the global wavelength table at its own rows and puts the old pointer back when it goes
// out of scope. Rows 0 and 1 hold the two wavelengths given, so a test picks one by passing 0 or
// 1.
struct wavelength_table {
    wavelength_row rows[32] = {};
    wavelength_row* saved;
    wavelength_table(double l0, double l1)
    {
        rows[0] = {l0, 1.0};
        rows[1] = {l1, 1.0};
        saved = wavelengths;
        wavelengths = rows;
    }
    ~wavelength_table() { wavelengths = saved; }
};

// One hand calculation. setup fills a fresh medium record of the given type, n0 is the base index
// handed to the model, and expected is the index at the point x, y, z.
struct index_case {
    const char* name;
    std::function<void(test_grin&)> setup;
    int type;
    double n0, x, y, z;
    double expected;
};

}  // namespace

TEST(GrinModel, IndexOfEveryTypeByHand)
{
    wavelength_table wl(0.58756, 0.48613);
    const double pi = std::acos(-1.0);
    // Worked values for the short cases: MXF is 1.6 / (1 + 1/4) = 1.28. ARG has r^2 = 5 and z = 3,
    // giving 1.5 - 0.01 * 5 + 0.001 * 25 + 0.02 * 3. WOD is 1.5 - 0.001 * 25. AEG weights y^2 by
    // 2.5, giving 1.6 - 0.08 * 3.5. LBG is 1.6 * sqrt(2 - 1/4); past r = 2 * sqrt 2 = 2.83 the
    // root would be negative, so r = 3 gives the base index.
    const index_case cases[] = {
        // Selfoc: n^2 = n0^2 (1 - u), u = NR1^2 r^2 = 0.0225.
        {"SEL", [](test_grin& t) { t.set(0, 0.3); }, 10, 1.6, 0.5, 0, 0, std::sqrt(2.56 * 0.9775)},
        {"MXF", [](test_grin& t) { t.set(0, 2.0); }, 5, 1.6, 1, 0, 0, 1.28},
        {"ARG", [](test_grin& t) { t.set(0, -0.01).set(1, 0.001).set(4, 0.02); }, 1, 1.5, 1, 2, 3,
         1.5 - 0.05 + 0.025 + 0.06},
        {"WOD", [](test_grin& t) { t.set(0, -0.001); }, 2, 1.5, 3, 4, 7, 1.475},
        {"AEG", [](test_grin& t) { t.set(0, -0.08).g.nry = 2.5; }, 3, 1.6, 1, 1, 0, 1.6 - 0.28},
        // Distance 6 from the centre at z 10: rho = 10 - 6.
        {"SPH", [](test_grin& t) { t.set(0, 0.01).set(1, 0.002).g.sgc = 10; }, 4, 1.5, 0, 0, 4,
         1.5 + 0.04 + 0.032},
        {"LBG", [](test_grin& t) { t.set(0, 2.0); }, 6, 1.6, 1, 0, 0, 1.6 * std::sqrt(1.75)},
        {"LBG beyond sqrt 2 NR1", [](test_grin& t) { t.set(0, 2.0); }, 6, 1.6, 3, 0, 0, 1.6},
        {"SNS",
         [](test_grin& t) {
             // At z = pi / 4 the sine of 2 z is 1, so the radial term is scaled by 1 + 0.5 and
             // becomes -0.01 * 1.5 = -0.015.
             t.set(0, -0.01);
             t.g.sva = 0.5;
             t.g.svp = 2.0;
         },
         8, 1.5, 1, 0, pi / 4, 1.5 - 0.015},
        {"TAP",
         [](test_grin& t) {
             t.set(0, -0.01);
             t.g.tas = 0.1;
             t.g.tao = 0.2;
         },
         9, 1.5, 1, 0, 2, 1.5 - 0.014},
        // At the reference wavelength type 11 is its axial polynomial.
        {"GRD at GWV",
         [](test_grin& t) {
             // The polynomial starts from list[16], not from the base index 1.5: 1.6 + 0.01 * 2 +
             // 0.002 * 4 = 1.628.
             t.list[16] = 1.6;
             t.list[17] = 0.01;
             t.list[18] = 0.002;
             // Equal to wavelength row 0, which this test uses throughout, so the dispersion terms
             // drop out.
             t.g.gwv = 0.58756;
         },
         11, 1.5, 0, 0, 2, 1.6 + 0.02 + 0.008},
        {"GMZ scales z",
         [](test_grin& t) {
             t.list[16] = 1.6;
             t.list[17] = 0.01;
             t.g.gmz = 2.0;
             // The expected 1.62 needs an axial position of 2, which is (3 + 1) / 2 with the
             // offset 1 and the scale 2.
             t.g.goz = 1.0;
             t.g.gwv = 0.58756;
         },
         11, 1.5, 0, 0, 3, 1.62},
        {"GRM at GWV",
         [](test_grin& t) {
             // Type 13 keeps its axial polynomial at the start of the list, unlike type 11: 1.7 -
             // 0.01 * 5 = 1.65.
             t.list[0] = 1.7;
             t.list[1] = -0.01;
             t.g.gwv = 0.58756;
         },
         13, 1.5, 0, 0, 5, 1.65},
        {"type 0", [](test_grin& t) { t.set(0, 1.0); }, 0, 1.55, 1, 1, 1, 1.55},
        {"type 14", [](test_grin& t) { t.set(0, 1.0); }, 14, 1.55, 1, 1, 1, 1.55},
        {"MXF NR1 0", [](test_grin&) {}, 5, 1.55, 1, 1, 1, 1.55},
        {"LBG NR1 0", [](test_grin&) {}, 6, 1.55, 1, 1, 1, 1.55},
        {"GRD index 0 falls back", [](test_grin& t) { t.g.gwv = 0.58756; }, 11, 1.55, 1, 1, 1,
         1.55},
    };
    for (const index_case& c : cases) {
        // A new record for each case, so no coefficient carries over from the one before. The last
        // five cases leave the model without usable data and must return the base index 1.55.
        test_grin t(c.type);
        c.setup(t);
        EXPECT_NEAR(grin_model_index(t.g, 0, c.n0, c.x, c.y, c.z), c.expected, 1e-12) << c.name;
        // The gradient form gives the same index.
        double v[3];
        EXPECT_NEAR(grin_model_gradient(t.g, 0, c.n0, 1.0, c.x, c.y, c.z, v), c.expected, 1e-12)
            << c.name;
    }
}

TEST(GrinModel, DispersionTermsOffTheReferenceWavelength)
{
    // Wavelength row 1 is 0.48613, the reference 0.58756.
    wavelength_table wl(0.58756, 0.48613);
    const double lam = 0.48613, lam0 = 0.58756;
    {
        test_grin t(11);
        t.list[16] = 1.6;
        t.list[0] = 0.01;   // GRA1
        t.list[13] = 0.02;  // GRD2
        t.g.gwv = lam0;
        // The chromatic coordinate w is 0 at the reference wavelength. Here d = -0.10143 and c =
        // 2.4965, so w is about -0.1358.
        const double c = 1.0 / (lam0 - 0.187), d = lam - lam0, w = d / (1 + c * d);
        // GRA1 is multiplied by the cube of the axial index 1.6, so P1 = 0.04096, while GRD2
        // enters as it is. The index comes out near 1.5948.
        const double P1 = 0.01 * 1.6 * 1.6 * 1.6, P2 = 0.02;
        EXPECT_NEAR(grin_model_index(t.g, 1, 1.5, 0, 0, 0), 1.6 + w * (P1 + w * P2), 1e-13);
    }
    {
        test_grin t(13);
        t.list[0] = 1.6;
        t.g.gwv = lam0;
        // The counts say how many coefficients are read: two for the K row and one for the L row.
        // With a count of 0 the values in the rows would have no effect.
        t.g.term_counts[0] = 2;
        t.g.term_counts[1] = 1;
        t.rows[0][0] = 0.3;  // SKA: 0.3 + 0.1 n_z
        t.rows[0][1] = 0.1;
        t.rows[3][0] = 0.02;  // SLA
        const double K = 0.3 + 0.1 * 1.6;
        // The correction is added to the squared index and vanishes when lam equals lam0. With K =
        // 0.46 it is about -0.2316, so S is 2.3284 and the index about 1.5259.
        const double S = 1.6 * 1.6 + K * (lam * lam - lam0 * lam0) / (lam * lam - 0.02);
        EXPECT_NEAR(grin_model_index(t.g, 1, 1.5, 0, 0, 0), std::sqrt(S), 1e-13);
    }
}

TEST(GrinModel, GradientIsHalfTheGradientOfTheSquaredIndex)
{
    wavelength_table wl(0.58756, 0.48613);
    // w is the wavelength row. Types 11 and 13 use row 1, away from the reference wavelength, so
    // that the slope of their dispersion terms with z is tested as well.
    struct gradient_case {
        const char* name;
        int type;
        std::function<void(test_grin&)> setup;
        int w;
    };
    const gradient_case cases[] = {
        {"ARG", 1, [](test_grin& t) { t.set(0, -0.01).set(1, 0.002).set(4, 0.03).set(5, -0.004); },
         0},
        {"WOD", 2, [](test_grin& t) { t.set(0, -0.02); }, 0},
        {"AEG", 3,
         [](test_grin& t) {
             t.set(0, -0.02).set(6, 0.001);
             // Unequal weights for x and y, so that exchanging the two components would show.
             t.g.nrx = 0.7;
             t.g.nry = 1.9;
         },
         0},
        {"SPH", 4,
         [](test_grin& t) {
             t.set(0, 0.01).set(2, 0.001);
             // A negative value puts the centre of the spherical medium on the other side of the
             // vertex from the index test above.
             t.g.sgc = -8;
         },
         0},
        {"MXF", 5,
         [](test_grin& t) {
             t.set(0, 3.0);
             t.g.sgc = 0.5;
         },
         0},
        {"LBG", 6,
         [](test_grin& t) {
             t.set(0, 4.0);
             t.g.sgc = 0.5;
         },
         0},
        {"SNS", 8,
         [](test_grin& t) {
             t.set(0, -0.02).set(1, 0.003).set(4, 0.01);
             t.g.sva = 0.3;
             t.g.svp = 1.7;
             t.g.svf = 0.4;
         },
         0},
        {"TAP", 9,
         [](test_grin& t) {
             t.set(0, -0.02).set(4, 0.01);
             t.g.tas = 0.2;
             t.g.tao = 0.1;
         },
         0},
        {"SEL", 10, [](test_grin& t) { t.set(0, 0.3).set(1, 0.1).set(2, -0.05); }, 0},
        {"GRD", 11,
         [](test_grin& t) {
             t.list[16] = 1.6;
             t.list[17] = 0.02;
             t.list[18] = -0.003;
             t.list[0] = 0.01;
             t.list[9] = 0.05;
             t.g.gmz = 1.5;
             t.g.goz = 0.2;
             t.g.gwv = 0.58756;
         },
         1},
        {"GRM", 13,
         [](test_grin& t) {
             t.list[0] = 1.6;
             t.list[1] = 0.02;
             t.list[2] = -0.003;
             t.g.gwv = 0.58756;
             t.g.term_counts[0] = 2;
             t.g.term_counts[1] = 2;
             t.rows[1][0] = 0.3;
             t.rows[1][1] = 0.1;
             t.rows[4][0] = 0.02;
             t.rows[4][1] = 0.01;
         },
         1},
    };
    // h is the factor the gradient is scaled by. A value other than 1 shows whether it is applied,
    // and applied once.
    const double h = 0.25, e = 1e-5;
    // Three different nonzero coordinates of mixed sign, so a swapped axis or a lost sign cannot
    // cancel out.
    const double p[3] = {0.4, -0.7, 1.3};
    for (const gradient_case& c : cases) {
        test_grin t(c.type);
        c.setup(t);
        double g[3];
        const double n = grin_model_gradient(t.g, c.w, 1.55, h, p[0], p[1], p[2], g);
        // The returned index is not scaled by h; only the vector is.
        EXPECT_NEAR(n, grin_model_index(t.g, c.w, 1.55, p[0], p[1], p[2]), 1e-13) << c.name;
        for (int i = 0; i < 3; ++i) {
            double a[3] = {p[0], p[1], p[2]}, b[3] = {p[0], p[1], p[2]};
            a[i] += e;
            b[i] -= e;
            const double na = grin_model_index(t.g, c.w, 1.55, a[0], a[1], a[2]);
            const double nb = grin_model_index(t.g, c.w, 1.55, b[0], b[1], b[2]);
            // Half the gradient of n^2 by central differences: the span 2e and the factor one half
            // give the divisor 4e.
            EXPECT_NEAR(g[i], h * (na * na - nb * nb) / (4 * e), 1e-8) << c.name << " " << i;
        }
    }
}

TEST(GrinModel, ZeroVectorWhereTheModelIsFlat)
{
    // Types 5 and 6 have no coefficient set here, and types 0 and 14 have no model at all.
    for (int type : {5, 6, 0, 14}) {
        test_grin t(type);
        // Starts at 1 so that the zeros checked below must have been written by the call.
        double g[3] = {1, 1, 1};
        EXPECT_DOUBLE_EQ(grin_model_gradient(t.g, 0, 1.55, 1.0, 0.3, 0.2, 0.1, g), 1.55) << type;
        EXPECT_EQ(g[0], 0.0);
        EXPECT_EQ(g[1], 0.0);
        EXPECT_EQ(g[2], 0.0);
    }
}

TEST(GrinModel, PlacedMediumIsShiftedAndTurned)
{
    test_lens lens_(3);
    lens_.set_index(1, 1.6);
    test_grin t(3);
    t.set(0, -0.08);
    t.g.nry = 2.5;
    lens_[1].grin = &t.g;
    // Decentred by 0.5 in y: the axis of the medium runs through y 0.5.
    t.g.placed = 1;
    t.g.gdy = 0.5;
    double n;
    grin_index_at_point(1, 0, 0.0, 0.5, 0.0, &n);
    EXPECT_DOUBLE_EQ(n, 1.6);
    grin_index_at_point(1, 0, 1.0, 0.5, 0.0, &n);
    // Measured from the shifted axis the point is x = 1, y = 0, so just the x weight of 1 acts:
    // 1.6 - 0.08 = 1.52.
    EXPECT_NEAR(n, 1.6 - 0.08, 1e-14);
    // Turned a quarter about z: x of the surface frame is y of the medium (weight 2.5).
    t.g.gdy = 0.0;
    const double quarter[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i) t.g.rotation[i] = quarter[i];
    // Must not be 0, which stands for no rotation; the matrix copied above would then not be used.
    t.g.rotation_kind = 2;
    grin_index_at_point(1, 0, 1.0, 0.0, 0.0, &n);
    // The surface point x = 1 falls on the y axis of the medium. Its sign does not matter because
    // the model uses squares: 1.6 - 0.08 * 2.5 = 1.4.
    EXPECT_NEAR(n, 1.6 - 0.08 * 2.5, 1e-14);
    // The gradient comes back into the surface frame: compare with differences there.
    ray_record r = ray_at(lens_, 0, 0, 0, 0, 0, 1);
    r.rnr = lens_[1].rn;
    // The ray carries the surface whose medium it is in, and grin_gradient finds the placed medium
    // through it. The base indices in rnr must come from the same surface.
    r.medium_entry = 1;
    double g[3];
    const double p[3] = {0.3, -0.4, 0.2}, e = 1e-5;
    grin_gradient(1.0, p[0], p[1], p[2], g, &r);
    for (int i = 0; i < 3; ++i) {
        double a[3] = {p[0], p[1], p[2]}, b[3] = {p[0], p[1], p[2]};
        a[i] += e;
        b[i] -= e;
        double na, nb;
        grin_index_at_point(1, 0, a[0], a[1], a[2], &na);
        grin_index_at_point(1, 0, b[0], b[1], b[2], &nb);
        // A vector left in the axes of the medium would fail here, since a quarter turn exchanges
        // its x and y components.
        EXPECT_NEAR(g[i], (na * na - nb * nb) / (4 * e), 1e-9) << i;
    }
    // t is destroyed before lens_, so the surface must not keep a pointer to its record.
    lens_[1].grin = nullptr;
}

TEST(GrinModel, IndexAtPointWithoutRecordAndUserTypesWithoutProcedure)
{
    test_lens lens_(3);
    lens_.set_index(1, 1.7);
    double n = 0;
    EXPECT_EQ(grin_index_at_point(1, 0, 1, 2, 3, &n), 0);
    EXPECT_DOUBLE_EQ(n, 1.7);
    // A user type whose procedure cannot run gives the base index and marks the failure.
    test_grin t(7);
    lens_[1].grin = &t.g;
    // The error flag is global, so it is cleared before the call and again afterwards to keep the
    // failure out of later tests.
    grin_user_error = 0;
    EXPECT_EQ(grin_index_at_point(1, 0, 1, 2, 3, &n), 0);
    EXPECT_DOUBLE_EQ(n, 1.7);
    // The return code is still 0; a failed user procedure shows only in this flag.
    EXPECT_EQ(grin_user_error, -1);
    grin_user_error = 0;
    lens_[1].grin = nullptr;
}

TEST(GrinModel, UpdateTurnsTheMediumByItsTiltAngles)
{
    test_lens lens_(3);
    lens_.set_index(1, 1.6);
    test_grin t(3);
    t.set(0, -0.08);
    t.g.nry = 2.5;
    lens_[1].grin = &t.g;
    t.g.placed = 1;
    t.g.gtc = 90.0;  // a quarter turn about the axis swaps the x and y weights
    // Set to 1 beforehand so that the check below proves the refresh clears the rotational
    // symmetry for a turned medium.
    lens.rotsym = lens.lensym = 1;
    // The angle takes effect only here, where the refresh turns it into the rotation matrix that
    // the index lookup uses.
    surface_refresh(1, refresh_o_grin_tilt);
    EXPECT_NE(t.g.rotation_kind, 0);
    EXPECT_EQ(lens.rotsym, 0);
    double n;
    grin_index_at_point(1, 0, 1.0, 0.0, 0.0, &n);
    // The y weight now acts on x, giving 1.4, and the x weight on y, giving 1.52.
    EXPECT_NEAR(n, 1.6 - 0.08 * 2.5, 1e-12);
    grin_index_at_point(1, 0, 0.0, 1.0, 0.0, &n);
    EXPECT_NEAR(n, 1.6 - 0.08, 1e-12);
    // Without tilts the rotation is the identity and nothing turns.
    t.g.gtc = 0.0;
    // Refreshed again because the matrix still holds the quarter turn after the angle is set back
    // to 0.
    surface_refresh(1, refresh_o_grin_tilt);
    EXPECT_EQ(t.g.rotation_kind, 0);
    grin_index_at_point(1, 0, 1.0, 0.0, 0.0, &n);
    EXPECT_NEAR(n, 1.6 - 0.08, 1e-12);
    lens_[1].grin = nullptr;
}
