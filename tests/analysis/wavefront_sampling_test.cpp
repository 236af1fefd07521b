// The notice of a pupil grid too coarse for the wavefront: the largest change of the wavefront
// between neighbouring samples against a closed form, the listings of the Strehl ratio
// and the diffraction transfer function that print the notice for a defocused Cooke triplet
// and not for the triplet as designed, the grid the notice names on a Schmidt camera (whose
// transfer function it must hold), and the notice of a PSF array that no grid widens enough.
#include "tests/analysis/spot_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "analysis/psf_commands.h"
#include "analysis/psf_fft.h"
#include "analysis/spot_data.h"
#include "analysis/spot_points.h"
#include "numeric/memory.h"
#include "lens/lens_data.h"
#include "lens/update.h"
#include "lensfile/lens_reader.h"
#include "raytrace/batch_trace.h"
#include "raytrace/evaluation/aiming.h"
#include "tests/support/test_dir.h"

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
    static double step_on(int threads) { return sampling_on(threads).step_waves; }
    static wavefront_sampling sampling_on(int threads)
    {
        set_trace_thread_count(threads);
        const wavefront_sampling w = spot_wavefront_sampling(0, 0.0, 0.0, 0.0);
        set_trace_thread_count(0);
        return w;
    }
    // The step and the slope's change of every thread count, each of which must be one
    // number, and the same with the rays in reverse order (no longer in the grid's rows, so
    // looked up by their place).
    static void expect_one_step(const char* what)
    {
        const wavefront_sampling one = sampling_on(1);
        EXPECT_GT(one.step_waves, 0.0) << what;
        EXPECT_GT(one.slope_waves, 0.0) << what;
        for (const int threads : {2, 4, 8}) {
            const wavefront_sampling w = sampling_on(threads);
            EXPECT_EQ(w.step_waves, one.step_waves) << what << threads;
            EXPECT_EQ(w.slope_waves, one.slope_waves) << what << threads;
        }
        const int n = spot.rays_per_wavelength[0];
        std::reverse(spot.rays, spot.rays + n);
        const wavefront_sampling reversed = sampling_on(4);
        EXPECT_EQ(reversed.step_waves, one.step_waves) << what << " reversed";
        EXPECT_EQ(reversed.slope_waves, one.slope_waves) << what << " reversed";
        std::reverse(spot.rays, spot.rays + n);
    }
    // The spot diagram `spd` of the triplet sample defocused by a bent first surface, over the
    // whole pupil.
    static void defocused_triplet_whole_pupil(const char* spd)
    {
        open_sample("cooke_triplet.len");
        ASSERT_EQ(run1("rd_s 1 30"), 0) << message_buffer_text();
        const uint8_t symmetric = lens.lensym;
        lens.lensym = 0;  // the whole pupil traced
        ASSERT_EQ(run1(spd), 0) << message_buffer_text();
        lens.lensym = symmetric;
        ASSERT_FALSE(spot.symmetric);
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
    // A Schmidt camera: a plate of N-BK7 at the stop whose back carries the corrector
    // (r^4, r^6, r^8), a spherical mirror of radius 400 another 400 behind, F/5 on axis.
    static void schmidt()
    {
        const std::filesystem::path dir = test_process_dir("wavefront_sampling");
        std::filesystem::create_directories(dir);
        const std::filesystem::path file = dir / "schmidt.len";
        std::ofstream(file) << "// VESK 6.2 0 0 0\nLEN NEW \"SCHMIDT CAMERA\" 50 4\nEBR 40.0\n"
                               "ANG 2.0\nDES \"\"\nUNI 1.0\n// SRF 0\nAIR\nTH 1.0e+20\nNXT\n"
                               "GLA N-BK7\nTH 6\nAST\nNXT\nAIR\nTH 400\nASP ASR 6\n"
                               "AS1 6.3362e-06\nAS2 -2.6401e-09\nAS3 4.4654e-12\nNXT\nRFL\n"
                               "RD -400\nTH -200\nPY 0.0\nNXT\nAIR\n"
                               "WV 0.58756 0.48613 0.65627\nWW 1.0 1.0 1.0\nEND 4\n";
        lens_new();
        ASSERT_EQ(read_lens_file_named(file.string().c_str(), nullptr), 0) << message_buffer_text();
        ASSERT_EQ(lens_update(nullptr), 0);
    }
    // The modulus of row `row` of a transfer-function listing ("  3   100.000000    0.010119").
    static double modulus(const std::string& text, int row)
    {
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            int r = 0;
            double f = 0.0, m = 0.0;
            if (std::sscanf(line.c_str(), "%d %lf %lf", &r, &f, &m) == 3 && r == row) return m;
        }
        ADD_FAILURE() << "no row " << row << " in\n" << text;
        return 0.0;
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
            // the grid named holds the closed form's step to about an eighth of a wave
            ASSERT_GT(w.divisions_wanted, w.divisions);
            const int named = w.divisions_wanted;
            ASSERT_EQ(run1(("spd 0 0 " + std::to_string(named)).c_str()), 0);
            const double step = spot_wavefront_sampling(0, 0.0, 0.0, 0.0).step_waves;
            EXPECT_LT(step, 0.13) << named;
            EXPECT_GT(step, 0.08) << named;  // and no grid much finer than that
            ASSERT_EQ(run1("spd"), 0);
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
    const std::string expected = "17 divisions cannot hold it, nor can the finest allowed, 2048,";
    EXPECT_NE(wavefront_sampling_note(w).find(expected), std::string::npos)
        << wavefront_sampling_note(w);
    std::string text = listing("spd");
    text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
    EXPECT_NE(text.find("17 divisions cannot hold it, nor can the finest allowed, 2048,"),
              std::string::npos)
        << text;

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

    defocused_triplet_whole_pupil("spd 0 0 301");
    ASSERT_GT(spot.rays_per_wavelength[0], 8 * 4096);
    expect_one_step("whole pupil");
    punch_holes(3);
    expect_one_step("whole pupil with holes");
}

