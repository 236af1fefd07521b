/*
 * Traces the spot diagram's ray grid and reduces it to moments, pupil extents, cut-off frequencies
 * and wavefront errors. It has two entries, a command that reads arguments and prints, and a
 * silent recomputation that takes its choices from the lens's setup. Both make the reference ray
 * current, set the wavelength and apodisation choices in the global spot, empty the counts, run
 * the grid trace and then call compute_spot_sums, which relies on sums gathered during that trace.
 * The validity flags tell other code whether spot holds a usable diagram, so the failure paths
 * after the opening clear the diagram's flag.
 */
#include "analysis/spot_compute.h"

#include "analysis/opd_fit.h"
#include "analysis/pupil_rays.h"
#include "analysis/spot_data.h"
#include "analysis/spot_reports.h"
#include "analysis/spot_sums.h"
#include "analysis/spot_trace.h"
#include "lens/command_echo.h"
#include "lens/condition_records.h"
#include "lens/surface_record.h"
#include "numeric/thread_pool.h"
#include "raytrace/batch_trace.h"
#include "raytrace/evaluation/aiming.h"
#include "raytrace/evaluation/ray_commands.h"
#include "raytrace/ray_record.h"
#include "runtime/command_args.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/lists.h"
#include "runtime/messages.h"
#include "runtime/service_tables.h"
#include "runtime/text_output.h"
#include "runtime/value_integer.h"
#include "runtime/result_codes.h"
#include "messages/shell.h"
#include "messages/spot.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// A lens without its own setup record uses the shared defaults, so callers need no null test.
const spot_setup_block& setup()
{
    return lens.spot_setup_record ? *lens.spot_setup_record : spot_setup_default_values;
}

// Limited to the capacity of the per-wavelength arrays, which the printing loops index with it.
int wavelength_count() { return std::min(lens.numw, spot.wavelength_capacity); }

// Reference ray current, field symmetry, arrays emptied: the common opening of the
// command and the silent recomputation.
int open_spot()
{
    // The lens is brought up to date before the flag is tested, and the stored ray is traced again
    // only if the flag says that the reference ray is not valid.
    if (const int r = ray_commands_update_lens(); r != 0) return r;
    if (!flag_test(flag::reference_ray_valid)) {
        const int r = retrace_stored_ray();
        if (r != 0) return r;
    }
    // Half a grid suffices only if the lens is symmetric, the field point has no x component and
    // xarm is off. The sums, extents and counts below all rely on this value to supply the
    // mirrored half.
    spot.symmetric = lens.lensym && reference_ray.fbx == 0.0 && !lens.xarm;
    return 0;
}

void empty_spot()
{
    // Zero counts are enough to empty the diagram; the ray records themselves stay in memory.
    for (int w = 0; w < spot.wavelength_capacity; ++w) spot.rays_per_wavelength[w] = 0;
    spot.ray_count = 0;
}

// Runs the trace the options ask for; vignetted: the grid over the vignetted pupil.
int run_grid_trace(bool vignetted)
{
    return vignetted ? trace_spot_grid_limited() : trace_spot_grid();
}

// The failure of a trace as the command reports it: -9998 with the message formatted.
int report_trace_failure(int r)
{
    flag_clear(flag::spot_diagram_valid);
    if (r == msg_spot_no_ray) {
        return fail(msg_spot_no_ray, reference_ray.fby, reference_ray.fbx, reference_ray.fbz);
    }
    // A failure that has already been reported passes through unchanged, so that it does not
    // produce a second message.
    if (result_is_reported(r) || r == msg_service_tables_result_not_available) return r;
    return fail(r);
}

bool linear_widths(bool vignetted)
{
    const double h1 = lens.marginal_height_1, t = surfaces[0].th;
    // The first test compares the marginal height with a tenth of the first thickness: 5 against
    // 100 gives linear widths, 20 against 100 does not. The other three conditions force linear
    // widths whatever the geometry.
    return std::fabs(h1) < 0.1 * std::fabs(t) || lens.epxy || vignetted || setup().sdis;
}

