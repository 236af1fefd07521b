// The deviates, statistics, sort and percentiles of Monte Carlo tolerancing.
#include "tolerance/montecarlo/monte_carlo_statistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "numeric/random.h"

namespace {

struct moments {
    double mean, sd, mean_abs, mean_sq, lo, hi;
};

template <class F>
moments sample(F draw, int n)
{
    double s = 0, s2 = 0, a = 0, lo = 1e9, hi = -1e9;
    for (int i = 0; i < n; ++i) {
        const double v = draw();
        s += v;
        s2 += v * v;
        a += std::fabs(v);
        lo = std::fmin(lo, v);
        hi = std::fmax(hi, v);
    }
    const double m = s / n;
    return {m, std::sqrt(s2 / n - m * m), a / n, s2 / n, lo, hi};
}

// Independent: the standard deviation of a uniform deviate on [-1, 1] is 1/sqrt(3); of a
// normal of sigma 1/2 cut at 2 sigma 0.5 sqrt(1 - 4 phi(2) / (2 Phi(2) - 1)) = 0.4398128; the
// radius 0.5 sqrt(-2 ln(1 - u)), u uniform below 1 - e^-2, has the means 0.535246 and
// 0.343482 (midpoint quadrature in python3); sqrt(u) has the means 2/3 and 1/2.
TEST(MonteCarloDeviates, DistributionsHaveTheirMoments)
{
    constexpr int n = 100000;
    random_uniform(12345);
    const moments g = sample([] { return mc_random_deviate(mc_code::truncated_gauss); }, n);
    EXPECT_NEAR(g.sd, 0.4398128, 0.003);
    EXPECT_GE(g.lo, -1.0);
    EXPECT_LE(g.hi, 1.0);
    const moments u = sample([] { return mc_random_deviate(mc_code::uniform); }, n);
    EXPECT_NEAR(u.sd, 0.5773503, 0.003);
    const moments other = sample([] { return mc_random_deviate(7); }, n);
    EXPECT_NEAR(other.sd, 0.5773503, 0.003) << "any other code draws as uniform";
    const moments rg = sample([] { return mc_random_radius(mc_code::truncated_gauss); }, n);
    EXPECT_NEAR(rg.mean, 0.535246, 0.003);
    EXPECT_NEAR(rg.mean_sq, 0.343482, 0.003);
    EXPECT_GE(rg.lo, 0.0);
    EXPECT_LE(rg.hi, 1.0);
    const moments ru = sample([] { return mc_random_radius(mc_code::uniform); }, n);
    EXPECT_NEAR(ru.mean, 2.0 / 3.0, 0.003);
    EXPECT_NEAR(ru.mean_sq, 0.5, 0.003);
    const moments e = sample([] { return mc_random_deviate(mc_code::end_points); }, 1000);
    EXPECT_EQ(e.mean_abs, 1.0);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(mc_random_radius(mc_code::end_points), 1.0);
}

TEST(MonteCarloDeviates, ASeedRepeatsTheSequence)
{
    random_gauss(7);  // restarts the generator and the pair of the normal deviates
    double first[5];
    for (double& v : first) v = mc_random_deviate(mc_code::truncated_gauss);
    random_gauss(7);
    for (const double v : first) EXPECT_EQ(mc_random_deviate(mc_code::truncated_gauss), v);
}

// Independent: the unit table {1, 2, 3, 4, 10} by hand: deviations -3, -2, -1, 0, 6; variance
// 50 / 4; third and fourth moment sums 180 and 1394.
TEST(MonteCarloStatistics, UnitTable)
{
    const double v[5] = {1, 2, 3, 4, 10};
    const mc_statistics s = mc_statistics_of(v, 5);
    EXPECT_DOUBLE_EQ(s.mean, 4.0);
    EXPECT_NEAR(s.sigma, 3.535533906, 1e-9);
    EXPECT_NEAR(s.mean_error, 1.581138830, 1e-9);
    EXPECT_NEAR(s.sigma_error, 1.25, 1e-12);
    EXPECT_NEAR(s.mean_abs_deviation, 2.4, 1e-12);
    EXPECT_NEAR(s.skewness, 0.814587012, 1e-9);
    EXPECT_NEAR(s.kurtosis, -1.21568, 1e-12);
    EXPECT_EQ(s.minimum, 1.0);
    EXPECT_EQ(s.maximum, 10.0);
    const mc_statistics one = mc_statistics_of(v + 4, 1);
    EXPECT_EQ(one.mean, 10.0);
    EXPECT_EQ(one.sigma, 0.0);
    EXPECT_EQ(one.sigma_error, 0.0);
    EXPECT_EQ(one.kurtosis, 0.0);
    const double same[3] = {2, 2, 2};
    const mc_statistics flat = mc_statistics_of(same, 3);
    EXPECT_EQ(flat.sigma, 0.0);
    EXPECT_EQ(flat.skewness, 0.0);
    EXPECT_FALSE(std::isnan(flat.kurtosis));
}

// Independent: p = 0, 1/4, 1/2, 3/4, 1; q 0.1 and 0.3 lie on the straight parabola through
// the first three points; 0.9 on the parabola through (0.5, 3), (0.75, 4), (1, 10), which is
// 7.0 there (Lagrange form by hand).
TEST(MonteCarloStatistics, Percentiles)
{
    const double v[5] = {1, 2, 3, 4, 10};
    const std::vector<double> p = mc_cumulative_probabilities(5);
    const struct {
        double q, expected;
    } cases[] = {{0.1, 1.4}, {0.3, 2.2}, {0.5, 3.0}, {0.6, 3.4},
                 {0.9, 7.0}, {0.0, 1.0}, {1.0, 10.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.q);
        EXPECT_NEAR(mc_percentile(5, p.data(), v, c.q), c.expected, 1e-12);
    }
    const double two[2] = {1, 3};
    const std::vector<double> p2 = mc_cumulative_probabilities(2);
    EXPECT_NEAR(mc_percentile(2, p2.data(), two, 0.5), 2.0, 1e-15);
    EXPECT_NEAR(mc_percentile(2, p2.data(), two, 0.25), 1.5, 1e-15);
    // A parabola that overshoots the bracketing values gives way to the straight line.
    const double steep[3] = {0, 0.1, 10};
    const std::vector<double> p3 = mc_cumulative_probabilities(3);
    const double y = mc_percentile(3, p3.data(), steep, 0.25);
    EXPECT_GE(y, 0.0);
    EXPECT_LE(y, 0.1);
    // Above the midpoint of 0.25 and 1 the parabola through (0.5, 3), (0.75, 4), (1, 10)
    // would serve 0.65 with 3 + 4 (0.15) - 40 (0.15)(0.1) = 3.0, below the 3.4 at 0.6: the
    // bracket takes the straight line, 3.6.
    EXPECT_NEAR(mc_percentile(5, p.data(), v, 0.65), 3.6, 1e-12);
}

// The table of a run never falls, whatever the trials: sorted changes drawn from 10 seeds
// (skewed, as merit changes are, and with ties), 5, 20 and 50 of them, read at every
// thousandth of the cumulative probability.
TEST(MonteCarloStatistics, PercentilesNeverFall)
{
    for (const int n : {5, 20, 50}) {
        for (int seed = 1; seed <= 10; ++seed) {
            SCOPED_TRACE(std::to_string(n) + " trials, seed " + std::to_string(seed));
            random_gauss(seed);
            std::vector<double> v(static_cast<size_t>(n));
            for (double& x : v) {
                const double d = mc_random_deviate(mc_code::truncated_gauss);
                x = std::round(1e4 * d * d * std::fabs(d)) / 1e4;
            }
            ASSERT_EQ(mc_sort_values(v.data(), n, nullptr), 0);
            const std::vector<double> p = mc_cumulative_probabilities(n);
            double last = mc_percentile(n, p.data(), v.data(), 0.0);
            EXPECT_EQ(last, v.front());
            for (int i = 1; i <= 1000; ++i) {
                const double now = mc_percentile(n, p.data(), v.data(), i / 1000.0);
                ASSERT_GE(now, last) << "at " << i / 10.0 << " %";
                last = now;
            }
            EXPECT_NEAR(last, v.back(), 1e-12);
        }
    }
}

TEST(MonteCarloStatistics, SortKeepsTheTrialOfEveryValueBeyond16Bits)
{
    constexpr int n = 40000;
    std::vector<double> v(n);
    for (int i = 0; i < n; ++i) v[i] = -static_cast<double>(i);
    std::vector<int32_t> index(n);
    ASSERT_EQ(mc_sort_values(v.data(), n, index.data()), 0);
    EXPECT_EQ(v.front(), -(n - 1.0));
    EXPECT_EQ(index.front(), n - 1);
    EXPECT_EQ(index.back(), 0);
    for (int i = 1; i < n; ++i) ASSERT_LE(v[i - 1], v[i]);
}

TEST(MonteCarloStatistics, TrialFileSuffixes)
{
    const struct {
        int n, trial;
        const char* name;
    } cases[] = {{10, 9, "_mc9"},       {11, 0, "_mc00"},     {11, 10, "_mc10"},
                 {101, 5, "_mc005"},    {1001, 7, "_mc0007"}, {1000, 999, "_mc999"},
                 {40000, 7, "_mc00007"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, mc_suffix_format(c.n), c.trial);
        EXPECT_EQ(std::string(buffer), c.name);
    }
}

}  // namespace
