// The energy-distribution and transfer-function windows of the F/5 paraboloid read back from
// PNG files: the curves pass the closed forms of a perfect and of a defocused pupil at the
// window fractions ((x + 0.2) / 1.35, (y + 0.2) / 1.5) of the unit-square plot area, with the
// rounded scales; the regeneration record, the window commands and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "anagraphics/window_frame.h"
#include "analysis/spot_data.h"
#include "lens/lens_data.h"
#include "lens/surface_record.h"
#include "runtime/dispatch.h"
#include "runtime/text_output.h"
#include "window_pictures.h"

namespace {

class EnergyTransfer : public ParaboloidPictures {
protected:
    ::testing::AssertionResult curves_pass(const char* name, const std::vector<std::string>& points)
    {
        return curves_at(save(name), curve_colours(), points);
    }
};

// The moduli of the transfer-function listing's rows, from the output ring of text window 1
// (the listing keeps every printed number there in full): the rows of the block the command
// printed whose first number is x0, x0 + dx, .. (count rows), the modulus their second.
std::vector<double> listed_moduli(const std::string& line, double x0, double dx, int count)
{
    EXPECT_EQ(execute_command_string(line.c_str(), 0), 0) << line;
    std::vector<double> m;
    const auto is = [](double v, double x) {
        return std::fabs(v - x) <= 1e-12 * (1 + std::fabs(x));
    };
    for (int k = 0, row = outbuf_block_start(1); k < OUTBUF_ROWS && int(m.size()) < count;
         ++k, row = (row + 1) % OUTBUF_ROWS) {
        const double v = outbuf_value_at(1, row, 0);
        // the table is the first run of consecutive rows that starts at x0
        if (!is(v, x0 + dx * double(m.size()))) m.clear();
        if (is(v, x0 + dx * double(m.size()))) m.push_back(outbuf_value_at(1, row, 1));
    }
    return m;
}

}  // namespace

// The numbers behind the transfer-function curves are the listing's: each measured curve's
// samples equal the table of the transfer-function command in the same direction at the same
// frequencies (or focus shifts) to 1e-9, and the aberration-free curve of the frequency form
// is the perfect pupil's (2/pi)(acos v - v sqrt(1 - v^2)), v = f / 339.5419 (independent:
// the closed form, cut-off 2 NA / lambda), within the spot's sampling of the pupil.
TEST_F(EnergyTransfer, TheCurvesDrawnAreTheListingsNumbers)
{
    struct curve_case {
        const char* window;
        int first_marker;     // the curve of direction 1 (y); -1 none, the next for direction 0
        const char* listing;  // printf form of the listing, direction %d
        double x0, dx;
        int count;
        // (sample, value) that the measured curves pass, and the aberration-free one too
        // when ideal_too (through focus it is the flat modulus of a perfect focus)
        std::vector<std::pair<int, double>> closed;
        bool ideal_too;
    };
    char focus_step[64];
    std::snprintf(focus_step, sizeof focus_step, "%.17g", 2 * 0.4 / 6);
    const std::string focus_listing = std::string("mtf 1 0 0 %d 0 0 0 25.0 0.4 ") + focus_step;
    const curve_case cases[] = {
        {"plot_mtf tfr mon 0 0.0 0.0 0 21 Yes",
         1,
         "mtf 0 0 0 %d 300 15 0",
         0.0,
         15.0,
         21,
         {{5, 0.721063}, {10, 0.456392}, {15, 0.222916}, {20, 0.046865}},
         true},
        {"plm tfo mon 0 25.0 0.4 -1 7 Yes",
         -1,
         focus_listing.c_str(),
         -0.4,
         2 * 0.4 / 6,
         7,
         {{0, 0.091148},
          {1, 0.002609},
          {2, 0.544569},
          {3, 0.906351},
          {4, 0.544569},
          {5, 0.002609},
          {6, 0.091148}},
         false},
    };
    for (const curve_case& c : cases) {
        SCOPED_TRACE(c.window);
        int rc = 0;
        const std::vector<drawn_curve> curves = curves_drawn_by(c.window, &rc);
        ASSERT_EQ(rc, 0) << message_buffer_text();
        // the aberration-free curve (marker 7) first, then direction 1 and direction 0
        ASSERT_EQ(curves.size(), c.first_marker < 0 ? 2u : 3u);
        EXPECT_EQ(curves[0].marker, 7);
        for (const drawn_curve& d : curves) {
            EXPECT_EQ(int(d.y.size()), c.count);
            EXPECT_EQ(d.orientation, 0);
            // the closed forms: the perfect pupil's transfer function, and through focus the
            // pupil autocorrelation with the exact defocus dz (1 - cos theta) (numpy, 1601^2)
            for (const auto& [k, v] : c.closed) {
                if (k < int(d.y.size()) && (c.ideal_too || d.marker != 7)) {
                    EXPECT_NEAR(d.y[std::size_t(k)] / d.divisor, v, 0.004)
                        << "marker " << d.marker << " sample " << k;
                }
            }
        }
        for (int direction : {1, 0}) {
            if (direction == 1 && c.first_marker < 0) continue;
            const drawn_curve& d = curves[direction == 1 || c.first_marker < 0 ? 1 : 2];
            char line[160];
            std::snprintf(line, sizeof line, c.listing, direction);
            const std::vector<double> listed = listed_moduli(line, c.x0, c.dx, c.count);
            ASSERT_EQ(int(listed.size()), c.count) << line;
            for (int k = 0; k < c.count; ++k)
                EXPECT_NEAR(d.y[std::size_t(k)] / d.divisor, listed[std::size_t(k)], 1e-9)
                    << line << " row " << k;
        }
        if (c.first_marker < 0) continue;
        for (int k = 0; k < c.count; ++k) {
            const double v = k * 15.0 / 339.5419;
            const double ideal = v < 1 ? 2 / M_PI * (std::acos(v) - v * std::sqrt(1 - v * v)) : 0.0;
            EXPECT_NEAR(curves[0].y[std::size_t(k)], ideal, 0.004) << k;
        }
    }
}

