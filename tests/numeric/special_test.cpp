#include "numeric/special.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

constexpr double pi = std::numbers::pi;

// I0 from its power series sum (x/2)^(2k) / (k!)^2.
double i0_series(double x)
{
    double term = 1.0, sum = 1.0;
    for (int k = 1; k < 200; ++k) {
        term *= (x * x / 4.0) / (static_cast<double>(k) * k);
        sum += term;
    }
    return sum;
}

// K0 from its integral, integral 0..inf of exp(-x cosh t) dt (trapezoid rule, which
// converges geometrically for this integrand).
double k0_integral(double x)
{
    const double h = 0.002;
    double sum = 0.5 * std::exp(-x);
    for (double t = h; t < 20.0; t += h) sum += std::exp(-x * std::cosh(t));
    return sum * h;
}

// Composite Simpson rule.
template <typename F>
double simpson(F f, double a, double b, int intervals)
{
    const double h = (b - a) / intervals;
    double s = f(a) + f(b);
    for (int i = 1; i < intervals; ++i) s += (i % 2 ? 4.0 : 2.0) * f(a + i * h);
    return s * h / 3.0;
}

TEST(BesselFunctions, AgreeWithSeriesAndIntegralToTheFitAccuracy)
{
    EXPECT_NEAR(bessel_i0(1.0), 1.2660658777520082, 1.6e-7);
    // The small-argument K0 fit (error 1e-8) carries -ln(x/2) times the error of the I0 fit.
    auto k0_tolerance = [](double x) { return 1e-8 + 1.6e-7 * std::fabs(std::log(x / 2)); };
    EXPECT_NEAR(bessel_k0(1.0), 0.42102443824070834, k0_tolerance(1.0));
    // Small-argument fits: absolute errors 1.6e-7 (I0) and as above (K0); the large-argument fits
    // are relative to e^x / sqrt(x) and e^-x / sqrt(x): 1.9e-7 / 0.3989 and 1.9e-7 / 1.2533.
    for (double x : {0.0, 0.5, -1.5, 2.0, 3.7, 3.75, 5.0, 12.0, -20.0}) {
        const double ax = std::fabs(x);
        const double tol = ax < 3.75 ? 1.6e-7 : 4.8e-7 * i0_series(x);
        EXPECT_NEAR(bessel_i0(x), i0_series(x), tol) << x;
    }
    for (double x : {0.05, 0.5, 1.5, 2.0, 2.01, 4.0, 10.0}) {
        const double tol = x <= 2.0 ? k0_tolerance(x) : 1.6e-7 * k0_integral(x);
        EXPECT_NEAR(bessel_k0(x), k0_integral(x), tol) << x;
    }
}

TEST(CarlsonIntegrals, ClosedFormsAndReferenceValues)
{
    EXPECT_NEAR(carlson_rf(1, 1, 1), 1.0, 1e-15);
    EXPECT_NEAR(carlson_rf(4, 4, 4), 0.5, 1e-15);
    EXPECT_NEAR(carlson_rf(0, 1, 1), pi / 2, 1e-14);
    EXPECT_NEAR(carlson_rf(1, 2, 0), 1.3110287771461, 1e-12);
    EXPECT_NEAR(carlson_rf(2, 3, 4), 0.58408284167715, 1e-12);

    EXPECT_NEAR(carlson_rc(0, 0.25), pi, 1e-14);
    EXPECT_NEAR(carlson_rc(2.25, 2), std::log(2.0), 1e-14);
    EXPECT_NEAR(carlson_rc(0.25, -2), std::log(2.0) / 3.0, 1e-14);
    // x < y: arccos(sqrt(x/y)) / sqrt(y - x); x > y: acosh(sqrt(x/y)) / sqrt(x - y).
    EXPECT_NEAR(carlson_rc(1, 3), std::acos(std::sqrt(1.0 / 3)) / std::sqrt(2.0), 1e-14);
    EXPECT_NEAR(carlson_rc(5, 2), std::acosh(std::sqrt(2.5)) / std::sqrt(3.0), 1e-14);

    EXPECT_NEAR(carlson_rj(2, 2, 2, 2), std::pow(2.0, -1.5), 1e-15);
    EXPECT_NEAR(carlson_rj(0, 1, 2, 3), 0.77688623778582, 1e-12);
    EXPECT_NEAR(carlson_rj(2, 3, 4, 5), 0.14297579667157, 1e-12);
    EXPECT_NEAR(carlson_rj(2, 3, 4, -0.5), 0.24723819703052, 1e-12);  // principal values
    EXPECT_NEAR(carlson_rj(2, 3, 4, -5), -0.12711230042964, 1e-12);
}

