#include "analysis/spot_ray_columns.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "analysis/spot_data.h"
#include "analysis/spot_sums.h"
#include "lens/condition_records.h"
#include "lens/surface_record.h"
#include "numeric/loop_hints.h"
#include "raytrace/ray_record.h"

spot_eval_constants spot_eval_constants_now(double weight_w)
{
    const ray_record& r = reference_ray;
    spot_eval_constants c{};
    c.c[0] = r.x, c.c[1] = r.y, c.c[2] = r.z;
    c.d[0] = r.k, c.d[1] = r.l, c.d[2] = r.m;
    c.pth = r.pth;
    c.rs = r.ref_radius;
    for (int i = 0; i < 3; ++i) c.v[i] = c.c[i] - c.rs * c.d[i];
    c.a_w = std::sqrt(std::fabs(weight_w));
    c.focal = !lens.afo;
    c.wrsp = lens.wrsp != 0;
    c.transmission = lens.spot_setup_record && lens.spot_setup_record->sdde;
    return c;
}

// One copy of the loops per instruction set, chosen when the program loads. Contraction into
// fused multiply-adds is off for this file, so every copy rounds alike.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define VK_SPOT_CLONES __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define VK_SPOT_CLONES
#endif

namespace {

// Inlined into every copy of evaluate_spot_columns, with the choices that hold for the whole
// block made outside the loops.
template <bool transmission>
[[gnu::always_inline]] inline void image_differences(const spot_image_view& in, int n,
                                                     const spot_eval_constants& c, double rtk,
                                                     double rtl, bool ref_flat,
                                                     spot_eval_columns& out)
{
    const double rx = c.c[0], ry = c.c[1], rz = c.c[2];
    VK_IVDEP
    for (int i = 0; i < n; ++i) {
        out.dx[i] = in.x[i] - rx;
        out.dy[i] = in.y[i] - ry;
        out.dz[i] = in.z[i] - rz;
        out.path_to_last_surface[i] = in.pth[i] - in.step[i] * in.n[i];
    }
    const double ref_big = ref_flat ? 1.0 : 0.0;
    VK_IVDEP
    for (int i = 0; i < n; ++i) {
        const double m = in.m[i];
        const double xs = in.k[i] / m - rtk, ys = in.l[i] / m - rtl;
        const bool flat = ref_big + (std::fabs(m) < 1e-40 ? 1.0 : 0.0) > 0.0;
        out.xs[i] = flat ? 1e20 : xs;
        out.ys[i] = flat ? 1e20 : ys;
    }
    // Rays that kept their start weight of 1 (as every ray of plain surfaces does) need no root:
    // the root of 1 is 1, and 1 times g is g.
    int other_weights = 0;
    for (int i = 0; i < n; ++i) other_weights |= in.wgt[i] != 1.0;
    if (!other_weights) {
        VK_IVDEP
        for (int i = 0; i < n; ++i) out.amplitude[i] = in.g[i] * c.a_w;
    } else {
        VK_IVDEP
        for (int i = 0; i < n; ++i) {
            const double w = in.wgt[i];
            const double a = std::sqrt(w) * in.g[i] * c.a_w;
            out.amplitude[i] = w < 0.0 ? 0.0 : a;
        }
    }
    VK_IVDEP
    for (int i = 0; i < n; ++i) {
        if (transmission) {
            const double t = std::sqrt(in.eff[i]);
            out.transmission[i] = in.eff[i] < 0.0 ? 0.0 : t;
        } else {
            out.transmission[i] = 1.0;
        }
    }
}

// The crossing of the reference sphere nearer the exit pupil; a line beside the sphere is
// taken at its closest approach.
template <bool scaled>
[[gnu::always_inline]] inline void sphere_crossings(const spot_image_view& in, int n,
                                                    const spot_eval_constants& c,
                                                    spot_eval_columns& out)
{
    const double rx = c.c[0], ry = c.c[1], rz = c.c[2];
    const double rk = c.d[0], rl = c.d[1], rm = c.d[2];
    const double R = c.rs, R2 = R * R;
    const double beside = c.wrsp ? 1.0 : 0.0;
    const double sign = R > 0.0 ? 1.0 : -1.0;  // q / (b + sqrt D), or q / (b - sqrt D)
    VK_IVDEP
    for (int i = 0; i < n; ++i) {
        const double x = in.x[i], y = in.y[i], z = in.z[i];
        const double k = in.k[i], l = in.l[i], m = in.m[i];
        const double E0 = rx - x, E1 = ry - y, E2 = rz - z;
        const double q = E0 * E0 + E1 * E1 + E2 * E2 - R2;
        const double b = E0 * k + E1 * l + E2 * m;
        const double D0 = b * b - q;
        const bool met = D0 >= 0.0;
        const double D = met ? D0 : 0.0;
        const double t = q / (b + sign * std::sqrt(D));
        const double sx = (x + t * k) - c.v[0], sy = (y + t * l) - c.v[1],
                     sz = (z + t * m) - c.v[2];
        out.sphere_x[i] = sx;
        out.sphere_y[i] = sy;
        out.sphere_z[i] = sz;
        out.beside[i] = met ? 0.0 : beside;
        if (scaled) {
            out.opd_dx[i] = sx / R;
            out.opd_dy[i] = sy / R;
            out.opd_dz[i] = sz / R;
        } else {
            out.opd_dx[i] = rk - k;
            out.opd_dy[i] = rl - l;
            out.opd_dz[i] = rm - m;
        }
    }
}

// The path difference of each ray from its place relative to the reference ray (dx, dy, dz):
// projected on the ray, with the reference-sphere term when it is on and of finite radius; the
// afocal case projects on the reference ray. outside[i] is 1 where the image point lies outside
// the reference sphere.
[[gnu::always_inline]] inline void path_differences(const spot_image_view& in, int n,
                                                    const spot_eval_constants& c, const double* dx,
                                                    const double* dy, const double* dz, double* opd,
                                                    double* outside)
{
    const double rk = c.d[0], rl = c.d[1], rm = c.d[2];
    const double R = c.rs, R2 = R * R;
    if (!c.focal) {
        VK_IVDEP
        for (int i = 0; i < n; ++i) {
            const double p = rk * dx[i] + rl * dy[i] + rm * dz[i];
            opd[i] = p * in.n[i] + c.pth - in.pth[i];
            outside[i] = 0.0;
        }
    } else if (!(c.wrsp && std::fabs(R) < 9.9e7)) {
        VK_IVDEP
        for (int i = 0; i < n; ++i) {
            const double p = in.k[i] * dx[i] + in.l[i] * dy[i] + in.m[i] * dz[i];
            opd[i] = p * in.n[i] + c.pth - in.pth[i];
            outside[i] = 0.0;
        }
    } else {
        const double sign = R >= 0 ? -1.0 : 1.0;  // p - (R - sqrt q), or p - (R + sqrt q)
        VK_IVDEP
        for (int i = 0; i < n; ++i) {
            const double x = dx[i], y = dy[i], z = dz[i];
            const double p = in.k[i] * x + in.l[i] * y + in.m[i] * z;
            const double q0 = R2 - (x * x + y * y + z * z - p * p);
            const bool out = q0 < 0;
            const double q = out ? R2 : q0;
            const double ps = p - (R + sign * std::sqrt(q));
            opd[i] = ps * in.n[i] + c.pth - in.pth[i];
            outside[i] = out ? 1.0 : 0.0;
        }
    }
}

}  // namespace

