// The direct integration over the pupil on the paraboloid of focal length 500 at F/5 (beam
// radius 50), on axis, whose image-space cone has NA 0.0997506234 on the vertex plane (the
// entrance height h lands there at h F / (F - h^2 / 4F)).
//
// Independent numbers (python3 with numpy and scipy): a fine two-dimensional Rayleigh-Sommerfeld
// integral of the perfect converging wave over the vertex plane, the entrance beam mapped onto
// it, gives 0.746917, 0.279780 and 0.026495 at 1, 2 and 3 micrometres from the focus (the Airy
// pattern (2 J1(v) / v)^2, v = 2 pi NA r / lambda, 0.747108, 0.280154 and 0.026669) and 0.976481
// and 0.976556 on axis at focus shifts +0.01 and -0.01 (sinc^2(k dz (1 - cos u) / 2) = 0.976518);
// numpy's Gauss-Legendre nodes.
#include "tests/analysis/spot_fixture.h"

#include <cmath>
#include <sstream>
#include <vector>

#include "analysis/psf_measures.h"
#include "analysis/pupil_integration.h"
#include "lens/surface_record.h"
#include "lensfile/lens_reader.h"
#include "raytrace/evaluation/aiming.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/preferences.h"
#include "runtime/qdl_bytecode.h"
#include "runtime/result_codes.h"
#include "tests/support/test_dir.h"

namespace {

class PupilIntegrationTest : public SpotTest {
protected:
    // The image distance typed (th -500) or solved (py 0: the paraxial focus, also -500).
    static void paraboloid(const char* extra = nullptr, const char* image_distance = "th -500")
    {
        lens_new();
        ASSERT_EQ(run({"wv 0.58756", "ebr 50", "nxt", "rd -1000", "cc -1", "rfl"}), 0);
        if (extra) {
            ASSERT_EQ(run1(extra), 0) << message_buffer_text();
        }
        ASSERT_EQ(run({image_distance, "nxt"}), 0) << message_buffer_text();
        ASSERT_EQ(retrace_stored_ray(), 0);
    }
    static void set_up(const char* line = "dintset 0 21 21")
    {
        ASSERT_EQ(run1(line), 0) << message_buffer_text();
        ASSERT_TRUE(flag_test(flag::spot_results_valid));
    }
};

}  // namespace

TEST(GaussLegendre, NodesAndWeightsMatchNumpy)
{
    double x[21], w[21];
    ASSERT_EQ(gauss_legendre_nodes(5, 10000, x, w), 0);
    const double nodes[] = {-0.9061798459, -0.5384693101, 0, 0.5384693101, 0.9061798459};
    const double weights[] = {0.2369268851, 0.4786286705, 0.5688888889, 0.4786286705, 0.2369268851};
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(x[i], nodes[i], 1e-10);
        EXPECT_NEAR(w[i], weights[i], 1e-10);
    }
    ASSERT_EQ(gauss_legendre_nodes(21, 10000, x, w), 0);
    EXPECT_NEAR(x[0], -0.9937521706203895, 1e-10);
    EXPECT_NEAR(w[0], 0.016017228257774137, 1e-10);
    double sum = 0;
    for (double v : w) sum += v;
    EXPECT_NEAR(sum, 2.0, 1e-12);
    // outside 2 .. limit - 1: refused, nothing written
    x[0] = 7;
    EXPECT_NE(gauss_legendre_nodes(1, 10000, x, w), 0);
    EXPECT_NE(gauss_legendre_nodes(100, 100, x, w), 0);
    EXPECT_EQ(x[0], 7);
}

TEST_F(PupilIntegrationTest, StrehlOneAtFocusAndTheAiryRingsAround)
{
    for (const char* image_distance : {"th -500", "py 0"}) {
        SCOPED_TRACE(image_distance);
        paraboloid(nullptr, image_distance);
        set_up();
        EXPECT_NEAR(image_point_intensity(0, 0, 0), 1.0, 1e-4);
        // The in-phase sum at the reference point is I0 itself.
        const pupil_integration_state& st = pupil_integration;
        const complex u0 = pupil_amplitude_sum(st.xr_focus, st.yr_focus, st.Zr, 0);
        EXPECT_DOUBLE_EQ(u0.re * u0.re + u0.im * u0.im, st.I0);
        struct row {
            double r, value;
        };
        for (const row& r : {row{0.001, 0.746917}, row{0.002, 0.279780}, row{0.003, 0.026495}}) {
            SCOPED_TRACE(r.r);
            EXPECT_NEAR(image_point_intensity(0, r.r, 0), r.value, 1e-3);
            EXPECT_NEAR(image_point_intensity(r.r, 0, 0), r.value, 1e-3);
        }
        // Defocus either way.
        EXPECT_NEAR(image_point_intensity(0, 0, 0.01), 0.976481, 1e-3);
        EXPECT_NEAR(image_point_intensity(0, 0, -0.01), 0.976556, 1e-3);
        // A point before the sampling plane has no value.
        EXPECT_EQ(image_point_intensity(0, 0, -600), 0.0);
    }
}

