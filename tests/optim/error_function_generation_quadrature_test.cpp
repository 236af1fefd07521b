// Quadrature rules for weight functions against closed forms and published Gauss values,
// the integrator and the root search they are built on, and their refusals.
#include "optim/error_function_generation_quadrature.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

double one(double) { return 1.0; }
double radial(double r) { return r; }
double nothing(double) { return 0.0; }
double exponential(double x) { return std::exp(x); }
double cosine(double x) { return std::cos(x); }

struct rule_case {
    const char* what;
    int kind;
    quadrature_weight_fn w;
    double a, b;
    int n;
    std::vector<double> nodes, weights;  // the entries the kind fills, in index order
};

TEST(Quadrature, RulesMatchIndependentValues)
{
    const double s3 = std::sqrt(3.0), s5 = std::sqrt(5.0), s6 = std::sqrt(6.0);
    const rule_case cases[] = {
        {"Gauss-Legendre n=2", 1, one, 0, 1, 2, {0.5 - 0.5 / s3, 0.5 + 0.5 / s3}, {0.5, 0.5}},
        {"Gauss-Legendre n=5",
         1,
         one,
         0,
         1,
         5,
         {0.0469100770, 0.2307653449, 0.5, 0.7692346551, 0.9530899230},
         {0.1184634425, 0.2393143352, 0.2844444444, 0.2393143352, 0.1184634425}},
        {"Radau n=2",
         2,
         one,
         0,
         1,
         2,
         {0.0, (6 - s6) / 10, (6 + s6) / 10},
         {1.0 / 9, (16 + s6) / 36, (16 - s6) / 36}},
        {"Lobatto n=3",
         3,
         one,
         0,
         1,
         3,
         {0.0, (5 - s5) / 10, (5 + s5) / 10, 1.0},
         {1.0 / 12, 5.0 / 12, 5.0 / 12, 1.0 / 12}},
        {"radial weight r, n=3",
         1,
         radial,
         0,
         1,
         3,
         {0.2123405382, 0.5905331356, 0.9114120405},
         {0.0698269799, 0.2292411064, 0.2009319137}},
        // one fixed node: the rule must still integrate a constant
        {"Radau n=0", 2, one, 0, 1, 0, {0.0}, {1.0}},
        {"Lobatto n=1 is the trapezoid", 3, one, 0, 1, 1, {0.0, 1.0}, {0.5, 0.5}},
        {"Legendre on [-1, 3], n=2", 1, one, -1, 3, 2, {1 - 2 / s3, 1 + 2 / s3}, {2.0, 2.0}},
    };
    for (const rule_case& c : cases) {
        std::vector<double> x(static_cast<size_t>(c.n) + 1, -7.0), w(x.size(), -7.0);
        ASSERT_EQ(weighted_quadrature_rule(c.kind, c.w, c.a, c.b, c.n, 1e-11, x.data(), w.data()),
                  0)
            << c.what;
        const size_t first = c.kind == 1 ? 1 : 0;
        if (c.kind == 1) {
            EXPECT_EQ(x[0], -7.0) << c.what << ": entry 0 is not written";
        }
        for (size_t i = 0; i < c.nodes.size(); i++) {
            EXPECT_NEAR(x[first + i], c.nodes[i], 1e-10) << c.what << " node " << i;
            EXPECT_NEAR(w[first + i], c.weights[i], 1e-10) << c.what << " weight " << i;
        }
    }
}

TEST(Quadrature, RadialWeightsSumToTheIntegralOfR)
{
    double x[4], w[4];
    ASSERT_EQ(weighted_quadrature_rule(1, radial, 0, 1, 3, 1e-11, x, w), 0);
    EXPECT_NEAR(w[1] + w[2] + w[3], 0.5, 1e-12);
}

