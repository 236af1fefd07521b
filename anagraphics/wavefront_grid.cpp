// The wavefront of the spot rays about a reference point, and its grid.
#include "anagraphics/wavefront_grid.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "anagraphics/label_block.h"
#include "anagraphics/plot_helpers.h"
#include "analysis/opd_fit.h"
#include "analysis/spot_data.h"
#include "analysis/spot_points.h"
#include "lens/condition_records.h"
#include "lens/lens_data.h"
#include "lens/surface_record.h"
#include "raytrace/ray_record.h"
#include "raytrace/trace_drivers.h"
#include "runtime/preferences.h"

namespace {

constexpr double tiny = 1e-40;

double wavelength_um(int w)
{
    // Index 0 is accepted even when numw is 0. Without a table, or with an index outside it,
    // 0.58756 is returned, so callers need no range check of their own.
    return wavelengths && w >= 0 && w < std::max(lens.numw, 1) ? wavelengths[w].wavelength
                                                               : 0.58756;
}

// The path of the chief ray of wavelength w against the spot diagram's wavelength.
double chromatic_piston(int w)
{
    if (w == spot.reference_wavelength) return 0.0;
    // Works on a copy, so the stored reference ray keeps its own wavelength and path.
    ray_record ray = reference_ray;
    ray.wvn = w;
    ray.err = 0;
    ray.mode = trace_mode::operand;
    opt_conditions_record* oc = lens.opt_conditions;
    const uint8_t saved = oc ? oc->opac : 0;
    // The opac setting must not act on this trace. It is put back before the error test, so a
    // failed ray cannot leave it cleared.
    if (oc) oc->opac = 0;
    trace_ray_to_image(&ray);
    if (oc) oc->opac = saved;
    if (ray.err != 0) return 0.0;
    // With opdw on the path is in waves and is turned into lens units: 2 waves of 0.5 with uni 1
    // give 2 * 0.5 / 1000 = 0.001. wavefront_display_factor is the inverse.
    return lens.opdw ? ray.opd * wavelength_um(w) / (lens.uni * 1000.0) : ray.opd;
}

}  // namespace

double wavefront_display_factor(int w)
{
    const double lambda = wavelength_um(w);
    return lens.opdw && lambda > 0 ? lens.uni * 1000.0 / lambda : 1.0;
}

void wavefront_zero_rule(double* lo, double* hi)
{
    // A low value above the high one marks a range that no ray has filled; it is left as it is.
    if (!lens_has_clipping_apertures_or_doe() || *lo > *hi) return;
    if (*lo > 0) *lo = 0;
    if (*hi < 0) *hi = 0;
}

wavefront_reference wavefront_reference_at(int w, double x, double y, double f)
{
    wavefront_reference r;
    r.w = w;
    r.x = x, r.y = y, r.f = f;
    r.ni = spot_image_index(w);
    const ray_record& ref = reference_ray;
    // The reference sphere needs a ray direction with a usable m, because the shift and the radius
    // below are divided by it.
    r.sphere = lens.wrsp && !lens.afo && std::fabs(ref.m) > tiny;
    if (r.sphere) {
        r.x -= ref.k / ref.m * f;
        r.y -= ref.l / ref.m * f;
        const double R = ref.ref_radius;
        // s is the sphere's radius after the focus shift, measured along the ray. With R = 100, m
        // = 1 and f = 25, s is 125, q is 0.008 and C is (0.01 - 0.008) * ni / 2 = 0.001 * ni.
        // Without a focus shift C is 0.
        const double s = f / ref.m + R;
        r.q = std::fabs(s) > tiny ? 1.0 / s : s;
        r.C = std::fabs(R) > tiny ? (1.0 / R - r.q) * r.ni * 0.5 : 0.0;
    }
    r.piston = chromatic_piston(w);
    return r;
}

double wavefront_value(const spot_ray_record& s, const wavefront_reference& r)
{
    double v;
    if (lens.afo) {
        // In the afocal case only the lateral shift enters; the focus f has no part in the value.
        v = r.ni * (r.x * s.sphere_x + r.y * s.sphere_y) + s.opd;
    } else if (r.sphere) {
        v = r.q * r.ni * (r.y * s.sphere_y + r.x * s.sphere_x) + s.opd;
        if (std::fabs(r.C) > tiny)
            v +=
                r.C * (s.sphere_x * s.sphere_x + s.sphere_y * s.sphere_y + s.sphere_z * s.sphere_z);
    } else {
        v = (r.f * s.opd_dz + r.x * s.opd_dx + r.y * s.opd_dy) * r.ni + s.opd;
    }
    return v - r.piston;
}

