// Spot size, wavefront and point intensity of lenses whose values are known in closed form
// or from an independent trace of the same grid.
#include "tests/analysis/spot_fixture.h"

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/opd_fit.h"
#include "analysis/spot_points.h"
#include "analysis/spot_reports.h"
#include "lens/condition_records.h"
#include "lens/lens_data.h"
#include "lens/surface_record.h"
#include "raytrace/batch_trace.h"
#include "runtime/flags.h"

namespace {

constexpr double pi = 3.14159265358979323846;

// The numbers of the printed line that follows the first line holding `heading` ("--"
// prints a zero).
std::vector<double> numbers_after(const std::string& text, const std::string& heading)
{
    std::vector<double> out;
    const size_t h = text.find(heading);
    if (h == std::string::npos) return out;
    const size_t start = text.find('\n', h);
    if (start == std::string::npos) return out;
    const size_t end = text.find('\n', start + 1);
    std::istringstream line(text.substr(start + 1, end - start - 1));
    for (std::string word; line >> word;)
        out.push_back(word == "--" ? 0.0 : std::atof(word.c_str()));
    return out;
}

class SpotReportTest : public SpotTest {
protected:
    // Paraboloid of focal length 500 at F/5, the image `beyond` past its focus.
    static void paraboloid(const char* image_thickness)
    {
        ASSERT_EQ(run({"wv 0.58756", "ebr 50", "nxt", "rd -1000", "cc -1", "rfl",
                       (std::string("th ") + image_thickness).c_str(), "nxt"}),
                  0)
            << message_buffer_text();
        entry_lines().clear();
        ASSERT_EQ(run1("spd"), 0) << message_buffer_text();
    }
};

}  // namespace

// The spot command closes with the spot-size and wavefront lines; the mirror's values come
// from an independent exact trace of the 17.03-division grid.
TEST_F(SpotReportTest, SpotCommandEndsWithSizeAndWavefrontLines)
{
    mirror();
    entry_lines().clear();
    ASSERT_EQ(run1("spd"), 0) << message_buffer_text();
    const std::string text = all_lines();
    const std::vector<double> size = numbers_after(text, "RMS RADIUS");
    ASSERT_EQ(size.size(), 6u) << text;
    EXPECT_NEAR(size[2], 0.0323975, 1e-6) << text;
    EXPECT_NEAR(size[0], size[1], 1e-12);  // on axis the spot is round
    const std::vector<double> wave = numbers_after(text, "P-V");
    ASSERT_EQ(wave.size(), 6u) << text;
    EXPECT_NEAR(wave[0], 2.652539, 1e-6);
    EXPECT_NEAR(wave[1], 0.830226, 1e-6);
}

// A paraboloid images the axial point perfectly: 0.01 beyond its focus only defocus is left.
// For pure defocus over a uniform circular pupil the Strehl ratio is sinc^2(pi W20) with
// W20 = sqrt(12) sigma, 0.975508; the phasor mean over this grid of 232 rays is 0.975451.
TEST_F(SpotReportTest, DefocusedParaboloidWavefrontAndStrehl)
{
    paraboloid("-500.01");
    entry_lines().clear();
    ASSERT_EQ(run1("wfe 3"), 0) << message_buffer_text();
    const std::vector<double> wave = numbers_after(all_lines(), "P-V");
    ASSERT_EQ(wave.size(), 6u) << all_lines();
    EXPECT_NEAR(wave[1], 0.0250612, 2e-6);
    EXPECT_NEAR(wave[2], 0.975451, 1e-4);
    const double w20 = std::sqrt(12.0) * wave[1], x = pi * w20;
    EXPECT_NEAR(wave[2], std::pow(std::sin(x) / x, 2), 2e-4);

    // The focus of least RMS radius is the paraboloid's focus, where the spot is a point.
    entry_lines().clear();
    ASSERT_EQ(run1("spsz 1"), 0) << message_buffer_text();
    // The focus-shift line: the reflected light runs towards -z, so the focus lies at +0.01.
    const std::vector<double> focus = numbers_after(all_lines(), "least RMS radius");
    ASSERT_EQ(focus.size(), 3u) << all_lines();
    EXPECT_NEAR(focus[2], 0.01, 1e-6);
    const std::vector<double> size = numbers_after(all_lines(), "RMS RADIUS");
    ASSERT_EQ(size.size(), 6u) << all_lines();
    EXPECT_NEAR(size[2], 0.0, 1e-9);

    // Fitted in z, the reference point moves back to the focus and the wavefront is flat.
    entry_lines().clear();
    ASSERT_EQ(run1("wfe 2"), 0) << message_buffer_text();
    const std::vector<double> fitted = numbers_after(all_lines(), "P-V");
    ASSERT_EQ(fitted.size(), 6u) << all_lines();
    EXPECT_NEAR(fitted[1], 0.0, 1e-4);
    EXPECT_NEAR(fitted[2], 1.0, 1e-4);
    EXPECT_NEAR(fitted[5], 0.01, 1e-6);
}