// Independent: the diffraction MTF of a perfect circular pupil (2/pi)(acos v - v sqrt(1 - v^2)),
// v = f / 339.5419 (cut-off 2 NA / lambda, NA = 50 / 501.25): 0.721063, 0.456392, 0.222916 and
// 0.046865 at 75, 150, 225 and 300 c/mm; the frequency scale rounds the cut-off down to 300.
TEST_F(EnergyTransfer, TheTransferFunctionOfTheParaboloidIsThePerfectPupils)
{
    if (pil_python().empty()) GTEST_SKIP() << "no python3 with PIL and numpy";
    ASSERT_EQ(run1("plot_mtf tfr mon 0 0.0 0.0 0 21 Yes"), 0) << message_buffer_text();
    EXPECT_NEAR(graphics_pref("Graphics_current_scale"), 300, 1e-9);
    const double mtf[4] = {0.721063, 0.456392, 0.222916, 0.046865};
    std::vector<std::string> points;
    for (int i = 0; i < 4; ++i) points.push_back(plot_fraction((i + 1) * 0.25, mtf[i]));
    points.push_back("!" + plot_fraction(0.25, mtf[0] + 0.1));
    EXPECT_TRUE(curves_pass("mtf.png", points));
    const window_command_record& r = graphics.contexts[1].command;
    EXPECT_EQ(r.command_number, anagraphics_command::transfer_function_window);
    EXPECT_EQ(r.command_args[3].int_value, 1);
    EXPECT_EQ(r.command_args[11].int_value, 21);
    EXPECT_EQ(r.command_args[13].int_value, 1);
    // the captured text leaves out what does not apply to the kind, so that it replays
    EXPECT_NE(r.command_text.find("plot_mtf tfr mon 0 0.0 0.0 0 21 1;"), std::string::npos)
        << r.command_text;
}

// Independent: the modulus at 25 c/mm through focus, from a pupil autocorrelation with the
// exact defocus dz (1 - cos theta) on a 1601^2 grid (numpy): 0.906351 at focus 0 and 0.544569
// at +-0.133333; the half-range nice(1 / (25 a), 3) = 0.4 with a = 0.0996704, the aperture of
// the spot's Airy radius.
TEST_F(EnergyTransfer, TheThroughFocusTransferFunctionFallsOffAboutTheFocus)
{
    if (pil_python().empty()) GTEST_SKIP() << "no python3 with PIL and numpy";
    ASSERT_EQ(run1("plm tfo chr 25.0 0.0 0 7 Yes"), 0) << message_buffer_text();
    EXPECT_NEAR(graphics_pref("Graphics_current_scale"), 0.4, 1e-12);
    EXPECT_TRUE(curves_pass("focus.png",
                            {plot_fraction(0.5, 0.906351), plot_fraction(0.5 + 1.0 / 6, 0.544569),
                             plot_fraction(0.5 - 1.0 / 6, 0.544569)}));
    EXPECT_EQ(graphics.contexts[1].command.command_args[0].int_value, 1);
}

