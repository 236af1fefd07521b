#include "numeric/fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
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

// A stop function is called between blocks of rows and between the column passes: while it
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
    EXPECT_EQ(fft_2d(polled.data(), polled.data(), nr, nc, 0, counting_stop), 0);
    expect_near(polled, plain, 0.0);
    // at least once in the pass over the rows and once in each pass over the columns (log2 256)
    EXPECT_GE(stop_calls, 1 + 8);
    for (const int at : {1, 3, 5, 9}) {
        grid stopped = x;
        stop_calls = 0;
        stop_at = at;
        EXPECT_EQ(fft_2d(stopped.data(), stopped.data(), nr, nc, 0, counting_stop), -9999) << at;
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