// Every value below is computed for every lane and the wanted one selected, so that the loops
// carry no branch; a + (-b) rounds as a - b, which lets one loop serve both signs of a radius.
// The columns read and those written never share memory, which the loops are told (ivdep).
VK_SPOT_CLONES
int evaluate_spot_columns(const spot_image_view& in, int count, const spot_eval_constants& c,
                          spot_eval_columns& out)
{
    const int n = count < batch::lanes ? count : batch::lanes;
    const double rx = c.c[0], ry = c.c[1], rz = c.c[2];
    const double rk = c.d[0], rl = c.d[1], rm = c.d[2];
    const double R = c.rs;
    // The reference ray's tangents, as the single-ray evaluation forms them for every ray.
    const bool ref_flat = std::fabs(rm) < 1e-40;
    const double rtk = ref_flat ? 0.0 : rk / rm, rtl = ref_flat ? 0.0 : rl / rm;
    if (c.transmission) image_differences<true>(in, n, c, rtk, rtl, ref_flat, out);
    else image_differences<false>(in, n, c, rtk, rtl, ref_flat, out);

    path_differences(in, n, c, out.dx, out.dy, out.dz, out.opd, out.outside);

    if (c.focal) {
        // The derivatives along the sphere's radius, or the direction differences without it.
        if (c.wrsp && std::fabs(R) > 1e-40) sphere_crossings<true>(in, n, c, out);
        else sphere_crossings<false>(in, n, c, out);
    } else {
        // Afocal: the point of the ray's line in the plane through the reference point normal
        // to the reference ray.
        VK_IVDEP
        for (int i = 0; i < n; ++i) {
            const double k = in.k[i], l = in.l[i], m = in.m[i];
            const double cc = k * rk + l * rl + m * rm;
            const double t0 = (out.dx[i] * rk + out.dy[i] * rl + out.dz[i] * rm) / cc;
            const double t = std::fabs(cc) > 1e-40 ? t0 : 0.0;
            const double sx = in.x[i] - t * k - rx, sy = in.y[i] - t * l - ry,
                         sz = in.z[i] - t * m - rz;
            out.sphere_x[i] = out.opd_dx[i] = sx;
            out.sphere_y[i] = out.opd_dy[i] = sy;
            out.sphere_z[i] = out.opd_dz[i] = sz;
            out.beside[i] = 0.0;
        }
    }
    // Whether any ray passed beside the sphere or ended outside it.
    int beside = 0, outside = 0;
    for (int i = 0; i < n; ++i) {
        beside |= out.beside[i] != 0.0;
        outside |= out.outside[i] != 0.0;
    }
    return (beside ? spot_ray_beside_sphere : 0) | (outside ? spot_ray_outside_sphere : 0);
}

