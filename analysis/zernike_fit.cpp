/*
 * Fits Zernike terms to the path differences of the spot rays by least squares and prints the
 * coefficients. Each command makes sure a spot diagram exists, settles the term count and a
 * reference point, then has accumulate_wavelength turn rays into rows of term values plus one data
 * value. zernike_sums keeps only sums over these rows, and zernike_solve works from the sums
 * alone. The polychromatic command repeats this per wavelength around one shared point and
 * averages the results by weight.
 */
#include "analysis/zernike_fit.h"

#include "analysis/opd_fit.h"
#include "analysis/spot_compute.h"
#include "analysis/spot_data.h"
#include "analysis/spot_points.h"
#include "lens/command_echo.h"
#include "lens/condition_records.h"
#include "lens/surface_record.h"
#include "raytrace/image_eval.h"
#include "raytrace/ray_record.h"
#include "runtime/flags.h"
#include "runtime/lists.h"
#include "runtime/messages.h"
#include "runtime/preferences.h"
#include "runtime/text_output.h"
#include "runtime/result_codes.h"
#include "messages/runtime_tables.h"
#include "messages/spot_reports.h"
#include "messages/zernike.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <new>

namespace {

constexpr int pref_entrance_pupil_coordinates = 96;

// The mean square of term i over the unit disc is 1 / eps[i].
constexpr int eps[zernike_term_count] = {1,  4,  4,  3,  6,  6,  8,  8,  5,  8,  8,  10, 10,
                                         12, 12, 7,  10, 10, 12, 12, 14, 14, 16, 16, 9,  12,
                                         12, 14, 14, 16, 16, 18, 18, 20, 20, 11, 13};

// The reference point of a fit and the moved reference sphere.
struct fit_point {
    double dy = 0.0, dx = 0.0, dz = 0.0;
    double c = 0.0;  // curvature of the moved sphere
    double q = 0.0;  // quadratic term before the index factor
    bool sphere = false;
};

// Kinds 10 and 13 search the best lateral point at the shift az, kind 12 takes the given point,
// and kind 11 ignores all three arguments. An unknown kind acts like 13.
fit_point reference_point(int kind, int w, double ay, double ax, double az)
{
    fit_point p;
    switch (kind) {
    case zernike_ref_best: opd_fit_reference_xyz(w, &p.dy, &p.dx, &p.dz); break;
    case zernike_ref_given:
        p.dy = ay;
        p.dx = ax;
        p.dz = az;
        break;
    case zernike_ref_lateral_offsets:
        p.dz = az;
        opd_fit_reference_xy(w, &p.dy, &p.dx, p.dz);
        p.dy += ay;
        p.dx += ax;
        break;
    default:
        p.dz = az;
        opd_fit_reference_xy(w, &p.dy, &p.dx, p.dz);
        break;
    }
    // The lateral search above uses the shift as given; it is scaled by the frame only afterwards.
    // For the best point dz is itself a search result and stays unscaled.
    if (kind != zernike_ref_best)
        if (const image_frame_record* f = spot_applied_frame()) p.dz *= f->matrix[8];
    p.sphere = lens.wrsp && !lens.afo;
    if (p.sphere) {
        const double K = reference_ray.k, L = reference_ray.l, M = reference_ray.m;
        const double R = reference_ray.ref_radius;
        double r = R;
        // Over the shift dz the reference ray moves sideways by K/M dz and L/M dz, so only the
        // offset from that ray is kept, and the radius changes by the path dz/M. With R = 100, M =
        // 1 and dz = 0.1, r is 100.1 and q about 5.0e-6. An M near zero leaves r = R and q = 0.
        if (std::fabs(M) >= 1e-40) {
            p.dx -= K / M * p.dz;
            p.dy -= L / M * p.dz;
            r = p.dz / M + R;
        }
        p.c = std::fabs(r) > 1e-40 ? 1.0 / r : 0.0;
        p.q = std::fabs(R) > 1e-40 ? (1.0 / R - p.c) * 0.5 : 0.0;
    }
    return p;
}

// Accumulates the rays of wavelength w (with their mirror images for a half-pupil spot).
void accumulate_wavelength(int w, const fit_point& p, zernike_sums& sums)
{
    const int first = spot_block_start(w), count = spot.rays_per_wavelength[w];
    const double nI = spot_image_index(w);
    const double lambda = wavelengths ? wavelengths[w].wavelength : 0.58756;
    // With opdw set the data are counted in wavelengths: a wavelength of 0.5 and uni = 1 give a
    // factor of 2000.
    const double scale = lens.opdw ? lens.uni / (lambda * 0.001) : 1.0;
    const double q = p.q * nI;
    const bool use_q = p.sphere && std::fabs(q) > 1e-40;

    // Pupil coordinates: the reference-sphere points scaled onto the grid's fractional
    // extent, or the grid coordinates themselves.
    const spot_setup_block* su = lens.spot_setup_record;
    bool from_sphere = !(su && su->sdis) && !preference_flag(pref_entrance_pupil_coordinates);
    double f = 0.0;
    if (from_sphere) {
        double mx = 0.0, my = 0.0;
        for (int i = first; i < first + count; ++i) {
            mx = std::max(mx, std::fabs(spot.rays[i].sphere_x));
            my = std::max(my, std::fabs(spot.rays[i].sphere_y));
        }
        const double hx = spot.pupil_half_width_x[w], hy = spot.pupil_half_width_y[w];
        // One divisor for both axes keeps the pupil's shape: extents 5 and 4 with half widths of 1
        // give f = 5, so px reaches 1 and py 0.8. If one of them is zero, f stays 0 and the grid
        // coordinates are used.
        if (mx > 0.0 && my > 0.0 && hx > 0.0 && hy > 0.0) f = std::max(mx / hx, my / hy);
        from_sphere = std::fabs(f) > 1e-40;
    }
    // The samples go to the sums a block of rows at a time, the terms of each row computed once.
    constexpr int block_rows = 64;
    const int terms = sums.n - 1, ld = sums.stride;
    // The zeros after slot n of each row are not overwritten below, and the eight-wide update in
    // rank_update relies on them.
    std::vector<double> rows(static_cast<size_t>(block_rows) * ld, 0.0);
    int filled = 0;
    for (int i = first; i < first + count; ++i) {
        const spot_ray_record& r = spot.rays[i];
        const double px = from_sphere ? r.sphere_x / f : r.grid_x * spot.grid_unit;
        const double py = from_sphere ? r.sphere_y / f : r.grid_y * spot.grid_unit;
        double a, b;  // the path difference without and with its x part
        if (lens.afo) {
            a = r.opd + nI * p.dy * r.sphere_y;
            b = nI * r.sphere_x;
        } else if (p.sphere) {
            a = r.opd + nI * p.c * p.dy * r.sphere_y;
            if (use_q)
                a += q *
                     (r.sphere_x * r.sphere_x + r.sphere_y * r.sphere_y + r.sphere_z * r.sphere_z);
            b = nI * p.c * r.sphere_x;
        } else {
            a = r.opd + nI * (p.dy * r.opd_dy + p.dz * r.opd_dz);
            b = nI * r.opd_dx;
        }
        // A symmetric spot holds half the pupil, so each ray is also added at -x. Only b, the part
        // linear in x, changes sign; a serves both sides.
        for (const int side : {1, -1}) {
            if (side < 0 && !spot.symmetric) break;
            const double x = side * px;
            double* z = rows.data() + static_cast<size_t>(filled) * ld;
            // The angle is measured from the first argument, so zrxr swaps the axes here just as
            // print_axes reports them. Slot n stays free for the data value.
            if (lens.zrxr) zernike_terms(x, py, terms, z);
            else zernike_terms(py, x, terms, z);
            z[sums.n] = (a + side * b * p.dx) * scale;
            if (++filled == block_rows) {
                sums.add_rows(rows.data(), filled, ld);
                filled = 0;
            }
        }
    }
    if (filled > 0) sums.add_rows(rows.data(), filled, ld);
}

// Prints round-off as a plain zero. A value of 5e-7 becomes 0 when opdw is set, but is printed as
// it is otherwise.
void echo_value(double v)
{
    const double limit = lens.opdw ? 1e-6 : 1e-10;
    echo_double(std::fabs(v) <= limit ? 0.0 : v);
}

void print_coefficients(const std::vector<double>& c, double rms, double residual)
{
    for (size_t i = 0; i < c.size(); ++i) {
        echo_value(c[i]);
        // The label messages are numbered downwards, so term 3 uses msg_first_label - 3, and their
        // numbers must stay consecutive.
        print_message(msg_first_label - static_cast<int>(i));
        print_newline();
    }
    print_message(msg_fit_rms);
    echo_double(rms);
    print_newline();
    print_message(msg_residual);
    echo_double_end(residual);
}

void print_heading(int kind)
{
    print_message(msg_zernike_fit_heading);
    if (kind > 10) {
        list_select(list_find("zernike_reference_kinds", 0));
        if (const char* label = list_label_of_value(kind)) print_formatted("%s", label);
    }
    print_newline();
}

void print_axes()
{
    print_message(lens.zrxr ? msg_axes_xy : msg_axes_yx);
    print_newline();
}

void note_zero_pivots(int count)
{
    if (count > 0) {
        print_message(msg_zernike_zero_pivot, count);
        print_newline();
    }
}

// The requested size, or -1 with the refusal formatted.
int requested_size(int m)
{
    const int n = zernike_fit_size(m);
    if (n < 0) format_message(msg_zernike_bad_order, m);
    return n;
}

}  // namespace