// Legendre roots by Newton's method on the Legendre recurrence, with the weights
// 2 / ((1 - x^2) P'(x)^2): the textbook construction, independent of the Stieltjes one.
void legendre(int n, std::vector<double>& x, std::vector<double>& w)
{
    const double pi = 3.14159265358979323846;
    for (int i = 1; i <= n; i++) {
        double z = std::cos(pi * (i - 0.25) / (n + 0.5)), dp = 0.0;
        for (int it = 0; it < 100; it++) {
            double p1 = 1.0, p2 = 0.0;
            for (int j = 1; j <= n; j++) {
                const double p3 = p2;
                p2 = p1;
                p1 = ((2.0 * j - 1.0) * z * p2 - (j - 1.0) * p3) / j;
            }
            dp = n * (z * p1 - p2) / (z * z - 1.0);
            const double dz = p1 / dp;
            z -= dz;
            if (std::fabs(dz) < 1e-16) break;
        }
        x.insert(x.begin(), z);
        w.insert(w.begin(), 2.0 / ((1.0 - z * z) * dp * dp));
    }
}

TEST(Quadrature, HighDegreesKeepTheirAccuracy)
{
    // monomial coefficients of P_15 lose about seven digits; the rule must not. On [0, 2]:
    // the Legendre rule shifted by 1 (on [-1, 1] the odd moments are 0, which the integrator's
    // relative acceptance never meets)
    for (int n : {11, 15, 20}) {
        std::vector<double> x(static_cast<size_t>(n) + 1), w(x.size()), xr, wr;
        ASSERT_EQ(weighted_quadrature_rule(1, one, 0, 2, n, 1e-11, x.data(), w.data()), 0) << n;
        legendre(n, xr, wr);
        double moment = 0.0;
        for (int i = 1; i <= n; i++) {
            EXPECT_NEAR(x[static_cast<size_t>(i)], xr[static_cast<size_t>(i - 1)] + 1, 1e-10) << n;
            EXPECT_NEAR(w[static_cast<size_t>(i)], wr[static_cast<size_t>(i - 1)], 1e-10) << n;
            moment +=
                w[static_cast<size_t>(i)] * std::pow(x[static_cast<size_t>(i)] - 1, 2 * n - 2);
        }
        EXPECT_NEAR(moment, 2.0 / (2 * n - 1), 1e-11) << n;
    }
}

TEST(Quadrature, RefusalsAndFailures)
{
    double x[8], w[8];
    // a weight that is 0 everywhere never passes the acceptance test
    EXPECT_EQ(weighted_quadrature_rule(1, nothing, 0, 1, 2, 1e-11, x, w), -3031);
    // counts outside the arrays' reach are refused before anything is allocated
    EXPECT_EQ(weighted_quadrature_rule(1, one, 0, 1, quadrature_max_nodes + 1, 1e-11, x, w), -3030);
    EXPECT_EQ(weighted_quadrature_rule(1, one, 0, 1, -1, 1e-11, x, w), -3030);
    EXPECT_EQ(weighted_quadrature_rule(3, one, 0, 1, 0, 1e-11, x, w), -3031);
    // an unknown kind has no weight to integrate and writes nothing
    for (double& v : x) v = -7.0;
    EXPECT_EQ(weighted_quadrature_rule(4, one, 0, 1, 3, 1e-11, x, w), -3031);
    for (double v : x) EXPECT_EQ(v, -7.0);
}

TEST(Quadrature, RombergAndBrent)
{
    int error = 1;
    EXPECT_NEAR(romberg_integrate(exponential, 0, 1, 1e-12, &error), std::exp(1.0) - 1.0, 1e-12);
    EXPECT_EQ(error, 0);
    romberg_integrate(nothing, 0, 1, 1e-12, &error);
    EXPECT_EQ(error, -9998);
    EXPECT_NEAR(brent_root(cosine, 1, 2, 1e-12, &error), std::acos(0.0), 1e-12);
    EXPECT_EQ(error, 0);
    brent_root(cosine, 2, 3, 1e-12, &error);  // cos keeps its sign on [2, 3]
    EXPECT_EQ(error, -9998);
}

}  // namespace
