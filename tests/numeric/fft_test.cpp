#include "numeric/fft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "numeric/random.h"

namespace {

using grid = std::vector<complex>;

// Direct evaluation of the transform: sign +1 for direction 0, -1 (and 1/(nr nc)) otherwise.
grid naive_dft(const grid& x, int nr, int nc, int direction)
{
    const double sign = direction ? -1.0 : 1.0;
    grid out(x.size());
    for (int u = 0; u < nr; ++u)
        for (int v = 0; v < nc; ++v) {
            double re = 0, im = 0;
            for (int r = 0; r < nr; ++r)
                for (int c = 0; c < nc; ++c) {
                    double ang = sign * 2 * std::numbers::pi *
                                 (static_cast<double>(r * u % nr) / nr +
                                  static_cast<double>(c * v % nc) / nc);
                    const complex& e = x[r * nc + c];
                    re += e.re * std::cos(ang) - e.im * std::sin(ang);
                    im += e.re * std::sin(ang) + e.im * std::cos(ang);
                }
            if (direction) {
                re /= nr * nc;
                im /= nr * nc;
            }
            out[u * nc + v] = {re, im};
        }
    return out;
}

grid random_grid(int n)
{
    random_uniform(4711);
    grid g(n);
    for (auto& e : g) e = {2 * random_uniform(0) - 1, 2 * random_uniform(0) - 1};
    return g;
}

void expect_near(const grid& a, const grid& b, double tol)
{
    ASSERT_EQ(a.size(), b.size());
    for (size_t k = 0; k < a.size(); ++k) {
        EXPECT_NEAR(a[k].re, b[k].re, tol) << k;
        EXPECT_NEAR(a[k].im, b[k].im, tol) << k;
    }
}

TEST(Fft2d, MatchesTheDirectTransformInBothDirections)
{
    const int shapes[][2] = {{8, 16}, {16, 8}, {1, 32}, {32, 1}, {4, 4}, {2, 1}};
    for (auto s : shapes) {
        const int nr = s[0], nc = s[1];
        const grid x = random_grid(nr * nc);
        for (int direction : {0, 1}) {
            grid y(x.size());
            fft_2d(x.data(), y.data(), nr, nc, direction);  // separate destination
            expect_near(y, naive_dft(x, nr, nc, direction), 1e-12);
            grid z = x;
            fft_2d(z.data(), z.data(), nr, nc, direction);  // in place
            expect_near(z, y, 0.0);
        }
    }
}

TEST(Fft2d, SignConventionAndSpecialInputs)
{
    const int nr = 4, nc = 8;
    // exp(+2 pi i c / nc): all weight at (0, nc - 1) forwards, at (0, 1) with the other flag.
    grid wave(nr * nc);
    for (int r = 0; r < nr; ++r)
        for (int c = 0; c < nc; ++c)
            wave[r * nc + c] = {std::cos(2 * std::numbers::pi * c / nc),
                                std::sin(2 * std::numbers::pi * c / nc)};
    grid f = wave;
    fft_2d(f.data(), f.data(), nr, nc, 0);
    for (int k = 0; k < nr * nc; ++k) {
        EXPECT_NEAR(f[k].re, k == nc - 1 ? nr * nc : 0.0, 1e-12) << k;
        EXPECT_NEAR(f[k].im, 0.0, 1e-12) << k;
    }
    f = wave;
    fft_2d(f.data(), f.data(), nr, nc, 1);
    for (int k = 0; k < nr * nc; ++k) EXPECT_NEAR(f[k].re, k == 1 ? 1.0 : 0.0, 1e-14) << k;

    grid delta(nr * nc, complex{0, 0});
    delta[0] = {1, 0};
    fft_2d(delta.data(), delta.data(), nr, nc, 0);
    for (auto e : delta) {
        EXPECT_EQ(e.re, 1.0);
        EXPECT_EQ(e.im, 0.0);
    }
    grid ones(nr * nc, complex{1, 0});
    fft_2d(ones.data(), ones.data(), nr, nc, 0);
    EXPECT_NEAR(ones[0].re, nr * nc, 1e-12);
    for (int k = 1; k < nr * nc; ++k) EXPECT_NEAR(cplx_abs(ones[k]), 0.0, 1e-12);

    complex single{3, -2};
    fft_2d(&single, &single, 1, 1, 0);
    EXPECT_EQ(single.re, 3.0);
    fft_2d(&single, &single, 1, 1, 1);
    EXPECT_EQ(single.im, -2.0);
}

TEST(Fft2d, RoundTripOfALargeGridAndSourceUntouched)
{
    const int nr = 64, nc = 128;
    const grid x = random_grid(nr * nc);
    grid y(x.size());
    fft_2d(x.data(), y.data(), nr, nc, 0);
    grid keep = y;
    grid z(x.size());
    fft_2d(y.data(), z.data(), nr, nc, 1);
    expect_near(y, keep, 0.0);  // the source of a copying transform is not changed
    expect_near(z, x, 1e-13);
}

// A stop function is called between blocks of rows and between groups of columns: while it
// answers 0 the transform is the same to the bit as without it; its first nonzero answer ends
// the transform and is returned.
int stop_calls = 0, stop_at = 0;
int counting_stop()
{
    ++stop_calls;
    return stop_calls == stop_at ? -9999 : 0;
}

TEST(Fft2d, AStopFunctionEndsTheTransformAndIsAskedOftenEnough)
{
    const int nr = 256, nc = 64;
    const grid x = random_grid(nr * nc);
    grid plain = x, polled = x;
    EXPECT_EQ(fft_2d(plain.data(), plain.data(), nr, nc, 0), 0);
    stop_calls = 0;
    stop_at = -1;  // never
    EXPECT_EQ(fft_2d(polled.data(), polled.data(), nr, nc, 0, 1, counting_stop), 0);
    expect_near(polled, plain, 0.0);
    // before every pass of 64 rows and before the columns
    EXPECT_GE(stop_calls, nr / 64 + 1);
    for (const int at : {1, 3, 5}) {
        grid stopped = x;
        stop_calls = 0;
        stop_at = at;
        EXPECT_EQ(fft_2d(stopped.data(), stopped.data(), nr, nc, 0, 1, counting_stop), -9999) << at;
        EXPECT_EQ(stop_calls, at);
    }
}

TEST(Fft2d, SizesThatAreNotPowersOfTwoChangeNothing)
{
    const int shapes[][2] = {{6, 8}, {8, 12}, {0, 4}, {4, -2}, {3, 3}};
    for (auto s : shapes) {
        grid x(96, complex{1.5, -0.5}), y(96, complex{7, 7});
        fft_2d(x.data(), y.data(), s[0], s[1], 0);
        fft_2d(x.data(), x.data(), s[0], s[1], 1);
        EXPECT_EQ(x[0].re, 1.5);
        EXPECT_EQ(y[0].re, 7.0);
        EXPECT_EQ(y[95].im, 7.0);
    }
}

}  // namespace

