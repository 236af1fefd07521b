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
#include <vector>

#include "anagraphics/plot_helpers.h"
#include "anagraphics/report/report_driver.h"
#include "anagraphics/report/report_frame.h"
#include "anagraphics/report/report_pages.h"
#include "app/graphic_output_windows.h"
#include "drawing/install.h"
#include "lens/condition_records.h"
#include "output/picture_export.h"
#include "raytrace/evaluation/aiming.h"
#include "runtime/extension_libraries.h"
#include "runtime/command_args.h"
#include "runtime/flags.h"
#include "runtime/running_command.h"
#include "runtime/messages.h"
#include "runtime/preferences.h"
#include "runtime/qdl_bytecode.h"
#include "runtime/result_codes.h"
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
            flag_test(flag::window_handler_running) != 0};
}

}  // namespace

class ReportPages : public WindowPictures {
protected:
    static void SetUpTestSuite()
    {
        WindowPictures::SetUpTestSuite();
        extension_commands_install();  // trace_ref_ray
        drawing_install();             // draw_lens
    }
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
        std::string s = file_text(txt), out;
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

// A full-field reference ray that fails (it misses the small mirror 100 behind the stop at
// 30 degrees) leaves the footer and the column headings only.
TEST_F(ReportPages, AFailingFullFieldRayLeavesTheHeadingsOnly)
{
    if (!have_pdftotext()) GTEST_SKIP() << "no pdftotext";
    ASSERT_EQ(run({"wv 0.58756", "ebr 0.5", "ang 30", "nxt", "th 100", "nxt", "rd -10", "rfl",
                   "py 0", "nxt"}),
              0)
        << message_buffer_text();
    const page_state before = state_now();
    run1("report_wavefront_page");
    EXPECT_TRUE(state_now() == before);
    const std::string page = page_text();
    EXPECT_TRUE(has(page, "30deg FIELD 22deg FIELD ON-AXIS")) << page;
    EXPECT_FALSE(has(page, "P-V")) << page;
    EXPECT_FALSE(has(page, "OPD INCREMENT")) << page;
}

// A locked window refuses every page with -220 before anything changes or is drawn.
TEST_F(ReportPages, ALockedWindowRefusesThePages)
{
    mirror_m();
    graphics.contexts[1].command.locked = 1;
    const page_state before = state_now();
    const std::size_t words = graphics.current->list_write;
    for (int (*page)() : {report_wavefront_page, report_spot_page, report_mtf_page}) {
        EXPECT_EQ(page(), -220);
        EXPECT_TRUE(state_now() == before);
        EXPECT_EQ(graphics.current->list_write, words);
    }
    graphics.contexts[1].command.locked = 0;
}

// Independent: the paraboloid's marginal ray meets the axis 501.25 from its mirror point
// (50 high, sag 1.25), NA = 50/501.25 = 0.099751; Airy radius 0.60983 lambda/NA = 0.003592
// on the full pupil, whatever the divisions; 20 Airy radii 0.0719.
TEST_F(ReportPages, TheSpotPageOfTheParaboloid)
{
    if (!have_pdftotext()) GTEST_SKIP() << "no pdftotext";
    paraboloid_p();
    ASSERT_EQ(run1("sdsa on"), 0) << message_buffer_text();
    const page_state before = state_now();
    ASSERT_EQ(run1("report_spot_page"), 0) << message_buffer_text();
    EXPECT_TRUE(state_now() == before);
    std::string page = page_text();
    EXPECT_TRUE(has(page, "SPOT DIAGRAM ANALYSIS")) << page;
    EXPECT_TRUE(has(page, "DIFFRACTION LIMIT 0.003592")) << page;
    EXPECT_TRUE(has(page, "-0.072 -0.036 0.000 0.036 0.072")) << page;
    EXPECT_TRUE(has(page, "SPOT SIZE & FOCUS SHIFT: UNITS mm")) << page;
    EXPECT_TRUE(has(page, "WV1: 0.588")) << page;
    EXPECT_TRUE(has(page, "RADIAL ENERGY DISTRIBUTION")) << page;
    // the on-axis spot of the paraboloid is a point: its geometric size reads 0
    const std::size_t last = page.rfind("GEOMETRICAL SPOT SIZE ");
    ASSERT_NE(last, std::string::npos) << page;
    EXPECT_EQ(page.substr(last + 22, 2), "0 ") << page;
    ASSERT_EQ(run1("report_spot_page 1.0"), 0) << message_buffer_text();
    page = page_text();
    EXPECT_TRUE(has(page, "-1.000 -0.500 0.000 0.500 1.000")) << page;
    ASSERT_EQ(run1("sdsa off"), 0);
    ASSERT_EQ(run1("report_spot_page 1.0"), 0) << message_buffer_text();
    EXPECT_FALSE(has(page_text(), "DIFFRACTION"));
}

TEST_F(ReportPages, AnAfocalLensHasNoThroughFocusRows)
{
    if (!have_pdftotext()) GTEST_SKIP() << "no pdftotext";
    paraboloid_p();
    ASSERT_EQ(run1("afo 1"), 0) << message_buffer_text();
    ASSERT_EQ(run1("report_spot_page"), 0) << message_buffer_text();
    const std::string page = page_text();
    EXPECT_TRUE(has(page, "AFOCAL SYSTEM")) << page;
    // "FOCUS SHIFT" only in the footer's units text: no focus-shift axis
    EXPECT_EQ(page.find("FOCUS SHIFT", page.find("FOCUS SHIFT") + 1), std::string::npos) << page;
    EXPECT_TRUE(has(page, "SPOT SIZE & FOCUS SHIFT: UNITS radians")) << page;
}

// Independent: the diffraction MTF of the aberration-free F/5 pupil,
// (2/pi)(acos v - v sqrt(1 - v^2)) with v = 150/339.5419 (cut-off 2 NA/lambda): 0.456392. On
// the page's plot viewport (0.25 .. 1, 0.2 .. 1) over 0 .. 300 c/mm the point lies at window
// fractions (0.638889, 0.550076).
TEST_F(ReportPages, TheTransferFunctionPageOfTheParaboloid)
{
    if (!have_pdftotext()) GTEST_SKIP() << "no pdftotext";
    paraboloid_p();
    const page_state before = state_now();
    ASSERT_EQ(run1("report_mtf_page 300.0 21"), 0) << message_buffer_text();
    EXPECT_TRUE(state_now() == before);
    EXPECT_DOUBLE_EQ(lens.spot_setup_record->sdms, 1000.0);
    const std::string page = page_text();
    for (const char* text : {"MODULATION TRANSFER FUNCTIONS", "MTF TYPE DIFFRACTION",
                             "WVL WGT 0.5876 1.0000", "FIELD POINTS ON-AXIS"})
        EXPECT_TRUE(has(page, text)) << text << "\n" << page;
    if (!pil_python().empty()) {
        EXPECT_TRUE(
            curves_at(save("mtf.png"), curve_colours(), {"0.638889,0.550076", "!0.638889,0.65"}));
    }
    ASSERT_EQ(run1("report_tf_mtf_page 0.0 0.0 21"), 0) << message_buffer_text();
    EXPECT_TRUE(has(page_text(), "THROUGH-FOCUS MTF AT 25 CYCLES/MM"));
    EXPECT_TRUE(state_now() == before);
}

// Both through-focus commands draw the through-focus form, the one that asks for its arguments
// with the set-up's frequency for 0. In focus (the middle of 21 positions) the on-axis curves
// of the perfect F/5 pupil read its MTF (2/pi)(acos v - v sqrt(1 - v^2)), v = f / 339.5419
// (independent: the closed form, cut-off 2 NA / lambda): 0.906351 at 25 and 0.850357 at 40
// c/mm.
TEST_F(ReportPages, BothThroughFocusCommandsDrawTheThroughFocusForm)
{
    if (!have_pdftotext()) GTEST_SKIP() << "no pdftotext";
    paraboloid_p();
    const page_state before = state_now();
    struct form {
        const char* line;
        const char* title;
        double in_focus;
    };
    const form forms[] = {
        {"report_tf_mtf_page 0.0 0.0 21", "THROUGH-FOCUS MTF AT 25 CYCLES/MM", 0.906351},
        {"through_focus_mtf_page 0 0 21", "THROUGH-FOCUS MTF AT 25 CYCLES/MM", 0.906351},
        {"through_focus_mtf_page 40 0 21", "THROUGH-FOCUS MTF AT 40 CYCLES/MM", 0.850357},
    };
    for (const form& f : forms) {
        SCOPED_TRACE(f.line);
        int rc = 0;
        const std::vector<drawn_curve> curves = curves_drawn_by(f.line, &rc);
        ASSERT_EQ(rc, 0) << message_buffer_text();
        EXPECT_TRUE(has(page_text(), f.title)) << page_text();
        EXPECT_TRUE(state_now() == before);
        // the on-axis family: the aberration-free curve, then the measured one
        ASSERT_GE(curves.size(), 2u);
        for (int k = 0; k < 2; ++k) {
            ASSERT_EQ(curves[std::size_t(k)].y.size(), 21u);
            EXPECT_NEAR(curves[std::size_t(k)].y[10], f.in_focus, 0.004) << k;
        }
    }
}

// An Esc answered with a stop ends the page before its legend; the set-up's threshold, which
// the page switches to choose the MTF type, is back.
TEST_F(ReportPages, AStoppedPageGivesEverythingBack)
{
    if (!have_pdftotext()) GTEST_SKIP() << "no pdftotext";
    paraboloid_p();
    int (*const saved_poll)() = poll_abort_key;
    int (*const saved_box)(int, const char*) = message_output_service.question_box;
    preference_set_flag(105, 1);
    // the key always pressed, each stop counted as the program's poll counts it
    poll_abort_key = [] {
        ++abort_stops_taken;
        return int(result_silent_abort);
    };
    message_output_service.question_box = [](int, const char*) { return -9999; };
    const page_state before = state_now();
    for (const char* page :
         {"report_mtf_page 300.0 21", "report_spot_page", "report_wavefront_page"}) {
        SCOPED_TRACE(page);
        EXPECT_EQ(run1(page), 0) << message_buffer_text();
        EXPECT_TRUE(state_now() == before);
        EXPECT_DOUBLE_EQ(lens.spot_setup_record->sdms, 1000.0);
    }
    EXPECT_FALSE(has(page_text(), "OPD INCREMENT"));
    poll_abort_key = saved_poll;
    message_output_service.question_box = saved_box;
}

// Fifteen wavelengths list the first ten in the legend column.
TEST_F(ReportPages, FifteenWavelengthsListTen)
{
    if (!have_pdftotext()) GTEST_SKIP() << "no pdftotext";
    paraboloid_p();
    ASSERT_EQ(run1("wv 0.50 0.51 0.52 0.53 0.54 0.55 0.56 0.57 0.58 0.59 0.60 0.61 0.62 0.63 "
                   "0.64"),
              0)
        << message_buffer_text();
    ASSERT_EQ(run1("sdpc on"), 0) << message_buffer_text();
    ASSERT_EQ(run1("report_mtf_page 300.0 21"), 0) << message_buffer_text();
    const std::string page = page_text();
    EXPECT_TRUE(has(page, "0.5900 1.0000")) << page;
    EXPECT_FALSE(has(page, "0.6000 1.0000")) << page;
}

// The command texts of the report graphics driver.
TEST_F(ReportPages, TheDriverBuildsItsCommandTexts)
{
    mirror_m();
    trr_fby = trr_fbx = trr_fbz = trr_fyrf = trr_fxrf = 0;
    graphics_pref_set("Graphics_scale", 0);
    const std::string tail =
        "ref_ray_trace Trr_fds Trr_fby Trr_fbx Trr_fbz Trr_fyrf Trr_fxrf Trr_fpt\"";
    std::string text;
    ASSERT_EQ(report_driver_text("rptg_fans2", &text), 0);
    EXPECT_EQ(text, "gwx 0 \"rptg_fans2;" + tail);
    ASSERT_EQ(report_driver_text("xyz", &text), 0);
    EXPECT_EQ(text, "gwx 0 \"stp gsca 0.0;ref_ray_trace 0 0.0 0.0 0.0 0.0 0.0;xyz;" + tail);
    lens.spot_setup_record->sdtf = 25;
    ASSERT_EQ(report_driver_text("rptg_tf_mtfs", &text), 0);
    EXPECT_EQ(text, "gwx 0 \"stp gsca 0.0;rptg_tf_mtfs 25.0;" + tail);
    // a frequency of 0 is asked for; without an answer nothing runs
    lens.spot_setup_record->sdtf = 0;
    EXPECT_EQ(report_driver_text("rptg_tf_mtfs", &text), 1);
    lens.spot_setup_record->sdtf = 25;
    EXPECT_NE(report_driver_text(std::string(300, 'a').c_str(), &text), 0);
    EXPECT_NE(report_driver_text("rptg_fans\";draw_lens", &text), 0);
    const std::size_t words = graphics.current->list_write;
    EXPECT_NE(run1(("report_graphics " + std::string(250, 'a')).c_str()), 0);
    EXPECT_EQ(graphics.current->list_write, words);
}

// gwx runs its text with the window as the target; the report procedures run their pages.
TEST_F(ReportPages, GwxAndTheReportProceduresDrawThePages)
{
    if (!have_pdftotext()) GTEST_SKIP() << "no pdftotext";
    paraboloid_p();
    ASSERT_EQ(run1("gwx 1 \"report_mtf_page 300.0 21\""), 0) << message_buffer_text();
    EXPECT_TRUE(has(page_text(), "MODULATION TRANSFER FUNCTIONS"));
    EXPECT_NE(run1("gwx 1 \"\""), 0);
    ASSERT_EQ(run1("rptg_tf_mtfs 25.0 0.0 21"), 0) << message_buffer_text();
    EXPECT_TRUE(has(page_text(), "THROUGH-FOCUS MTF AT 25 CYCLES/MM"));
    ASSERT_EQ(run1("rptg_mtfs 300.0 21"), 0) << message_buffer_text();
    EXPECT_TRUE(has(page_text(), "MODULATION TRANSFER FUNCTIONS"));
    ASSERT_EQ(run1("rptg_waves"), 0) << message_buffer_text();
    EXPECT_TRUE(has(page_text(), "WAVEFRONT ANALYSIS"));
}

// The ray trace page of the mirror: the headings by the lens unit, the legend without its
// marker escape, and the 0.7-field and axial fans on the scale the full-field fan chose (its
// coma needs 0.2; the axial fan alone, DY -0.0628534 at the rim, would take 0.1).
TEST_F(ReportPages, TheRayTracePageOfTheMirror)
{
    if (!have_pdftotext()) GTEST_SKIP() << "no pdftotext";
    mirror_m();
    const page_state before = state_now();
    EXPECT_EQ(run1("report_ray_trace_page"), 0) << message_buffer_text();
    EXPECT_TRUE(state_now() == before);
    std::string page = page_text();
    for (const char* text :
         {"RAY TRACE ANALYSIS", "RAY INTERCEPT CURVES (mm)", "UNITS: mm", ":0.588",
          "FULL FIELD 1deg", "0.7 FIELD 0.7deg", "ON-AXIS 0deg", "ASTIGMATISM", "% DISTORTION"})
        EXPECT_TRUE(has(page, text)) << text << "\n" << page;
    EXPECT_FALSE(has(page, "LATERAL COLOR")) << page;
    std::size_t fans = 0;
    for (std::size_t at = page.find("PY 0.2 DY"); at != std::string::npos;
         at = page.find("PY 0.2 DY", at + 1))
        ++fans;
    EXPECT_EQ(fans, 3u) << page;
    EXPECT_FALSE(has(page, "PY 0.1 DY")) << page;
    lens.uni = 2.0;
    EXPECT_EQ(run1("report_ray_trace_page 1"), 0) << message_buffer_text();
    page = page_text();
    EXPECT_TRUE(has(page, "OPTICAL PATH DIFFERENCE CURVES (waves)")) << page;
    EXPECT_TRUE(has(page, "UNITS: 2mm")) << page;
    EXPECT_EQ(run1("report_ray_trace_page"), 0) << message_buffer_text();
    EXPECT_TRUE(has(page_text(), "RAY INTERCEPT CURVES (2mm)"));
    lens.uni = 1.0;
    ASSERT_EQ(run1("wv 0.58756 0.48613 0.65627"), 0) << message_buffer_text();
    EXPECT_EQ(run1("report_ray_trace_page"), 0) << message_buffer_text();
    page = page_text();
    EXPECT_TRUE(has(page, "LATERAL COLOR")) << page;
    EXPECT_TRUE(has(page, ":0.588 :0.486 :0.656")) << page;
}

namespace {

// An argument frame of the panel commands: scalars and arrays by position (from 1).
struct panel_call {
    value_record records[24];
    value_record* pointers[24];
    panel_call()
    {
        for (int i = 0; i < 24; ++i) pointers[i] = &records[i];
    }
    void integer(int position, int v) { records[position - 1] = given_int_value(v); }
    void real(int position, double v) { records[position - 1] = given_real_value(v); }
    void doubles(int position, double* v, int n)
    {
        value_record& r = records[position - 1];
        r.kind = 2;
        r.pointer = v;
        r.count = std::uint16_t(n);
        r.given = 1;
    }
    void bytes(int position, unsigned char* v, int n)
    {
        value_record& r = records[position - 1];
        r.kind = 3;
        r.pointer = v;
        r.count = std::uint16_t(n);
        r.given = 1;
    }
    int run(int (*command)())
    {
        const running_command_kept kept;
        dispatcher.arg_list = pointers;
        dispatcher.arg_count = 24;
        return command();
    }
};

}  // namespace

// Independent: the FFT spread function of the aberration-free paraboloid's pupil, normalised
// to the diffraction-limited peak, peaks at 1; a zero-phase pupil gives an intensity symmetric
// about the centre, so the centroid is 0. Three panels without viewports sit side by side
// over 0.05 .. 0.95 in the top 45 % (the "N/A" text of the third starts at its centre 0.8).
TEST_F(ReportPages, ThePsfPanelsHandBackPeaksAndCentroids)
{
    paraboloid_p();
    double fx[3] = {0, 0, 0}, fy[3] = {0, 0, 0};
    unsigned char kinds[3] = {3, 1, 0};  // read from the last: panels 0, 1, 2 get kinds 0, 1, 3
    double norm[1] = {0}, size[1] = {0}, largest[1] = {0};
    double peak[3] = {}, w1[3] = {}, w2[3] = {}, cx[3] = {9, 9, 9}, cy[3] = {9, 9, 9};
    panel_call c;
    c.integer(1, 0);
    c.integer(2, 0);
    c.integer(3, 3);
    c.doubles(4, fx, 3);
    c.doubles(5, fy, 3);
    c.bytes(6, kinds, 3);
    c.integer(11, 1);
    c.doubles(12, norm, 1);
    c.doubles(13, size, 1);
    c.integer(14, 1);
    c.integer(15, 64);
    c.integer(16, 32);
    c.integer(17, 31);
    c.doubles(19, largest, 1);
    c.doubles(20, peak, 3);
    c.doubles(21, w1, 3);
    c.doubles(22, w2, 3);
    c.doubles(23, cx, 3);
    c.doubles(24, cy, 3);
    trr_fby = 0.3;
    ASSERT_EQ(run1("trr 0.3 0 0 0 0"), 0) << message_buffer_text();
    const page_state before = state_now();
    ASSERT_EQ(c.run(report_psf_panels), 0) << message_buffer_text();
    EXPECT_TRUE(state_now() == before);
    EXPECT_DOUBLE_EQ(trr_fby, 0.3);  // the reference ray before the command
    EXPECT_DOUBLE_EQ(norm[0], 1.0);
    EXPECT_NEAR(largest[0], 1.0, 1e-6);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(peak[i], 1.0, 1e-6);
        EXPECT_NEAR(cx[i], 0.0, 1e-9);
        EXPECT_NEAR(cy[i], 0.0, 1e-9);
        EXPECT_GT(w1[i], 0.0);
    }
    gr_update(0);
    EXPECT_TRUE(inked_near(1, 0.82, 0.775, 6));
    EXPECT_FALSE(inked_near(1, 0.5, 0.3, 6));
    if (have_pdftotext()) {
        const std::string page = page_text();
        EXPECT_TRUE(has(page, "N/A"));
        EXPECT_EQ(page.find("N/A", page.find("N/A") + 1), std::string::npos) << page;
    }
}

