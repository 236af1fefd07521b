// The wavefront surface picture of the F/5 paraboloid seen 0.1 beyond its focus: the central
// profile of the stack, traced ray by ray, read back from a PNG file.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "output/graphic_windows.h"
#include "window_pictures.h"

namespace {

using WavefrontSurface = ParaboloidPictures;

// The window fraction of a point of the relief's world window (-1500 .. 32220, -2500 .. 24000)
// widened to the window's proportions: x over 15360 -+ 26500 / (2 x 0.618034).
std::string relief_point(double x, double y)
{
    const double half = 26500 / (2 * 0.618034);
    char p[64];
    std::snprintf(p, sizeof p, "%.6f,%.6f", (x - 15360 + half) / (2 * half), (y + 2500) / 26500);
    return p;
}

}  // namespace

// Independent: a perfect focus seen dz = 0.1 further on has the wavefront W = dz (1 - cos
// theta) / lambda, sin theta = 50 rho / (500 + 1.25 rho^2): 0.053178, 0.212611 and 0.478002
// waves at rho = 0.25, 0.5 and 0.75 (python3). The stack of 32 profiles along x with the
// height scale 1 puts the central profile (r = 16, t = 0) on the base 7000 at the columns
// 2 r + 4 k, 160 apart, heights 10000 W / 2 above it; sample k lies at x = -1 + k / 16.
TEST_F(WavefrontSurface, TheCentralProfileIsTheDefocusOfThePerfectFocus)
{
    if (pil_python().empty()) GTEST_SKIP() << "no python3 with PIL and numpy";
    ASSERT_EQ(run1("plot_wavefront con none x 1 1.0 0.1 32"), 0) << message_buffer_text();
    auto at = [](double x, double W) {
        const int k = int(std::lround((x + 1) * 16));
        return relief_point((32 + 4 * k) * 160.0, 7000 + 5000 * W);
    };
    const std::string png = save("surface.png").string();
    std::vector<std::string> up, down;
    const double xs[6] = {0, 0.25, -0.25, 0.5, -0.5, 0.75};
    const double W[6] = {0, 0.053178, 0.053178, 0.212611, 0.212611, 0.478002};
    for (int i = 0; i < 6; ++i) up.push_back(at(xs[i], W[i])), down.push_back(at(xs[i], -W[i]));
    // one sign or the other, as the wavefront values take it
    EXPECT_TRUE(curves_at(png, curve_colours(), up) || curves_at(png, curve_colours(), down));
    EXPECT_EQ(graphics.contexts[1].command.command_number, 1438);
    EXPECT_NEAR(graphics_pref("Graphics_current_scale"), 1.0, 1e-12);
}

// The automatic height is the peak-to-valley of the spot rays (below W(1) = 0.848855), the
// afocal best focus is refused, and an odd profile count works as the next even one.
TEST_F(WavefrontSurface, TheHeightScaleAndTheRefusals)
{
    ASSERT_EQ(run1("plot_wavefront con none x 1 0.0 0.1 5"), 0) << message_buffer_text();
    EXPECT_LE(graphics_pref("Graphics_current_scale"), 0.848855 + 1e-6);
    EXPECT_GT(graphics_pref("Graphics_current_scale"), 0.95 * 0.848855);
    EXPECT_NE(run1("plot_wavefront con none x 2 0.0 0.1 8"), 0);  // no rays at wavelength 2
}