// Rounds the request up to 3, 4, 9, 16, 25 or 37 slots, where zernike_terms fills complete groups:
// m = 5 gives n = 6 and then 9. A size in between would let a group write past slot n - 1.
int zernike_fit_size(int m)
{
    if (m < 0 || m > zernike_term_count - 1) return -1;
    const int n = m + 1;
    if (m == 0 || n > 25) return 37;
    if (n >= 17) return 25;
    if (n >= 10) return 16;
    if (n >= 5) return 9;
    return std::max(n, 3);  // at least the two tilts are fitted
}

// Angular factors come from products of a and b, so the pupil centre needs no special case. A
// group is written whole once count passes its threshold, and z must have room for it: count = 8
// fills up to z[8], count = 9 already up to z[15]. When editing a polynomial, check that its
// radial factor is 1 at a = 1, b = 0, as 6 - 6 + 1 is for z[8].
void zernike_terms(double a, double b, int count, double* z)
{
    const double r2 = a * a + b * b, r4 = r2 * r2, r6 = r4 * r2, r8 = r4 * r4, r10 = r8 * r2,
                 r12 = r6 * r6;
    const double c2 = a * a - b * b, s2 = 2.0 * a * b;  // cos 2t, sin 2t times rho^2
    const double c3 = a * a * a - 3.0 * a * b * b;      // cos 3t rho^3
    const double s3 = 3.0 * a * a * b - b * b * b;      // sin 3t rho^3
    const double c4 = c2 * c2 - s2 * s2, s4 = 2.0 * c2 * s2;
    z[0] = 1.0;
    z[1] = a;
    z[2] = b;
    if (count > 2) z[3] = 2.0 * r2 - 1.0;
    if (count > 3) {
        z[4] = c2;
        z[5] = s2;
        z[6] = (3.0 * r2 - 2.0) * a;
        z[7] = (3.0 * r2 - 2.0) * b;
        z[8] = 6.0 * r4 - 6.0 * r2 + 1.0;
    }
    if (count > 8) {
        z[9] = c3;
        z[10] = s3;
        z[11] = (4.0 * r2 - 3.0) * c2;
        z[12] = (4.0 * r2 - 3.0) * s2;
        const double p5 = 10.0 * r4 - 12.0 * r2 + 3.0;
        z[13] = p5 * a;
        z[14] = p5 * b;
        z[15] = 20.0 * r6 - 30.0 * r4 + 12.0 * r2 - 1.0;
    }
    if (count > 15) {
        z[16] = c4;
        z[17] = s4;
        z[18] = (5.0 * r2 - 4.0) * c3;
        z[19] = (5.0 * r2 - 4.0) * s3;
        const double p6 = 15.0 * r4 - 20.0 * r2 + 6.0;
        z[20] = p6 * c2;
        z[21] = p6 * s2;
        const double p7 = 35.0 * r6 - 60.0 * r4 + 30.0 * r2 - 4.0;
        z[22] = p7 * a;
        z[23] = p7 * b;
        z[24] = 70.0 * r8 - 140.0 * r6 + 90.0 * r4 - 20.0 * r2 + 1.0;
    }
    if (count > 24) {
        z[25] = c3 * c2 - s3 * s2;
        z[26] = c3 * s2 + s3 * c2;
        z[27] = (6.0 * r2 - 5.0) * c4;
        z[28] = (6.0 * r2 - 5.0) * s4;
        const double p8 = 21.0 * r4 - 30.0 * r2 + 10.0;
        z[29] = p8 * c3;
        z[30] = p8 * s3;
        const double p9 = 56.0 * r6 - 105.0 * r4 + 60.0 * r2 - 10.0;
        z[31] = p9 * c2;
        z[32] = p9 * s2;
        const double p10 = 126.0 * r8 - 280.0 * r6 + 210.0 * r4 - 60.0 * r2 + 5.0;
        z[33] = p10 * a;
        z[34] = p10 * b;
        z[35] = 252.0 * r10 - 630.0 * r8 + 560.0 * r6 - 210.0 * r4 + 30.0 * r2 - 1.0;
        z[36] =
            924.0 * r12 - 2772.0 * r10 + 3150.0 * r8 - 1680.0 * r6 + 420.0 * r4 - 42.0 * r2 + 1.0;
    }
}

