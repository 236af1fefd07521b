/*
 * Evaluates Bessel functions, elliptic integrals and the gamma family in double precision.
 * elliptic_pi is assembled from carlson_rf and carlson_rj, and carlson_rj calls carlson_rc on each
 * duplication step. The factorial functions rest on log_gamma or on tables in numeric_work_state
 * that fill on demand, so they modify shared state. The Carlson functions return -1.0 for
 * arguments outside their range instead of raising an error.
 */
#include "numeric/special.h"

#include <algorithm>
#include <cmath>

#include "numeric/work_state.h"

double bessel_i0(double x)
{
    const double ax = std::fabs(x);
    if (ax < 3.75) {
        // The factor is 1 / 3.75, so t is (x / 3.75)^2 and stays below 1; x = 1.875 gives 0.25.
        // Squaring also makes the sign of x irrelevant.
        double t = x * 0.26666666666666666;
        t *= t;
        return 1.0 +
               t * (3.5156229 +
                    t * (3.0899424 +
                         t * (1.2067492 + t * (0.2659732 + t * (0.0360768 + t * 0.0045813)))));
    }
    const double t = 3.75 / ax;
    // The leading factor carries the exponential growth, leaving the polynomial a slowly varying
    // correction in t, which runs from 1 down towards 0.
    return (std::exp(ax) / std::sqrt(ax)) *
           (0.39894228 +
            t * (0.01328592 +
                 t * (0.00225319 +
                      t * (-0.00157565 +
                           t * (0.00916281 +
                                t * (-0.02057706 +
                                     t * (0.02635537 + t * (-0.01647633 + t * 0.00392377))))))));
}

double bessel_k0(double x)
{
    if (x <= 2.0) {
        const double t = x * x / 4.0;
        // The logarithm carries the singularity at x = 0. Since x is at most 2 here, bessel_i0
        // takes its small-argument branch.
        return -std::log(x / 2.0) * bessel_i0(x) +
               (-0.57721566 +
                t * (0.42278420 +
                     t * (0.23069756 +
                          t * (0.03488590 +
                               t * (0.00262698 + t * (0.00010750 + t * 0.00000740))))));
    }
    const double t = 2.0 / x;
    return (std::exp(-x) / std::sqrt(x)) *
           (1.25331414 +
            t * (-0.07832358 +
                 t * (0.02189568 +
                      t * (-0.01062446 + t * (0.00587872 + t * (-0.00251540 + t * 0.00053208))))));
}

double carlson_rf(double x, double y, double z)
{
    constexpr double kTolerance = 0.0025, kTiny = 1.5e-38, kBig = 3e37;
    // The pairwise sums allow at most one argument to be zero; with two zeros the integral
    // diverges.
    if (std::min({x, y, z}) < 0.0 || std::min({x + y, x + z, y + z}) < kTiny ||
        std::max({x, y, z}) > kBig)
        return -1.0;
    double mu, dx, dy, dz;
    do {
        const double sx = std::sqrt(x), sy = std::sqrt(y), sz = std::sqrt(z);
        // Duplication step: adding lambda and quartering leaves the integral unchanged but divides
        // the differences between the arguments by 4, so they soon meet at their mean mu.
        const double lambda = sx * sy + sx * sz + sy * sz;
        x = 0.25 * (x + lambda);
        y = 0.25 * (y + lambda);
        z = 0.25 * (z + lambda);
        mu = (x + y + z) / 3.0;
        dx = (mu - x) / mu;
        dy = (mu - y) / mu;
        dz = (mu - z) / mu;
    } while (std::max({std::fabs(dx), std::fabs(dy), std::fabs(dz)}) > kTolerance);
    // The deviations sum to zero, so dx * dy - dz * dz equals the full pair sum dx * dy + dx * dz
    // + dy * dz. The short series is accurate only because the loop has made the deviations small.
    const double e2 = dx * dy - dz * dz;
    const double e3 = dx * dy * dz;
    return (1.0 + (e2 / 24.0 - 0.1 - 3.0 * e3 / 44.0) * e2 + e3 / 14.0) / std::sqrt(mu);
}