TEST_F(PupilIntegrationTest, TheSymmetricHalfGivesWhatTheWholePupilGives)
{
    paraboloid();
    lens.lensym = 1;
    set_up();
    const double half[] = {image_point_intensity(0.0015, 0.001, 0),
                           image_point_intensity(-0.0015, 0.001, 0)};
    EXPECT_NEAR(half[0], half[1], 1e-12);
    lens.lensym = 0;
    set_up();
    EXPECT_NEAR(image_point_intensity(0.0015, 0.001, 0), half[0], 1e-6);
}

TEST_F(PupilIntegrationTest, AnApertureThatCutsTheBeamIsSearched)
{
    // A clear radius of 40 on the mirror: NA of the cut beam on the vertex plane.
    paraboloid("ap chk 40");
    set_up();
    const pupil_integration_state& st = pupil_integration;
    const double edge = 40.0 * 500 / (500 - 1600.0 / 2000);
    EXPECT_NEAR(st.ymax, edge, 1e-4);
    EXPECT_NEAR(st.xmax, edge, 1e-4);
    EXPECT_NEAR(image_point_intensity(0, 0, 0), 1.0, 1e-3);
}

// A central obstruction of radius 15 on the mirror (a special aperture, action 2): the lines
// that cross it are cut into two intervals whose inner ends lie where the obstruction's rim
// lands on the vertex plane, h F / (F - h^2 / 4F) = 15.0056285 on the middle line; the
// integration still peaks at the reference point.
TEST_F(PupilIntegrationTest, AnObstructionSplitsTheLines)
{
    lens_new();
    ASSERT_EQ(run({"wv 0.58756", "ebr 50", "nxt", "rd -1000", "cc -1", "rfl", "apn 1", "atp a 1",
                   "aac a 2", "ax1 a -15", "ax2 a 15", "ay1 a -15", "ay2 a 15", "th -500", "nxt"}),
              0)
        << message_buffer_text();
    ASSERT_EQ(retrace_stored_ray(), 0);
    set_up();
    const pupil_integration_state& st = pupil_integration;
    const pupil_line_record& middle = st.lines[10];
    ASSERT_EQ(middle.interval_count, 2);
    const pupil_interval_record& lower = st.intervals[static_cast<size_t>(middle.first_interval)];
    const pupil_interval_record& upper =
        st.intervals[static_cast<size_t>(middle.first_interval + 1)];
    const double rim = 15.0 * 500 / (500 - 225.0 / 2000);
    EXPECT_NEAR(lower.b, -rim, 1e-4);
    EXPECT_NEAR(upper.a, rim, 1e-4);
    EXPECT_EQ(st.lines[0].interval_count, 1);  // the outermost line passes beside it
    // Light peaks at the reference point still (the annulus has its own Strehl ratio of 1).
    EXPECT_NEAR(image_point_intensity(0, 0, 0), 1.0, 1e-3);
}

// Esc during the set-up, the stop confirmed: the command ends without tables and without an
// error; declined, it goes on.
TEST_F(PupilIntegrationTest, EscStopsTheSetUp)
{
    paraboloid();
    static int answer = 0;
    const auto saved_poll = poll_abort_key;
    const auto saved_question = message_output_service.question_box;
    poll_abort_key = [] { return -9999; };
    message_output_service.question_box = [](int, const char*) { return answer; };
    const int saved_escape = preference_flag(105);
    preference_set_flag(105, 1);
    answer = result_silent_abort;  // Cancel: do not continue
    EXPECT_EQ(run1("dintset 0 21 21"), 0) << message_buffer_text();
    EXPECT_FALSE(flag_test(flag::spot_results_valid));
    answer = 0;
    EXPECT_EQ(run1("dintset 0 21 21"), 0) << message_buffer_text();
    EXPECT_TRUE(flag_test(flag::spot_results_valid));
    preference_set_flag(105, saved_escape);
    poll_abort_key = saved_poll;
    message_output_service.question_box = saved_question;
}