namespace {

// One output of the transform by its defining sum (sign +1 for direction 0).
complex direct_bin(const grid& x, int nr, int nc, int u, int v, int direction)
{
    const double sign = direction ? -1.0 : 1.0;
    double re = 0, im = 0;
    for (int r = 0; r < nr; ++r)
        for (int c = 0; c < nc; ++c) {
            const double ang = sign * 2 * std::numbers::pi *
                               (static_cast<double>(static_cast<long long>(r) * u % nr) / nr +
                                static_cast<double>(static_cast<long long>(c) * v % nc) / nc);
            const complex& e = x[static_cast<size_t>(r) * nc + c];
            re += e.re * std::cos(ang) - e.im * std::sin(ang);
            im += e.re * std::sin(ang) + e.im * std::cos(ang);
        }
    const double k = direction ? 1.0 / (static_cast<double>(nr) * nc) : 1.0;
    return {re * k, im * k};
}

}  // namespace

// Large arrays go through every part of the transform: the rows, the columns in blocks whose
// stages are taken depth first and two at a time (the block widths and depths differ with the
// thread count), and the pool. Sampled outputs against their defining sums, a plane wave that
// lands on one bin, and the same bits for any number of threads.
TEST(Fft2d, LargeArraysOnAnyNumberOfThreads)
{
    const int shapes[][2] = {{1024, 1024}, {2048, 256}, {256, 2048}, {4096, 8}, {512, 512}};
    for (auto s : shapes) {
        const int nr = s[0], nc = s[1];
        SCOPED_TRACE(std::to_string(nr) + " x " + std::to_string(nc));
        const grid x = random_grid(nr * nc);
        for (int direction : {0, 1}) {
            grid one = x;
            fft_2d(one.data(), one.data(), nr, nc, direction, 1);
            // a few bins, the corners and the middle among them: the sum of nr nc terms of
            // size 1 rounds to about sqrt(nr nc) 1e-16 each
            random_uniform(99);
            const double tol = (direction ? 1.0 / (double(nr) * nc) : 1.0) * 1e-9 * nr * nc;
            for (int k = 0; k < 6; ++k) {
                const int u = k == 0   ? 0
                              : k == 1 ? nr - 1
                              : k == 2 ? nr / 2
                                       : int(random_uniform(0) * nr) % nr;
                const int v = k == 0   ? 0
                              : k == 1 ? nc - 1
                              : k == 2 ? nc / 2
                                       : int(random_uniform(0) * nc) % nc;
                const complex d = direct_bin(x, nr, nc, u, v, direction);
                const complex f = one[static_cast<size_t>(u) * nc + v];
                EXPECT_NEAR(f.re, d.re, tol) << u << " " << v;
                EXPECT_NEAR(f.im, d.im, tol) << u << " " << v;
            }
            for (int threads : {2, 4, 15}) {
                grid many = x;
                fft_2d(many.data(), many.data(), nr, nc, direction, threads);
                EXPECT_EQ(std::memcmp(many.data(), one.data(), one.size() * sizeof(complex)), 0)
                    << threads << " threads";
            }
        }
        // exp(+2 pi i (a r / nr + b c / nc)) forwards: nr nc at (nr - a, nc - b), 0 elsewhere
        const int a = nr / 2 - 3, b = nc > 8 ? 5 : 1;
        grid wave(static_cast<size_t>(nr) * nc);
        for (int r = 0; r < nr; ++r)
            for (int c = 0; c < nc; ++c) {
                const double ang = 2 * std::numbers::pi * (double(r) * a / nr + double(c) * b / nc);
                wave[static_cast<size_t>(r) * nc + c] = {std::cos(ang), std::sin(ang)};
            }
        fft_2d(wave.data(), wave.data(), nr, nc, 0, 4);
        const size_t peak = static_cast<size_t>(nr - a) * nc + (nc - b);
        double largest_elsewhere = 0.0;
        for (size_t k = 0; k < wave.size(); ++k)
            if (k != peak) largest_elsewhere = std::max(largest_elsewhere, cplx_abs(wave[k]));
        EXPECT_NEAR(wave[peak].re, double(nr) * nc, 1e-8 * nr * nc);
        EXPECT_LT(largest_elsewhere, 1e-9 * nr * nc);
    }
}

