// The report pages exported as PDF and read back with pdftotext: the footer, the field labels,
// the page texts and numbers, the preferences given back on every way out, and the command
// texts of the report graphics driver.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "anagraphics/report_driver.h"
#include "anagraphics/report_frame.h"
#include "anagraphics/report_pages.h"
#include "app/graphic_output_windows.h"
#include "lens/condition_records.h"
#include "output/picture_export.h"
#include "raytrace/evaluation/aiming.h"
#include "runtime/flags.h"
#include "runtime/preferences.h"
#include "window_pictures.h"

namespace fs = std::filesystem;

namespace {

bool have_pdftotext() { return std::system("pdftotext -v > /dev/null 2>&1") == 0; }

// The preferences and lens flags a page must give back.
struct page_state {
    int labels, axes, autoclear, output, wav;
    unsigned char opdw, apck;
    double scale, threshold;
    bool flag87;
    bool operator==(const page_state&) const = default;
};

page_state state_now()
{
    return {graphics_pref_on("Graphics_labels"),
            graphics_pref_on("Graphics_axes"),
            graphics_pref_on("Graphics_autoclear"),
            preference_flag(PREF_OUTPUT_SWITCH),
            lens.wav,
            lens.opdw,
            lens.apck,
            graphics_pref("Graphics_scale"),
            lens.spot_setup_record ? lens.spot_setup_record->sdms : 0.0,
            flag_test(flag::window_handler_running)};
}

}  // namespace

class ReportPages : public WindowPictures {
protected:
    void SetUp() override
    {
        WindowPictures::SetUp();
        preference_set_flag(PREF_OUTPUT_SWITCH, 1);
    }
    // The page as text: the current window exported to PDF and read with pdftotext (the
    // words of each line joined by single blanks).
    std::string page_text()
    {
        const fs::path pdf = dir / "page.pdf", txt = dir / "page.txt";
        EXPECT_EQ(export_graphics(1, 0, pdf.c_str()), 0) << message_buffer_text();
        const std::string command = "pdftotext -raw '" + pdf.string() + "' '" + txt.string() + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
        std::string s = file_bytes(txt), out;
        for (char c : s) {
            if (c == '\n' || c == '\f' || c == '\t') c = ' ';
            if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
            out.push_back(c);
        }
        return out;
    }
    static bool has(const std::string& page, const std::string& text)
    {
        return page.find(text) != std::string::npos;
    }
    // The mirror with three distinct fields; the paraboloid on 65 divisions.
    void mirror_m()
    {
        mirror();
        ASSERT_EQ(run1("ang 1"), 0) << message_buffer_text();
    }
    void paraboloid_p()
    {
        mirror(true);
        ASSERT_EQ(run1("sdad 65"), 0) << message_buffer_text();
    }
};

TEST(ReportFooter, DesignerSizeDateAndTime)
{
    EXPECT_DOUBLE_EQ(report_designer_size(6), 1.0);
    EXPECT_DOUBLE_EQ(report_designer_size(7), 0.9);
    EXPECT_DOUBLE_EQ(report_designer_size(9), 0.7);
    EXPECT_DOUBLE_EQ(report_designer_size(12), 0.6);
    std::tm t{};
    t.tm_year = 126, t.tm_mon = 2, t.tm_mday = 5, t.tm_hour = 9, t.tm_min = 30;
    EXPECT_EQ(report_date_text(t), "5 Mar 26");
    EXPECT_EQ(report_time_text(t), "9:30 AM");
    t.tm_hour = 13, t.tm_min = 5, t.tm_mday = 15;
    EXPECT_EQ(report_time_text(t), "1:05 PM");
    EXPECT_EQ(report_date_text(t), "15 Mar 26");
    t.tm_hour = 0;
    EXPECT_EQ(report_time_text(t), "12:05 AM");
    t.tm_hour = 12;
    EXPECT_EQ(report_time_text(t), "12:05 PM");
}

// The footer strip with labels on: both titles, the designer and the date; with labels off
// only the border and the line at 0.1, so the page has no text at all.
TEST_F(ReportPages, TheFooterCarriesItsTextsOnlyWithLabelsOn)
{
    if (!have_pdftotext()) GTEST_SKIP() << "no pdftotext";
    mirror_m();
    lens.cfg = 3;
    EXPECT_EQ(report_page_title("WAVEFRONT ANALYSIS"), "WAVEFRONT ANALYSIS - CFG 3");
    lens.cfg = 1;
    EXPECT_EQ(report_page_title("WAVEFRONT ANALYSIS"), "WAVEFRONT ANALYSIS");
    std::snprintf(lens.designer_name, sizeof lens.designer_name, "%s", "OPTIKERIN");
    std::snprintf(lens.lens_title, sizeof lens.lens_title, "%s", "TEST MIRROR");
    gr_begin(1);
    report_date_stamp("TEST MIRROR", "WAVEFRONT ANALYSIS - CFG 3", true, 0.4);
    std::string page = page_text();
    EXPECT_TRUE(has(page, "TEST MIRROR")) << page;
    EXPECT_TRUE(has(page, "WAVEFRONT ANALYSIS - CFG 3")) << page;
    EXPECT_TRUE(has(page, "OPTIKERIN")) << page;
    gr_begin(1);
    report_date_stamp("TEST MIRROR", "WAVEFRONT ANALYSIS", false, 0.4);
    page = page_text();
    EXPECT_EQ(page.find_first_not_of(' '), std::string::npos) << page;
}

