#include "analysis/spot_points.h"

#include "analysis/opd_fit.h"
#include "analysis/spot_compute.h"
#include "analysis/spot_data.h"
#include "lens/command_echo.h"
#include "lens/condition_records.h"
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
#include "messages/wavefront_sampling.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr double degrees_per_radian = 57.29577951308232;

bool transmission_weighting() { return lens.spot_setup_record && lens.spot_setup_record->sdde; }

double wavelength_um(int k) { return wavelengths ? wavelengths[k].wavelength : 0.58756; }

// Brings an angle in radians into -pi..pi.
double reduce_phase(double p)
{
    p = std::fmod(p, 2.0 * pi);
    if (p < -pi) p += 2.0 * pi;
    if (p > pi) p -= 2.0 * pi;
    return p;
}

// Adds w e^(i theta), theta in degrees. The phase is taken exactly: rounding it to whole
// degrees would cost a Strehl ratio near 1 about 2e-4.
void add_phasor(double theta, double w, double* ss, double* sc)
{
    const double t = std::fmod(theta, 360.0) * (pi / 180.0);
    *ss += w * std::sin(t);
    *sc += w * std::cos(t);
}

// The intensity at the focus of the reference sphere moved by s (already in the frame's
// sense) is 1/g of that at the reference's own focus: g = (R / (R + s/M))^2; 1 when the
// reference is not a sphere or the shift is nil.
double sphere_shift_gain(double s)
{
    const double R = reference_ray.ref_radius, M = reference_ray.m;
    const bool sphere = lens.wrsp && !lens.afo && std::fabs(M) > 1e-40;
    if (!sphere || std::fabs(s) <= 1e-40) return 1.0;
    const double g = std::pow(R / (R + s / M), 2);
    return g > 1e-40 ? g : 1.0;
}

}  // namespace

double spot_real_argument(int i, double fallback)
{
    if (i < 0 || i >= dispatcher.arg_count || !dispatcher.arg_list || !dispatcher.arg_list[i])
        return fallback;
    const value_record& v = *dispatcher.arg_list[i];
    if (v.given <= 0) return fallback;
    if (v.kind == value_kind::real) return v.real_value;
    if (v.kind == value_kind::integer) return v.int_value;
    return fallback;
}

const image_frame_record* spot_applied_frame()
{
    const image_frame_record* f = reference_ray.image_frame;
    return lens.curved_image_eval && f && f->form != 0 ? f : nullptr;
}

int spot_block_start(int k)
{
    int start = 0;
    for (int w = 0; w < k && w < spot.wavelength_capacity; ++w)
        start += spot.rays_per_wavelength[w];
    return start;
}

bool spot_wavelength_has_rays(int k)
{
    return k >= 0 && k < spot.wavelength_capacity && spot.rays_per_wavelength[k] > 0;
}

void spot_ray_point(int mode, int i, double* x, double* y, double s)
{
    const spot_ray_record& r = spot.rays[i];
    const spot_moments& m = spot.moments;
    const double K = reference_ray.k, L = reference_ray.l, M = reference_ray.m;
    if (lens.afo) {
        *x = r.xs;
        *y = r.ys;
        if (mode == spot_point_centroid) {
            *x -= m.mean_xs;
            *y -= m.mean_ys;
        } else if (mode == spot_point_image && std::fabs(M) > 1e-40) {
            *x += K / M;
            *y += L / M;
        }
        return;
    }
    const image_frame_record* frame = spot_applied_frame();
    if (frame) s *= frame->matrix[8];
    *x = r.x + s * r.xs;
    *y = r.y + s * r.ys;
    if (mode == spot_point_centroid) {
        *x -= m.mean_x + s * m.mean_xs;
        *y -= m.mean_y + s * m.mean_ys;
    } else if (mode == spot_point_image) {
        *x += reference_ray.x;
        *y += reference_ray.y;
        if (std::fabs(M) > 1e-40) {
            *x += K * s / M;
            *y += L * s / M;
        }
        if (lens.curved_image_eval && reference_ray.image_frame) {
            const image_frame_record* f = reference_ray.image_frame;
            double z = s;
            if (f->form != 0) image_frame_unrotate(f, x, y, &z);
            *x += f->origin[0];
            *y += f->origin[1];
        }
    }
}