bool wavefront_pupil_aspect(int w, double* q)
{
    if (graphics_pref_on("Entrance_pup_wvfrnt_coords")) return false;
    if (lens.spot_setup_record && lens.spot_setup_record->sdis) return false;
    if (w < 0 || w >= spot.wavelength_capacity || !spot.grid_cutoff_x) return false;
    const double lambda = wavelength_um(w), ni = std::fabs(spot_image_index(w));
    // Written as a negated test so that a value that is not a number is refused too, before the
    // division.
    if (!(ni > 0)) return false;
    // An aperture is half the cut-off frequency times the wavelength; 0.0005 is that half together
    // with the step from micrometres to millimetres.
    double ax = spot.grid_cutoff_x[w] * lambda * 0.0005 / ni,
           ay = spot.grid_cutoff_y[w] * lambda * 0.0005 / ni;
    if (!lens.afo) {
        // Both extents get the same factor, so the ratio does not change, but a zero radius makes
        // the test below refuse the aspect.
        ax *= std::fabs(reference_ray.ref_radius);
        ay *= std::fabs(reference_ray.ref_radius);
    }
    const double ex = spot.pupil_half_width_x[w], ey = spot.pupil_half_width_y[w];
    if (!(ax > 0 && ay > 0 && ex > 0 && ey > 0)) return false;
    *q = (ax * ey) / (ay * ex);
    return true;
}

int wavefront_grid(int w, int n, int mode, int offset, double** rows, double* min, double* max,
                   double* x, double* y, double* f, double* pv, double* aspect, double* rms)
{
    *min = 1e20;
    *max = -1e20;
    // For an invalid w the count is 0: no ray is read, the extremes keep their start values, and
    // peak-to-valley and RMS come out as 0.
    const bool valid = w >= 0 && w < spot.wavelength_capacity && spot.rays_per_wavelength;
    const int c = valid ? spot.rays_per_wavelength[w] : 0;
    const int first = valid ? spot_block_start(w) : 0;
    double rx = 0, ry = 0;
    const int fit = std::min(w, spot.wavelength_capacity);
    if (mode == 1) {
        // The fits take y before x. Mode 1 also returns the focus, already in the trace frame, so
        // only the other two modes convert *f; the end of the function converts it back for all
        // three.
        opd_fit_reference_xyz(fit, &ry, &rx, f);
    } else if (mode == 0) {
        opd_fit_reference_xy(fit, &ry, &rx, frame_dz(*f));
        *f = frame_dz(*f);
    } else {
        rx = *x, ry = *y;
        *f = frame_dz(*f);
    }
    *aspect = 1.0;
    double q = 1;
    if (wavefront_pupil_aspect(w, &q) && std::fabs(q - 1) > 0.01) *aspect = q;
    const wavefront_reference ref = wavefront_reference_at(w, rx, ry, *f);
    *x = ref.x, *y = ref.y;

    const double d =
        lens.spot_setup_record ? lens.spot_setup_record->sdad : spot_default_aperture_divisions;
    // The cells follow the half step of the spot's grid. Where that grid runs out beyond the
    // rows of the division count to reach the rim, n cells cannot hold its outer rows and
    // columns; their rays still count in the extremes and the RMS, which so describe the whole
    // pupil.
    const spot_grid_layout grid = spot_grid(d);
    const int G = grid.s, beyond = 2 * grid.h + 3;
    double sum = 0, sum2 = 0;
    for (int i = first; i < first + c && G > 0; ++i) {
        const spot_ray_record& r = spot.rays[i];
        const double V = wavefront_value(r, ref);
        const int ky = r.grid_y / G, kx = r.grid_x / G;
        // k counts half steps, and the integer division drops its fraction. With d = 10, ky of 1
        // and 3 give rows 5 and 6, and ky of -1 and -3 give rows 4 and 3.
        const int row = int(std::floor(0.5 * d + (ky - 1) / 2));
        const int column = int(std::floor(0.5 * d + (kx - 1) / 2));
        const bool in_cells = row >= 0 && row < n && column >= 0 && column < n;
        // A ray outside the cells still counts if it lies in the outer rows or columns: with h = 5
        // the limit is 13, so one at 11 is passed over and one at 13 goes into the sums.
        if (!in_cells && std::abs(ky) < beyond && std::abs(kx) < beyond) continue;
        if (in_cells) {
            rows[offset + row][column] = V;
            // A symmetric spot fills the mirrored cell as well: with n = 10, column 7 also writes
            // column 2. The sums take the ray once.
            if (spot.symmetric) rows[offset + row][n - 1 - column] = V;
        }
        sum += V, sum2 += V * V;
        *min = std::min(*min, V), *max = std::max(*max, V);
    }
    wavefront_zero_rule(min, max);
    const double s = wavefront_display_factor(w);
    *pv = *max >= *min ? (*max - *min) * s : 0.0;
    // The mean square less the squared mean. Rounding can bring it slightly below zero for a flat
    // wavefront, hence the test before the root.
    const double var = c > 0 ? sum2 / c - (sum / c) * (sum / c) : 0.0;
    *rms = var > 0 ? std::sqrt(var) * s : 0.0;
    *f = heading_dz(*f);
    return 0;
}
