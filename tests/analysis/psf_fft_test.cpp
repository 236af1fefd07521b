// The FFT point spread function and its measures on the paraboloid of focal length 500 at F/5
// with the image at its focus: an aberration-free pupil on the reference sphere of radius 500,
// whose sphere half-height is h / (1 + h^2 / 4f^2) = 49.875311721, so NA = 0.0997506234.
//
// Independent numbers: a python3/numpy script builds the cell-centred P x P pupil mask
// (x = -1 + (2j + 1)/P, inside x^2 + y^2 <= 1), places it at offset (N - P)/2 of an N x N
// array, transforms it with numpy's FFT and normalises by the squared sample count; the
// transfer function, energy, widths and line spread are then worked from that grid as
// written below (natural cubic splines from scipy; the energy integrated over the grid's
// band-limited interpolant). The Airy and Bessel closed forms are given beside them.
#include "tests/analysis/spot_fixture.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "analysis/mode_coupling.h"
#include "analysis/psf_fft.h"
#include "analysis/psf_measures.h"
#include "analysis/relative_illumination.h"
#include "lens/condition_records.h"
#include "lens/lens_data.h"
#include "lens/update.h"
#include "numeric/fft.h"
#include "numeric/memory.h"
#include "raytrace/batch_trace.h"
#include "raytrace/evaluation/aiming.h"
#include "raytrace/ray_record.h"
#include "runtime/preferences.h"
#include "runtime/qdl_bytecode.h"
#include "runtime/result_codes.h"
#include "runtime/service_tables.h"
#include "tests/support/pupil_lattice.h"

namespace {

// The NA of the reference sphere and the wavelength in mm.
const double na = (50.0 / (1.0 + 2500.0 / 1e6)) / 500.0;
constexpr double lambda_mm = 0.58756e-3;

// A grid of doubles that frees itself.
struct grid {
    int N;
    double** rows;
    explicit grid(int n)
        : N(n), rows(reinterpret_cast<double**>(mem_alloc_2d(n, n, sizeof(double))))
    {
        for (int r = 0; r < N; ++r)
            for (int c = 0; c < N; ++c) rows[r][c] = 0.0;
    }
    ~grid() { mem_free_2d(rows); }
    grid(const grid&) = delete;
    grid& operator=(const grid&) = delete;
    bool same(const grid& o) const
    {
        for (int r = 0; r < N; ++r)
            for (int c = 0; c < N; ++c)
                if (std::memcmp(&rows[r][c], &o.rows[r][c], sizeof(double)) != 0) return false;
        return true;
    }
};

class PsfTest : public SpotTest {
protected:
    static void paraboloid()
    {
        ASSERT_EQ(
            run({"wv 0.58756", "ebr 50", "nxt", "rd -1000", "cc -1", "rfl", "th -500", "nxt"}), 0)
            << message_buffer_text();
        ASSERT_EQ(retrace_stored_ray(), 0);
    }
    // The PSF of wavelength 0 at N, P; its spacing.
    static double psf(grid& g, int P, int* result = nullptr)
    {
        double dx = 0.0, e = 0.0;
        const int r = compute_psf_fft(g.rows, &dx, &e, 0, 0, g.N, P);
        if (result) *result = r;
        else EXPECT_EQ(r, 0) << message_buffer_text();
        EXPECT_EQ(e, 1.0);
        return dx;
    }
    void TearDown() override
    {
        set_trace_thread_count(0);
        SpotTest::TearDown();
    }
    // Row `row` (0 first) of the output ring of text window 1, column `column`.
    static double ring(int row, int column) { return outbuf_value_at(1, row, column); }
};

}  // namespace

TEST_F(PsfTest, GridSizes)
{
    const int cases[][2] = {{0, 16},      {31, 16},     {32, 32},     {63, 32},   {64, 64},
                            {4095, 2048}, {4096, 4096}, {8191, 4096}, {8192, 64}, {100000, 64}};
    for (const auto& c : cases) EXPECT_EQ(fft_grid_size(c[0]), c[1]) << c[0];
}

// N 128, P 64: 3228 samples inside the pupil, a spacing of P lambda / (2 N NA), the centre 1.0
// and the largest value; along +x and +y the values of the sampled pupil's transform (numpy),
// near the Airy pattern [2 J1(v)/v]^2 at v = pi k / 2: 0.520855, 0.032830, 0.014290, ...
TEST_F(PsfTest, AberrationFreePupil)
{
    paraboloid();
    std::vector<complex> buffer(128 * 128);
    double a = 0.0, e = 0.0;
    ASSERT_EQ(psf_pupil_direct(buffer.data(), &a, &e, 0, 128, 64, 64), 0);
    EXPECT_NEAR(a, 3228.0, 1e-9);
    grid g(128);
    const double dx = psf(g, 64);
    EXPECT_NEAR(dx, 1.47257225e-3, 1e-12);
    EXPECT_NEAR(dx, 64 * lambda_mm / (2 * 128 * na), 1e-12);
    EXPECT_NEAR(g.rows[64][64], 1.0, 1e-12);
    double top = 0.0;
    for (int r = 0; r < 128; ++r)
        for (int c = 0; c < 128; ++c) top = std::max(top, g.rows[r][c]);
    EXPECT_EQ(top, g.rows[64][64]);
    const double numpy[] = {0.519663748, 0.032332459, 0.014233868,
                            0.004315368, 0.003039868, 0.001411097};
    for (int k = 1; k <= 6; ++k) {
        EXPECT_NEAR(g.rows[64][64 + k], numpy[k - 1], 1e-7) << k;
        EXPECT_NEAR(g.rows[64 - k][64], numpy[k - 1], 1e-7) << k;
        EXPECT_NEAR(g.rows[64][64 - k], numpy[k - 1], 1e-7) << k;
    }
}

