// Polynomial roots by Laguerre's method with deflation and optional polishing.
#include <cmath>

#include "numeric/complex.h"
#include "numeric/memory.h"
#include "numeric/work_state.h"
#include "messages/runtime_tables.h"

namespace {

// Tied to the table below: 80 / 10 = 8 is its last index, so a higher limit needs more fractions.
constexpr int kMaxIterations = 80;
constexpr int kCycleBreakEvery = 10;
// Fractional steps taken every 10th iteration to break limit cycles.
constexpr double kCycleFractions[] = {0.0, 0.5, 0.25, 0.75, 0.13, 0.38, 0.62, 0.88, 1.0};
constexpr double kRoundingScale = 1e-13;
constexpr double kRealRootRatio = 4e-11;

}  // namespace

// Refines the guess in *x towards a root of the degree m polynomial whose coefficient of power j
// is a[j]. If the iterations run out, *x keeps the last estimate. For m = 1 the square root
// vanishes and the step is Newton's b / d.
void laguerre_root(const complex* a, int m, complex* x, int* iterations)
{
    for (int iter = 1; iter <= kMaxIterations; ++iter) {
        *iterations = iter;
        complex b = a[m], d{0.0, 0.0}, f{0.0, 0.0};
        double err = cplx_abs(b);
        const double abx = cplx_abs(*x);
        // Horner: value b, first derivative d, half the second derivative f.
        for (int j = m - 1; j >= 0; --j) {
            // The order f, d, b matters, since each update needs the old value of the next. For z
            // squared at x = 3 the loop ends with b = 9, d = 6, f = 1.
            f = cplx_add(cplx_mul(*x, f), d);
            d = cplx_add(cplx_mul(*x, d), b);
            b = cplx_add(cplx_mul(*x, b), a[j]);
            err = cplx_abs(b) + abx * err;
        }
        err *= kRoundingScale;
        // The value is now within its estimated rounding error, so further steps would gain
        // nothing; this also keeps a zero b out of the divisions below.
        if (cplx_abs(b) <= err) return;

        complex g = cplx_div(d, b);
        complex g2 = cplx_mul(g, g);
        complex h = cplx_sub(g2, cplx_scale(2.0, cplx_div(f, b)));
        complex sq =
            cplx_sqrt(cplx_scale(static_cast<double>(m - 1), cplx_sub(cplx_scale(m, h), g2)));
        complex gp = cplx_add(g, sq);
        complex gm = cplx_sub(g, sq);
        double abp = cplx_abs(gp), abm = cplx_abs(gm);
        // The larger denominator gives the shorter step and avoids cancellation between g and sq.
        if (abp < abm) gp = gm;
        complex dx;
        if (std::fmax(abp, abm) > 0.0) dx = cplx_div(cplx_make(m, 0.0), gp);
        else
            dx = cplx_scale(1.0 + abx, cplx_make(std::cos(static_cast<double>(iter)),
                                                 std::sin(static_cast<double>(iter))));
        complex x1 = cplx_sub(*x, dx);
        if (x1.re == x->re && x1.im == x->im) return;
        if (iter % kCycleBreakEvery != 0) *x = x1;
        else *x = cplx_sub(*x, cplx_scale(kCycleFractions[iter / kCycleBreakEvery], dx));
    }
}

void poly_roots_complex(const complex* a, int m, complex* roots, int polish)
{
    if (m < 1) return;
    auto* work = static_cast<complex*>(mem_alloc_array(m + 1, sizeof(complex)));
    if (!work) {
        if (numeric_error_hook) numeric_error_hook(msg_no_memory);
        return;
    }
    // Deflation destroys its coefficients, so it works on a copy and leaves a intact for
    // polishing.
    for (int j = 0; j <= m; ++j) work[j] = a[j];

    int iterations = 0;
    for (int j = m; j >= 1; --j) {
        complex x{0.0, 0.0};
        laguerre_root(work, j, &x, &iterations);
        if (std::fabs(x.im) <= kRealRootRatio * std::fabs(x.re)) x.im = 0.0;
        roots[j] = x;
        // Deflate by synthetic division by (z - x).
        complex b = work[j];
        // Example: 2 - 3z + z^2 with root 1 leaves work[0] = -2 and work[1] = 1, that is z - 2;
        // the remainder, left in b, is dropped.
        for (int k = j - 1; k >= 0; --k) {
            complex c = work[k];
            work[k] = b;
            b = cplx_add(cplx_mul(x, b), c);
        }
    }
    // Polishing restarts from each root on the full polynomial, removing error accumulated through
    // deflation.
    if (polish)
        for (int j = 1; j <= m; ++j) laguerre_root(a, m, &roots[j], &iterations);

    // Straight insertion by real part; equal real parts keep their order.
    for (int j = 2; j <= m; ++j) {
        complex x = roots[j];
        int i = j - 1;
        for (; i >= 1 && roots[i].re > x.re; --i) roots[i + 1] = roots[i];
        roots[i + 1] = x;
    }
    mem_free(work);
}
