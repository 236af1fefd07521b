/*
 * Integrates a quadratic amplitude times a quadratic phase over a short interval.
 * quadratic_segment_integral picks the method: the Fresnel form for a strongly curved phase,
 * otherwise the cheap mean-phase estimate, with the power series as fallback when that estimate
 * declines. The Fresnel form completes the square and takes differences of fresnel_integrals,
 * which chooses among a leading-term formula, a table and an asymptotic expansion by the size of
 * its argument. The other two methods work from moments of t^m cos and t^m sin over half the
 * interval, so they need limits symmetric about 0.
 */
#include "analysis/panel_integrals.h"

#include <array>
#include <cmath>

namespace {

constexpr double two_pi = 2.0 * M_PI;
constexpr double root_two_over_pi = 0.7978845608028654;  // sqrt(2/pi)
constexpr double table_step = 0.0325;
constexpr int table_rows = 102;  // rows 1 .. 101 hold x = 0 .. 3.25; row 0 is not used

// The Fresnel integrals at the table nodes, by the trapezoid rule with 13 steps of 0.0025 per
// node spacing.
struct fresnel_table {
    std::array<double, table_rows> fs{}, fc{};
    fresnel_table()
    {
        constexpr double h = 0.0025;
        // The previous values start as the integrands at t = 0, where the sine is 0 and the cosine
        // 1.
        double s = 0.0, c = 0.0, s_prev = 0.0, c_prev = root_two_over_pi;
        int step = 0;
        // Row 1 keeps its initial zeros, the integrals at x = 0. The 13 steps of h must add up to
        // table_step, or the nodes would no longer match the x that fresnel_by_table assigns them.
        for (int row = 2; row < table_rows; ++row) {
            for (int k = 0; k < 13; ++k) {
                ++step;
                const double t = step * h;
                const double s_now = root_two_over_pi * std::sin(t * t);
                const double c_now = root_two_over_pi * std::cos(t * t);
                s += (s_now + s_prev) * (h / 2);
                c += (c_now + c_prev) * (h / 2);
                s_prev = s_now;
                c_prev = c_now;
            }
            fs[row] = s;
            fc[row] = c;
        }
    }
};

const fresnel_table& table()
{
    // A function-local static is initialised once even when several threads make the first call
    // together.
    static const fresnel_table t;
    return t;
}

// Near 0 the series avoids 0 / 0.
double sinc(double x) { return std::fabs(x) < 1e-5 ? 1.0 - x * x / 6.0 : std::sin(x) / x; }

complex rotate(double re, double im, double phase)
{
    const double c = std::cos(phase), s = std::sin(phase);
    return {re * c - im * s, re * s + im * c};
}

// s times the integral over [0, 1] of t^(m-1) cos(p q t): the power series of the cosine,
// ended once a term falls below 0.001 m, at most 13 terms.
double cosine_moment_series(int m, double p, double q, double s)
{
    const double x = p * q;
    if (std::fabs(x) < 0.0001) return s / m;
    double sum = 0.0, power = 1.0, factorial = 1.0;
    for (int j = 0; j <= 12; ++j) {
        if (j > 0) {
            power *= -x * x;
            // Builds (2j)! two factors at a time: 1 * 2 = 2 for j = 1, then 3 * 4 more makes 24.
            // With m = 1 and x = 0.5 the terms are 1, -0.04167 and 0.00052, and the sum stops
            // there at 0.95885.
            factorial *= (2.0 * j - 1.0) * (2.0 * j);
        }
        const double term = power / (factorial * (2 * j + m));
        sum += term;
        if (std::fabs(term) / m < 0.001) break;
    }
    return s * sum;
}

// C0, C2, C4 (cosine) and S1, S3 (sine) moments of t^m over [0, a] at the frequency b.
void cos_sin_moments(double a, double b, double* C0, double* C2, double* C4, double* S1, double* S3)
{
    const double u = a * b;
    const double a2 = a * a, a3 = a2 * a, a5 = a3 * a2;
    // The closed forms come from integration by parts and divide by b squared; for small u they
    // would subtract nearly equal numbers, and at b = 0 divide by zero, so the power series in u
    // take over below 0.5. The order of the assignments matters, as C4 and S1 use C2, and S3 uses
    // C4.
    if (std::fabs(u) >= 0.5) {
        const double s = sinc(u), c = std::cos(u), ib2 = 1.0 / (b * b);
        *C0 = a * s;
        *C2 = a3 * s + 2.0 * ib2 * a * c - 2.0 * ib2 * a * s;
        *C4 = 4.0 * ib2 * a3 * c + a5 * s - 12.0 * ib2 * *C2;
        *S1 = (a3 * s - *C2) * b / 2.0;
        *S3 = (a5 * s - *C4) * b / 4.0;
        return;
    }
    const double v = u * u, v2 = v * v, v3 = v2 * v;
    *C0 = a * (1.0 - v / 6.0 + v2 / 120.0 - v3 / 5040.0);
    *C2 = a3 * (1.0 / 3.0 - v / 10.0 + v2 / 168.0 - v3 / 6480.0);
    *C4 = a5 * (1.0 / 5.0 - v / 14.0 + v2 / 216.0 - v3 / 7920.0);
    *S1 = (a2 * u / 3.0) * (1.0 - v / 10.0 + v2 / 280.0 - v3 / 15120.0);
    *S3 = a2 * a2 * u * (1.0 / 5.0 - v / 42.0 + v2 / 1080.0 - v3 / 55440.0);
}

}  // namespace

