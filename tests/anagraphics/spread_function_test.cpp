// The Spread Function windows of the F/5 paraboloid in focus: the profile stack's central
// profile and the map's cells and outputs against the Airy pattern, read back from PNG files.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "anagraphics/windows/spread_function.h"
#include "anagraphics/window_frame.h"
#include "output/graphic_windows.h"
#include "runtime/command_args.h"
#include "window_pictures.h"

namespace {

// The window fraction of a point of the stack's world window (-2800 .. 28920, -3000 .. 27000).
std::string stack_point(double x, double y)
{
    char p[64];
    std::snprintf(p, sizeof p, "%.6f,%.6f", (x + 2800) / 31720, (y + 3000) / 30000);
    return p;
}

// The map's arguments (display, height-scale mode) with the in/out and out places 4 and 8 to
// 13 in out[0 .. 6].
struct map_call : direct_call {
    map_call(int display, int mode)
        : direct_call({display, 0, 0, 1, 0, 64, 0, mode, 0, 0, 0, 0, 0, 0},
                      {4, 8, 9, 10, 11, 12, 13}, {0, 0, -1, -1, -1, -1, -1})
    {
    }
    int run() { return direct_call::run(3680, spread_function_map_window); }
};

// The pictures, and whether a cell of a 64 x 64 map (column i, row k over -1.075 .. 1.075)
// was filled in pen p: the world window (-1.2, 1.2, -1.1, 1.4) widened to the window's
// proportions runs over x = +-2.5 / (2 x 0.618034).
class SpreadFunction : public ParaboloidPictures {
protected:
    bool cell_in(int pen, int i, int k) const
    {
        const double w = 2.15 / 64, half = 2.5 / (2 * 0.618034);
        const double x = -1.075 + (i + 0.5) * w, y = -1.075 + (k + 0.5) * w;
        return inked_near(pen, (x + half) / (2 * half), (y + 1.1) / 2.5);
    }
};

}  // namespace

// Independent (scipy): the Airy pattern (2 J1(v) / v)^2, v = 2 pi NA x / lambda, is 1 at 0 and
// 0.629848 at 0.00125. The stack of 32 profiles on the half-width nice(5 r_A, 2) = 0.01 puts
// its central profile (row 17, t = 0) on the base 5000, its samples 160 apart from column 17,
// heights 10000 I / 0.6 above the base; u = 0.125 (0.00125) is resampled point 72.
TEST_F(SpreadFunction, TheCentralProfileOfTheStackIsTheAiryProfile)
{
    if (pil_python().empty()) GTEST_SKIP() << "no python3 with PIL and numpy";
    ASSERT_EQ(run1("plot_spread_function 0 0 0 0.0 32 0.0 0.0"), 0) << message_buffer_text();
    EXPECT_NEAR(graphics_pref("Graphics_current_scale"), 0.02, 1e-12);
    auto at = [](int k, double I) { return stack_point((17 + k) * 160.0, 5000 + 10000 * I / 0.6); };
    EXPECT_TRUE(curves_at(save("stack.png"), curve_colours(),
                          {at(64, 1.0), at(72, 0.629848), at(56, 0.629848)}));
    EXPECT_EQ(graphics.contexts[1].command.command_number, 1436);
}

// Independent: as above, the map of 64 x 64 cells on the full width 0.02 has its peak 1 at the
// centre cell (32, 32), in the ramp's first pen 138; the cell 3 columns on (0.0009375 away)
// holds 0.774565, pen 185 - floor(47 x 0.774565) = 149; the cell 11 on (0.0034375) 0.00136,
// the last pen 185.
TEST_F(SpreadFunction, TheMapsCellsAndOutputsAreThoseOfTheAiryPattern)
{
    map_call c(0, 0);
    ASSERT_EQ(c.run(), 0) << message_buffer_text();
    EXPECT_NEAR(c.out[0], 0.02, 1e-12);
    EXPECT_NEAR(c.out[2], 1.0, 0.005);
    EXPECT_EQ(c.out[1], c.out[2]);  // mode 0: the peak
    for (int k = 3; k <= 6; ++k) EXPECT_NEAR(c.out[k], 0, 1e-5) << k;
    EXPECT_TRUE(cell_in(138, 32, 32));
    EXPECT_TRUE(cell_in(149, 35, 32));
    EXPECT_TRUE(cell_in(149, 32, 29));
    EXPECT_TRUE(cell_in(185, 43, 32));
    EXPECT_EQ(graphics.contexts[1].command.command_number, 0);  // no regeneration record
}

TEST_F(SpreadFunction, TheMapsHeightScaleModes)
{
    map_call two(2, 2);
    ASSERT_EQ(two.run(), 0) << message_buffer_text();
    EXPECT_EQ(two.out[1], 1.0);  // mode 2 with 0: 1.0
    map_call one(1, 1);
    ASSERT_EQ(one.run(), 0) << message_buffer_text();
    EXPECT_EQ(one.out[1], 1.0);
    map_call bad(0, 3);
    bad.out[2] = -7;
    EXPECT_NE(bad.run(), 0);
    EXPECT_NE(message_buffer_text().find("mode 3"), std::string::npos);
    EXPECT_EQ(bad.out[2], -7);  // refused before anything is written
}

TEST_F(SpreadFunction, AWavelengthWithoutRaysIsRefused)
{
    EXPECT_NE(run1("plot_spread_function 0 0 2 0.0 8 0.0 0.0"), 0);
    EXPECT_NE(message_buffer_text().find("Wavelength 2 holds no ray"), std::string::npos);
}

// A request for 100000 profiles draws the largest stack, with a note.
TEST_F(SpreadFunction, AHugeProfileCountIsCapped)
{
    ASSERT_EQ(run1("sdad 9"), 0);
    entry_errors().clear();
    ASSERT_EQ(run1("plot_spread_function 1 0 0 0.0 100000 0.0 0.0"), 0) << message_buffer_text();
    ASSERT_FALSE(entry_errors().empty());
    EXPECT_NE(entry_errors().back().find(std::to_string(max_spread_profiles)), std::string::npos);
}

// The window command's form 1 with argument 1 off runs the profile stack on its width.
TEST_F(SpreadFunction, TheWindowCommandRunsTheStack)
{
    graphics_pref_set("Graphics_current_scale", 0);
    ASSERT_EQ(run1("spread_function_window 1 0 0 0 0 0 0 0.0 1 0.0 8 0 0.0"), 0)
        << message_buffer_text();
    EXPECT_NEAR(graphics_pref("Graphics_current_scale"), 0.02, 1e-12);
    ASSERT_EQ(run1("spread_function_window 1 0 0 0 0 0 0 0.0 1 0.03 8 0 0.0"), 0)
        << message_buffer_text();
    EXPECT_NEAR(graphics_pref("Graphics_current_scale"), 0.02, 1e-12);  // 0.015 rounded down
}