// The set-up inserts a plane before the image and takes it out again: the lens as a lens file
// writes it is the same after the set-up, and after a refused one.
TEST_F(PupilIntegrationTest, TheLensFileAfterTheSetUpEqualsTheOneBefore)
{
    paraboloid();
    const std::filesystem::path dir = make_temp_dir("vk_dintset");
    const std::string file = (dir / "lens.len").string();
    const auto lens_text = [&] {
        EXPECT_EQ(write_lens_file_named(file.c_str(), nullptr), 0) << message_buffer;
        return file_text(file);
    };
    const std::string before = lens_text();
    ASSERT_NE(before.find("RD"), std::string::npos) << before;
    set_up();
    EXPECT_EQ(lens_text(), before);
    EXPECT_NE(run1("dintset 0 21 1"), 0);
    EXPECT_EQ(lens_text(), before);
    std::filesystem::remove_all(dir);
}

TEST_F(PupilIntegrationTest, RefusalsLeaveNoTables)
{
    paraboloid();
    for (const char* line : {"dintset 0 21 1", "dintset 0 -3 21", "dintset 0 21 20000"}) {
        SCOPED_TRACE(line);
        set_up();
        EXPECT_NE(run1(line), 0);
        EXPECT_FALSE(flag_test(flag::spot_results_valid));
    }
}

TEST(ProfileWidth, LinearCrossingsOfAGaussian)
{
    // exp(-2 x^2 / w^2) falls to 1/e^2 at x = w: a full width of 2 w, here w = 3.3 samples;
    // the linear crossing between the samples 3 and 4 of each side.
    std::vector<double> v(21);
    for (int i = 0; i < 21; ++i) v[i] = std::exp(-2.0 * (i - 10) * (i - 10) / (3.3 * 3.3));
    const double a = v[13], b = v[14], level = std::exp(-2.0);
    const double crossing = 3 + (a - level) / (a - b);
    EXPECT_NEAR(profile_width_1e2(21, 0.5, v.data()), 2 * crossing * 0.5, 1e-12);
    // a side that does not fall below the level
    for (int i = 0; i < 10; ++i) v[i] = 1.0;
    EXPECT_EQ(profile_width_1e2(21, 0.5, v.data()), 0.0);
}

TEST_F(PupilIntegrationTest, LineScansOfTheIntegrationTables)
{
    paraboloid();
    set_up();
    entry_lines().clear();
    ASSERT_EQ(run1("iscan 0 0 0 40 0"), 0) << message_buffer_text();
    const auto numbers = [](const std::string& line) {
        std::vector<double> out;
        std::istringstream in(
            line.substr(line.find(':') == std::string::npos ? 0 : line.find(':') + 1));
        for (std::string w; in >> w;) {
            char* end = nullptr;
            const double v = std::strtod(w.c_str(), &end);
            if (w == "--") out.push_back(0.0);  // a zero as printed
            else if (end && *end == '\0') out.push_back(v);
        }
        return out;
    };
    int rows = 0;
    bool table = false;
    for (const std::string& line : entry_lines()) {
        const std::vector<double> v = numbers(line);
        if (line.find("Scan length") != std::string::npos) {
            ASSERT_EQ(v.size(), 4u) << all_lines();
            // 2.5 Airy radii each side: lambda 0.0015246 / NA
            EXPECT_NEAR(v[0] / 2, 0.58756e-3 * 2.5 * 0.60984 / 0.0997506234, 1e-6);
        } else if (line.find("1/e**2") != std::string::npos) {
            ASSERT_EQ(v.size(), 2u) << all_lines();
            // the linear crossing on Airy samples gives 0.0024515
            EXPECT_NEAR(v[0], 0.00245, 1e-5);
            EXPECT_NEAR(v[1], 0.00245, 1e-5);
        } else if (line.find("OFFSET") != std::string::npos) {
            table = true;
        } else if (table && v.size() == 3) {
            ++rows;
        }
    }
    EXPECT_EQ(rows, 41) << all_lines();
}
