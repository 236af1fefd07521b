// Complex numbers as two doubles (real part, then imaginary part), passed and returned by
// value, and the root finder for polynomials with complex coefficients.
#pragma once

struct complex {
    double re;
    double im;
};

complex cplx_make(double re, double im);
complex cplx_add(complex a, complex b);
complex cplx_sub(complex a, complex b);
complex cplx_mul(complex a, complex b);
complex cplx_conj(complex a);
complex cplx_div(complex a, complex b);  // Smith's method; b = 0 is the caller's to avoid
double cplx_abs(double re, double im);   // modulus without overflow
double cplx_abs(complex a);
complex cplx_sqrt(complex a);  // principal root, 0 for 0
complex cplx_scale(double x, complex a);

// Laguerre's method from x on the polynomial a[0] + a[1] z + ... + a[m] z^m; x is replaced by
// the root found (or the last iterate after 80 steps), *iterations by the step count.
void laguerre_root(const complex* a, int m, complex* x, int* iterations);

// All m roots of the polynomial a[0 .. m] into roots[1 .. m] (roots[0] is not written), by
// Laguerre's method with deflation, polished on the full polynomial when polish is nonzero,
// sorted by increasing real part. Out of memory: message -10 through numeric_error_hook and
// the roots are not written.
void poly_roots_complex(const complex* a, int m, complex* roots, int polish);
