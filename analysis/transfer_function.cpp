#include "analysis/transfer_function.h"

#include "analysis/opd_fit.h"
#include "analysis/ray_jones.h"
#include "analysis/spot_compute.h"
#include "analysis/spot_data.h"
#include "analysis/spot_points.h"
#include "lens/command_echo.h"
#include "lens/condition_records.h"
#include "lens/optimisation_services.h"
#include "lens/special_data.h"
#include "lens/surface_record.h"
#include "numeric/sin_cos_columns.h"
#include "numeric/sort.h"
#include "numeric/thread_pool.h"
#include "raytrace/evaluation/aiming.h"
#include "raytrace/geometry/sag_normal.h"
#include "raytrace/image_eval.h"
#include "raytrace/batch_trace.h"
#include "raytrace/ray_record.h"
#include "runtime/flags.h"
#include "runtime/lists.h"
#include "runtime/messages.h"
#include "runtime/qdl_bytecode.h"
#include "runtime/service_tables.h"
#include "runtime/text_output.h"
#include "runtime/result_codes.h"
#include "messages/runtime_tables.h"
#include "messages/spot_reports.h"
#include "messages/transfer_function.h"

#include <algorithm>
#include <cmath>
#include <new>

otf_plot_services otf_plot_service{};
double otf_zero_slope_re = 0.0, otf_zero_slope_im = 0.0;

void otf_plot_services_empty(std::vector<std::string>& out)
{
    VK_LIST_EMPTY(out, otf_plot_service, VK_ENTRY(nice_plot_scale));
}

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr double degrees_per_radian = 57.29577951308232;
constexpr int max_frequencies = 100000;  // rows of one table

// A round plot scale for v (graphics services); without them v itself.
double otf_nice_scale(double v, int kind)
{
    return call_or(otf_plot_service.nice_plot_scale, v, v, kind);
}

bool transmission_weighting() { return lens.spot_setup_record && lens.spot_setup_record->sdde; }

double wavelength_um(int k) { return wavelengths ? wavelengths[k].wavelength : 0.58756; }

double phase_degrees(double re, double im)
{
    if (re == 0.0 && im == 0.0) return 0.0;
    const double p = std::atan2(im, re) * degrees_per_radian;
    return std::fabs(p) < 1e-10 ? 0.0 : p;
}

// The closing lines of a table: the cut-off and, when shifted, the focus shift.
void print_table_end(double cutoff, double s)
{
    print_message(msg_cutoff);
    echo_double_end(cutoff);
    if (s != 0.0) {
        print_message(msg_transfer_function_focus_shift);
        print_blanks(11);
        echo_double_end(s);
    }
}

void print_row(int j, double f, double modulus, double phase, double limit)
{
    print_int(j + 1);
    print_blanks(1);
    echo_double(f);
    echo_double(modulus);
    echo_double(phase);
    print_blanks(12);
    echo_double_end(limit);
}

// One point of a row of the pupil function: position (pupil units), path difference and
// amplitude; filler points of a gap carry no light.
struct row_point {
    double p, opd, amp;
};

// The averaged parabolas of one interval [p, p + h] of a run, in the interval's own coordinate
// t = x - p: v(t) = v0 + t (d1 + (t - h) d2) for the path difference and the amplitude. The
// parabolas through the interval's ends and the point before, and through its ends and the
// point after, share the first two terms of this form, so their mean is one more of it.
struct interval_curve {
    double p, h, o0, o1, o2, a0, a1, a2;
};

// A run of a row with its extension points at both ends (n points) and its n - 1 intervals,
// both held in the work arrays of the call.
struct pupil_run {
    const row_point* pts = nullptr;
    const interval_curve* curves = nullptr;
    int n = 0;
    double front() const { return pts[0].p; }
    double back() const { return pts[n - 1].p; }
    // The interval holding x (the end ones beyond the run), walking on from interval i: the
    // samples of a row are taken in order.
    int interval_from(int i, double x) const
    {
        const int last = n - 2;
        while (i < last && curves[i + 1].p <= x) ++i;
        return i;
    }
    static double opd_at(const interval_curve& c, double x)
    {
        const double t = x - c.p;
        return c.o0 + t * (c.o1 + (t - c.h) * c.o2);
    }
    static double amp_at(const interval_curve& c, double x)
    {
        const double t = x - c.p;
        return c.a0 + t * (c.a1 + (t - c.h) * c.a2);
    }
};

// The second divided difference over the points i, i + 1 and other of v.
double second_difference(const row_point* pts, int i, int other, double d1, double row_point::*v)
{
    const row_point &a = pts[i], &b = pts[i + 1], &c = pts[other];
    return ((c.*v - b.*v) / (c.p - b.p) - d1) / (c.p - a.p);
}

// The interval curves of the n points pts.
void prepare_curves(const row_point* pts, int n, interval_curve* curves)
{
    for (int i = 0; i + 1 < n; ++i) {
        const bool has_left = i >= 1, has_right = i + 2 <= n - 1;
        const double h = pts[i + 1].p - pts[i].p;
        interval_curve& c = curves[i];
        c.p = pts[i].p;
        c.h = h;
        c.o0 = pts[i].opd;
        c.a0 = pts[i].amp;
        c.o1 = (pts[i + 1].opd - pts[i].opd) / h;
        c.a1 = (pts[i + 1].amp - pts[i].amp) / h;
        double o2 = 0.0, a2 = 0.0;
        if (has_left) {
            o2 += second_difference(pts, i, i - 1, c.o1, &row_point::opd);
            a2 += second_difference(pts, i, i - 1, c.a1, &row_point::amp);
        }
        if (has_right) {
            o2 += second_difference(pts, i, i + 2, c.o1, &row_point::opd);
            a2 += second_difference(pts, i, i + 2, c.a1, &row_point::amp);
        }
        const double parts = has_left && has_right ? 2.0 : 1.0;
        c.o2 = o2 / parts;
        c.a2 = a2 / parts;
    }
}

// A value half a spacing beyond v1 from the n end samples s inward.
double extend(const row_point* s, int n, bool front, double row_point::*v)
{
    const auto at = [&](int i) { return front ? s[i].*v : s[n - 1 - i].*v; };
    if (n == 2) return (3.0 * at(0) - at(1)) / 2.0;
    return (3.75 * at(0) - 2.5 * at(1) + 0.75 * at(2)) / 2.0;
}

// Writes the run of the n samples s (in order along the row) to pts[0, n + 2): an extension
// point half a spacing beyond each end, or for one sample a box one grid spacing wide.
void fill_run(const row_point* s, int n, double half_spacing, row_point* pts)
{
    if (n == 1) {
        const row_point c = s[0];
        pts[0] = {c.p - half_spacing, c.opd, c.amp};
        pts[1] = c;
        pts[2] = {c.p + half_spacing, c.opd, c.amp};
        return;
    }
    pts[0] = {(3.0 * s[0].p - s[1].p) / 2.0, extend(s, n, true, &row_point::opd),
              extend(s, n, true, &row_point::amp)};
    std::copy(s, s + n, pts + 1);
    pts[n + 1] = {(3.0 * s[n - 1].p - s[n - 2].p) / 2.0, extend(s, n, false, &row_point::opd),
                  extend(s, n, false, &row_point::amp)};
}

// A sample with the row it lies in.
struct keyed_point {
    int key;
    row_point point;
};

