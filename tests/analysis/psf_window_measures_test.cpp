// The centroid, peak and widths of a window found in one pass give the bits of psf_centroid and
// psf_peak_and_widths called one after the other: on smooth spots, noise, ties of the largest
// value (of both signs of zero), NaN samples and windows of every width.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "analysis/psf_measures.h"

namespace {

struct grid {
    int N;
    std::vector<double> cells;
    std::vector<double*> rows;
    explicit grid(int n) : N(n), cells(std::size_t(n) * n, 0.0), rows(std::size_t(n))
    {
        for (int r = 0; r < n; ++r) rows[std::size_t(r)] = &cells[std::size_t(r) * n];
    }
};

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Both ways on one grid and window; every result bit for bit.
void expect_same(grid& g, double spacing, int w)
{
    double a[9], b[9];
    psf_centroid(g.rows.data(), &a[0], &a[1], g.N, w);
    const psf_peak_widths one = psf_peak_and_widths(g.rows.data(), spacing, g.N, w);
    const psf_window_measures both = psf_centroid_peak_and_widths(g.rows.data(), spacing, g.N, w);
    const psf_peak_widths& two = both.peak;
    const double from_one[] = {one.fwhm_x, one.fwhm_y, one.width_e2_x, one.width_e2_y,
                               one.peak_x, one.peak_y, one.peak_value};
    const double from_two[] = {two.fwhm_x, two.fwhm_y, two.width_e2_x, two.width_e2_y,
                               two.peak_x, two.peak_y, two.peak_value};
    std::copy(from_one, from_one + 7, a + 2);
    b[0] = both.cx, b[1] = both.cy;
    std::copy(from_two, from_two + 7, b + 2);
    for (int i = 0; i < 9; ++i)
        EXPECT_TRUE(same_bits(a[i], b[i]))
            << "result " << i << " N " << g.N << " w " << w << ": " << a[i] << " and " << b[i];
}

}  // namespace

TEST(PsfWindowMeasures, SpotsOffCentre)
{
    for (int N : {8, 16, 33, 64}) {
        grid g(N);
        for (int r = 0; r < N; ++r)
            for (int c = 0; c < N; ++c) {
                const double x = c - N / 2 - 1.3, y = N / 2 - r + 0.7;
                g.rows[std::size_t(r)][c] = std::exp(-(x * x + 2 * y * y) / 6.0) + 1e-9 * (r + c);
            }
        for (int w : {0, 1, 3, 4, 7, N - 1, N, N + 3}) expect_same(g, 0.0005, w);
    }
}

TEST(PsfWindowMeasures, NoiseTiesZerosAndNaN)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<double> value(-0.2, 1.0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (int trial = 0; trial < 200; ++trial) {
        const int N = 4 + trial % 29;
        grid g(N);
        for (double& v : g.cells) v = value(random);
        switch (trial % 5) {
        case 0: break;
        case 1:  // the largest value several times, in one row and in later rows
            for (int k = 0; k < 6; ++k) g.cells[random() % g.cells.size()] = 2.0;
            break;
        case 2:  // a window of zeros of both signs only
            for (std::size_t i = 0; i < g.cells.size(); ++i) g.cells[i] = i % 3 ? -0.0 : 0.0;
            break;
        case 3:  // NaN samples, some rows all NaN
            for (int k = 0; k < N; ++k) g.cells[random() % g.cells.size()] = nan;
            for (int c = 0; c < N; ++c) g.rows[std::size_t(N / 2)][c] = nan;
            break;
        case 4:  // everything below the starting peak of -1
            for (double& v : g.cells) v -= 3.0;
            break;
        }
        for (int w : {0, 1, 3, N / 2, N - 1}) expect_same(g, 1.0 + trial, w);
    }
}

// The moments of two samples by hand: I = 1 at (x, y) = (1, 0) and 3 at (-1, 2) have the
// centroid (-0.5, 1.5), about which dx = 1.5, -0.5 and dy = -1.5, 0.5: variances 3/4, third
// moments 3/4 and -3/4, fourth moments 21/16, mean absolute deviations 3/4.
TEST(PsfMoments, TwoSamplesByHand)
{
    grid g(8);
    g.rows[4][5] = 1.0;
    g.rows[2][3] = 3.0;
    double mx[5], my[5];
    psf_moments(g.rows.data(), mx, my, 8, 0);
    const double x[5] = {-0.5, 0.75, 0.75, 1.3125, 0.75}, y[5] = {1.5, 0.75, -0.75, 1.3125, 0.75};
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(mx[i], x[i], 1e-15) << i;
        EXPECT_NEAR(my[i], y[i], 1e-15) << i;
    }
}

