// The transfer-function report page on the sample lenses of three wavelengths (the Cooke
// triplet, the achromat and the singlet): its spot diagrams take all wavelengths, so the page
// draws the polychromatic curves of its three field points, the same values the listing of
// the transfer function gives, and its PDF has their ink inside the plot frame. A page whose
// analysis fails says so by its result.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "anagraphics/plot_helpers.h"
#include "drawing/install.h"
#include "lens/condition_records.h"
#include "output/picture_export.h"
#include "runtime/extension_libraries.h"
#include "runtime/preferences.h"
#include "tests/support/sample_lens_lines.h"
#include "window_pictures.h"

namespace fs = std::filesystem;

namespace {

struct sample_lens {
    const char* name;
    std::vector<const char*> lines;  // as typed, up to the image surface
};

std::vector<sample_lens> sample_lenses()
{
    std::vector<const char*> triplet = {"wv 0.58756 0.48613 0.65627", "ebr 6.25", "ang 20"};
    triplet.insert(triplet.end(), cooke_triplet_surface_lines().begin(),
                   cooke_triplet_surface_lines().end());
    return {
        {"cooke_triplet", triplet},
        {"achromat",
         {"wv 0.58756 0.48613 0.65627", "ebr 10", "ang 1", "nxt", "rd 61.06", "th 6.0", "gla N-BK7",
          "nxt", "rd -38.67", "th 2.5", "gla F2", "nxt", "rd -144.2", "py 0", "nxt"}},
        {"singlet",
         {"wv 0.58756 0.48613 0.65627", "ebr 10", "ang 1", "nxt", "rd 50.0", "th 5.0", "gla N-BK7",
          "nxt", "rd -50.0", "py 0", "nxt"}}};
}

class ReportMtfPage : public WindowPictures {
protected:
    static void SetUpTestSuite()
    {
        WindowPictures::SetUpTestSuite();
        extension_commands_install();  // trace_ref_ray
        drawing_install();
    }
    void SetUp() override
    {
        WindowPictures::SetUp();
        preference_set_flag(PREF_OUTPUT_SWITCH, 1);
    }
    // The moduli of a transfer-function listing (its rows of frequency, modulus, phase and
    // limit; "--" is 0).
    std::vector<double> listed_moduli(const std::string& line)
    {
        entry_lines().clear();
        EXPECT_EQ(run1(line.c_str()), 0) << line << message_buffer_text();
        std::vector<double> moduli;
        std::istringstream in(all_lines());
        for (std::string text; std::getline(in, text);) {
            std::istringstream words(text);
            std::vector<std::string> w;
            for (std::string x; words >> x;) w.push_back(x == "--" ? "0" : x);
            if (w.size() != 5) continue;
            char* end = nullptr;
            std::strtod(w[0].c_str(), &end);
            if (*end != '\0') continue;
            moduli.push_back(std::atof(w[2].c_str()));
        }
        return moduli;
    }
    // The pixels of the curve pens inside the plot frame of the page's PDF at 100 dpi.
    int curve_ink_in_the_frame()
    {
        const fs::path pdf = dir / "page.pdf", png = dir / "page";
        EXPECT_EQ(export_graphics(1, 0, pdf.c_str()), 0) << message_buffer_text();
        const std::string render =
            "pdftoppm -png -r 100 -singlefile '" + pdf.string() + "' '" + png.string() + "'";
        EXPECT_EQ(std::system(render.c_str()), 0) << render;
        // The plot's viewport spans 0.25 .. 1 by 0.2 .. 1 of the page: inside its frame,
        // pixels near a curve pen's colour.
        const std::string script =
            "import sys, numpy as np\n"
            "from PIL import Image\n"
            "a = np.asarray(Image.open(sys.argv[1]).convert('RGB')).astype(int)\n"
            "h, w = a.shape[:2]\n"
            "box = a[int(0.03 * h):int(0.78 * h), int(0.28 * w):int(0.97 * w)]\n"
            "n = 0\n"
            "for c in sys.argv[2].split(','):\n"
            "    v = int(c, 16)\n"
            "    rgb = np.array([v >> 16, (v >> 8) & 255, v & 255])\n"
            "    n += int((np.abs(box - rgb).max(axis=2) < 40).sum())\n"
            "print(n)\n";
        std::ofstream(dir / "ink.py") << script;
        const std::string count = "'" + pil_python() + "' '" + (dir / "ink.py").string() + "' '" +
                                  png.string() + ".png' " + curve_colours() + " > '" +
                                  (dir / "ink.txt").string() + "'";
        EXPECT_EQ(std::system(count.c_str()), 0) << count;
        return std::atoi(file_text(dir / "ink.txt").c_str());
    }
};

}  // namespace

