#include "numeric/sin_cos_columns.h"

#include <bit>
#include <cmath>
#include <cstdint>

#include "numeric/loop_hints.h"

namespace {

// pi / 2 in three parts: the first two of 33 bits, so that their products with a quadrant
// count below 2^20 are exact, and the rest.
constexpr double pio2_1 = 1.57079632673412561417e+00;
constexpr double pio2_2 = 6.07710050630396597660e-11;
constexpr double pio2_3 = 2.02226624879595063154e-21;
constexpr double two_over_pi = 6.36619772367581382433e-01;
constexpr double round_shift = 6755399441055744.0;  // 1.5 * 2^52: adding it rounds to an integer
constexpr double reduced_limit = 1.0e6;             // beyond, the library functions are called

// Minimax polynomials of sin and cos on [-pi/4, pi/4].
constexpr double S1 = -1.66666666666666324348e-01, S2 = 8.33333333332248946124e-03,
                 S3 = -1.98412698298579493134e-04, S4 = 2.75573137070700676789e-06,
                 S5 = -2.50507602534068634195e-08, S6 = 1.58969099521155010221e-10;
constexpr double C1 = 4.16666666666666019037e-02, C2 = -1.38888888888741095749e-03,
                 C3 = 2.48015872894767294178e-05, C4 = -2.75573143513906633035e-07,
                 C5 = 2.08757232129817482790e-09, C6 = -1.13596475577881948265e-11;

// The sines and cosines by reduction to [-pi/4, pi/4], inlined into every copy of
// sin_cos_columns.
[[gnu::always_inline]] inline void reduced_sin_cos(const double* x, int n, double* s, double* c)
{
    VK_IVDEP
    for (int i = 0; i < n; ++i) {
        const double v = x[i];
        const double shifted = v * two_over_pi + round_shift, q = shifted - round_shift;
        const double r = ((v - q * pio2_1) - q * pio2_2) - q * pio2_3;
        const double z = r * r;
        const double sr = r + z * r * (S1 + z * (S2 + z * (S3 + z * (S4 + z * (S5 + z * S6)))));
        const double cp = z * (C1 + z * (C2 + z * (C3 + z * (C4 + z * (C5 + z * C6)))));
        const double hz = 0.5 * z, w = 1.0 - hz;
        const double cr = w + (((1.0 - w) - hz) + z * cp);
        // The quadrant from the low bits of the rounded count, which the shift left in the
        // lowest bits of the mantissa.
        const uint64_t k = std::bit_cast<uint64_t>(shifted);
        const bool odd = (k & 1) != 0;
        const double sv = odd ? cr : sr, cv = odd ? sr : cr;
        s[i] = (k & 2) != 0 ? -sv : sv;
        c[i] = ((k + 1) & 2) != 0 ? -cv : cv;
    }
}

}  // namespace

// One copy per instruction set, chosen when the program loads; contraction into fused
// multiply-adds is off for this file, so every copy rounds alike.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#endif
void sin_cos_columns(const double* x, int n, double* s, double* c)
{
    reduced_sin_cos(x, n, s, c);
    // Angles beyond the reduction's reach (and those that are not numbers).
    for (int i = 0; i < n; ++i)
        if (!(std::fabs(x[i]) < reduced_limit)) {
            s[i] = std::sin(x[i]);
            c[i] = std::cos(x[i]);
        }
}
