#include "diffops/wavefront.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "diffops/diffraction_cache.h"
#include "diffops/row_setup.h"
#include "lens/lens_data.h"

namespace {

constexpr double tiny = 1e-40;

// The wavelengths a row's sums run over: its first one when monochromatic, else all.
bool taken(const diffraction_cache_record& r, int w)
{
    return r.wavelength_count == 1 ? w == r.first_wavelength : true;
}

// Variance of values v over n points (0 for none).
double variance_of(const std::vector<double>& v)
{
    const size_t n = v.size();
    if (n == 0) return 0.0;
    double mean = 0.0;
    for (double x : v) mean += x;
    mean /= static_cast<double>(n);
    double s = 0.0;
    for (double x : v) s += (x - mean) * (x - mean);
    return s / static_cast<double>(n);
}

}  // namespace

double waves_per_unit(int w) { return lens.uni * 1000.0 / wavelengths[w].wavelength; }

double row_inverse_radius(int row)
{
    const double R = diffraction_cache_table[row].ref_ray.ref_radius;
    return std::fabs(R) <= tiny ? 0.0 : 1.0 / R;
}

double lateral_shift_term(const grid_point& p, double dx, double dy, double invR)
{
    if (lens.afo) return dx * p.sphere_xy[0] + dy * p.sphere_xy[1];
    if (lens.wrsp == 0) return dx * p.dir_diff[0] + dy * p.dir_diff[1];
    return (dx * p.sphere_xy[0] + dy * p.sphere_xy[1]) * invR;
}

void wavelength_fit_matrix(uint8_t add_change, int row, int w, double M[8])
{
    const diffraction_cache_record& r = diffraction_cache_table[row];
    if (w >= lens.numw && r.wavelength_count != 1) {
        std::fill_n(M, 8, 0.0);
        for (int v = 0; v < lens.numw; v++) {
            if (r.wavelength_point_count[v] <= 0) continue;
            double m[8];
            wavelength_fit_matrix(add_change, row, v, m);
            const double s = waves_per_unit(v);
            const double f = s * s * wavelengths[v].weight;
            for (int k = 0; k < 8; k++) M[k] += f * m[k];
        }
        return;
    }
    if (r.wavelength_count == 1) w = r.first_wavelength;
    const double* v = r.wavelength_sums[w].v;
    for (int k = 0; k < 8; k++) M[k] = v[13 + k];
    if (!add_change) return;
    const int n = r.wavelength_point_count[w], base = diffraction_row_first_point(r, w);
    const double N = image_space_index(w);
    double sD = 0, saD = 0, sbD = 0;
    for (int i = base; i < base + n; i++) {
        const double D = diffraction_work_buffer[i];
        sD += D;
        saD += r.grid_points[i].dir_diff[0] * D;
        sbD += r.grid_points[i].dir_diff[1] * D;
    }
    if (n < 1) return;
    const double mD = sD / n;
    M[3] += mD * v[0] - N * saD / n;
    M[7] += mD * v[1] - N * sbD / n;
}

void reference_shift_fit(uint8_t add_change, int row, double* shift_x, double* shift_y,
                         const double* dz)
{
    double M[8];
    wavelength_fit_matrix(add_change, row, lens.numw, M);
    const double det = M[5] * M[0] - M[4] * M[1];
    *shift_x = *shift_y = 0.0;
    if (std::fabs(det) <= tiny) return;
    double r1 = M[3], r2 = M[7];
    const double z = dz ? *dz : 0.0;
    if (std::fabs(z) >= tiny) {
        r1 = M[3] - M[2] * z;
        r2 = M[7] - M[6] * z;
    }
    const double x = (r1 * M[5] - r2 * M[1]) / det, y = (r2 * M[0] - r1 * M[4]) / det;
    *shift_x = std::fabs(x) < 1e-10 ? 0.0 : x;
    *shift_y = std::fabs(y) < 1e-10 ? 0.0 : y;
}

double rms_wavefront_error(uint8_t add_change, int row, double shift_x, double shift_y,
                           double shift_z)
{
    const diffraction_cache_record& r = diffraction_cache_table[row];
    const double invR = row_inverse_radius(row);
    const bool plane = !lens.afo && lens.wrsp == 0;
    auto variance = [&](int w) {
        const int n = r.wavelength_point_count[w], base = diffraction_row_first_point(r, w);
        if (n < 1) return 1e40;
        const double N = image_space_index(w);
        double S1 = 0, S2 = 0;
        for (int i = base; i < base + n; i++) {
            const grid_point& p = r.grid_points[i];
            double t = lateral_shift_term(p, shift_x, shift_y, invR);
            if (plane) t += shift_z * p.dir_diff[2];
            double W = p.opd + N * t;
            if (add_change) W += diffraction_work_buffer[i];
            S1 += W;
            S2 += W * W;
        }
        return (S2 - S1 * S1 / n) / n;
    };
    if (r.wavelength_count == 1) {
        const int w = r.first_wavelength;
        const double s = waves_per_unit(w);
        const double v = variance(w) * s * s;
        return v < 0.0 ? 0.0 : std::sqrt(v);
    }
    double V = 0, Wsum = 0;
    for (int w = 0; w < lens.numw; w++) {
        if (r.wavelength_point_count[w] < 1) continue;
        const double s = waves_per_unit(w);
        V += variance(w) * s * s * wavelengths[w].weight;
        Wsum += wavelengths[w].weight;
    }
    if (lens.numw < 1 || Wsum <= 0.0) return 1e20;
    const double q = V / Wsum;
    return q < 0.0 ? 0.0 : std::sqrt(q);
}

