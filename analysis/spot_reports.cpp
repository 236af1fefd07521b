/*
 * Prints the spot size and wavefront reports from the stored spot diagram. A command first makes
 * sure the diagram is valid, reads its shifts by mode, and hands over to a print function, which
 * relies on that and makes no check of its own. The spot size comes straight from the stored
 * moments, while a wavefront line picks a reference point, puts it on the reference axis, sums the
 * path differences of the rays about it and turns their variance into an RMS. Shifts exist in two
 * senses, along the image frame and along the reference axis, and matrix[8] converts between them.
 */
#include "analysis/spot_reports.h"

#include "analysis/opd_fit.h"
#include "analysis/spot_compute.h"
#include "analysis/spot_data.h"
#include "analysis/spot_points.h"
#include "lens/command_echo.h"
#include "lens/surface_record.h"
#include "numeric/thread_pool.h"
#include "raytrace/batch_trace.h"
#include "raytrace/image_eval.h"
#include "raytrace/ray_record.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/text_output.h"
#include "runtime/result_codes.h"
#include "messages/spot_reports.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Magnitudes up to 1e-10 print as plain 0, which hides rounding residue and negative zero; a NaN
// fails the comparison and passes through.
double zero_small(double v) { return std::fabs(v) <= 1e-10 ? 0.0 : v; }

// A nonzero result is the failure of ensure_spot_diagram, which the commands return before they
// touch any spot data.
int obtain_spot() { return flag_test(flag::spot_diagram_valid) ? 0 : ensure_spot_diagram(); }

// The reference point of a report and the quantities its path differences use.
struct wave_point {
    double dy, dx, dz;  // the point, along the reference axis
    double c = 0.0;     // curvature of the moved reference sphere
    double q = 0.0;     // its quadratic term before the index factor
    bool sphere = false;
};

// Steps shared by both wavefront lines: dz onto the reference axis, then with the
// reference-sphere option the lateral shifts and the moved sphere.
wave_point prepare_point(int mode, double dy, double dx, double dz)
{
    wave_point p{dy, dx, dz};
    // Mode 2 is left out because its fitted dz already lies along the reference axis; print_shifts
    // divides it by matrix[8] for display instead.
    if (mode != 2)
        if (const image_frame_record* f = spot_applied_frame()) p.dz *= f->matrix[8];
    const double K = reference_ray.k, L = reference_ray.l, M = reference_ray.m;
    const double R = reference_ray.ref_radius;
    // The moved sphere needs a finite ray slope, so a reference ray with M near 0 falls back to
    // the linear path differences, as does an afocal lens.
    p.sphere = lens.wrsp && !lens.afo && std::fabs(M) > 1e-40;
    if (p.sphere) {
        // The lateral shifts become offsets from where the reference ray meets the shifted plane:
        // with L/M = 0.1 and dz = 2, a dy of 0.5 becomes 0.3.
        p.dx -= K / M * p.dz;
        p.dy -= L / M * p.dz;
        // The radius grows by the distance along the ray. With R = 100, M = 1 and dz = 1, rho is
        // 101, c is about 0.009901 and q about 0.0000495; at dz = 0, c equals 1/R and q vanishes.
        const double rho = p.dz / M + R;
        p.c = std::fabs(rho) > 1e-40 ? 1.0 / rho : rho;
        p.q = (1.0 / R - p.c) / 2.0;
    }
    return p;
}

// Sums of the path differences of wavelength k about the point (mirrored rays included).
struct wave_sums {
    // vmin and vmax mean something only once count is above 0, so code that extends or merges them
    // tests count first.
    double sum = 0.0, sum2 = 0.0, vmin = 0.0, vmax = 0.0;
    double count = 0.0;
};

// Rays a part of the sums takes.
constexpr int path_part = 4096;