// Panel counts below 1 or above the arrays' length are refused before anything is drawn.
TEST_F(ReportPages, PanelArraysShorterThanTheCountAreRefused)
{
    paraboloid_p();
    double fx[2] = {0, 0}, fy[2] = {0, 0};
    const std::size_t words = graphics.current->list_write;
    for (int n : {0, 3}) {
        SCOPED_TRACE(n);
        panel_call c;
        c.integer(3, n);
        c.doubles(4, fx, 2);
        c.doubles(5, fy, 2);
        EXPECT_NE(c.run(report_psf_panels), 0);
        panel_call w;
        w.integer(2, n);
        w.doubles(3, fx, 2);
        w.doubles(4, fy, 2);
        EXPECT_NE(w.run(report_wavefront_panels), 0);
    }
    EXPECT_EQ(graphics.current->list_write, words);
}

// Independent: with opdw the panels' numbers are waves: 1000 uni / lambda = 2000 per lens unit
// at 0.5 micrometres in millimetres; without it they are lens units.
TEST_F(ReportPages, TheWavefrontPanelsHandBackWavesWithOpdw)
{
    mirror();
    ASSERT_EQ(run1("wv 0.5"), 0) << message_buffer_text();
    double fx[1] = {0}, fy[1] = {0};
    double results[2][5];
    for (int opdw : {0, 1}) {
        lens.opdw = std::uint8_t(opdw);
        double scale[1] = {0}, lo[1] = {0}, hi[1] = {0}, pv[1] = {0}, rms[1] = {0};
        panel_call c;
        c.integer(1, 1);
        c.integer(2, 1);
        c.doubles(3, fx, 1);
        c.doubles(4, fy, 1);
        c.integer(10, 16);
        c.doubles(11, scale, 1);
        c.doubles(12, lo, 1);
        c.doubles(13, hi, 1);
        c.doubles(14, pv, 1);
        c.doubles(15, rms, 1);
        ASSERT_EQ(c.run(report_wavefront_panels), 0) << message_buffer_text();
        EXPECT_EQ(lens.opdw, opdw);
        results[opdw][0] = scale[0], results[opdw][1] = lo[0], results[opdw][2] = hi[0];
        results[opdw][3] = pv[0], results[opdw][4] = rms[0];
    }
    ASSERT_GT(results[0][3], 0.0);
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(results[1][k], 2000 * results[0][k], 1e-9 * std::fabs(results[1][k]) + 1e-12);
    }
}

