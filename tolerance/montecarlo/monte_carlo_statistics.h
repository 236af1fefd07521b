// What a Monte Carlo tolerancing run draws and what it makes of its trials: the random
// deviates of its distribution codes, the statistics of a set of changes, their ascending
// sort with the trial each value came from, the value at a cumulative probability, and the
// width of the trial numbers in the names of the trial lens files.
#pragma once

#include <cstdint>
#include <vector>

// Distribution codes of the Monte Carlo command (any other value draws as uniform).
namespace mc_code {
enum : int { uniform = 0, truncated_gauss = 1, end_points = 2, per_kind = 10 };
}

// A deviate in [-1, 1] from the program's generator (random_uniform, random_gauss): code 1
// a Gaussian of sigma 1/2 cut at 2 sigma, code 2 exactly -1 or +1, otherwise uniform.
double mc_random_deviate(int code);
// A radius in [0, 1] of a two-dimensional deviate: code 1 a Rayleigh of sigma 1/2 cut at 2
// sigma, code 2 exactly 1, otherwise uniform over the unit disc.
double mc_random_radius(int code);

// The statistics of n changes; every value that is undefined for n (sigma and the moments
// for n < 2, the errors for n < 1 and n < 2) is 0.
struct mc_statistics {
    int n = 0;
    double mean = 0, sigma = 0, mean_error = 0, sigma_error = 0;
    double minimum = 0, maximum = 0;
    double mean_abs_deviation = 0, skewness = 0, kurtosis = 0;  // kurtosis less 3
};
mc_statistics mc_statistics_of(const double* values, int n);

// Sorts values[0..n-1] ascending in place; index_out (when not null) receives the position
// each sorted value had before, so that a report can name its trial. Equal values keep their
// order, so that a run is repeated exactly. 0, or -10 without memory (values unchanged).
int mc_sort_values(double* values, int n, int32_t* index_out);

// The cumulative probabilities of n >= 2 sorted values: i / (n - 1), by repeated addition.
std::vector<double> mc_cumulative_probabilities(int n);
// The value at cumulative probability q of n >= 2 ascending values with probabilities p: the
// parabola through the three nearest points where the parabolas of q's bracket keep the
// values rising across it, else the straight line; so the values never fall as q rises.
double mc_percentile(int n, const double* p, const double* values, double q);

// The printf format of the trial suffix for n trials: "_mc%1d" up to 10, "_mc%02d" up to
// 100, "_mc%03d" up to 1000, "_mc%04d" above (wider again beyond 10000 trials, so that every
// trial has a name of its own).
const char* mc_suffix_format(int n);