// The grid is the same bit for bit on 1, 2, 4 and 8 threads, sampled directly and on the
// reference sphere, and the symmetric half pupil gives the grid of the whole one.
TEST_F(PsfTest, SameGridOnAnyThreadCount)
{
    paraboloid();
    for (const int sdis : {0, 1}) {
        SCOPED_TRACE(sdis);
        lens.spot_setup_record->sdis = static_cast<uint8_t>(sdis);
        set_trace_thread_count(1);
        grid one(128);
        psf(one, 64);
        EXPECT_NEAR(one.rows[64][64], 1.0, 1e-12);
        for (const int threads : {2, 4, 8}) {
            set_trace_thread_count(threads);
            grid g(128);
            psf(g, 64);
            EXPECT_TRUE(g.same(one)) << threads;
        }
        const uint8_t symmetric = lens.lensym;
        lens.lensym = !symmetric;
        grid other(128);
        psf(other, 64);
        lens.lensym = symmetric;
        // On the sphere the mirrored samples stand for rays found to the search's tolerance.
        const double tolerance = sdis ? 1e-8 : 1e-12;
        for (int r = 0; r < 128; ++r)
            for (int c = 0; c < 128; ++c) ASSERT_NEAR(other.rows[r][c], one.rows[r][c], tolerance);
    }
}

// A grid large enough that its FFT's rows and columns and its energy sums (circles in both
// modes, and squares) are spread over the pool: the grid and every table the same bit for bit
// on 1, 4 and 15 threads.
TEST_F(PsfTest, LargeGridAndItsEnergySameOnAnyThreadCount)
{
    paraboloid();
    constexpr int N = 512;
    struct result {
        std::vector<double> grid_values, fractions, radii, squares;
    };
    const auto compute = [&](int threads) {
        set_trace_thread_count(threads);
        grid g(N);
        psf(g, 96);
        result r;
        for (int row = 0; row < N; ++row)
            r.grid_values.insert(r.grid_values.end(), g.rows[row], g.rows[row] + N);
        r.fractions.resize(12);
        r.radii.resize(10);
        r.squares.resize(12);
        EXPECT_EQ(psf_encircled_energy({.out = r.fractions.data(),
                                        .count = 12,
                                        .step = 1.5,
                                        .fraction_mode = 0,
                                        .efficiency = 1.0},
                                       g.rows, 0.0, 0.0, N, 0),
                  0);
        EXPECT_EQ(psf_encircled_energy({.out = r.radii.data(),
                                        .count = 10,
                                        .step = 0.1,
                                        .fraction_mode = 1,
                                        .efficiency = 1.0},
                                       g.rows, 0.0, 0.0, N, 0),
                  0);
        EXPECT_EQ(psf_ensquared_energy({.out = r.squares.data(),
                                        .count = 12,
                                        .step = 3.0,
                                        .fraction_mode = 0,
                                        .efficiency = 1.0},
                                       g.rows, 0.0, 0.0, N, 0),
                  0);
        return r;
    };
    const result one = compute(1);
    // the Airy radius is 0.61 lambda / NA = 6.5 samples of 5.52e-4 (the spacing at N 256, P 64
    // above times 96 / 64 times 256 / 512): 16.5 samples hold most of the energy
    EXPECT_GT(one.fractions[11], 0.8);
    EXPECT_GT(one.radii[5], 0.0);
    for (const int threads : {2, 4, 8, 15}) {
        const result many = compute(threads);
        EXPECT_TRUE(many.grid_values == one.grid_values) << threads;
        EXPECT_TRUE(many.fractions == one.fractions) << threads;
        EXPECT_TRUE(many.radii == one.radii) << threads;
        EXPECT_TRUE(many.squares == one.squares) << threads;
    }
}

// The abort poll is asked during the pupil trace and the transform: a stop asked for at any of
// its calls ends the computation with -9999; a poll that asks for none changes no value.
int poll_calls = 0, poll_stops_at = 0;
int counting_poll()
{
    ++poll_calls;
    return poll_calls == poll_stops_at ? result_silent_abort : 0;
}

TEST_F(PsfTest, AStopAskedForEndsThePsfAndAPollThatAsksNoneChangesNothing)
{
    paraboloid();
    int (*const saved)() = poll_abort_key;
    for (const int sdis : {0, 1}) {
        SCOPED_TRACE(sdis);
        lens.spot_setup_record->sdis = static_cast<uint8_t>(sdis);
        poll_abort_key = nullptr;
        grid unpolled(256);
        psf(unpolled, 128);
        poll_abort_key = counting_poll;
        poll_calls = 0;
        poll_stops_at = -1;
        grid polled(256);
        psf(polled, 128);
        EXPECT_TRUE(polled.same(unpolled));
        const int calls = poll_calls;
        // the trace is asked before its samples, the transform before each pass of 64 rows and
        // before its columns
        EXPECT_GE(calls, 1 + 256 / 64 + 1);
        for (const int at : {1, 2, calls}) {
            poll_calls = 0;
            poll_stops_at = at;
            grid stopped(256);
            int r = 0;
            psf(stopped, 128, &r);
            EXPECT_EQ(r, result_silent_abort) << "stop at call " << at << " of " << calls;
            EXPECT_EQ(poll_calls, at);
        }
    }
    poll_abort_key = saved;
}