// The work arrays of the diffraction transfer function, kept from one call to the next so
// that a table of many frequencies or focus shifts does not map its pages again each time.
struct otf_work {
    std::vector<keyed_point> samples;
    std::vector<row_point> sorted, pts;
    std::vector<interval_curve> curves;
    std::vector<pupil_run> runs;
    std::vector<int> row_start;
    std::vector<int> part_next;    // where each part of the samples puts its next one of a row
    std::vector<int> row_runs;     // the first run of each row that has one, and the end
    std::vector<int> runs_in_row;  // of every row
    std::vector<int> first_run;    // of every row, and the end
};
thread_local otf_work otf_arrays;

// sums[m mod 8] += w[m] f[m] (f null: 1) for m in [0, count).
void add_in_lanes(double* sums, const double* w, const double* f, int count)
{
    int m = 0;
    if (f) {
        for (; m + 8 <= count; m += 8)
            for (int k = 0; k < 8; ++k) sums[k] += w[m + k] * f[m + k];
        for (; m < count; ++m) sums[m & 7] += w[m] * f[m];
        return;
    }
    for (; m + 8 <= count; m += 8)
        for (int k = 0; k < 8; ++k) sums[k] += w[m + k];
    for (; m < count; ++m) sums[m & 7] += w[m];
}

double lane_total(const double* sums)
{
    return ((sums[0] + sums[1]) + (sums[2] + sums[3])) +
           ((sums[4] + sums[5]) + (sums[6] + sums[7]));
}

// The reference-point terms of the diffraction path differences at the shifted point.
struct otf_point {
    double dy, dx, s;
    double c = 0.0, q = 0.0;
    bool sphere = false, use_q = false;
};

constexpr int intensity_filter_data = 2;  // interferogram data_meaning: an intensity filter

bool filters_intensity(const interferogram_record* r)
{
    return r && r->data_meaning == intensity_filter_data;
}

// Whether the ray-set field point of the reference ray has entrance or exit interferogram
// data that filter the intensity.
bool field_point_filters_intensity()
{
    const int f = current_rayset_field_point;
    if (f < 0 || f >= fptmax || !field_points) return false;
    return filters_intensity(field_points[f].ei_record) ||
           filters_intensity(field_points[f].xi_record);
}

// A user-defined surface whose procedure traces the ray (and so may set its amplitude).
bool traces_own_ray(const surface_record& r)
{
    return r.user_surface && r.user_surface->ustyp != user_surface_kind::supplies_sag;
}

// Whether the pupil amplitudes of the rays vary and so weight the autocorrelation: a surface
// that traces its own rays or filters the intensity, the set-up's amplitude option, an
// apodised pupil, diffraction efficiencies (a diffractive or grating surface) while the
// transmission weights them, or a field point whose pupil data filter the intensity.
bool amplitudes_vary(bool weighted)
{
    if (spot.apodise || (lens.spot_setup_record && lens.spot_setup_record->sdis)) return true;
    if (field_point_filters_intensity()) return true;
    for (int i = 1; i <= lens.imsnbr; ++i) {
        const surface_record& r = surfaces[i];
        if (traces_own_ray(r) || filters_intensity(r.interferogram)) return true;
        if (weighted && (r.diffractive || r.gsp != 0.0)) return true;
    }
    return false;
}

// Whether the pupil's edge is other than that of one clear aperture, so that the transfer
// function's slope at zero frequency is not the one of its area and extent: some surface has
// several special apertures or one that is not a clear aperture, or, without special
// apertures, traces its own rays or filters the intensity; or the field point's pupil data
// filter the intensity.
bool pupil_edge_irregular()
{
    if (field_point_filters_intensity()) return true;
    for (int i = 1; i <= lens.imsnbr; ++i) {
        const surface_record& r = surfaces[i];
        if (r.numsap > 0 && r.special_apertures) {
            if (r.numsap > 1 || r.special_apertures[0].aac != 4) return true;
        } else if (traces_own_ray(r) || filters_intensity(r.interferogram)) {
            return true;
        }
    }
    return false;
}

// The slopes at zero frequency of the real and imaginary parts of the transfer function of
// wavelength k (rays first .. last - 1) in direction 0 x / 1 y, the reference point moved by
// (dy, dx) at focus shift s; n the image-space index, 2D the grid spacing in grid units. The
// imaginary slope comes from the offset of the weighted centroid from the reference point,
// the real one from the pupil's extent in the other direction over its area (the bounding
// box times the fraction of its grid points that hold rays); a real slope of 1 asks for the
// numerical slope instead.
struct zero_slopes {
    double re, im;
};
zero_slopes otf_zero_slopes(int direction, int k, int first, int last, int D2, double n, double dx,
                            double dy, double s, bool weighted)
{
    const bool afocal = lens.afo != 0;
    const double u = lens.uni, R = reference_ray.ref_radius, M = reference_ray.m;
    const double lambda = wavelength_um(k);
    double r = 0.0;
    if (!spot.aberration_free && !(direction == 0 && spot.symmetric)) {
        double sw = 0.0, sc = 0.0;
        for (int i = first; i < last; ++i) {
            const spot_ray_record& q = spot.rays[i];
            double w = q.amplitude * q.amplitude;
            if (weighted) w *= q.transmission * q.transmission;
            double c;
            if (afocal) c = direction == 0 ? q.xs : q.ys;
            else c = direction == 0 ? q.x + s * q.xs : q.y + s * q.ys;
            sw += w;
            sc += w * c;
        }
        if (sw > 0.0) r = sc / sw;
    }
    r -= direction == 0 ? dx : dy;
    // The image lies r from the reference point: the transfer function turns by the phase
    // 2 pi u f r (the sense in which the path differences enter the imaginary part).
    zero_slopes z{0.0, 2.0 * pi * u * r};

    double ex = spot.grid_cutoff_x[k] * lambda / (1000.0 * n),
           ey = spot.grid_cutoff_y[k] * lambda / (1000.0 * n);
    if (!afocal) {
        ex *= std::fabs(u * R);
        ey *= std::fabs(u * R);
    }
    const double spacing = D2 * spot.grid_unit;
    const double rays = (spot.symmetric ? 2.0 : 1.0) * spot.rays_per_wavelength[k];
    const double box = (2.0 * spot.pupil_half_width_x[k] / spacing + 1.0) *
                       (2.0 * spot.pupil_half_width_y[k] / spacing + 1.0);
    const double F = rays / box;
    const double area = F * ex * ey * n;
    if (std::fabs(area) > 1e-40) {
        double d = -0.001 * lambda / area;
        if (!afocal) {
            const double focus = std::fabs(M) > 1e-40 ? R + s / M : R;
            d *= std::fabs(u * (std::fabs(focus) < 1e-40 ? R : focus));
        }
        z.re = direction == 0 ? ey * d : ex * d;
    } else {
        z.re = 1.0;  // a pupil of no area: the numerical slope
    }
    if (pupil_edge_irregular()) z.re = 1.0;
    if (spot.apodise) {
        const double h = direction == 0 ? spot.pupil_half_width_x[k] : spot.pupil_half_width_y[k];
        const double g2 = direction == 0 ? spot.gauss_x2 : spot.gauss_y2;
        if (std::fabs(g2) > 1e-40) {
            const double G = 2.0 * h * h / g2;
            z.re = G > 200.0 ? 0.0 : z.re * std::exp(-G);
        }
    }
    return z;
}

}  // namespace