double image_index_abs(int w) { return std::fabs(spot_image_index(w)); }

double wavelength_um(int w) { return wavelengths ? wavelengths[w].wavelength : 0.58756; }

}  // namespace

std::string spot_list_label(const char* list, int v)
{
    list_select(list_find(list, 0));
    const char* label = list_label_of_value(v);
    std::string s = label ? label : "";
    // The cast to unsigned char is needed because toupper is undefined for negative char values
    // other than EOF.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Returns the square of a Gaussian width relative to the beam's own size, so 1 means a width equal
// to the beam radius or aperture. A result of 0 marks an unusable width, which both callers
// reject.
double spot_gauss_width2(double g, bool linear)
{
    const double ebr = lens.ebr;
    if (std::fabs(ebr) <= 1e-40) return 1.0;
    const double t = surfaces[0].th;
    if (linear) {
        if (setup().sdaz == 2) {
            const double n_obj = surfaces[0].rn ? surfaces[0].rn[0] : 1.0;
            // Here g is a numerical aperture: g / n_obj is a sine and s * s / q the squared
            // tangent, which t carries to a height to compare with ebr. With t = 100, ebr = 10,
            // index 1 and g = 0.1, the result is 100 * 0.01 / 0.99 = 1.0101. An aperture as large
            // as the index has no such height and gives 0.
            const double s = g / n_obj, q = 1.0 - s * s;
            return q >= 1e-40 ? (t / ebr) * (t / ebr) * s * s / q : 0.0;
        }
        return (g / ebr) * (g / ebr);
    }
    if (setup().sdaz == 2) {
        if (std::fabs(lens.nao) < 1e-40) return 0.0;
        return (g / lens.nao) * (g / lens.nao);
    }
    // The quotient equals g^2 / (g^2 + t^2) divided by ebr^2 / (ebr^2 + t^2), the ratio of the
    // squared sines under which the two heights appear from distance t. It is 1 for g = ebr.
    const double D = (ebr * g) * (ebr * g) + (ebr * t) * (ebr * t);
    return D <= 1e-40 ? 1.0 : ((g * t) * (g * t) + (ebr * g) * (ebr * g)) / D;
}

void print_wavelength_weights()
{
    const int n = wavelength_count();
    // Six wavelengths fit in a row, each row being a line of headings followed by a line of
    // values.
    for (int first = 0; first < n; first += 6) {
        const int last = std::min(n, first + 6);
        for (int w = first; w < last; ++w) {
            print_blanks(2);
            print_message(msg_weight_head, w + 1);
        }
        print_newline();
        for (int w = first; w < last; ++w) echo_double(wavelengths ? wavelengths[w].weight : 1.0);
        print_newline();
    }
}

void print_ray_counts()
{
    const int n = wavelength_count();
    for (int first = 0; first < n; first += 6) {
        const int last = std::min(n, first + 6);
        for (int w = first; w < last; ++w) {
            print_blanks(2);
            print_message(msg_count_head, w + 1);
        }
        print_newline();
        print_blanks(6);
        for (int w = first; w < last; ++w) {
            // A symmetric diagram stores one half of the rays, so the printed count is doubled to
            // that of the full grid.
            const int count = spot.rays_per_wavelength[w] * (spot.symmetric ? 2 : 1);
            if (count < 1000) print_blanks(1);
            print_int(count);
            print_blanks(8);
        }
        print_newline();
    }
}

namespace {

// Rays summed by one task of the wavefront: chunk by chunk on the trace threads, added in table
// order, so that the sums do not depend on the number of threads.
constexpr int sum_chunk = 1024;

// Sum, sum of squares and range of the path differences of a wavefront.
struct wavefront_sums {
    double sum = 0.0, sum2 = 0.0, vmin = 0.0, vmax = 0.0;
    // The first value has to set both limits; starting from the initial zeros would stretch a
    // range that does not contain 0.
    bool any = false;
    void add(double v)
    {
        sum += v;
        sum2 += v * v;
        vmin = any ? std::min(vmin, v) : v;
        vmax = any ? std::max(vmax, v) : v;
        any = true;
    }
    void add(const wavefront_sums& o)
    {
        // An empty part still has limits of 0, which must not enter the range.
        if (!o.any) return;
        sum += o.sum;
        sum2 += o.sum2;
        vmin = any ? std::min(vmin, o.vmin) : o.vmin;
        vmax = any ? std::max(vmax, o.vmax) : o.vmax;
        any = true;
    }
};

}  // namespace

// Turns the sums of the last grid trace into the results in spot. The order matters: the raw
// moments are divided by the energy first, and the squares of the means can be subtracted only
// after that.
void compute_spot_sums()
{
    // The plain sums, formed by the grid trace as it stored the rays.
    spot_moments& m = spot.moments;
    m = spot_moments{};
    const std::vector<spot_ray_sums>& traced = spot_trace_sums();
    std::vector<spot_extent> extent(static_cast<size_t>(spot.wavelength_capacity));
    for (int w = 0; w < spot.wavelength_capacity; ++w) {
        spot.wavelength_sums[w] = spot_wavelength_sums{};
        // Wavelengths that the trace did not reach keep the zero sums just assigned.
        if (w >= static_cast<int>(traced.size())) continue;
        const spot_ray_sums& t = traced[static_cast<size_t>(w)];
        add_fields(m, t.m);
        spot.wavelength_sums[w] = t.w;
        extent[static_cast<size_t>(w)] = t.extent;
    }

    // Normalisation.
    const double e = std::fabs(m.energy) <= 1e-40 ? 0.0 : 1.0 / m.energy;
    // Up to this point the var_ and cov_ members hold weighted sums of squares and products.
    // Dividing by the energy makes them mean squares; with no energy they all become 0.
    double* ten[] = {&m.mean_y,   &m.mean_ys, &m.mean_x, &m.mean_xs,  &m.var_x,
                     &m.cov_x_xs, &m.var_xs,  &m.var_y,  &m.cov_y_ys, &m.var_ys};
    for (double* p : ten) *p *= e;
    // The trace covered one half of the pupil, so its x means are not those of the whole spot. The
    // mirrored half cancels them exactly.
    if (spot.symmetric) m.mean_x = m.mean_xs = 0.0;
    for (int w = 0; w < spot.wavelength_capacity; ++w) {
        spot_wavelength_sums& s = spot.wavelength_sums[w];
        const int n = spot.rays_per_wavelength[w];
        // The means of one wavelength are taken over its number of rays, not over the energy.
        const double f = n < 1 ? 0.0 : 1.0 / n;
        double* all[] = {&s.mean_dx,     &s.mean_dy,     &s.mean_dz,     &s.mean_dx2,  &s.mean_dy2,
                         &s.mean_dz2,    &s.mean_dxdy,   &s.mean_dxdz,   &s.mean_dydz, &s.mean_opd,
                         &s.mean_dx_opd, &s.mean_dy_opd, &s.mean_dz_opd, &s.mean_t2};
        for (double* p : all) *p *= f;
        // These quantities are odd in x and cancel between mirrored rays; the even ones are the
        // same for the half as for the whole.
        if (spot.symmetric) s.mean_dx = s.mean_dxdy = s.mean_dxdz = s.mean_dx_opd = 0.0;
    }
    // Keeps the grid's total weight from falling below the energy that arrived, so the printed
    // percentage does not exceed 100.
    spot.grid_weight_sum = std::max(spot.grid_weight_sum, m.energy);

    opd_fit_normal_equations();

    // Mean squares become variances about the centroid: heights 1 and 3 of equal weight have mean
    // 2 and mean square 5, hence variance 1. The x terms need this only without symmetry, since
    // their means are 0 otherwise.
    m.var_y -= m.mean_y * m.mean_y;
    m.cov_y_ys -= m.mean_ys * m.mean_y;
    m.var_ys -= m.mean_ys * m.mean_ys;
    if (!spot.symmetric) {
        m.var_x -= m.mean_x * m.mean_x;
        m.cov_x_xs -= m.mean_xs * m.mean_x;
        m.var_xs -= m.mean_xs * m.mean_xs;
    }

    // Pupil extents, Airy radius and cut-off frequencies per wavelength: the Airy radius and
    // cut-offs from the ends of the pupil's axes, which the grid's outer points fall short of
    // by up to a spacing; the grid's own extent stays the scale of its autocorrelation.
    const double rs = reference_ray.ref_radius;
    const bool focal = !lens.afo;
    // A cut-off from an extent on the reference sphere (in a focal system over its radius).
    const auto cutoff = [&](double extent, double nk, double lambda, double radius) {
        // The wavelength is in micrometres and the factor 1000 makes the result a frequency per
        // millimetre. Sines from -0.1 to 0.1 give an extent of 0.2; with index 1, wavelength 0.5
        // and radius 1 the cut-off is 400.
        const double c = extent * nk * 1000.0 / lambda;
        if (!focal) return c * lens.uni;
        return c / (std::fabs(radius) > 1e-40 ? std::fabs(radius) : 1.0);
    };
    for (int k = 0; k < spot.wavelength_capacity; ++k) {
        const int n = spot.rays_per_wavelength[k];
        // Cleared before the test for rays, so a wavelength without rays shows zeros and not
        // values from an earlier diagram.
        spot.airy_radius[k] = spot.cutoff_x[k] = spot.cutoff_y[k] = 0.0;
        spot.grid_cutoff_x[k] = spot.grid_cutoff_y[k] = 0.0;
        spot.pupil_half_width_x[k] = spot.pupil_half_width_y[k] = 0.0;
        if (n < 1) continue;
        const spot_extent& e = extent[static_cast<size_t>(k)];
        int gxmin = e.gxmin, gxmax = e.gxmax;
        const int gymin = e.gymin, gymax = e.gymax;
        if (spot.symmetric) {
            // The traced half gives a correct outer limit on one side only; the larger absolute
            // value is mirrored to the other.
            const int ge = std::max(std::abs(gxmin), std::abs(gxmax));
            gxmin = -ge, gxmax = ge;
        }
        // The ends of the axes where they pass (in a focal system as sines, so on a sphere of
        // radius 1), else the grid's extent.
        spot_extent pupil = e;
        double sphere_radius = rs;
        double ends[4][2];
        if (pupil_axis_ends(k, ends)) {
            pupil = spot_extent{};
            if (focal) sphere_radius = 1.0;
            for (const auto& end : ends) {
                // In each end the first element is y and the second x. The extent starts afresh
                // here, so the grid's outer points no longer influence it.
                pupil.r2max = std::max(pupil.r2max, end[0] * end[0] + end[1] * end[1]);
                pupil.ymin = std::min(pupil.ymin, end[0]);
                pupil.ymax = std::max(pupil.ymax, end[0]);
                pupil.xmin = std::min(pupil.xmin, end[1]);
                pupil.xmax = std::max(pupil.xmax, end[1]);
            }
        }
        const auto x_extent = [](const spot_extent& x) {
            if (!spot.symmetric) return x.xmax - x.xmin;
            return 2.0 * std::max(std::fabs(x.xmin), std::fabs(x.xmax));
        };
        const double lambda = wavelength_um(k), nk = image_index_abs(k);
        double na = std::sqrt(pupil.r2max);
        if (focal && std::fabs(sphere_radius) > 1e-40) na /= std::fabs(sphere_radius);
        // The usual 0.61 lambda / (n sin), scaled from micrometres to millimetres and by lens.uni:
        // wavelength 0.5, index 1, sine 0.1 and uni 1 give 0.0030492. A pupil without extent gives
        // 0 instead of a division by zero.
        spot.airy_radius[k] =
            na == 0.0 ? 0.0 : std::fabs(0.00060984 * lambda / (lens.uni * nk * na));
        spot.cutoff_x[k] = cutoff(x_extent(pupil), nk, lambda, sphere_radius);
        spot.cutoff_y[k] = cutoff(pupil.ymax - pupil.ymin, nk, lambda, sphere_radius);
        // The grid's extent is a length on the reference sphere, so it is divided by the real
        // radius rs even when the axis ends above were sines.
        spot.grid_cutoff_x[k] = cutoff(x_extent(e), nk, lambda, rs);
        spot.grid_cutoff_y[k] = cutoff(e.ymax - e.ymin, nk, lambda, rs);
        spot.pupil_half_width_x[k] = (gxmax - gxmin) * spot.grid_unit / 2.0;
        spot.pupil_half_width_y[k] = (gymax - gymin) * spot.grid_unit / 2.0;
    }
    spot.aberration_free = 0;

    // Wavefront error of the reference wavelength about its best lateral reference point.
    const int ref = spot.reference_wavelength;
    double dy = 0.0, dx = 0.0, dz = 0.0;
    choose_reference_point(13, ref, &dy, &dx, &dz);
    // The index is checked before it is used on the per-wavelength arrays; otherwise the count is
    // 0 and both wavefront results come out as 0.
    const bool ref_held = ref >= 0 && ref < spot.wavelength_capacity;
    int start = 0;
    // The rays lie in the table wavelength by wavelength, so the first ray follows all those of
    // the earlier ones: counts of 100 and 120 put index 2 at 220.
    for (int k = 0; ref_held && k < ref; ++k) start += spot.rays_per_wavelength[k];
    const int count = ref_held ? spot.rays_per_wavelength[ref] : 0;
    const double n = spot_image_index(ref);
    const bool sphere = lens.wrsp && focal;
    // Summed chunk by chunk on the trace threads and added in table order, like the sums.
    const int wave_chunks = std::max(1, (count + sum_chunk - 1) / sum_chunk);
    std::vector<wavefront_sums> part(static_cast<size_t>(wave_chunks));
    parallel_for(wave_chunks, trace_thread_count(), [&](int c) {
        wavefront_sums& p = part[static_cast<size_t>(c)];
        // The last chunk is cut at count: 2500 rays make three tasks of 1024, 1024 and 452. Each
        // task writes to its own part, so no lock is needed.
        for (int i = start + c * sum_chunk; i < start + std::min(count, (c + 1) * sum_chunk); ++i) {
            const spot_ray_record& r = spot.rays[i];
            double ddx = r.opd_dx, ddy = r.opd_dy;
            if (sphere) {
                // With the sphere option, the change of path per unit of shift is the ray's
                // position on the sphere over its radius, in place of the derivatives stored with
                // the ray.
                ddx = std::fabs(rs) <= 1e-40 ? 0.0 : r.sphere_x / rs;
                ddy = std::fabs(rs) <= 1e-40 ? 0.0 : r.sphere_y / rs;
            }
            // Moving the reference point by (dx, dy) changes the path to first order by this term,
            // so no ray is traced again.
            p.add(r.opd + n * (dx * ddx + dy * ddy));
            // The mirrored ray has the same path difference but the opposite x slope, so the dx
            // term changes sign. It enters as a value of its own, which is why N counts two for
            // each stored ray.
            if (spot.symmetric) p.add(r.opd + n * (dy * ddy - dx * ddx));
        }
    });
    // At least one part exists even with no rays, because the number of chunks is held at 1 or
    // more.
    wavefront_sums all = part[0];
    for (size_t c = 1; c < part.size(); ++c) all.add(part[c]);
    const double sum = all.sum, sum2 = all.sum2, vmin = all.vmin, vmax = all.vmax;
    const bool any = all.any;
    const double N = count * (spot.symmetric ? 2.0 : 1.0);
    // Converts a path difference from lens units to waves of the reference wavelength.
    const double f = lens.uni * 1000.0 / wavelength_um(ref);
    spot.opd_peak_to_valley = any ? (vmax - vmin) * f : 0.0;
    // The mean square less the squared mean: values 1 and 3 give (10 - 16 / 2) / 2 = 1. For a
    // nearly perfect wavefront rounding can leave a tiny negative number, which the next line
    // takes as 0 before the root.
    double var = N > 0 ? (sum2 - sum * sum / N) / N : 0.0;
    spot.opd_rms = var < 0.0 ? 0.0 : f * std::sqrt(var);
}

int spot_diagram_cmd()
{
    const spot_setup_block& su = setup();
    int r = open_spot();
    if (r != 0) return r;
    const bool vignetted =
        dispatcher.current_command == cmd_spot_diagram_vignetted || (su.sdis && !lens.xarm);

    // Wavelength selection.
    int selection;
    if (arg_given(0)) {
        selection = arg_int(0);
        if (selection == 0) {
            const int w = arg_int(3) - 1;
            // The argument counts from 1; a number outside the lens's wavelengths selects that of
            // the reference ray.
            spot.reference_wavelength = w >= 0 && w < wavelength_count() ? w : reference_ray.wvn;
            spot.polychromatic = 0;
        } else {
            spot.reference_wavelength = reference_ray.wvn;
            spot.polychromatic = 1;
        }
    } else {
        spot.reference_wavelength = reference_ray.wvn;
        spot.polychromatic = su.sdpc && lens.numw >= 2;
        selection = su.sdpc;
    }
    // With fewer than two wavelengths a polychromatic request becomes monochromatic, which also
    // changes the label and the wavelength line printed below.
    if (selection != 0 && lens.numw < 2) {
        spot.polychromatic = 0;
        selection = 0;
    }
    const double divisions = arg_given(2) && arg_real(2) != 0.0 ? arg_real(2) : su.sdad;
    if (!spot_divisions_valid(divisions)) {
        flag_clear(flag::spot_diagram_valid);
        return fail(msg_bad_divisions);
    }
    spot.aperture_divisions = divisions;
    empty_spot();
    spot_note_polarization_degree();

    print_message(msg_spot_compute_field_point, reference_ray.fby, reference_ray.fbx,
                  reference_ray.fbz);
    print_formatted("%s ", spot_list_label("spot_wavelength_choices", selection ? 1 : 0).c_str());

    int apodisation = arg_int(1);
    double gy = 0.0, gx = 0.0;
    // An explicit 0 switches apodisation off even if the lens's setup asks for it; with the
    // argument absent the setup decides.
    if (apodisation == 0 && (su.sdaz == 0 || arg_given(1))) {
        print_newline();
        spot.apodise = 0;
    } else {
        if (su.sdaz != 0) apodisation = 1;
        print_formatted("%s\n", spot_list_label("spot_apodisation_choices", apodisation).c_str());
        spot.apodise = 1;
        // Widths among the arguments count only if the apodisation argument was given too;
        // otherwise those of the setup are used.
        gy = arg_given(1) && arg_given(4) ? arg_real(4) : su.sdgy;
        gx = arg_given(1) && arg_given(5) ? arg_real(5) : su.sdgx;
        const bool linear = linear_widths(vignetted);
        spot.gauss_y2 = spot_gauss_width2(gy, linear);
        spot.gauss_x2 = spot_gauss_width2(gx, linear);
        // The product is 0 as soon as one width is 0, so a single test covers both axes.
        if (spot.gauss_x2 * spot.gauss_y2 == 0.0) {
            flag_clear(flag::spot_diagram_valid);
            return fail(msg_spot_zero_widths);
        }
    }
    print_message(msg_relative_illumination_divisions);
    echo_double_end(divisions);
    if (selection == 0) {
        print_blanks(1);
        echo_message_n(spot.reference_wavelength + 1);
        print_newline();
    }
    print_message(msg_weights);
    print_newline();
    print_wavelength_weights();
    if (spot.apodise) {
        print_message(su.sdaz == 2 ? msg_widths_apertures : msg_widths_lengths);
        echo_double(gy);
        echo_double_end(gx);
    }

    r = run_grid_trace(vignetted);
    // The trace has overwritten the ray data by now, even if it failed, so results derived from
    // the old diagram are dropped before the return code is examined.
    flag_clear(flag::spot_results_valid);
    flag_clear(flag::image_map_valid);
    if (r != 0) return report_trace_failure(r);
    flag_set(flag::spot_diagram_valid);
    compute_spot_sums();
    print_message(msg_ray_counts);
    print_newline();
    print_ray_counts();
    print_message(msg_spot_compute_energy);
    echo_double_end(
        spot.grid_weight_sum <= 0.0 ? 0.0 : 100.0 * spot.moments.energy / spot.grid_weight_sum);
    print_spot_size(0, 0.0);
    if (spot.rays_per_wavelength[spot.reference_wavelength] > 0)
        print_wavefront_line(1, spot.reference_wavelength, 0.0, 0.0, 0.0);
    return 0;
}

int ensure_spot_diagram()
{
    // The dispatcher's command and arguments are kept and put back on each path out, so the
    // command that needed the diagram can go on reading its own arguments.
    const int saved_command = dispatcher.current_command, saved_count = dispatcher.arg_count;
    value_record** saved_args = dispatcher.arg_list;
    auto restore = [&] {
        dispatcher.current_command = saved_command;
        dispatcher.arg_count = saved_count;
        dispatcher.arg_list = saved_args;
    };
    const spot_setup_block& su = setup();
    int r = open_spot();
    if (r != 0) {
        restore();
        return report_trace_failure(r);
    }
    spot.reference_wavelength = reference_ray.wvn;
    // The choices come from the lens's setup alone, because the arguments present now belong to
    // another command.
    spot.polychromatic = su.sdpc && lens.numw >= 2;
    flag_clear(flag::spot_results_valid);
    flag_clear(flag::image_map_valid);
    if (!spot_divisions_valid(su.sdad)) {
        restore();
        flag_clear(flag::spot_diagram_valid);
        return fail(msg_bad_divisions);
    }
    spot.aperture_divisions = su.sdad;
    empty_spot();
    spot_note_polarization_degree();
    const bool vignetted = su.sdis && !lens.xarm;
    spot.apodise = su.sdaz != 0;
    if (spot.apodise) {
        const bool linear = linear_widths(vignetted);
        spot.gauss_y2 = spot_gauss_width2(su.sdgy, linear);
        spot.gauss_x2 = spot_gauss_width2(su.sdgx, linear);
        if (spot.gauss_x2 * spot.gauss_y2 == 0.0) {
            restore();
            flag_clear(flag::spot_diagram_valid);
            return fail(msg_spot_zero_widths);
        }
    }
    r = run_grid_trace(vignetted);
    // Restored before the result is examined, so success and failure both leave the dispatcher as
    // it was found.
    restore();
    if (r != 0) return report_trace_failure(r);
    flag_set(flag::spot_diagram_valid);
    const int saved_output = output_prefs.output_switch;
    // Silences the text output while the sums are formed, and then gives back the caller's
    // setting.
    output_prefs.output_switch = 0;
    compute_spot_sums();
    output_prefs.output_switch = saved_output;
    return 0;
}