// The PSF lays the checkerboard over the pupil samples as it writes them and keeps its pupil
// array from call to call, cleared as its transform is read: its grid is, bit for bit, that of
// the routines one after another (the pupil sampled into a zeroed array, the checkerboard over
// the whole array, the transform, the squared moduli weighted and normalised), for a block at
// an even and at an odd offset, with the mirrored half pupil and without, and again after a
// PSF that was stopped in its transform or in its trace.
TEST_F(PsfTest, GridIsThatOfThePupilCheckerboardAndTransform)
{
    paraboloid();
    constexpr int N = 128;
    int (*const saved)() = poll_abort_key;
    // P 64 at row and column 32, P 61 at 33
    for (const int P : {64, 61})
        for (const int symmetric : {1, 0}) {
            SCOPED_TRACE(std::to_string(P) + (symmetric ? " half pupil" : " whole pupil"));
            lens.lensym = static_cast<uint8_t>(symmetric);
            std::vector<complex> a(N * N, complex{5.0, 5.0});
            double amplitude = 0.0, e = 0.0;
            ASSERT_EQ(psf_pupil_direct(a.data(), &amplitude, &e, 0, N, P, P), 0);
            fft_checkerboard(a.data(), N);
            fft_2d(a.data(), a.data(), N, N, 0);
            const double li = psf_wavelength(0);
            double w = wavelengths[0].weight / (li * li);
            w = w * std::pow(static_cast<double>(P) * P / (double(P) * P), 2);
            const double f = 1.0 / (0.0 + w * amplitude * amplitude);
            std::vector<double> expected(N * N);
            for (int k = 0; k < N * N; ++k)
                expected[k] = (0.0 + w * (a[k].re * a[k].re + a[k].im * a[k].im)) * f;
            const auto matches = [&](const grid& g) {
                for (int r = 0; r < N; ++r)
                    if (std::memcmp(g.rows[r], &expected[r * N], N * sizeof(double)) != 0)
                        return false;
                return true;
            };
            for (const int stop_at : {0, 2, 1, 0}) {
                SCOPED_TRACE(stop_at);
                poll_abort_key = stop_at ? counting_poll : nullptr;
                poll_calls = 0;
                poll_stops_at = stop_at;
                grid g(N);
                int r = 0;
                psf(g, P, &r);
                if (stop_at) EXPECT_EQ(r, result_silent_abort);
                else EXPECT_TRUE(matches(g));
            }
        }
    poll_abort_key = saved;
}

