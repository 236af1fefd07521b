/*
 * Fits, applies and measures shifts of the reference point of a cache row's wavefront. The tilt
 * fit solves normal equations taken from stored per-wavelength sums; the shift it finds can go
 * into the RMS calculation or be written into the stored opd or the change buffer. Grid points and
 * diffraction_work_buffer share one index, so the buffer must hold this row's change before a call
 * that adds it. Wavelengths are combined by weight in waves squared. Writing a shift into the opd
 * also updates the sums, so that a later fit starts from the moved reference.
 */
#include "diffops/wavefront.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "diffops/diffraction_cache.h"
#include "diffops/row_setup.h"
#include "lens/lens_data.h"
#include "numeric/thread_pool.h"
#include "raytrace/batch_trace.h"

namespace {

constexpr double tiny = 1e-40;

// The wavelengths a row's sums run over: its first one when monochromatic, else all.
bool taken(const diffraction_cache_record& r, int w)
{
    return r.wavelength_count == 1 ? w == r.first_wavelength : true;
}

}  // namespace

// With lens.uni 1 and a wavelength of 0.5 the factor is 1 * 1000 / 0.5 = 2000. Variances take it
// squared.
double waves_per_unit(int w) { return lens.uni * 1000.0 / wavelengths[w].wavelength; }

double row_inverse_radius(int row)
{
    const double R = diffraction_cache_table[row].ref_ray.ref_radius;
    // Keeps the sign of the radius: -200 gives -0.005. A radius of practically zero gives 0, which
    // drops the lateral term of the sphere form instead of dividing by zero.
    return std::fabs(R) <= tiny ? 0.0 : 1.0 / R;
}

namespace {

// How the lateral shift term reads a point: the sphere points (afocal), the direction
// differences (no reference sphere), or the sphere points over the sphere's radius.
enum class shift_form { afocal, plane, sphere };

shift_form shift_form_of_lens()
{
    // The afocal setting wins over wrsp. The form follows the lens's current settings and is not
    // stored with the row.
    return lens.afo ? shift_form::afocal : lens.wrsp == 0 ? shift_form::plane : shift_form::sphere;
}

// The form is a template argument, so the branch is settled at compile time and the point loops
// carry no test for it. The index and any axial part are left to the caller.
template <shift_form form>
inline double shift_term(const grid_point& p, double dx, double dy, double invR)
{
    if constexpr (form == shift_form::afocal) return dx * p.sphere_xy[0] + dy * p.sphere_xy[1];
    else if constexpr (form == shift_form::plane) return dx * p.dir_diff[0] + dy * p.dir_diff[1];
    else return (dx * p.sphere_xy[0] + dy * p.sphere_xy[1]) * invR;
}

// The sums S1, S2 of the shifted wavefront W over n points and its square, in point order; the
// form of the shift chosen once for the loop rather than per point.
template <shift_form form>
void shifted_wavefront_sums(const grid_point* pts, const double* change, int n, double N, double sx,
                            double sy, double sz, double invR, double& S1, double& S2)
{
    double s1 = 0, s2 = 0;
    for (int i = 0; i < n; i++) {
        const grid_point& p = pts[i];
        double t = shift_term<form>(p, sx, sy, invR);
        // An axial shift enters through the third direction difference; the other two forms ignore
        // sz.
        if constexpr (form == shift_form::plane) t += sz * p.dir_diff[2];
        // N scales the shift term alone; opd and the change are added as they are, so both must
        // already be optical path in lens units.
        double W = p.opd + N * t;
        if (change) W += change[i];
        s1 += W;
        s2 += W * W;
    }
    S1 = s1;
    S2 = s2;
}

}  // namespace

double lateral_shift_term(const grid_point& p, double dx, double dy, double invR)
{
    // Reads the lens settings at each call, so they must stay the same during a loop over a row's
    // points.
    switch (shift_form_of_lens()) {
    case shift_form::afocal: return shift_term<shift_form::afocal>(p, dx, dy, invR);
    case shift_form::plane: return shift_term<shift_form::plane>(p, dx, dy, invR);
    default: return shift_term<shift_form::sphere>(p, dx, dy, invR);
    }
}

