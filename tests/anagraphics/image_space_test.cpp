// The Ray Analysis pictures against image-space quantities: ray fans drawn against the ray
// slopes at the image (htnu), and the distortion on a curved image surface measured from the
// ideal ray's point on that surface. Found in the window's pixels where an independent trace
// puts them.
#include <gtest/gtest.h>

#include <cmath>

#include "anagraphics/plot_helpers.h"
#include "lens/lens_data.h"
#include "lens/surface_record.h"
#include "window_fixture.h"

namespace {

class ImageSpace : public AnalysisWindowTest {
protected:
    void SetUp() override
    {
        AnalysisWindowTest::SetUp();
        graphics_pref_set("Graphics_scale", 0);
    }
    static double fraction(double v, double lo, double hi) { return (v - lo) / (hi - lo); }
    static double across(double v) { return (v + 1.5) / 3; }
    static double up(double f) { return (f + 0.05) / 1.25; }
};

}  // namespace

// Independent: a ray parallel to the axis at height h meets the sphere of radius 1000 where its
// normal leans by asin(h / 1000) and leaves at twice that angle: slopes tan(2 asin(0.05)) =
// 0.1003768 at py 1 and tan(2 asin(0.025)) = 0.0500469 at py 0.5, over the given abscissa scale
// 0.2: 0.5018840 and 0.2502347. DY as the exact trace of the mirror gives it (-0.0628534 and
// -0.0078235, scale 0.1). On-axis run: half sagittal fan, tangential panel (-1.2, 2.6).
TEST_F(ImageSpace, TheFansOfTheMirrorAgainstTheImageSlopes)
{
    mirror();
    ASSERT_EQ(run1("htnu on"), 0);
    ASSERT_EQ(run1("plot_ray_intercepts 0 0 0 0.2 21"), 0) << message_buffer_text();
    EXPECT_NEAR(graphics_pref("Graphics_current_scale"), 0.1, 1e-12);
    const double y1 = fraction(-0.628534, -1.1, 1.4), y5 = fraction(-0.078235, -1.1, 1.4);
    EXPECT_TRUE(curve_near(fraction(0.5018840, -1.2, 2.6), y1));
    EXPECT_TRUE(curve_near(fraction(-0.5018840, -1.2, 2.6), fraction(0.628534, -1.1, 1.4)));
    EXPECT_TRUE(curve_near(fraction(0.2502347, -1.2, 2.6), y5));
    // not at the nominal pupil coordinate 1
    EXPECT_FALSE(curve_near(fraction(1, -1.2, 2.6), y1));
    // the sagittal half fan from px 0 in its panel (-2.5, 1.3)
    EXPECT_TRUE(curve_near(fraction(0.5018840, -2.5, 1.3), y1));
    // switched off, the same run draws against the pupil coordinates again
    ASSERT_EQ(run1("htnu off"), 0);
    ASSERT_EQ(run1("plot_ray_intercepts 0 0 0 0.2 21"), 0) << message_buffer_text();
    EXPECT_TRUE(curve_near(fraction(1, -1.2, 2.6), y1));
}

// Independent: exact trace (python3) of a stop 200 before the mirror of radius 1000, field
// angle 10 degrees, image at the paraxial focus on a sphere of radius -150 (centre 150 before
// its vertex): the real chief ray's point against the point where the ideal ray (from the
// image plane at fby dY/dfby, slope fby d(L/M)/dfby, both rates of the axial chief ray by
// central differences) meets that sphere gives -1.1568900 % at fby 1.0001 and -0.2354647 % at
// 0.5001; scale nice(1.157) = 2. The plane formula would give -0.88434 % at full field.
TEST_F(ImageSpace, TheDistortionOnACurvedImageIsMeasuredOnTheImageSurface)
{
    ASSERT_EQ(run({"wv 0.58756", "ebr 50", "ang 10", "nxt", "ast", "th 200", "nxt", "rd -1000",
                   "rfl", "py 0", "nxt", "rd -150"}),
              0)
        << message_buffer_text();
    ASSERT_EQ(run1("plot_distortion 0 0"), 0) << message_buffer_text();
    EXPECT_NEAR(graphics_pref("Graphics_current_scale"), 2, 1e-12);
    EXPECT_TRUE(curve_near(across(-1.1568900 / 2), up(1)));
    EXPECT_TRUE(curve_near(across(-0.2354647 / 2), up(0.5)));
    EXPECT_FALSE(curve_near(across(-0.88434 / 2), up(1)));
    EXPECT_EQ(lens.epxy, 0);  // switched on for the run only
}