wave_sums path_sums(int k, const wave_point& p)
{
    const double n = spot_image_index(k);
    const double q = p.q * n;
    // A negligible quadratic term, as at zero focus shift, is skipped for the whole wavelength
    // rather than tested ray by ray.
    const bool use_q = p.sphere && std::fabs(q) > 1e-40;
    const int first = spot_block_start(k), count = spot.rays_per_wavelength[k];
    const auto sum_of = [&](int from, int to) {
        wave_sums s;
        auto add = [&](double v) {
            s.vmin = s.count > 0 ? std::min(s.vmin, v) : v;
            s.vmax = s.count > 0 ? std::max(s.vmax, v) : v;
            s.sum += v;
            s.sum2 += v * v;
            s.count += 1.0;
        };
        for (int i = from; i < to; ++i) {
            const spot_ray_record& r = spot.rays[i];
            double a, b;
            // In an afocal system dz has no part in the path difference; the lateral shifts act
            // directly on the sphere coordinates, without a curvature factor.
            if (lens.afo) {
                a = r.opd + n * r.sphere_y * p.dy;
                b = n * r.sphere_x;
            } else if (p.sphere) {
                a = r.opd + p.c * n * r.sphere_y * p.dy;
                if (use_q)
                    a += q * (r.sphere_x * r.sphere_x + r.sphere_y * r.sphere_y +
                              r.sphere_z * r.sphere_z);
                b = p.c * n * r.sphere_x;
            } else {
                // Without the sphere option the path difference is linear in the shifts, using the
                // derivatives stored with each ray.
                a = r.opd + n * (p.dy * r.opd_dy + p.dz * r.opd_dz);
                b = n * r.opd_dx;
            }
            add(a + b * p.dx);
            // The mirrored ray differs only in the sign of its x term: a = 0.3 and b * dx = 0.1
            // add 0.4 and 0.2, and count rises by 2 for the one stored ray.
            if (spot.symmetric) add(a - b * p.dx);
        }
        return s;
    };
    // Fixed parts of the rays on the trace threads, added in order: the sums do not depend on
    // the thread count (a spot of one part is summed as one run over its rays).
    const int parts = std::max(1, (count + path_part - 1) / path_part);
    if (parts == 1) return sum_of(first, first + count);
    std::vector<wave_sums> each(static_cast<size_t>(parts));
    parallel_for(parts, trace_thread_count(), [&](int part) {
        // Each part writes its own element, so no lock is needed. With 10000 rays the parts cover
        // 0 to 4096, 4096 to 8192 and 8192 to 10000, the min cutting the last one short.
        each[static_cast<size_t>(part)] =
            sum_of(first + part * path_part, first + std::min(count, (part + 1) * path_part));
    });
    wave_sums s = each[0];
    for (size_t part = 1; part < each.size(); ++part) {
        const wave_sums& e = each[part];
        // An empty part still holds zeros in vmin and vmax, and merging those would stretch the
        // range towards 0.
        if (e.count <= 0.0) continue;
        s.vmin = s.count > 0 ? std::min(s.vmin, e.vmin) : e.vmin;
        s.vmax = s.count > 0 ? std::max(s.vmax, e.vmax) : e.vmax;
        s.sum += e.sum;
        s.sum2 += e.sum2;
        s.count += e.count;
    }
    return s;
}

// Mean square less squared mean, with every ray counted equally: values 1, 2 and 3 give (14 - 36 /
// 3) / 3 = 0.667. Rounding can push a nearly constant wavefront below 0, so the result is clamped
// before callers take the root.
double variance(const wave_sums& s)
{
    if (s.count <= 0.0) return 0.0;
    const double v = (s.sum2 - s.sum * s.sum / s.count) / s.count;
    return v < 0.0 ? 0.0 : v;
}

double waves_per_unit(int k)
{
    // With opdw off the path differences keep their stored units. Otherwise uni = 1 and a
    // wavelength of 0.5 give a factor of 2000, so a difference of 0.0005 counts as one wave.
    if (!lens.opdw) return 1.0;
    const double lambda = wavelengths ? wavelengths[k].wavelength : 0.58756;
    return lens.uni * 1000.0 / lambda;
}

// The focus shift at which the Strehl ratio is taken: back in the image frame's sense.
double strehl_shift(double dz)
{
    // Undoes the scaling of prepare_point, and turns a mode 2 shift into the same sense; a
    // matrix[8] near 0 leaves dz as it is.
    const image_frame_record* f = spot_applied_frame();
    return f && std::fabs(f->matrix[8]) > 1e-40 ? dz / f->matrix[8] : dz;
}

// The closing shifts of a wavefront line.
void print_shifts(int mode, const wave_point& p, double dy0, double dx0, double dz0,
                  double fitted_dz)
{
    // Mode 0 repeats the offsets as they were typed, not their sum with the fitted point; the
    // other modes show the lateral point that the sums used.
    if (mode == 0) {
        echo_double(dy0);
        echo_double(dx0);
        echo_double_end(dz0);
        return;
    }
    echo_double(p.dy);
    echo_double(p.dx);
    if (mode == 2) {
        const image_frame_record* f = spot_applied_frame();
        echo_double_end(f && std::fabs(f->matrix[8]) >= 1e-40 ? fitted_dz / f->matrix[8]
                                                              : fitted_dz);
    } else {
        echo_double_end(dz0);
    }
}

