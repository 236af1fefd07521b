/*
 * Measures surface and medium losses by summing weighted ray intensities and printing quotients of
 * the sums. The command settles its arguments, sizes the arrays, switches polarization on for the
 * trace and then prints. The trace walks the pupil grid per wavelength and follows a ray surface
 * by surface, adding to paired sums before and after a loss. Row 0 holds the starting light and
 * row image + 1 the light that arrives, so the totals are quotients between these two rows. Arrays
 * must be cleared to image + 2 rows and one column more than there are wavelengths before tracing.
 */
#include "polar/transmission_analysis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "analysis/spot_compute.h"
#include "analysis/spot_data.h"
#include "analysis/user_stop.h"
#include "lens/command_echo.h"
#include "lens/condition_records.h"
#include "lens/lens_data.h"
#include "lens/surface_record.h"
#include "numeric/memory.h"
#include "polar/trace/polarization_params.h"
#include "polar/trace/polarization_state.h"
#include "polar/trace/surface_jones.h"
#include "raytrace/evaluation/aiming.h"
#include "runtime/command_args.h"
#include "raytrace/evaluation/ray_commands.h"
#include "raytrace/ray_record.h"
#include "raytrace/ray_start.h"
#include "raytrace/surface_step.h"
#include "raytrace/trace_drivers.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/result_codes.h"
#include "runtime/text_output.h"
#include "messages/coating_library.h"
#include "messages/runtime_tables.h"
#include "messages/spot.h"

namespace {

constexpr double tiny = 1e-40;
constexpr int grid_unit = pupil_grid_units;  // grid coordinates: 1/16200 of the pupil radius

constexpr const char* wavelength_choice_list = "transmission_wavelengths";

// An empty sum is divided by 1 instead of 0, so a row that no ray reached prints 0.
double ratio(double a, double b) { return a / (b < tiny ? 1.0 : b); }

double wavelength_um(int w) { return wavelengths ? wavelengths[w].wavelength : 0.58756; }

// The wavelength in three decimals, and the blanks that line it up.
std::string wavelength_text(int w)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", wavelength_um(w));
    return text;
}

void wavelength_padding(int w)
{
    // One blank stands in for the second digit of the wavelength number, one for the sixth
    // character of the text: 0.588 has five characters and gets a blank, 10.600 has six and gets
    // none.
    if (w + 1 < 10) print_blanks(1);
    if (std::strlen(wavelength_text(w).c_str()) < 6) print_blanks(1);
}

// One traced ray's contributions, made in column w and, for all wavelengths, the extra one.
struct accumulate {
    transmission_arrays& t;
    // The index of the column that sums over wavelengths, which add takes to lie within t.columns.
    int w, extra;  // extra < 0: none
    void add(std::vector<double>& a, int row, double v)
    {
        t.at(a, row, w) += v;
        if (extra >= 0) t.at(a, row, extra) += v;
    }
};

// The polarized trace of one grid ray; contributes nothing more once the ray fails.
void trace_polarized(polarization_state& st, accumulate& acc, const ray_record& start_point,
                     double weight)
{
    transmission_arrays& t = acc.t;
    // Works on a copy, since the caller reuses the start ray for the mirrored half of the pupil.
    ray_record ray = start_point;
    ray.err = 0;
    start_ray_at_object(&ray, nullptr);
    if (ray.err != 0 || polarization_ray_start(st, &ray) != 0) return;
    double I = weight * st.stokes[0];
    acc.add(t.intensity_after, 0, I);
    acc.add(t.intensity_before, 0, I);
    acc.add(t.medium_transmitted, 0, weight);
    acc.add(t.medium_weight, 0, weight);
    const int image = lens.imsnbr;
    // followed is the medium whose segments are being gathered, running its weighted transmittance
    // so far, and bulk the product over the whole path.
    int followed = 1;
    double running = weight, bulk = 1.0;
    while (ray.err == 0 && ray.sfc < image) {
        trace_to_next_surface(&ray, nullptr);
        if (ray.err != 0) break;
        // The surface met (its member inside a non-sequential group) and the medium crossed.
        const int s = std::clamp(ray.sfc + (ray.grp_member > 0 ? ray.grp_member : 0), 0, image);
        const int medium = std::clamp(crossed_medium_index(&ray), 0, image);
        acc.add(t.intensity_before, s, I);
        surface_jones_matrix(st, &ray, 0);
        I = weight * st.stokes[0];
        acc.add(t.intensity_after, s, I);
        // A medium is booked only when the ray leaves it, so several segments in a row count once.
        // Two segments of 0.9 and 0.95 enter as a single 0.855 with one weight, where separate
        // entries would average to 0.925.
        if (medium != followed) {
            acc.add(t.medium_weight, followed, weight);
            acc.add(t.medium_transmitted, followed, running);
            running = weight;
        }
        const double T = medium_transmittance_to(&ray, medium);
        running *= T;
        bulk *= T;
        followed = medium;
        // No further medium change follows the image, so the last open medium is booked here.
        if (s == image) {
            acc.add(t.medium_weight, followed, weight);
            acc.add(t.medium_transmitted, followed, running);
        }
    }
    // The last row keeps the losses apart: surfaces only, media only, and their product, for which
    // intensity_before is used. With weight 1, I = 0.9 and bulk = 0.96, the product is 0.864.
    if (ray.err == 0 && ray.sfc >= image) {
        acc.add(t.intensity_after, image + 1, I);
        acc.add(t.medium_transmitted, image + 1, weight * bulk);
        acc.add(t.intensity_before, image + 1, bulk * I);
    }
}