double otf_zero_frequency_slope(const std::vector<double>& v, double step)
{
    const std::size_t M = v.size();
    if (M < 2 || !(std::fabs(step) > 1e-40)) return 0.0;
    if (M == 2) return (v[1] - v[0]) / step;
    if (M == 3) return (4 * v[1] - 3 * v[0] - v[2]) / (2 * step);
    return (-11 * v[0] + 18 * v[1] - 9 * v[2] + 2 * v[3]) / (6 * step);
}

double spot_working_aperture(int k)
{
    // the image-space aperture from the Airy radius 0.60984 lambda / (n NA) of the spot
    const double airy = spot.airy_radius[k], n = std::fabs(spot_image_index(k));
    const double d =
        airy > 0.0 && n > 0.0 ? 0.00060984 * wavelength_um(k) / (lens.uni * n * airy) : 0.0;
    return d >= 1e-40 && d <= 1e40 ? d : 1.0;
}

int otf_frequency_count(double maximum, double step)
{
    if (!(std::fabs(step) > 1e-40)) return 1;
    const double m = std::floor(maximum / step + 0.5);
    if (!(m >= 0.0)) return 1;
    return static_cast<int>(std::min(m, static_cast<double>(max_frequencies - 1))) + 1;
}

void otf_default_range(int direction, double base, double s, double* maximum, double* step)
{
    if (std::fabs(*maximum) < 1e-40) {
        const spot_moments& m = spot.moments;
        double v;
        if (lens.afo) v = direction == 0 ? m.var_xs : m.var_ys;
        else if (direction == 0)
            v = (m.var_x + 2.0 * s * m.cov_x_xs + s * s * m.var_xs) * lens.uni * lens.uni;
        else v = (m.var_y + 2.0 * s * m.cov_y_ys + s * s * m.var_ys) * lens.uni * lens.uni;
        double f = base;
        if (v > 1e-40) {
            const double candidate = 2.0 / (std::sqrt(v) * 4.442882938158366);
            f = candidate > base ? base : (candidate < 10.0 ? 10.0 : candidate);
        }
        if (f > 1.0) f = std::floor(f + 0.5);
        *maximum = f;
    }
    if (std::fabs(*step) < 1e-40) *step = *maximum / 10.0;
}

int geometric_mtf(int mode, int direction, int k, double maximum, double step, double s,
                  std::vector<double>* modulus, std::vector<double>* phase)
{
    const int M = otf_frequency_count(maximum, step);
    const int first = k >= 0 ? spot_block_start(k) : 0;
    const int last = k >= 0 ? first + spot.rays_per_wavelength[k] : spot.ray_count;
    const bool weighted = transmission_weighting();
    double F = 1.0;
    if (weighted) {
        if (k >= 0) {
            F = spot.wavelength_sums[k].mean_t2;
        } else {
            double sum = 0.0;
            int n = 0;
            for (int w = 0; w < spot.wavelength_capacity; ++w)
                if (spot.rays_per_wavelength[w] > 0) {
                    sum += spot.wavelength_sums[w].mean_t2;
                    ++n;
                }
            F = n > 0 ? sum / n : 1.0;
        }
    }
    std::vector<double> limit(M, 0.0);
    double cutoff = 0.0;
    if (mode == otf_print) {
        spot.aberration_free = 1;
        const otf_request free{.mode = otf_store_modulus,
                               .direction = direction,
                               .k = k,
                               .maximum = maximum,
                               .step = step,
                               .s = s};
        const int r = k >= 0 ? diffraction_otf_wavelength(free, &limit, nullptr, &cutoff)
                             : diffraction_otf_polychromatic(free, &limit, nullptr, &cutoff);
        spot.aberration_free = 0;
        if (r == result_silent_abort) return r;
        limit.resize(M, 0.0);
    }
    std::vector<double> c(std::max(0, last - first)), w2(c.size());
    for (int i = first; i < last; ++i) {
        double x, y;
        spot_ray_point(spot_point_centroid, i, &x, &y, s);
        c[i - first] = direction == 0 ? x : y;
        const spot_ray_record& r = spot.rays[i];
        const double w = weighted ? r.amplitude * r.transmission : r.amplitude;
        w2[i - first] = w * w;
    }
    if (modulus) modulus->assign(M, 0.0);
    if (phase && mode == otf_store_polar) phase->assign(M, 0.0);
    if (modulus) (*modulus)[0] = 1.0;
    if (mode == otf_print) print_row(0, 0.0, 1.0, 0.0, 1.0);
    const bool with_sine = direction == 1 || !spot.symmetric;
    for (int j = 1; j < M; ++j) {
        const double f = j * step, k2 = 2.0 * pi * lens.uni * f;
        double C = 0.0, S = 0.0, W = 0.0;
        for (size_t i = 0; i < c.size(); ++i) {
            C += w2[i] * std::cos(k2 * c[i]);
            if (with_sine) S += w2[i] * std::sin(k2 * c[i]);
            W += w2[i];
        }
        double m = W > 0.0 ? std::sqrt(C * C + S * S) / W : 0.0;
        if (weighted) m *= F;
        const double p = phase_degrees(C, S);
        if (mode == otf_print) print_row(j, f, m, p, limit[j]);
        else {
            if (modulus) (*modulus)[j] = m;
            if (phase && mode == otf_store_polar) (*phase)[j] = p;
        }
    }
    if (mode == otf_print) {
        print_message(msg_cutoff);
        echo_double_end(cutoff);
    }
    return 0;
}