// A pupil-like array, zero (+0.0) but for one element of one row, which lies in the row's last
// cache line or in its middle: the rows that are all zero are passed by, and the one that is
// not must still be transformed. x(r0, c0) = 1 transforms to exp(+2 pi i (r0 u / nr + c0 v /
// nc)), of modulus 1 everywhere; a row of negative zeros beside it changes nothing.
TEST(Fft2d, RowsOfZerosBesideOneElement)
{
    const int nr = 256, nc = 512;
    for (int c0 : {nc - 1, nc / 2 + 3, 0}) {
        SCOPED_TRACE(c0);
        const int r0 = 97;
        grid x(static_cast<size_t>(nr) * nc, complex{0.0, 0.0});
        x[static_cast<size_t>(r0) * nc + c0] = {1.0, 0.0};
        for (int c = 0; c < nc; ++c) x[static_cast<size_t>(r0 + 1) * nc + c] = {-0.0, -0.0};
        grid one = x;
        fft_2d(one.data(), one.data(), nr, nc, 0, 1);
        for (int u : {0, 1, 100, nr - 1})
            for (int v : {0, 7, nc / 2, nc - 1}) {
                const double ang =
                    2 * std::numbers::pi *
                    (static_cast<double>(r0 * u % nr) / nr + static_cast<double>(c0 * v % nc) / nc);
                const complex f = one[static_cast<size_t>(u) * nc + v];
                EXPECT_NEAR(f.re, std::cos(ang), 1e-12) << u << " " << v;
                EXPECT_NEAR(f.im, std::sin(ang), 1e-12) << u << " " << v;
            }
        for (int threads : {2, 4, 8}) {
            grid many = x;
            fft_2d(many.data(), many.data(), nr, nc, 0, threads);
            EXPECT_EQ(std::memcmp(many.data(), one.data(), one.size() * sizeof(complex)), 0)
                << threads << " threads";
        }
    }
}

