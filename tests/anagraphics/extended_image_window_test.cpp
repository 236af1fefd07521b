// The extended-object image window on the F/5 paraboloid: the outline of the ideal bars, the
// value range, the marker rule, the image of a wide bar (its edges at half the plateau) and
// the window's heading, title and regeneration record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "anagraphics/windows/extended_image_window.h"
#include "analysis/extended_image.h"
#include "lens/condition_records.h"
#include "lens/image_eval_record.h"
#include "lens/lens_data.h"
#include "runtime/messages.h"
#include "runtime/qdl_bytecode.h"
#include "runtime/result_codes.h"
#include "window_pictures.h"

namespace {

class ExtendedImageWindow : public ParaboloidPictures {
protected:
    void SetUp() override
    {
        ParaboloidPictures::SetUp();
        ASSERT_NE(image_eval_params_ensure(), nullptr);
        std::snprintf(lens.lens_title, sizeof lens.lens_title, "%s", "Paraboloid");
    }
    static image_eval_params_record& params() { return *lens.image_eval_params; }
};

}  // namespace

// Independent: three bars 0.01 wide at a pitch of 0.02 centred on 0 have their edges at
// -0.025, -0.015, -0.005, 0.005, 0.015 and 0.025; on a plot of half width 0.05 the position x
// lies at (x + 0.05) / 0.1 of the plot: 0.25, 0.35, .., 0.75; a range of 1.2 puts the bar
// tops (1) at 1 / 1.2 = 0.833333.
TEST_F(ExtendedImageWindow, TheOutlineHasTheBarEdgesOfTheTarget)
{
    if (pil_python().empty()) GTEST_SKIP() << "no python3 with PIL and numpy";
    extended_image.bar_count_drawn = 3;
    world_window(-0.2, 1.15, -0.2, 1.3);
    gr_pen(5);
    bar_object_outline(0.05, 1.2);
    gr_update(1);
    const double top = 1 / 1.2;
    std::vector<std::string> points;
    for (const double x : {0.25, 0.35, 0.45, 0.55, 0.65, 0.75}) {
        SCOPED_TRACE(x);
        points.push_back(plot_fraction(x, top / 2));  // the rising or falling edge
    }
    for (const double x : {0.3, 0.5, 0.7}) points.push_back(plot_fraction(x, top));
    for (const double x : {0.4, 0.6}) points.push_back(plot_fraction(x, 0.0));
    // nothing inside a bar nor beside the pattern
    for (const double x : {0.3, 0.5, 0.7}) points.push_back("!" + plot_fraction(x, top / 2));
    points.push_back("!" + plot_fraction(0.1, top));
    points.push_back("!" + plot_fraction(0.9, top));
    EXPECT_TRUE(curves_at(save("outline.png"), curve_colours(), points));
}

TEST(ExtendedImageWindowScale, TheRangeIsTheFirstStepAboveThePeak)
{
    const double cases[][2] = {{0.5, 1.2}, {1.0, 1.2}, {1.3, 1.4},
                               {2.2, 2.2}, {2.3, 2.4}, {3.0, 2.4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c[0]);
        EXPECT_NEAR(extended_image_value_range(c[0]), c[1], 1e-12);
    }
}

TEST(ExtendedImageWindowScale, MarkersEveryQuarterOfTheSamples)
{
    struct row {
        int n, offset;
        std::vector<int> marked;
    };
    const row rows[] = {{65, 0, {0, 16, 32, 48, 64}},
                        {65, 8, {8, 24, 40, 56}},
                        {16, 2, {2, 6, 10, 14}},
                        {3, 0, {0, 1, 2}}};  // below 4 samples: every one
    for (const row& r : rows) {
        SCOPED_TRACE(r.n * 100 + r.offset);
        std::vector<int> got;
        for (int i = 0; i < r.n; ++i)
            if (extended_image_marker_at(i, r.n, r.offset)) got.push_back(i);
        EXPECT_EQ(got, r.marked);
    }
}

// The sum over the wavelengths needs the arrays of the one-wavelength image and at least one
// sample: without them it says so, not that memory ran out.
TEST_F(ExtendedImageWindow, TheSumWithoutItsImageSaysSo)
{
    params().pcip = 64;
    int n = 0;
    double spacing = 0;
    ASSERT_EQ(extended_image_wavelength(&n, &spacing, 0.0, true), 0);
    std::vector<double> x(n), px(n), py(n);
    double peak = 0, half = 0;
    auto sum = [&](int count) {
        return extended_image_polychromatic(1, count, spacing, x.data(), px.data(), py.data(),
                                            &peak, &half, 0.0, true);
    };
    const std::string text =
        "The extended-object image has no profiles to sum: compute the image at one wavelength "
        "first.";
    EXPECT_EQ(sum(0), result_message_in_buffer);
    EXPECT_EQ(std::string(message_buffer), text);
    extended_image.object.clear();
    EXPECT_EQ(sum(n), result_message_in_buffer);
    EXPECT_EQ(std::string(message_buffer), text);
}

