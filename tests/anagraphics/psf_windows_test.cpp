// The FFT point-spread windows of the F/5 paraboloid: the map's outputs, the waterfall's
// central row and the diffraction energy curves in circles and squares read back from PNG
// files, against the Airy pattern.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "anagraphics/windows/psf_map.h"
#include "anagraphics/window_frame.h"
#include "output/graphic_windows.h"
#include "raytrace/batch_trace.h"
#include "runtime/command_args.h"
#include "window_pictures.h"

namespace {

// Independent: the FFT grid's spacing dx = P lambda |R| / (N D) with P = 32 pupil samples on
// N = 64, lambda = 0.00058756, R = 500 and the pupil diameter D = 1000 NA = 99.75.
constexpr double dx = 0.00147257225;

using PsfWindows = ParaboloidPictures;

// The map's arguments (display, normalisation mode, samples shown) with the outputs 7 and 9
// to 14 in out[0 .. 6], the normalisation and the width going in.
struct map_call : direct_call {
    map_call(int display, int mode, double norm, int shown, double width)
        : direct_call({display, 0, 0, 1, 64, 32, mode, 0, shown, 0, 0, 0, 0, 0, 0},
                      {7, 9, 10, 11, 12, 13, 14}, {norm, width, -1, -1, -1, -1, -1})
    {
    }
    int run() { return direct_call::run(3681, psf_map_window); }
};

}  // namespace

// Independent: a perfect pupil's PSF normalised to the zero-phase peak is 1 at its centre and
// symmetric about it; 63 samples shown span 62 dx.
TEST_F(PsfWindows, TheMapReturnsThePeakCentroidAndWidthOfTheAiryPattern)
{
    map_call c(0, 0, 0, 63, 0);
    ASSERT_EQ(c.run(), 0) << message_buffer_text();
    EXPECT_NEAR(c.out[0], 1.0, 1e-6);  // normalisation mode 0: the grid's largest value
    EXPECT_NEAR(c.out[1], 62 * dx, 0.005 * 62 * dx);
    EXPECT_NEAR(c.out[2], 1.0, 1e-6);  // the peak
    for (int k = 3; k <= 6; ++k) EXPECT_NEAR(c.out[k], 0, 1e-9) << k;
    EXPECT_NEAR(graphics_pref("Graphics_current_scale"), 62 * dx, 0.005 * 62 * dx);
}

// Independent: a width of 0.005 holds floor(0.005 / dx + 0.5) + 1 = 4 samples, made odd: 3,
// which span 2 dx.
TEST_F(PsfWindows, AGivenWidthNarrowsTheMapToAnOddCount)
{
    map_call c(2, 1, 0, 63, 0.005);
    ASSERT_EQ(c.run(), 0) << message_buffer_text();
    EXPECT_NEAR(c.out[1], 2 * dx, 0.005 * 2 * dx);
    EXPECT_EQ(c.out[0], 1.0);  // mode 1
    map_call d(1, 2, 0, 63, 0);
    ASSERT_EQ(d.run(), 0) << message_buffer_text();
    EXPECT_EQ(d.out[0], 1.0);  // mode 2 with a value of 0
}

TEST_F(PsfWindows, AConstantInAnOutputPlaceIsLeftAlone)
{
    map_call c(0, 0, 0, 63, 0);
    c.records[10] = given_real_value(7);
    entry_errors().clear();
    ASSERT_EQ(c.run(), 0) << message_buffer_text();
    EXPECT_DOUBLE_EQ(c.records[10].real_value, 7);
    EXPECT_EQ(c.out[2], -1);
    EXPECT_FALSE(entry_errors().empty());
}

// The colour map of the central 63 samples: the peak cell in the ramp's first pen.
TEST_F(PsfWindows, TheMapPeakCellTakesTheTopColour)
{
    map_call c(0, 0, 0, 63, 0);
    ASSERT_EQ(c.run(), 0) << message_buffer_text();
    EXPECT_GT(count_pen(138), 0);
    EXPECT_GT(count_pen(185), 0);
}

// Independent (scipy): the Airy pattern 2 J1(v)/v squared, v = 2 pi NA x / lambda, is 1 at 0
// and 0.520855 one sample (dx) away. The waterfall of 63 samples puts curve r at the base
// (r / 63) 10000 x 0.5 with its points 20480 / 496 apart from column floor((r + 1) 124 / 63);
// the central row (r = 30) peaks at 10000 / 0.6 above its base, on the normalisation of the
// largest value shown (mode 1).
TEST_F(PsfWindows, TheWaterfallsCentralRowIsTheAiryProfile)
{
    if (pil_python().empty()) GTEST_SKIP() << "no python3 with PIL and numpy";
    ASSERT_EQ(run1("plot_psf_waterfall 1 0 1 64 32 1 0 63 0"), 0) << message_buffer_text();
    const double s = 20480.0 / 496, base = 60.0 / 63 * 5000;
    const int o = 61;  // floor(31 x 124 / 63)
    auto at = [&](int j, double value) {
        char p[64];
        std::snprintf(p, sizeof p, "%.6f,%.6f", ((o + j) * s + 2800) / 31720,
                      (base + 10000 * value / 0.6 + 3000) / 30000);
        return std::string(p);
    };
    EXPECT_TRUE(curves_at(save("waterfall.png"), curve_colours(),
                          {at(248, 1.0), at(256, 0.520855), at(240, 0.520855)}));
    EXPECT_EQ(graphics.contexts[1].command.command_number, 1436);
}