VK_SPOT_CLONES
int spot_path_differences(const spot_image_view& in, int count, const spot_eval_constants& c,
                          double* opd, double* outside)
{
    const int n = count < batch::lanes ? count : batch::lanes;
    double dx[batch::lanes], dy[batch::lanes], dz[batch::lanes];
    const double rx = c.c[0], ry = c.c[1], rz = c.c[2];
    VK_IVDEP
    for (int i = 0; i < n; ++i) {
        dx[i] = in.x[i] - rx;
        dy[i] = in.y[i] - ry;
        dz[i] = in.z[i] - rz;
    }
    path_differences(in, n, c, dx, dy, dz, opd, outside);
    int any = 0;
    for (int i = 0; i < n; ++i) any |= outside[i] != 0.0;
    return any;
}

VK_SPOT_CLONES
bool spot_block_at_image(const batch::ray_columns& b, int count, int image_surface)
{
    const double image = image_surface;
    const int n = count < batch::lanes ? count : batch::lanes;
    int other = 0;
    for (int i = 0; i < n; ++i) other |= (b.err[i] != batch::lane_good) | (b.sfc[i] < image);
    return other == 0;
}

namespace {

// Eight lanes summed apart, each over the rays l, l + 8, l + 16, ... of the block, then added
// in lane order: the same operations, in the same order, on every instruction set.
constexpr int sum_lanes = 8;

template <bool dde>
[[gnu::always_inline]] inline void sum_lanes_of(const spot_eval_columns& e, int n,
                                                double (&am)[11][sum_lanes],
                                                double (&aw)[14][sum_lanes],
                                                double (&ex)[5][sum_lanes])
{
    for (int i0 = 0; i0 < n; i0 += sum_lanes) {
        for (int l = 0; l < sum_lanes; ++l) {
            const int i = i0 + l;
            const double x = e.dx[i], y = e.dy[i], xs = e.xs[i], ys = e.ys[i];
            const double a = e.amplitude[i], t = e.transmission[i];
            const double w2 = dde ? a * a * (t * t) : a * a;
            am[0][l] += w2 * y;
            am[1][l] += w2 * ys;
            am[2][l] += w2 * x;
            am[3][l] += w2 * xs;
            am[4][l] += w2 * x * x;
            am[5][l] += w2 * x * xs;
            am[6][l] += w2 * xs * xs;
            am[7][l] += w2 * y * y;
            am[8][l] += w2 * y * ys;
            am[9][l] += w2 * ys * ys;
            am[10][l] += w2;
            const double dx = e.opd_dx[i], dy = e.opd_dy[i], dz = e.opd_dz[i], o = e.opd[i];
            aw[0][l] += dx;
            aw[1][l] += dy;
            aw[2][l] += dz;
            aw[3][l] += dx * dx;
            aw[4][l] += dy * dy;
            aw[5][l] += dz * dz;
            aw[6][l] += dx * dy;
            aw[7][l] += dx * dz;
            aw[8][l] += dy * dz;
            aw[9][l] += o;
            aw[10][l] += dx * o;
            aw[11][l] += dy * o;
            aw[12][l] += dz * o;
            aw[13][l] += t * t;
            const double X = e.sphere_x[i], Y = e.sphere_y[i], r2 = X * X + Y * Y;
            ex[0][l] = ex[0][l] < r2 ? r2 : ex[0][l];
            ex[1][l] = X < ex[1][l] ? X : ex[1][l];
            ex[2][l] = ex[2][l] < X ? X : ex[2][l];
            ex[3][l] = Y < ex[3][l] ? Y : ex[3][l];
            ex[4][l] = ex[4][l] < Y ? Y : ex[4][l];
        }
    }
}

}  // namespace