// With the pupil mapped onto the stored bounds (aiming mode 2) a grid point of the unit square
// stands for the point of the wavelength's unvignetted pupil, measured from the reference ray.
void bounds_mapped(int w, double* y, double* x)
{
    // Without stored bounds the grid point stays as it is. Otherwise five values are stored per
    // wavelength, beginning with the x limits and then the y limits; with x limits -0.8 and 1.0, x
    // = 0 maps to 0.1 before the reference point is subtracted.
    const double* b = reference_ray.pupil_bounds;
    if (!b) return;
    b += 5 * w;
    *x = (*x + 1) * (b[1] - b[0]) / 2 + b[0] - reference_ray.fx_eff;
    *y = (*y + 1) * (b[3] - b[2]) / 2 + b[2] - reference_ray.fy_eff;
}

}  // namespace

int transmission_arrays_clear(transmission_arrays& t, int rows, int columns)
{
    try {
        // Widening rows before the product keeps it from being formed in int. The dimensions are
        // set only after all four arrays have their size, so after a failure t must not be
        // indexed.
        for (auto* a :
             {&t.intensity_after, &t.intensity_before, &t.medium_transmitted, &t.medium_weight})
            a->assign(static_cast<size_t>(rows) * columns, 0.0);
    } catch (const std::bad_alloc&) {
        return msg_no_memory;
    }
    t.rows = rows;
    t.columns = columns;
    return 0;
}

int polarization_transmission_trace(bool mirror, bool all_wavelengths, int wavelength,
                                    double divisions, double apodization_y, double apodization_x,
                                    bool apodization_on, transmission_arrays& t)
{
    polarization_state st;
    // The state is set up once and shared by all rays; polarization_ray_start is called on it
    // again for every one.
    if (const int r = polarization_trace_setup(st); r != 0) return r;
    // the spot diagram's square grid, out to the rim
    const spot_grid_layout grid = spot_grid(divisions);
    const int step = grid.s, start = grid.c0, rows = grid.rows();
    const int columns = grid.columns(mirror), first_column = grid.first_column(mirror);
    // In this mode the unit square itself maps onto the pupil bounds, so its corners are kept;
    // otherwise points outside the unit circle are skipped.
    const bool real_aiming = lens.raim == 2;
    user_stop stop;
    for (int w = 0; w < lens.numw; ++w) {
        // The wavelength weight only selects here. It does not scale the sums, so the extra column
        // adds the traced wavelengths equally.
        const bool selected =
            w == wavelength || (all_wavelengths && wavelengths && wavelengths[w].weight > 0);
        if (!selected) continue;
        accumulate acc{t, w, all_wavelengths ? lens.numw : -1};
        for (int i = 0; i < rows; ++i) {
            // Asked once per grid row. The arrays then hold a partial sum that must not be
            // printed.
            if (stop.requested()) return result_stopped_by_user;
            // Points lie two steps apart, so step is half the grid spacing in units of 1/16200.
            const double y = static_cast<double>(start + 2 * i * step) / grid_unit;
            for (int j = 0; j < columns; ++j) {
                const int grid_x = first_column + 2 * j * step;
                const double x = static_cast<double>(grid_x) / grid_unit;
                if (!real_aiming && x * x + y * y > 1.0) continue;
                ray_record ray{};
                ray.fbx = reference_ray.fbx;
                ray.fby = reference_ray.fby;
                ray.fbz = reference_ray.fbz;
                ray.fx = x;
                ray.fy = y;
                ray.wvn = w;
                ray.mode = trace_mode::spot;
                // A trial trace on a copy drops rays that do not reach the image before they enter
                // any sum; otherwise they would load the starting row and lower the totals. The
                // copy leaves ray in its starting state.
                ray_record test = ray;
                trace_ray_to_image(&test);
                if (test.err != 0) continue;
                double weight = 1.0;
                if (apodization_on) {
                    double ya = y, xa = x;
                    if (real_aiming) bounds_mapped(w, &ya, &xa);
                    // With apodization_y = 1 at y = 1, x = 0, e is 2 and the weight about 0.135.
                    // Beyond 200 the exponential is below 1e-86 and is taken as 0.
                    const double e = 2 * (apodization_y * ya * ya + apodization_x * xa * xa);
                    weight = e > 200 ? 0.0 : std::exp(-e);
                }
                trace_polarized(st, acc, ray, weight);
                // The mirrored ray has the same geometry and weight, hence no second trial, but
                // its intensity can differ with the incoming polarization, so it is traced rather
                // than counted twice.
                if (mirror) {
                    ray.fx = -x;
                    trace_polarized(st, acc, ray, weight);
                }
            }
        }
    }
    return 0;
}