// The sums of the centroid and the moments are those of one pass over the window in row order,
// to the bit (the printed centroid of a symmetric spot is their rounding alone): values over
// thirty orders of magnitude and of both signs, where any other order of the additions changes
// the last bits.
TEST(PsfMoments, SumsInRowOrderToTheBit)
{
    std::mt19937 random(3);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (const int w : {0, 31}) {
        grid g(64);
        for (double& v : g.cells) v = u(random) * std::exp(35.0 * u(random));
        const int first = 32 - (w ? w : 63) / 2, last = 32 + (w ? w : 63) / 2;
        double S = 0.0, Sx = 0.0, Sy = 0.0;
        for (int r = first; r <= last; ++r)
            for (int c = first; c <= last; ++c) {
                const double I = g.rows[r][c];
                S += I;
                Sx += I * (c - 32);
                Sy += I * (32 - r);
            }
        const double cx = Sx / S, cy = Sy / S;
        double x[5] = {}, y[5] = {};
        for (int r = first; r <= last; ++r)
            for (int c = first; c <= last; ++c) {
                const double I = g.rows[r][c], dx = (c - 32) - cx, dy = (32 - r) - cy;
                x[0] += I * dx, y[0] += I * dy;
                x[1] += I * dx * dx, y[1] += I * dy * dy;
                x[2] += I * dx * dx * dx, y[2] += I * dy * dy * dy;
                x[3] += I * dx * dx * dx * dx, y[3] += I * dy * dy * dy * dy;
                x[4] += std::fabs(I * dx), y[4] += std::fabs(I * dy);
            }
        ASSERT_GE(S, 1e-40);
        const double f = 1.0 / S;
        double c[2];
        psf_centroid(g.rows.data(), &c[0], &c[1], 64, w);
        EXPECT_TRUE(same_bits(c[0], cx) && same_bits(c[1], cy));
        double mx[5], my[5];
        psf_moments(g.rows.data(), mx, my, 64, w);
        EXPECT_TRUE(same_bits(mx[0], cx) && same_bits(my[0], cy));
        EXPECT_TRUE(same_bits(mx[1], (x[1] - f * x[0] * x[0]) * f));
        EXPECT_TRUE(same_bits(my[1], (y[1] - f * y[0] * y[0]) * f));
        for (int i = 2; i < 5; ++i) {
            EXPECT_TRUE(same_bits(mx[i], f * x[i])) << i;
            EXPECT_TRUE(same_bits(my[i], f * y[i])) << i;
        }
    }
}

// The energy whose centre is the centroid found in its own first pass gives the bits of
// psf_centroid and of the energy about the centre it gives: fractions and radii, circles and
// squares, windows of several widths, a spot off the centre.
TEST(PsfWindowMeasures, EnergyAboutTheCentroidItFinds)
{
    const int N = 64;
    grid g(N);
    for (int r = 0; r < N; ++r)
        for (int c = 0; c < N; ++c) {
            const double x = c - N / 2 - 2.6, y = N / 2 - r + 1.1;
            g.rows[std::size_t(r)][c] = std::exp(-(x * x + 3 * y * y) / 20.0) + 1e-7 * (r % 5);
        }
    for (const bool square : {false, true})
        for (const int mode : {0, 1})
            for (const int w : {0, 15, 31, 63}) {
                SCOPED_TRACE(testing::Message()
                             << "square " << square << " mode " << mode << " w " << w);
                const int rows = 9;
                const double step = mode == 0 ? 2.0 : 0.1;
                double cx = 0.0, cy = 0.0;
                psf_centroid(g.rows.data(), &cx, &cy, N, w);
                const auto energy = square ? psf_ensquared_energy : psf_encircled_energy;
                std::vector<double> given(rows), found(rows);
                ASSERT_EQ(
                    energy(
                        {.out = given.data(), .count = rows, .step = step, .fraction_mode = mode},
                        g.rows.data(), cx, cy, N, w),
                    0);
                double centre[2] = {-1.0, -1.0};
                // the centre passed is not read
                ASSERT_EQ(energy({.out = found.data(),
                                  .count = rows,
                                  .step = step,
                                  .fraction_mode = mode,
                                  .centroid = centre},
                                 g.rows.data(), 5.0, -5.0, N, w),
                          0);
                EXPECT_TRUE(same_bits(centre[0], cx)) << centre[0] << " and " << cx;
                EXPECT_TRUE(same_bits(centre[1], cy)) << centre[1] << " and " << cy;
                for (int k = 0; k < rows; ++k)
                    EXPECT_TRUE(same_bits(given[size_t(k)], found[size_t(k)]))
                        << k << ": " << given[size_t(k)] << " and " << found[size_t(k)];
            }
}
