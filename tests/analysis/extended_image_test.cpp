// The image of the bar target of the image-evaluation defaults (bars 0.01 wide at a period of
// 0.02, three of them, nothing between and around them) through the paraboloid of focal
// length 500 at F/5, on axis, at n = 64 along y, in focus.
//
// Independent numbers (python3 with numpy and scipy): the formulas re-derived with the pupil
// grid as integer cells (797 inside the pupil), exact integer overlaps for the transfer
// function and the cross-coefficients, numpy's FFT and scipy's natural cubic spline. The image
// steps are 0.5 lambda |R| / (1000 x 99.7506234 mm): the pupil spans 99.75 mm on the
// reference sphere of radius 500.
#include "tests/analysis/spot_fixture.h"

#include <bit>
#include <cmath>
#include <sstream>
#include <vector>

#include "analysis/extended_image.h"
#include "analysis/psf_fft.h"
#include "lens/condition_records.h"
#include "lens/image_eval_record.h"
#include "lens/surface_record.h"
#include "raytrace/batch_trace.h"
#include "raytrace/evaluation/aiming.h"
#include "raytrace/ray_record.h"
#include "runtime/command_record.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"

namespace {

class ExtendedImageTest : public SpotTest {
protected:
    void SetUp() override
    {
        SpotTest::SetUp();
        lens_new();
        ASSERT_EQ(
            run({"wv 0.58756", "ebr 50", "nxt", "rd -1000", "cc -1", "rfl", "th -500", "nxt"}), 0);
        ASSERT_EQ(retrace_stored_ray(), 0);
        ASSERT_NE(image_eval_params_ensure(), nullptr);
    }
    // The printed table: position and value of each row.
    std::vector<std::pair<double, double>> table(const char* line)
    {
        entry_lines().clear();
        EXPECT_EQ(run1(line), 0) << message_buffer_text();
        std::vector<std::pair<double, double>> rows;
        for (const std::string& l : entry_lines()) {
            std::istringstream in(l);
            int j = 0;
            double x = 0, v = 0;
            std::string rest;
            if ((in >> j >> x >> v) && !(in >> rest) && j == static_cast<int>(rows.size()) + 1)
                rows.push_back({x, v});
        }
        return rows;
    }
};

}  // namespace

TEST(ExtendedImageGrid, SizeFromTheRequest)
{
    const int cases[][2] = {{0, 64},      {64, 64},     {100, 64}, {4096, 64},
                            {2048, 2048}, {4095, 2048}, {5, 8},    {-3, 64}};
    for (const auto& c : cases) EXPECT_EQ(extended_image_grid_size(c[0]), c[1]) << c[0];
}

TEST_F(ExtendedImageTest, StepsAndTransferFunctionOfThePerfectPupil)
{
    extended_image.n = 64;
    ASSERT_EQ(extended_image_pupil(0, 0.0), 0);
    const double step = 0.5 * 0.58756 * 500 / (1000 * 99.7506234);
    EXPECT_NEAR(extended_image.x_step, step, 1e-9);
    EXPECT_NEAR(extended_image.y_step, step, 1e-9);
    // Three bars of 0.01 at a period of 0.02 fit in the 64 steps (0.05 < 0.0942): the odd target,
    // a bar at the centre (elements 0 to 3, 0.0044 < 0.005) and a gap after it.
    extended_image.step = extended_image.y_step;
    extended_image.object.assign(64, complex{0, 0});
    bar_target(true, true);
    EXPECT_EQ(extended_image.bar_count_drawn, 3);
    EXPECT_EQ(extended_image.object[0].re, 1.0);
    EXPECT_EQ(extended_image.object[3].re, 1.0);
    EXPECT_EQ(extended_image.object[5].re, 0.0);
    EXPECT_EQ(extended_image.object[63].re, 1.0);
    incoherent_source();
    const complex t0 = transmission_cross_coefficient(0, 0, 0, 0);
    const double otf[][2] = {
        {1, 0.958594730}, {8, 0.686323714}, {16, 0.390213300}, {32, 0.001254705}};
    for (const auto& o : otf) {
        const complex t = transmission_cross_coefficient(0, 0, 0, static_cast<int>(o[0]));
        EXPECT_NEAR(t.re / t0.re, o[1], 1e-6) << o[0];
    }
}

