// Measures of a point spread function grid (analysis/psf_fft.h): centroid, moments, peak and
// widths, encircled and ensquared energy, and the line spread function with its knife-edge
// distribution (also of the spot diagram's rays).
//
// Every measure of a grid works in a square window centred on the grid centre, of an odd width
// w: a width below 1 or from N on is N - 1, an even one the next smaller odd. Positions are in
// samples from the grid centre, x = c - N/2 to the right and y = N/2 - r upwards.
#pragma once

#include <functional>

// The window width that the measures use for the caller's w on an N x N grid.
int psf_window(int w, int N);

// Centroid (cx, cy) of the window in samples; (0, 0) when it holds nothing.
void psf_centroid(double** psf, double* cx, double* cy, int N, int w);

// Per axis: [0] centroid, [1] variance, [2] third and [3] fourth central moment, [4] mean
// absolute deviation, in powers of the sample.
void psf_moments(double** psf, double mx[5], double my[5], int N, int w);
// The same about a centroid (cx, cy) that psf_centroid gave for this grid and window.
void psf_moments_about(double** psf, double mx[5], double my[5], int N, int w, double cx,
                       double cy);
// psf_moments_about in parts that may run side by side, on any threads: each of the
// psf_moment_parts parts forms some of the sums over the window (each in the grid's order),
// and the moments are made from all of them: the same moments, bit for bit.
constexpr int psf_moment_parts = 3;
struct psf_moment_sums {
    double S = 0.0;               // of I
    double x[5] = {}, y[5] = {};  // of I d, I d^2, I d^3, I d^4 and |I d|
};
void psf_moment_sums_part(double** psf, int N, int w, double cx, double cy, int part,
                          psf_moment_sums& sums);
void psf_moments_from_sums(const psf_moment_sums& sums, double mx[5], double my[5], double cx,
                           double cy);

// The peak of the window (the first of equal maxima in row order) refined by the quadratic
// through its neighbours, its position in lens units from the grid centre, and the full widths
// at half the peak and at 1/e^2 of it along x and y, each side found by the quadratic through
// the three samples about the crossing.
struct psf_peak_widths {
    double fwhm_x = 0.0, fwhm_y = 0.0;
    double width_e2_x = 0.0, width_e2_y = 0.0;
    double peak_x = 0.0, peak_y = 0.0, peak_value = 0.0;
};
psf_peak_widths psf_peak_and_widths(double** psf, double spacing, int N, int w);

// psf_centroid and psf_peak_and_widths of one window in one pass over its samples: the same
// results, bit for bit.
struct psf_window_measures {
    double cx = 0.0, cy = 0.0;  // the centroid in samples
    psf_peak_widths peak;
};
psf_window_measures psf_centroid_peak_and_widths(double** psf, double spacing, int N, int w);

// The distance from sample i of the crossing of `level` by the quadratic through three samples
// a, b, c at positions 0, 1, 2: pair 0 the crossing lies between positions 0 and 1, pair 1
// between 1 and 2; inner the position of i. The fallback (the linear fraction) when the
// quadratic has no single root in that interval.
double level_crossing_fraction(double a, double b, double c, double level, int pair, int inner,
                               double fallback);

// What an energy curve of a sampled point spread function fills: count values of out, at the
// multiples 0, step, 2 step .. of a radius (encircled) or full width (ensquared) in samples,
// or of a fraction.
struct psf_energy_request {
    double* out = nullptr;
    int count = 0;
    double step = 0.0;
    // 0: out[k] is the fraction inside the radius or full width k step; otherwise out[k] is
    // the radius or full width, in samples, that holds the fraction k step
    int fraction_mode = 0;
    double efficiency = 1.0;  // multiplies the fractions when the set-up's `sdde` is on
    // when given, work of the caller's own in beside_parts parts, each on one thread (apart
    // from the grid, which they only read), that run beside the energy's sums over the pool
    // as more parts of them, after the centroid (when asked for) is found
    const std::function<void(int)>* beside = nullptr;
    int beside_parts = 1;
    // when given, the centre is the window's centroid (psf_centroid's, to the bit), found in
    // the energy's first pass over the grid and left here before `beside` runs; the centre
    // passed is then not read
    double* centroid = nullptr;
};

// Energy of the grid psf about the centre (cx, cy) in samples, inside the window of w samples
// of the N x N grid. The energy is that of the window's band-limited interpolant
// (analysis/band_limited_energy.h); with the "Debug" preference, whole samples counted into
// rings. 0, -10 or the failure of the spline.
int psf_encircled_energy(const psf_energy_request& request, double** psf, double cx, double cy,
                         int N, int w);
int psf_ensquared_energy(const psf_energy_request& request, double** psf, double cx, double cy,
                         int N, int w);

// What a line spread function (peak 1) and knife-edge distribution (final value 1) fill: count
// positions from lo to hi (lo = hi = 0 for the spot diagram: the rays' range), along y (direction
// 0) or x (1), the function there and, when asked, the distribution; peak receives the
// profile's maximum before it is normalised.
struct lsf_ked_request {
    double* pos = nullptr;
    double* lsf = nullptr;
    double* ked = nullptr;
    double* peak = nullptr;
    double lo = 0.0, hi = 0.0;
    int count = 0;
    int direction = 0;
    bool want_ked = true;
};
// Of the spot diagram's rays: a histogram of `bins` bins smoothed with a Gaussian of full width
// at half maximum `smoothing`, at a focus shift. 0, -10 or the failure of the spline.
int geometric_lsf_ked(const lsf_ked_request& request, double focus_shift, double smoothing,
                      int bins);
// The same of a grid: the window's rows (direction 0) or columns summed, about the centroid
// (cx, cy) in samples; w an adjusted window.
int psf_lsf_ked(const lsf_ked_request& request, double** psf, double spacing, double cx, double cy,
                int N, int w);

// The full width at 1/e^2 of the peak of a profile of n samples with the given step, each
// side's crossing of that level interpolated linearly between the two samples about it; 0 when
// a side does not fall below the level.
double profile_width_1e2(int n, double step, const double* values);
