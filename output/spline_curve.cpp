/*
 * Interpolates points with cubic splines and draws the result. Setup solves a tridiagonal system
 * for the second derivatives; evaluation and drawing both put that table into the same interval
 * formula, so it must have been filled from the same x and y beforehand. End slopes that are not
 * given come from a polynomial through the nearest points. Nothing is remembered between calls.
 */
#include "output/spline_curve.h"

#include <new>
#include <vector>

#include "output/graphics_context.h"
#include "messages/math.h"
#include "messages/runtime_tables.h"

namespace {

// Derivative at x[at] of the polynomial through the m points starting at x[first].
double end_slope(const double* x, const double* y, int first, int m, int at)
{
    // Adds up y[j] times the slope of each basis polynomial, by the product rule: every inner
    // product leaves out one factor. For (0,0), (1,1), (2,4) at x = 0 the terms are 0, 2 and -2,
    // so the slope is 0.
    double slope = 0;
    const double t = x[at];
    for (int j = first; j < first + m; ++j) {
        // derivative of the Lagrange basis polynomial j at t
        double denominator = 1;
        for (int k = first; k < first + m; ++k)
            if (k != j) denominator *= x[j] - x[k];
        double numerator = 0;
        for (int skip = first; skip < first + m; ++skip) {
            if (skip == j) continue;
            double product = 1;
            for (int k = first; k < first + m; ++k)
                if (k != j && k != skip) product *= t - x[k];
            numerator += product;
        }
        slope += y[j] * numerator / denominator;
    }
    return slope;
}

double estimated_slope(const double* x, const double* y, int n, bool last)
{
    const int at = last ? n - 1 : 0;
    // Starting above the limit sends n = 3 straight to the three-point estimate. The negated
    // comparison also lets a NaN from four points fall through to it.
    double s = SPLINE_NO_SLOPE * 2;
    if (n >= 4) s = end_slope(x, y, last ? n - 4 : 0, 4, at);
    if (!(s <= SPLINE_NO_SLOPE)) s = end_slope(x, y, last ? n - 3 : 0, 3, at);
    return s;
}

double interval_value(const double* x, const double* y, const double* y2, int lo, int hi, double at)
{
    const double h = x[hi] - x[lo];
    const double a = (x[hi] - at) / h, b = (at - x[lo]) / h;
    return a * y[lo] + b * y[hi] +
           ((a * a * a - a) * y2[lo] + (b * b * b - b) * y2[hi]) * h * h / 6;
}

}  // namespace

int spline_setup(const double* x, const double* y, int n, double slope_first, double slope_last,
                 double* y2)
{
    if (n < 3) {
        for (int i = 0; i < n; ++i) y2[i] = 0;
        return 0;
    }
    for (int i = 1; i < n; ++i)
        if (!(x[i] > x[i - 1])) return msg_spline_needs_least_two_points;
    std::vector<double> u, q;  // y2 is written only once the result is known
    try {
        u.resize(static_cast<std::size_t>(n));
        q.resize(static_cast<std::size_t>(n));
    } catch (const std::bad_alloc&) {
        return msg_no_memory;
    }
    double s = slope_first <= SPLINE_NO_SLOPE      ? slope_first
               : slope_first == SPLINE_NATURAL_END ? SPLINE_NATURAL_END
                                                   : estimated_slope(x, y, n, false);
    // An estimate that is still too large or NaN is treated like a requested natural end.
    if (!(s <= SPLINE_NO_SLOPE)) {
        q[0] = u[0] = 0;
    } else {
        q[0] = -0.5;
        u[0] = (3 / (x[1] - x[0])) * ((y[1] - y[0]) / (x[1] - x[0]) - s);
    }
    // Forward elimination. Increasing abscissae keep sig between 0 and 1 and q between -0.5 and 0,
    // so p stays above 1.5 and can be divided by.
    for (int i = 1; i <= n - 2; ++i) {
        const double sig = (x[i] - x[i - 1]) / (x[i + 1] - x[i - 1]);
        const double p = sig * q[i - 1] + 2;
        q[i] = (sig - 1) / p;
        u[i] = (y[i + 1] - y[i]) / (x[i + 1] - x[i]) - (y[i] - y[i - 1]) / (x[i] - x[i - 1]);
        u[i] = (6 * u[i] / (x[i + 1] - x[i - 1]) - sig * u[i - 1]) / p;
    }
    double qn = 0, un = 0;
    const double t = slope_last <= SPLINE_NO_SLOPE      ? slope_last
                     : slope_last == SPLINE_NATURAL_END ? SPLINE_NATURAL_END
                                                        : estimated_slope(x, y, n, true);
    if (t <= SPLINE_NO_SLOPE) {
        qn = 0.5;
        un = (3 / (x[n - 1] - x[n - 2])) * (t - (y[n - 1] - y[n - 2]) / (x[n - 1] - x[n - 2]));
    }
    q[n - 1] = (un - qn * u[n - 2]) / (qn * q[n - 2] + 1);
    // Back substitution, which needs q[n - 1] first. With x = 0, 1, 2, y = 0, 1, 0 and natural
    // ends, q[1] = -0.25 and u[1] = -3 give 0, -3, 0.
    for (int k = n - 2; k >= 0; --k) q[k] = q[k] * q[k + 1] + u[k];
    for (int i = 0; i < n; ++i) y2[i] = q[i];
    return 0;
}

int spline_eval(const double* x, const double* y, const double* y2, int n, double at,
                double* result)
{
    if (n < 1) return msg_spline_needs_least_two_points;
    if (at > x[n - 1]) {
        *result = y[n - 1];
        return 0;
    }
    if (at < x[0]) {
        *result = y[0];
        return 0;
    }
    // Without this, lo and hi would both be 0 and a single point would be reported as equal
    // abscissae.
    if (n == 1) {
        *result = y[0];
        return 0;
    }
    int lo = 0, hi = n - 1;
    while (hi - lo > 1) {
        const int mid = (hi + lo) / 2;
        if (x[mid] <= at) lo = mid;
        else hi = mid;
    }
    if (x[hi] - x[lo] == 0) return msg_spline_needs_least_two_points;
    *result = interval_value(x, y, y2, lo, hi, at);
    return 0;
}

int gr_spline_curve(const double* x, const double* y, const double* y2, int n, int steps, int swap)
{
    if (n < 1) return 0;
    auto to = [swap](void (*op)(double, double), double a, double b) {
        if (swap) op(b, a);
        else op(a, b);
    };
    to(gr_move, x[0], y[0]);
    for (int i = 1; i < n; ++i) {
        const double h = x[i] - x[i - 1];
        if (h == 0) continue;
        // Stops short of the interval's end, which the next interval draws as its own start; the
        // last point is drawn after the loop.
        for (int s = 0; s < steps; ++s) {
            const double at = x[i - 1] + s * h / steps;
            to(gr_draw, at, interval_value(x, y, y2, i - 1, i, at));
        }
    }
    to(gr_draw, x[n - 1], y[n - 1]);
    gr_update(0);
    return 0;
}