// The same defocus on a grid of 301 divisions (some 35,000 rays on the half pupil, summed in
// parts on the threads): the spot command's lines, wavefront and Strehl ratio included, are the
// same text on 1, 2, 4 and 8 threads, and the ratio is sinc^2(pi W20) with W20 = sqrt(12) sigma
// (the finer grid samples the uniform pupil closely: 0.975508 from the RMS printed).
TEST_F(SpotReportTest, LargeSpotTheSameOnEveryThreadCount)
{
    ASSERT_EQ(run({"wv 0.58756", "ebr 50", "nxt", "rd -1000", "cc -1", "rfl", "th -500.01", "nxt"}),
              0)
        << message_buffer_text();
    std::string reference;
    for (const int threads : {1, 2, 4, 8}) {
        SCOPED_TRACE(threads);
        set_trace_thread_count(threads);
        entry_lines().clear();
        ASSERT_EQ(run1("spd 0 0 301"), 0) << message_buffer_text();
        ASSERT_GT(spot.ray_count, 8 * 4096);
        ASSERT_EQ(run1("wfe 3"), 0) << message_buffer_text();
        const std::string text = all_lines();
        if (reference.empty()) reference = text;
        else EXPECT_EQ(text, reference);
    }
    set_trace_thread_count(0);
    const std::vector<double> wave = numbers_after(reference, "P-V");
    ASSERT_EQ(wave.size(), 6u) << reference;
    const double w20 = std::sqrt(12.0) * wave[1], x = pi * w20;
    EXPECT_NEAR(wave[2], std::pow(std::sin(x) / x, 2), 2e-5);
}

// 0.1 beyond the focus the fitted reference point lies on the focus again, 0.1 nearer the
// mirror than the image: the wavefront against the sphere through it is flat and its Strehl
// ratio is 1, not the (500 / 499.9)^2 = 1.0004 by which that sphere's focus outshines the
// image's own.
TEST_F(SpotReportTest, FittedReferenceStrehlRatioIsAtMostOne)
{
    paraboloid("-500.1");
    for (const char* command : {"wfe 2 0 0 0 0", "wfe 0 0 0 0 0.1"}) {
        SCOPED_TRACE(command);
        entry_lines().clear();
        ASSERT_EQ(run1(command), 0) << message_buffer_text();
        const std::vector<double> fitted = numbers_after(all_lines(), "P-V");
        ASSERT_EQ(fitted.size(), 6u) << all_lines();
        EXPECT_NEAR(fitted[1], 0.0, 1e-4);
        EXPECT_LE(fitted[2], 1.0) << all_lines();
        EXPECT_NEAR(fitted[2], 1.0, 2e-6) << all_lines();
    }
}

// The ratio itself, not its printed six digits, on both sides of the focus: the intensity at
// the fitted point is |sum of a e^(i phi)|^2 / (sum of a)^2, which no phase can lift above 1
// (0.1 short of the focus the sphere through the fitted point would outshine the image's own
// by (500 / 499.9)^2 = 1.0004 if the two were mixed).
TEST_F(SpotReportTest, FittedReferenceStrehlRatioToFullPrecision)
{
    for (const char* image : {"-499.9", "-500.1"}) {
        SCOPED_TRACE(image);
        lens_new();
        paraboloid(image);
        double dy = 0.0, dx = 0.0, dz = 0.0;
        opd_fit_reference_xyz(0, &dy, &dx, &dz);
        EXPECT_NEAR(std::fabs(dz), 0.1, 1e-4);
        const double strehl = spot_strehl_ratio(0, dx, dy, dz);
        EXPECT_LE(strehl, 1.0 + 4e-16);
        EXPECT_GT(strehl, 1.0 - 1e-6);
    }
}

// A perfect point image: intensity 1 with phase -pi/2 at its centre, scaled by t^2 with a
// uniform transmission amplitude t, and mirror-symmetric in x.
TEST_F(SpotReportTest, PointIntensityOfAPerfectImage)
{
    paraboloid("-500");
    double phase = 0.0, weight = 0.0;
    EXPECT_NEAR(spot_point_intensity_wavelength(0, 1, 0.0, 0.0, 0.0, &weight, &phase), 1.0, 1e-9);
    EXPECT_NEAR(phase, -pi / 2.0, 1e-6);
    EXPECT_NEAR(weight, 232.0 * 232.0, 1e-6);  // the amplitudes, mirror rays included, squared
    for (const double x : {0.0005, 0.001, 0.002}) {
        const double a = spot_point_intensity(0, 0, x, 0.0007, 0.0, nullptr);
        const double b = spot_point_intensity(0, 0, -x, 0.0007, 0.0, nullptr);
        EXPECT_NEAR(a, b, 1e-12) << x;
        EXPECT_LT(a, 1.0) << x;
    }
    lens.spot_setup_record->sdde = 1;
    for (int i = 0; i < spot.ray_count; ++i) spot.rays[i].transmission = 0.5;
    EXPECT_NEAR(spot_point_intensity(0, 0, 0.0, 0.0, 0.0, nullptr), 0.25, 1e-9);
    // Rays without amplitude carry no light: a dark point, not a division by zero.
    for (int i = 0; i < spot.ray_count; ++i) spot.rays[i].amplitude = 0.0;
    EXPECT_EQ(spot_point_intensity_wavelength(0, 1, 0.0, 0.0, 0.0, &weight, &phase), 0.0);
    EXPECT_EQ(weight, 0.0);
}