namespace {

// The path difference of the spot rays of wavelength k about the point (x, y) at focus shift s
// (lens units from the reference ray): a ray's is a + b, its mirror's (a symmetric spot) a - b.
struct opd_about_point {
    double n, x, y, s, R;
    bool afocal, sphere;
    double c = 0.0, q = 0.0;

    opd_about_point(int k, double x_, double y_, double s_)
        : n(spot_image_index(k)), x(x_), y(y_), s(s_), R(reference_ray.ref_radius)
    {
        const double K = reference_ray.k, L = reference_ray.l, M = reference_ray.m;
        if (const image_frame_record* f = spot_applied_frame()) s *= f->matrix[8];
        afocal = lens.afo != 0;
        sphere = lens.wrsp && !afocal && std::fabs(M) > 1e-40;
        if (sphere) {
            x -= K * s / M;
            y -= L * s / M;
            const double rho = s / M + R;
            c = std::fabs(rho) > 1e-40 ? 1.0 / rho : rho;
            q = (1.0 / R - c) * n / 2.0;
            if (std::fabs(q) <= 1e-40) q = 0.0;
        }
    }
    void of(const spot_ray_record& r, double* a, double* b) const
    {
        if (afocal) {
            *a = r.opd + n * r.sphere_y * y;
            *b = n * r.sphere_x * x;
        } else if (sphere) {
            *a = r.opd + c * n * r.sphere_y * y;
            if (q != 0.0)
                *a += q *
                      (r.sphere_x * r.sphere_x + r.sphere_y * r.sphere_y + r.sphere_z * r.sphere_z);
            *b = c * n * r.sphere_x * x;
        } else {
            *a = r.opd + n * (r.sphere_y * y + r.sphere_z * s) / R;
            *b = n * r.sphere_x * x / R;
        }
    }
};

// The phasor sums ss, sc of the rays [from, to) of one wavelength about a point, and their
// amplitudes A; weighted, each ray's light counts with its transmission.
void add_phasors(const opd_about_point& about, double kdeg, bool weighted, int from, int to,
                 double* ss, double* sc, double* A)
{
    for (int i = from; i < to; ++i) {
        const spot_ray_record& r = spot.rays[i];
        double a, b;
        about.of(r, &a, &b);
        const double w = weighted ? r.amplitude * r.transmission : r.amplitude;
        add_phasor((a + b) * kdeg, w, ss, sc);
        *A += r.amplitude;
        if (spot.symmetric) {
            add_phasor((a - b) * kdeg, w, ss, sc);
            *A += r.amplitude;
        }
    }
}

// Rays a part of the phasor sums of a point takes.
constexpr int phasor_part = 4096;

}  // namespace

double spot_point_intensity_wavelength(int k, int want_phase, double x, double y, double s,
                                       double* weight, double* phase)
{
    *weight = 0.0;
    if (phase) *phase = 0.0;
    if (!spot_wavelength_has_rays(k)) return 0.0;
    const double n = spot_image_index(k), lambda = wavelength_um(k), u = lens.uni;
    const double kdeg = u * 360000.0 / lambda;
    const double K = reference_ray.k, L = reference_ray.l;
    const opd_about_point about(k, x, y, s);
    x = about.x, y = about.y, s = about.s;
    const double c = about.c;
    const bool afocal = about.afocal, sphere = about.sphere;
    const bool weighted = transmission_weighting();
    const int first = spot_block_start(k), count = spot.rays_per_wavelength[k];
    // The phasors are summed in fixed parts of the rays on the trace threads and the parts
    // added in order, so that the sum does not depend on the thread count (a spot of one part
    // is summed as one run over its rays).
    const int parts = std::max(1, (count + phasor_part - 1) / phasor_part);
    struct phasor_sum {
        double ss = 0.0, sc = 0.0, A = 0.0;
    };
    phasor_sum one;
    std::vector<phasor_sum> many(parts > 1 ? static_cast<size_t>(parts) : 0);
    phasor_sum* const sums = parts > 1 ? many.data() : &one;
    const auto sum_part = [&](int part) {
        phasor_sum& p = sums[part];
        const int from = first + part * phasor_part;
        const int to = first + std::min(count, (part + 1) * phasor_part);
        add_phasors(about, kdeg, weighted, from, to, &p.ss, &p.sc, &p.A);
    };
    if (parts > 1) parallel_for(parts, trace_thread_count(), sum_part);
    else sum_part(0);
    double ss = sums[0].ss, sc = sums[0].sc, A = sums[0].A;
    for (int part = 1; part < parts; ++part) {
        ss += sums[part].ss;
        sc += sums[part].sc;
        A += sums[part].A;
    }
    // Rays of no amplitude carry no light: the point is dark rather than undefined.
    if (std::fabs(A) <= 1e-300) return 0.0;
    double I = (sc * sc + ss * ss) / (A * A);
    double W = A * A;
    if (want_phase && phase && !afocal) {
        const double psi =
            std::fabs(ss) < 1e-40 && std::fabs(sc) < 1e-40 ? 0.0 : std::atan2(ss, sc);
        double p;
        if (sphere) {
            const double t = u * c * n * 1000.0 * pi / lambda;
            const double tilt = std::fabs(c) < 1e-40 ? 0.0 : 2.0 * (K * x + L * y) / c;
            p = (x * x + y * y + tilt) * t - pi / 2.0 - psi;
        } else {
            p = (u * n * 2000.0 * pi / lambda) * (K * x + L * y) - pi / 2.0 - psi;
        }
        *phase = reduce_phase(p);
    }
    if (const double g = sphere_shift_gain(s); g != 1.0) {
        I /= g;
        W *= g;
    }
    *weight = W;
    return I;
}