// For a shift (x, y, z) the equations read M[0] x + M[1] y + M[2] z = M[3] and M[4] x + M[5] y +
// M[6] z = M[7]. On a monochromatic row the given w is replaced by the row's first wavelength.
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
            // The squared factor brings each wavelength's equations to waves squared, the measure
            // that rms_wavefront_error averages. No division by the total weight is needed, since
            // a common factor on both sides leaves the solution unchanged.
            const double f = s * s * wavelengths[v].weight;
            for (int k = 0; k < 8; k++) M[k] += f * m[k];
        }
        return;
    }
    if (r.wavelength_count == 1) w = r.first_wavelength;
    const double* v = r.wavelength_sums[w].v;
    // M[3] and M[7] come from v[16] and v[20], the two entries that stored_opd_apply_shift
    // corrects.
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
    // The change alters the right-hand sides alone, as the left sides hold no opd. With N 1,
    // directions 0 and 1, changes 0 and 2 and v[0] 0.5, the mean change is 1, the mean product is
    // 1, and M[3] gains 1 * 0.5 - 1 = -0.5.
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
    // Guards the division of Cramer's rule below. A polychromatic row without points has an
    // all-zero matrix and ends here with zero shifts.
    if (std::fabs(det) <= tiny) return;
    double r1 = M[3], r2 = M[7];
    const double z = dz ? *dz : 0.0;
    if (std::fabs(z) >= tiny) {
        // The axial shift is given rather than fitted, so its column moves to the right-hand side.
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
    const shift_form form = shift_form_of_lens();
    auto variance = [&](int w) {
        const int n = r.wavelength_point_count[w], base = diffraction_row_first_point(r, w);
        // The monochromatic path turns this into an RMS of 1e20 times the waves per unit; the
        // polychromatic path skips wavelengths without points before calling.
        if (n < 1) return 1e40;
        const double N = image_space_index(w);
        const grid_point* const pts = r.grid_points + base;
        const double* const change = add_change ? diffraction_work_buffer + base : nullptr;
        double S1 = 0, S2 = 0;
        if (form == shift_form::afocal)
            shifted_wavefront_sums<shift_form::afocal>(pts, change, n, N, shift_x, shift_y, shift_z,
                                                       invR, S1, S2);
        else if (form == shift_form::plane)
            shifted_wavefront_sums<shift_form::plane>(pts, change, n, N, shift_x, shift_y, shift_z,
                                                      invR, S1, S2);
        else
            shifted_wavefront_sums<shift_form::sphere>(pts, change, n, N, shift_x, shift_y, shift_z,
                                                       invR, S1, S2);
        // W of 1 and 3 gives S1 4, S2 10 and (10 - 16 / 2) / 2 = 1. As a difference of sums it can
        // round to just below zero for a flat wavefront, hence the clamps before the square roots.
        return (S2 - S1 * S1 / n) / n;
    };
    if (r.wavelength_count == 1) {
        const int w = r.first_wavelength;
        const double s = waves_per_unit(w);
        const double v = variance(w) * s * s;
        return v < 0.0 ? 0.0 : std::sqrt(v);
    }
    // Each wavelength's variance is its own: the wavelengths are spread over the threads, the
    // sums taken in wavelength order.
    double own[16];
    std::vector<double> more;
    // Up to 16 wavelengths stay on the stack. Entries of wavelengths without points are left unset
    // there, so the summing loop has to skip them by the same test.
    double* const each = lens.numw <= 16 ? own : (more.resize(lens.numw), more.data());
    double* const work = diffraction_work_buffer;
    parallel_for(lens.numw, trace_thread_count(), [&](int w) {
        if (r.wavelength_point_count[w] < 1) return;
        // variance() reads diffraction_work_buffer by name on whichever thread runs it, so the
        // caller's pointer, taken before the loop, is put in place for the task and the earlier
        // one restored afterwards.
        double* const kept = diffraction_work_buffer;
        diffraction_work_buffer = work;
        each[w] = variance(w);
        diffraction_work_buffer = kept;
    });
    double V = 0, Wsum = 0;
    for (int w = 0; w < lens.numw; w++) {
        if (r.wavelength_point_count[w] < 1) continue;
        const double s = waves_per_unit(w);
        V += each[w] * s * s * wavelengths[w].weight;
        Wsum += wavelengths[w].weight;
    }
    // 1e20 means there was nothing to average: no wavelength with points, or no positive total
    // weight among them.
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
        // Brings the mean opd, its index-weighted mean products with the directions and the two
        // right-hand sides up to the shifted opd. v[0] and v[1] hold no opd and stay. Without the
        // last two updates the next reference_shift_fit would still answer for the old reference
        // point.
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
        // Without a lateral shift no wavelength is skipped here, because the mean is removed in
        // any case.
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
        // S is summed after the shift, so the mean removed includes what the shift added: values
        // 1, 2 and 6 give S 9 and become -2, -1 and 3.
        if (std::fabs(S) > tiny)
            for (int i = base; i < base + n; i++) diffraction_work_buffer[i] -= S / n;
    }
}