// Reads (mode, y, x, z) from arguments first .. first + 3 by the mode rules: modes 0 and 3
// all shifts, mode 1 the focus shift only, others none.
void mode_shifts(int mode, int first, double* dy, double* dx, double* dz)
{
    *dy = *dx = *dz = 0.0;
    if (mode == 0 || mode == 3) {
        *dy = spot_real_argument(first, 0.0);
        *dx = spot_real_argument(first + 1, 0.0);
        *dz = spot_real_argument(first + 2, 0.0);
    } else if (mode == 1) {
        *dz = spot_real_argument(first + 2, 0.0);
    }
}

}  // namespace

void print_focus_shift(double dz)
{
    if (std::fabs(dz) > 1e-40 && !lens.afo) {
        print_message(msg_psf_commands_focus_shift);
        echo_double_end(dz);
    }
}

void print_spot_size(int mode, double dz)
{
    const spot_moments& m = spot.moments;
    const bool focal = !lens.afo;
    bool no_focus = false;
    print_message(msg_spot_size);
    if (focal && mode >= 1 && mode <= 3) {
        double num, den;
        // The variance at shift dz is var + 2 * dz * cov + dz * dz * slope variance, so its
        // minimum is at -cov / slope variance. Mode 1 minimises the x and y parts together by
        // adding both numerators and denominators.
        if (mode == 1) {
            print_message(msg_least_radius);
            num = m.cov_y_ys + m.cov_x_xs;
            den = m.var_ys + m.var_xs;
        } else if (mode == 2) {
            print_message(msg_least_x);
            num = m.cov_x_xs;
            den = m.var_xs;
        } else {
            print_message(msg_least_y);
            num = m.cov_y_ys;
            den = m.var_ys;
        }
        // Parallel rays have no focus of least size: the spot is the same at every shift.
        no_focus = std::fabs(den) <= 1e-40;
        // For example, a covariance of -0.02 and a slope variance of 0.01 put the best focus at dz
        // = 2.
        dz = no_focus ? 0.0 : -num / den;
    }
    print_newline();
    echo_config_number();
    if (no_focus) {
        print_message(msg_no_best_focus);
        print_newline();
    }
    const image_frame_record* frame = spot_applied_frame();
    if (!frame) {
        print_focus_shift(dz);
    } else if (mode == 0 || !focal) {
        print_focus_shift(dz);
        // A typed dz is printed first and then converted to the reference axis for the moments. A
        // fitted dz is already on that axis, so the branch below converts only the printed value.
        dz *= frame->matrix[8];
    } else {
        const double r8 = frame->matrix[8];
        print_focus_shift(std::fabs(r8) < 1e-40 ? dz : dz / r8);
    }
    print_message(focal ? msg_size_head : msg_size_head_afocal);
    print_newline();
    double ry, rx, cy, cx;
    if (focal) {
        // With var_y = 0.05, cov_y_ys = -0.02, var_ys = 0.01 and dz = 2 this gives 0.01, a size of
        // 0.1; a value rounded below 0 prints as size 0.
        const double vy = m.var_y + 2.0 * dz * m.cov_y_ys + dz * dz * m.var_ys;
        const double vx = m.var_x + 2.0 * dz * m.cov_x_xs + dz * dz * m.var_xs;
        ry = vy > 0.0 ? std::sqrt(vy) : 0.0;
        rx = vx > 0.0 ? std::sqrt(vx) : 0.0;
        const double M = reference_ray.m;
        const double tl = std::fabs(M) < 1e-40 ? 0.0 : reference_ray.l / M;
        const double tk = std::fabs(M) < 1e-40 ? 0.0 : reference_ray.k / M;
        // The centroid drifts with the reference ray's own slope plus the mean ray slope, so both
        // are multiplied by dz.
        cy = (tl + m.mean_ys) * dz + m.mean_y;
        cx = (tk + m.mean_xs) * dz + m.mean_x;
    } else {
        // An afocal spot is measured in ray slopes, so neither dz nor the position moments enter.
        ry = std::sqrt(std::max(m.var_ys, 0.0));
        rx = std::sqrt(std::max(m.var_xs, 0.0));
        cy = m.mean_ys;
        cx = m.mean_xs;
    }
    const double r = std::sqrt(ry * ry + rx * rx);
    const int ref = spot.reference_wavelength;
    const double airy = ref >= 0 && ref < spot.wavelength_capacity ? spot.airy_radius[ref] : 0.0;
    echo_double(zero_small(ry));
    echo_double(zero_small(rx));
    echo_double(zero_small(r));
    echo_double(zero_small(airy));
    echo_double(zero_small(cy));
    echo_double_end(zero_small(cx));
}