void stored_opd_apply_shift(int row, double dx, double dy, double dz)
{
    if (std::fabs(dx) <= 1e-10 && std::fabs(dy) <= 1e-10 && std::fabs(dz) <= 1e-10) return;
    diffraction_cache_record& r = diffraction_cache_table[row];
    const double invR = row_inverse_radius(row);
    const bool plane = !lens.afo && lens.wrsp == 0;
    for (int w = 0; w < lens.numw; w++) {
        if (!taken(r, w)) continue;
        const int n = r.wavelength_point_count[w], base = diffraction_row_first_point(r, w);
        const double N = image_space_index(w);
        double S = 0, Sx = 0, Sy = 0;
        for (int i = base; i < base + n; i++) {
            grid_point& p = r.grid_points[i];
            const double d =
                plane ? N * (dx * p.dir_diff[0] + dy * p.dir_diff[1] + dz * p.dir_diff[2])
                      : N * lateral_shift_term(p, dx, dy, invR);
            p.opd += d;
            S += d;
            Sx += d * p.dir_diff[0];
            Sy += d * p.dir_diff[1];
        }
        const double inv = n < 1 ? 0.0 : 1.0 / n;
        const double m = S * inv, mx = inv * Sx * N, my = inv * Sy * N;
        double* v = r.wavelength_sums[w].v;
        v[9] += m;
        v[10] += mx;
        v[11] += my;
        v[16] += m * v[0] - mx;
        v[20] += m * v[1] - my;
    }
}

void opd_change_apply_shift(int row, double dx, double dy)
{
    const diffraction_cache_record& r = diffraction_cache_table[row];
    const bool lateral = std::fabs(dx) > 1e-10 || std::fabs(dy) > 1e-10;
    const double invR = row_inverse_radius(row);
    for (int w = 0; w < lens.numw; w++) {
        if (lateral && !taken(r, w)) continue;
        const int n = r.wavelength_point_count[w], base = diffraction_row_first_point(r, w);
        if (n < 1) continue;
        const double N = image_space_index(w);
        double S = 0;
        for (int i = base; i < base + n; i++) {
            if (lateral)
                diffraction_work_buffer[i] +=
                    N * lateral_shift_term(r.grid_points[i], std::fabs(dx) <= 1e-10 ? 0.0 : dx, dy,
                                           invR);
            S += diffraction_work_buffer[i];
        }
        if (std::fabs(S) > tiny)
            for (int i = base; i < base + n; i++) diffraction_work_buffer[i] -= S / n;
    }
}

namespace {

// The per-wavelength variance sum of values taken from value(i), in waves squared: the one
// wavelength's, or the weighted mean over the wavelengths with points (empty_value when no
// weight counts).
template <class F>
double row_mean_square(const diffraction_cache_record& r, F value, double empty_one,
                       double empty_many)
{
    std::vector<double> v;
    auto variance = [&](int w) {
        const int n = r.wavelength_point_count[w], base = diffraction_row_first_point(r, w);
        v.clear();
        for (int i = base; i < base + n; i++) v.push_back(value(i));
        return variance_of(v);
    };
    if (r.wavelength_count == 1) {
        const int w = r.first_wavelength;
        const double s = waves_per_unit(w);
        if (r.wavelength_point_count[w] < 1) return empty_one * s * s;
        const double q = variance(w) * s * s;
        return q < 0.0 ? 0.0 : q;
    }
    double V = 0, Wsum = 0;
    for (int w = 0; w < lens.numw; w++) {
        if (r.wavelength_point_count[w] < 1) continue;
        const double s = waves_per_unit(w);
        V += s * s * variance(w) * wavelengths[w].weight;
        Wsum += wavelengths[w].weight;
    }
    if (Wsum <= 0.0) return empty_many;
    const double q = V / Wsum;
    return q < 0.0 ? 0.0 : q;
}

}  // namespace

double rms_wavefront_of_row(uint8_t with_change, int row)
{
    const diffraction_cache_record& r = diffraction_cache_table[row];
    const double q = row_mean_square(
        r,
        [&](int i) {
            return r.grid_points[i].opd + (with_change ? diffraction_work_buffer[i] : 0.0);
        },
        1e40, 1e40);
    return std::sqrt(q);
}

double opd_change_variance(int row)
{
    const diffraction_cache_record& r = diffraction_cache_table[row];
    return row_mean_square(
        r, [&](int i) { return diffraction_work_buffer[i]; }, 0.0, 0.0);
}