zernike_sums::zernike_sums(int slots)
    : n(slots),
      s(slots + 1, 0.0),
      stride(slots + 8),
      m(static_cast<size_t>(slots + 1) * (slots + 8), 0.0)
{
}

void zernike_sums::add(const double* z, double w)
{
    std::vector<double> row(static_cast<size_t>(stride), 0.0);
    std::copy(z, z + n, row.begin());
    row[n] = w;
    add_rows(row.data(), 1, stride);
}

namespace {

// One copy of the update per instruction set, chosen when the program loads; contraction into
// fused multiply-adds is off for this file, so every copy rounds alike.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define VK_ZERNIKE_CLONES \
    __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define VK_ZERNIKE_CLONES
#endif

// The upper triangle of m (slots 1 .. n, rows of stride >= n + 8 values) plus the products of
// the columns of count rows (ld >= stride values, zeros after slot n): a symmetric rank-count
// update. Eight sums of a row of m are held at a time while the rows of the block pass, each
// sum taking the rows in order; the steps that run past slot n fill only the padding.
VK_ZERNIKE_CLONES
void rank_update(double* m, int n, int stride, const double* rows, int count, int ld)
{
    constexpr int w = 8;
    for (int i = 1; i <= n; ++i) {
        double* mi = m + static_cast<ptrdiff_t>(i) * stride;
        // The last step can pass slot n by up to seven columns, which the stride allows for: with
        // n = 37 and i = 36 it covers columns 36 to 43 of a row that ends at 44. Changing the
        // order of the rows would change the rounding.
        for (int j = i; j <= n; j += w) {
            double acc[w];
            for (int k = 0; k < w; ++k) acc[k] = mi[j + k];
            for (int r = 0; r < count; ++r) {
                const double* row = rows + static_cast<ptrdiff_t>(r) * ld;
                const double zi = row[i];
                for (int k = 0; k < w; ++k) acc[k] += zi * row[j + k];
            }
            for (int k = 0; k < w; ++k) mi[j + k] = acc[k];
        }
    }
}

}  // namespace