void print_wavefront_line(int mode, int k, double dy, double dx, double dz)
{
    // choose_reference_point overwrites the shifts, yet mode 0 adds the typed offsets to its
    // result and the closing shifts print the originals.
    const double dy0 = dy, dx0 = dx, dz0 = dz;
    choose_reference_point(mode, k, &dy, &dx, &dz);
    if (mode == 0) {
        dy += dy0;
        dx += dx0;
    }
    print_blanks(1);
    echo_message_n(k + 1);
    print_newline();
    // The Strehl ratio takes the lateral shifts as they were before prepare_point moved them for
    // the sphere.
    const double strehl_dy = dy, strehl_dx = dx;
    const wave_point p = prepare_point(mode, dy, dx, dz);
    const wave_sums s = path_sums(k, p);
    const double f = waves_per_unit(k);
    const double pv = (s.vmax - s.vmin) * f;
    const double rms = f * std::sqrt(variance(s));
    // the Strehl ratio sums the rays' phasors: a grid too coarse for the wavefront aliases it
    wavefront_sampling sampling;
    const double strehl =
        spot_strehl_ratio_sampled(k, strehl_dx, strehl_dy, strehl_shift(p.dz), &sampling);
    print_message(mode == 1 || mode == 2 ? msg_wave_fitted : msg_wave_given);
    print_newline();
    echo_double(pv);
    echo_double(rms);
    echo_double(strehl);
    print_shifts(mode, p, dy0, dx0, dz0, dz);
    print_wavefront_sampling_note(sampling);
}

void print_poly_wavefront_line(int mode, double dy, double dx, double dz)
{
    // The index one past the last wavelength slot selects all wavelengths, both for the reference
    // point and for the Strehl ratio.
    const int all = spot.wavelength_capacity;
    const double dy0 = dy, dx0 = dx, dz0 = dz;
    choose_reference_point(mode, all, &dy, &dx, &dz);
    if (mode == 0) {
        dy += dy0;
        dx += dx0;
    }
    print_blanks(1);
    if (lens.numw < 2) echo_message_n(1);
    else print_message(msg_polychromatic);
    print_newline();
    const double strehl_dy = dy, strehl_dx = dx;
    const wave_point p = prepare_point(mode, dy, dx, dz);
    double sv = 0.0, sw = 0.0;
    const int n = std::min(lens.numw, spot.wavelength_capacity);
    for (int k = 0; k < n; ++k) {
        if (!spot_wavelength_has_rays(k)) continue;
        const double f = waves_per_unit(k);
        const double weight = wavelengths ? wavelengths[k].weight : 1.0;
        // Each wavelength's variance is taken about its own mean, and f is squared to match it.
        // Variances of 0.01 and 0.04 square waves with weights 1 and 3 give 0.13 / 4 and an RMS of
        // about 0.18.
        sv += variance(path_sums(k, p)) * f * f * weight;
        sw += weight;
    }
    const double rms = sw > 0.0 && sv > 0.0 ? std::sqrt(sv / sw) : 0.0;
    wavefront_sampling sampling;
    const double strehl =
        spot_strehl_ratio_sampled(all, strehl_dx, strehl_dy, strehl_shift(p.dz), &sampling);
    print_message(mode == 1 || mode == 2 ? msg_poly_fitted : msg_poly_given);
    print_newline();
    echo_double(rms);
    echo_double(strehl);
    print_shifts(mode, p, dy0, dx0, dz0, dz);
    print_wavefront_sampling_note(sampling);
}

int spot_size_cmd()
{
    if (const int r = obtain_spot(); r != 0) return r;
    print_spot_size(int_argument(0, 0), spot_real_argument(1, 0.0));
    return 0;
}

int wavefront_cmd()
{
    if (const int r = obtain_spot(); r != 0) return r;
    const int mode = int_argument(0, 0), number = int_argument(1, 0);
    // Wavelength numbers count from 1, and 0 or no argument means the reference wavelength: number
    // 3 gives k = 2. The failure message counts from 1 too.
    const int k = number == 0 ? spot.reference_wavelength : number - 1;
    if (!spot_wavelength_has_rays(k)) {
        return fail(msg_wavelength_no_rays, number == 0 ? k + 1 : number);
    }
    double dy, dx, dz;
    mode_shifts(mode, 2, &dy, &dx, &dz);
    print_wavefront_line(mode, k, dy, dx, dz);
    return 0;
}

int poly_wavefront_cmd()
{
    if (const int r = obtain_spot(); r != 0) return r;
    const int mode = int_argument(0, 0);
    double dy, dx, dz;
    // There is no wavelength argument here, so the shifts start one argument earlier than in
    // wavefront_cmd.
    mode_shifts(mode, 1, &dy, &dx, &dz);
    print_poly_wavefront_line(mode, dy, dx, dz);
    return 0;
}