int polarization_transmission_print(bool all_wavelengths, int wavelength,
                                    const transmission_arrays& t)
{
    const int image = lens.imsnbr;
    const auto medium_line = [&](int s, int c) {
        return ratio(t.get(t.medium_transmitted, s, c), t.get(t.medium_weight, s, c));
    };
    const auto surface_line = [&](int s, int c) {
        return ratio(t.get(t.intensity_after, s, c), t.get(t.intensity_before, s, c));
    };
    // A blank line goes before a surface that is reached through index exactly 1 at the first
    // wavelength, which sets off the glass groups.
    const auto separated = [&](int s) {
        return s > 1 && surfaces[s - 1].rn && surfaces[s - 1].rn[0] == 1.0;
    };
    // Selects media, surfaces or both, in the order of the three total messages. The divisor is
    // the starting row, so it counts the weight of every ray that was started.
    const auto totals = [&](int c, int which) {
        switch (which) {
        case 0:
            return ratio(t.get(t.medium_transmitted, image + 1, c), t.get(t.medium_weight, 0, c));
        case 1:
            return ratio(t.get(t.intensity_after, image + 1, c), t.get(t.intensity_before, 0, c));
        default:
            return ratio(t.get(t.intensity_before, image + 1, c), t.get(t.intensity_before, 0, c));
        }
    };
    if (!all_wavelengths) {
        const int w = wavelength;
        print_message(msg_wavelength_lead);
        wavelength_padding(w);
        print_message(msg_transmission_analysis_one_wavelength, w + 1, wavelength_text(w).c_str());
        for (int s = 1; s <= image; ++s) {
            if (separated(s)) print_newline();
            print_formatted("%3d", s);
            print_message(msg_transmission_analysis_medium);
            echo_double_end(medium_line(s, w));
            print_message(msg_transmission_analysis_surface);
            echo_double_end(surface_line(s, w));
        }
        print_newline();
        print_message(msg_medium_total);
        echo_double_end(totals(w, 0));
        print_message(msg_surface_total);
        echo_double_end(totals(w, 1));
        print_newline();
        print_message(msg_total);
        echo_double_end(totals(w, 2));
        return 0;
    }
    const int count = lens.numw;
    // Rounds up to blocks of five. Seven wavelengths give two blocks: columns 0 to 4 plus the sum
    // column 7, then columns 5 and 6.
    const int blocks = (count + 4) / 5;
    for (int b = 0; b < blocks; ++b) {
        if (b > 0) print_newline();
        std::vector<int> columns;
        for (int w = 5 * b; w < std::min(count, 5 * b + 5); ++w) columns.push_back(w);
        // Index count is one past the last wavelength, the extra column, which is filled only by a
        // trace of all wavelengths.
        if (b == 0) columns.push_back(count);  // the column of all wavelengths
        print_message(msg_wavelength_lead);
        for (int c : columns) {
            if (c == count) {
                if (count < 10) print_blanks(1);
                print_message(msg_all_column, count);
                continue;
            }
            wavelength_padding(c);
            print_message(msg_column_wavelength, c + 1, wavelength_text(c).c_str());
        }
        print_newline();
        for (int s = 1; s <= image; ++s) {
            if (separated(s)) print_newline();
            print_formatted("%3d", s);
            print_message(msg_transmission_analysis_medium);
            for (int c : columns) echo_double(medium_line(s, c));
            print_newline();
            print_message(msg_transmission_analysis_surface);
            for (int c : columns) echo_double(surface_line(s, c));
            print_newline();
        }
        print_newline();
        const int messages[3] = {msg_medium_total, msg_surface_total, msg_total};
        for (int k = 0; k < 3; ++k) {
            if (k == 2) print_newline();
            print_message(messages[k]);
            for (int c : columns) echo_double(totals(c, k));
            print_newline();
        }
    }
    return 0;
}