namespace {

// The diffraction-limited moduli printed beside a table: the same request without aberrations,
// about the unmoved reference point. A stop asked for meanwhile is the result.
int diffraction_limit(const otf_request& q, int M, std::vector<double>& limit)
{
    limit.assign(M, 0.0);
    double ignored = 0.0;
    const bool aberration_free = spot.aberration_free != 0;
    spot.aberration_free = 1;
    otf_request free = q;
    free.mode = otf_store_modulus;
    free.dy = free.dx = 0.0;
    const int r = diffraction_otf_wavelength(free, &limit, nullptr, &ignored);
    spot.aberration_free = aberration_free;
    limit.resize(M, 0.0);
    return r == result_silent_abort ? r : 0;
}

// The pupil function of one request: how its samples are weighted, the cut-off fc of the pupil
// and fg of the traced grid's extent h (which scales a frequency to a shift in the grid), the
// image-space index n and wavelength, the reference point with its focus shift, and the grid's
// spacing (2 D grid units, S in pupil units).
struct pupil_function {
    bool aberration_free = false, weighted = false, amplitude_weighting = false, mirror = false;
    double fc = 0.0, fg = 0.0, h = 0.0;
    double n = 1.0, lambda = 0.0;
    otf_point pt{0.0, 0.0, 0.0};
    int D = 0;
    double half_spacing = 0.0, S = 0.0;
};

pupil_function pupil_function_of(const otf_request& q)
{
    pupil_function f;
    const int direction = q.direction, k = q.k;
    double s = q.s;
    f.aberration_free = spot.aberration_free != 0;
    f.weighted = transmission_weighting() && !f.aberration_free;
    double fc = direction == 0 ? spot.cutoff_x[k] : spot.cutoff_y[k];
    double fg = direction == 0 ? spot.grid_cutoff_x[k] : spot.grid_cutoff_y[k];
    f.h = direction == 0 ? spot.pupil_half_width_x[k] : spot.pupil_half_width_y[k];
    // A curved image surface met at an angle: the frequencies along it are those across the
    // beam stretched by the obliquity of its normal in the direction.
    if (!lens.afo && lens.imsnbr >= 0 && surfaces[lens.imsnbr].srftyp > 0 &&
        !lens.curved_image_eval) {
        sag_normal_result sn{};
        surface_sag_normal(&surfaces[lens.imsnbr], reference_ray.x + q.dx, reference_ray.y + q.dy,
                           &sn);
        const double t = direction == 0 ? sn.nx : sn.ny;
        if (std::fabs(sn.nz) > 1e-40) {
            const double stretch = std::fabs(std::sqrt(t * t + sn.nz * sn.nz) / sn.nz);
            fc *= stretch;
            fg *= stretch;
        }
    }
    f.amplitude_weighting = amplitudes_vary(f.weighted);

    f.n = spot_image_index(k), f.lambda = wavelength_um(k);
    const double n = f.n;
    const double K = reference_ray.k, L = reference_ray.l, Mr = reference_ray.m;
    const double R = reference_ray.ref_radius;
    if (const image_frame_record* frame = spot_applied_frame()) s *= frame->matrix[8];
    otf_point pt{q.dy, q.dx, s};
    // About a reference sphere the point moves along the chief ray with the focus shift, and
    // the sphere's curvature at the shifted point changes the frequencies' scale.
    pt.sphere = lens.wrsp && !lens.afo && std::fabs(Mr) > 1e-40;
    if (pt.sphere) {
        pt.dx -= K * s / Mr;
        pt.dy -= L * s / Mr;
        const double sum = s / Mr + R;
        pt.c = std::fabs(sum) <= 1e-40 ? sum : 1.0 / sum;
        pt.q = (1.0 / R - pt.c) * n / 2.0;
        pt.use_q = std::fabs(pt.q) > 1e-40;
        if (pt.use_q) {
            fc *= std::fabs(R * pt.c);
            fg *= std::fabs(R * pt.c);
        }
    }
    f.pt = pt;
    f.fc = std::max(fc, 1e-40);
    f.fg = std::max(fg, 1e-40);
    f.D = static_cast<int>(1.0 / (spot.grid_unit * spot.aperture_divisions) + 0.5);
    f.half_spacing = f.D * spot.grid_unit, f.S = 2.0 * f.half_spacing;
    f.mirror = direction == 0 && spot.symmetric;
    return f;
}

// Rows of the pupil between two polls of the abort key: a few tens of milliseconds of work at
// the largest grids.
constexpr size_t rows_between_polls = 64;
// A pupil of fewer rays is gathered and split into runs on the calling thread alone.
constexpr size_t parallel_rays = 16384;
// Rays gathered by one task.
constexpr int rays_per_block = 4096;

// The spot rays of wavelength k as samples of the pupil function: position along the
// direction, path difference about the point, amplitude, each keyed by its row (mirrored for a
// spot symmetric in x). The sum of the squared amplitudes, the function's value at frequency 0.
double gather_samples(const otf_request& q, const pupil_function& f, otf_work& work)
{
    const int direction = q.direction, k = q.k;
    const otf_point& pt = f.pt;
    const double n = f.n, s = pt.s;
    std::vector<keyed_point>& samples = work.samples;
    const int first = spot_block_start(k), last = first + spot.rays_per_wavelength[k];
    const int copies = f.mirror ? 2 : 1;
    samples.resize(static_cast<size_t>(last - first) * copies);
    // Each ray writes only its own samples; the blocks are spread over the threads.
    const auto take = [&](int i) {
        const spot_ray_record& r = spot.rays[i];
        double opd = 0.0;
        if (!f.aberration_free) {
            if (lens.afo) opd = r.opd + n * (pt.dx * r.sphere_x + pt.dy * r.sphere_y);
            else if (pt.sphere) {
                opd = r.opd + pt.c * n * (pt.dx * r.sphere_x + pt.dy * r.sphere_y);
                if (pt.use_q)
                    opd += pt.q * (r.sphere_x * r.sphere_x + r.sphere_y * r.sphere_y +
                                   r.sphere_z * r.sphere_z);
            } else {
                opd = r.opd + n * (pt.dx * r.opd_dx + pt.dy * r.opd_dy + s * r.opd_dz);
            }
        }
        double amp = f.amplitude_weighting ? r.amplitude : 1.0;
        if (f.weighted) amp *= r.transmission;
        const int key = direction == 0 ? r.grid_y : r.grid_x;
        const int pos = direction == 0 ? r.grid_x : r.grid_y;
        keyed_point* out = samples.data() + static_cast<size_t>(i - first) * copies;
        out[0] = {key, {pos * spot.grid_unit, opd, amp}};
        if (f.mirror) out[1] = {key, {-pos * spot.grid_unit, opd, amp}};
    };
    const int count = last - first;
    const int threads = static_cast<size_t>(count) >= parallel_rays ? trace_thread_count() : 1;
    double N0 = 0.0;
    if (threads < 2) {
        for (int i = first; i < last; ++i) {
            take(i);
            const double amp = samples[static_cast<size_t>(i - first) * copies].point.amp;
            N0 += amp * amp;
            if (f.mirror) N0 += amp * amp;
        }
        return N0;
    }
    const int blocks = (count + rays_per_block - 1) / rays_per_block;
    parallel_for(blocks, threads, [&](int b) {
        const int end = std::min(last, first + (b + 1) * rays_per_block);
        for (int i = first + b * rays_per_block; i < end; ++i) take(i);
    });
    // The sum in the order of the samples, as on one thread.
    for (const keyed_point& q : samples) N0 += q.point.amp * q.point.amp;
    return N0;
}

// The samples by row, the rows in the order of their keys (counted out, the keys being grid
// positions): row r is work.sorted[row_start[r] .. row_start[r + 1]).
void sort_into_rows(otf_work& work)
{
    const std::vector<keyed_point>& samples = work.samples;
    int low = 0, high = -1;
    if (!samples.empty()) {
        low = high = samples[0].key;
        for (const keyed_point& q : samples) {
            low = std::min(low, q.key);
            high = std::max(high, q.key);
        }
    }
    const size_t keys = static_cast<size_t>(high - low + 1);
    // Counted out in contiguous parts of the samples, each part's samples of a row placed after
    // those of the parts before: the order within a row is the samples' order, as one pass
    // over all of them gives it, on any number of threads.
    const int threads = samples.size() >= parallel_rays ? trace_thread_count() : 1;
    const int parts = std::max(1, std::min(threads, static_cast<int>(samples.size() / 4096)));
    const size_t per_part = (samples.size() + parts - 1) / static_cast<size_t>(parts);
    std::vector<int>& counts = work.part_next;  // keys entries per part
    counts.assign(keys * parts, 0);
    parallel_for(parts, threads, [&](int part) {
        int* c = counts.data() + keys * part;
        const size_t end = std::min(samples.size(), (part + 1) * per_part);
        for (size_t i = part * per_part; i < end; ++i) ++c[samples[i].key - low];
    });
    std::vector<int>& row_start = work.row_start;
    row_start.assign(keys + 1, 0);
    int at = 0;
    for (size_t key = 0; key < keys; ++key) {
        row_start[key] = at;
        for (int part = 0; part < parts; ++part) {
            int& c = counts[keys * part + key];
            const int n = c;
            c = at;  // the part's next place in the row
            at += n;
        }
    }
    row_start[keys] = at;
    work.sorted.resize(samples.size());
    parallel_for(parts, threads, [&](int part) {
        int* next = counts.data() + keys * part;
        const size_t end = std::min(samples.size(), (part + 1) * per_part);
        for (size_t i = part * per_part; i < end; ++i)
            work.sorted[static_cast<size_t>(next[samples[i].key - low]++)] = samples[i].point;
    });
}

// Each row, ordered along the direction, becomes one run of samples, or, where the pupil has
// gaps, one run for every stretch of samples a grid spacing apart; the points between two runs
// carry no light. Each run gets its extension points and the parabolas of its intervals. The
// rows are independent: they are sorted and split on the trace threads, counted out in order,
// and filled on the threads again, which gives the arrays that one thread gives. The abort key
// is polled between batches of rows: a stop is the result.
int build_runs(const pupil_function& f, otf_work& work)
{
    const std::vector<int>& row_start = work.row_start;
    const size_t rows = row_start.empty() ? 0 : row_start.size() - 1;
    const bool gaps = spot.pupil_gaps != 0;
    const long spacing_units = 2L * f.D;
    const int threads = work.sorted.size() >= parallel_rays ? trace_thread_count() : 1;
    // The end of the stretch of samples a grid spacing apart that starts at a in row[0, n).
    const auto stretch_end = [&](const row_point* row, int a, int n) {
        if (!gaps) return n;
        int b = a + 1;
        while (b < n && std::lround((row[b].p - row[b - 1].p) / spot.grid_unit) == spacing_units)
            ++b;
        return b;
    };
    const auto by_batches = [&](const auto& body) {
        const size_t batch = rows_between_polls * static_cast<size_t>(std::max(1, threads));
        for (size_t first = 0; first < rows; first += batch) {
            if (const int stop = abort_key_poll(); stop != 0) return stop;
            const size_t end = std::min(rows, first + batch);
            if (threads < 2) {
                for (size_t key = first; key < end; ++key) body(key);
                continue;
            }
            parallel_for(static_cast<int>(end - first), threads,
                         [&](int i) { body(first + static_cast<size_t>(i)); });
        }
        return 0;
    };
    // Sort each row and count its runs.
    std::vector<int>& runs_in_row = work.runs_in_row;
    runs_in_row.assign(rows, 0);
    if (const int stop = by_batches([&](size_t key) {
            const int i = row_start[key], n = row_start[key + 1] - i;
            if (n == 0) return;
            row_point* row = work.sorted.data() + i;
            std::sort(row, row + n,
                      [](const row_point& a, const row_point& b) { return a.p < b.p; });
            int runs = 0;
            for (int a = 0; a < n; a = stretch_end(row, a, n)) ++runs;
            runs_in_row[key] = runs;
        });
        stop != 0)
        return stop;
    // Count them out: a row's first run, and a run's first point (its samples and the two
    // extension points).
    std::vector<int>& first_run = work.first_run;
    first_run.assign(rows + 1, 0);
    work.row_runs.clear();
    size_t total_runs = 0;
    for (size_t key = 0; key < rows; ++key) {
        first_run[key] = static_cast<int>(total_runs);
        if (runs_in_row[key] == 0) continue;
        work.row_runs.push_back(static_cast<int>(total_runs));
        total_runs += static_cast<size_t>(runs_in_row[key]);
    }
    first_run[rows] = static_cast<int>(total_runs);
    work.row_runs.push_back(static_cast<int>(total_runs));
    // Each run holds its samples and two extension points: a row's points start at its first
    // sample's place plus two for every run before it.
    work.pts.resize(work.sorted.size() + 2 * total_runs);
    work.curves.resize(work.pts.size());
    work.runs.resize(total_runs);
    return by_batches([&](size_t key) {
        const int i = row_start[key], n = row_start[key + 1] - i;
        if (n == 0) return;
        const row_point* row = work.sorted.data() + i;
        int r = first_run[key];
        size_t at = static_cast<size_t>(i) + 2 * static_cast<size_t>(r);
        for (int a = 0; a < n;) {
            const int b = stretch_end(row, a, n);
            row_point* pts = work.pts.data() + at;
            fill_run(row + a, b - a, f.half_spacing, pts);
            pupil_run& run = work.runs[static_cast<size_t>(r)];
            run.pts = pts;
            run.curves = work.curves.data() + at;
            run.n = b - a + 2;
            prepare_curves(run.pts, run.n, work.curves.data() + at);
            at += static_cast<size_t>(run.n);
            ++r;
            a = b;
        }
    });
}

// The columns of one frequency's pass over the rows, one set for each thread that takes
// frequencies.
struct otf_columns {
    std::vector<double> dphi, weight, sines, cosines;
    std::vector<double> event_at;
    std::vector<int> event_tag;
};
thread_local otf_columns otf_thread_columns;

// The columns of one row of the pupil function at the shift rho (in pupil units): the
// midpoints of the row's overlaps with itself shifted, spaced a little under S apart, each
// with its weight and phase difference (then its sine and cosine), in c; their count. It
// reads only the runs, so that the rows and the frequencies can be taken on several threads
// at once.
int row_columns(const pupil_function& f, const otf_work& work, size_t row, double rho,
                otf_columns& c)
{
    const double S = f.S;
    const bool aberration_free = f.aberration_free, mirror = f.mirror;
    const double phase_per_unit = lens.uni * 2000.0 * pi / f.lambda;
    const bool amplitudes = f.amplitude_weighting || f.weighted;
    std::vector<double>&dphi = c.dphi, &weight = c.weight, &sines = c.sines, &cosines = c.cosines;
    const auto reserve = [&](size_t most) {
        if (dphi.size() < most)
            for (std::vector<double>* v : {&dphi, &weight, &sines, &cosines}) v->resize(most);
    };
    reserve(64);
    // The midpoints of the overlap [lo, hi] of run a shifted by +rho with run b shifted by
    // -rho, written to the columns from `at` on, the interval pointers i1 (in a) and i2 (in
    // b) walking on; the end of the columns. A row that is its own mirror image (half) gives
    // the same real part at midpoints placed alike about its centre: the first half of them
    // count twice, the middle one of an odd count once.
    const auto sample = [&](const pupil_run& a, const pupil_run& b, double lo, double hi, int& i1,
                            int& i2, int at, bool half) {
        const double len = hi - lo;
        if (!(len > 0.0)) return at;
        const int count = std::max(1, static_cast<int>(std::ceil(len / S)));
        const double width = len / count, w0 = width / S;
        const int taken = half ? (count + 1) / 2 : count, doubled = half ? count / 2 : 0;
        reserve(static_cast<size_t>(at + taken));
        for (int m = 0; m < taken; ++m) {
            const double mid = lo + (m + 0.5) * width;
            const double x1 = mid - rho, x2 = mid + rho;
            i1 = a.interval_from(i1, x1);
            i2 = b.interval_from(i2, x2);
            const interval_curve &c1 = a.curves[i1], &c2 = b.curves[i2];
            const double w = m < doubled ? 2.0 * w0 : w0;
            weight[at + m] =
                amplitudes ? w * pupil_run::amp_at(c1, x1) * pupil_run::amp_at(c2, x2) : w;
            dphi[at + m] = (pupil_run::opd_at(c1, x1) - pupil_run::opd_at(c2, x2)) * phase_per_unit;
        }
        return at + taken;
    };
    std::vector<double>& event_at = c.event_at;
    std::vector<int>& event_tag = c.event_tag;
    const pupil_run* runs = work.runs.data() + work.row_runs[row];
    const int count = work.row_runs[row + 1] - work.row_runs[row];
    int taken = 0;
    if (count == 1) {
        int i1 = 0, i2 = 0;
        taken = sample(runs[0], runs[0], runs[0].front() + rho, runs[0].back() - rho, i1, i2, 0,
                       mirror);
    } else {
        // The ends of the runs of both copies in order: an overlap lies wherever a run of each
        // copy has begun and not yet ended.
        const size_t events = 4 * static_cast<size_t>(count) + 1;
        if (event_at.size() < events) {
            event_at.resize(events);
            event_tag.resize(events);
        }
        int e = 0;
        for (int r = 0; r < count; ++r) {
            const double a = runs[r].front(), b = runs[r].back();
            event_at[++e] = a + rho, event_tag[e] = 4 * r;
            event_at[++e] = b + rho, event_tag[e] = 4 * r + 1;
            event_at[++e] = a - rho, event_tag[e] = 4 * r + 2;
            event_at[++e] = b - rho, event_tag[e] = 4 * r + 3;
        }
        shell_sort_tagged(e, event_at.data(), event_tag.data());
        int plus = -1, minus = -1, i1 = 0, i2 = 0;
        double begin = 0.0;
        for (int p = 1; p <= e; ++p) {
            const double x = event_at[p];
            const int r = event_tag[p] / 4;
            switch (event_tag[p] % 4) {
            case 0: plus = r, i1 = 0, begin = x; break;
            case 2: minus = r, i2 = 0, begin = x; break;
            case 1:
                if (plus != r) break;
                if (minus >= 0)
                    taken = sample(runs[plus], runs[minus], begin, x, i1, i2, taken, false);
                plus = -1;
                break;
            default:
                if (minus != r) break;
                if (plus >= 0)
                    taken = sample(runs[plus], runs[minus], begin, x, i1, i2, taken, false);
                minus = -1;
                break;
            }
        }
    }
    if (taken > 0 && !aberration_free)
        sin_cos_columns(dphi.data(), taken, sines.data(), cosines.data());
    return taken;
}

// Adds one row's columns to the eight running sums of the real and imaginary parts.
void add_row_columns(const pupil_function& f, const otf_columns& c, int taken, double* sum_re,
                     double* sum_im)
{
    if (taken == 0) return;
    if (f.aberration_free) {
        add_in_lanes(sum_re, c.weight.data(), nullptr, taken);
        return;
    }
    add_in_lanes(sum_re, c.weight.data(), c.cosines.data(), taken);
    if (!f.mirror) add_in_lanes(sum_im, c.weight.data(), c.sines.data(), taken);
}

// The autocorrelation of the pupil function at the shift rho into re and im (unnormalised):
// the rows' columns added in row order to eight running sums, taken in a fixed order whatever
// the vector width.
void correlate_at(const pupil_function& f, const otf_work& work, double rho, otf_columns& c,
                  double* re, double* im)
{
    double sum_re[8] = {}, sum_im[8] = {};
    for (size_t row = 0; row + 1 < work.row_runs.size(); ++row)
        add_row_columns(f, c, row_columns(f, work, row, rho, c), sum_re, sum_im);
    *re = lane_total(sum_re);
    *im = lane_total(sum_im);
}

// The same with the rows' columns made on the threads, each row's in its own arrays, and added
// in row order on this one: the sums of one thread, for a frequency taken alone.
thread_local std::vector<otf_columns> otf_row_columns;
thread_local std::vector<int> otf_row_taken;
void correlate_rows_at(const pupil_function& f, const otf_work& work, double rho, int threads,
                       double* re, double* im)
{
    const size_t rows = work.row_runs.empty() ? 0 : work.row_runs.size() - 1;
    std::vector<otf_columns>& columns = otf_row_columns;
    std::vector<int>& taken = otf_row_taken;
    if (columns.size() < rows) columns.resize(rows);
    taken.assign(rows, 0);
    parallel_for(static_cast<int>(rows), threads, [&](int row) {
        taken[row] = row_columns(f, work, static_cast<size_t>(row), rho, columns[row]);
    });
    double sum_re[8] = {}, sum_im[8] = {};
    for (size_t row = 0; row < rows; ++row)
        add_row_columns(f, columns[row], taken[row], sum_re, sum_im);
    *re = lane_total(sum_re);
    *im = lane_total(sum_im);
}

// The autocorrelation of the pupil function at the M frequencies into re and im (unnormalised;
// re[0] = N0). The frequencies are independent: they are spread over the trace threads, each
// one computed whole by one thread, so that the values do not depend on the thread count. The
// abort key is polled between batches of a few frequencies per thread: a stop is the result.
int autocorrelate(const otf_request& q, const pupil_function& f, double N0, int M,
                  const otf_work& work, std::vector<double>& re, std::vector<double>& im)
{
    re.assign(M, 0.0);
    im.assign(M, 0.0);
    re[0] = N0;
    const int threads = trace_thread_count();
    // Fewer frequencies than threads (a table through focus takes one at a time): the rows of
    // each are spread over the threads instead.
    if (threads > 1 && M - 1 < threads && work.sorted.size() >= parallel_rays) {
        for (int j = 1; j < M; ++j) {
            if (const int stop = abort_key_poll(); stop != 0) return stop;
            const double rho = j * q.step * f.h / f.fg;
            if (rho < 1.0) correlate_rows_at(f, work, rho, threads, &re[j], &im[j]);
        }
        return 0;
    }
    const int batch = threads > 1 ? 2 * threads : 1;
    for (int first = 1; first < M; first += batch) {
        if (const int stop = abort_key_poll(); stop != 0) return stop;
        parallel_for(std::min(batch, M - first), threads, [&](int i) {
            const int j = first + i;
            // a shift of the whole pupil or more leaves no overlap
            const double rho = j * q.step * f.h / f.fg;
            if (rho < 1.0) correlate_at(f, work, rho, otf_thread_columns, &re[j], &im[j]);
        });
    }
    return 0;
}

int otf_wavelength_body(const otf_request& q, std::vector<double>* out1, std::vector<double>* out2,
                        double* cutoff)
{
    const int mode = q.mode, direction = q.direction, k = q.k;
    const double step = q.step;
    const int M = otf_frequency_count(q.maximum, step);
    std::vector<double> limit;
    if (mode == otf_print)
        if (const int stop = diffraction_limit(q, M, limit); stop != 0) return stop;
    const pupil_function f = pupil_function_of(q);
    const double fc = f.fc;
    if (cutoff) *cutoff = fc;

    otf_work& work = otf_arrays;
    const double N0 = gather_samples(q, f, work);
    if (const int stop = abort_key_poll(); stop != 0) return stop;
    sort_into_rows(work);
    if (const int stop = build_runs(f, work); stop != 0) return stop;
    std::vector<double> re, im;
    if (const int stop = autocorrelate(q, f, N0, M, work, re, im); stop != 0) return stop;

    const double norm = N0 > 0.0 ? N0 : 1.0;
    for (int j = 0; j < M; ++j) {
        re[j] /= norm;
        im[j] /= norm;
    }
    // The slopes at zero frequency: the analytic one of the real part unless the pupil asks
    // for the numerical one.
    zero_slopes z{0.0, 0.0};
    if (mode == otf_store_modulus || mode == otf_store_complex) {
        const int first = spot_block_start(k), last = first + spot.rays_per_wavelength[k];
        z = otf_zero_slopes(direction, k, first, last, 2 * f.D, f.n, q.dx, q.dy, f.pt.s,
                            f.weighted);
        if (z.re > 0.0 || (lens.spot_setup_record && lens.spot_setup_record->sdis) ||
            pupil_polarization_on())
            z.re = otf_zero_frequency_slope(re, step);
    }
    // Beyond the cut-off nothing passes; the transmission scales the rest.
    const double t2 = f.weighted ? spot.wavelength_sums[k].mean_t2 : 1.0;
    for (int j = 0; j < M; ++j) {
        if (j * step > fc) re[j] = im[j] = 0.0;
        if (j > 0) {
            re[j] *= t2;
            im[j] *= t2;
        }
    }
    if (mode == otf_store_complex) {
        otf_zero_slope_re = z.re;
        otf_zero_slope_im = z.im;
        if (out1) *out1 = re;
        if (out2) *out2 = im;
        return 0;
    }
    if (out1) out1->assign(M, 0.0);
    if (out2 && mode == otf_store_polar) out2->assign(M, 0.0);
    for (int j = 0; j < M; ++j) {
        const double modulus = std::sqrt(re[j] * re[j] + im[j] * im[j]);
        const double phase = phase_degrees(re[j], im[j]);
        if (mode == otf_print) print_row(j, j * step, modulus, phase, limit[j]);
        else {
            if (out1) (*out1)[j] = modulus;
            if (out2 && mode == otf_store_polar) (*out2)[j] = phase;
        }
    }
    if (out2 && mode == otf_store_modulus) {
        const double m0 = std::sqrt(re[0] * re[0] + im[0] * im[0]);
        out2->assign(1, m0 > 1e-40 ? (z.re * re[0] + z.im * im[0]) / m0 : 0.0);
    }
    if (mode == otf_print) print_table_end(fc, q.s);
    return 0;
}

}  // namespace