// Sampling on the reference sphere: a pupil that takes N samples or more across is refused
// and nothing is written outside the buffer; a pupil below half a step has no samples.
TEST_F(PsfTest, ImageSpaceCountsThatDoNotFit)
{
    paraboloid();
    double yc, xc, H, height, width;
    ASSERT_EQ(psf_pupil_limits(0, &yc, &xc, &H, &height, &width), 0);
    std::vector<complex> buffer(64 * 64 + 1, complex{7.0, 7.0});
    double a = 9.0, e = 9.0;
    int n = -1;
    EXPECT_EQ(psf_pupil_image_space(buffer.data(), &a, &e, &n, 2.0 * H / 64.0, yc, xc, H, 0, 64),
              result_message_in_buffer);
    EXPECT_EQ(buffer[64 * 64].re, 7.0);  // beyond the buffer
    EXPECT_EQ(psf_pupil_image_space(buffer.data(), &a, &e, &n, 2.0 * H / 63.0, yc, xc, H, 0, 64),
              0);
    EXPECT_EQ(n, 63);
    EXPECT_GT(a, 0.0);
    EXPECT_EQ(psf_pupil_image_space(buffer.data(), &a, &e, &n, 10.0 * H, yc, xc, H, 0, 64), 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(a, 0.0);
    EXPECT_EQ(buffer[32 * 64 + 32].re, 0.0);
}

// A single sample M at the centre: the quadratic through (0, 0, M) crosses M/2 at 0.3819660
// and M e^-2 at 0.7784249 samples on each side; an all-zero grid has its peak 0 at the first
// window sample and no widths; the window rule.
TEST_F(PsfTest, PeakAndWidthsOfSmallGrids)
{
    EXPECT_EQ(psf_window(0, 64), 63);
    EXPECT_EQ(psf_window(64, 64), 63);
    EXPECT_EQ(psf_window(20, 64), 19);
    EXPECT_EQ(psf_window(21, 64), 21);
    grid g(32);
    psf_peak_widths m;
    double &fx = m.fwhm_x, &fy = m.fwhm_y, &ex = m.width_e2_x, &ey = m.width_e2_y;
    double &px = m.peak_x, &py = m.peak_y, &pv = m.peak_value;
    m = psf_peak_and_widths(g.rows, 2.0, 32, 0);
    EXPECT_EQ(pv, 0.0);
    EXPECT_EQ(px, -15 * 2.0);
    EXPECT_EQ(py, 15 * 2.0);
    for (double v : {fx, fy, ex, ey}) EXPECT_EQ(v, 0.0);
    g.rows[16][16] = 5.0;
    m = psf_peak_and_widths(g.rows, 2.0, 32, 0);
    EXPECT_EQ(pv, 5.0);
    EXPECT_EQ(px, 0.0);
    EXPECT_EQ(py, 0.0);
    const double half = (3.0 - std::sqrt(5.0)) / 2.0;
    const double e2 = (3.0 - std::sqrt(9.0 - 8.0 * (1.0 - std::exp(-2.0)))) / 2.0;
    EXPECT_NEAR(half, 0.3819660, 1e-7);
    EXPECT_NEAR(e2, 0.7784249, 1e-7);
    EXPECT_NEAR(fx, 2.0 * 2.0 * half, 1e-12);
    EXPECT_NEAR(fy, 2.0 * 2.0 * half, 1e-12);
    EXPECT_NEAR(ex, 2.0 * 2.0 * e2, 1e-12);
    EXPECT_NEAR(ey, 2.0 * 2.0 * e2, 1e-12);
    double mx[5], my[5];
    psf_moments(g.rows, mx, my, 32, 0);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(mx[i] + my[i], 0.0) << i;
}

// The "Debug" preference's binning of one sample, whole into the first ring (frame) that holds
// it: at the centre into ring 1 (energy 0 at radius 0, 1 at radius 1, the radius of half the
// energy 0.5); at 2.3 samples into ring 3.
TEST_F(PsfTest, WholeSampleBinningOfOneSample)
{
    struct row {
        int dx, dy;    // the sample's place from the centre
        double cx;     // the centre in samples
        bool square;   // ensquared energy
        double at[4];  // energy at radius (half width) 0 .. 3
    };
    const row rows[] = {
        {0, 0, 0.0, false, {0.0, 1.0, 1.0, 1.0}},
        {2, 0, -0.3, false, {0.0, 0.0, 0.0, 1.0}},
        {2, 0, -0.3, true, {0.0, 0.0, 0.0, 1.0}},
    };
    preference_set_flag(PREF_DEBUG, 1);
    for (const row& r : rows) {
        grid g(32);
        g.rows[16 - r.dy][16 + r.dx] = 1.0;
        std::vector<double> out(4);
        // Whole steps of the full width for the square: 2 samples of width per half width.
        const double step = r.square ? 2.0 : 1.0;
        auto energy = r.square ? psf_ensquared_energy : psf_encircled_energy;
        ASSERT_EQ(energy({.out = out.data(),
                          .count = 4,
                          .step = step,
                          .fraction_mode = 0,
                          .efficiency = 1.0},
                         g.rows, r.cx, 0.0, 32, 0),
                  0);
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(out[k], r.at[k], 1e-12) << r.dx << " " << k;
    }
    grid g(32);
    g.rows[16][16] = 1.0;
    std::vector<double> out(3);
    ASSERT_EQ(
        psf_encircled_energy(
            {.out = out.data(), .count = 3, .step = 0.5, .fraction_mode = 1, .efficiency = 1.0},
            g.rows, 0.0, 0.0, 32, 0),
        0);
    EXPECT_EQ(out[0], 0.0);
    EXPECT_NEAR(out[1], 0.5, 1e-12);
    // A fraction above what the window holds has no radius.
    ASSERT_EQ(
        psf_encircled_energy(
            {.out = out.data(), .count = 3, .step = 0.6, .fraction_mode = 1, .efficiency = 1.0},
            g.rows, 0.0, 0.0, 32, 0),
        0);
    EXPECT_EQ(out[2], 0.0);
    preference_set_flag(PREF_DEBUG, 0);
}

// The energy of a sampled Gaussian of sigma 2 samples centred off the grid points at (0.3,
// -0.45): its band-limited interpolant is the Gaussian (the spectrum is 3e-9 at the sampling
// limit), so the energy is the closed form (independent): 1 - exp(-r^2 / 2 sigma^2) inside
// radius r, erf(a / (sigma sqrt 2))^2 inside the square of full width 2a, and radius
// sigma sqrt(-2 ln(1 - p)) for the fraction p; also at radii below one sample, where whole
// samples in rings miss it.
TEST_F(PsfTest, EnergyOfASampledGaussianIsItsClosedForm)
{
    constexpr double sigma = 2.0, cx = 0.3, cy = -0.45;
    grid g(32);
    for (int r = 0; r < 32; ++r)
        for (int c = 0; c < 32; ++c) {
            const double x = (c - 16) - cx, y = (16 - r) - cy;
            g.rows[r][c] = std::exp(-(x * x + y * y) / (2 * sigma * sigma));
        }
    std::vector<double> out(13);
    ASSERT_EQ(
        psf_encircled_energy(
            {.out = out.data(), .count = 13, .step = 0.5, .fraction_mode = 0, .efficiency = 1.0},
            g.rows, cx, cy, 32, 0),
        0);
    for (int k = 0; k < 13; ++k) {
        const double r = 0.5 * k;
        EXPECT_NEAR(out[std::size_t(k)], 1 - std::exp(-r * r / (2 * sigma * sigma)), 1e-7) << r;
    }
    ASSERT_EQ(
        psf_ensquared_energy(
            {.out = out.data(), .count = 13, .step = 1.0, .fraction_mode = 0, .efficiency = 1.0},
            g.rows, cx, cy, 32, 0),
        0);
    for (int k = 0; k < 13; ++k) {
        const double e = std::erf(0.5 * k / (sigma * std::sqrt(2.0)));
        EXPECT_NEAR(out[std::size_t(k)], e * e, 1e-7) << "full width " << k;
    }
    ASSERT_EQ(
        psf_encircled_energy(
            {.out = out.data(), .count = 10, .step = 0.1, .fraction_mode = 1, .efficiency = 1.0},
            g.rows, cx, cy, 32, 0),
        0);
    for (int k = 0; k < 10; ++k)
        EXPECT_NEAR(out[std::size_t(k)], sigma * std::sqrt(-2 * std::log(1 - 0.1 * k)), 1e-6)
            << "fraction " << 0.1 * k;
    ASSERT_EQ(
        psf_ensquared_energy(
            {.out = out.data(), .count = 10, .step = 0.1, .fraction_mode = 1, .efficiency = 1.0},
            g.rows, cx, cy, 32, 0),
        0);
    for (int k = 1; k < 10; ++k) {
        // the full width whose square holds the fraction, back through the closed form
        const double a = out[std::size_t(k)] / 2, e = std::erf(a / (sigma * std::sqrt(2.0)));
        EXPECT_NEAR(e * e, 0.1 * k, 1e-7) << "fraction " << 0.1 * k;
    }
}

// The radii of an encircled-energy curve are found on all cores: the curve is the same bit for
// bit on 1, 2, 4 and 8 threads.
TEST_F(PsfTest, EncircledEnergySameOnAnyThreadCount)
{
    grid g(32);
    for (int r = 0; r < 32; ++r)
        for (int c = 0; c < 32; ++c) {
            const double x = (c - 16) - 0.3, y = (16 - r) + 0.45;
            g.rows[r][c] = std::exp(-(x * x + y * y) / 8) * (1 + 0.1 * std::cos(x * y));
        }
    const auto curve = [&](int threads) {
        set_trace_thread_count(threads);
        std::vector<double> out(41);
        EXPECT_EQ(psf_encircled_energy({.out = out.data(),
                                        .count = 41,
                                        .step = 0.4,
                                        .fraction_mode = 0,
                                        .efficiency = 1.0},
                                       g.rows, 0.3, -0.45, 32, 0),
                  0);
        return out;
    };
    const std::vector<double> one = curve(1);
    EXPECT_GT(one[10], 0.5);
    EXPECT_EQ(one[40], 1.0);  // beyond the window
    for (const int threads : {2, 4, 8}) EXPECT_TRUE(curve(threads) == one) << threads;
    set_trace_thread_count(0);
}

// Each part of the caller's work given beside the energy runs once, and the energy is the same
// with it, in both table modes, for circles and squares, with the "Debug" preference's binning,
// on one thread and on four; the moments of its parts, which run side by side, are those of
// psf_moments to the bit.
TEST_F(PsfTest, WorkBesideTheEnergyRunsOnce)
{
    grid g(64);
    for (int r = 0; r < 64; ++r)
        for (int c = 0; c < 64; ++c) {
            const double x = (c - 32) - 0.3, y = (32 - r) + 0.45;
            g.rows[r][c] = std::exp(-(x * x + y * y) / 18);
        }
    double mx[5], my[5], ex[5], ey[5];
    psf_moments(g.rows, ex, ey, 64, 0);
    for (const int debug : {0, 1})
        for (const int threads : {1, 4})
            for (const int mode : {0, 1})
                for (const bool square : {false, true}) {
                    SCOPED_TRACE(std::to_string(debug) + " " + std::to_string(threads) + " " +
                                 std::to_string(mode) + (square ? " square" : " circle"));
                    preference_set_flag(PREF_DEBUG, debug);
                    set_trace_thread_count(threads);
                    int runs = 0;
                    psf_moment_sums sums;
                    const std::function<void(int)> beside = [&](int part) {
                        ++runs;
                        psf_moment_sums_part(g.rows, 64, 0, ex[0], ey[0], part, sums);
                    };
                    std::vector<double> with(8), without(8);
                    psf_energy_request q{.out = without.data(),
                                         .count = 8,
                                         .step = mode ? 0.1 : 1.5,
                                         .fraction_mode = mode,
                                         .efficiency = 1.0};
                    const auto energy = [&](const psf_energy_request& request) {
                        return square ? psf_ensquared_energy(request, g.rows, ex[0], ey[0], 64, 0)
                                      : psf_encircled_energy(request, g.rows, ex[0], ey[0], 64, 0);
                    };
                    ASSERT_EQ(energy(q), 0);
                    q.out = with.data();
                    q.beside = &beside;
                    q.beside_parts = psf_moment_parts;
                    ASSERT_EQ(energy(q), 0);
                    EXPECT_EQ(runs, psf_moment_parts);
                    psf_moments_from_sums(sums, mx, my, ex[0], ey[0]);
                    EXPECT_TRUE(with == without);
                    for (int i = 0; i < 5; ++i) {
                        EXPECT_EQ(mx[i], ex[i]) << i;
                        EXPECT_EQ(my[i], ey[i]) << i;
                    }
                }
    preference_set_flag(PREF_DEBUG, 0);
}

// N 256, P 64 (spacing 7.3628613e-4): the encircled energy at the radius step 0.00359210 (the
// sampled pupil's transform integrated over the circles, numpy and scipy's J1: 0.837794,
// 0.911933; continuous Airy 1 - J0^2 - J1^2: 0.837785, 0.911808), the radii of 0.5 and 0.8 of
// the energy (0.00157246, 0.00263705; Airy 0.00157516, 0.00264162), the peak and widths, the
// line spread and knife edge.
TEST_F(PsfTest, EnergyWidthsAndLineSpread)
{
    paraboloid();
    grid g(256);
    const double dx = psf(g, 64);
    EXPECT_NEAR(dx, 7.3628613e-4, 1e-11);
    double cx = 1.0, cy = 1.0;
    psf_centroid(g.rows, &cx, &cy, 256, 0);
    EXPECT_NEAR(cx, 0.0, 1e-12);
    EXPECT_NEAR(cy, 0.0, 1e-12);
    std::vector<double> out(3);
    ASSERT_EQ(psf_encircled_energy({.out = out.data(),
                                    .count = 3,
                                    .step = 0.00359210 / dx,
                                    .fraction_mode = 0,
                                    .efficiency = 1.0},
                                   g.rows, cx, cy, 256, 0),
              0);
    EXPECT_NEAR(out[0], 0.0, 1e-12);
    EXPECT_NEAR(out[1], 0.837794, 1e-6);
    EXPECT_NEAR(out[2], 0.911933, 1e-6);
    std::vector<double> fr(9);
    ASSERT_EQ(
        psf_encircled_energy(
            {.out = fr.data(), .count = 9, .step = 0.1, .fraction_mode = 1, .efficiency = 1.0},
            g.rows, cx, cy, 256, 0),
        0);
    EXPECT_NEAR(fr[5] * dx, 0.00157246, 1e-8);
    EXPECT_NEAR(fr[8] * dx, 0.00263705, 1e-8);
    psf_peak_widths m;
    double &fx = m.fwhm_x, &fy = m.fwhm_y, &ex = m.width_e2_x, &ey = m.width_e2_y;
    double &px = m.peak_x, &py = m.peak_y, &pv = m.peak_value;
    m = psf_peak_and_widths(g.rows, dx, 256, 0);
    EXPECT_NEAR(pv, 1.0, 1e-12);
    EXPECT_NEAR(px, 0.0, 1e-15);
    EXPECT_NEAR(py, 0.0, 1e-15);
    EXPECT_NEAR(fx, 0.00303379, 1e-8);
    EXPECT_NEAR(fy, 0.00303379, 1e-8);
    EXPECT_NEAR(ex, 0.00485180, 1e-8);
    EXPECT_NEAR(ey, 0.00485180, 1e-8);

    std::vector<double> pos(11), lsf(11), ked(11);
    double peak = 0.0;
    const lsf_ked_request request{.pos = pos.data(),
                                  .lsf = lsf.data(),
                                  .ked = ked.data(),
                                  .peak = &peak,
                                  .lo = -0.005,
                                  .hi = 0.005,
                                  .count = 11};
    ASSERT_EQ(psf_lsf_ked(request, g.rows, dx, cx, cy, 256, 255), 0);
    const double lsf_numpy[] = {1.0, 0.732477, 0.263853, 0.044784, 0.040630, 0.035576};
    const double ked_numpy[] = {0.5, 0.764605, 0.905598};
    for (int k = 0; k <= 5; ++k) {
        EXPECT_NEAR(pos[5 + k], 0.001 * k, 1e-15) << k;
        EXPECT_NEAR(lsf[5 + k], lsf_numpy[k], 1e-6) << k;
        EXPECT_NEAR(lsf[5 - k], lsf_numpy[k], 1e-6) << k;
        EXPECT_NEAR(ked[5 + k] + ked[5 - k], 1.0, 1e-12) << k;
        if (k < 3) {
            EXPECT_NEAR(ked[5 + k], ked_numpy[k], 1e-6) << k;
        }
    }
}

// Two rays of equal weight at y = -1 and +1, 201 bins, no smoothing: spikes at the ends of the
// range, the peak a^2, the LSF 1 at both rays and the KED stepping to 0.5 and then 1.
TEST_F(PsfTest, GeometricLineSpreadOfTwoRays)
{
    lens_new();
    spot.ray_count = 2;
    spot.moments = {};
    spot.symmetric = 0;
    for (int i = 0; i < 2; ++i) {
        spot.rays[i] = spot_ray_record{};
        spot.rays[i].y = i == 0 ? -1.0 : 1.0;
        spot.rays[i].amplitude = 0.5;
    }
    std::vector<double> pos(5), lsf(5), ked(5);
    double peak = 0.0;
    lsf_ked_request request{.pos = pos.data(),
                            .lsf = lsf.data(),
                            .ked = ked.data(),
                            .peak = &peak,
                            .lo = -1.0,
                            .hi = 1.0,
                            .count = 5};
    ASSERT_EQ(geometric_lsf_ked(request, 0.0, -1.0, 201), 0);
    EXPECT_NEAR(peak, 0.25, 1e-15);
    EXPECT_NEAR(lsf[0], 1.0, 1e-12);
    EXPECT_NEAR(lsf[4], 1.0, 1e-12);
    EXPECT_NEAR(lsf[2], 0.0, 1e-12);
    for (const int k : {1, 2, 3}) EXPECT_NEAR(ked[k], 0.5, 1e-12) << k;
    // Beyond the profile the KED is 1.
    request.lo = -1.1, request.hi = 1.1, request.count = 3;
    ASSERT_EQ(geometric_lsf_ked(request, 0.0, -1.0, 201), 0);
    EXPECT_EQ(ked[0], 0.0);
    EXPECT_NEAR(ked[2], 1.0, 1e-12);
    // The smoothing kernel of the default width: 0.0625, 0.5, 1, 0.5, 0.0625 over two bins.
    request.lo = -1.0, request.hi = 1.0, request.count = 5;
    ASSERT_EQ(geometric_lsf_ked(request, 0.0, 0.0, 201), 0);
    EXPECT_NEAR(peak, 0.25, 1e-15);
    spot.ray_count = 0;
}

// The transfer function of the PSF at N 128, P 64 from the output ring: cut-off 2 NA / lambda,
// the natural spline through the pupil-overlap samples (numpy), beside the formula
// (2/pi)(acos v - v sqrt(1 - v^2)): 0.813186, 0.630506, 0.456392, ...; zero shift phases.
TEST_F(PsfTest, TransferFunctionListing)
{
    paraboloid();
    text_output_reset();
    ASSERT_EQ(run1("fft_transfer_function 0 1 128 64 300 50"), 0) << message_buffer_text();
    const double numpy[] = {1.0, 0.813143, 0.630544, 0.457302, 0.297266, 0.156940, 0.048193};
    for (int j = 0; j < 7; ++j) {
        EXPECT_NEAR(ring(1 + j, 0), 50.0 * j, 1e-12);
        for (int z = 0; z < 2; ++z) EXPECT_NEAR(ring(1 + j, 1 + 2 * z), numpy[j], 1e-5) << j;
        for (int z = 0; z < 4; ++z) EXPECT_EQ(ring(1 + j, 2 + 2 * z), 0.0) << j;
    }
    EXPECT_NEAR(ring(8, 0), 2 * na / lambda_mm, 1e-9);
    EXPECT_NEAR(ring(8, 0), 339.5419, 1e-4);
}

// The PSF array listing: the peak at [64][64] with 1.0, and the blocks of ten columns.
TEST_F(PsfTest, PsfArrayListing)
{
    paraboloid();
    text_output_reset();
    entry_lines().clear();
    ASSERT_EQ(run1("psf_array 0 1 128 64"), 0) << message_buffer_text();
    EXPECT_EQ(ring(0, 0), 128.0);
    EXPECT_EQ(ring(0, 1), 64.0);
    EXPECT_NEAR(ring(1, 0), 1.47257225e-3, 1e-12);
    EXPECT_NEAR(ring(2, 0), 1.0, 1e-12);
    EXPECT_EQ(ring(2, 1), 64.0);
    EXPECT_EQ(ring(2, 2), 64.0);
    // 13 blocks of 128 rows each after the header.
    EXPECT_NEAR(ring(3 + 6 * 128 + 64, 4), 1.0, 1e-12);  // block 7 (columns 60..69), row 64
}

// Coupling into a Gaussian of waist 0.0021 (the continuous optimum 0.3568 lambda / NA gives
// 2 (1 - e^-b^2)^2 / b^2 = 0.814529): from the FFT field, numpy's overlap 0.814397, -0.8916 dB
// and the amplitude (0, -0.90244); off centre by 0.01 almost nothing; the fibre numbers.
TEST_F(PsfTest, CouplingIntoAGaussian)
{
    paraboloid();
    text_output_reset();
    ASSERT_EQ(run1("cpl 1 0 0.0021 0 0 0 \"\" 128 64"), 0) << message_buffer_text();
    // Rows: waist; centre; tilt; efficiency and dB; amplitude.
    EXPECT_NEAR(ring(3, 0), 0.8143972, 1e-6);
    EXPECT_NEAR(ring(3, 1), -0.8916372, 1e-6);
    EXPECT_NEAR(ring(4, 0), 0.0, 1e-4);
    EXPECT_NEAR(ring(4, 1), -0.90244, 1e-4);
    text_output_reset();
    ASSERT_EQ(run1("cpl 1 0 0.0021 0 0 0 \"\" 256 64"), 0) << message_buffer_text();
    EXPECT_NEAR(ring(3, 0), 0.8145355, 1e-6);
    text_output_reset();
    ASSERT_EQ(run1("cpl 1 0 0.0021 0 0 0 \"\" 128 64 0 0.01"), 0) << message_buffer_text();
    EXPECT_NEAR(ring(3, 0), 2.6476e-5, 1e-8);
    EXPECT_NEAR(ring(3, 1), -45.7715, 1e-4);
    const fibre_numbers f = fibre_mode_numbers(1.4628, 1.4571, 0.002, 0.58756);
    EXPECT_NEAR(f.V, 2.759174, 1e-6);
    EXPECT_NEAR(f.U, 1.750379, 1e-6);
    EXPECT_NEAR(f.W, 2.132888, 1e-6);
    entry_errors().clear();
    EXPECT_NE(run1("cpl 1 2 0 0 0 0 no_such_mode 64 32"), 0);
    lens.afo = 1;
    EXPECT_NE(run1("cpl"), 0);
    lens.afo = 0;
    ASSERT_EQ(entry_errors().size(), 2u);
    EXPECT_NE(entry_errors()[0].find("no_such_mode is not a compiled function."), std::string::npos)
        << entry_errors()[0];
    EXPECT_NE(entry_errors()[1].find("afocal"), std::string::npos) << entry_errors()[1];
}

// On axis both methods give 100 percent; the half grid of a symmetric lens, doubled, is the
// count of the whole grid.
TEST_F(PsfTest, RelativeIlluminationOnAxis)
{
    paraboloid();
    EXPECT_NEAR(rel_illum_ratio(17.03, 0, 0, 0), 1.0, 1e-15);
    EXPECT_NEAR(rel_illum_ratio(17.03, 0, 0, 1), 1.0, 1e-12);
    std::vector<double> radii(1, 0.0);
    lens.lensym = 1;
    const double half = pupil_grid_light(17.03, 0, 0, 1, radii.data());
    lens.lensym = 0;
    const double whole = pupil_grid_light(17.03, 0, 0, 1, radii.data());
    EXPECT_GT(whole, 200.0);
    EXPECT_EQ(half, whole);
    text_output_reset();
    ASSERT_EQ(run1("ril 0 0 1"), 0) << message_buffer_text();
    EXPECT_NEAR(ring(1, 0), 100.0, 1e-12);
}

// On axis the paraboloid passes every grid ray inside its pupil, so the axial count is the
// number of pupil points at odd multiples of the half step, at counts whose half step is
// rounded down (256, 421, 1000, 1001: the rows of the division count alone stop short of the
// rim) and at counts whose grid already reaches it (17, 17.03, 257). The half grid of the
// symmetric lens, doubled, is the same count.
// Independent: the lattice counted directly (tests/support/pupil_lattice.h), s = the nearest
// integer to 16200 / D.
TEST_F(PsfTest, RelativeIlluminationGridCountsEveryPupilPointOutToTheRim)
{
    paraboloid();
    const uint8_t symmetric = lens.lensym;
    for (const double D : {256.0, 421.0, 1000.0, 1001.0, 17.0, 17.03, 257.0}) {
        SCOPED_TRACE(D);
        const pupil_lattice l = pupil_lattice_of(int(std::floor(16200.0 / D + 0.5)));
        std::vector<double> radii(1, 0.0);
        lens.lensym = 0;
        EXPECT_EQ(pupil_grid_light(D, 0, 0, 1, radii.data()), l.points);
        lens.lensym = 1;
        EXPECT_EQ(pupil_grid_light(D, 0, 0, 1, radii.data()), 2 * l.half);
    }
    lens.lensym = symmetric;
}

// A monocentric mirror: the stop at the centre of curvature of a concave sphere of radius
// 1000, the image on the concentric sphere of radius 500. Every field beam is the axial beam
// turned about the centre, with the stop seen foreshortened by cos t, so on the curved image
// (evaluated in its own frame) the light is cos t of the axial light, and projected on the
// lens's x-y plane (the frame off) cos^2 t.
// Independent: that geometry; at t = 30 degrees cos t = 0.8660254, cos^2 t = 0.75. The grid
// of 201 divisions counts about 31700 cells, the edge rays see the mirror's spherical
// aberration at F/10 (of order (a/R)^2 = 6e-4), hence the tolerances.
TEST_F(PsfTest, RelativeIlluminationOnCurvedImage)
{
    ASSERT_EQ(run({"wv 0.58756", "ebr 25", "ang 30", "nxt", "th 1000", "ast", "nxt", "rd -1000",
                   "rfl", "th -500", "nxt", "rd -500"}),
              0)
        << message_buffer_text();
    ASSERT_EQ(lens_update(nullptr), 0);
    ASSERT_EQ(retrace_stored_ray(), 0);
    ASSERT_EQ(surfaces[lens.imsnbr].srftyp, surface_type::sphere);
    ASSERT_EQ(lens.evza, 0);
    const double c = std::cos(30.0 * std::acos(-1.0) / 180.0);
    struct method {
        int edge;
        double tolerance;
    };
    for (const method m : {method{0, 2e-3}, method{1, 2e-3}}) {
        SCOPED_TRACE(m.edge);
        double values[2], out[2];
        ASSERT_EQ(rel_illum_scan(m.edge, 201.0, 0, 0, 0, 0.0, 1.0, 2, values, out), 0);
        EXPECT_NEAR(out[0], 1.0, 1e-12);
        EXPECT_NEAR(out[1], c, m.tolerance);
        EXPECT_EQ(lens.evza, 0);
        EXPECT_EQ(lens.curved_image_eval, 0);
        trr_fby = 1.0;
        EXPECT_NEAR(rel_illum_ratio(201.0, 0, 0, m.edge), c, m.tolerance);
        EXPECT_EQ(lens.evza, 0);
        EXPECT_EQ(lens.curved_image_eval, 0);
        EXPECT_EQ(trr_fby, 1.0);
        trr_fby = 0.0;
    }
    // With the frame taken away from the computation the grid counts the light projected on
    // the lens's x-y plane.
    lens.evza = 1;
    lens.curved_image_eval = 0;
    trr_fby = 1.0;
    EXPECT_NEAR(rel_illum_ratio(201.0, 0, 0, 0), c * c, 2e-3);
    lens.evza = 0;
    trr_fby = 0.0;
}
