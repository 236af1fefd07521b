// The Spread Function profiles of the F/5 paraboloid read back from a PNG file: both
// cross-sections are the Airy pattern; and the 1/e^2 width of a sampled Gaussian.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "analysis/psf_measures.h"
#include "window_pictures.h"

namespace {

using SpreadProfiles = ParaboloidPictures;

}  // namespace

// Independent: [2 J1(v) / v]^2 with v = 2 pi NA r / lambda, NA 0.0997506 (scipy): 1, 0.747108
// and 0.280154 at 0, 0.001 and 0.002; the width 2 nice(5 x 0.003595, 2) = 0.02 over 20 sample
// steps of 0.001, so the samples fall at x = 0.5, 0.55 and 0.6 of the plot.
TEST_F(SpreadProfiles, BothProfilesOfTheParaboloidAreTheAiryPattern)
{
    if (pil_python().empty()) GTEST_SKIP() << "no python3 with PIL and numpy";
    for (const char* samples : {"21", "20"}) {
        SCOPED_TRACE(samples);
        ASSERT_EQ(
            run1((std::string("plot_spread_profiles mon 1 0.0 ") + samples + " 0.0 1.0").c_str()),
            0)
            << message_buffer_text();
        EXPECT_NEAR(graphics_pref("Graphics_current_scale"), 0.02, 1e-12);
        EXPECT_TRUE(curves_at(
            save("profiles.png"), curve_colours(),
            {plot_fraction(0.5, 1.0), plot_fraction(0.55, 0.747108), plot_fraction(0.6, 0.280154),
             plot_fraction(0.45, 0.747108), "!" + plot_fraction(0.55, 0.5)}));
    }
    EXPECT_EQ(graphics.contexts[1].command.command_number, 1420);
    EXPECT_EQ(graphics.contexts[1].command.command_args[3].int_value, 20);
}

// Independent: exp(-2 x^2 / 0.35^2) sampled every 0.1 over -1 .. 1 crosses 1/e^2 between 0.3
// and 0.4 on each side; the linear interpolation there gives the full width 0.7209101
// (python3), against 2w = 0.7 of the curve itself.
TEST(ProfileWidth, TheWidthAtOneOverESquaredInterpolatesLinearly)
{
    std::vector<double> v;
    for (int i = -10; i <= 10; ++i)
        v.push_back(std::exp(-2 * (0.1 * i) * (0.1 * i) / (0.35 * 0.35)));
    EXPECT_NEAR(profile_width_1e2(int(v.size()), 0.1, v.data()), 0.7209101, 1e-7);
    const std::vector<double> flat = {1, 1, 1};
    EXPECT_EQ(profile_width_1e2(3, 0.1, flat.data()), 0);
}