// The page at 0 .. 300 c/mm in 21 points: the on-axis curve (x), then tangential (y) and
// sagittal (x) at 0.7 and at the full field, each the listing's polychromatic moduli at the
// same frequencies about the same best reference point.
TEST_F(ReportMtfPage, EverySampleLensHasItsPolychromaticCurves)
{
    const bool pictures =
        !pil_python().empty() && std::system("command -v pdftoppm >/dev/null") == 0;
    for (const sample_lens& s : sample_lenses()) {
        SCOPED_TRACE(s.name);
        lens_new();
        ASSERT_EQ(run(s.lines), 0) << message_buffer_text();
        message_buffer[0] = '\0';
        std::vector<drawn_curve> curves;
        keep_drawn_curves(&curves);
        const int r = run1("report_mtf_page 300.0 21");
        keep_drawn_curves(nullptr);
        ASSERT_EQ(r, 0) << message_buffer_text();
        EXPECT_EQ(message_buffer_text().find("needs a spot diagram"), std::string::npos)
            << message_buffer_text();
        if (pictures) {
            EXPECT_GT(curve_ink_in_the_frame(), 100);
        }

        // the ideal curve (marker 7) and five of the lens
        std::vector<const drawn_curve*> drawn;
        for (const drawn_curve& c : curves)
            if (c.marker != 7) drawn.push_back(&c);
        ASSERT_EQ(drawn.size(), 5u);
        const struct {
            const char* field;
            int direction;
        } listed[] = {{"0.0", 0}, {"0.7", 1}, {"0.7", 0}, {"1.0", 1}, {"1.0", 0}};
        for (size_t i = 0; i < 5; ++i) {
            SCOPED_TRACE(std::string("field ") + listed[i].field + " direction " +
                         std::to_string(listed[i].direction));
            ASSERT_EQ(run1((std::string("trr ") + listed[i].field + " 0.0 0.0 0.0 0.0").c_str()), 0)
                << message_buffer_text();
            ASSERT_EQ(run1("spd 1"), 0) << message_buffer_text();
            const std::vector<double> want =
                listed_moduli("mtf 0 1 0 " + std::to_string(listed[i].direction) + " 300 15");
            ASSERT_EQ(want.size(), 21u);
            ASSERT_EQ(drawn[i]->y.size(), 21u);
            for (size_t j = 0; j < 21; ++j)
                EXPECT_NEAR(drawn[i]->y[j] / drawn[i]->divisor, want[j], 1.5e-6) << j;
        }
    }
}

// A page whose spot diagrams cannot be made (a set-up of more aperture divisions than a grid
// takes) fails, with the spot diagram's own message, and draws no curve.
TEST_F(ReportMtfPage, APageWhoseAnalysisFailsIsNotReportedDone)
{
    lens_new();
    ASSERT_EQ(run(sample_lenses()[2].lines), 0) << message_buffer_text();
    ASSERT_NE(lens.spot_setup_record, nullptr);
    lens.spot_setup_record->sdad = 5000.0;
    message_buffer[0] = '\0';
    std::vector<drawn_curve> curves;
    keep_drawn_curves(&curves);
    EXPECT_NE(run1("report_mtf_page 300.0 21"), 0);
    keep_drawn_curves(nullptr);
    EXPECT_TRUE(curves.empty());
    EXPECT_NE(message_buffer_text(), "");
}