TEST_F(ExtendedImageTest, SourcePointsOfADiscAndOfAThinRing)
{
    extended_image.n = 16;
    lens.image_eval_params->pcsg = 0.5;
    partial_coherence_source();
    EXPECT_EQ(source_point_count(), 13);
    lens.image_eval_params->pcia = 0.45;
    partial_coherence_source();
    EXPECT_EQ(source_point_count(), 12);
    // at n 64: the coherent source is one point, pcsg 0.5 the 197 points of x^2 + y^2 <= 8^2
    extended_image.n = 64;
    lens.image_eval_params->pcia = 0;
    lens.image_eval_params->pcsg = 0;
    partial_coherence_source();
    EXPECT_EQ(source_point_count(), 1);
    lens.image_eval_params->pcsg = 0.5;
    partial_coherence_source();
    EXPECT_EQ(source_point_count(), 197);
}

TEST_F(ExtendedImageTest, ImagesOfTheThreeBars)
{
    struct row {
        const char* line;
        double sg;
        double v[4];  // at 0, S, 2 S, 4 S
    };
    const row rows[] = {
        {"icimg 0 1 0 0 0 0", 0, {0.940668, 0.625410, 0.056204, 0.922858}},
        {"pcimg 0 1 0 0 0 0", 0, {0.803615, 0.468117, 0.001085, 1.056003}},
        {"pcimg 0 1 0 0 0 0", 0.5, {1.010166, 0.428936, 0.007078, 1.123572}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.line);
        lens.image_eval_params->pcsg = r.sg;
        const auto t = table(r.line);
        ASSERT_EQ(t.size(), 21u);
        EXPECT_NEAR(t[0].first, -0.0471223120, 1e-6);  // as printed
        EXPECT_NEAR(t[11].first - t[10].first, 0.0047122312, 2e-6);
        const int at[] = {10, 11, 12, 14};
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(t[static_cast<size_t>(at[i])].second, r.v[i], 1e-5) << i;
            EXPECT_NEAR(t[static_cast<size_t>(20 - at[i])].second, r.v[i], 1e-5) << i;
        }
    }
    lens.image_eval_params->pcsg = 0;
    const auto t = table("icimg 0 1 0 0 0 0");
    EXPECT_NEAR(t.front().second, 0.008631, 1e-5);
    EXPECT_NEAR(t.back().second, 0.008631, 1e-5);
    // The chooser's text form runs the same table.
    const auto chosen = table("eximg 1 0 1 0 0 0 0 0");
    ASSERT_EQ(chosen.size(), t.size());
    for (size_t i = 0; i < t.size(); ++i) EXPECT_EQ(chosen[i].second, t[i].second);
    // The graphic form is not there yet.
    EXPECT_NE(run1("eximg 1 0 1 1 0 0 0 0"), 0);
}