// The wavefront line takes the Strehl ratio and the sampling of the grid from one walk over
// the rays: each is what it is when found alone, about the reference and about a point off it
// through focus, for one wavelength and for all, on the half pupil (with holes) and the whole.
TEST_F(WavefrontSampling, TheStrehlRatioAndTheSamplingOfOneWalkAreThoseFoundAlone)
{
    const auto expect_alone = [](const char* what) {
        struct point {
            double x, y, s;
        };
        for (const int k : {0, spot.wavelength_capacity}) {
            for (const point& p : {point{0.0, 0.0, 0.0}, point{0.002, -0.001, 0.05}}) {
                SCOPED_TRACE(testing::Message()
                             << what << " k " << k << " at " << p.x << " " << p.y << " " << p.s);
                const double strehl = spot_strehl_ratio(k, p.x, p.y, p.s);
                const wavefront_sampling alone = spot_wavefront_sampling(k, p.x, p.y, p.s);
                wavefront_sampling walked;
                EXPECT_EQ(spot_strehl_ratio_sampled(k, p.x, p.y, p.s, &walked), strehl);
                EXPECT_GT(strehl, 0.0);
                EXPECT_GT(alone.step_waves, 0.0);
                EXPECT_EQ(walked.step_waves, alone.step_waves);
                EXPECT_EQ(walked.slope_waves, alone.slope_waves);
                EXPECT_EQ(walked.divisions, alone.divisions);
                EXPECT_EQ(walked.divisions_wanted, alone.divisions_wanted);
            }
        }
    };
    paraboloid(1.0);
    ASSERT_EQ(run1("spd 0 0 201"), 0) << message_buffer_text();
    ASSERT_TRUE(spot.symmetric);
    expect_alone("half pupil");
    punch_holes(5);
    expect_alone("half pupil with holes");
    defocused_triplet_whole_pupil("spd 1 0 129");
    expect_alone("whole pupil, all wavelengths");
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

// The change that the slope at a sample gives agrees with the difference of neighbours where
// the grid is fine: the paraboloid 1 mm past its focus (the closed form's defocus), judged
// about points off the axis and through focus, on the upper half of its pupil only (as a
// vignetted pupil leaves it), where a miss of the point taken with the wrong sign would
// give the tilt or the focus shift twice over.
TEST_F(WavefrontSampling, TheSlopeAtASampleGivesTheChangeToItsNeighbour)
{
    paraboloid(1.0);
    ASSERT_EQ(run1("spd 0 0 201"), 0) << message_buffer_text();
    int kept = 0;
    for (int i = 0; i < spot.rays_per_wavelength[0]; ++i)
        if (spot.rays[i].grid_y > 0) spot.rays[kept++] = spot.rays[i];
    spot.ray_count -= spot.rays_per_wavelength[0] - kept;
    spot.rays_per_wavelength[0] = kept;
    struct point {
        double x, y, s;
    };
    for (const point& p : {point{0.0, 0.0, 0.0}, point{0.0, 0.05, 0.0}, point{0.0, -0.05, 0.0},
                           point{0.05, 0.0, 0.0}, point{0.0, 0.0, 0.5}, point{0.0, 0.0, -0.5}}) {
        const wavefront_sampling w = spot_wavefront_sampling(0, p.x, p.y, p.s);
        SCOPED_TRACE(testing::Message() << p.x << " " << p.y << " " << p.s);
        ASSERT_GT(w.step_waves, 0.02);
        EXPECT_NEAR(w.slope_waves, w.step_waves, 0.03 * w.step_waves);
    }
}

// A Schmidt camera's wavefront steepens at the rim (its corrector's eighth power), where 17
// divisions halve its slope: the notice names the grid whose transfer function at 100 and
// 200 c/mm is within 3 % of the converged one.
// Independent: a calculation outside this program (its own trace of the lens, the pupil
// function autocorrelated on a fine grid) gives the converged 0.0103 at 100 c/mm and 0.0291
// at 200.
TEST_F(WavefrontSampling, TheGridASchmidtCameraIsToldToTakeHoldsItsTransferFunction)
{
    schmidt();
    const std::string text = listing("spd");
    ASSERT_NE(text.find(notice), std::string::npos) << text;
    const wavefront_sampling w = spot_wavefront_sampling(0, 0.0, 0.0, 0.0);
    ASSERT_TRUE(w.coarse());
    const std::string named = std::to_string(w.divisions_wanted);
    EXPECT_NE(text.find("17 divisions cannot hold it, " + named + " would."), std::string::npos)
        << text;
    // the named grid reaches the rim: the next odd multiple out lies beyond it
    const spot_grid_layout g = spot_grid(w.divisions_wanted);
    EXPECT_GT(-g.c0 + 2 * g.s, pupil_grid_units) << named;
    ASSERT_EQ(run1(("spd 0 0 " + named).c_str()), 0) << message_buffer_text();
    const std::string mtf = listing("mtf 0 0 0 0 200 50");
    EXPECT_NEAR(modulus(mtf, 3), 0.0103, 0.03 * 0.0103) << named << "\n" << mtf;
    EXPECT_NEAR(modulus(mtf, 5), 0.0291, 0.03 * 0.0291) << named << "\n" << mtf;
    EXPECT_EQ(mtf.find(notice), std::string::npos) << mtf;
}

namespace {

// The values on the line after the first line of `text` that holds `heading` ("--" is 0).
std::vector<double> values_under(const std::string& text, const char* heading)
{
    const size_t at = text.find(heading);
    if (at == std::string::npos) return {};
    const size_t line = text.find('\n', at);
    std::istringstream in(text.substr(line + 1, text.find('\n', line + 1) - line - 1));
    std::vector<double> v;
    for (std::string word; in >> word;) v.push_back(word == "--" ? 0.0 : std::stod(word));
    return v;
}

}  // namespace

// A grid whose rounded half step leaves its outer odd multiples inside the rim (421 and 1000
// divisions: s = 38 and 16, rows out to 425 s = 16150 and 1011 s = 16176) samples the whole
// pupil as its neighbours 420 and 1100 do (whose next multiples out, 417 x 39 and 1081 x 15,
// lie beyond 16200): the Schmidt camera's spot size and Strehl ratio agree with theirs within
// half a per cent, and its transfer function at 100 c/mm, where its steep rim weighs most,
// with the finest grid's (2048 divisions) on all four grids. (A band left out at the rim put
// it 11 % high at 421 and 14 % at 1000.)
TEST_F(WavefrontSampling, AGridOfARoundedDownStepSamplesTheSchmidtCameraAsItsNeighboursDo)
{
    schmidt();
    struct quality {
        double radius, strehl, mtf;
    };
    const auto at = [&](int divisions) {
        const std::string spd = "spd 0 0 " + std::to_string(divisions);
        EXPECT_EQ(run1(spd.c_str()), 0) << message_buffer_text();
        const std::vector<double> size = values_under(listing("spsz"), "RMS RADIUS");
        const std::vector<double> wave = values_under(listing("wfe"), "STREHL");
        EXPECT_GE(size.size(), 3u);
        EXPECT_GE(wave.size(), 3u);
        return quality{size.size() >= 3 ? size[2] : 0.0, wave.size() >= 3 ? wave[2] : 0.0,
                       modulus(listing("mtf 0 0 0 0 100 50"), 3)};
    };
    const double finest = at(2048).mtf;
    ASSERT_GT(finest, 0.0);
    for (const auto& [short_step, neighbour] : {std::pair{421, 420}, std::pair{1000, 1100}}) {
        SCOPED_TRACE(testing::Message() << short_step << " against " << neighbour);
        const quality a = at(short_step), b = at(neighbour);
        ASSERT_GT(b.radius * b.strehl, 0.0);
        EXPECT_NEAR(a.radius / b.radius, 1.0, 0.005) << a.radius << " " << b.radius;
        EXPECT_NEAR(a.strehl / b.strehl, 1.0, 0.005) << a.strehl << " " << b.strehl;
        EXPECT_NEAR(a.mtf / finest, 1.0, 0.005) << a.mtf << " " << finest;
        EXPECT_NEAR(b.mtf / finest, 1.0, 0.005) << b.mtf << " " << finest;
    }
}

// The defocused triplet needs more than the finest grid for an eighth of a wave: it is told
// to take that grid, which holds the change under a wave (about 1000 waves times a division
// on 17 divisions: 0.49 on 2048). With the radius at 50 not even that grid holds it, and the
// notice says so and what it would leave (about 128 x 17 / 2048 waves, the slope a little more).
TEST_F(WavefrontSampling, BeyondTheFinestGridTheNoticeSaysWhatThatGridLeaves)
{
    open_sample("cooke_triplet.len");
    ASSERT_EQ(run1("rd_s 1 30"), 0) << message_buffer_text();
    const std::string text = listing("spd");
    EXPECT_NE(text.find("17 divisions cannot hold it, 2048 would."), std::string::npos) << text;
    ASSERT_EQ(run1("rd_s 1 50"), 0) << message_buffer_text();
    const std::string beyond = listing("spd");
    EXPECT_NE(beyond.find("17 divisions cannot hold it, nor can the finest allowed, 2048"),
              std::string::npos)
        << beyond;
    const wavefront_sampling w = spot_wavefront_sampling(0, 0.0, 0.0, 0.0);
    EXPECT_EQ(w.divisions_wanted, 0);
    EXPECT_GT(w.finest_change, 1.0);
    EXPECT_NEAR(w.finest_change, w.step_waves * spot.aperture_divisions / 2048.0,
                0.15 * w.finest_change);
}

// An image wider than the widest array any grid gives: the defocused triplet's (radius 1 at
// 31), 4.87 across, needs an array of 5.84, and 2048 pupil samples on 4096 give 4.47. The
// notice says that no allowed grid holds it and by how much the widest falls short, also when
// the array asked for is already near the widest.
TEST_F(WavefrontSampling, AnImageNoGridHoldsIsSaidToBeSoWithItsShortfall)
{
    open_sample("cooke_triplet.len");
    ASSERT_EQ(run1("rd_s 1 31"), 0) << message_buffer_text();
    ASSERT_EQ(retrace_stored_ray(), 0);
    // the array spans P times a width of its own (dx = P lambda R / (N n D)): from a small PSF
    const int N = 64, P = 32;
    double** rows = reinterpret_cast<double**>(mem_alloc_2d(N, N, sizeof(double)));
    ASSERT_NE(rows, nullptr);
    double dx = 0.0, e = 0.0;
    ASSERT_EQ(compute_psf_fft(rows, &dx, &e, 1, 0, N, P), 0);
    mem_free_2d(rows);
    const double per_sample = N * dx / P;
    for (const int asked : {2047, 512}) {
        const double spacing = per_sample * asked / 4096;
        const std::string text = psf_wrap_notice(true, 0, 4096, asked, spacing);
        EXPECT_NE(text.find("no allowed grid holds it"), std::string::npos) << text;
        EXPECT_EQ(text.find("would hold it"), std::string::npos) << text;
        char widest[64];
        std::snprintf(widest, sizeof widest, "of 2048 pupil samples on a grid of 4096, spans %g",
                      per_sample * 2048);
        EXPECT_NE(text.find(widest), std::string::npos) << text;
    }
}