namespace {

// The number after a text of the page, or NaN.
double number_after(const std::string& page, const std::string& text)
{
    const std::size_t at = page.find(text);
    if (at == std::string::npos) return std::nan("");
    return std::atof(page.c_str() + at + text.size());
}

}  // namespace

// Independent: the FFT sample spacing P lambda |R| / (N D) = 32 x 0.58756e-3 x 500 /
// (64 x 99.751) = 0.00147257 mm with D = 1000 NA the pupil extent; the patch of 63 samples is
// 62 spacings, 0.0912993 mm, and a window count of 32 becomes 31 (30 spacings, 0.0441771).
// The encircled energy of the Airy pattern at r = 0.004 mm, 1 - J0(v)^2 - J1(v)^2 with
// v = 2 pi NA r / lambda = 4.2669: 0.839693, at 0.1 of the radius scale 0.04 (half the patch,
// 0.0456, rounded down in its decade).
TEST_F(ReportPages, ThePsfPageOfTheParaboloid)
{
    if (!have_pdftotext()) GTEST_SKIP() << "no pdftotext";
    paraboloid_p();
    const page_state before = state_now();
    int rc = 0;
    const std::vector<drawn_curve> curves = curves_drawn_by("report_psf_page", &rc);
    ASSERT_EQ(rc, 0) << message_buffer_text();
    EXPECT_TRUE(state_now() == before);
    // the energy curves of the three fields, 41 samples 0.001 apart (0.025 of the scale 0.04):
    // the Airy pattern's 0.659415 and 0.839693 at 0.002 and 0.004 (independent: scipy)
    ASSERT_EQ(curves.size(), 3u);
    for (const drawn_curve& c : curves) {
        ASSERT_EQ(c.y.size(), 41u);
        EXPECT_NEAR(c.y[2], 0.659415, 0.01) << c.marker;
        EXPECT_NEAR(c.y[4], 0.839693, 0.01) << c.marker;
    }
    EXPECT_EQ(curves[0].marker, 1);
    std::string page = page_text();
    EXPECT_TRUE(has(page, "POINT SPREAD FUNCTIONS")) << page;
    EXPECT_NEAR(number_after(page, "IMAGE PATCH SIZE: "), 0.0912993, 0.003 * 0.0912993) << page;
    EXPECT_TRUE(has(page, "0 0.008 0.016 0.024 0.032 0.04")) << page;
    EXPECT_TRUE(has(page, "ON-AXIS -")) << page;
    EXPECT_NEAR(number_after(page, "Height "), 0.25, 1e-12) << page;
    EXPECT_TRUE(has(page, "WV1: 0.588")) << page;
    {
        // the energy viewport (0.5 .. 1, 0.1 .. 0.55) over -0.25 .. 1.2 by -0.25 .. 1.35: the
        // curve's row in the column of r = 0.004 (the curves of the nearly axial points
        // overlap, the last in the pen of its panel's picture); the pixel sums of the 2.7
        // samples within that radius
        // allow 0.03
        gr_update(0);
        const plat_raster& r = raster();
        const int column = int(std::lround((0.5 + 0.5 * 0.35 / 1.45) * r.width));
        double found = -1;
        // upwards from EE 0.1 (above the axis) to the first black pixel
        const int start = int((1.0 - (0.1 + 0.45 * 0.35 / 1.6)) * r.height);
        for (int y = start; y >= 0 && found < 0; --y)
            if (r.pixel(column, y) == pen_colour(curves.back().pen)) {
                const double fy = 1.0 - (y + 0.5) / r.height;
                found = (fy - 0.1) / 0.45 * 1.6 - 0.25;
            }
        EXPECT_NEAR(found, 0.839693, 0.03);
    }
    ASSERT_EQ(run1("report_psf_page 64 32 32 1 0 0 0"), 0) << message_buffer_text();
    page = page_text();
    EXPECT_NEAR(number_after(page, "IMAGE PATCH SIZE: "), 0.0441771, 0.003 * 0.0441771) << page;
}
