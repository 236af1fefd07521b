// Curvature and thickness solves and pickups of the lens update: their targets checked
// against independent paraxial rays, their preconditions and what a failure undoes.
#include <cmath>
#include <functional>

#include "update_test_support.h"

namespace {

// A cemented-free triplet-like lens in air: surfaces 1-2 a glass element, 3-4 a second one,
// image 5; the object at infinity, beam radius 10, stop on surface 1.
class SolveTest : public UpdateTest {
protected:
    void SetUp() override
    {
        UpdateTest::SetUp();
        build().wavelengths(1).beam_radius(10.0).surfaces({
            {.cv = 0.02, .th = 4.0, .n = 1.5},
            {.cv = -0.005, .th = 10.0},
            {.cv = 0.01, .th = 3.0, .n = 1.6},
            {.cv = 0.0, .th = 60.0},
        });
    }

    // Independent marginal ray to the surface n (heights at, slopes arriving at n).
    static ray marginal_at(int n)
    {
        const double index_after[] = {1.0, 1.5, 1.0, 1.6, 1.0, 1.0};
        ray r{surfaces[1].par_ya, surfaces[0].par_ua};
        for (int s = 1; s < n; s++) {
            r = refract(r, index_after[s - 1], index_after[s], surfaces[s].cv);
            r = transfer(r, surfaces[s].th);
        }
        return r;
    }
};

TEST_F(SolveTest, CurvatureSolvesReachTheirTargets)
{
    // Marginal-ray angle solve on surface 3 (air to glass 1.6): slope after it -0.05.
    surfaces[3].cvtyp = 3;
    surfaces[3].cvdat = -0.05;
    ASSERT_EQ(lens_update(nullptr), 0);
    EXPECT_NEAR(surfaces[3].par_ua, -0.05, 1e-14);
    const ray in = marginal_at(3);
    EXPECT_NEAR(refract(in, 1.0, 1.6, surfaces[3].cv).u, -0.05, 1e-14);

    // Aplanatic solve on surface 4 (glass 1.6 to air): slope after it u / r, r = 1.6.
    surfaces[3].cvtyp = 0;
    surfaces[4].cvtyp = 10;
    ASSERT_EQ(lens_update(nullptr), 0);
    EXPECT_NEAR(surfaces[4].par_ua, surfaces[3].par_ua / 1.6, 1e-14);
    EXPECT_GT(std::fabs(surfaces[4].cv), 1e-6);

    // Incidence solve on surface 2: y c + u = 0.01 at the surface.
    surfaces[4].cvtyp = 0;
    surfaces[4].cv = 0.0;
    surfaces[2].cvtyp = 8;
    surfaces[2].cvdat = 0.01;
    ASSERT_EQ(lens_update(nullptr), 0);
    const ray at2 = marginal_at(2);
    EXPECT_NEAR(at2.y * surfaces[2].cv + at2.u, 0.01, 1e-14);
    EXPECT_EQ(update_last_message, 0);
}

TEST_F(SolveTest, ChiefRaySolveAfterTheStopReachesItsSlope)
{
    lens.ang = 0.02;
    surfaces[4].cvtyp = 4;
    surfaces[4].cvdat = 0.0;  // telecentric in image space
    ASSERT_EQ(lens_update(nullptr), 0);
    EXPECT_NEAR(surfaces[4].par_ub, 0.0, 1e-14);
    EXPECT_GT(std::fabs(lens.exit_pupil_position), 1e10);
}

TEST_F(SolveTest, CurvatureSolveFailuresRestoreThePlainValue)
{
    struct failure_case {
        const char* name;
        int surface, cvtyp;
        std::function<void()> setup;
        int message;
    };
    const failure_case cases[] = {
        {"angle solve without index change", 2, 3,
         [] {
             surfaces[2].gltyp = 1;
             model_glass(1, 1.0);
         },
         -406},
        {"angle solve with image-space aperture", 3, 3,
         [] {
             lens.apspec = 4;
             lens.fno = 4.0;
         },
         -484},
        {"aplanatic solve with image-space aperture", 3, 10,
         [] {
             lens.apspec = 3;
             lens.nap = 0.1;
         },
         -484},
        {"chief incidence solve before the stop", 2, 9, [] { lens.ast = 3; }, -410},
        {"chief angle solve at zero chief height", 1, 4, [] {}, -406},
        {"chief solve with the image height given", 3, 11,
         [] {
             lens.fldspec = 2;
             lens.gih = 2.0;
         },
         -482},
    };
    for (const failure_case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        c.setup();
        surface_record& s = surfaces[c.surface];
        const double before = s.cv;
        s.cvtyp = static_cast<uint8_t>(c.cvtyp);
        s.cvdat = 0.03;
        ASSERT_EQ(lens_update(nullptr), 0);
        EXPECT_EQ(update_last_message, c.message);
        EXPECT_EQ(update_last_message_surface, c.surface);
        EXPECT_EQ(s.cvtyp, 0);
        EXPECT_DOUBLE_EQ(s.cvdat, 0.0);
        EXPECT_DOUBLE_EQ(s.cv, before);
    }
}

TEST_F(SolveTest, OtherConfigurationsKeepSolvedValuesButApplyPickups)
{
    surfaces[3].cvtyp = 3;
    surfaces[3].cvdat = -0.05;
    surfaces[4].cvtyp = 2;  // minus pickup of surface 1
    surfaces[4].cvpksn = 1;
    surfaces[4].cvdat = 0.001;
    lens.cfg = 2;
    const double kept = surfaces[3].cv;
    ASSERT_EQ(lens_update(nullptr), 0);
    EXPECT_DOUBLE_EQ(surfaces[3].cv, kept);
    EXPECT_DOUBLE_EQ(surfaces[4].cv, 0.001 - 0.02);
    lens.cslv = 1;
    ASSERT_EQ(lens_update(nullptr), 0);
    EXPECT_NEAR(surfaces[3].par_ua, -0.05, 1e-14);
}

TEST_F(SolveTest, ThicknessPickupsTable)
{
    struct pickup_case {
        int thtyp;
        int source1, source2;
        double thdat;
        double expected;  // from the thicknesses and vertex positions of the fixture
    };
    // Vertex positions: surface 1 at 0, 2 at 4, 3 at 14, 4 at 17.
    const pickup_case cases[] = {
        {1, 1, 0, 0.5, 4.5},
        {2, 1, 0, 0.5, 0.5 - 4.0},
        {3, 1, 3, 2.0, 2.0 + 14.0},
        {4, 2, 4, 30.0, 30.0 - 13.0},
    };
    for (const pickup_case& c : cases) {
        SCOPED_TRACE(c.thtyp);
        SetUp();
        ASSERT_EQ(lens_update(nullptr), 0);  // vertex positions of the plain lens
        surfaces[4].thtyp = static_cast<uint8_t>(c.thtyp);
        surfaces[4].thpksn1 = static_cast<int16_t>(c.source1);
        surfaces[4].thpksn2 = static_cast<int16_t>(c.source2);
        surfaces[4].thdat = c.thdat;
        lens.cfg = 2;  // pickups apply in every configuration
        ASSERT_EQ(lens_update(nullptr), 0);
        EXPECT_DOUBLE_EQ(surfaces[4].th, c.expected);
    }
}

TEST_F(SolveTest, ChiefHeightSolveHitsItsTarget)
{
    lens.ang = 0.02;
    surfaces[3].thtyp = 6;
    surfaces[3].thdat = 0.5;
    ASSERT_EQ(lens_update(nullptr), 0);
    EXPECT_NEAR(surfaces[4].par_yb, 0.5, 1e-12);
}

// A height solve on the image surface's own thickness, which moves the image plane: the
// thickness is the whole move, the same at every update (before, each update solved from the
// plane the last one had moved, and the thickness flipped between two values).
TEST_F(SolveTest, AHeightSolveOfTheImageThicknessIsTheSameAtEveryUpdate)
{
    lens.ang = 0.02;
    const struct {
        uint8_t kind;
        double target;
    } cases[] = {{thickness_kind::marginal_height_solve, 0.0},
                 {thickness_kind::marginal_height_solve, 0.25},
                 {thickness_kind::chief_height_solve, 0.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.kind));
        surfaces[5].thtyp = c.kind;
        surfaces[5].thdat = c.target;
        surfaces[5].th = 7.0;  // a move left from before, which the solve must not depend on
        surfaces[5].aptyp = aperture_kind::solved;
        ASSERT_EQ(lens_update(nullptr), 0);
        const double first = surfaces[5].th, first_ap = surfaces[5].ap;
        // independent rays to the unmoved image plane, 60 behind surface 4
        const ray m = marginal_at(5);
        const double expected =
            c.kind == thickness_kind::marginal_height_solve ? (c.target - m.y) / m.u : first;
        EXPECT_NEAR(first, expected, 1e-9 * std::fabs(expected));
        const double at_plane = c.kind == thickness_kind::marginal_height_solve
                                    ? surfaces[5].par_ya
                                    : surfaces[5].par_yb;
        EXPECT_NEAR(at_plane, c.target, 1e-12) << "the heights are taken at the moved plane";
        for (int k = 0; k < 3; ++k) {
            ASSERT_EQ(lens_update(nullptr), 0);
            EXPECT_NEAR(surfaces[5].th, first, 1e-12 * std::fabs(first)) << "update " << k + 2;
            EXPECT_NEAR(surfaces[5].ap, first_ap, 1e-12) << "update " << k + 2;
        }
    }
}