namespace {

// Rays a part of the neighbour search of the wavefront sampling takes.
constexpr int sampling_part = 4096;

// The largest change of the wavefront between a sample and its neighbours `step` grid units
// along x and y, with the samples held as the square pupil grid's trace leaves them: the rays
// [first, last) row after row (grid_y rising) and along each row (grid_x rising), each sample
// once, and for a symmetric spot every grid_x above 0 (so that no mirrored sample falls on a
// traced one). A neighbour is looked for beside the ray before it is searched for, without a
// table of all samples, in fixed parts of the rays on the trace threads; the largest value
// does not depend on the order the parts find theirs in. False when the rays are not so
// ordered (nothing is then known).
bool grid_order_step(const opd_about_point& about, double waves_per_unit, int first, int last,
                     std::int64_t step, double* largest)
{
    const spot_ray_record* const rays = spot.rays;
    const bool symmetric = spot.symmetric != 0;
    const auto before = [](const spot_ray_record& r, std::int64_t gx, std::int64_t gy) {
        return r.grid_y < gy || (r.grid_y == gy && r.grid_x < gx);
    };
    const auto at = [](const spot_ray_record& r, std::int64_t gx, std::int64_t gy) {
        return r.grid_x == gx && r.grid_y == gy;
    };
    // The ray of the sample (gx, gy), or -1; `hint` is the ray found last by the same finder,
    // beside which the next is usually found.
    const auto find = [&](std::int64_t gx, std::int64_t gy, int& hint) {
        if (hint >= first && hint + 1 < last && at(rays[hint + 1], gx, gy)) return ++hint;
        if (hint >= first && hint < last && at(rays[hint], gx, gy)) return hint;
        const spot_ray_record* p = std::partition_point(
            rays + first, rays + last, [&](const spot_ray_record& r) { return before(r, gx, gy); });
        if (p == rays + last || !at(*p, gx, gy)) return -1;
        return hint = static_cast<int>(p - rays);
    };
    const auto value = [&](int i, bool mirrored) {
        double a, b;
        about.of(rays[i], &a, &b);
        return (mirrored ? a - b : a + b) * waves_per_unit;
    };
    // The sample's value at (gx, gy), a mirrored one's for grid_x <= 0 of a symmetric spot;
    // false when there is none.
    struct finder {
        int hint = -1;
    };
    const auto sample = [&](std::int64_t gx, std::int64_t gy, finder& f, double* v) {
        const bool mirrored = symmetric && gx <= 0;
        const int i = find(mirrored ? -gx : gx, gy, f.hint);
        if (i < 0) return false;
        *v = value(i, mirrored);
        return true;
    };
    const int count = last - first;
    const int parts = std::max(1, (count + sampling_part - 1) / sampling_part);
    struct part_result {
        double largest = 0.0;
        bool ordered = true;
    };
    std::vector<part_result> results(static_cast<size_t>(parts));
    parallel_for(parts, trace_thread_count(), [&](int part) {
        part_result& out = results[static_cast<size_t>(part)];
        const int from = first + part * sampling_part;
        const int to = first + std::min(count, (part + 1) * sampling_part);
        finder right, up, right_mirrored, up_mirrored;
        const auto neighbours = [&](std::int64_t gx, std::int64_t gy, double v, finder& r,
                                    finder& u) {
            double q;
            // std::max keeps what it has against a NaN, as a step of no number is none
            if (sample(gx + step, gy, r, &q)) out.largest = std::max(out.largest, std::fabs(q - v));
            if (sample(gx, gy + step, u, &q)) out.largest = std::max(out.largest, std::fabs(q - v));
        };
        for (int i = from; i < to; ++i) {
            const spot_ray_record& r = rays[i];
            if ((i > first && !before(rays[i - 1], r.grid_x, r.grid_y)) ||
                (symmetric && r.grid_x <= 0)) {
                out.ordered = false;
                return;
            }
            neighbours(r.grid_x, r.grid_y, value(i, false), right, up);
            if (symmetric)
                neighbours(-std::int64_t{r.grid_x}, r.grid_y, value(i, true), right_mirrored,
                           up_mirrored);
        }
    });
    *largest = 0.0;
    for (const part_result& p : results) {
        if (!p.ordered) return false;
        *largest = std::max(*largest, p.largest);
    }
    return true;
}

// The same for rays in any order (the rings of the wide-angle aiming, a sample traced twice):
// the samples by their place on the grid, a symmetric spot's mirrored half beside them, a
// sample given twice holding the last ray's value and a mirrored one never replacing a traced
// one.
double table_step(const opd_about_point& about, double waves_per_unit, int first, int last,
                  std::int64_t step)
{
    std::unordered_map<std::uint64_t, double> at;
    const auto key = [](std::int64_t gx, std::int64_t gy) {
        return (std::uint64_t(gx + (1 << 30)) << 32) | std::uint64_t(gy + (1 << 30));
    };
    at.reserve(std::size_t(last - first) * (spot.symmetric ? 2 : 1));
    for (int i = first; i < last; ++i) {
        const spot_ray_record& r = spot.rays[i];
        double a, b;
        about.of(r, &a, &b);
        at[key(r.grid_x, r.grid_y)] = (a + b) * waves_per_unit;
        if (spot.symmetric) at.emplace(key(-r.grid_x, r.grid_y), (a - b) * waves_per_unit);
    }
    double largest = 0.0;
    for (const auto& [place, value] : at) {
        const std::int64_t gx = std::int64_t(place >> 32) - (1 << 30),
                           gy = std::int64_t(place & 0xffffffffu) - (1 << 30);
        for (const std::uint64_t next : {key(gx + step, gy), key(gx, gy + step)}) {
            const auto found = at.find(next);
            if (found != at.end()) largest = std::max(largest, std::fabs(found->second - value));
        }
    }
    return largest;
}

}  // namespace

