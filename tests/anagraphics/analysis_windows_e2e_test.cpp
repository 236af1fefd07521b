// The analysis windows in the built program: the short forms and list words that the slider
// and report texts use run without a refusal, and the commands of the regeneration texts
// (the reference ray, the one-shot scale) run.
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const char* mirror_lines = "wv 0.58756\nebr 50\nang 1\nnxt\nrd -1000\nrfl\npy 0\nnxt\n";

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
