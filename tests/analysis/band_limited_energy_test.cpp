// The energies of many radii found in one loop over the pool are those of one radius at a time,
// bit for bit, with and without their slopes, for circles and squares, on one thread and on
// several; the caller's work beside them runs once. The spectrum's set-up is the same on any
// thread count.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "analysis/band_limited_energy.h"
#include "raytrace/batch_trace.h"

namespace {

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A 512 grid (its spectrum's sums go in several parts) with a noisy spot in the middle.
struct spot_grid {
    static constexpr int N = 512;
    std::vector<double> cells = std::vector<double>(std::size_t(N) * N, 0.0);
    std::vector<double*> rows = std::vector<double*>(std::size_t(N));
    spot_grid()
    {
        std::mt19937 random(5);
        std::uniform_real_distribution<double> noise(0.0, 0.01);
        for (int r = 0; r < N; ++r) {
            rows[std::size_t(r)] = &cells[std::size_t(r) * N];
            for (int c = 0; c < N; ++c) {
                const double x = c - N / 2 - 0.3, y = N / 2 - r + 0.2;
                rows[std::size_t(r)][c] = std::exp(-(x * x + y * y) / 18.0) + noise(random);
            }
        }
    }
};

TEST(BandLimitedEnergy, ManyRadiiAtOnceGiveTheBitsOfOneAtATime)
{
    spot_grid g;
    const std::vector<double> radii = {0.0, 0.5, 1.0, 2.75, 6.0, 13.5, 40.0, 101.0, -3.0};
    const int n = static_cast<int>(radii.size());
    for (const bool square : {false, true}) {
        SCOPED_TRACE(square ? "square" : "circle");
        set_trace_thread_count(1);
        window_spectrum s;
        ASSERT_EQ(window_spectrum_setup(s, g.rows.data(), spot_grid::N, 201, 0.4, -0.1, square), 0);
        std::vector<double> alone(radii.size()), alone_slope(radii.size()), plain(radii.size());
        for (int i = 0; i < n; ++i) {
            alone[std::size_t(i)] =
                window_energy_inside(s, radii[std::size_t(i)], &alone_slope[std::size_t(i)]);
            plain[std::size_t(i)] = window_energy_inside(s, radii[std::size_t(i)]);
        }
        for (const int threads : {1, 4, 7}) {
            SCOPED_TRACE(threads);
            set_trace_thread_count(threads);
            std::vector<double> e(radii.size()), d(radii.size()), f(radii.size());
            int beside_runs = 0;
            const std::function<void()> beside = [&] { ++beside_runs; };
            window_energies_inside(s, radii.data(), n, e.data(), d.data(), &beside);
            window_energies_inside(s, radii.data(), n, f.data());
            EXPECT_EQ(beside_runs, 1);
            for (int i = 0; i < n; ++i) {
                EXPECT_TRUE(same_bits(e[std::size_t(i)], alone[std::size_t(i)])) << i;
                EXPECT_TRUE(same_bits(d[std::size_t(i)], alone_slope[std::size_t(i)])) << i;
                EXPECT_TRUE(same_bits(f[std::size_t(i)], plain[std::size_t(i)])) << i;
            }
        }
        // no radius: the work beside still runs
        int beside_runs = 0;
        const std::function<void()> beside = [&] { ++beside_runs; };
        window_energies_inside(s, nullptr, 0, nullptr, nullptr, &beside);
        EXPECT_EQ(beside_runs, 1);
    }
    set_trace_thread_count(0);
}

// The spectrum's frequency radii and its sums on them, made over the pool when the grid size
// changes (the list of another size made in between), are the same on any thread count.
TEST(BandLimitedEnergy, SpectrumSetUpIsTheSameOnAnyThreadCount)
{
    spot_grid g;
    // the middle 256 x 256 of the same grid, a spectrum of half size 128
    std::vector<double*> small(256);
    for (int r = 0; r < 256; ++r) small[std::size_t(r)] = g.rows[std::size_t(r + 128)] + 128;
    const auto made = [&](int threads) {
        set_trace_thread_count(threads);
        window_spectrum before, s;
        EXPECT_EQ(window_spectrum_setup(before, small.data(), 256, 201, 0.4, -0.1, false), 0);
        // (the radii are the list the thread keeps: taken before the next size replaces it)
        std::vector<double> cells(before.radius.begin(), before.radius.end());
        cells.insert(cells.end(), before.weight.begin(), before.weight.end());
        EXPECT_EQ(window_spectrum_setup(s, g.rows.data(), spot_grid::N, 401, 0.4, -0.1, false), 0);
        cells.insert(cells.end(), s.radius.begin(), s.radius.end());
        cells.insert(cells.end(), s.weight.begin(), s.weight.end());
        return cells;
    };
    const std::vector<double> one = made(1);
    for (const int threads : {4, 7}) {
        const std::vector<double> many = made(threads);
        ASSERT_EQ(many.size(), one.size()) << threads;
        EXPECT_EQ(std::memcmp(many.data(), one.data(), one.size() * sizeof(double)), 0) << threads;
    }
    set_trace_thread_count(0);
}

}  // namespace
