// The plot helpers: the rounded plot scale with the user and minimum scales, the marker of a
// wavelength, the world window of equal axis scales, the sampled curve and the axes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "anagraphics/plot_helpers.h"
#include "analysis/transfer_function.h"
#include "window_fixture.h"

namespace {

class PlotHelpers : public AnalysisWindowTest {};

}  // namespace

// Independent: the decade and the 1-2-5 (mode 1), nearest (mode 3) and floor (other modes)
// rounding worked by hand.
TEST_F(PlotHelpers, TheScaleIsRoundedInItsDecade)
{
    graphics_pref_set("Graphics_scale", 0);
    const struct {
        double value;
        int mode;
        double scale;
    } rows[] = {{0.037, 1, 0.05},   {0.037, 3, 0.04},     {37, 2, 30},     {0.0628534, 1, 0.1},
                {338.8508, 2, 300}, {0.0179605, 2, 0.01}, {1e-8, 1, 1e-8}, {0.401323, 3, 0.4},
                {-0.15, 1, 0.2},    {10, 1, 10},          {1, 1, 1}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.value);
        SCOPED_TRACE(r.mode);
        const double s = nice_plot_scale(r.value, r.mode);
        EXPECT_NEAR(s, r.scale, 1e-12 * r.scale);
        EXPECT_DOUBLE_EQ(graphics_pref("Graphics_current_scale"), s);
    }
}

TEST_F(PlotHelpers, AUserScaleServesOnePictureUnlessTheModeIsTen)
{
    graphics_pref_set("Graphics_scale", 0.5);
    EXPECT_DOUBLE_EQ(nice_plot_scale(0.037, 10), 0.05);
    EXPECT_DOUBLE_EQ(graphics_pref("Graphics_scale"), 0.5);
    EXPECT_DOUBLE_EQ(nice_plot_scale(0.037, 1), 0.5);
    EXPECT_DOUBLE_EQ(graphics_pref("Graphics_scale"), 0.0);
    EXPECT_DOUBLE_EQ(nice_plot_scale(0.037, 1), 0.05);
}

TEST_F(PlotHelpers, AValueThatIsNotFiniteReturnsAtOnceWithAFiniteScale)
{
    graphics_pref_set("Graphics_scale", 0);
    const double inf = std::numeric_limits<double>::infinity();
    for (double v : {inf, -inf, std::numeric_limits<double>::quiet_NaN()}) {
        const double s = nice_plot_scale(v, 1);
        EXPECT_TRUE(std::isfinite(s)) << v;
        EXPECT_GT(s, 0) << v;
    }
}

TEST_F(PlotHelpers, TheMinimumScaleBoundsTheRoundedScaleOnly)
{
    const double minimum = graphics_pref("Graphics_minimum_scale");
    graphics_pref_set("Graphics_minimum_scale", 0.01);
    EXPECT_DOUBLE_EQ(nice_plot_scale(0.0001, 1), 0.01);
    graphics_pref_set("Graphics_scale", 0.002);
    EXPECT_DOUBLE_EQ(nice_plot_scale(0.0001, 1), 0.002);
    graphics_pref_set("Graphics_minimum_scale", minimum);
}

TEST_F(PlotHelpers, TheSpotAnalysesRoundThroughTheService)
{
    ASSERT_NE(otf_plot_service.nice_plot_scale, nullptr);
    graphics_pref_set("Graphics_scale", 0);
    EXPECT_DOUBLE_EQ(otf_plot_service.nice_plot_scale(0.401323, 3), 0.4);
}

TEST_F(PlotHelpers, WavelengthMarkers)
{
    const int expected[] = {1, 3, 5, 2, 4, 6, 7, 12};
    for (int n = 1; n <= 8; ++n)
        EXPECT_EQ(wavelength_marker(n == 8 ? 12 : n), expected[n - 1]) << n;
}

