// The notice of a pupil grid too coarse for the wavefront: the largest change of the wavefront
// between neighbouring samples against a closed form, and the listings of the Strehl ratio
// and the diffraction transfer function that print the notice for a defocused Cooke triplet
// and not for the triplet as designed.
#include "tests/analysis/spot_fixture.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <utility>

#include "analysis/spot_points.h"
#include "lens/lens_data.h"
#include "lens/update.h"
#include "lensfile/lens_reader.h"
#include "raytrace/batch_trace.h"

namespace {

constexpr const char* notice = "between neighbouring pupil samples";

class WavefrontSampling : public SpotTest {
protected:
    // The F/5 paraboloid of focal length 500 (beam radius 50), the image `beyond` past its
    // focus.
    static void paraboloid(double beyond)
    {
        lens_new();
        const std::string th = "th " + std::to_string(-500.0 - beyond);
        ASSERT_EQ(
            run({"wv 0.58756", "ebr 50", "nxt", "rd -1000", "cc -1", "rfl", th.c_str(), "nxt"}), 0)
            << message_buffer_text();
    }
    static void open_sample(const char* file)
    {
        lens_new();
        const std::string path = std::string(VK_ROOT_DIR) + "/public/len/" + file;
        ASSERT_EQ(read_lens_file_named(path.c_str(), nullptr), 0) << message_buffer_text();
        ASSERT_EQ(lens_update(nullptr), 0);
    }
    // The step of wavelength 1 about the spot's reference on `threads` threads.
    static double step_on(int threads)
    {
        set_trace_thread_count(threads);
        const double step = spot_wavefront_sampling(0, 0.0, 0.0, 0.0).step_waves;
        set_trace_thread_count(0);
        return step;
    }
    // The step of every thread count, which must be one number, and the same with the rays
    // in reverse order (no longer in the grid's rows, so looked up by their place).
    static void expect_one_step(const char* what)
    {
        const double one = step_on(1);
        EXPECT_GT(one, 0.0) << what;
        for (const int threads : {2, 4, 8}) EXPECT_EQ(step_on(threads), one) << what << threads;
        const int n = spot.rays_per_wavelength[0];
        std::reverse(spot.rays, spot.rays + n);
        EXPECT_EQ(step_on(4), one) << what << " reversed";
        std::reverse(spot.rays, spot.rays + n);
    }
    // Takes every `every`-th ray of wavelength 1 out of the spot, as vignetting leaves holes.
    static void punch_holes(int every)
    {
        int kept = 0;
        for (int i = 0; i < spot.rays_per_wavelength[0]; ++i)
            if (i % every != 0) spot.rays[kept++] = spot.rays[i];
        spot.ray_count -= spot.rays_per_wavelength[0] - kept;
        spot.rays_per_wavelength[0] = kept;
    }
    // The grid units between neighbouring samples.
    static int grid_step()
    {
        return 2 * int(1.0 / (spot.grid_unit * spot.aperture_divisions) + 0.5);
    }
    // The ray of wavelength 1 `dx`, `dy` grid steps from ray p, or -1.
    static int neighbour(int p, int dx, int dy)
    {
        const int gx = spot.rays[p].grid_x + dx * grid_step();
        const int gy = spot.rays[p].grid_y + dy * grid_step();
        for (int i = 0; i < spot.rays_per_wavelength[0]; ++i)
            if (spot.rays[i].grid_x == gx && spot.rays[i].grid_y == gy) return i;
        return -1;
    }
    // Ray p's path lengthened and that of its neighbour q shortened by 1 lens unit: the step
    // is then that pair's, about 2 mm in waves, more than any other pair's (each ray's other
    // neighbours differ by about 1 mm), and the same in any order of the rays.
    static void expect_pair_found(int p, int q, const char* what)
    {
        const double before = step_on(1), mm = 1.0 / 0.58756e-3;
        spot.rays[p].opd += 1.0;
        spot.rays[q].opd -= 1.0;
        const double bumped = step_on(4);
        EXPECT_NEAR(bumped, 2.0 * mm, before + 1e-6 * mm) << what << " " << p << " " << q;
        const int n = spot.rays_per_wavelength[0];
        std::reverse(spot.rays, spot.rays + n);
        EXPECT_EQ(step_on(1), bumped) << what << " reversed";
        std::reverse(spot.rays, spot.rays + n);
        spot.rays[p].opd -= 1.0;
        spot.rays[q].opd += 1.0;
    }
    static std::string listing(const char* line)
    {
        entry_lines().clear();
        EXPECT_EQ(run1(line), 0) << line << message_buffer_text();
        return all_lines();
    }
};

}  // namespace