// A lens read from a file starts from the thickness the file gives, a lens edited from whatever
// it was: the solved image move must not keep the rounding of the move it replaces.
TEST_F(SolveTest, AHeightSolveOfTheImageThicknessDoesNotDependOnTheOldThickness)
{
    lens.ang = 0.02;
    for (const uint8_t kind :
         {thickness_kind::marginal_height_solve, thickness_kind::chief_height_solve}) {
        SCOPED_TRACE(int(kind));
        surfaces[5].thtyp = kind;
        surfaces[5].thdat = 0.0;
        double from_zero = 0.0;
        for (const double start : {0.0, 14210.85, -1e5, 1e20}) {
            surfaces[5].th = start;
            ASSERT_EQ(lens_update(nullptr), 0);
            if (start == 0.0) from_zero = surfaces[5].th;
            EXPECT_EQ(surfaces[5].th, from_zero) << "from " << start;
        }
    }
}

TEST_F(SolveTest, ThicknessSolveFailuresRestoreThePlainValue)
{
    struct failure_case {
        const char* name;
        int surface, thtyp;
        std::function<void()> setup;
        int message;
    };
    const failure_case cases[] = {
        {"marginal height solve early with image-space aperture", 2, 5,
         [] {
             lens.apspec = 4;
             lens.fno = 4.0;
         },
         -485},
        {"chief height solve before the stop", 1, 6, [] { lens.ast = 3; }, -410},
        {"chief height solve with the image height given", 2, 6,
         [] {
             lens.fldspec = 2;
             lens.gih = 1.0;
             lens.ang = 0.01;
         },
         -483},
        {"chief height solve with zero chief slope", 1, 6,
         [] {
             surfaces[0].th = 100.0;
             lens.raim = 5;
             lens.fldspec = 0;
             lens.obh = 2.0;
             surfaces[1].cv = 0.0;
         },
         -407},
        {"edge thickness before a curvature solve", 1, 9, [] { surfaces[2].cvtyp = 3; }, -480},
        {"edge thickness at a free aperture before the stop", 1, 9, [] { lens.ast = 3; }, -481},
    };
    for (const failure_case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        c.setup();
        surface_record& s = surfaces[c.surface];
        const double before = s.th;
        s.thtyp = static_cast<uint8_t>(c.thtyp);
        s.thdat = 0.0;
        s.thdat2 = 1.0;
        s.thpksn1 = 2;
        ASSERT_EQ(lens_update(nullptr), 0);
        EXPECT_EQ(update_last_message, c.message);
        EXPECT_EQ(update_last_message_surface, c.surface);
        EXPECT_EQ(s.thtyp, 0);
        EXPECT_DOUBLE_EQ(s.thdat2, 0.0);
        EXPECT_EQ(s.thpksn1, 0);
        EXPECT_DOUBLE_EQ(s.th, before);
    }
}