// Independent: r = 0.618034 (viewport height over width on the reference window); the
// rectangle 2.4 x 2.5 is too tall, so x spans 2.5 / r about 0; on the half-width viewport
// r = 1.236068 and y spans 2.4 r about 0.15.
TEST_F(PlotHelpers, TheAspectWindowWidensTheShorterSide)
{
    view_record world;
    set_aspect_world_window(-1.2, 1.2, -1.1, 1.4, 0);
    gr_window(2, 2, &world);
    EXPECT_NEAR(world.x0, -2.0225424, 1e-6);
    EXPECT_NEAR(world.x1, 2.0225424, 1e-6);
    EXPECT_DOUBLE_EQ(world.y0, -1.1);
    set_aspect_world_window(-1.2, 1.2, -1.1, 1.4, 1);
    gr_window(2, 2, &world);
    EXPECT_EQ(world.flag, 1);
    view_record half{0, 0.5, 0, 1, 0};
    gr_window(1, 1, &half);
    set_aspect_world_window(-1.2, 1.2, -1.1, 1.4, 0);
    gr_window(2, 2, &world);
    EXPECT_NEAR(world.y0, -1.3332816, 1e-6);
    EXPECT_NEAR(world.y1, 1.6332816, 1e-6);
    EXPECT_DOUBLE_EQ(world.x0, -1.2);
    // a rectangle without width leaves the world window as it was
    set_aspect_world_window(1, 1, 0, 5, 1);
    view_record same;
    gr_window(2, 2, &same);
    EXPECT_DOUBLE_EQ(same.y0, world.y0);
}

// Independent: the spline through samples of a cubic reproduces it (clamped ends of the
// four-point slope estimate are exact for cubics); two samples give one straight segment.
TEST_F(PlotHelpers, TheSampledCurveInterpolatesAndSwaps)
{
    const int n = 9;
    double y[n], out[(n - 1) * 4 + 1];
    auto f = [](double x) { return x * x * x - 0.5 * x; };
    for (int i = 0; i < n; ++i) y[i] = f(-1 + 0.25 * i);
    ASSERT_EQ(draw_sampled_curve(n, -1, 0.25, 4, 2.0, 2, 0, y, out), 0);
    for (int k = 0; k <= (n - 1) * 4; ++k) EXPECT_NEAR(out[k], f(-1 + k / 16.0) / 2, 1e-12) << k;
    double two[2] = {0, 1}, line[3];
    ASSERT_EQ(draw_sampled_curve(2, 0, 1, 2, 1, 2, 0, two, line), 0);
    EXPECT_DOUBLE_EQ(line[1], 0.5);
    EXPECT_DOUBLE_EQ(line[2], 1.0);
    // orientation 1 draws value across and abscissa up: the curve (v, x) in pen 2
    view_record world{-1, 1, -1, 1, 0};
    gr_window(1, 2, &world);
    gr_pen(2);
    const double v[5] = {0.5, 0.5, 0.5, 0.5, 0.5};
    ASSERT_EQ(draw_sampled_curve(5, -1, 0.5, 4, 1, 1, 0, v, nullptr), 0);
    EXPECT_TRUE(inked_near(2, 0.75, 0.5));
    EXPECT_TRUE(inked_near(2, 0.75, 0.05));
    EXPECT_FALSE(inked_near(2, 0.5, 0.75));
}

// Independent: spacing 0.2 of x1 = 1 from 0: ticks at 0, 0.2, ..., 1.0 on the x axis, each
// 0.025 x 809 / 500 long either way, halved as it exceeds the half-length: 0.01 of the height.
TEST_F(PlotHelpers, AxesTicksFallEveryFifth)
{
    view_record world{-0.1, 1.1, -1, 1, 0};
    gr_window(1, 2, &world);
    gr_pen(3);
    plot_axes(0, 1, -1, 1, 0, 0);
    for (int k = 0; k <= 5; ++k) {
        const double fx = (0.2 * k + 0.1) / 1.2;
        EXPECT_TRUE(inked_near(3, fx, 0.508)) << k;  // tick above the axis
    }
    EXPECT_FALSE(inked_near(3, (0.1 + 0.1) / 1.2, 0.508));
    EXPECT_FALSE(inked_near(3, (0.2 + 0.1) / 1.2, 0.52));
}
