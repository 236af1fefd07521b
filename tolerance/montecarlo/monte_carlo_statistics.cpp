#include "tolerance/montecarlo/monte_carlo_statistics.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numeric>

#include "numeric/interpolate.h"
#include "numeric/random.h"
#include "numeric/memory.h"
#include "messages/runtime_tables.h"

namespace {
constexpr double tiny = 1e-40;
}

double mc_random_deviate(int code)
{
    if (code == mc_code::truncated_gauss) {
        double g;
        do g = random_gauss(0);
        while (std::fabs(g) > 2.0);
        return 0.5 * g;
    }
    if (code == mc_code::end_points) return random_uniform(0) < 0.5 ? -1.0 : 1.0;
    return 2.0 * random_uniform(0) - 1.0;
}

double mc_random_radius(int code)
{
    if (code == mc_code::truncated_gauss) {
        double u;
        do u = random_uniform(0);
        while (u > 0.8646647167633873);  // 1 - e^-2: the radius stays within 2 sigma
        const double a = -2.0 * std::log(1.0 - u);
        return a <= 0.0 ? 0.0 : 0.5 * std::sqrt(a);
    }
    if (code == mc_code::end_points) return 1.0;
    const double u = random_uniform(0);
    return u <= 0.0 ? 0.0 : std::sqrt(u);
}

mc_statistics mc_statistics_of(const double* values, int n)
{
    mc_statistics s;
    s.n = n;
    if (n < 1) return s;
    double sum = 0.0, lo = 1e40, hi = -1e40;
    for (int i = 0; i < n; ++i) {
        sum += values[i];
        lo = std::min(lo, values[i]);
        hi = std::max(hi, values[i]);
    }
    s.mean = sum * (1.0 / n);
    s.minimum = lo;
    s.maximum = hi;
    if (n > 1) {
        double a = 0, b = 0, c = 0, d3 = 0, d4 = 0;
        for (int i = 0; i < n; ++i) {
            const double d = values[i] - s.mean;
            a += std::fabs(d);
            b += d;
            c += d * d;
            d3 += d * d * d;
            d4 += d * d * d * d;
        }
        s.mean_abs_deviation = a / n;
        const double v = (c - b * b / n) / (n - 1);
        if (v > 0) {
            s.sigma = std::sqrt(v);
            s.skewness = d3 / (n * s.sigma * v);
            s.kurtosis = d4 / (n * v * v) - 3.0;
        }
        s.sigma_error = s.sigma / std::sqrt(2.0 * n - 2.0);
    }
    s.mean_error = s.sigma / std::sqrt(static_cast<double>(n));
    return s;
}

int mc_sort_values(double* values, int n, int32_t* index_out)
{
    if (n < 1) return 0;
    std::vector<double> keys;
    std::vector<int32_t> order;
    try {
        keys.assign(values, values + n);
        order.resize(static_cast<size_t>(n));
    } catch (const std::bad_alloc&) {
        return msg_no_memory;
    }
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](int32_t a, int32_t b) { return keys[a] < keys[b]; });
    for (int i = 0; i < n; ++i) {
        values[i] = keys[order[i]];
        if (index_out) index_out[i] = order[i];
    }
    return 0;
}

std::vector<double> mc_cumulative_probabilities(int n)
{
    std::vector<double> p(static_cast<size_t>(std::max(n, 0)));
    const double step = n > 1 ? 1.0 / (n - 1) : 0.0;
    double acc = 0.0;
    for (double& v : p) {
        v = acc;
        acc += step;
    }
    return p;
}

namespace {

// The parabola through the points a, a + 1 and a + 2 at q, by the interpolation routine.
bool parabola_at(const double* p, const double* values, int a, double q, double* y)
{
    return poly_interpolate(p + a, values + a, 3, q, y) == 0;
}

// Whether the parabola through the points a, a + 1 and a + 2 does not fall anywhere between
// p[k] and p[k + 1]: its slope, linear in q, is not negative at either end.
bool parabola_rises(const double* p, const double* values, int a, int k)
{
    const double h0 = p[a + 1] - p[a], h1 = p[a + 2] - p[a + 1], h = p[a + 2] - p[a];
    if (h0 < tiny || h1 < tiny) return false;
    const double d0 = (values[a + 1] - values[a]) / h0, d1 = (values[a + 2] - values[a + 1]) / h1;
    const double c = (d1 - d0) / h;
    const auto slope = [&](double q) { return d0 + c * (2.0 * q - p[a] - p[a + 1]); };
    return slope(p[k]) >= 0.0 && slope(p[k + 1]) >= 0.0;
}

// Whether the parabolas that serve the bracket k (the one through the points k - 1 .. k + 1
// below the midpoint of p[k - 1] and p[k + 2], the one through k .. k + 2 above it) keep the
// values of the bracket rising: each rises across it and the upper does not start below
// where the lower ends. Then every value of the table lies on a curve that never falls,
// since both pass through the values at p[k] and p[k + 1].
bool parabolas_rise(int n, const double* p, const double* values, int k)
{
    if (k == 0) return parabola_rises(p, values, 0, 0);
    if (k == n - 2) return parabola_rises(p, values, k - 1, k);
    if (!parabola_rises(p, values, k - 1, k) || !parabola_rises(p, values, k, k)) return false;
    const double middle = std::clamp((p[k - 1] + p[k + 2]) / 2.0, p[k], p[k + 1]);
    double below, above;
    return parabola_at(p, values, k - 1, middle, &below) &&
           parabola_at(p, values, k, middle, &above) && below <= above;
}

}  // namespace

double mc_percentile(int n, const double* p, const double* values, double q)
{
    if (n < 1) return 0.0;
    if (q <= p[0] || n < 2) return values[0];
    if (q >= p[n - 1]) return values[n - 1];
    int k = 0;
    while (k < n - 2 && !(p[k] <= q && q <= p[k + 1])) ++k;
    if (n >= 3 && parabolas_rise(n, p, values, k)) {
        int a;
        if (k == 0) a = 0;
        else if (k == n - 2) a = k - 1;
        else a = p[k + 2] - q <= q - p[k - 1] ? k : k - 1;
        double y;
        if (parabola_at(p, values, a, q, &y) && y >= values[k] && y <= values[k + 1]) return y;
    }
    const double dp = p[k + 1] - p[k];
    if (dp < tiny) return values[k];
    return values[k] + (values[k + 1] - values[k]) * (q - p[k]) / dp;
}

const char* mc_suffix_format(int n)
{
    if (n <= 10) return "_mc%1d";
    if (n <= 100) return "_mc%02d";
    if (n <= 1000) return "_mc%03d";
    if (n <= 10000) return "_mc%04d";
    if (n <= 100000) return "_mc%05d";
    return "_mc%d";
}