void zernike_sums::add_rows(const double* rows, int count, int ld)
{
    for (int r = 0; r < count; ++r) {
        const double* row = rows + static_cast<ptrdiff_t>(r) * ld;
        samples += 1.0;
        for (int i = 1; i <= n; ++i) s[i] += row[i];
    }
    rank_update(m.data(), n, stride, rows, count, ld);
}

// Works on covariances, so piston is not an unknown of the system and is recovered from the means
// at the end. Index n is the data, 1 to k are the terms. Without samples the coefficients stay 0
// and nothing is divided by N.
zernike_result zernike_solve(const zernike_sums& sums)
{
    const int n = sums.n, k = n - 1, stride = n + 1;
    zernike_result out;
    out.c.assign(n, 0.0);
    if (sums.samples <= 0.0) return out;
    const double N = sums.samples;
    std::vector<double> S(n + 1), A((n + 1) * stride), D(n + 1, 0.0);
    auto a = [&](int i, int j) -> double& { return A[i * stride + j]; };
    for (int i = 1; i <= n; ++i) S[i] = sums.s[i] / N;
    // Only products with i <= j were summed, hence min and max. Both triangles are filled because
    // the factorisation overwrites the lower one while still reading covariances from the upper.
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j)
            a(i, j) = sums.m[std::min(i, j) * sums.stride + std::max(i, j)] / N - S[i] * S[j];

    // Square-root-free Cholesky factorisation of the covariances: L D L^T, the lower
    // triangle holding L D. A pivot that vanishes against its own variance marks a term
    // that the rays cannot tell from the earlier ones; it is left out (coefficient 0).
    std::vector<bool> dropped(n + 1, false);
    for (int i = 1; i <= n; ++i) {
        const double variance = a(i, i);
        D[i] = variance;
        for (int j = 1; j < i; ++j) {
            double v = a(j, i);
            for (int l = 1; l < j; ++l)
                if (!dropped[l]) v -= a(j, l) * a(i, l) / D[l];
            a(i, j) = dropped[j] ? 0.0 : v;
            if (!dropped[j]) D[i] -= v * v / D[j];
        }
        // The data row is exempt, since a perfect fit makes its pivot vanish too. The negated
        // comparison also drops a pivot that is not a number. With a single ray all variances are
        // 0, every term is dropped and the piston takes that ray's value.
        if (i < n && !(D[i] > 1e-12 * std::max(variance, 1e-300))) {
            dropped[i] = true;
            ++out.zero_pivots;
        }
    }

    // Back substitution for the k terms against the data row n.
    std::vector<double> C(k + 2, 0.0);
    // Runs downwards because C[i] needs the coefficients after it. The stored entries are L D, so
    // a single division by D[i] finishes the step.
    for (int i = k; i >= 1; --i) {
        if (dropped[i]) continue;
        double v = a(n, i);
        for (int j = i + 1; j <= k; ++j) v -= a(j, i) * C[j];
        C[i] = v / D[i];
    }
    // The upper entry a(i, n) is still the plain covariance of term and data, so r is the data's
    // variance less the part the terms explain. Rounding can push it just below zero, which is
    // returned as 0.
    double piston = S[n], r = a(n, n);
    for (int i = 1; i <= k; ++i) {
        piston -= S[i] * C[i];
        r -= a(i, n) * C[i];
    }
    out.c[0] = piston;
    for (int i = 1; i <= k; ++i) out.c[i] = C[i];
    out.residual = r < 0.0 ? 0.0 : std::sqrt(r);
    return out;
}