// The waterfall's rows and the page's encircled energy are computed on all cores: the recorded
// pictures are the same word for word on 1, 2 and 8 threads.
TEST_F(PsfWindows, TheWaterfallAndThePsfPageAreTheSameOnAnyThreadCount)
{
    for (const char* line : {"plot_psf_waterfall 0 0 1 64 32 1 0 63 0", "report_psf_page"}) {
        SCOPED_TRACE(line);
        std::vector<std::uint16_t> one;
        for (const int threads : {1, 2, 8}) {
            set_trace_thread_count(threads);
            ASSERT_EQ(run1(line), 0) << message_buffer_text();
            const graphic_context& c = graphics.contexts[1];
            const std::vector<std::uint16_t> list(c.list.begin(),
                                                  c.list.begin() + std::ptrdiff_t(c.list_write));
            if (threads == 1) one = list;
            else EXPECT_TRUE(list == one) << threads;
        }
        EXPECT_GT(one.size(), 5000u);
    }
    set_trace_thread_count(0);
}

// Independent (scipy): the Airy pattern's encircled energy 1 - J0^2 - J1^2 is 0.659415 and
// 0.839693 at radii 0.002 and 0.004; integrated over squares of half-side 0.00225 and 0.0045
// it holds 0.774217 and 0.875485. The circle's scale is nice(31 dx, 2) = 0.04, the square's
// nice(62 dx, 2) = 0.09 on the 64 grid; on a grid of 256 with the same pupil, dx / 4 apart,
// 127 dx / 4 and 254 dx / 4 round to the same scales. The curves have 41 samples 0.025 of the
// scale apart: the circle's radii 0.001 apart, the square's full widths 0.00225 apart (half
// side a at 2a / 0.09). Both grids follow the Airy values within 0.01, also the 64 grid with
// its Airy radius of 2.4 samples.
TEST_F(PsfWindows, TheDiffractionEnergyIsThatOfTheAiryPattern)
{
    struct energy_case {
        const char* line;
        double scale;
        double at_2, at_4;  // the curve's samples 2 and 4
    };
    const energy_case cases[] = {
        {"plot_diffraction_energy 0 1 64 32 63 0.0", 0.04, 0.659415, 0.839693},
        {"plot_diffraction_sq_energy 0 1 64 32 63 0.0", 0.09, 0.774217, 0.875485},
        {"plot_diffraction_energy 0 1 256 32 0 0.0", 0.04, 0.659415, 0.839693},
        {"plot_diffraction_sq_energy 0 1 256 32 0 0.0", 0.09, 0.774217, 0.875485},
    };
    for (const energy_case& c : cases) {
        SCOPED_TRACE(c.line);
        int rc = 0;
        const std::vector<drawn_curve> curves = curves_drawn_by(c.line, &rc);
        ASSERT_EQ(rc, 0) << message_buffer_text();
        EXPECT_NEAR(graphics_pref("Graphics_current_scale"), c.scale, 1e-12);
        ASSERT_EQ(curves.size(), 1u);
        ASSERT_EQ(curves[0].y.size(), 41u);
        EXPECT_NEAR(curves[0].dx, 0.025, 1e-15);
        EXPECT_NEAR(curves[0].y[0], 0.0, 1e-9);
        EXPECT_NEAR(curves[0].y[2], c.at_2, 0.01);
        EXPECT_NEAR(curves[0].y[4], c.at_4, 0.01);
    }
    if (pil_python().empty()) GTEST_SKIP() << "no python3 with PIL and numpy";
    ASSERT_EQ(run1("plot_diffraction_energy 0 1 256 32 0 0.0"), 0) << message_buffer_text();
    EXPECT_TRUE(curves_at(
        save("circle.png"), curve_colours(),
        {plot_fraction(0.05, 0.659415), plot_fraction(0.1, 0.839693), plot_fraction(0, 0)}));
    EXPECT_EQ(graphics.contexts[1].command.command_number, 1465);
    ASSERT_EQ(run1("plot_diffraction_sq_energy 0 1 64 32 63 0.0"), 0) << message_buffer_text();
    EXPECT_TRUE(curves_at(save("square.png"), curve_colours(),
                          {plot_fraction(0.05, 0.774217), plot_fraction(0.1, 0.875485)}));
}

TEST_F(PsfWindows, AGivenEnergyScaleIsTakenUnrounded)
{
    ASSERT_EQ(run1("plot_diffraction_energy 0 1 64 32 63 0.05"), 0) << message_buffer_text();
    EXPECT_NEAR(graphics_pref("Graphics_current_scale"), 0.05, 1e-15);
}

// The window commands reach the pictures with their arguments: 1436 form 1 the waterfall
// (argument 1 on), 1465 forms 2 and 3 the energy in circles and squares.
TEST_F(PsfWindows, TheWindowCommandsRunThePictures)
{
    struct form {
        const char* line;
        double scale;  // of the picture: 62 dx, nice(31 dx, 2), nice(62 dx, 2)
    };
    const form forms[] = {
        {"spread_function_window 1 1 0 0 1 0 0 0 1 0.0 0 1 0.0 64 32 63", 62 * dx},
        {"diffraction_energy_window 2 0 1 64 32 63 0.0 0.0", 0.04},
        {"diffraction_energy_window 3 0 1 64 32 63 0.0 0.0", 0.09},
    };
    for (const form& f : forms) {
        SCOPED_TRACE(f.line);
        graphics_pref_set("Graphics_current_scale", 0);
        ASSERT_EQ(run1(f.line), 0) << message_buffer_text();
        EXPECT_NEAR(graphics_pref("Graphics_current_scale"), f.scale, 1e-6);
    }
}
