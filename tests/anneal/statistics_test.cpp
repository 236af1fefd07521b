// The engine's ideal statistics against an independent Student-t tail, its solution file
// names, and the progress of the status display.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "anneal/asa_status.h"
#include "optim/asa_engine.h"
#include "platform/anneal_status_window.h"

namespace {

// Regularised incomplete beta function I_x(a, b) by its continued fraction (modified Lentz).
double incomplete_beta(double x, double a, double b)
{
    if (x <= 0.0) return 0.0;
    if (x >= 1.0) return 1.0;
    const double front = std::exp(std::lgamma(a + b) - std::lgamma(a) - std::lgamma(b) +
                                  a * std::log(x) + b * std::log1p(-x));
    if (x > (a + 1.0) / (a + b + 2.0)) return 1.0 - incomplete_beta(1.0 - x, b, a);
    const double tiny = 1e-300;
    double f = 1.0, c = 1.0, d = 0.0;
    for (int i = 0; i <= 400; i++) {
        const int m = i / 2;
        double num;
        if (i == 0) num = 1.0;
        else if (i % 2 == 0) num = m * (b - m) * x / ((a + 2.0 * m - 1.0) * (a + 2.0 * m));
        else num = -((a + m) * (a + b + m) * x) / ((a + 2.0 * m) * (a + 2.0 * m + 1.0));
        d = 1.0 + num * d;
        if (std::fabs(d) < tiny) d = tiny;
        d = 1.0 / d;
        c = 1.0 + num / c;
        if (std::fabs(c) < tiny) c = tiny;
        const double cd = c * d;
        f *= cd;
        if (std::fabs(1.0 - cd) < 1e-16) break;
    }
    return front * (f - 1.0) / a;
}

// P(|T_n| > t) = I_{n / (n + t^2)}(n / 2, 1 / 2).
double two_sided_tail(int n, double t) { return incomplete_beta(n / (n + t * t), n / 2.0, 0.5); }

TEST(AnnealStatistics, TheTailIsTwiceStudentsTailBeyondHalfTheStep)
{
    for (int n = 1; n <= 6; n++)
        for (const double a : {0.05, 0.5, 1.0, 1.758354, 2.5, 4.0, 10.0, 40.0})
            EXPECT_NEAR(asa_t_tail(n, a), two_sided_tail(n, a / 2.0), 1e-10)
                << "n " << n << " a " << a;
    EXPECT_NEAR(asa_t_tail(2, 1.0), 2.0 / 3.0, 1e-12);
    EXPECT_NEAR(asa_t_tail(6, 1.0), 0.6348800, 5e-8);
    EXPECT_NEAR(asa_t_tail(3, 2.5), 0.2999295, 5e-8);
    // n = 1: 2 atan(2 / a) / pi
    EXPECT_NEAR(asa_t_tail(1, 3.0), 2.0 * std::atan(2.0 / 3.0) / M_PI, 1e-14);
}

TEST(AnnealStatistics, TwoVariablesTakeTheIdealStepAndAcceptance)
{
    const double a0 = asa_ideal_step(2, 1);
    EXPECT_NEAR(a0, 1.758354, 5e-7);
    EXPECT_NEAR(asa_t_tail(2, a0), 0.4720, 5e-5);
    struct Case {
        int m;
        double value;
    };
    for (const Case c :
         {Case{-1, 1}, Case{0, 1}, Case{1, 1}, Case{2, 2}, Case{5, 15}, Case{6, 48}, Case{7, 105}})
        EXPECT_EQ(double_factorial(c.m), c.value) << c.m;
}

TEST(AnnealStatistics, SolutionNamesCarryTheVersionDigits)
{
    struct Case {
        const char* base;
        int version, runs;
        const char* name;
    };
    const Case cases[] = {
        {"/d/lens.len", 3, 12, "/d/lens02.len"},  // 11 to 100 runs: two digits
        {"/d/lens.len", 3, 0, "/d/lens2.len"},    // no limit: as many as needed
        {"/d/lens.len", 1, 3, "/d/lens0.len"},
        {"/d/lens.len", 12, 101, "/d/lens011.len"},
        {"/d/lens.len", 5, 1001, "/d/lens4.len"},
        {"/d.x/lens.tar.len", 2, 5, "/d.x/lens1.tar.len"},  // the first '.' of the title
        {"/d.x/lens", 2, 5, ""},                            // no extension: none
    };
    for (const Case& c : cases)
        EXPECT_EQ(asa_solution_name(c.base, c.version, c.runs), c.name) << c.base;
}

TEST(AnnealStatistics, ProgressRunsFromTheStartOfAnnealingToTheTolerance)
{
    struct Case {
        double sigmaF, fBar, progress;
    };
    // spread 0.5 at the start, tolerance 0.01: ln(r / 0.5) / ln(0.02)
    const Case cases[] = {
        {0.5, 1.0, 0.0},
        {0.8, 1.0, 0.0},  // above its start: an empty bar
        {0.05, 1.0, std::log(0.1) / std::log(0.02)},
        {0.005, 1.0, 1.0},  // below the tolerance: full
    };
    for (const Case& c : cases)
        EXPECT_NEAR(asa_progress(c.sigmaF, c.fBar, 0.5, 1.0, 0.01), c.progress, 1e-12) << c.sigmaF;
    EXPECT_EQ(anneal_status_bar_width(0.0), 0);
    EXPECT_GE(anneal_status_bar_width(1.0), 498);  // no white part
    EXPECT_EQ(anneal_status_bar_width(0.5), 250);
}

}  // namespace

TEST(AnnealStatistics, TheEndTestReadsTheSpreadAgainstTheMeanOrTheRoundingLevel)
{
    struct Case {
        double fBar, sigmaF, beta;
        int end;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // the mean error at infinite temperature 100, tolerance 0.01: the rounding level 100 2^-80
    const double level = 100.0 * 0x1p-80;
    const Case cases[] = {
        {2.0, 0.03, 1e3, asa_end::running},      // spread 0.015 of the mean
        {2.0, 0.019, 1e3, asa_end::converged},   // 0.0095
        {2.0, 0.0, 1e3, asa_end::converged},     // no spread at all
        {1e-10, 8e-11, 1e11, asa_end::running},  // a mean going to zero, far above rounding
        {level, 0.7 * level, 1e25, asa_end::rounding_level},
        {0.5 * level, 0.7 * level, 1e25, asa_end::rounding_level},
        {nan, nan, inf, asa_end::not_finite},  // what the overflow of beta turns them into
        {1e-30, 1e-30, inf, asa_end::not_finite},
    };
    const asa_engine saved = asa;
    for (const Case& c : cases) {
        asa.fBar0 = 100.0;
        asa.tol = 0.01;
        asa.fBar = c.fBar;
        asa.sigmaF = c.sigmaF;
        asa.beta = c.beta;
        asa.Lf = 200.0;
        EXPECT_EQ(asa_end_test(), c.end) << c.fBar << " " << c.sigmaF << " " << c.beta;
    }
    asa = saved;
}
