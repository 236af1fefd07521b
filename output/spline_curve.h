// Interpolating cubic splines: second derivatives through n points, evaluation at one
// abscissa, and the curve drawn into the current graphic window. End slopes above 9.9e29 are
// not given: they are estimated from the end points.
#pragma once

constexpr double SPLINE_NO_SLOPE = 9.9e29;
// An end slope that asks for a natural end (second derivative 0) instead of an estimate.
constexpr double SPLINE_NATURAL_END = __builtin_inf();

// 0, -193 when the abscissae are not strictly increasing (y2 untouched), -10 without memory.
int spline_setup(const double* x, const double* y, int n, double slope_first, double slope_last,
                 double* y2);
// 0, or -193 when two equal abscissae are met. Outside the table the end values are given.
int spline_eval(const double* x, const double* y, const double* y2, int n, double at,
                double* result);
// Draws the spline with steps points per interval (swap: the points as (y, x)); 0.
int gr_spline_curve(const double* x, const double* y, const double* y2, int n, int steps, int swap);
