/*
 * Turns a cache row's wavefront into Zernike coefficients and hands them out one per request. A
 * request first looks at the single kept fit; on a miss it finds the lateral shift that removes
 * the tilt, fits each wavelength with points at that shift and averages the results by weight. A
 * retraced row must be announced, by the notice or the rebuilt argument, before its next value is
 * used.
 */
#include "diffops/zernike_operand.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "analysis/zernike_fit.h"
#include "diffops/diffraction_cache.h"
#include "diffops/grid_trace.h"
#include "diffops/row_setup.h"
#include "diffops/wavefront.h"
#include "lens/lens_data.h"
#include "runtime/preferences.h"

long zernike_operand_fit_count = 0;

namespace {

constexpr int result_count = 38;
constexpr int residual_index = 37;
constexpr int fitted_slots = 37;  // terms 1 .. 36 and the data

// There is room for one fit, so alternating between two rows, modes or variables fits anew each
// time. The values count only while held is set.
struct kept_fit {
    bool held = false;
    uint8_t mode = 0;
    int row = -1, variable = -1;
    std::array<double, result_count> value{};
};
kept_fit kept;

// The fit of wavelength w: coefficients 0 .. 36 and the residual in 37.
std::array<double, result_count> fit_wavelength(uint8_t mode, int row, int w, double shift_x,
                                                double shift_y, double focus)
{
    const diffraction_cache_record& r = diffraction_cache_table[row];
    const int n = r.wavelength_point_count[w], base = diffraction_row_first_point(r, w);
    const double N = image_space_index(w);
    const double invR = lens.afo ? 0.0 : row_inverse_radius(row);
    const double wave = lens.uni / (wavelengths[w].wavelength * 0.001);
    double scale = 0.0;
    if (!preference_flag(pref_entrance_pupil_wavefront)) {
        double xm = 0.0, ym = 0.0;
        for (int i = base; i < base + n; i++) {
            xm = std::max(xm, std::fabs(r.grid_points[i].sphere_xy[0]));
            ym = std::max(ym, std::fabs(r.grid_points[i].sphere_xy[1]));
        }
        const double hx = r.grid_half_width_x[w], hy = r.grid_half_width_y[w];
        // The larger ratio scales both axes, so neither exceeds its grid half width. Maxima 10 and
        // 8 with half widths 1 and 0.5 give ratios 10 and 16; dividing by 16 leaves 0.625 and 0.5.
        // If any of the four is zero, scale stays 0 and the grid coordinates are used.
        if (xm > 0.0 && ym > 0.0 && hx > 0.0 && hy > 0.0) scale = std::max(xm / hx, ym / hy);
    }
    const bool plane = !lens.afo && lens.wrsp == 0;
    zernike_sums sums(fitted_slots);
    double z[fitted_slots + 1];
    for (int i = base; i < base + n; i++) {
        const grid_point& p = r.grid_points[i];
        double x, y;
        if (scale > 1e-40) {
            x = p.sphere_xy[0] / scale;
            y = p.sphere_xy[1] / scale;
        } else {
            x = p.grid_i * pupil_grid_quantum;
            y = p.grid_j * pupil_grid_quantum;
        }
        const double a = lens.zrxr ? x : y, b = lens.zrxr ? y : x;
        zernike_terms(a, b, fitted_slots - 1, z);
        double t = lateral_shift_term(p, shift_x, shift_y, invR);
        if (plane) t += focus * p.dir_diff[2];
        double v = t * N + p.opd;
        if (mode == 1) v += diffraction_work_buffer[i];
        sums.add(z, v * wave);
    }
    const zernike_result fit = zernike_solve(sums);
    std::array<double, result_count> out{};
    for (int k = 0; k < fitted_slots && k < static_cast<int>(fit.c.size()); k++) out[k] = fit.c[k];
    out[residual_index] = fit.residual;
    // Counts once per wavelength: a row with three wavelengths in use adds 3.
    zernike_operand_fit_count++;
    return out;
}

double reported(double v) { return std::fabs(v) < 1e-6 ? 0.0 : v; }

}  // namespace

// The values sit in a fixed array, so clearing the flag is enough.
void zernike_operand_arrays_free() { kept.held = false; }

void zernike_operand_row_rebuilt(int row)
{
    if (kept.row == row) kept.held = false;
}

double zernike_operand_value(uint8_t mode, int row, int variable, int rebuilt, int k)
{
    // Tested ahead of the kept fit, so a bad index neither starts a fit nor disturbs the one held.
    if (k < 0 || k >= result_count) return 1e20;
    if (kept.held && !rebuilt && kept.mode == mode && kept.row == row && kept.variable == variable)
        return reported(kept.value[k]);
    kept.value.fill(0.0);
    double sx = 0.0, sy = 0.0;
    const double dz = 0.0;
    reference_shift_fit(mode, row, &sx, &sy, &dz);
    const diffraction_cache_record& r = diffraction_cache_table[row];
    if (r.wavelength_count == 1) {
        const int w = r.first_wavelength;
        if (diffraction_row_points(r, w) > 0)
            kept.value = fit_wavelength(mode, row, w, sx, sy, 0.0);
        else kept.value.fill(1e20);
    } else {
        double total = 0.0;
        for (int w = 0; w < lens.numw; w++) {
            if (diffraction_row_points(r, w) <= 0) continue;
            const auto c = fit_wavelength(mode, row, w, sx, sy, 0.0);
            const double weight = wavelengths[w].weight;
            // The residual is averaged in the same linear way as the coefficients: weights 1 and 3
            // with values 0.2 and 0.4 give 1.4 / 4 = 0.35.
            for (int i = 0; i < result_count; i++) kept.value[i] += weight * c[i];
            total += weight;
        }
        if (total > 0.0)
            for (double& v : kept.value) v /= total;
        else kept.value.fill(1e20);
    }
    // A result of 1e20 is kept too, so later components get it without another attempt.
    kept.held = true;
    kept.mode = mode;
    kept.row = row;
    kept.variable = variable;
    return reported(kept.value[k]);
}
