// The intensity maps of the F/5 paraboloid: the Airy pattern in the image plane and in the
// plane through focus against the closed forms, the contours of the map, the refused sizes
// and the map that an abandoned run leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "anagraphics/windows/intensity_map.h"
#include "anagraphics/windows/intensity_map_draw.h"
#include "analysis/pupil_integration.h"
#include "raytrace/evaluation/aiming.h"
#include "output/contour_map.h"
#include "runtime/preferences.h"
#include "runtime/qdl_bytecode.h"
#include "runtime/result_codes.h"
#include "window_pictures.h"

namespace {

// Independent numbers (python3 with scipy, from the closed forms): NA = 50 / 501.25 =
// 0.0997506 (the marginal ray of the F/5 paraboloid), lambda 0.00058756 mm, the Airy radius
// r_A = 0.60984 lambda / NA = 0.00359213.
constexpr double airy_radius = 0.00359213;

class IntensityMaps : public ParaboloidPictures {
protected:
    void TearDown() override
    {
        intensity_map_clear();
        poll_abort_key = saved_poll;
        ParaboloidPictures::TearDown();
    }
    int (*saved_poll)() = poll_abort_key;
    static std::vector<const double*> rows()
    {
        std::vector<const double*> r;
        for (int j = 0; j < intensity_map.n; ++j)
            r.push_back(intensity_map.grid.data() + size_t(j) * size_t(intensity_map.n));
        return r;
    }
};

}  // namespace

// Independent: H = nice(2.5 r_A, 2) = nice(0.00898, 2) = 0.008, d = 0.0008; [2 J1(v) / v]^2
// at v = 2 pi NA r / lambda for r = 1 to 4 samples: 0.831183, 0.458997, 0.141597, 0.010348.
TEST_F(IntensityMaps, TheImagePlaneMapIsTheAiryPattern)
{
    ASSERT_EQ(run1("spot_intensity_map 0 0 0 0 0.0 21 0.0 0.0"), 0) << message_buffer_text();
    const intensity_map_record& m = intensity_map;
    ASSERT_TRUE(flag_test(flag::image_map_valid));
    ASSERT_EQ(m.n, 21);
    EXPECT_NEAR(m.half_width, 0.008, 1e-15);
    EXPECT_NEAR(graphics_pref("Graphics_current_scale"), 0.016, 1e-15);
    EXPECT_NEAR(m.maximum, 1.0, 1e-6);
    EXPECT_NEAR(m.at(10, 10), 1.0, 1e-6);
    const double airy[] = {0.831183, 0.458997, 0.141597, 0.010348};
    for (int k = 1; k <= 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(m.at(10, 10 + k), airy[k - 1], 0.005);
        EXPECT_NEAR(m.at(10, 10 - k), airy[k - 1], 0.005);
        EXPECT_NEAR(m.at(10 + k, 10), airy[k - 1], 0.005);
    }
    // the report: the maximum 1 at the offsets 0, 0
    bool found = false;
    for (const std::string& l : entry_lines())
        if (l.find("X-Y plane") != std::string::npos) found = true;
    EXPECT_TRUE(found) << all_lines();
}

// Independent: the factors r_A / (2 pi 0.60984) = 9.374686e-4 and r_A^2 / (2 pi 0.60984^2
// lambda) = 9.398123e-3 mm; H = nice(2.5 x 2 pi x 0.60984, 2) = nice(9.579344, 2) = 9, d = 1;
// along focus sinc^2(u / 4): 0.708073 at u = 4, 0.206705 at 8; across [2 J1(v) / v]^2:
// 0.774578, 0.332612, 0.051094 at v = 1, 2, 3.
TEST_F(IntensityMaps, TheNormalisedMapThroughFocusFollowsTheClosedForms)
{
    ASSERT_EQ(run1("spot_intensity_map 1 1 0 0 0.0 19 0.0 0.0"), 0) << message_buffer_text();
    const intensity_map_record& m = intensity_map;
    const double r = spot_airy_radius(0);
    EXPECT_NEAR(r, airy_radius, 1e-3 * airy_radius);
    EXPECT_NEAR(m.lateral_factor, r / (2 * M_PI * 0.60984), 1e-9 * m.lateral_factor);
    EXPECT_NEAR(m.axial_factor, r * r / (2 * M_PI * 0.60984 * 0.60984 * 0.00058756),
                1e-9 * m.axial_factor);
    EXPECT_NEAR(m.half_width, 9.0, 1e-12);
    ASSERT_EQ(m.n, 19);
    EXPECT_NEAR(m.at(9, 9), 1.0, 1e-6);
    for (const auto& [u, v] : {std::pair{4, 0.708073}, std::pair{8, 0.206705}}) {
        SCOPED_TRACE(u);
        EXPECT_NEAR(m.at(9 + u, 9), v, 0.005);
        EXPECT_NEAR(m.at(9 - u, 9), v, 0.005);
    }
    for (const auto& [k, v] :
         {std::pair{1, 0.774578}, std::pair{2, 0.332612}, std::pair{3, 0.051094}}) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(m.at(9, 9 + k), v, 0.005);
        EXPECT_NEAR(m.at(9, 9 - k), v, 0.005);
    }
}

