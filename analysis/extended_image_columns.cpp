#include "analysis/extended_image_columns.h"

#include <algorithm>
#include <cmath>

#include "numeric/loop_hints.h"
#include "numeric/sin_cos_columns.h"

// One copy of the loops per instruction set, chosen when the program loads. Contraction into
// fused multiply-adds is off for this file, so every copy rounds alike.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define VK_PUPIL_CLONES \
    __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define VK_PUPIL_CLONES
#endif

namespace {

// The focus shift's term of the path difference: none, the sphere term, or the term of the
// direction differences.
enum shift_kind { no_shift, sphere_shift, direction_shift };

// The crossing of the reference sphere nearer the exit pupil (a line beside the sphere at its
// closest approach), the shift term and the phase; inlined into every copy of
// pupil_ray_values, with the shift chosen outside the loop.
template <shift_kind shift>
[[gnu::always_inline]] inline void sphere_points(const pupil_ray_view& in, int n,
                                                 const pupil_ray_constants& c,
                                                 pupil_ray_columns& out)
{
    const double cx = c.c[0], cy = c.c[1], cz = c.c[2];
    const double K = c.d[0], L = c.d[1], M = c.d[2];
    const double R = c.R, R2 = R * R;
    const bool near_root = R > 0;  // t = q / (-b - sqrt D), else q / (sqrt D - b)
    const double a = c.sphere_a, scale = c.n_image, defocus = c.defocus, kp = c.k;
    VK_IVDEP
    for (int i = 0; i < n; ++i) {
        const double x = in.x[i], y = in.y[i], z = in.z[i];
        const double k = in.k[i], l = in.l[i], m = in.m[i];
        const double d0 = cx - x, d1 = cy - y, d2 = cz - z;
        const double q = d0 * d0 + d1 * d1 + d2 * d2 - R2;
        const double b = d0 * k + d1 * l + d2 * m;
        const double D0 = b * b - q;
        const bool missed = D0 < 0;
        const double s = std::sqrt(missed ? 0.0 : D0);
        const double den = near_root ? -b - s : s - b;
        const double t0 = q / den;
        const double t = std::fabs(den) > 1e-300 ? t0 : 0.0;
        const double X = x - t * k - c.v[0], Y = y - t * l - c.v[1], Z = z - t * m - c.v[2];
        double W = in.opd[i];
        if (shift == sphere_shift) W += a * (X * X + Y * Y + Z * Z);
        if (shift == direction_shift)
            W += ((M - m) + (K - k) * K / M + (L - l) * L / M) * scale * defocus;
        out.X[i] = X;
        out.Y[i] = Y;
        out.phase[i] = W * kp;
        out.beside[i] = missed ? 1.0 : 0.0;
    }
}

// The amplitudes: the root of the weight times the point's factor, with the root of the
// efficiency when it enters (0 for a negative efficiency).
[[gnu::always_inline]] inline void amplitudes(const pupil_ray_view& in, int n,
                                              const pupil_ray_constants& c, pupil_ray_columns& out)
{
    if (!in.wgt) {
        // sqrt(1) a is a, and so is a sqrt(1).
        VK_IVDEP
        for (int i = 0; i < n; ++i) {
            out.amplitude[i] = in.a[i];
            out.valued[i] = 1.0;
        }
    } else {
        VK_IVDEP
        for (int i = 0; i < n; ++i) {
            const double w = in.wgt[i];
            out.amplitude[i] = std::sqrt(w) * in.a[i];
            out.valued[i] = w < 0 ? 0.0 : 1.0;
        }
    }
    if (c.dde && in.eff) {
        VK_IVDEP
        for (int i = 0; i < n; ++i) {
            const double e = in.eff[i], A = out.amplitude[i] * std::sqrt(e);
            out.amplitude[i] = e >= 0 ? A : 0.0;
        }
    }
}

// Eight lanes of extents kept apart, each over the rays l, l + 8, l + 16, ... of the block,
// then merged in lane order. A maximum or minimum does not depend on the order its values come
// in (a ray that is not a number widens nothing either way).
constexpr int extent_lanes = 8;

[[gnu::always_inline]] inline void widen(const pupil_ray_view& in, int n, pupil_ray_columns& out,
                                         pupil_ray_extent& e)
{
    const int padded = (n + extent_lanes - 1) / extent_lanes * extent_lanes;
    VK_IVDEP
    for (int i = 0; i < n; ++i) {
        out.fx[i] = in.xy[2 * i];
        out.fy[i] = in.xy[2 * i + 1];
        out.use[i] = in.ok[i];
    }
    for (int i = n; i < padded; ++i) {
        out.fx[i] = out.fy[i] = out.X[i] = out.Y[i] = out.beside[i] = 0.0;
        out.use[i] = 0.0;
    }
    double hi[4][extent_lanes], lo[4][extent_lanes], beside[extent_lanes];
    for (int l = 0; l < extent_lanes; ++l) {
        hi[0][l] = e.fx_max, hi[1][l] = e.fy_max, hi[2][l] = e.X_max, hi[3][l] = e.Y_max;
        lo[0][l] = e.fx_min, lo[1][l] = e.fy_min, lo[2][l] = e.X_min, lo[3][l] = e.Y_min;
        beside[l] = 0.0;
    }
    for (int i0 = 0; i0 < padded; i0 += extent_lanes) {
        for (int l = 0; l < extent_lanes; ++l) {
            const int i = i0 + l;
            const bool u = out.use[i] != 0.0;
            const double v[4] = {out.fx[i], out.fy[i], out.X[i], out.Y[i]};
            for (int q = 0; q < 4; ++q) {
                hi[q][l] = u && hi[q][l] < v[q] ? v[q] : hi[q][l];
                lo[q][l] = u && v[q] < lo[q][l] ? v[q] : lo[q][l];
            }
            beside[l] = u && out.beside[i] != 0.0 ? 1.0 : beside[l];
        }
    }
    for (int l = 0; l < extent_lanes; ++l) {
        e.fx_max = std::max(e.fx_max, hi[0][l]);
        e.fy_max = std::max(e.fy_max, hi[1][l]);
        e.X_max = std::max(e.X_max, hi[2][l]);
        e.Y_max = std::max(e.Y_max, hi[3][l]);
        e.fx_min = std::min(e.fx_min, lo[0][l]);
        e.fy_min = std::min(e.fy_min, lo[1][l]);
        e.X_min = std::min(e.X_min, lo[2][l]);
        e.Y_min = std::min(e.Y_min, lo[3][l]);
        e.missed = e.missed || beside[l] != 0.0;
    }
}

}  // namespace

