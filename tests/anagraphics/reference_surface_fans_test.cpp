// The Ray Analysis fans of a lens whose rays are aimed at the unvignetted pupil: drawn against
// the rays' places on the reference surface, in the window's pixels where an independent trace
// puts them, and without the pupil-coordinate label under the panels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "lens/lens_data.h"
#include "lens/surface_record.h"
#include "window_pictures.h"

namespace {

class ReferenceSurfaceFans : public WindowPictures {
protected:
    static double fraction(double v, double lo, double hi) { return (v - lo) / (hi - lo); }
    // A window of radius 40 at 100 before a spherical mirror of radius 1000 (the stop, radius
    // 50), the image at the paraxial focus 500 from the mirror: the beam of radius 50 is cut
    // to 40 by the window.
    static void vignetted_mirror(const char* aiming)
    {
        ASSERT_EQ(run({"wv 0.58756", "ebr 50", aiming, "nxt", "th 100", "ap chk 40", "nxt",
                       "rd -1000", "rfl", "ast", "ap chk 50", "th -500", "nxt"}),
                  0)
            << message_buffer_text();
    }
    // Independent: a ray parallel to the axis at height h meets the sphere at the sag
    // 1000 - sqrt(1000^2 - h^2), leaves at the angle 2 asin(h / 1000) and crosses the focal
    // plane 500 - sag further on.
    static double dy(double h)
    {
        const double sag = 1000 - std::sqrt(1000.0 * 1000.0 - h * h);
        return h - (500 - sag) * std::tan(2 * std::asin(h / 1000));
    }
    static bool has_text(const std::vector<std::string>& texts, const std::string& t)
    {
        return std::find(texts.begin(), texts.end(), t) != texts.end();
    }
};

}  // namespace

// The rays aimed at the unvignetted pupil fill the window's radius 40: pupil coordinate 1 is
// the height 40, which meets the mirror (the reference surface, radius 50) at 0.8 of its
// radius. On-axis run: half sagittal fan; the tangential panel spans (-1.2, 2.6), the
// sagittal one (-2.5, 1.3), both -1.1 to 1.4 upwards; ordinate scale 0.05.
TEST_F(ReferenceSurfaceFans, TheFansAreDrawnAgainstTheReferenceSurface)
{
    vignetted_mirror("raim 2");
    ASSERT_EQ(lens.raim, aim_mode::pupil_bounds);
    ASSERT_EQ(lens.rfs, 2);
    ASSERT_EQ(run1("plot_ray_intercepts 0 0 0.05 0 21"), 0) << message_buffer_text();
    const double y_edge = fraction(dy(40) / 0.05, -1.1, 1.4);
    const double y_half = fraction(dy(20) / 0.05, -1.1, 1.4);
    EXPECT_TRUE(curve_near(fraction(0.8, -1.2, 2.6), y_edge));
    EXPECT_TRUE(curve_near(fraction(-0.8, -1.2, 2.6), fraction(-dy(40) / 0.05, -1.1, 1.4)));
    EXPECT_TRUE(curve_near(fraction(0.4, -1.2, 2.6), y_half));
    // not at the pupil coordinate 1 nor 0.5
    EXPECT_FALSE(curve_near(fraction(1, -1.2, 2.6), y_edge));
    EXPECT_FALSE(curve_near(fraction(0.5, -1.2, 2.6), y_half));
    EXPECT_TRUE(curve_near(fraction(0.8, -2.5, 1.3), y_edge));
    const std::vector<std::string> texts = picture_texts();
    EXPECT_TRUE(has_text(texts, "DY")) << ::testing::PrintToString(texts);
    EXPECT_FALSE(has_text(texts, "PY")) << ::testing::PrintToString(texts);
    EXPECT_FALSE(has_text(texts, "PX")) << ::testing::PrintToString(texts);
}

// Aimed at the stop instead, the same fans stand on the nominal pupil coordinates, labelled:
// pupil coordinate 0.5 is the height 25.
TEST_F(ReferenceSurfaceFans, OtherAimingModesKeepTheNominalCoordinates)
{
    vignetted_mirror("raim 1");
    ASSERT_EQ(run1("plot_ray_intercepts 0 0 0.05 0 21"), 0) << message_buffer_text();
    EXPECT_TRUE(curve_near(fraction(0.5, -1.2, 2.6), fraction(dy(25) / 0.05, -1.1, 1.4)));
    const std::vector<std::string> texts = picture_texts();
    EXPECT_TRUE(has_text(texts, "PY")) << ::testing::PrintToString(texts);
    EXPECT_TRUE(has_text(texts, "PX")) << ::testing::PrintToString(texts);
}