// The work arrays of a large table may not fit: -10, with everything freed.
int diffraction_otf_wavelength(const otf_request& request, std::vector<double>* out1,
                               std::vector<double>* out2, double* cutoff)
{
    try {
        return otf_wavelength_body(request, out1, out2, cutoff);
    } catch (const std::bad_alloc&) {
        return msg_no_memory;
    }
}

int diffraction_otf_polychromatic(const otf_request& request, std::vector<double>* out1,
                                  std::vector<double>* out2, double* cutoff)
{
    const int mode = request.mode, direction = request.direction;
    const double maximum = request.maximum, step = request.step, s = request.s;
    const int M = otf_frequency_count(maximum, step);
    std::vector<double> limit, sum_re, sum_im, re, im;
    try {
        limit.assign(M, 0.0);
        sum_re.assign(M, 0.0);
        sum_im.assign(M, 0.0);
    } catch (const std::bad_alloc&) {
        return fail(msg_no_memory);
    }
    if (mode == otf_print) {
        double ignored = 0.0;
        const uint8_t saved = spot.aberration_free;
        spot.aberration_free = 1;
        const int r = diffraction_otf_polychromatic({.mode = otf_store_modulus,
                                                     .direction = direction,
                                                     .maximum = maximum,
                                                     .step = step,
                                                     .s = s},
                                                    &limit, nullptr, &ignored);
        spot.aberration_free = saved;
        if (r == result_silent_abort) return r;
        limit.resize(M, 0.0);
    }
    double largest = 0.0;
    // The weighted slopes at zero frequency and the weighted values there.
    double slope_re = 0.0, slope_im = 0.0, R0 = 0.0, I0 = 0.0, weights = 0.0;
    const int count = std::min(lens.numw, spot.wavelength_capacity);
    for (int k = 0; k < count; ++k) {
        const double W = wavelengths ? wavelengths[k].weight : 1.0;
        if (!spot_wavelength_has_rays(k) || W == 0.0) continue;
        double fc = 0.0;
        otf_request one = request;
        one.mode = otf_store_complex;
        one.k = k;
        if (const int r = diffraction_otf_wavelength(one, &re, &im, &fc); r != 0)
            return result_is_reported(r) ? r : fail(r);
        largest = std::max(largest, fc);
        const double m0 = std::sqrt(re[0] * re[0] + im[0] * im[0]);
        const double f = m0 > 0.0 ? W / m0 : 0.0;
        for (int j = 0; j < M; ++j) {
            sum_re[j] += f * re[j];
            sum_im[j] += f * im[j];
        }
        slope_re += W * otf_zero_slope_re;
        slope_im += W * otf_zero_slope_im;
        R0 += W * re[0];
        I0 += W * im[0];
        weights += W;
    }
    if (cutoff) *cutoff = largest;
    const double m0 = std::sqrt(sum_re[0] * sum_re[0] + sum_im[0] * sum_im[0]);
    if (out1) out1->assign(M, 0.0);
    if (out2 && mode == otf_store_polar) out2->assign(M, 0.0);
    for (int j = 0; j < M; ++j) {
        const double modulus =
            m0 > 0.0 ? std::sqrt(sum_re[j] * sum_re[j] + sum_im[j] * sum_im[j]) / m0 : 0.0;
        const double phase = phase_degrees(sum_re[j], sum_im[j]);
        if (mode == otf_print) print_row(j, j * step, modulus, phase, limit[j]);
        else {
            if (out1) (*out1)[j] = modulus;
            if (out2 && mode == otf_store_polar) (*out2)[j] = phase;
        }
    }
    if (out2 && mode == otf_store_modulus) {
        const double inverse = weights > 1e-40 ? 1.0 / weights : 0.0;
        const double root = std::sqrt(R0 * R0 + I0 * I0);
        out2->assign(1, root > 0.0 ? (slope_re * R0 + slope_im * I0) * inverse / root : 0.0);
    }
    if (mode == otf_print) print_table_end(largest, s);
    return 0;
}