wavefront_sampling spot_wavefront_sampling(int k, double x, double y, double s)
{
    wavefront_sampling out;
    out.divisions = static_cast<int>(spot.aperture_divisions + 0.5);
    if (k >= spot.wavelength_capacity) {
        // all wavelengths of positive weight: the coarsest of them
        for (int w = 0; w < spot.wavelength_capacity; ++w) {
            if (!wavelengths || !(wavelengths[w].weight > 0.0)) continue;
            const wavefront_sampling one = spot_wavefront_sampling(w, x, y, s);
            if (one.step_waves > out.step_waves) out = one;
        }
        return out;
    }
    if (!spot_wavelength_has_rays(k) || !(spot.aperture_divisions > 0.0)) return out;
    const double waves_per_unit = lens.uni * 1000.0 / wavelength_um(k);
    const opd_about_point about(k, x, y, s);
    const int first = spot_block_start(k), last = first + spot.rays_per_wavelength[k];
    const std::int64_t step =
        2 * static_cast<std::int64_t>(1.0 / (spot.grid_unit * spot.aperture_divisions) + 0.5);
    if (!grid_order_step(about, waves_per_unit, first, last, step, &out.step_waves))
        out.step_waves = table_step(about, waves_per_unit, first, last, step);
    if (out.coarse()) {
        // a wavefront of a huge lens unit can want more divisions than any integer holds
        const double wanted = std::ceil(out.divisions * out.step_waves / wavefront_step_wanted);
        out.divisions_wanted = wanted <= spot_divisions_max ? static_cast<int>(wanted) : 0;
    }
    return out;
}

