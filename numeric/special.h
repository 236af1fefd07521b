// Special functions: modified Bessel functions I0 and K0 (polynomial fits), Carlson's
// symmetric elliptic integrals and the incomplete integral of the third kind, and the gamma
// family (ln Gamma, n!, ln n!, binomial coefficients).
#pragma once

double bessel_i0(double x);
double bessel_k0(double x);  // x > 0

// Pi(phi, n, k) = integral 0..phi of dt / ((1 + n sin^2 t) sqrt(1 - k^2 sin^2 t)).
double elliptic_pi(double phi, double n, double k);
double carlson_rf(double x, double y, double z);            // -1.0 for invalid arguments
double carlson_rj(double x, double y, double z, double p);  // principal value for p < 0
double carlson_rc(double x, double y);                      // principal value for y < 0

double log_gamma(double x);   // x > 0
double factorial(int n);      // 0.0 for n < 0
double log_factorial(int n);  // 0.0 for n < 2
double binomial(int n, int k);