// A perfect converging wave judged about a point `beyond` past its focus has, to first order,
// the path difference W = beyond (1 - cos theta), theta the ray's angle to the axis: on the
// paraboloid the ray at height h meets the focus at sin theta = h / (f + h^2 / 4f). The largest
// difference of W between neighbouring samples of the spot's grid (its mirrored half counted)
// is the step; 1 mm beyond the focus it is near 2 waves at 17 divisions, 0.01 mm beyond 0.02.
TEST_F(WavefrontSampling, TheStepOfADefocusIsTheClosedFormsLargestNeighbourDifference)
{
    for (const double beyond : {1.0, 0.01}) {
        paraboloid(beyond);
        ASSERT_EQ(run1("spd"), 0) << message_buffer_text();
        const double f = 500.0, lambda = 0.58756e-3;
        auto W = [&](int gx, int gy) {
            const double h = 50.0 * std::hypot(gx, gy) * spot.grid_unit;
            const double sine = h / (f + h * h / (4 * f));
            return beyond * (1 - std::sqrt(1 - sine * sine)) / lambda;
        };
        std::map<std::pair<int, int>, bool> at;
        for (int i = 0; i < spot.rays_per_wavelength[0]; ++i) {
            at[{spot.rays[i].grid_x, spot.rays[i].grid_y}] = true;
            if (spot.symmetric) at[{-spot.rays[i].grid_x, spot.rays[i].grid_y}] = true;
        }
        const int step = 2 * int(1.0 / (spot.grid_unit * spot.aperture_divisions) + 0.5);
        double expected = 0;
        for (const auto& [p, unused] : at)
            for (const std::pair<int, int>& q :
                 {std::pair{p.first + step, p.second}, std::pair{p.first, p.second + step}})
                if (at.count(q))
                    expected =
                        std::max(expected, std::fabs(W(p.first, p.second) - W(q.first, q.second)));
        const wavefront_sampling w = spot_wavefront_sampling(0, 0.0, 0.0, 0.0);
        EXPECT_NEAR(w.step_waves, expected, 0.01 * expected + 1e-4) << beyond;
        EXPECT_EQ(w.divisions, int(spot.aperture_divisions + 0.5));
        EXPECT_EQ(w.coarse(), beyond == 1.0) << w.step_waves;
        if (w.coarse()) {
            // the grid that brings the step to half a wave: the step falls as the divisions grow
            EXPECT_EQ(w.divisions_wanted, int(std::ceil(w.divisions * w.step_waves / 0.5)));
            EXPECT_GT(w.divisions_wanted, 3 * w.divisions);
        }
        // the spot command's wavefront line prints the notice exactly when the grid is coarse
        EXPECT_EQ(listing("spd").find(notice) != std::string::npos, w.coarse()) << beyond;
    }
}

// The designer's slip of radius 1 (22.73 -> 30) leaves a wavefront of hundreds of waves on 17
// divisions: the Strehl ratio of the spot command and the diffraction transfer function's
// listing both say that the grid cannot hold it, and name the grid that would; the triplet as
// designed is not flagged at its defaults.
TEST_F(WavefrontSampling, TheDefocusedTripletsListingsSayTheGridCannotHoldItsWavefront)
{
    open_sample("cooke_triplet.len");
    EXPECT_EQ(listing("spd").find(notice), std::string::npos);
    EXPECT_EQ(listing("mtf 0 1 0 1 10 0.5").find(notice), std::string::npos);
    ASSERT_EQ(run1("rd_s 1 30"), 0) << message_buffer_text();
    for (const char* line : {"spd", "mtf 0 1 0 1 10 0.5", "mtf 0 0 0 1 10 0.5"}) {
        const std::string text = listing(line);
        const std::size_t at = text.find(notice);
        ASSERT_NE(at, std::string::npos) << line << "\n" << text;
        EXPECT_NE(text.find("divisions cannot hold it", at), std::string::npos) << text;
    }
}