// Sampling on the reference sphere (`pcis`): the pupil samples are regular on the sphere, each
// weighted by the amplitude of the mapping relative to the centre ray's. The sphere spans the
// same 99.75 mm, so the steps are those of the entrance sampling to the nonlinearity of the
// paraboloid's mapping (h / (1 + h^2 / 4f^2): a part in 1000 at the rim), and so is the image.
TEST_F(ExtendedImageTest, SamplingOnTheReferenceSphere)
{
    extended_image.n = 64;
    ASSERT_EQ(extended_image_pupil(0, 0.0), 0);
    const std::vector<complex> entrance = extended_image.pupil;
    lens.image_eval_params->pcis = 1;
    ASSERT_EQ(extended_image_pupil(0, 0.0), 0);
    const double step = 0.5 * 0.58756 * 500 / (1000 * 99.7506234);
    EXPECT_NEAR(extended_image.y_step / step, 1.0, 2e-3);
    const int centre = 16 * 33 + 16;  // row and column h/2 of the 33 x 33 grid
    EXPECT_NEAR(std::hypot(extended_image.pupil[centre].re, extended_image.pupil[centre].im), 1.0,
                1e-9);
    double spread = 0.0;
    for (size_t i = 0; i < entrance.size(); ++i) {
        const double a = std::hypot(extended_image.pupil[i].re, extended_image.pupil[i].im);
        if (a > 0) spread = std::max(spread, std::fabs(a - 1.0));
    }
    EXPECT_GT(spread, 1e-4);  // the entrance sampling has every amplitude 1
    EXPECT_LT(spread, 2e-2);
    const auto t = table("icimg 0 1 0 0 0 0");
    ASSERT_EQ(t.size(), 21u);
    EXPECT_NEAR(t[10].second, 0.940668, 2e-3);
    EXPECT_NEAR(t[11].second, 0.625410, 2e-3);
    lens.image_eval_params->pcis = 0;
}

// A focus shift on the perfect paraboloid: the path difference is the shift's term alone.
// The ray from the height h = 50 rho meets the focus at the angle theta = 2 atan(h / 2f) from
// the axis (the parabola about its focus, f = 500), so its point on the reference sphere lies
// 2 R^2 (1 - cos theta) from the vertex (squared), and its direction cosine along the axis is
// M cos theta. The sphere term is a times that squared distance, a = (1/R - 1/(shift/M + R))
// n' / 2; the term of the directions (M - m) n' shift. The phase is k W, k = 2 pi 1000 /
// lambda. The values hold to 1e-9: the phases of the grid are not reduced by a remainder
// and their sines and cosines come within an ulp or two of the library's, so their low bits
// need not be those of the library functions of a reduced phase.
TEST_F(ExtendedImageTest, TheFocusShiftPhaseOfThePerfectParaboloid)
{
    extended_image.n = 64;
    const int h = 32;
    const double g = 2.0 / h, shift = 0.5;
    const double R = reference_ray.ref_radius, M = reference_ray.m, n = psf_image_index(0);
    const double k = 2 * M_PI * 1000 / 0.58756, a = (1 / R - 1 / (shift / M + R)) * n * 0.5;
    ASSERT_NEAR(std::fabs(R), 500, 1e-9);
    const uint8_t kept = lens.wrsp;
    for (const uint8_t sphere_term : {1, 0}) {
        SCOPED_TRACE(static_cast<int>(sphere_term));
        lens.wrsp = sphere_term;
        ASSERT_EQ(extended_image_pupil(0, shift), 0);
        double largest = 0;
        int inside = 0;
        for (int i = 0; i <= h; ++i)
            for (int j = 0; j <= h; ++j) {
                const double fy = i * g - 1, fx = j * g - 1, rho2 = fx * fx + fy * fy;
                const complex p = extended_image.pupil[static_cast<size_t>(i * (h + 1) + j)];
                if (rho2 > 1) {
                    EXPECT_EQ(p.re, 0.0);
                    EXPECT_EQ(p.im, 0.0);
                    continue;
                }
                ++inside;
                const double theta = 2 * std::atan(50 * std::sqrt(rho2) / 1000);
                const double W = sphere_term ? a * 2 * R * R * (1 - std::cos(theta))
                                             : M * (1 - std::cos(theta)) * n * shift;
                const double phi = k * W;
                largest = std::max(largest, std::fabs(phi));
                EXPECT_NEAR(p.re, std::cos(phi), 1e-9) << i << " " << j;
                EXPECT_NEAR(p.im, std::sin(phi), 1e-9) << i << " " << j;
            }
        EXPECT_EQ(inside, 797);
        EXPECT_GT(largest, 20.0);  // several turns of the phase at the rim
    }
    lens.wrsp = kept;
}