double carlson_rc(double x, double y)
{
    constexpr double kTolerance = 0.0012, kTiny = 1.69e-38, kBig = 3e37;
    constexpr double kNegativeLimit = 1.72e19, kSmallX = 0.01028196;
    if (x < 0.0 || y == 0.0 || x + std::fabs(y) < kTiny || x + std::fabs(y) > kBig ||
        (y < -kNegativeLimit && x > 0.0 && x < kSmallX))
        return -1.0;
    double factor = 1.0;
    if (y < 0.0) {  // principal value through R_C(x - y, -y)
        // The factor needs the original x and y, so it must be computed before they are replaced.
        factor = std::sqrt(x) / std::sqrt(x - y);
        x = x - y;
        y = -y;
    }
    double mu, s;
    do {
        // This is the lambda of carlson_rf with its last two arguments both equal to y, which is
        // also why y counts twice in the mean.
        const double lambda = 2.0 * std::sqrt(x) * std::sqrt(y) + y;
        x = 0.25 * (x + lambda);
        y = 0.25 * (y + lambda);
        mu = (x + y + y) / 3.0;
        s = (y - mu) / mu;
    } while (std::fabs(s) > kTolerance);
    return factor * (1.0 + s * s * (0.3 + s * (1.0 / 7.0 + s * (0.375 + s * 9.0 / 22.0)))) /
           std::sqrt(mu);
}

namespace {

// Duplication loop of R_J for valid arguments with p > 0.
double carlson_rj_positive(double x, double y, double z, double p)
{
    constexpr double kTolerance = 0.0015;
    double sum = 0.0, fac = 1.0;
    double mu, dx, dy, dz, dp;
    do {
        const double sx = std::sqrt(x), sy = std::sqrt(y), sz = std::sqrt(z);
        const double lambda = sx * (sy + sz) + sy * sz;
        const double root = p * (sx + sy + sz) + sx * sy * sz;
        const double alpha = root * root;
        const double beta = p * (p + lambda) * (p + lambda);
        // Unlike R_F, R_J is not unchanged by duplication: each step leaves behind an R_C term,
        // weighted 1, 1/4, 1/16 and so on. alpha and beta must use the arguments from before the
        // update below.
        sum += fac * carlson_rc(alpha, beta);
        fac *= 0.25;
        x = 0.25 * (x + lambda);
        y = 0.25 * (y + lambda);
        z = 0.25 * (z + lambda);
        p = 0.25 * (p + lambda);
        // p counts twice in the mean, which gives the zero sum of deviations that the series
        // relies on.
        mu = 0.2 * (x + y + z + p + p);
        dx = (mu - x) / mu;
        dy = (mu - y) / mu;
        dz = (mu - z) / mu;
        dp = (mu - p) / mu;
    } while (std::max({std::fabs(dx), std::fabs(dy), std::fabs(dz), std::fabs(dp)}) > kTolerance);
    // Series in the elementary symmetric functions of the deviations (X + Y + Z + 2P = 0).
    const double e2 = dx * dy + dx * dz + dy * dz - 3.0 * dp * dp;
    const double e3 = dx * dy * dz + 2.0 * e2 * dp + 4.0 * dp * dp * dp;
    const double e4 = (2.0 * dx * dy * dz + e2 * dp + 3.0 * dp * dp * dp) * dp;
    const double e5 = dx * dy * dz * dp * dp;
    const double series = 1.0 - 3.0 / 14.0 * e2 + e3 / 6.0 + 9.0 / 88.0 * e2 * e2 -
                          3.0 / 22.0 * e4 - 9.0 / 52.0 * e2 * e3 + 3.0 / 26.0 * e5;
    // R_J scales as the power -3/2 of its arguments, hence the division by mu * sqrt(mu).
    return 3.0 * sum + fac * series / (mu * std::sqrt(mu));
}

}  // namespace

