/*
 * Arithmetic on complex values, in which the quotient, modulus and square root work with the ratio
 * of the smaller part to the larger, so that no large part is squared.
 */
#include "numeric/complex.h"

#include <cmath>

complex cplx_make(double re, double im) { return {re, im}; }
complex cplx_add(complex a, complex b) { return {a.re + b.re, a.im + b.im}; }
complex cplx_sub(complex a, complex b) { return {a.re - b.re, a.im - b.im}; }
complex cplx_conj(complex a) { return {a.re, -a.im}; }
complex cplx_scale(double x, complex a) { return {x * a.re, x * a.im}; }

complex cplx_mul(complex a, complex b)
{
    return {a.re * b.re - a.im * b.im, a.im * b.re + a.re * b.im};
}

complex cplx_div(complex a, complex b)
{
    // For 25 / (3 + 4i) the second form runs: r = 0.75, den = 6.25, giving 3 - 4i.
    if (std::fabs(b.re) >= std::fabs(b.im)) {
        double r = b.im / b.re;
        double den = b.re + r * b.im;
        return {(a.re + r * a.im) / den, (a.im - r * a.re) / den};
    }
    double r = b.re / b.im;
    double den = b.im + r * b.re;
    return {(a.re * r + a.im) / den, (a.im * r - a.re) / den};
}

double cplx_abs(double re, double im)
{
    double x = std::fabs(re), y = std::fabs(im);
    if (x == 0.0) return y;
    if (y == 0.0) return x;
    if (x > y) return x * std::sqrt(1.0 + (y / x) * (y / x));
    return y * std::sqrt(1.0 + (x / y) * (x / y));
}

double cplx_abs(complex a) { return cplx_abs(a.re, a.im); }

complex cplx_sqrt(complex a)
{
    // Zero would make both r and the later division by w 0 / 0.
    if (a.re == 0.0 && a.im == 0.0) return {0.0, 0.0};
    double x = std::fabs(a.re), y = std::fabs(a.im), w;
    if (x >= y) {
        double r = y / x;
        w = std::sqrt(x) * std::sqrt(0.5 * (1.0 + std::sqrt(1.0 + r * r)));
    } else {
        double r = x / y;
        w = std::sqrt(y) * std::sqrt(0.5 * (r + std::sqrt(1.0 + r * r)));
    }
    // The other part follows from 2 w times it being a.im: -3 + 4i has w = 2, giving 1 + 2i.
    if (a.re >= 0.0) return {w, a.im / (2.0 * w)};
    return {std::fabs(a.im) / (2.0 * w), a.im >= 0.0 ? w : -w};
}