namespace {

// The per-wavelength variance sums of K values taken together from values(i, v), in waves
// squared: the one wavelength's, or the weighted mean over the wavelengths with points
// (empty_one / empty_many when the one wavelength has no points / no weight counts). Each
// value keeps its own sums in the order of the points, so taking several together changes
// none of them.
template <size_t K, class F>
std::array<double, K> row_mean_squares(const diffraction_cache_record& r, F values,
                                       double const (&empty_one)[K], double const (&empty_many)[K])
{
    // The mean first, then the mean square about it; the values are taken twice rather than
    // kept, since that costs less than the store.
    auto variance = [&](int w) {
        std::array<double, K> mean{}, s{};
        const int n = r.wavelength_point_count[w], base = diffraction_row_first_point(r, w);
        if (n <= 0) return s;
        double v[K];
        for (int i = base; i < base + n; i++) {
            values(i, v);
            for (size_t k = 0; k < K; k++) mean[k] += v[k];
        }
        for (size_t k = 0; k < K; k++) mean[k] /= static_cast<double>(n);
        for (int i = base; i < base + n; i++) {
            // The second pass must see the same numbers as the first, so the callback may not
            // change what it reads. Values 1 and 3 give the mean 2 and the mean square 1, as the
            // two-sum form in rms_wavefront_error does.
            values(i, v);
            for (size_t k = 0; k < K; k++) {
                const double d = v[k] - mean[k];
                s[k] += d * d;
            }
        }
        for (size_t k = 0; k < K; k++) s[k] /= static_cast<double>(n);
        return s;
    };
    std::array<double, K> q{};
    if (r.wavelength_count == 1) {
        const int w = r.first_wavelength;
        const double s = waves_per_unit(w);
        if (r.wavelength_point_count[w] < 1) {
            // empty_one is scaled to waves squared like a real variance, while empty_many is
            // returned unscaled.
            for (size_t k = 0; k < K; k++) q[k] = empty_one[k] * s * s;
            return q;
        }
        const std::array<double, K> v = variance(w);
        for (size_t k = 0; k < K; k++) q[k] = std::max(0.0, v[k] * s * s);
        return q;
    }
    std::array<double, K> V{};
    double Wsum = 0;
    for (int w = 0; w < lens.numw; w++) {
        if (r.wavelength_point_count[w] < 1) continue;
        const double s = waves_per_unit(w);
        const std::array<double, K> v = variance(w);
        for (size_t k = 0; k < K; k++) V[k] += s * s * v[k] * wavelengths[w].weight;
        Wsum += wavelengths[w].weight;
    }
    for (size_t k = 0; k < K; k++) q[k] = Wsum <= 0.0 ? empty_many[k] : std::max(0.0, V[k] / Wsum);
    return q;
}

}  // namespace

double rms_wavefront_of_row(uint8_t with_change, int row)
{
    const diffraction_cache_record& r = diffraction_cache_table[row];
    const auto q = row_mean_squares<1>(r,
                                       [&](int i, double* v) {
                                           v[0] = r.grid_points[i].opd +
                                                  (with_change ? diffraction_work_buffer[i] : 0.0);
                                       },
                                       {1e40}, {1e40});
    return std::sqrt(q[0]);
}

double opd_change_variance(int row)
{
    const diffraction_cache_record& r = diffraction_cache_table[row];
    // A row without points gives 0 here, not the 1e40 of the RMS, so it adds no variance.
    return row_mean_squares<1>(r, [&](int i, double* v) { v[0] = diffraction_work_buffer[i]; },
                               {0.0}, {0.0})[0];
}

void rms_wavefront_and_change_variance(int row, double* rms, double* variance)
{
    const diffraction_cache_record& r = diffraction_cache_table[row];
    const auto q = row_mean_squares<2>(r,
                                       [&](int i, double* v) {
                                           // The change has to be read first, because the total
                                           // wavefront in v[0] is built from it. Each slot has its
                                           // own value for an empty row.
                                           v[1] = diffraction_work_buffer[i];
                                           v[0] = r.grid_points[i].opd + v[1];
                                       },
                                       {1e40, 0.0}, {1e40, 0.0});
    *rms = std::sqrt(q[0]);
    *variance = q[1];
}