namespace {

void print_direction_label(int direction)
{
    list_select(list_find("otf_directions", 0));
    const char* label = list_label_of_value(direction);
    print_formatted("%s\n", label ? label : "");
}

// The geometric listing of wavelength number `number` (-1 all, 0 the reference).
int geometric_listing(int direction, int number, double maximum, double step, double s)
{
    const bool all = number < 0;
    print_message(direction == 0 ? (all ? msg_geometric_x_all : msg_geometric_x)
                                 : (all ? msg_geometric_y_all : msg_geometric_y));
    print_newline();
    const int k = all ? -1 : (number == 0 ? spot.reference_wavelength : number - 1);
    if (!all && !spot_wavelength_has_rays(k)) {
        return fail(msg_wavelength_no_rays, number == 0 ? k + 1 : number);
    }
    if (!all) {
        echo_message_n(k + 1);
        print_newline();
    }
    echo_config_number();
    print_message(msg_table_head);
    print_newline();
    double base;
    if (!all) base = direction == 0 ? spot.cutoff_x[k] : spot.cutoff_y[k];
    else base = direction == 0 ? spot.cutoff_x[spot.reference_wavelength] : spot.cutoff_y[0];
    otf_default_range(direction, base, s, &maximum, &step);
    geometric_mtf(otf_print, direction, k, maximum, step, s, nullptr, nullptr);
    if (s != 0.0) {
        print_message(msg_transfer_function_focus_shift);
        print_blanks(11);
        echo_double_end(s);
    }
    return 0;
}

// The diffraction transfer function of wavelength k, or of every wavelength (k < 0), about the
// reference point fitted at the request's focus shift (left in request.dy and request.dx).
int fitted_diffraction_otf(int k, otf_request& request, std::vector<double>* out1,
                           std::vector<double>* out2, double* cutoff)
{
    const bool all = k < 0;
    opd_fit_reference_xy(all ? spot.wavelength_capacity : k, &request.dy, &request.dx, request.s);
    request.k = all ? 0 : k;
    return all ? diffraction_otf_polychromatic(request, out1, out2, cutoff)
               : diffraction_otf_wavelength(request, out1, out2, cutoff);
}

// The frame of a diffraction transfer-function listing after its heading: the wavelength's
// number (not for all wavelengths), the configuration, the table head, the table over the
// default range of the wavelength's cut-off (wavelength 1's for all) and the note on the
// wavefront's sampling. k < 0: all wavelengths.
int diffraction_table(int direction, int k, double maximum, double step, double s)
{
    const bool all = k < 0;
    const int cutoff = all ? 0 : k;
    otf_default_range(direction, direction == 0 ? spot.cutoff_x[cutoff] : spot.cutoff_y[cutoff], s,
                      &maximum, &step);
    if (!all) {
        echo_message_n(k + 1);
        print_newline();
    }
    echo_config_number();
    print_message(msg_table_head);
    print_newline();
    otf_request request = {
        .mode = otf_print, .direction = direction, .maximum = maximum, .step = step, .s = s};
    double fc = 0.0;
    const int r = fitted_diffraction_otf(k, request, nullptr, nullptr, &fc);
    // the autocorrelation of a pupil function its grid cannot hold lists the grid's alias
    if (r == 0)
        print_wavefront_sampling_note(
            spot_wavefront_sampling(all ? spot.wavelength_capacity : k, request.dx, request.dy, s));
    return r;
}

int diffraction_listing(int direction, int number, double maximum, double step, double s)
{
    print_message(msg_transfer_function_diffraction);
    print_direction_label(direction);
    const int k = number == 0 ? spot.reference_wavelength : number - 1;
    if (!spot_wavelength_has_rays(k)) {
        return fail(msg_wavelength_no_rays, number == 0 ? k + 1 : number);
    }
    return diffraction_table(direction, k, maximum, step, s);
}

int diffraction_listing_polychromatic(int direction, double maximum, double step, double s)
{
    print_message(msg_diffraction_all);
    print_direction_label(direction);
    return diffraction_table(direction, -1, maximum, step, s);
}

int through_focus_listing(int poly, int number, int direction)
{
    const double limit = lens.spot_setup_record ? lens.spot_setup_record->sdms : 1000.0;
    const bool diffraction = std::fabs(spot.opd_peak_to_valley) <= limit;
    const bool all = poly == 1;
    print_message(diffraction ? (all ? msg_focus_diffraction_all : msg_focus_diffraction)
                              : (all ? msg_focus_geometric_all : msg_focus_geometric));
    print_direction_label(direction);
    const int k =
        all ? spot.reference_wavelength : (number == 0 ? spot.reference_wavelength : number - 1);
    if (!all && !spot_wavelength_has_rays(k)) {
        return fail(msg_wavelength_no_rays, number == 0 ? k + 1 : number);
    }
    const double cutoff = direction == 1 ? spot.cutoff_y[k] : spot.cutoff_x[k];
    double f = spot_real_argument(7, 0.0);
    if (std::fabs(f) < 1e-40) f = lens.spot_setup_record ? lens.spot_setup_record->sdtf : 25.0;
    if (std::fabs(f) < 1e-40) f = otf_nice_scale(cutoff, 1) / 10.0;
    print_message(msg_focus_frequency);
    print_formatted("%s\n", format_real(f, 6, 0));
    double a = spot_real_argument(8, 0.0);
    if (std::fabs(a) < 1e-40) {
        a = otf_nice_scale(1.0 / (lens.uni * spot_working_aperture(k) * f), 3);
    }
    double step = spot_real_argument(9, 0.0);
    if (std::fabs(step) < 1e-40) step = a / 5.0;
    if (std::floor(2.0 * a / step + 0.5) >= max_focus_points) {
        return fail(msg_otf_rows, max_focus_points);
    }
    if (!all) {
        echo_message_n(k + 1);
        print_newline();
    }
    echo_config_number();
    print_message(msg_focus_head);
    print_newline();
    through_focus_otf(true, all, diffraction, direction, all ? -1 : k, f, a, step, nullptr);
    spot.aberration_free = 0;
    return 0;
}

}  // namespace