// Independent: the incoherent image of an edge is the integral of the line spread, which is
// symmetric: half the plateau at the edge; far inside the bar the plateau is 1. The bar is
// 136 samples of 0.00147257 mm wide (0.2003 mm), so that its edges fall on samples (a sample
// on an edge holds the mean of its sides); on a grid of 512 samples (0.754 mm) it fits with
// room on both sides.
TEST_F(ExtendedImageWindow, TheImageOfAWideBarIsHalfAtItsEdges)
{
    params().pcbp = 0.0;  // a period not above the width: one bar
    params().pcip = 512;
    int n = 0;
    double spacing = 0;
    ASSERT_EQ(extended_image_wavelength(&n, &spacing, 0.0, true), 0);
    ASSERT_EQ(n, 513);
    EXPECT_NEAR(spacing, 1.47257225e-3, 1e-9);
    params().pcbw = 136 * spacing;
    std::vector<double> x(n), px(n), py(n);
    double peak = 0, half = 0;
    ASSERT_EQ(extended_image_polychromatic(1, n, spacing, x.data(), px.data(), py.data(), &peak,
                                           &half, 0.0, true),
              0);
    EXPECT_EQ(extended_image.bar_count_drawn, 1);
    EXPECT_NEAR(half, 256 * spacing, 1e-15);
    EXPECT_NEAR(x[256], 0.0, 1e-15);
    for (const std::vector<double>* v : {&px, &py}) {
        SCOPED_TRACE(v == &px ? "x" : "y");
        EXPECT_NEAR((*v)[256], 1.0, 0.01);
        EXPECT_NEAR((*v)[256 + 68], 0.5, 0.01);
        EXPECT_NEAR((*v)[256 - 68], 0.5, 0.01);
        EXPECT_NEAR((*v)[0], 0.0, 0.01);
    }
    EXPECT_NEAR(
        peak,
        std::max(*std::max_element(px.begin(), px.end()), *std::max_element(py.begin(), py.end())),
        1e-15);
    // the grid's arrays are given back
    EXPECT_TRUE(extended_image.object.empty());
}

// The chooser's graphic form draws the window: the heading names the imaging, the window
// takes its title and a record that regenerates it through the chooser; a user scale serves
// one picture.
TEST_F(ExtendedImageWindow, TheChooserDrawsTheWindowAndItsRecord)
{
    struct row {
        int model;
        const char* title;
        const char* heading;
    };
    for (const row& r : {row{1, "Incoherent Image", "Incoherent image - "},
                         row{0, "Partially Coherent Image", "Partially coherent - "}}) {
        SCOPED_TRACE(r.title);
        graphics_pref_set("Graphics_scale", 3.0);
        const std::string line = "extended_image " + std::to_string(r.model) + " 0 1 1 0 0.0";
        ASSERT_EQ(run1(line.c_str()), 0) << message_buffer_text();
        EXPECT_EQ(graphics_pref("Graphics_scale"), 0.0);
        EXPECT_EQ(std::string(window_slots[7].title), r.title);
        const window_command_record& rec = graphics.contexts[1].command;
        EXPECT_EQ(rec.command_number, cmd_extended_image_chooser);
        EXPECT_EQ(rec.command_args[0].int_value, r.model);
        EXPECT_EQ(rec.command_args[3].int_value, 1);
        bool named = false, position = false;
        for (const std::string& t : picture_texts()) {
            named = named || (t.rfind(r.heading, 0) == 0 && t.find("WV1") != std::string::npos);
            position = position || t == "Position";
            EXPECT_EQ(t.find("nan"), std::string::npos) << t;
        }
        EXPECT_TRUE(named) << ::testing::PrintToString(picture_texts());
        EXPECT_TRUE(position);
        // the x labels of the plot of half width nice(0.0471, 10) = 0.05
        bool edge_label = false;
        for (const std::string& t : picture_texts()) edge_label = edge_label || t == "0.05";
        EXPECT_TRUE(edge_label);
    }
}