// The transform is the textbook scheme to the bit, however its loops are arranged: a plain
// scalar transform written from the scheme alone (bit-reversal swaps, then stages of span 2, 4,
// 8, ..., the twiddle of each stage advanced from 1 by w <- w + (w w_pr - w_i w_pi, w_i w_pr +
// w_r w_pi) with w_pr = -2 sin^2(pi / s), w_pi = +-sin(2 pi / s), the half angles pi halved
// stage by stage; t = w x_j except where the twiddle is 1 in the stages of span 2 and 4, whose
// butterflies take t = x_j itself) gives the same bits for every shape, both directions and
// inputs with signed zeros.
namespace scheme {

void transform(complex* x, int n, size_t stride, int direction)
{
    for (int i = 0, j = 0; i < n; ++i) {
        if (j > i) std::swap(x[i * stride], x[j * stride]);
        int bit = n >> 1;
        while (bit >= 1 && (j & bit)) {
            j ^= bit;
            bit >>= 1;
        }
        j |= bit;
    }
    double half = 0.5 * std::numbers::pi;
    for (int span = 2; span <= n; span <<= 1, half *= 0.5) {
        const double sh = std::sin(half), st = std::sin(2.0 * half);
        const double wpr = -2.0 * sh * sh, wpi = direction ? -st : st;
        double wr = 1.0, wi = 0.0;
        for (int m = 0; m < span / 2; ++m) {
            for (int i = m; i < n; i += span) {
                complex& a = x[i * stride];
                complex& b = x[(i + span / 2) * stride];
                complex t = b;
                if (span > 4 || m > 0) t = {wr * b.re - wi * b.im, wr * b.im + wi * b.re};
                b = {a.re - t.re, a.im - t.im};
                a = {a.re + t.re, a.im + t.im};
            }
            const double w = wr;
            wr += wr * wpr - wi * wpi;
            wi += wi * wpr + w * wpi;
        }
    }
}

void fft_2d(grid& x, int nr, int nc, int direction)
{
    for (int r = 0; r < nr; ++r)
        transform(x.data() + static_cast<size_t>(r) * nc, nc, 1, direction);
    for (int c = 0; c < nc; ++c) transform(x.data() + c, nr, static_cast<size_t>(nc), direction);
    if (direction) {
        const double scale = 1.0 / static_cast<double>(x.size());
        for (auto& e : x) e = {e.re * scale, e.im * scale};
    }
}

}  // namespace scheme

TEST(Fft2d, TheTextbookSchemeToTheBit)
{
    // (rows of 16384 lie beyond the bit reversal's list of pairs and take its counter)
    const std::pair<int, int> shapes[] = {
        {1, 8},     {8, 1},     {2, 2},       {4, 4},     {2, 64},   {64, 2},
        {16, 256},  {256, 32},  {128, 128},   {512, 512}, {4, 4096}, {2048, 8},
        {2, 16384}, {256, 256}, {1024, 1024}, {64, 4096}, {4096, 64}};
    for (const auto& [nr, nc] : shapes)
        for (int direction : {0, 1})
            for (int threads : {1, 4}) {
                SCOPED_TRACE(std::to_string(nr) + " x " + std::to_string(nc) + " direction " +
                             std::to_string(direction) + " threads " + std::to_string(threads));
                grid x = random_grid(nr * nc);
                // signed zeros in some parts, and whole rows of zeros
                for (size_t k = 0; k < x.size(); k += 5) x[k].re = k % 2 ? -0.0 : 0.0;
                for (size_t k = 3; k < x.size(); k += 7) x[k].im = -0.0;
                for (int r = 0; r < nr; r += 3)
                    for (int c = 0; c < nc; ++c) x[static_cast<size_t>(r) * nc + c] = {0.0, 0.0};
                grid expected = x;
                scheme::fft_2d(expected, nr, nc, direction);
                fft_2d(x.data(), x.data(), nr, nc, direction, threads);
                EXPECT_EQ(std::memcmp(x.data(), expected.data(), x.size() * sizeof(complex)), 0);
            }
}

// With a stop function the rows go in passes of a part of the array each, the column blocks in
// groups; a row and the row of its reversed index may lie in different passes and on different
// threads. While the stop function answers 0 the result is the textbook scheme's to the bit.
TEST(Fft2d, TheTextbookSchemeToTheBitInPasses)
{
    const std::pair<int, int> shapes[] = {{1024, 64}, {512, 512}, {512, 16}};
    for (const auto& [nr, nc] : shapes)
        for (int threads : {1, 4}) {
            SCOPED_TRACE(std::to_string(nr) + " x " + std::to_string(nc) + " threads " +
                         std::to_string(threads));
            grid x = random_grid(nr * nc);
            for (int r = 0; r < nr; r += 5)
                for (int c = 0; c < nc; ++c) x[static_cast<size_t>(r) * nc + c] = {0.0, 0.0};
            grid expected = x;
            scheme::fft_2d(expected, nr, nc, 1);
            stop_calls = 0;
            stop_at = -1;  // never
            EXPECT_EQ(fft_2d(x.data(), x.data(), nr, nc, 1, threads, counting_stop), 0);
            EXPECT_GT(stop_calls, 2);
            EXPECT_EQ(std::memcmp(x.data(), expected.data(), x.size() * sizeof(complex)), 0);
        }
}