// Rests on the terms being orthogonal over the full unit disc, so it can differ from the rms over
// the actual rays. A lone C1 = 2 gives sqrt(4 / 4) = 1.
double zernike_fitted_rms(const std::vector<double>& c)
{
    double sum = 0.0;
    for (size_t i = 1; i < c.size() && i < zernike_term_count; ++i) sum += c[i] * c[i] / eps[i];
    return std::sqrt(sum);
}

int zernike_fit_cmd()
{
    if (!flag_test(flag::spot_diagram_valid))
        if (const int r = ensure_spot_diagram(); r != 0) return r;
    const int kind = int_argument(0, zernike_ref_lateral);
    const int number = int_argument(1, 0);
    const int n = requested_size(int_argument(5, 0));
    if (n < 0) return result_message_in_buffer;
    try {
        print_heading(kind);
        // The user counts wavelengths from 1, the arrays from 0; number 0 means the reference
        // wavelength.
        const int w = number == 0 ? spot.reference_wavelength : number - 1;
        if (!spot_wavelength_has_rays(w)) {
            return fail(msg_wavelength_no_rays, number == 0 ? w + 1 : number);
        }
        echo_message_n(w + 1);
        print_newline();
        print_axes();
        const fit_point p = reference_point(kind, w, spot_real_argument(2, 0.0),
                                            spot_real_argument(3, 0.0), spot_real_argument(4, 0.0));
        zernike_sums sums(n);
        accumulate_wavelength(w, p, sums);
        const zernike_result fit = zernike_solve(sums);
        note_zero_pivots(fit.zero_pivots);
        print_coefficients(fit.c, zernike_fitted_rms(fit.c), fit.residual);
    } catch (const std::bad_alloc&) {
        return msg_no_memory;
    }
    return 0;
}

