// The panel integral of the direct pupil integration and the Fresnel integrals it needs.
//
// Along a line of the sampling plane the integrand's amplitude varies slowly but its phase may
// wind through many radians between samples, so each panel fits both by quadratics in t and
// integrates
//     I = integral over [-1/2, 1/2] of (c0 + c1 t + c2 t^2) exp(i (d0 + d1 t + d2 t^2)) dt
// exactly (Fresnel integrals, for a strongly curved phase), by a power series of the curved
// part of the phase, or with the quadratic phase replaced by its weighted mean (nearly linear
// phase). Everything here is pure: the Fresnel table is built once and only read afterwards,
// so the evaluations may run on any number of threads.
#pragma once

#include "numeric/complex.h"

// I over [lo, hi] (the direct integration always asks for [-1/2, 1/2]); the method by the
// size of the coefficients: |d2| >= 0.55 the Fresnel form, otherwise the mean phase when
// |c2| <= 1 and it applies, else the series.
complex quadratic_segment_integral(double c0, double c1, double c2, double d0, double d1, double d2,
                                   double lo, double hi);

// The three methods, for the tests. The Fresnel form is exact over any [lo, hi]; the series
// gives half of I over [-a, a]; the mean phase gives I over [-|lo|, |lo|], or 0 with *failed
// -1 when the mean does not stand for the phase well enough (*failed 0 otherwise).
complex segment_integral_by_fresnel(double c0, double c1, double c2, double d0, double d1,
                                    double d2, double lo, double hi);
complex segment_integral_by_series(double c0, double c1, double c2, double d0, double d1, double d2,
                                   double a);
complex segment_integral_by_mean_phase(double c0, double c1, double c2, double d0, double d1,
                                       double d2, double lo, int* failed);

// FS(x) = sqrt(2/pi) integral_0^x sin(t^2) dt and FC(x) the same with cos: the standard
// Fresnel integrals taken at x sqrt(2/pi). A series near 0, a table with fourth-order Taylor
// steps up to 3.23 and the asymptotic expansion beyond; odd in x.
void fresnel_integrals(double x, double* FS, double* FC);
// The table branch (0.1 < x < 3.23) and the asymptotic one (x >= 3.23), for the tests.
void fresnel_by_table(double x, double* FS, double* FC);
void fresnel_asymptotic(double x, double* FS, double* FC);
// The table node r (1 .. 101) at x = 0.0325 (r - 1).
void fresnel_table_row(int r, double* FS, double* FC);