// A lens unit of 1e19 mm makes the wavefront of the slightly defocused mirror some 1e19 waves
// deep: no grid the spot takes (2048 divisions at most) holds it, and the notice says so in
// place of a count of divisions that passed the integer range.
TEST_F(WavefrontSampling, AWavefrontNoGridHoldsIsNamedWithTheLargestGrid)
{
    paraboloid(1.0);
    ASSERT_EQ(run1("uni 1e19"), 0) << message_buffer_text();
    ASSERT_EQ(run1("spd"), 0) << message_buffer_text();
    const wavefront_sampling w = spot_wavefront_sampling(0, 0.0, 0.0, 0.0);
    ASSERT_TRUE(w.coarse());
    EXPECT_GT(w.step_waves, 1e18);
    EXPECT_EQ(w.divisions_wanted, 0);
    const std::string expected =
        "17 divisions cannot hold it, nor can 2048, the most the grid "
        "takes.";
    EXPECT_NE(wavefront_sampling_note(w).find(expected), std::string::npos)
        << wavefront_sampling_note(w);
    std::string text = listing("spd");
    text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
    EXPECT_NE(text.find("17 divisions cannot hold it, nor can 2048,"), std::string::npos) << text;

    // a wavefront that the largest grid holds is named with the divisions that do
    ASSERT_EQ(run1("uni 1"), 0) << message_buffer_text();
    ASSERT_EQ(run1("spd"), 0) << message_buffer_text();
    const wavefront_sampling held = spot_wavefront_sampling(0, 0.0, 0.0, 0.0);
    ASSERT_TRUE(held.coarse());
    EXPECT_GT(held.divisions_wanted, 17);
    EXPECT_LE(held.divisions_wanted, 2048);
}

// The step found along the grid's rows (in parts on the threads) is the one found by looking
// every sample up by its place: on 1, 2, 4 and 8 threads, for the half pupil of a symmetric
// spot and the whole pupil of the triplet, whole and with holes in its rows (where a
// neighbour is searched for rather than found beside the ray), over more than eight parts.
TEST_F(WavefrontSampling, TheStepIsOneNumberOnEveryThreadCountAndInAnyOrderOfTheRays)
{
    paraboloid(1.0);
    ASSERT_EQ(run1("spd 0 0 301"), 0) << message_buffer_text();
    ASSERT_TRUE(spot.symmetric);
    ASSERT_GT(spot.rays_per_wavelength[0], 8 * 4096);
    expect_one_step("half pupil");
    punch_holes(7);
    expect_one_step("half pupil with holes");

    open_sample("cooke_triplet.len");
    ASSERT_EQ(run1("rd_s 1 30"), 0) << message_buffer_text();
    const uint8_t symmetric = lens.lensym;
    lens.lensym = 0;  // the whole pupil traced
    ASSERT_EQ(run1("spd 0 0 301"), 0) << message_buffer_text();
    lens.lensym = symmetric;
    ASSERT_FALSE(spot.symmetric);
    ASSERT_GT(spot.rays_per_wavelength[0], 8 * 4096);
    expect_one_step("whole pupil");
    punch_holes(3);
    expect_one_step("whole pupil with holes");
}

// Each neighbour is found where it lies: beside the ray and in the row above, across a
// hole, at a row's ends and between the parts of the rays (ray 4095 the last of the first
// part), on the half pupil and the whole one.
TEST_F(WavefrontSampling, APairOfNeighboursIsFoundWhereverItLies)
{
    paraboloid(0.01);
    for (const uint8_t whole : {0, 1}) {
        const uint8_t symmetric = lens.lensym;
        if (whole) lens.lensym = 0;
        ASSERT_EQ(run1("spd 0 0 201"), 0) << message_buffer_text();
        lens.lensym = symmetric;
        ASSERT_EQ(spot.symmetric, !whole);
        punch_holes(11);
        const int n = spot.rays_per_wavelength[0];
        ASSERT_GT(n, 2 * 4096);
        const char* what = whole ? "whole pupil" : "half pupil";
        // a middle row's first and last rays and the rays about the parts' first boundary
        const int middle = spot.rays[n / 2].grid_y;
        int row_first = n / 2, row_last = n / 2;
        while (spot.rays[row_first - 1].grid_y == middle) --row_first;
        while (spot.rays[row_last + 1].grid_y == middle) ++row_last;
        int pairs = 0;
        for (const int p : {row_first, row_last, 4095, 4096, n / 2}) {
            for (const auto& [dx, dy] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}}) {
                const int q = neighbour(p, dx, dy);
                if (q < 0) continue;
                expect_pair_found(p, q, what);
                ++pairs;
            }
        }
        EXPECT_GE(pairs, 8) << what;
    }
}