// Independent: [2 J1(v) / v]^2 = 0.5 at v = 1.616340 and 0.1 at v = 2.731371 (scipy brentq),
// r = v lambda / (2 pi NA) = 0.0015153 and 0.0025606 mm, 0.189408 and 0.320073 of H = 0.008.
TEST_F(IntensityMaps, TheContoursAreCirclesOfTheAiryPattern)
{
    ASSERT_EQ(run1("spot_intensity_map 0 0 0 0 0.0 41 0.0 0.0"), 0) << message_buffer_text();
    ASSERT_EQ(run1("map_draw_levels 0 0 2 0.1 0.5"), 0) << message_buffer_text();
    const std::vector<const double*> r = rows();
    for (const auto& [level, radius] : {std::pair{0.5, 0.189408}, std::pair{0.1, 0.320073}}) {
        SCOPED_TRACE(level);
        std::vector<contour_polyline> lines;
        ASSERT_EQ(contour_level_polylines(r.data(), intensity_map.n, intensity_map.n, level, 1e-9,
                                          0, &lines),
                  0);
        ASSERT_FALSE(lines.empty());
        for (const contour_polyline& p : lines)
            for (const contour_point& q : p.points)
                EXPECT_NEAR(std::hypot(q.x, q.y), radius, 0.02 * radius);
    }
}

TEST_F(IntensityMaps, DecibelsOfNothingAreMinusTenToTheForty)
{
    EXPECT_EQ(map_level_value(0.0, true), -1e40);
    EXPECT_EQ(map_level_value(1e-41, true), -1e40);
    EXPECT_NEAR(map_level_value(0.1, true), -10.0, 1e-12);
    EXPECT_EQ(map_level_value(0.0, false), 0.0);
}

// The window form with the levels 0.1, 0.5, 0, 0.9 draws the picture of the two levels
// before the 0, not that of three.
TEST_F(IntensityMaps, TheWindowFormDrawsTheLevelsUpToTheFirstZero)
{
    ASSERT_EQ(run1("spot_intensity_map 0 0 0 0 0.0 21 0.0 0.0"), 0) << message_buffer_text();
    const auto picture = [&](const char* line) {
        gr_begin(1);
        EXPECT_EQ(run1(line), 0) << message_buffer_text();
        const plat_raster& r = raster();
        std::vector<plat_colour> pixels;
        for (int y = 0; y < r.height; ++y)
            for (int x = 0; x < r.width; ++x) pixels.push_back(r.pixel(x, y));
        return pixels;
    };
    const auto form = picture("map_draw_window 1 0 0 0 0 0 0.1 0.5 0 0.9");
    const auto two = picture("map_draw_given_levels 0 0 0.1 0.5");
    const auto three = picture("map_draw_given_levels 0 0 0.1 0.5 0.9");
    EXPECT_TRUE(form == two);
    EXPECT_FALSE(form == three);
}

TEST_F(IntensityMaps, SizesOutsideTwoTo2048AreRefusedAndTheOldMapStays)
{
    ASSERT_EQ(run1("spot_intensity_map 0 0 0 0 0.0 21 0.0 0.0"), 0) << message_buffer_text();
    for (const char* line : {"spot_intensity_map 0 0 0 0 0.0 1 0.0 0.0",
                             "spot_intensity_map 0 0 0 0 0.0 5000 0.0 0.0"}) {
        SCOPED_TRACE(line);
        EXPECT_NE(run1(line), 0);
        EXPECT_TRUE(flag_test(flag::image_map_valid));
        EXPECT_EQ(intensity_map.n, 21);
        EXPECT_EQ(run1("map_draw_levels 0 0 5"), 0) << message_buffer_text();
    }
}

TEST_F(IntensityMaps, AnAbandonedMapLeavesNoMapToDraw)
{
    const auto saved_question = message_output_service.question_box;
    preference_set_flag(105, 1);  // Check_escape
    poll_abort_key = [] { return 1; };
    message_output_service.question_box = [](int, const char*) { return int(result_silent_abort); };
    ASSERT_EQ(run1("spot_intensity_map 0 0 0 0 0.0 21 0.0 0.0"), 0) << message_buffer_text();
    EXPECT_FALSE(flag_test(flag::image_map_valid));
    EXPECT_TRUE(intensity_map.grid.empty());
    EXPECT_NE(run1("map_draw_levels 0 0 5"), 0);
    message_output_service.question_box = saved_question;
    preference_set_flag(105, 0);
}

