// The panel integrals and Fresnel integrals of the direct pupil integration, against scipy:
// FS(x) = S(x sqrt(2/pi)) and FC(x) = C(x sqrt(2/pi)) from scipy.special.fresnel, and the
// panel integrals by adaptive quadrature (scipy.integrate.quad) of the real and imaginary
// parts.
#include "analysis/panel_integrals.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(FresnelIntegrals, MatchScipyOnTheWholeRange)
{
    struct row {
        double x, fs, fc;
    };
    const row rows[] = {
        {0.5, 0.0330970688, 0.3964560954}, {1.0, 0.2475582877, 0.7217059243},
        {2.0, 0.6421187357, 0.3681929763}, {3.0, 0.6172135970, 0.5608039811},
        {4.0, 0.5961265595, 0.4743107173},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.x);
        double fs = 0, fc = 0;
        fresnel_integrals(r.x, &fs, &fc);
        EXPECT_NEAR(fs, r.fs, 1e-5);
        EXPECT_NEAR(fc, r.fc, 1e-5);
        // odd
        double ns = 0, nc = 0;
        fresnel_integrals(-r.x, &ns, &nc);
        EXPECT_EQ(ns, -fs);
        EXPECT_EQ(nc, -fc);
    }
}

TEST(FresnelIntegrals, BranchesStayCloseToTheIntegralAndJoin)
{
    // The integral by Simpson's rule on a fine grid, independent of the table.
    const auto simpson = [](double x, bool sine) {
        const int n = 20000;
        const double h = x / n;
        double s = 0;
        for (int i = 0; i <= n; ++i) {
            const double t = i * h, f = sine ? std::sin(t * t) : std::cos(t * t);
            s += f * (i == 0 || i == n ? 1 : (i % 2 ? 4 : 2));
        }
        return s * h / 3 * std::sqrt(2 / M_PI);
    };
    double worst = 0;
    for (double x = 0.05; x <= 8.0; x += 0.0173) {
        double fs = 0, fc = 0;
        fresnel_integrals(x, &fs, &fc);
        worst =
            std::max({worst, std::fabs(fs - simpson(x, true)), std::fabs(fc - simpson(x, false))});
    }
    EXPECT_LT(worst, 1e-5);
    // Table nodes are returned exactly.
    for (int r : {2, 17, 50, 99}) {
        double fs = 0, fc = 0, ts = 0, tc = 0;
        fresnel_by_table(0.0325 * (r - 1), &fs, &fc);
        fresnel_table_row(r, &ts, &tc);
        EXPECT_EQ(fs, ts);
        EXPECT_EQ(fc, tc);
    }
}

TEST(PanelIntegral, EachBranchMatchesQuadrature)
{
    struct row {
        double c[6];
        double re, im, tol;
    };
    const row rows[] = {
        {{1, 0.3, -0.2, 0.7, 2.0, 3.0}, 0.45875402, 0.65882491, 1e-6},    // Fresnel
        {{1, 0.3, 1.5, 0.7, 0.2, 0.3}, 0.83529797, 0.74998447, 1e-6},     // series
        {{1, 0.3, 0.5, 0.7, 0.1, 0.05}, 0.79184731, 0.67608332, 2e-5},    // mean phase
        {{1, 0.3, -0.2, 1234.5, 40, 25}, -0.06408384, 0.00452072, 1e-6},  // large phase
    };
    for (const row& r : rows) {
        const complex z =
            quadratic_segment_integral(r.c[0], r.c[1], r.c[2], r.c[3], r.c[4], r.c[5], -0.5, 0.5);
        EXPECT_NEAR(z.re, r.re, r.tol);
        EXPECT_NEAR(z.im, r.im, r.tol);
    }
    const complex one = quadratic_segment_integral(1, 0, 0, 0.7, 0, 0, -0.5, 0.5);
    EXPECT_EQ(one.re, std::cos(0.7));
    EXPECT_EQ(one.im, std::sin(0.7));
}

TEST(PanelIntegral, TheFresnelFormStartsAtHalfAWaveOfCurvature)
{
    // At d2 0.55 the exact form is taken: the same value as calling it directly; at 0.549 not.
    const double c[] = {1, 0.3, 0.5, 0.7, 0.1};
    const complex at = quadratic_segment_integral(c[0], c[1], c[2], c[3], c[4], 0.55, -0.5, 0.5);
    const complex f = segment_integral_by_fresnel(c[0], c[1], c[2], c[3], c[4], 0.55, -0.5, 0.5);
    EXPECT_EQ(at.re, f.re);
    EXPECT_EQ(at.im, f.im);
    const complex below =
        quadratic_segment_integral(c[0], c[1], c[2], c[3], c[4], 0.549, -0.5, 0.5);
    const complex fb = segment_integral_by_fresnel(c[0], c[1], c[2], c[3], c[4], 0.549, -0.5, 0.5);
    EXPECT_NE(below.re, fb.re);
    // and both agree with the exact value to the accuracy of the branches
    EXPECT_NEAR(below.re, fb.re, 2e-4);
    EXPECT_NEAR(below.im, fb.im, 2e-4);
}
