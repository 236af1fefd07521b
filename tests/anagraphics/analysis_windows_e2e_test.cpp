// The analysis windows in the built program: the short forms and list words that the slider
// and report texts use run without a refusal, and the commands of the regeneration texts
// (the reference ray, the one-shot scale) run.
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const char* mirror_lines = "wv 0.58756\nebr 50\nang 1\nnxt\nrd -1000\nrfl\npy 0\nnxt\n";
// The paraboloid of focal length 500 at F/5: a perfect image of the axial point.
const std::string paraboloid = "wv 0.58756\nebr 50\nnxt\nrd -1000\ncc -1\nrfl\npy 0\nnxt\n";

class AnalysisWindowsProgram : public ProgramRun {};

}  // namespace

TEST_F(AnalysisWindowsProgram, TheShortFormsRunAsTheTextsWriteThem)
{
    ASSERT_EQ(
        run(std::string(mirror_lines) + "plr wvt yx 0.0 0.0\nplo\nplf\npla wvt\nplot_distortion\n"
                                        "ray_analysis_window 3\n"
                                        "stp gsca 0.5\nshow_preference Graphics_scale\n"
                                        "plot_spot_diagram cen sym 0.0 0.01\n"
                                        "ref_ray_trace 0 0.0 0.0 0.0 0.0 0.0 1\n"
                                        "trr 0.5 0 0 0 0\n"),
        0)
        << err;
    const std::string all = out + err;
    EXPECT_NE(all.find("graphics scale = 0.5"), std::string::npos) << all;
    EXPECT_EQ(all.find("Error"), std::string::npos) << all;
    EXPECT_EQ(all.find("not available"), std::string::npos) << all;
    // trr with the field first: the half-field reference ray of the mirror, its tangential
    // focus 500 sin^2(atan(0.5 tan 1 degree)) = 0.038082 from the image
    EXPECT_NE(all.find("0.038082"), std::string::npos) << all;
}

// The texts of the energy, transfer-function, profile and wavefront windows fall on the
// arguments they mean: a word's arguments that do not apply to it are left out.
TEST_F(AnalysisWindowsProgram, TheTextsOfTheEnergyAndWavefrontWindowsRun)
{
    ASSERT_EQ(run(paraboloid + "plm tfo chr 25.0 0.4 -1 7 Yes\n"
                               "show_preference Graphics_current_scale\n"
                               "plot_rad_energy_dist geo smo 0.0 20 0.0 5\n"
                               "plot_mtf tfr mon 0 0.0 300.0 0 21 Yes\n"
                               "show_preference Graphics_current_scale\n"
                               "plot_spread_profiles mon 1 0.0 21 0.0 1.0\n"
                               "plot_wavefront map 1 0.25 0.0\n"),
              0)
        << err;
    const std::string all = out + err;
    EXPECT_EQ(all.find("Error"), std::string::npos) << all;
    EXPECT_EQ(all.find("not available"), std::string::npos) << all;
    // the half-range 0.4 given after the skipped arguments, then the largest frequency 300
    EXPECT_NE(all.find("= 0.4"), std::string::npos) << all;
    EXPECT_NE(all.find("= 300"), std::string::npos) << all;
}

// The surface picture's list words, the spread-function pictures and the diffraction energy
// run in the built program as their texts write them.
TEST_F(AnalysisWindowsProgram, TheSpreadFunctionAndSurfacePicturesRun)
{
    ASSERT_EQ(run(paraboloid + "sdad 17\n"
                               "plot_wavefront con none x 1 0.0 0.0 32\n"
                               "plot_wavefront con bxy y 1 0.0 0.1 8\n"
                               "plot_spread_function x mon 1 0.0 16 0.0 0.0\n"
                               "plot_psf_waterfall 1 mon 1 64 32 1 0.0 63 0.0\n"
                               "plot_diffraction_energy mon 1 64 32 63 0.0\n"
                               "show_preference Graphics_current_scale\n"
                               "plot_diffraction_sq_energy chr 64 32 63 0.0\n"),
              0)
        << err;
    const std::string all = out + err;
    EXPECT_EQ(all.find("Error"), std::string::npos) << all;
    EXPECT_EQ(all.find("not available"), std::string::npos) << all;
    EXPECT_NE(all.find("= 0.04"), std::string::npos) << all;
}

// The map writes its measures into the double variables a call puts in their places. A call
// that leaves those places out asks for nothing and hears nothing of them; a constant written
// in one is told that it gets no value.
TEST_F(AnalysisWindowsProgram, OnlyAWrittenConstantInAMeasuresPlaceDrawsANote)
{
    ASSERT_EQ(run(paraboloid + "psf_map\n"), 0) << err;
    std::string all = out + err;
    EXPECT_EQ(all.find("not a double variable"), std::string::npos) << all;
    ASSERT_EQ(run(paraboloid + "psf_map 0 0 0 1 64 32 0 1.0 63 0.0 5.0\n"), 0) << err;
    all = out + err;
    EXPECT_NE(all.find("Argument 11 is not a double variable"), std::string::npos) << all;
    EXPECT_EQ(all.find("Argument 12 is not"), std::string::npos) << all;
}

// A script's scalar variables in the measures' places (written &c) receive the measures. The
// paraboloid images an axial point perfectly, so the peak is the diffraction-limited one (1)
// and the centroid lies on the axis.
TEST_F(AnalysisWindowsProgram, ScalarVariablesInTheMeasuresPlacesReceiveThem)
{
    ASSERT_EQ(run(paraboloid + "a = 0\nb = 0\nc = -5\nf = 9\ng = 9\n"
                               "psf_map 0 0 0 1 64 32 0 &a 63 &b &c &d &e &f &g\n"
                               "h = 3 * c\nprint h\nh = (abs(f) + abs(g) < 1e-9) + 10\nprint h\n"),
              0)
        << err;
    const std::string all = out + err;
    EXPECT_EQ(all.find("not a double variable"), std::string::npos) << all;
    EXPECT_NE(all.find("3.000000\n"), std::string::npos) << all;
    EXPECT_NE(all.find("11.000000\n"), std::string::npos) << all;
}