// Esc is polled once per block of rows (two threads: blocks of 4 of the 21 columns, 6 blocks);
// pressed during the second block, the run stops when that block ends and polls no more.
TEST_F(IntensityMaps, EscIsAnsweredWithinOneBlock)
{
    static int polls = 0, pressed_at = 0;
    const auto saved_question = message_output_service.question_box;
    const int saved_threads = intensity_map_threads;
    intensity_map_threads = 2;
    preference_set_flag(105, 1);  // Check_escape
    poll_abort_key = [] { return ++polls == pressed_at ? 1 : 0; };
    message_output_service.question_box = [](int, const char*) { return int(result_silent_abort); };
    for (const int press : {0, 2}) {
        polls = 0;
        pressed_at = press;
        ASSERT_EQ(run1("spot_intensity_map 0 0 0 0 0.0 21 0.0 0.0"), 0) << message_buffer_text();
        EXPECT_EQ(polls, press == 0 ? 6 : press) << "Esc at poll " << press;
        EXPECT_EQ(flag_test(flag::image_map_valid), press == 0);
    }
    intensity_map_threads = saved_threads;
    message_output_service.question_box = saved_question;
    preference_set_flag(105, 0);
}

// Independent: the FFT grid of N 64 with 32 pupil samples across the pupil diameter 100
// spaces the image samples lambda f / (N d) with d = 100 / 32 mm in the pupil:
// 0.00058756 x 500 / (64 x 3.125) = 0.00146890, on the reference sphere (radius 501.25 at the
// rim) 0.00147257; H = 31 dx = 0.0456497 (0.5 %).
TEST_F(IntensityMaps, TheFftMapIsTheCentreOfThePointSpreadFunction)
{
    ASSERT_EQ(run1("fft_intensity_map 0 0 64 32 63"), 0) << message_buffer_text();
    const intensity_map_record& m = intensity_map;
    ASSERT_EQ(m.n, 63);
    EXPECT_NEAR(m.half_width, 0.0456497, 0.005 * 0.0456497);
    EXPECT_NEAR(m.maximum, 1.0, 1e-6);
    EXPECT_NEAR(m.at(31, 31), 1.0, 1e-6);
    EXPECT_TRUE(flag_test(flag::image_map_valid));
    // an even count is lowered by one
    ASSERT_EQ(run1("fft_intensity_map 0 0 64 32 20"), 0) << message_buffer_text();
    EXPECT_EQ(intensity_map.n, 19);
}

// Independent: as the spot map; the slope estimate of the paraboloid's centre, 50 / 500 =
// 0.1, gives H = nice(0.0015246 lambda / 0.1, 2) = nice(0.008958, 2) = 0.008.
TEST_F(IntensityMaps, TheDirectMapIsTheAiryPatternToo)
{
    // the paraboloid whose image distance is a solve (py 0): the set-up applies it first
    EXPECT_NE(run1("direct_intensity_map 0 0 0.0 21 0.0 0.0"), 0);  // no direct data yet
    ASSERT_EQ(run1("dintset 0 21 21"), 0) << message_buffer_text();
    ASSERT_EQ(run1("direct_intensity_map 0 0 0.0 21 0.0 0.0"), 0) << message_buffer_text();
    const intensity_map_record& m = intensity_map;
    ASSERT_EQ(m.n, 21);
    EXPECT_NEAR(m.half_width, 0.008, 1e-15);
    EXPECT_NEAR(m.at(10, 10), 1.0, 0.01);
    const double airy[] = {0.831183, 0.458997, 0.141597, 0.010348};
    for (int k = 1; k <= 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(m.at(10, 10 + k), airy[k - 1], 0.01);
        EXPECT_NEAR(m.at(10 + k, 10), airy[k - 1], 0.01);
    }
}

// The corners of the heading give the map's half sides and the arrows name the axes: X and
// Y in the image plane, U and V with the normalised units.
TEST_F(IntensityMaps, TheHeadingNamesTheMapAndItsAxes)
{
    const auto texts = [] { return picture_texts(); };
    const auto has = [](const std::vector<std::string>& t, const std::string& s) {
        return std::find(t.begin(), t.end(), s) != t.end();
    };
    ASSERT_EQ(run1("spot_intensity_map 0 0 0 0 0.0 21 0.0 0.0"), 0) << message_buffer_text();
    ASSERT_EQ(run1("map_draw_levels 0 0 3"), 0) << message_buffer_text();
    std::vector<std::string> t = texts();
    EXPECT_TRUE(has(t, "0.008"));
    EXPECT_TRUE(has(t, "-0.008"));
    EXPECT_TRUE(has(t, "X"));
    EXPECT_TRUE(has(t, "Y"));
    ASSERT_EQ(run1("spot_intensity_map 1 1 0 0 0.0 19 0.0 0.0"), 0) << message_buffer_text();
    ASSERT_EQ(run1("map_draw_levels 0 0 3"), 0) << message_buffer_text();
    t = texts();
    EXPECT_TRUE(has(t, "U"));
    EXPECT_TRUE(has(t, "V"));
    // no NaN anywhere in the heading
    for (const std::string& s : t) EXPECT_EQ(s.find("nan"), std::string::npos) << s;
}