VK_PUPIL_CLONES
void pupil_ray_values(const pupil_ray_view& in, int count, const pupil_ray_constants& c,
                      pupil_ray_columns& out, pupil_ray_extent& e)
{
    const int n = count < batch::lanes ? count : batch::lanes;
    if (c.focal) {
        if (!c.shift) sphere_points<no_shift>(in, n, c, out);
        else if (c.sphere_term) sphere_points<sphere_shift>(in, n, c, out);
        else sphere_points<direction_shift>(in, n, c, out);
    } else {
        // Afocal: the point of the ray's line in the plane through the reference point normal
        // to the reference ray; no shift.
        const double cx = c.c[0], cy = c.c[1], cz = c.c[2];
        const double K = c.d[0], L = c.d[1], M = c.d[2], kp = c.k;
        VK_IVDEP
        for (int i = 0; i < n; ++i) {
            const double x = in.x[i], y = in.y[i], z = in.z[i];
            const double k = in.k[i], l = in.l[i], m = in.m[i];
            const double den = K * k + L * l + M * m;
            const double t0 = ((x - cx) * K + (y - cy) * L + (z - cz) * M) / den;
            const double t = std::fabs(den) <= 1e-40 ? 0.0 : t0;
            out.X[i] = x - t * k - cx;
            out.Y[i] = y - t * l - cy;
            out.phase[i] = in.opd[i] * kp;
            out.beside[i] = 0.0;
        }
    }
    amplitudes(in, n, c, out);
    // The rays that did not reach the image take the phase 0, whose sine needs no library
    // call.
    VK_IVDEP
    for (int i = 0; i < n; ++i) {
        const bool ok = in.ok[i] != 0.0;
        out.phase[i] = ok ? out.phase[i] : 0.0;
        out.valued[i] = ok ? out.valued[i] : 0.0;
    }
    sin_cos_columns(out.phase, n, out.sines, out.cosines);
    VK_IVDEP
    for (int i = 0; i < n; ++i) {
        out.re[i] = out.amplitude[i] * out.cosines[i];
        out.im[i] = out.amplitude[i] * out.sines[i];
    }
    widen(in, n, out, e);
}