// Two wavelengths on a mirror: the same path differences in lens units, so about the given
// point the polychromatic RMS in waves is the weighted root mean square of the two lines.
TEST_F(SpotReportTest, PolychromaticWavefrontWeighsTheWavelengths)
{
    ASSERT_EQ(run({"wv 0.5 0.6", "ebr 50", "nxt", "rd -1000", "rfl", "py 0", "nxt"}), 0)
        << message_buffer_text();
    ASSERT_EQ(run1("spd 1"), 0) << message_buffer_text();
    double r[2];
    for (int k = 0; k < 2; ++k) {
        entry_lines().clear();
        ASSERT_EQ(run1(k == 0 ? "wfe 3 1" : "wfe 3 2"), 0) << message_buffer_text();
        const std::vector<double> v = numbers_after(all_lines(), "P-V");
        ASSERT_EQ(v.size(), 6u) << all_lines();
        r[k] = v[1];
    }
    EXPECT_NEAR(r[0] / r[1], 0.6 / 0.5, 1e-6);
    entry_lines().clear();
    ASSERT_EQ(run1("wfep 3"), 0) << message_buffer_text();
    const std::vector<double> p = numbers_after(all_lines(), "STREHL");
    ASSERT_EQ(p.size(), 5u) << all_lines();
    EXPECT_NEAR(p[0], std::sqrt((r[0] * r[0] + r[1] * r[1]) / 2.0), 2e-6);
}

TEST_F(SpotReportTest, FailuresAndDegenerateSpots)
{
    mirror();
    ASSERT_EQ(run1("spd"), 0) << message_buffer_text();
    // A wavelength without rays.
    entry_errors().clear();
    EXPECT_NE(run1("wfe 0 3"), 0);
    ASSERT_EQ(entry_errors().size(), 1u);
    EXPECT_NE(entry_errors()[0].find("Wavelength 3 holds no ray"), std::string::npos)
        << entry_errors()[0];
    entry_errors().clear();
    EXPECT_NE(run1("spi 1 0 2"), 0);
    EXPECT_EQ(entry_errors().size(), 1u);
    // Rays all parallel: no best focus; the note is shown and the spot is taken where it is.
    spot.moments.var_xs = spot.moments.var_ys = 0.0;
    entry_lines().clear();
    print_spot_size(1, 0.0);
    const std::string text = all_lines();
    EXPECT_NE(text.find("no best focus"), std::string::npos) << text;
    EXPECT_EQ(text.find("Focus shift"), std::string::npos) << text;
    EXPECT_EQ(text.find("nan"), std::string::npos) << text;
}

// The older argument forms run the same reports as the commands they are rewritten into.
TEST_F(SpotReportTest, OlderArgumentFormsRunTheSameReports)
{
    mirror();
    ASSERT_EQ(run1("spd"), 0) << message_buffer_text();
    const struct {
        const char* older;
        const char* current;
    } cases[] = {
        {"spot_size_focus 1 2", "spsz 1"},
        {"spot_size_focus 1 0", "spsz 3"},
        {"spot_size_focus 0 0 0.25", "spsz 0 0.25"},
        {"wavefront_analysis 1 3 0.001 0 0.1 0 1", "wfe 3 1 0.001 0 0.1"},
        {"wavefront_analysis 1 0 0 0 0 1", "wfep 0"},
        {"wavefront_analysis 2 1 0 0 0 0 0 8", "zfit 13 0 0 0 0 8"},
        {"wavefront_analysis 2 2 0 0 0 0 0 8", "zfit 11 0 0 0 0 8"},
    };
    for (const auto& c : cases) {
        entry_lines().clear();
        ASSERT_EQ(run1(c.older), 0) << c.older << message_buffer_text();
        const std::string older = all_lines();
        entry_lines().clear();
        ASSERT_EQ(run1(c.current), 0) << c.current << message_buffer_text();
        EXPECT_EQ(older, all_lines()) << c.older;
        EXPECT_FALSE(older.empty()) << c.older;
    }
}