std::string wavefront_sampling_note(const wavefront_sampling& w)
{
    if (!w.coarse()) return std::string();
    if (w.divisions_wanted == 0)
        return message_string(msg_wavefront_beyond_grid, w.step_waves, w.divisions,
                              spot_divisions_max);
    return message_string(msg_wavefront_undersampled, w.step_waves, w.divisions,
                          w.divisions_wanted);
}

void print_wavefront_sampling_note(const wavefront_sampling& w)
{
    if (!w.coarse()) return;
    if (w.divisions_wanted == 0)
        print_message(msg_wavefront_beyond_grid, w.step_waves, w.divisions, spot_divisions_max);
    else print_message(msg_wavefront_undersampled, w.step_waves, w.divisions, w.divisions_wanted);
    print_newline();
}

double spot_point_intensity(int k, int want_phase, double x, double y, double s, double* phase)
{
    if (phase) *phase = 0.0;
    double W = 0.0;
    if (k < spot.wavelength_capacity) {
        if (!wavelengths || !(wavelengths[k].weight > 0.0)) return 0.0;
        return spot_point_intensity_wavelength(k, want_phase, x, y, s, &W, phase);
    }
    double sum = 0.0, sum_f = 0.0;
    const int n = std::min(lens.numw, spot.wavelength_capacity);
    for (int w = 0; w < n && wavelengths; ++w) {
        if (!(wavelengths[w].weight > 0.0)) continue;
        const double I = spot_point_intensity_wavelength(w, 0, x, y, s, &W, nullptr);
        const double lambda = wavelength_um(w);
        const double f = W / (lambda * lambda);
        sum += f * I;
        sum_f += f;
    }
    return sum_f <= 1e-40 ? 0.0 : sum / sum_f;
}

double spot_strehl_ratio(int k, double x, double y, double s)
{
    const image_frame_record* f = spot_applied_frame();
    return spot_point_intensity(k, 0, x, y, s, nullptr) *
           sphere_shift_gain(f ? s * f->matrix[8] : s);
}

int spot_intensity_cmd()
{
    if (!flag_test(flag::spot_diagram_valid)) {
        if (const int r = ensure_spot_diagram(); r != 0) return r;
    }
    const int mode = int_argument(0, 0);
    bool poly = int_argument(1, 0) != 0;
    const int number = int_argument(2, 0);
    const double y_arg = spot_real_argument(3, 0.0), x_arg = spot_real_argument(4, 0.0),
                 s = spot_real_argument(5, 0.0);
    print_message(msg_spot_points_title);
    if (poly && lens.numw < 2) poly = false;
    int index, shown;
    if (poly) {
        index = spot.wavelength_capacity;
        shown = 0;
    } else {
        index = number == 0 ? spot.reference_wavelength : number - 1;
        shown = index + 1;
        if (!spot_wavelength_has_rays(index)) {
            print_newline();
            return fail(msg_wavelength_no_rays, number == 0 ? shown : number);
        }
    }
    const bool afocal = lens.afo != 0;
    const int want_phase = !poly && !afocal;
    double y = y_arg, x = x_arg;
    if (mode == 0) {
        opd_fit_reference_xy(index, &y, &x, s);
        y += y_arg;
        x += x_arg;
    } else {
        print_text("REF");
    }
    print_newline();
    if (poly) print_message(msg_polychromatic);
    else echo_message_n(shown);
    print_newline();
    echo_config_number();
    print_message(afocal ? msg_head_afocal : (!poly ? msg_head_phase : msg_head_plain));
    print_newline();
    double phase = 0.0;
    const double I = spot_point_intensity(index, want_phase, x, y, s, &phase);
    echo_double(y_arg);
    echo_double(x_arg);
    if (!afocal) echo_double(s);
    echo_double(I);
    if (want_phase) {
        echo_double(std::sqrt(std::max(I, 0.0)));
        echo_double(phase * degrees_per_radian);
    }
    print_newline();
    return 0;
}