int polarization_analysis_cmd()
{
    if (const int empty = lens_surfaces_check(); empty != 0) return empty;
    if (const int r = ray_commands_update_lens(); r != 0) return r;
    // The trace takes its field point from reference_ray, so a stale one has to be retraced first.
    if (!flag_test(flag::reference_ray_valid))
        if (const int r = retrace_stored_ray(); r != 0) return r;
    // Half the grid suffices only if the lens is symmetric and the field point has no x component.
    const bool mirror = lens.lensym && reference_ray.fbx == 0.0;
    const spot_setup_block su =
        lens.spot_setup_record ? *lens.spot_setup_record : spot_setup_default_values;
    bool all = arg_int(0) != 0;
    // An omitted choice comes from the spot set-up, and a single wavelength never counts as all.
    // The result is written back into the argument record.
    if (value_record* a0 = const_cast<value_record*>(command_arg(0)); !a0 || a0->given != 1) {
        all = su.sdpc && lens.numw >= 2;
        if (a0) {
            a0->kind = value_kind::integer;
            a0->int_value = all ? 1 : 0;
        }
    }
    int wavelength = 0;
    // The argument counts from 1: 3 means index 2. A number beyond the lens, like an omitted one,
    // selects the first wavelength.
    if (!all && dispatcher.arg_count > 2 && command_arg(2) &&
        command_arg(2)->kind == value_kind::integer && command_arg(2)->int_value > 0)
        wavelength = command_arg(2)->int_value - 1;
    if (wavelength >= lens.numw) wavelength = 0;
    double divisions = arg_given(1) ? arg_real(1) : su.sdad;
    if (divisions > transmission_division_limit)
        return fail(msg_too_many_divisions, transmission_division_limit);
    // Written as a negation so that a NaN, which passes the limit test above, also gets the
    // default.
    if (!(divisions >= 2.0)) divisions = spot_default_aperture_divisions;
    // Gaussian apodization of the spot-diagram set-up.
    double ay = 0, ax = 0;
    if (su.sdaz != 0) {
        // A marginal height of 5 at object distance 100 is below the limit of 10, so linear is
        // true.
        const bool linear =
            std::fabs(lens.marginal_height_1) < 0.1 * std::fabs(surfaces[0].th) || lens.epxy;
        ay = spot_gauss_width2(su.sdgy, linear);
        ax = spot_gauss_width2(su.sdgx, linear);
    }
    // Both widths must be nonzero; a zero in one direction switches the weighting off in both.
    const bool apodization_on = ay * ax > 0;
    transmission_arrays t;
    if (transmission_arrays_clear(t, lens.imsnbr + 2, lens.numw + 1) != 0)
        return fail(msg_no_memory);
    // Must be read before the ensure call, which creates the record. Only a record made here gets
    // its pzdp set to 0; an existing one keeps the user's value.
    const bool made = !lens.polarization_params;
    polarization_params_record* p = polarization_params_ensure();
    if (!p) return msg_no_memory;
    if (made) p->pzdp = 0.0;
    // Polarization is forced on for the trace and put back straight after it. A return added
    // between the two would leave the lens setting changed.
    const uint8_t trace_on = p->pzrt;
    p->pzrt = 1;
    print_message(msg_transmission_analysis_title);
    print_formatted("%s ", spot_list_label(wavelength_choice_list, all ? 1 : 0).c_str());
    print_newline();
    echo_config_number();
    print_message(msg_relative_illumination_divisions);
    echo_double_end(divisions);
    const int r = polarization_transmission_trace(mirror, all, wavelength, divisions, ay, ax,
                                                  apodization_on, t);
    p->pzrt = trace_on;
    // A stop by the user counts as success: the heading stays printed, but no ratios follow.
    if (r == result_stopped_by_user) return 0;
    if (r != 0) return fail(r);
    return polarization_transmission_print(all, wavelength, t);
}