// The rays of a block in which one ray is vignetted are evaluated from their records, the
// others from the kernel's columns: both give the same grid values. The singlet off axis with
// and without an aperture of radius 4 on its rear surface, which cuts off the rim of the beam
// of radius 5; with the aperture, on one thread and on four.
TEST_F(ExtendedImageTest, VignettedBlocksGiveTheValuesOfTheOthers)
{
    const auto pupil_of = [&](const char* aperture, int threads) {
        lens_new();
        EXPECT_EQ(run({"wv 0.58756", "ebr 5", "nxt", "rd 50", "th 5", "gla N-BK7", "ast", "nxt",
                       "rd -50", aperture, "py 0", "nxt", "ang 5"}),
                  0)
            << message_buffer_text();
        trr_fby = 0.5;
        trr_fbx = 0.3;
        flag_clear(flag::reference_ray_valid);
        EXPECT_EQ(retrace_stored_ray(), 0);
        EXPECT_NE(image_eval_params_ensure(), nullptr);
        set_trace_thread_count(threads);
        extended_image.n = 128;
        EXPECT_EQ(extended_image_pupil(0, 0.05), 0);
        set_trace_thread_count(0);
        return extended_image.pupil;
    };
    const std::vector<complex> open = pupil_of("rd -50", 1), cut = pupil_of("ap chk 4.6", 1);
    const std::vector<complex> cut4 = pupil_of("ap chk 4.6", 4);
    trr_fby = trr_fbx = 0.0;
    ASSERT_EQ(open.size(), cut.size());
    int kept = 0, lost = 0;
    for (size_t i = 0; i < open.size(); ++i) {
        EXPECT_EQ(std::bit_cast<uint64_t>(cut[i].re), std::bit_cast<uint64_t>(cut4[i].re)) << i;
        EXPECT_EQ(std::bit_cast<uint64_t>(cut[i].im), std::bit_cast<uint64_t>(cut4[i].im)) << i;
        const bool in_open = open[i].re != 0 || open[i].im != 0;
        const bool in_cut = cut[i].re != 0 || cut[i].im != 0;
        EXPECT_TRUE(in_open || !in_cut) << i;
        if (!in_cut) {
            lost += in_open;
            continue;
        }
        ++kept;
        EXPECT_EQ(std::bit_cast<uint64_t>(cut[i].re), std::bit_cast<uint64_t>(open[i].re)) << i;
        EXPECT_EQ(std::bit_cast<uint64_t>(cut[i].im), std::bit_cast<uint64_t>(open[i].im)) << i;
    }
    EXPECT_GT(lost, 100);
    EXPECT_GT(kept, 5 * lost);
}

TEST_F(ExtendedImageTest, AUniformObjectImagesToOne)
{
    lens.image_eval_params->pcmi = lens.image_eval_params->pcbg = 1;
    for (double sg : {0.0, 0.5}) {
        lens.image_eval_params->pcsg = sg;
        for (const char* line : {"icimg 0 1 0 0 0 0", "pcimg 0 1 0 0 0 0"}) {
            if (sg == 0.0 && line[0] == 'p') continue;
            SCOPED_TRACE(line);
            for (const auto& [x, v] : table(line)) EXPECT_NEAR(v, 1.0, 1e-12) << x;
        }
    }
}

// The chooser (361) with model 1 and the text form runs the incoherent table (1502) and records
// that command in the history with its six arguments.
TEST_F(ExtendedImageTest, TheChooserRecordsTheTableCommandWithSixArguments)
{
    static int recorded_command = -1, recorded_arguments = -1;
    const command_record_services kept = command_record_service;
    command_record_service.record_current_command = [] {
        recorded_command = dispatcher.current_command;
        recorded_arguments = dispatcher.arg_count;
    };
    const auto t = table("eximg 1 0 1 0 0 0 0 0");
    command_record_service = kept;
    EXPECT_EQ(t.size(), 21u);
    EXPECT_EQ(recorded_command, cmd_incoherent_image);
    EXPECT_EQ(recorded_arguments, 6);
}
