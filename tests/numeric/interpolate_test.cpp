/*
 * Checks spline fitting, polynomial interpolation and rounding to significant digits against
 * results obtained another way: closed-form cubics, divided differences, Lagrange's formula and
 * the C library's printing. The spline calls share hidden state: a fit stores the current spline,
 * and evaluation takes only an argument and two outputs, so each test fits its own table before
 * evaluating. Polynomial interpolation and rounding get all their input in the call. Comparisons
 * are exact where the result must be one particular double, and use a tolerance where rounding
 * errors build up.
 */
#include "numeric/interpolate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <cstdio>
#include <vector>

namespace {

double cubic(double x) { return x * x * x - 2.0 * x; }
double cubic_slope(double x) { return 3.0 * x * x - 2.0; }

TEST(CubicSpline, FourPointsGiveTheCubicThroughThem)
{
    // y = x^3 - 2x at 0, 1, 2, 4 (y = 0, -1, 4, 56). Both end conditions fix the third
    // derivative to 6 times the third divided difference of the four points (= 6), and the
    // cubic itself satisfies every row of the system, so the spline is that cubic:
    // at x = 3 it is 27 - 6 = 21 with slope 27 - 2 = 25.
    const double x[4] = {0, 1, 2, 4};
    double y[4];
    for (int i = 0; i < 4; ++i) y[i] = cubic(x[i]);
    ASSERT_EQ(cubic_spline_fit(x, y, 4), 0);
    double v, d;
    ASSERT_EQ(cubic_spline_eval(3.0, &v, &d), 0);
    EXPECT_NEAR(v, 21.0, 1e-12);
    EXPECT_NEAR(d, 25.0, 1e-12);
    // Covers every interval plus the knots 0 and 1. The last knot, 4, is left out because the
    // slope there is reported as 0 instead of the cubic's.
    for (double t : {0.0, 0.3, 1.0, 1.7, 2.5, 3.9}) {
        ASSERT_EQ(cubic_spline_eval(t, &v, &d), 0);
        EXPECT_NEAR(v, cubic(t), 1e-12) << t;
        EXPECT_NEAR(d, cubic_slope(t), 1e-12) << t;
    }
}

TEST(CubicSpline, ManyPointsOfACubicReproduceIt)
{
    // Spacing runs unevenly from 0.2 to 1.5, so an error in weighting by interval length would
    // show.
    const std::vector<double> x = {-2.0, -1.3, -0.2, 0.0, 0.9, 1.1, 2.6, 3.0, 4.5};
    std::vector<double> y;
    for (double t : x) y.push_back(cubic(t));
    ASSERT_EQ(cubic_spline_fit(x.data(), y.data(), static_cast<int>(x.size())), 0);
    // Stays below the last knot, where the slope drops to 0: the final sample is -2 + 37 * 0.173 =
    // 4.401.
    for (double t = -2.0; t < 4.5; t += 0.173) {
        double v, d;
        ASSERT_EQ(cubic_spline_eval(t, &v, &d), 0);
        EXPECT_NEAR(v, cubic(t), 1e-11) << t;
        EXPECT_NEAR(d, cubic_slope(t), 1e-10) << t;
    }
}

TEST(CubicSpline, SmoothThroughTheKnotsOfGeneralData)
{
    const std::vector<double> x = {0.0, 0.4, 1.0, 1.5, 2.7, 3.1, 4.0};
    std::vector<double> y;
    // Not a cubic, so the spline has no closed form to compare with; the checks below test its
    // defining properties instead.
    for (double t : x) y.push_back(std::sin(t) + 0.3 * t);
    ASSERT_EQ(cubic_spline_fit(x.data(), y.data(), 7), 0);
    // The two probes lie 2e-7 apart and the slope is near 1 at most, so even a continuous spline
    // differs by roughly 2e-7 between them. That is why these tolerances are wider than the one at
    // the knot itself.
    const double eps = 1e-7;
    // Interior knots only, 1 to 5 here: beyond either end the spline is constant, so the slope may
    // jump there.
    for (size_t i = 1; i + 1 < x.size(); ++i) {
        double v, dl, dr, vl, vr;
        cubic_spline_eval(x[i], &v, &dr);
        EXPECT_NEAR(v, y[i], 1e-14);
        cubic_spline_eval(x[i] - eps, &vl, &dl);
        cubic_spline_eval(x[i] + eps, &vr, &dr);
        EXPECT_NEAR(vl, vr, 1e-6);  // continuous value
        EXPECT_NEAR(dl, dr, 1e-5);  // continuous slope
    }
    // Continuous second derivative (finite differences of the slope on both sides).
    for (size_t i = 1; i + 1 < x.size(); ++i) {
        // Within one piece the slope is quadratic, so each quotient is the second derivative 1.5h
        // from the knot. The two sides are thus 3h = 3e-4 apart, which with a third derivative
        // around 1 stays under the 1e-3 tolerance.
        const double h = 1e-4;
        double v, d0, d1, d2, d3;
        cubic_spline_eval(x[i] - 2 * h, &v, &d0);
        cubic_spline_eval(x[i] - h, &v, &d1);
        cubic_spline_eval(x[i] + h, &v, &d2);
        cubic_spline_eval(x[i] + 2 * h, &v, &d3);
        EXPECT_NEAR((d1 - d0) / h, (d3 - d2) / h, 1e-3) << i;
    }
    // End conditions: the third derivative of the first and the last interval is six times
    // the third divided difference of the first and the last four points.
    auto third_divided = [&](size_t i) {
        auto dd = [&](size_t a, size_t b) { return (y[b] - y[a]) / (x[b] - x[a]); };
        double d01 = dd(i, i + 1), d12 = dd(i + 1, i + 2), d23 = dd(i + 2, i + 3);
        // Each order divides by the span of all the points it covers, so d012 uses x[i + 2] -
        // x[i], not a single interval.
        double d012 = (d12 - d01) / (x[i + 2] - x[i]), d123 = (d23 - d12) / (x[i + 3] - x[i + 1]);
        return (d123 - d012) / (x[i + 3] - x[i]);
    };
    auto spline_third = [&](double a, double h) {  // exact for a cubic piece
        double v0, v1, v2, v3, d;
        cubic_spline_eval(a, &v0, &d);
        cubic_spline_eval(a + h, &v1, &d);
        cubic_spline_eval(a + 2 * h, &v2, &d);
        cubic_spline_eval(a + 3 * h, &v3, &d);
        // The weights cancel constant, linear and quadratic terms; a term c t^3 leaves 6 c h^3,
        // hence 6c after the division.
        return (v3 - 3 * v2 + 3 * v1 - v0) / (h * h * h);
    };
    // All four samples must fall in one piece: 0.05 to 0.35 lies within [0, 0.4], and 3.2 to 3.8
    // below within [3.1, 4].
    EXPECT_NEAR(spline_third(0.05, 0.1), 6 * third_divided(0), 1e-6);
    EXPECT_NEAR(spline_third(3.2, 0.2), 6 * third_divided(3), 1e-6);
}

TEST(CubicSpline, TwoAndThreePoints)
{
    const double x2[2] = {1, 3}, y2[2] = {2, 6};
    ASSERT_EQ(cubic_spline_fit(x2, y2, 2), 0);
    double v, d;
    // Two points give a straight line: slope (6 - 2) / (3 - 1) = 2, so 2 + 1.5 * 2 = 5.
    cubic_spline_eval(2.5, &v, &d);
    EXPECT_DOUBLE_EQ(v, 5.0);
    EXPECT_DOUBLE_EQ(d, 2.0);

    // Parabola y = 2x^2 - x + 1 through three uneven points.
    const double x3[3] = {-1, 0.5, 2};
    double y3[3];
    for (int i = 0; i < 3; ++i) y3[i] = 2 * x3[i] * x3[i] - x3[i] + 1;
    ASSERT_EQ(cubic_spline_fit(x3, y3, 3), 0);
    for (double t : {-0.7, 0.5, 1.2, 1.99}) {
        cubic_spline_eval(t, &v, &d);
        EXPECT_NEAR(v, 2 * t * t - t + 1, 1e-13) << t;
        EXPECT_NEAR(d, 4 * t - 1, 1e-13) << t;
    }
}

TEST(CubicSpline, ConstantOutsideTheTableAndAnyEvaluationOrder)
{
    const double x[5] = {0, 1, 2, 3, 4};
    double y[5];
    for (int i = 0; i < 5; ++i) y[i] = cubic(x[i]);
    ASSERT_EQ(cubic_spline_fit(x, y, 5), 0);
    double v, d;
    cubic_spline_eval(-1.0, &v, &d);
    EXPECT_EQ(v, y[0]);
    EXPECT_EQ(d, 0.0);
    // The upper end already counts as outside: the slope is 0, although the cubic's is 3 * 16 - 2
    // = 46. The lower end counts as inside.
    cubic_spline_eval(4.0, &v, &d);
    EXPECT_EQ(v, y[4]);
    EXPECT_EQ(d, 0.0);
    cubic_spline_eval(9.0, &v, &d);
    EXPECT_EQ(v, y[4]);
    // Decreasing after increasing arguments still finds the right interval.
    for (double t : {3.5, 2.5, 0.5, 3.2, 1.5, 1.5, 0.1}) {
        cubic_spline_eval(t, &v, &d);
        EXPECT_NEAR(v, cubic(t), 1e-12) << t;
    }
}

TEST(CubicSpline, BadAbscissaeLeaveNoSpline)
{
    const double good_x[3] = {0, 1, 2}, y[4] = {1, 2, 3, 4};
    // A repeated abscissa, a decreasing one, and a repeat in the smallest table. y has four
    // entries to serve the longest of them.
    const std::vector<std::vector<double>> bad = {{0, 1, 1, 2}, {0, 2, 1, 3}, {0, 0}};
    for (const auto& x : bad) {
        // Refit each round, so that the -194 below proves a failed fit discards the earlier
        // spline.
        ASSERT_EQ(cubic_spline_fit(good_x, y, 3), 0);
        EXPECT_EQ(cubic_spline_fit(x.data(), y, static_cast<int>(x.size())), -193);
        double v = 7, d = 7;
        EXPECT_EQ(cubic_spline_eval(0.5, &v, &d), -194);
        EXPECT_EQ(v, 7.0);
    }
    EXPECT_EQ(cubic_spline_fit(good_x, y, 1), -193);
    EXPECT_EQ(cubic_spline_fit(good_x, y, 0), -193);
    // A later good fit works again after the failures.
    ASSERT_EQ(cubic_spline_fit(good_x, y, 3), 0);
    double v, d;
    EXPECT_EQ(cubic_spline_eval(1.5, &v, &d), 0);
    EXPECT_NEAR(v, 2.5, 1e-14);
}

// Lagrange's formula, computed independently of Neville's tableau.
double lagrange(const std::vector<double>& xa, const std::vector<double>& ya, double x)
{
    double s = 0.0;
    for (size_t i = 0; i < xa.size(); ++i) {
        // l becomes 1 at xa[i] and 0 at the other points, so the sum passes through every ya[i].
        // The abscissae must differ, or a factor divides by zero.
        double l = 1.0;
        for (size_t j = 0; j < xa.size(); ++j)
            if (j != i) l *= (x - xa[j]) / (xa[i] - xa[j]);
        s += ya[i] * l;
    }
    return s;
}

TEST(PolyInterpolate, AgreesWithLagrangeForAnyPointCount)
{
    const std::vector<double> xs = {0.1, 0.7, 1.2, 2.0, 2.4, 3.3};
    for (size_t n = 2; n <= xs.size(); ++n) {
        std::vector<double> xa(xs.begin(), xs.begin() + n), ya;
        for (double t : xa) ya.push_back(std::exp(t) * std::cos(t));
        // Includes the node 0.7 and, with 0.0 and 3.5, extrapolation on both sides.
        for (double x : {0.0, 0.4, 0.7, 1.9, 3.5}) {
            double y = 0;
            ASSERT_EQ(poly_interpolate(xa.data(), ya.data(), static_cast<int>(n), x, &y), 0);
            EXPECT_NEAR(y, lagrange(xa, ya, x), 1e-12) << n << " " << x;
        }
    }
    // Three points reproduce a quadratic exactly.
    const double xa[3] = {1, 2, 4}, ya[3] = {3, 9, 33};  // y = 2x^2 + 1 ... = 2x^2 + 0x + 1
    double y;
    ASSERT_EQ(poly_interpolate(xa, ya, 3, 3.0, &y), 0);
    EXPECT_NEAR(y, 19.0, 1e-13);
}

TEST(PolyInterpolate, RefusesTooFewPointsAndEqualAbscissae)
{
    // The equal pair is at the end, so the first two points alone remain a valid table.
    const double xa[3] = {1, 2, 2}, ya[3] = {1, 2, 3};
    double y = 5;
    EXPECT_EQ(poly_interpolate(xa, ya, 1, 1.5, &y), -1);
    EXPECT_EQ(poly_interpolate(xa, ya, 3, 1.5, &y), -1);
    EXPECT_EQ(y, 5.0);
    EXPECT_EQ(poly_interpolate(xa, ya, 2, 1.5, &y), 0);
    EXPECT_DOUBLE_EQ(y, 1.5);
}

TEST(RoundSignificant, DigitsAndClamping)
{
    struct Case {
        double value;
        int digits;
        double expected;
    } cases[] = {
        {123.456, 2, 120.0},
        {123.456, 0, 100.0},
        {123.456, 1, 100.0},
        {123.456, 4, 123.5},
        {-0.00123456, 3, -0.00123},
        {9.96, 2, 10.0},
        {0.0, 5, 0.0},
        {6.02214076e23, 3, 6.02e23},
        {1.0 / 3.0, 30, 0.333333333333333314829616256247},  // 24 digits: the double itself
    };
    // Exact comparison: the result must be the very double the decimal literal denotes. A digit
    // count of 0 acts as 1 (123.456 gives 100), and 9.96 to two digits carries over to 10.
    for (auto c : cases) EXPECT_EQ(round_significant(c.value, c.digits), c.expected) << c.value;
    EXPECT_EQ(round_significant(M_PI, 30), round_significant(M_PI, 24));
}

// Independent: the C library's own printing with n significant digits read back by strtod,
// over values of every size, halfway cases, the ends of the double range and infinities.
TEST(RoundSignificant, AsThePrintedNumberReadBack)
{
    const auto printed = [](double v, int n) {
        char text[64];
        // One digit precedes the point, so n - 1 decimals make n significant digits: 123.45 with n
        // = 2 prints 1.2e+02.
        std::snprintf(text, sizeof text, "%.*e", n - 1, v);
        return std::strtod(text, nullptr);
    };
    std::vector<double> values = {0.0,
                                  -0.0,
                                  0.5,
                                  1.5,
                                  2.5,
                                  0.125,
                                  1e-5,
                                  1e-300,
                                  4.9e-324,
                                  2.2e-308,
                                  1.7976931348623157e308,
                                  0.1,
                                  0.3,
                                  123.45,
                                  -98765.4321,
                                  0.044995,
                                  1.0 / 3.0,
                                  INFINITY,
                                  -INFINITY};
    // A fixed nonzero seed repeats the same sequence on each run; from zero, the shifts and xors
    // would stay at zero.
    uint64_t state = 88172645463325252ull;
    for (int i = 0; i < 4000; i++) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        double v;
        // Reusing the raw bits as a double spreads the exponents over the whole range, unlike
        // scaling a random fraction.
        std::memcpy(&v, &state, sizeof v);
        // NaN would fail the equality below even when handled alike; infinities are already in the
        // list.
        if (std::isfinite(v)) values.push_back(v);
    }
    for (const double v : values)
        for (int n = 1; n <= 24; n++) {
            const double a = round_significant(v, n), b = printed(v, n);
            // The sign is compared separately because -0.0 == 0.0 holds.
            ASSERT_TRUE(a == b && std::signbit(a) == std::signbit(b)) << v << " to " << n;
        }
}

}  // namespace