void fresnel_table_row(int r, double* FS, double* FC)
{
    *FS = table().fs[static_cast<size_t>(r)];
    *FC = table().fc[static_cast<size_t>(r)];
}

void fresnel_by_table(double x, double* FS, double* FC)
{
    // Picks the nearest node, so |h| is at most about half a step: x = 0.1 gives i = 4, xi =
    // 0.0975 and h = 0.0025. x must not be negative, and i must stay within the table.
    const int i = static_cast<int>(std::floor(x * (1.0 / table_step) + 1.5));
    const double xi = (i - 1) * table_step, h = x - xi;
    const double s = root_two_over_pi * std::sin(xi * xi), c = root_two_over_pi * std::cos(xi * xi);
    // Taylor expansion about the node; the derivatives of the integrals are the integrands s and
    // c, so no further table columns are needed.
    const double xi2 = xi * xi, h2 = h * h, h3 = h2 * h, h4 = h3 * h;
    *FS = table().fs[static_cast<size_t>(i)] + s * h + xi * c * h2 +
          (c - 2.0 * xi2 * s) * h3 / 3.0 - (3.0 * s + 2.0 * xi2 * c) * xi * h4 / 6.0;
    *FC = table().fc[static_cast<size_t>(i)] + c * h - xi * s * h2 -
          (s + 2.0 * xi2 * c) * h3 / 3.0 + (2.0 * xi2 * s - 3.0 * c) * xi * h4 / 6.0;
}

void fresnel_asymptotic(double x, double* FS, double* FC)
{
    const double theta = std::fmod(x * x, two_pi);
    const double f = 1.0 / (std::sqrt(two_pi) * x);
    // The coefficients 1, 3, 15, 105, 945, 10395 are products of odd numbers and outgrow the
    // powers of w when x is small, which is why this form is kept for large positive x. Both
    // integrals tend to 0.5.
    const double w = 0.5 / (x * x), w2 = w * w;
    const double P = 1.0 - 3.0 * w2 + 105.0 * w2 * w2 - 10395.0 * w2 * w2 * w2;
    const double Q = w - 15.0 * w2 * w + 945.0 * w2 * w2 * w;
    *FS = 0.5 - f * (P * std::cos(theta) + Q * std::sin(theta));
    *FC = 0.5 + f * (P * std::sin(theta) - Q * std::cos(theta));
}

