// The body of the yardstick loop, compiled twice: with the compiler's contraction into fused
// multiply-adds (reference_loop.cpp) and without it (reference_loop_uncontracted.cpp), as the
// batched kernel is built so that it rounds as the single-ray trace does. The including file
// names the function (VK_REFERENCE_LOOP_NAME).
#include "bench/raytrace/reference_loop.h"

#include <cmath>

#include "numeric/loop_hints.h"

#ifndef VK_REFERENCE_LOOP_NAME
#error "VK_REFERENCE_LOOP_NAME names this copy of the loop"
#endif

void VK_REFERENCE_LOOP_NAME(reference_columns& b, const reference_surface* s, int count)
{
    for (int j = 0; j < count; ++j) {
        const double c = s[j].c, t = s[j].t, mu = s[j].mu, n = s[j].n;
        VK_IVDEP
        for (int i = 0; i < reference_columns::lanes; ++i) {
            const double x = b.x[i], y = b.y[i], z = b.z[i] - t;
            const double k = b.k[i], l = b.l[i], m = b.m[i];
            const double F = c * (x * x + y * y + z * z) - 2.0 * z;
            const double G = m - c * (x * k + y * l + z * m);
            const double cos_i = std::sqrt(G * G - c * F);
            const double d = F / (G + cos_i);
            const double x1 = x + k * d, y1 = y + l * d, z1 = z + m * d;
            const double cos_r = std::sqrt(1.0 - mu * mu * (1.0 - cos_i * cos_i));
            const double g = cos_r - mu * cos_i;
            b.x[i] = x1;
            b.y[i] = y1;
            b.z[i] = z1;
            b.k[i] = mu * k - g * c * x1;
            b.l[i] = mu * l - g * c * y1;
            b.m[i] = mu * m - g * (c * z1 - 1.0);
            b.pth[i] += n * d;
        }
    }
}
