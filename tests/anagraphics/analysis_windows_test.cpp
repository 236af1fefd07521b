// The Ray Analysis and Spot Display windows of the F/5 mirror and paraboloid drawn off screen:
// the curves and circles found in the window's pixels where an independent trace puts them,
// the scales, the markers in the display list, the regeneration record, the lock and the
// window commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "anagraphics/plot_helpers.h"
#include "anagraphics/window_frame.h"
#include "analysis/spot_data.h"
#include "app/command_form_sheet.h"
#include "app/prefs_access.h"
#include "app/prefs_store.h"
#include "lens/lens_data.h"
#include "lens/surface_record.h"
#include "output/graphic_windows.h"
#include "output/picture_export.h"
#include "raytrace/evaluation/aiming.h"
#include "runtime/result_codes.h"
#include "tests/support/picture_texts.h"
#include "window_fixture.h"

namespace {

class AnalysisWindows : public AnalysisWindowTest {
protected:
    void SetUp() override
    {
        AnalysisWindowTest::SetUp();
        graphics_windows_install();
        graphics_pref_set("Graphics_scale", 0);
        entry_errors().clear();
    }
    const window_command_record& record() const { return graphics.contexts[1].command; }
    // Points of the display list's marker records of symbol s (s 0: the dot records).
    int list_points(int s) const
    {
        const graphic_context& c = *graphics.current;
        int n = 0;
        for (std::size_t i = 0; i < c.list_write;) {
            const std::uint16_t w = c.list[i];
            const std::size_t len = gr_record_length(w);
            if (len == 0) break;
            const int op = w & GR_OP_MASK, count = w & GR_OPERAND_MASK;
            if (op == GR_OP_MARKERS && ((c.list[i + 1] >> 8) & 0x7F) == s) n += count;
            if (op == GR_OP_DOTS && s == 0) n += count;
            i += len;
        }
        return n;
    }
};

// World-window fractions of a point of a panel whose world window is (x0, x1, y0, y1).
double fraction(double v, double lo, double hi) { return (v - lo) / (hi - lo); }

}  // namespace

// Independent: exact trace of the mirror (python3, reflection off the sphere of radius 1000 and
// the plane 500 from the vertex): DY -0.0628534 at py 1, -0.0457710 at 0.9, -0.0078235 at 0.5,
// odd in py; the scale rounds 0.0628534 up to 0.1. The run has a half sagittal fan (the lens is
// symmetric and the field point on the y axis): the tangential panel's world window is
// (-1.2, 2.6, -1.1, 1.4), the sagittal one's (-2.5, 1.3, -1.1, 1.4) from px 0.
TEST_F(AnalysisWindows, TheRayInterceptsOfTheMirrorLieWhereTheTraceSays)
{
    mirror();
    ASSERT_EQ(run1("plot_ray_intercepts 0 0 0 0 21"), 0) << message_buffer_text();
    EXPECT_NEAR(graphics_pref("Graphics_current_scale"), 0.1, 1e-12);
    if (std::getenv("VK_KEEP_PNG")) gr_save_png(std::getenv("VK_KEEP_PNG"));
    const struct {
        double py, dy;
    } rows[] = {
        {1, -0.0628534}, {0.9, -0.0457710}, {0.5, -0.0078235}, {-0.5, 0.0078235}, {-1, 0.0628534}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.py);
        EXPECT_TRUE(curve_near(fraction(r.py, -1.2, 2.6), fraction(r.dy / 0.1, -1.1, 1.4)));
    }
    // sagittal: DX of the on-axis mirror at px equals DY at py
    EXPECT_TRUE(curve_near(fraction(1, -2.5, 1.3), fraction(-0.628534, -1.1, 1.4)));
    EXPECT_TRUE(curve_near(fraction(0.5, -2.5, 1.3), fraction(-0.078235, -1.1, 1.4)));
    // no curve where the value would have the other sign
    EXPECT_FALSE(curve_near(fraction(1, -1.2, 2.6), fraction(0.628534, -1.1, 1.4)));
    EXPECT_EQ(record().command_number, anagraphics_command::ray_analysis_window);
    EXPECT_EQ(record().command_args[0].int_value, 2);
}