void fresnel_integrals(double x, double* FS, double* FC)
{
    const double ax = std::fabs(x);
    if (ax <= 1e-6) {
        *FS = *FC = 0.0;
        return;
    }
    // Leading terms of the two power series. They use the signed x, so the result is already odd
    // and can return before the sign change below.
    if (ax <= 0.1) {
        *FS = 0.797884561 * x * x * x / 3.0;
        *FC = 0.797884561 * x;
        return;
    }
    if (ax < 3.23) fresnel_by_table(ax, FS, FC);
    else fresnel_asymptotic(ax, FS, FC);
    if (x < 0) {
        *FS = -*FS;
        *FC = -*FC;
    }
}

complex segment_integral_by_fresnel(double c0, double c1, double c2, double d0, double d1,
                                    double d2, double lo, double hi)
{
    // Complete the square of the phase: d2 (t + t0)^2 + phi0.
    const double t0 = d1 / (2.0 * d2), phi0 = d0 - t0 * t0 * d2;
    // Dividing by sigma needs d2 to be nonzero. sg carries the sign of d2: the integrals are taken
    // for a positive curvature and their imaginary part is flipped for a negative one.
    const double sigma = std::sqrt(std::fabs(d2)), sg = d2 > 0 ? 1.0 : -1.0;
    // The amplitude about s = t + t0.
    const double B0 = c0 - c1 * t0 + c2 * t0 * t0, B1 = c1 - 2.0 * c2 * t0;
    // With d0 = 0, d1 = 1, d2 = -1 over [-1/2, 1/2], t0 is -0.5, phi0 is 0.25 and u runs from -1
    // to 0. Negative limits work because the Fresnel integrals are odd.
    const double u1 = (t0 + lo) * sigma, u2 = (t0 + hi) * sigma;
    double FS1, FC1, FS2, FC2;
    fresnel_integrals(u1, &FS1, &FC1);
    fresnel_integrals(u2, &FS2, &FC2);
    const double dS = FS2 - FS1, dC = FC2 - FC1;
    const double a1 = std::fmod(u1 * u1, two_pi), a2 = std::fmod(u2 * u2, two_pi);
    // G belongs to the linear amplitude term, which integrates to plain sines and cosines; F
    // belongs to the quadratic one, which by parts leaves boundary terms and half of the other
    // Fresnel difference.
    const double r = 1.0 / std::sqrt(two_pi), G = (B1 / sigma) * r, F = c2 / std::fabs(d2);
    const double sa1 = std::sin(a1), sa2 = std::sin(a2), ca1 = std::cos(a1), ca2 = std::cos(a2);
    const double P = B0 * dC + G * (sa2 - sa1) + F * (r * (u2 * sa2 - u1 * sa1) - dS / 2.0);
    const double Q = B0 * dS + G * (ca1 - ca2) + F * (r * (u1 * ca1 - u2 * ca2) + dC / 2.0);
    const double psi = std::fmod(phi0, two_pi), K = std::sqrt(M_PI / 2.0) / sigma;
    return {K * (std::cos(psi) * P - std::sin(psi) * sg * Q),
            K * (std::sin(psi) * P + std::cos(psi) * sg * Q)};
}