int through_focus_otf(bool print, bool polychromatic, bool diffraction, int direction, int k,
                      double frequency, double a, double step, std::vector<double>* values)
{
    const double N = std::floor(2.0 * a / step + 0.5);
    if (!(N >= 0.0)) return 0;
    const int count = static_cast<int>(std::min(N, static_cast<double>(max_focus_points - 1))) + 1;
    if (values) values->assign(count, 0.0);
    std::vector<double> modulus, phase;
    double s = -a;
    int result = 0;
    for (int i = 0; i < count; ++i, s += step) {
        double cutoff = 0.0;
        if (!diffraction) {
            result = geometric_mtf(otf_store_polar, direction, polychromatic ? -1 : k, frequency,
                                   frequency, s, &modulus, &phase);
        } else {
            otf_request request = {.mode = otf_store_polar,
                                   .direction = direction,
                                   .maximum = frequency,
                                   .step = frequency,
                                   .s = s};
            result =
                fitted_diffraction_otf(polychromatic ? -1 : k, request, &modulus, &phase, &cutoff);
        }
        if (result == result_silent_abort) return result;
        const double m = modulus.size() > 1 ? modulus[1] : 0.0;
        const double p = phase.size() > 1 ? phase[1] : 0.0;
        if (print) {
            print_int(i + 1);
            print_blanks(1);
            echo_double(s);
            echo_double(m);
            echo_double_end(p);
        }
        if (values) (*values)[i] = m;
    }
    return result;
}