int zernike_fit_poly_cmd()
{
    if (!flag_test(flag::spot_diagram_valid))
        if (const int r = ensure_spot_diagram(); r != 0) return r;
    const int kind = int_argument(0, zernike_ref_lateral);
    const int n = requested_size(int_argument(4, 0));
    if (n < 0) return result_message_in_buffer;
    try {
        print_heading(kind);
        if (lens.numw < 2) echo_message_n(1);
        else print_message(msg_polychromatic);
        print_newline();
        print_axes();
        // The index passed is one past the single wavelengths. All fits share this point, as
        // coefficients taken about different points could not be averaged sensibly.
        const fit_point p =
            reference_point(kind, spot.wavelength_capacity, spot_real_argument(1, 0.0),
                            spot_real_argument(2, 0.0), spot_real_argument(3, 0.0));
        std::vector<double> T(n + 1, 0.0);
        double R2 = 0.0, G = 0.0;
        int zero_pivots = 0;
        const int count = std::min(lens.numw, spot.wavelength_capacity);
        for (int w = 0; w < count; ++w) {
            if (!spot_wavelength_has_rays(w)) continue;  // nothing to fit there
            zernike_sums sums(n);
            accumulate_wavelength(w, p, sums);
            const zernike_result fit = zernike_solve(sums);
            // Reports the worst wavelength, not the total, since the same term may vanish at each
            // of them.
            zero_pivots = std::max(zero_pivots, fit.zero_pivots);
            const double gw = wavelengths ? wavelengths[w].weight : 1.0;
            // Weights 1 and 3 with coefficients 0.2 and 0.4 end as 1.4 / 4 = 0.35. The residual is
            // averaged in the same way, but the fitted rms as a mean square whose root is taken
            // last.
            for (int i = 0; i < n; ++i) T[i] += gw * fit.c[i];
            T[n] += gw * fit.residual;
            const double rms = zernike_fitted_rms(fit.c);
            R2 += gw * rms * rms;
            G += gw;
        }
        // A weight sum of zero, as when no wavelength has rays, leaves the sums undivided.
        const double g = std::fabs(G) <= 1e-40 ? 1.0 : 1.0 / G;
        note_zero_pivots(zero_pivots);
        std::vector<double> c(T.begin(), T.begin() + n);
        for (double& v : c) v *= g;
        print_coefficients(c, std::sqrt(std::max(R2 * g, 0.0)), T[n] * g);
    } catch (const std::bad_alloc&) {
        return msg_no_memory;
    }
    return 0;
}