complex segment_integral_by_series(double c0, double c1, double c2, double d0, double d1, double d2,
                                   double a)
{
    constexpr int terms = 10;
    // Cm for even m up to 2 terms + 2 and Sm for odd m up to 2 terms + 1.
    double C[2 * terms + 3] = {}, S[2 * terms + 3] = {};
    const double u = d1 * a, su = sinc(u);
    // The recurrence below divides by d1 squared and loses digits when u is small, so there each
    // cosine moment is summed directly.
    const bool closed = std::fabs(u) >= 0.75;
    C[0] = closed ? a * su : cosine_moment_series(1, a, d1, a);
    double a_m1 = a;  // a^(m+1) for m = 0
    for (int m = 2; m <= 2 * terms + 2; m += 2) {
        const double a_prev = a_m1;  // a^(m-1)
        a_m1 *= a * a;
        // Integration by parts links C[m] to C[m - 2], so m has to rise. The sine moment S[m - 1]
        // then follows from C[m] and is 0 at d1 = 0.
        C[m] = closed ? su * a_m1 + (m / (d1 * d1)) * (std::cos(u) * a_prev - (m - 1) * C[m - 2])
                      : cosine_moment_series(m + 1, a, d1, a_m1);
        S[m - 1] = (su * a_m1 - C[m]) * d1 / m;
    }
    double re = 0.0, im = 0.0, g = 1.0;
    for (int j = 0; j < terms; ++j) {
        // g is d2^j / j!, from expanding exp(i d2 t^2). For d2 = 0.5 it runs 1, 0.5, 0.125,
        // 0.0208, 0.0026, 0.00026, and the loop ends after the sixth term.
        if (j > 0) g *= d2 / j;
        // The powers of i repeat as 1, i, -1, -i: the sign turns for j = 2, 3, and odd j swaps the
        // real and imaginary parts.
        const double signed_g = (j / 2) % 2 == 0 ? g : -g;
        const double E = c0 * C[2 * j] + c2 * C[2 * j + 2], O = c1 * S[2 * j + 1];
        if (j % 2 == 0) {
            re += signed_g * E;
            im += signed_g * O;
        } else {
            re -= signed_g * O;
            im += signed_g * E;
        }
        // Convergence is certain below |d2| 0.55, the only range that reaches this method.
        if (std::fabs(g) < 0.001) break;
    }
    return rotate(re, im, std::fmod(d0, two_pi));
}

complex segment_integral_by_mean_phase(double c0, double c1, double c2, double d0, double d1,
                                       double d2, double lo, int* failed)
{
    const double a = std::fabs(lo);
    double C0, C2, C4, S1, S3;
    cos_sin_moments(a, d1, &C0, &C2, &C4, &S1, &S3);
    const double E = c0 * C0 + c2 * C2;
    double phi = d0;
    // Averages d2 t^2 with the even amplitude times cos(d1 t) as weight. For c0 = 1, c1 = c2 = d1
    // = 0 and a = 0.5 the shift is d2 / 12: 0.025 for d2 = 0.3, which is accepted, but 0.033 for
    // d2 = 0.4, which is refused below.
    if (E != 0.0) phi = d0 + d2 * (c0 * C2 + c2 * C4) / E;
    if (std::fabs(C0) < 0.05 || E == 0.0 || std::fabs(d0 - phi) > 0.03) {
        *failed = -1;
        return {0.0, 0.0};
    }
    // A practically odd amplitude keeps the phase of the centre.
    if (std::fabs(c0) <= 0.0001 * std::fabs(c1) && std::fabs(c2) <= 0.0001 * std::fabs(c1))
        phi = d0;
    // First-order expansion of the phase about phi. The even amplitude gives no correction because
    // phi is its weighted mean; the odd part leaves the c1 term in the real part.
    const double re = c0 * C0 + c2 * C2 + c1 * ((phi - d0) * S1 - d2 * S3);
    const double im = c1 * S1;
    *failed = 0;
    // The moments cover [0, a], hence the factor 2.
    return rotate(2.0 * re, 2.0 * im, std::fmod(phi, two_pi));
}

complex quadratic_segment_integral(double c0, double c1, double c2, double d0, double d1, double d2,
                                   double lo, double hi)
{
    if (std::fabs(d2) >= 0.55) return segment_integral_by_fresnel(c0, c1, c2, d0, d1, d2, lo, hi);
    if (std::fabs(c2) <= 1.0) {
        int failed = 0;
        const complex z = segment_integral_by_mean_phase(c0, c1, c2, d0, d1, d2, lo, &failed);
        if (failed == 0) return z;
    }
    // The series receives just hi and the mean phase just lo, so below |d2| = 0.55 the result
    // holds for lo = -hi; the Fresnel form takes both limits.
    const complex half = segment_integral_by_series(c0, c1, c2, d0, d1, d2, hi);
    return {2.0 * half.re, 2.0 * half.im};
}
