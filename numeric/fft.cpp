#include "numeric/fft.h"

#include <cmath>
#include <cstring>
#include <numbers>
#include <utility>

namespace {

// Per-stage twiddle step of span s: w_pi = sin(theta), w_pr = -2 sin^2(theta / 2) with
// theta = +-2 pi / s. The half angle pi / s is pi halved once per stage, so the sines are
// computed afresh for every stage and no twiddle table is kept.
struct stage_step {
    double wpr;
    double wpi;
};

int stage_steps(int length, int direction, stage_step* steps)
{
    int count = 0;
    double half = 0.5 * std::numbers::pi;  // theta / 2 for span 2
    for (int span = 2; span <= length; span <<= 1, half *= 0.5) {
        double sh = std::sin(half);
        double st = std::sin(2.0 * half);
        steps[count++] = {-2.0 * sh * sh, direction ? -st : st};
    }
    return count;
}

// One-dimensional transform of n elements with stride 1 (n a power of two).
void fft_row(complex* x, int n, const stage_step* steps)
{
    for (int i = 0, j = 0; i < n; ++i) {
        if (j > i) std::swap(x[i], x[j]);
        int bit = n >> 1;
        while (bit >= 1 && (j & bit)) {
            j ^= bit;
            bit >>= 1;
        }
        j |= bit;
    }
    int stage = 0;
    for (int span = 2; span <= n; span <<= 1, ++stage) {
        const int half = span >> 1;
        const double wpr = steps[stage].wpr, wpi = steps[stage].wpi;
        double wr = 1.0, wi = 0.0;
        for (int m = 0; m < half; ++m) {
            for (int i = m; i < n; i += span) {
                complex& xi = x[i];
                complex& xj = x[i + half];
                double tr = wr * xj.re - wi * xj.im;
                double ti = wr * xj.im + wi * xj.re;
                xj.re = xi.re - tr;
                xj.im = xi.im - ti;
                xi.re += tr;
                xi.im += ti;
            }
            double wt = wr;
            wr += wr * wpr - wi * wpi;
            wi += wi * wpr + wt * wpi;
        }
    }
}

// Transform along the columns: length nr with stride nc. The bit reversal exchanges whole
// rows and every butterfly runs across all nc columns, so memory is walked along rows.
int fft_columns(complex* x, int nr, int nc, const stage_step* steps, int (*stop)())
{
    for (int i = 0, j = 0; i < nr; ++i) {
        if (j > i) {
            complex* a = x + static_cast<size_t>(i) * nc;
            complex* b = x + static_cast<size_t>(j) * nc;
            for (int c = 0; c < nc; ++c) std::swap(a[c], b[c]);
        }
        int bit = nr >> 1;
        while (bit >= 1 && (j & bit)) {
            j ^= bit;
            bit >>= 1;
        }
        j |= bit;
    }
    int stage = 0;
    for (int span = 2; span <= nr; span <<= 1, ++stage) {
        if (stop)
            if (const int r = stop(); r != 0) return r;
        const int half = span >> 1;
        const double wpr = steps[stage].wpr, wpi = steps[stage].wpi;
        double wr = 1.0, wi = 0.0;
        for (int m = 0; m < half; ++m) {
            for (int i = m; i < nr; i += span) {
                complex* xi = x + static_cast<size_t>(i) * nc;
                complex* xj = xi + static_cast<size_t>(half) * nc;
                for (int c = 0; c < nc; ++c) {
                    double tr = wr * xj[c].re - wi * xj[c].im;
                    double ti = wr * xj[c].im + wi * xj[c].re;
                    xj[c].re = xi[c].re - tr;
                    xj[c].im = xi[c].im - ti;
                    xi[c].re += tr;
                    xi[c].im += ti;
                }
            }
            double wt = wr;
            wr += wr * wpr - wi * wpi;
            wi += wi * wpr + wt * wpi;
        }
    }
    return 0;
}

// The rows between two calls of a stop function: a few milliseconds of work at most.
constexpr int rows_between_stops = 64;

bool power_of_two(int n) { return n >= 1 && (n & (n - 1)) == 0; }

}  // namespace

int fft_2d(const complex* source, complex* destination, int nr, int nc, int direction,
           int (*stop)())
{
    // The bit reversal of any other length would index past the array: such a call is
    // refused and leaves both arrays as they are.
    if (!power_of_two(nr) || !power_of_two(nc)) return 0;
    const size_t count = static_cast<size_t>(nr) * static_cast<size_t>(nc);
    if (source != destination) std::memmove(destination, source, count * sizeof(complex));
    complex* x = destination;

    stage_step steps[32];
    stage_steps(nc, direction, steps);
    for (int r = 0; r < nr; ++r) {
        if (stop && r % rows_between_stops == 0)
            if (const int s = stop(); s != 0) return s;
        fft_row(x + static_cast<size_t>(r) * nc, nc, steps);
    }
    stage_steps(nr, direction, steps);
    if (const int s = fft_columns(x, nr, nc, steps, stop); s != 0) return s;

    if (direction) {
        const double scale = 1.0 / static_cast<double>(count);
        for (size_t k = 0; k < count; ++k) {
            x[k].re *= scale;
            x[k].im *= scale;
        }
    }
    return 0;
}