// Independent: the optical path against the sphere of radius 500 about the paraxial focus
// (python3: path from the vertex plane to the mirror and on to the sphere) is +2.655976 waves at
// |py| 1 and +0.166154 at 0.5, even in py; the scale rounds 2.66 up to 5.
TEST_F(AnalysisWindows, TheOpdFansOfTheMirrorAreEvenAndScaledToFive)
{
    mirror();
    ASSERT_EQ(run1("plot_opd_fans 0 0 0 21"), 0) << message_buffer_text();
    EXPECT_NEAR(graphics_pref("Graphics_current_scale"), 5, 1e-12);
    for (double py : {1.0, -1.0})
        EXPECT_TRUE(curve_near(fraction(py, -1.2, 2.6), fraction(2.655976 / 5, -1.1, 1.4))) << py;
    EXPECT_TRUE(curve_near(fraction(0.5, -1.2, 2.6), fraction(0.166154 / 5, -1.1, 1.4)));
    EXPECT_EQ(record().command_args[0].int_value, 3);
}

TEST_F(AnalysisWindows, AGivenScaleIsUsedAndBecomesTheCurrentOne)
{
    mirror();
    ASSERT_EQ(run1("plot_ray_intercepts 0 0 0.2 0 21"), 0) << message_buffer_text();
    EXPECT_DOUBLE_EQ(graphics_pref("Graphics_current_scale"), 0.2);
    EXPECT_TRUE(curve_near(fraction(1, -1.2, 2.6), fraction(-0.0628534 / 0.2, -1.1, 1.4)));
}

TEST_F(AnalysisWindows, ALockedWindowIsRefusedBeforeAnythingIsDrawn)
{
    mirror();
    graphics.contexts[1].command.locked = 1;
    const std::size_t words = graphics.current->list_write;
    entry_errors().clear();
    EXPECT_NE(run1("plot_ray_intercepts"), 0);
    EXPECT_NE(run1("plot_spot_diagram"), 0);
    EXPECT_EQ(entry_errors().size(), 2u);
    EXPECT_EQ(graphics.current->list_write, words);
    graphics.contexts[1].command.locked = 0;
}

// A fan count beyond the bound is traced with the bound, with a note.
TEST_F(AnalysisWindows, AHugeFanIsCapped)
{
    mirror();
    ASSERT_EQ(run1("ray_analysis_window 2 0 0 0 0 0 0 0 0 0 0 1000000 0"), 0)
        << message_buffer_text();
    EXPECT_EQ(lens.fanr, max_fan_rays);
    ASSERT_FALSE(entry_errors().empty());
    EXPECT_NE(entry_errors().back().find("2001"), std::string::npos) << entry_errors().back();
}

// Independent: the paraboloid images the axial point perfectly, so the automatic scale is the
// Airy radius 0.003593 rounded to 0.005; the circle about the centre of the plot square,
// world (0, 0) at the window fractions (0.5, 0.44) of the world window (+-2.0225424, -1.1 to
// 1.4), has the radii A / 0.005 / 4.045085 of the width and A / 0.005 / 2.5 of the height.
TEST_F(AnalysisWindows, TheSpotOfTheParaboloidShowsItsAiryDisc)
{
    mirror(true);
    ASSERT_EQ(run1("spot_diagram_window 1 0 0 0 0 0 0 0 0 0 1"), 0) << message_buffer_text();
    EXPECT_NEAR(graphics_pref("Graphics_current_scale"), 0.005, 1e-12);
    if (std::getenv("VK_KEEP_PNG")) gr_save_png(std::getenv("VK_KEEP_PNG"));
    const double A = spot.airy_radius[spot.reference_wavelength];
    EXPECT_NEAR(A, 0.003593, 2e-6);
    const double rx = A / 0.005 / 4.045085, ry = A / 0.005 / 2.5;
    // within 3 pixels: the 361-sided polygon and the device rounding
    EXPECT_TRUE(inked_near(1, 0.5 + rx, 0.44, 3));
    EXPECT_TRUE(inked_near(1, 0.5 - rx, 0.44, 3));
    EXPECT_TRUE(inked_near(1, 0.5, 0.44 + ry, 3));
    EXPECT_TRUE(inked_near(1, 0.5, 0.44 - ry, 3));
    EXPECT_FALSE(inked_near(1, 0.5 + rx / 2, 0.44 + ry / 2));
}

