// The reference fits of the spot: a defocused paraboloid, whose only aberration is the
// defocus, is fitted back to its focus; rays that share one direction have no solution.
#include "tests/analysis/spot_fixture.h"

#include "analysis/opd_fit.h"
#include "lens/lens_data.h"
#include "raytrace/ray_record.h"

namespace {

class OpdFitTest : public SpotTest {
protected:
    // Paraboloid of focal length 500 at F/5, the image `image_thickness` after the mirror.
    static void defocused_paraboloid(const char* image_thickness)
    {
        lens_new();
        ASSERT_EQ(run({"wv 0.58756", "ebr 50", "nxt", "rd -1000", "cc -1", "rfl"}), 0);
        ASSERT_EQ(run1(image_thickness), 0);
        ASSERT_EQ(run1("nxt"), 0) << message_buffer_text();
    }
};

}  // namespace

TEST_F(OpdFitTest, DefocusOfAParaboloidIsFittedBack)
{
    // Independent: the path differences of the exact rays about the image point, on the same
    // grid, and the least-variance focus they give; the defocus is the only term. The rays
    // leave the mirror towards -z and the path difference is the reference's path less the
    // ray's, so an image beyond the focus (0.1 further towards -z) is fitted back by a shift
    // towards +z of the image frame (which the focus shift adds to the image thickness), and
    // an image short of the focus by one towards -z.
    struct row {
        const char* image;
        double rms, dz;
    };
    const row rows[] = {
        {"th -500.1", 0.250567, 0.100020},
        {"th -499.9", 0.250667, -0.099980},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.image);
        defocused_paraboloid(r.image);
        ASSERT_EQ(run1("spd"), 0) << message_buffer_text();
        EXPECT_NEAR(spot.opd_rms, r.rms, r.rms * 1e-6);
        double dy = 1.0, dx = 1.0, dz = 0.0;
        entry_errors().clear();
        opd_fit_reference_xyz(0, &dy, &dx, &dz);
        EXPECT_TRUE(entry_errors().empty());
        EXPECT_NEAR(dz, r.dz, 1e-6);
        EXPECT_EQ(dx, 0.0);
        EXPECT_EQ(dy, 0.0);
        // The lateral fit of an on-axis spot stays on the axis at any focus.
        opd_fit_reference_xy(0, &dy, &dx, dz);
        EXPECT_EQ(dx, 0.0);
        EXPECT_EQ(dy, 0.0);
        // All wavelengths: the one wavelength weighted alone gives the same focus.
        double dz_all = 0.0;
        opd_fit_reference_xyz(spot.wavelength_capacity + 1, &dy, &dx, &dz_all);
        EXPECT_NEAR(dz_all, dz, 1e-12);
    }
}

TEST_F(OpdFitTest, ParallelRaysHaveNoReferencePoint)
{
    // A plane window at an object at infinity: every ray leaves in the axial direction, and
    // with the plane reference the fit matrices vanish.
    ASSERT_EQ(run({"wv 0.58756", "ebr 5", "wrsp_infinite on", "nxt", "th 5", "gla N-BK7", "nxt",
                   "th 10", "nxt"}),
              0)
        << message_buffer_text();
    ASSERT_EQ(run1("spd"), 0) << message_buffer_text();
    double dy = 1.0, dx = 1.0, dz = 1.0;
    opd_fit_reference_xy(0, &dy, &dx, dz);
    EXPECT_EQ(dx, 0.0);
    EXPECT_EQ(dy, 0.0);
    entry_errors().clear();
    opd_fit_reference_xyz(0, &dy, &dx, &dz);
    EXPECT_EQ(dx, 0.0);
    EXPECT_EQ(dy, 0.0);
    EXPECT_EQ(dz, 0.0);
    ASSERT_EQ(entry_errors().size(), 1u);
    EXPECT_NE(entry_errors()[0].find("cannot be fitted"), std::string::npos) << entry_errors()[0];
}