VK_SPOT_CLONES
void sum_spot_columns(spot_eval_columns& e, int count, bool dde, spot_ray_sums& sums)
{
    const int n = count < batch::lanes ? count : batch::lanes;
    if (n <= 0) return;
    // The lanes after the last ray up to a multiple of eight add nothing: no weight, no path
    // difference, and the first ray's place on the sphere.
    const int padded = (n + sum_lanes - 1) / sum_lanes * sum_lanes;
    for (int i = n; i < padded; ++i) {
        e.dx[i] = e.dy[i] = e.xs[i] = e.ys[i] = e.opd[i] = 0.0;
        e.amplitude[i] = e.transmission[i] = 0.0;
        e.opd_dx[i] = e.opd_dy[i] = e.opd_dz[i] = 0.0;
        e.sphere_x[i] = e.sphere_x[0];
        e.sphere_y[i] = e.sphere_y[0];
    }
    double am[11][sum_lanes] = {}, aw[14][sum_lanes] = {}, ex[5][sum_lanes];
    const spot_extent& start = sums.extent;
    for (int l = 0; l < sum_lanes; ++l) {
        ex[0][l] = start.r2max;
        ex[1][l] = start.xmin;
        ex[2][l] = start.xmax;
        ex[3][l] = start.ymin;
        ex[4][l] = start.ymax;
    }
    if (dde) sum_lanes_of<true>(e, padded, am, aw, ex);
    else sum_lanes_of<false>(e, padded, am, aw, ex);
    static_assert(sizeof(spot_moments) == 11 * sizeof(double));
    static_assert(sizeof(spot_wavelength_sums) == 14 * sizeof(double));
    double* m = reinterpret_cast<double*>(&sums.m);
    double* w = reinterpret_cast<double*>(&sums.w);
    for (int k = 0; k < 11; ++k)
        for (int l = 0; l < sum_lanes; ++l) m[k] += am[k][l];
    for (int k = 0; k < 14; ++k)
        for (int l = 0; l < sum_lanes; ++l) w[k] += aw[k][l];
    spot_extent& x = sums.extent;
    for (int l = 0; l < sum_lanes; ++l) {
        x.r2max = std::max(x.r2max, ex[0][l]);
        x.xmin = std::min(x.xmin, ex[1][l]);
        x.xmax = std::max(x.xmax, ex[2][l]);
        x.ymin = std::min(x.ymin, ex[3][l]);
        x.ymax = std::max(x.ymax, ex[4][l]);
    }
}