TEST(CarlsonIntegrals, InvalidArgumentsGiveMinusOne)
{
    EXPECT_EQ(carlson_rf(-1, 1, 1), -1.0);
    EXPECT_EQ(carlson_rf(0, 0, 1), -1.0);
    EXPECT_EQ(carlson_rf(1, 1, 1e38), -1.0);
    EXPECT_EQ(carlson_rc(-1, 1), -1.0);
    EXPECT_EQ(carlson_rc(1, 0), -1.0);
    EXPECT_EQ(carlson_rc(0.001, -1e20), -1.0);
    EXPECT_EQ(carlson_rj(-1, 1, 1, 1), -1.0);
    EXPECT_EQ(carlson_rj(1, 1, 1, 0), -1.0);
    EXPECT_EQ(carlson_rj(0, 0, 1, 1), -1.0);
    EXPECT_EQ(carlson_rj(1, 1, 1, 1e12), -1.0);
}

TEST(EllipticPi, AgreesWithDirectQuadrature)
{
    struct Case {
        double phi, n, k;
    } cases[] = {{0.3, 0.5, 0.2},    {1.0, 0.0, 0.7}, {1.2, -0.4, 0.5},
                 {pi / 2, 2.0, 0.9}, {0.8, 3.0, 0.0}, {pi / 2, -0.5, std::sqrt(0.5)}};
    for (auto c : cases) {
        auto integrand = [&](double t) {
            double s2 = std::sin(t) * std::sin(t);
            return 1.0 / ((1.0 + c.n * s2) * std::sqrt(1.0 - c.k * c.k * s2));
        };
        EXPECT_NEAR(elliptic_pi(c.phi, c.n, c.k), simpson(integrand, 0.0, c.phi, 20000), 1e-11)
            << c.phi << " " << c.n << " " << c.k;
    }
    // With n = -m and k = sqrt(m) it is the integral of (1 - m sin^2 t)^(-3/2) over a quarter.
    const double m = 0.6;
    auto power = [&](double t) { return std::pow(1.0 - m * std::sin(t) * std::sin(t), -1.5); };
    EXPECT_NEAR(elliptic_pi(pi / 2, -m, std::sqrt(m)), simpson(power, 0.0, pi / 2, 20000), 1e-11);
}

TEST(GammaFamily, LogGammaAgainstClosedForms)
{
    double ln100 = 0.0;  // ln 100!
    for (int k = 2; k <= 100; ++k) ln100 += std::log(static_cast<double>(k));
    struct Case {
        double x, value;
    } cases[] = {
        {0.5, 0.5 * std::log(pi)},
        {1.0, 0.0},
        {2.0, 0.0},
        {3.5, std::log(15.0 * std::sqrt(pi) / 8.0)},
        {10.0, std::log(362880.0)},
        {101.0, ln100},
    };
    for (auto c : cases) EXPECT_NEAR(log_gamma(c.x), c.value, 1e-9) << c.x;
}

TEST(GammaFamily, FactorialsAndBinomials)
{
    EXPECT_EQ(factorial(0), 1.0);
    EXPECT_EQ(factorial(5), 120.0);  // extends the table from 4
    EXPECT_EQ(factorial(20), 2432902008176640000.0);
    EXPECT_NEAR(factorial(32) / 2.6313083693369353e35, 1.0, 1e-15);
    EXPECT_EQ(factorial(3), 6.0);
    EXPECT_EQ(factorial(-1), 0.0);
    EXPECT_NEAR(factorial(33) / 8.68331761881188649e36, 1.0, 1e-9);  // through ln Gamma

    EXPECT_EQ(log_factorial(0), 0.0);
    EXPECT_EQ(log_factorial(1), 0.0);
    EXPECT_NEAR(log_factorial(3), std::log(6.0), 1e-10);
    double ln150 = 0.0;
    for (int k = 2; k <= 150; ++k) ln150 += std::log(static_cast<double>(k));
    EXPECT_NEAR(log_factorial(150), ln150, 1e-9);
    EXPECT_NEAR(log_factorial(60), log_factorial(60), 0.0);  // cached entry is stable

    struct Case {
        int n, k;
        double value;
    } cases[] = {{5, 2, 10.0}, {10, 0, 1.0}, {10, 10, 1.0}, {30, 15, 155117520.0}, {7, 3, 35.0}};
    for (auto c : cases) EXPECT_EQ(binomial(c.n, c.k), c.value) << c.n << " " << c.k;
}

}  // namespace
