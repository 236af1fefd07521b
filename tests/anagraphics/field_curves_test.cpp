// The field curves, the distortion and the longitudinal aberration of the F/5 mirror with its
// stop at the mirror, drawn off screen and found in the window's pixels where closed forms and
// an independent trace put them.
#include <gtest/gtest.h>

#include <cmath>

#include "anagraphics/plot_helpers.h"
#include "lens/lens_data.h"
#include "lens/surface_record.h"
#include "window_fixture.h"

namespace {

class FieldCurves : public AnalysisWindowTest {
protected:
    void SetUp() override
    {
        AnalysisWindowTest::SetUp();
        ASSERT_EQ(run({"wv 0.58756", "ebr 50", "ang 1", "nxt", "rd -1000", "rfl", "py 0", "nxt"}),
                  0)
            << message_buffer_text();
    }
    // Window fractions of a point of the panel (-1.5 .. 1.5 across, -0.05 .. 1.2 up).
    static double across(double v) { return (v + 1.5) / 3; }
    static double up(double f) { return (f + 0.05) / 1.25; }
};

}  // namespace

// Independent: Coddington's equations for a mirror with its stop on it put the tangential focus
// 500 sin^2(theta) before the image (theta = atan(fby tan 1 degree)): 0.1522932 at full field,
// 0.0380820 at half field; the sagittal focus stays on the image plane. Scale nice(0.152) = 0.2.
TEST_F(FieldCurves, TheTangentialFocusOfTheMirrorFollowsCoddington)
{
    ASSERT_EQ(run1("plot_field_curves 0 0"), 0) << message_buffer_text();
    EXPECT_NEAR(graphics_pref("Graphics_current_scale"), 0.2, 1e-12);
    EXPECT_TRUE(curve_near(across(0.1522932 / 0.2), up(1)));
    EXPECT_TRUE(curve_near(across(0.0380820 / 0.2), up(0.5)));
    EXPECT_TRUE(curve_near(0.5, up(0.75)));  // the sagittal curve on the axis
    EXPECT_FALSE(curve_near(across(-0.1522932 / 0.2), up(1)));
}

// Independent: the chief ray passes the vertex, so its image height 500 tan(theta) is linear in
// fby: no distortion, and the scale is the floor 1e-8.
TEST_F(FieldCurves, TheMirrorHasNoDistortion)
{
    ASSERT_EQ(run1("plot_distortion 0 0"), 0) << message_buffer_text();
    EXPECT_NEAR(graphics_pref("Graphics_current_scale"), 1e-8, 1e-20);
}

// Independent: exact trace (python3) of the axial rays: -(y - y0) / (L/M - L0/M0) is 0.6262998
// at fy 1.0001 and 0.1563858 at 0.5001; scale nice(0.626) = 1.
TEST_F(FieldCurves, TheLongitudinalAberrationOfTheMirror)
{
    ASSERT_EQ(run1("plot_longitudinal cur 0"), 0) << message_buffer_text();
    EXPECT_NEAR(graphics_pref("Graphics_current_scale"), 1, 1e-12);
    EXPECT_TRUE(curve_near(across(0.6262998), up(1)));
    EXPECT_TRUE(curve_near(across(0.1563858), up(0.5)));
}

TEST_F(FieldCurves, LateralColourNeedsThreeWavelengths)
{
    entry_errors().clear();
    EXPECT_NE(run1("plot_lateral_color"), 0);
    ASSERT_FALSE(entry_errors().empty());
    EXPECT_NE(entry_errors().back().find("three wavelengths"), std::string::npos);
}