namespace {
int transfer_function_cmd_body()
{
    if (!flag_test(flag::spot_diagram_valid))
        if (const int r = ensure_spot_diagram(); r != 0) return r;
    const int form = int_argument(0, 0);
    int poly = int_argument(1, 0);
    const int number = int_argument(2, 0);
    const int direction = int_argument(3, 0) != 0 ? 1 : 0;
    const double maximum = spot_real_argument(4, 0.0), step = spot_real_argument(5, 0.0),
                 s = spot_real_argument(6, 0.0);
    if (poly == 1 && lens.numw < 2) poly = 0;
    if (form == 1) return through_focus_listing(poly, number, direction);
    if (form != 0) return 0;
    if (std::fabs(step) > 1e-40 && std::floor(maximum / step + 0.5) >= max_frequencies) {
        return fail(msg_otf_rows, max_frequencies);
    }
    const double limit = lens.spot_setup_record ? lens.spot_setup_record->sdms : 1000.0;
    const bool diffraction = std::fabs(spot.opd_peak_to_valley) <= limit;
    if (poly == 0)
        return diffraction ? diffraction_listing(direction, number, maximum, step, s)
                           : geometric_listing(direction, number, maximum, step, s);
    if (poly == 1)
        return diffraction ? diffraction_listing_polychromatic(direction, maximum, step, s)
                           : geometric_listing(direction, -1, maximum, step, s);
    return 0;
}
}  // namespace

// The work arrays of a large table may not fit: -10, reported, with everything freed.
int transfer_function_cmd()
{
    try {
        return transfer_function_cmd_body();
    } catch (const std::bad_alloc&) {
        return fail(msg_no_memory);
    }
}
