// The floating horizon of the stacked pictures: a curve raises the horizon where it is seen,
// a curve wholly below it draws nothing, and one that rises through it is drawn from the
// crossing on.
#include <gtest/gtest.h>

#include <vector>

#include "anagraphics/floating_horizon.h"
#include "anagraphics/plot_helpers.h"
#include "output/graphics_context.h"
#include "window_fixture.h"

namespace {

class FloatingHorizon : public AnalysisWindowTest {
protected:
    // Columns 10 apart over the window's width, heights 0 .. 10000 over its height.
    void SetUp() override
    {
        AnalysisWindowTest::SetUp();
        world_window(0, 100, 0, 10000);
    }
    static std::vector<int> heights(const floating_horizon& h)
    {
        return {h.heights.begin(), h.heights.end()};
    }
};

}  // namespace

TEST_F(FloatingHorizon, ACurveRaisesTheHorizonToItsRoundedHeights)
{
    floating_horizon h(6);
    const double v[5] = {0.1, 0.2, 0.30004, 0.2, 0.1};
    gr_pen(2);
    horizon_curve(h, 1, 5, v, 10, 0, curve_start::visible);
    gr_update(0);
    EXPECT_EQ(heights(h), (std::vector<int>{-10000, 1000, 2000, 3000, 2000, 1000}));
    EXPECT_GT(count_pen(2), 0);
}

TEST_F(FloatingHorizon, ACurveWhollyBelowTheHorizonDrawsNothing)
{
    floating_horizon h(5);
    const double high[5] = {0.5, 0.5, 0.5, 0.5, 0.5}, low[5] = {0.2, 0.3, 0.4, 0.3, 0.2};
    gr_pen(2);
    horizon_curve(h, 0, 5, high, 10, 0, curve_start::first_point);
    gr_pen(3);
    horizon_curve(h, 0, 5, low, 10, 0, curve_start::first_point);
    gr_update(0);
    EXPECT_EQ(count_pen(3), 0);
    EXPECT_EQ(heights(h), (std::vector<int>(5, 5000)));
}

// A rising curve crosses the flat horizon 2000 halfway between columns 2 and 3 (x = 25): it
// is drawn from there to its end only.
TEST_F(FloatingHorizon, ARisingCurveIsDrawnFromItsCrossing)
{
    floating_horizon h(5);
    const double flat[5] = {0.2, 0.2, 0.2, 0.2, 0.2}, rising[5] = {0, 0.1, 0.15, 0.25, 0.4};
    gr_pen(2);
    horizon_curve(h, 0, 5, flat, 10, 0, curve_start::visible);
    gr_pen(3);
    horizon_curve(h, 0, 5, rising, 10, 0, curve_start::first_point);
    gr_update(0);
    EXPECT_EQ(heights(h), (std::vector<int>{2000, 2000, 2000, 2500, 4000}));
    EXPECT_TRUE(inked_near(3, 0.4, 0.4));    // (40, 4000)
    EXPECT_FALSE(inked_near(3, 0.1, 0.1));   // (10, 1000) lies below
    EXPECT_FALSE(inked_near(3, 0.2, 0.15));  // (20, 1500) too
}

TEST_F(FloatingHorizon, APointAboveTheSixteenBitRangeNeverRaisesTheHorizon)
{
    floating_horizon h(2);
    const double v[2] = {4.0, 0.1};
    horizon_curve(h, 0, 2, v, 10, 0, curve_start::visible);
    EXPECT_EQ(heights(h), (std::vector<int>{-10000, 1000}));
}

// A raised column takes the height rounded half away from zero; a curve that starts left of
// the horizon raises nothing, and one that runs past its end stops there.
TEST_F(FloatingHorizon, HeightsRoundHalfAwayFromZeroAndStopAtTheEnds)
{
    floating_horizon h(6);
    const double bases[6] = {0.5, -0.5, 2.5, -2.5, 2.4999, -2.4999};
    const double zero[1] = {0};
    for (int c = 0; c < 6; ++c) horizon_curve(h, c, 1, zero, 10, bases[c], curve_start::visible);
    EXPECT_EQ(heights(h), (std::vector<int>{1, -1, 3, -3, 2, -2}));

    floating_horizon g(6);
    const double v[5] = {0.1, 0.2, 0.3, 0.4, 0.5};
    horizon_curve(g, -1, 5, v, 10, 0, curve_start::visible);
    EXPECT_EQ(heights(g), (std::vector<int>(6, -10000)));
    horizon_curve(g, 4, 5, v, 10, 0, curve_start::visible);
    EXPECT_EQ(heights(g), (std::vector<int>{-10000, -10000, -10000, -10000, 1000, 2000}));
}