// Independent: atan(0.7 tan 20 deg) = 14.2937 deg; 0.7 x 20 = 14 deg with wide-angle aiming.
TEST_F(ReportPages, FieldLabelsGiveTheAngleOrTheObjectHeight)
{
    mirror();
    ASSERT_EQ(run1("ang 20"), 0) << message_buffer_text();
    update();
    EXPECT_EQ(report_field_label(1.0, "%sdeg", "%s %s"), "20deg");
    EXPECT_EQ(report_field_label(0.7, "%sdeg", "%s %s"), "14.3deg");
    EXPECT_EQ(report_field_label(1.0, "%sdeg FIELD", "%s %s OBJECT"), "20deg FIELD");
    lens.warm = 1;
    EXPECT_EQ(report_field_label(0.7, "%sdeg", "%s %s"), "14deg");
    lens.warm = 0;
    EXPECT_EQ(report_axis_label(), " 0deg");
    surfaces[0].th = 1000;
    lens.obh = 10;
    EXPECT_EQ(report_field_label(1.0, "%sdeg", "%s %s"), "10 mm");
    EXPECT_EQ(report_field_label(0.7, "%sdeg", "%s %s"), "7 mm");
    EXPECT_EQ(report_field_label(1.0, "%sdeg FIELD", "%s %s OBJECT"), "10 mm OBJECT");
    EXPECT_EQ(report_axis_label(), " 0 mm");
}

// Independent: the RMS wavefront error of the F/5 sphere on axis, 0.830226 waves (the spot
// diagram's own check against the closed form of its spherical aberration).
TEST_F(ReportPages, TheWavefrontPageOfTheMirror)
{
    if (!have_pdftotext()) GTEST_SKIP() << "no pdftotext";
    mirror_m();
    const page_state before = state_now();
    ASSERT_EQ(run1("report_wavefront_page"), 0) << message_buffer_text();
    EXPECT_TRUE(state_now() == before);
    std::string page = page_text();
    EXPECT_TRUE(has(page, "WAVEFRONT ANALYSIS")) << page;
    EXPECT_TRUE(has(page, "ON-AXIS")) << page;
    EXPECT_TRUE(has(page, "1deg FIELD")) << page;
    EXPECT_TRUE(has(page, "0.7deg FIELD")) << page;
    EXPECT_TRUE(has(page, "RMS 0.8302")) << page;
    EXPECT_TRUE(has(page, "WAVELENGTH 0.5876 MICRONS")) << page;
    EXPECT_TRUE(has(page, "DIGITS => +OPD LETTERS => -OPD")) << page;
    ASSERT_EQ(run1("report_wavefront_page 1 0.25"), 0) << message_buffer_text();
    page = page_text();
    EXPECT_TRUE(has(page, "OPD INCREMENT 0.25*WAVES")) << page;
    // a wavelength number outside 1 .. numw takes the current one
    ASSERT_EQ(run1("report_wavefront_page 7 0.25"), 0) << message_buffer_text();
    EXPECT_TRUE(has(page_text(), "WAVELENGTH 0.5876 MICRONS"));
    EXPECT_TRUE(state_now() == before);
}

// A full-field reference ray that fails leaves the footer and the column headings only.
TEST_F(ReportPages, AFailingFullFieldRayLeavesTheHeadingsOnly)
{
    if (!have_pdftotext()) GTEST_SKIP() << "no pdftotext";
    mirror_m();
    ASSERT_EQ(run1("ang 89"), 0) << message_buffer_text();
    ASSERT_EQ(run1("sap 1 1"), 0) << message_buffer_text();
    const page_state before = state_now();
    run1("report_wavefront_page");
    EXPECT_TRUE(state_now() == before);
    const std::string page = page_text();
    EXPECT_TRUE(has(page, "ON-AXIS")) << page;
    EXPECT_FALSE(has(page, "P-V")) << page;
    EXPECT_FALSE(has(page, "OPD INCREMENT")) << page;
}

// A locked window refuses every page before anything changes.
TEST_F(ReportPages, ALockedWindowRefusesThePages)
{
    mirror_m();
    gr_window_lock(1, 0);
    const page_state before = state_now();
    for (const char* page : {"report_wavefront_page", "report_spot_page", "report_mtf_page"}) {
        SCOPED_TRACE(page);
        EXPECT_EQ(run1(page), -220);
        EXPECT_TRUE(state_now() == before);
    }
    gr_window_lock(0, 0);
}