TEST_F(SolveTest, EdgeThicknessSolveGivesTheEdgeThickness)
{
    // Element 1: front radius 50, back radius -200; edge thickness 1.5 at height 9.
    surfaces[1].thtyp = 9;
    surfaces[1].thdat = 9.0;
    surfaces[1].thdat2 = 1.5;
    ASSERT_EQ(lens_update(nullptr), 0);
    auto sphere_sag = [](double radius, double h) {
        return radius - std::copysign(std::sqrt(radius * radius - h * h), radius);
    };
    const double expected = 1.5 + sphere_sag(50.0, 9.0) - sphere_sag(-200.0, 9.0);
    EXPECT_NEAR(surfaces[1].th, expected, 1e-12);

    // Height 0 takes the aperture radius of the surface (fixed here, so it is final).
    SetUp();
    surfaces[1].aptyp = 1;
    surfaces[1].ap = 8.0;
    surfaces[1].thtyp = 9;
    surfaces[1].thdat2 = 2.0;
    ASSERT_EQ(lens_update(nullptr), 0);
    EXPECT_NEAR(surfaces[1].th, 2.0 + sphere_sag(50.0, 8.0) - sphere_sag(-200.0, 8.0), 1e-12);
    EXPECT_EQ(update_last_message, 0);
}

}  // namespace