double carlson_rj(double x, double y, double z, double p)
{
    constexpr double kTiny = 2.5e-13, kBig = 9e11;
    if (std::min({x, y, z}) < 0.0 || std::min({x + y, x + z, y + z, std::fabs(p)}) < kTiny ||
        std::max({x, y, z, std::fabs(p)}) > kBig)
        return -1.0;
    if (p > 0.0) return carlson_rj_positive(x, y, z, p);

    // Cauchy principal value: transform to a positive fourth argument.
    const double u = std::min({x, y, z});
    const double v = std::max({x, y, z});
    // w is the middle value. With p negative, a is positive and b is not negative, so pp is at
    // least w and meets the positive-argument requirement of carlson_rj_positive.
    const double w = x + y + z - u - v;
    const double a = 1.0 / (w - p);
    const double b = a * (v - w) * (w - u);
    const double pp = w + b;
    const double r = carlson_rj_positive(u, w, v, pp);
    return a * (b * r + 3.0 * (carlson_rc(u * v / w, p * pp / w) - carlson_rf(u, w, v)));
}

double elliptic_pi(double phi, double n, double k)
{
    const double s = std::sin(phi);
    const double c = std::cos(phi);
    const double cc = c == 0.0 ? 0.0 : c * c;
    // The factored form of 1 - k^2 sin^2 phi loses fewer digits when s * k is close to 1.
    const double q = (1.0 - s * k) * (1.0 + s * k);
    const double e = n * s * s;
    // The minus sign goes with the 1 + n sin^2 convention. For n = k = 0 and phi between 0 and
    // pi/2 the second term vanishes and the result is phi itself.
    return s * (carlson_rf(cc, q, 1.0) - e * carlson_rj(cc, q, 1.0, 1.0 + e) / 3.0);
}

double log_gamma(double x)
{
    static constexpr double kCoefficients[6] = {76.18009172947146,    -86.50532032941678,
                                                24.01409824083091,    -1.231739572450155,
                                                0.001208650973866179, -5.395239384953e-06};
    // Lanczos approximation, kept in logarithms so that large x does not overflow.
    double t = x + 5.5;
    t -= (x + 0.5) * std::log(t);
    double s = 1.000000000190015;
    for (int j = 0; j < 6; ++j) s += kCoefficients[j] / (x + (j + 1));
    // The constant is sqrt(2 pi), and dividing by x steps from Gamma(x + 1) back to Gamma(x).
    return std::log(2.5066282746310007 * s / x) - t;
}

double factorial(int n)
{
    numeric_work_record& st = numeric_work_state;
    if (n < 0) return 0.0;
    if (n > 32) return std::exp(log_gamma(n + 1.0));
    // Extends the table from the highest entry known so far: with factorial_top = 4, a call for 6
    // stores 120 and 720. Entries up to factorial_top must already be valid, including entry 0
    // before the first call.
    while (st.factorial_top < n) {
        const int j = st.factorial_top;
        st.factorial_table[j + 1] = (j + 1) * st.factorial_table[j];
        st.factorial_top = j + 1;
    }
    return st.factorial_table[n];
}

double log_factorial(int n)
{
    if (n < 2) return 0.0;
    if (n > 100) return log_gamma(n + 1.0);
    double& entry = numeric_work_state.log_factorial_table[n];
    // Zero marks an entry not yet computed; it cannot be a real value, since ln n! is at least ln
    // 2 for the n that reach this point.
    if (entry == 0.0) entry = log_gamma(n + 1.0);
    return entry;
}

double binomial(int n, int k)
{
    // Adding 0.5 and taking the floor removes the rounding error of the logarithms: for n = 5 and
    // k = 2, ln 120 - ln 2 - ln 6 gives nearly 10, which becomes exactly 10.
    return std::floor(0.5 + std::exp(log_factorial(n) - log_factorial(k) - log_factorial(n - k)));
}