namespace {

// A record is fifteen 64-bit words: thirteen values, the grid sample, the wavelength and its
// padding.
static_assert(sizeof(spot_ray_record) == 15 * sizeof(int64_t) &&
              offsetof(spot_ray_record, grid_x) == 13 * sizeof(int64_t) &&
              offsetof(spot_ray_record, grid_y) == 13 * sizeof(int64_t) + 4 &&
              offsetof(spot_ray_record, wavelength) == 14 * sizeof(int64_t));

// The columns of the record's first eight and next five words, in the record's order.
struct record_columns {
    const double* first[8];
    const double* next[5];
    explicit record_columns(const spot_eval_columns& e)
        : first{e.dx, e.dy, e.xs, e.ys, e.opd, e.opd_dx, e.opd_dy, e.opd_dz},
          next{e.amplitude, e.sphere_x, e.sphere_y, e.sphere_z, e.transmission}
    {
    }
};

void write_records_one_by_one(const record_columns& c, const int64_t* grid_words, int64_t w_word,
                              int from, int count, spot_ray_record* to)
{
    for (int j = from; j < count; ++j) {
        int64_t words[15];
        for (int f = 0; f < 8; ++f) std::memcpy(&words[f], &c.first[f][j], sizeof(double));
        for (int f = 0; f < 5; ++f) std::memcpy(&words[8 + f], &c.next[f][j], sizeof(double));
        words[13] = grid_words[j];
        words[14] = w_word;
        std::memcpy(to + j, words, sizeof words);
    }
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
// Eight doubles, one register of the widest instruction set.
using eight = double __attribute__((vector_size(64)));

// Turns eight columns of eight into eight rows.
[[gnu::always_inline]] inline void transpose_eight(eight r[8])
{
    eight t[8], u[8];
    for (int i = 0; i < 8; i += 2) {
        t[i] = __builtin_shufflevector(r[i], r[i + 1], 0, 8, 2, 10, 4, 12, 6, 14);
        t[i + 1] = __builtin_shufflevector(r[i], r[i + 1], 1, 9, 3, 11, 5, 13, 7, 15);
    }
    for (int h = 0; h < 8; h += 4)
        for (int i = h; i < h + 2; ++i) {
            u[i] = __builtin_shufflevector(t[i], t[i + 2], 0, 1, 4, 5, 8, 9, 12, 13);
            u[i + 2] = __builtin_shufflevector(t[i], t[i + 2], 2, 3, 6, 7, 10, 11, 14, 15);
        }
    for (int i = 0; i < 4; ++i) {
        r[i] = __builtin_shufflevector(u[i], u[i + 4], 0, 1, 4, 5, 8, 9, 12, 13);
        r[i + 4] = __builtin_shufflevector(u[i], u[i + 4], 2, 3, 6, 7, 10, 11, 14, 15);
    }
}

// Eight records at a time: the eight rays' columns turned into rows in registers (two 8 x 8
// transposes), a record's first eight words and then its last seven written as two stores
// each, the eighth word of the second store being the next record's first (written again by
// that record's own store) except for the last record of the eight.
__attribute__((target("avx512f"))) int write_records_by_eight(const record_columns& c,
                                                              const int64_t* grid_words,
                                                              int64_t w_word, int count,
                                                              spot_ray_record* to)
{
    double w_as_double;
    std::memcpy(&w_as_double, &w_word, sizeof w_word);
    int j = 0;
    for (; j + 8 <= count; j += 8) {
        eight a[8], b[8];
        for (int f = 0; f < 8; ++f) std::memcpy(&a[f], c.first[f] + j, sizeof(eight));
        for (int f = 0; f < 5; ++f) std::memcpy(&b[f], c.next[f] + j, sizeof(eight));
        std::memcpy(&b[5], grid_words + j, sizeof(eight));
        for (int i = 0; i < 8; ++i) b[6][i] = w_as_double;  // a copy of the bits
        b[7] = eight{};
        transpose_eight(a);
        transpose_eight(b);
        double* const out = reinterpret_cast<double*>(to + j);
        for (int r = 0; r < 8; ++r) {
            std::memcpy(out + 15 * r, &a[r], sizeof(eight));
            std::memcpy(out + 15 * r + 8, &b[r], r < 7 ? sizeof(eight) : 7 * sizeof(double));
        }
    }
    return j;
}
#endif

}  // namespace

void write_spot_records(const spot_eval_columns& e, const int64_t* grid_words, int w, int count,
                        spot_ray_record* to)
{
    const record_columns c(e);
    const int64_t w_word = static_cast<int64_t>(static_cast<uint32_t>(w));
    int from = 0;
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
    static const bool by_eight = __builtin_cpu_supports("avx512f");
    if (by_eight) from = write_records_by_eight(c, grid_words, w_word, count, to);
#endif
    write_records_one_by_one(c, grid_words, w_word, from, count, to);
}