TEST_F(AnalysisWindows, TheMirrorSpotDrawsEveryRayTwiceFromTheHalfPupil)
{
    mirror();
    ASSERT_EQ(run1("plot_spot_diagram cen sym 0.0 0"), 0) << message_buffer_text();
    EXPECT_NEAR(graphics_pref("Graphics_current_scale"), 0.1, 1e-12);
    ASSERT_TRUE(spot.symmetric);
    EXPECT_EQ(list_points(1), 2 * spot.ray_count);  // wavelength 1 draws marker 1
    EXPECT_EQ(list_points(0), 0);
    ASSERT_EQ(run1("plot_spot_diagram cen spt 0.0 0.01"), 0) << message_buffer_text();
    EXPECT_EQ(list_points(0), 2 * spot.ray_count);
    EXPECT_DOUBLE_EQ(graphics_pref("Graphics_current_scale"), 0.01);
}

// The frame's right corners read the plot's scale: its half-width at the upper corner, its
// negative at the lower one (the mirror's automatic scale is 0.1, a given one is used as given).
TEST_F(AnalysisWindows, TheSpotDisplaysCornersReadTheScaleAndItsNegative)
{
    mirror();
    for (const auto& [line, upper, lower] :
         {std::tuple{"plot_spot_diagram cen sym 0.0 0", "0.1", "-0.1"},
          std::tuple{"plot_spot_diagram cen sym 0.0 2", "2", "-2"}}) {
        SCOPED_TRACE(line);
        ASSERT_EQ(run1(line), 0) << message_buffer_text();
        const std::vector<std::string> t = picture_texts();
        // the two corners are drawn one after the other, the upper first
        const auto at = std::find(t.begin(), t.end(), upper);
        ASSERT_NE(at, t.end());
        ASSERT_NE(at + 1, t.end());
        EXPECT_EQ(*(at + 1), lower);
        for (const std::string& s : t) EXPECT_EQ(s.find("Scale"), std::string::npos) << s;
    }
}

// The owner's record: the reference ray as it stands, the command, the restoring tail; with a
// one-shot scale the stp part between them.
TEST_F(AnalysisWindows, TheSpotDisplayStoresItsRegenerationText)
{
    mirror();
    ASSERT_EQ(run1("plot_spot_diagram cen sym 0.0 0.01"), 0) << message_buffer_text();
    const std::string tail =
        ";ref_ray_trace Trr_fds Trr_fby Trr_fbx Trr_fbz Trr_fyrf Trr_fxrf Trr_fpt;";
    std::string text = record().command_text;
    EXPECT_EQ(text.rfind(reference_ray_command(), 0), 0u) << text;
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
    EXPECT_NE(text.find("plot_spot_diagram"), std::string::npos) << text;
    EXPECT_EQ(record().command_number, anagraphics_command::spot_diagram_window);
    EXPECT_EQ(record().command_args[0].int_value, 1);
    EXPECT_EQ(record().command_args[3].int_value, 1);
    EXPECT_DOUBLE_EQ(record().command_args[9].real_value, 0.01);
    EXPECT_EQ(window_regen_text("pls", 0.5).find(";stp gsca 0.5;;ref_ray_trace Trr_fds"),
              reference_ray_command().size() + 3);
    // drawn with autoclear off (as into a panel of a report page), the handler leaves the
    // record alone
    pref_set_flag(pref_key_number("Graphics_autoclear"), 0);
    ASSERT_EQ(run1("plot_ray_intercepts"), 0) << message_buffer_text();
    EXPECT_EQ(record().command_text, text);
    pref_set_flag(pref_key_number("Graphics_autoclear"), 1);
}

TEST_F(AnalysisWindows, WindowCommandFormsOutsideTheirTablesRunNothing)
{
    mirror();
    const std::size_t words = graphics.current->list_write;
    EXPECT_EQ(run1("ray_analysis_window 9"), 0);
    EXPECT_EQ(run1("spot_diagram_window 7"), 0);
    EXPECT_EQ(graphics.current->list_write, words);
    // form 0 with a listing kind beyond 3 is refused with a message
    entry_errors().clear();
    EXPECT_NE(run1("spot_diagram_window 0 0 4"), 0);
    ASSERT_FALSE(entry_errors().empty());
    EXPECT_NE(entry_errors().back().find("kind 4"), std::string::npos) << entry_errors().back();
    // the window commands leave flag 87 clear whatever the handler returned
    graphics.contexts[1].command.locked = 1;
    EXPECT_NE(run1("ray_analysis_window 2"), 0);
    EXPECT_FALSE(flag_test(flag::window_handler_running));
    graphics.contexts[1].command.locked = 0;
}