// Independent: a uniformly filled pupil 1.5 beyond the focus holds the fraction rho^2 inside
// r = 1.5 x 50 rho / (500 - 1.25 rho^2): on the scale 0.2, x = 0.37523, 0.53099, 0.65074 and
// 0.75188 for the fractions 0.25, 0.5, 0.75 and 1.
TEST_F(EnergyTransfer, TheGeometricEnergyOfADefocusedPupilGrowsWithTheSquareOfTheRadius)
{
    if (pil_python().empty()) GTEST_SKIP() << "no python3 with PIL and numpy";
    ASSERT_EQ(run1("plot_rad_energy_dist geo smo 1.5 20 0.0 1"), 0) << message_buffer_text();
    EXPECT_NEAR(graphics_pref("Graphics_current_scale"), 0.2, 1e-12);
    EXPECT_TRUE(
        curves_pass("energy.png", {plot_fraction(0.37523, 0.25), plot_fraction(0.53099, 0.5),
                                   plot_fraction(0.65074, 0.75), plot_fraction(0.75188, 1.0)}));
    const window_command_record& r = graphics.contexts[1].command;
    EXPECT_EQ(r.command_number, anagraphics_command::geometric_energy_window);
    EXPECT_EQ(r.command_args[0].int_value, 2);
    EXPECT_EQ(r.command_args[3].int_value, 20);
    EXPECT_DOUBLE_EQ(r.command_args[4].real_value, 1.5);
    // a given scale is used as it is
    ASSERT_EQ(run1("plot_rad_energy_dist geo smo 1.5 20 0.3 1"), 0) << message_buffer_text();
    EXPECT_DOUBLE_EQ(graphics_pref("Graphics_current_scale"), 0.3);
    EXPECT_TRUE(curves_pass("energy3.png", {plot_fraction(0.37523 * 2 / 3, 0.25)}));
    // the window command's form 2 runs the same picture
    ASSERT_EQ(run1("geometric_energy_window 2 0 0 20 1.5 0.0"), 0) << message_buffer_text();
    EXPECT_NEAR(graphics_pref("Graphics_current_scale"), 0.2, 1e-12);
    EXPECT_TRUE(curves_pass("energy_form2.png", {plot_fraction(0.53099, 0.5)}));
}

// Independent: the Airy pattern's encircled energy 1 - J0(v)^2 - J1(v)^2, v = 2 pi NA r /
// lambda (scipy), a fraction of all its energy: 0.837131 at r = 0.01 / 3 and 0.909939 at
// 0.02 / 3; the scale nice(2.5 x 0.003592, 1) = 0.01 and 13 samples.
TEST_F(EnergyTransfer, TheDiffractionEnergyOfTheParaboloidIsTheAiryPatterns)
{
    if (pil_python().empty()) GTEST_SKIP() << "no python3 with PIL and numpy";
    ASSERT_EQ(run1("plot_rad_energy_dist dif 0 0 0 0 0.0 0 0.0 0 0"), 0) << message_buffer_text();
    EXPECT_NEAR(graphics_pref("Graphics_current_scale"), 0.01, 1e-12);
    EXPECT_TRUE(curves_pass("airy_energy.png",
                            {plot_fraction(1.0 / 3, 0.837131), plot_fraction(2.0 / 3, 0.909939)}));
}

TEST_F(EnergyTransfer, ALockedWindowAndAMissingWavelengthAreRefused)
{
    graphics.contexts[1].command.locked = 1;
    const std::size_t words = graphics.current->list_write;
    entry_errors().clear();
    EXPECT_NE(run1("plot_mtf tfr mon 0 0.0 0.0 0 21 Yes"), 0);
    EXPECT_EQ(graphics.current->list_write, words);
    EXPECT_EQ(entry_errors().size(), 1u);
    graphics.contexts[1].command.locked = 0;
    entry_errors().clear();
    EXPECT_NE(run1("plot_mtf tfr mon 3 0.0 0.0 0 21 Yes"), 0);
    ASSERT_EQ(entry_errors().size(), 1u);
    EXPECT_NE(entry_errors()[0].find("Wavelength 3 "), std::string::npos) << entry_errors()[0];
}
