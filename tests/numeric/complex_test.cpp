/*
 * Checks the complex arithmetic against values worked by hand, then the polynomial root finders
 * that take the same type. Coefficients run from the constant term up in a[0 .. m], while roots
 * come back in elements 1 .. m, so both buffers hold m + 1 elements. The sorted-roots test
 * multiplies chosen roots out with from_roots and expects poly_roots_complex to recover them, so
 * it also leans on the add, subtract and multiply checked in the first test.
 */
#include "numeric/complex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "numeric/memory.h"
#include "numeric/work_state.h"

namespace {

TEST(ComplexArithmetic, ModulusRootAndQuotient)
{
    EXPECT_EQ(cplx_abs(3, 4), 5.0);
    EXPECT_EQ(cplx_abs(0, -2), 2.0);
    EXPECT_EQ(cplx_abs(-7, 0), 7.0);
    EXPECT_NEAR(cplx_abs(1e300, 1e300) / 1e300, std::sqrt(2.0), 1e-15);  // no overflow
    // Squaring 1e-300 underflows to 0, so a plain sqrt(re^2 + im^2) would return 0 here.
    EXPECT_NEAR(cplx_abs(cplx_make(1e-300, 1e-300)) / 1e-300, std::sqrt(2.0), 1e-15);

    // The expected root is the one with real part >= 0, its imaginary part taking the sign of
    // a.im: (1-2i)^2 = 1 - 4 - 4i = -3-4i.
    struct RootCase {
        complex a, root;
    } roots[] = {
        {{-4, 0}, {0, 2}}, {{0, 2}, {1, 1}},  {{0, -2}, {1, -1}},  {{4, 0}, {2, 0}},
        {{0, 0}, {0, 0}},  {{-3, 4}, {1, 2}}, {{-3, -4}, {1, -2}}, {{3, 4}, {2, 1}},
    };
    for (auto c : roots) {
        complex r = cplx_sqrt(c.a);
        EXPECT_NEAR(r.re, c.root.re, 1e-15) << c.a.re << "," << c.a.im;
        EXPECT_NEAR(r.im, c.root.im, 1e-15) << c.a.re << "," << c.a.im;
    }

    // Divisor 2i has a zero real part, so a quotient formed through b.im / b.re would divide by
    // zero.
    struct DivCase {
        complex a, b, q;
    } divs[] = {
        {{1, 0}, {0, 2}, {0, -0.5}},
        {{1, 2}, {3, 4}, {11.0 / 25, 2.0 / 25}},   // (1+2i)(3-4i)/25
        {{1, 2}, {4, 3}, {10.0 / 25, 5.0 / 25}},   // |b.im| < |b.re| branch
        {{5, -1}, {1, -3}, {0.8, 1.4}},            // (5-i)(1+3i)/10 = (8+14i)/10
        {{1e300, 1e300}, {1e300, 1e300}, {1, 0}},  // no overflow
    };
    for (auto c : divs) {
        complex q = cplx_div(c.a, c.b);
        EXPECT_NEAR(q.re, c.q.re, 1e-15);
        EXPECT_NEAR(q.im, c.q.im, 1e-15);
    }

    complex p = cplx_mul({1, 2}, {3, -1});  // 3 - i + 6i + 2
    EXPECT_EQ(p.re, 5.0);
    EXPECT_EQ(p.im, 5.0);
    // (1+2i) + (2+2i) = 3+4i, and subtracting conj(i) = -i gives 3+5i.
    complex s = cplx_sub(cplx_add({1, 2}, cplx_scale(2, {1, 1})), cplx_conj({0, 1}));
    EXPECT_EQ(s.re, 3.0);
    EXPECT_EQ(s.im, 5.0);
}

// Coefficients a[0 .. m] of prod (z - r_k).
std::vector<complex> from_roots(const std::vector<complex>& r)
{
    std::vector<complex> a = {{1, 0}};
    // Multiplying by (z - root) moves a[j] up one power and subtracts root * a[j] at its own
    // power. Roots 1 and 2 give {1}, {-1, 1}, {2, -3, 1}.
    for (complex root : r) {
        std::vector<complex> b(a.size() + 1, complex{0, 0});
        for (size_t j = 0; j < a.size(); ++j) {
            b[j + 1] = cplx_add(b[j + 1], a[j]);
            b[j] = cplx_sub(b[j], cplx_mul(root, a[j]));
        }
        a = b;
    }
    return a;
}

TEST(PolynomialRoots, KnownRootsSortedByRealPart)
{
    struct Case {
        std::vector<complex> roots;  // in the expected sorted order
        // Looser for the roots 1 to 8, whose coefficients reach the tens of thousands (constant
        // term 8! = 40320) and make the roots sensitive to rounding.
        double tol;
    } cases[] = {
        {{{1, 0}, {2, 0}, {3, 0}}, 1e-13},
        {{{2, 0}}, 1e-15},
        {{{-1, -1}, {1, 2}}, 1e-13},
        {{{-2, 0}, {0.5, 1.5}, {0.5, -1.5}, {4, 0}}, 1e-12},
        {{{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0}}, 1e-8},
    };
    for (const auto& c : cases) {
        const int m = static_cast<int>(c.roots.size());
        auto a = from_roots(c.roots);
        for (int polish : {1, 0}) {
            // An element from 1 to m left at 99 would miss the expected roots by far more than the
            // tolerance.
            std::vector<complex> roots(m + 1, complex{99, 99});
            poly_roots_complex(a.data(), m, roots.data(), polish);
            EXPECT_EQ(roots[0].re, 99.0);  // element 0 is not written
            for (int j = 1; j <= m; ++j) {
                if (j > 1) {
                    EXPECT_LE(roots[j - 1].re, roots[j].re);
                }
                // Match against the nearest expected root (conjugate pairs share a real part).
                double best = 1e300;
                for (complex r : c.roots) best = std::fmin(best, cplx_abs(cplx_sub(roots[j], r)));
                EXPECT_LT(best, polish ? c.tol : 100 * c.tol) << m << " root " << j;
            }
        }
    }
}

TEST(PolynomialRoots, RealRootsComeOutExactlyReal)
{
    const complex a[4] = {{-6, 0}, {11, 0}, {-6, 0}, {1, 0}};  // (x-1)(x-2)(x-3)
    complex roots[4];
    poly_roots_complex(a, 3, roots, 1);
    for (int j = 1; j <= 3; ++j) {
        EXPECT_NEAR(roots[j].re, j, 1e-13);
        // Exact equality: even an imaginary part of rounding size fails.
        EXPECT_EQ(roots[j].im, 0.0);
    }
}

TEST(PolynomialRoots, PlusAndMinusI)
{
    const complex a[3] = {{1, 0}, {0, 0}, {1, 0}};  // x^2 + 1
    complex roots[3];
    poly_roots_complex(a, 2, roots, 1);
    for (int j = 1; j <= 2; ++j) EXPECT_NEAR(roots[j].re, 0.0, 1e-15);
    // Both real parts are about 0, so rounding may sort either root first; only the magnitude and
    // the opposite signs are checked.
    EXPECT_NEAR(std::fabs(roots[1].im), 1.0, 1e-15);
    EXPECT_NEAR(roots[1].im + roots[2].im, 0.0, 1e-15);
    // Each is a root of the polynomial.
    for (int j = 1; j <= 2; ++j) {
        complex v = cplx_add(cplx_mul(roots[j], roots[j]), {1, 0});
        EXPECT_LT(cplx_abs(v), 1e-14);
    }
}

TEST(PolynomialRoots, LaguerreConvergesFromAnyStart)
{
    const complex a[3] = {{-2, 0}, {0, 0}, {1, 0}};  // x^2 - 2
    complex x{5, 3};
    int iterations = 0;
    laguerre_root(a, 2, &x, &iterations);
    EXPECT_GE(iterations, 1);
    EXPECT_LE(iterations, 80);
    // Either root, +sqrt(2) or -sqrt(2), is accepted, hence the modulus.
    EXPECT_NEAR(cplx_abs(x), std::sqrt(2.0), 1e-14);
}

}  // namespace
