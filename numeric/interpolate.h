// Polynomial interpolation through a table (Neville's scheme), the library's one cubic spline,
// and rounding to a number of significant digits.
#pragma once

// Value at x of the polynomial through the n points (xa, ya). 0; -1 when n < 2 or two
// abscissae are equal; -10 when the work arrays cannot be allocated.
int poly_interpolate(const double* xa, const double* ya, int n, double x, double* y);

// Fits the spline through n points with strictly increasing x into the module state.
// 0; -193 when n < 2 or x is not strictly increasing; -10 out of memory. A failed fit leaves
// no spline.
int cubic_spline_fit(const double* x, const double* y, int n);

// Value and first derivative of the current spline at x; outside the table the end ordinate
// with slope 0. 0; -194 when no spline is current.
int cubic_spline_eval(double x, double* value, double* derivative);

// value rounded to n significant digits (n clamped to 1 .. 24) by printing it in exponent
// form and reading the text back.
double round_significant(double value, int n);
