// The Spread Function windows: the profile stack and the map.
#include "anagraphics/windows/spread_function.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "anagraphics/floating_horizon.h"
#include "anagraphics/label_block.h"
#include "anagraphics/plot_helpers.h"
#include "anagraphics/psf_grid.h"
#include "anagraphics/window_frame.h"
#include "analysis/opd_fit.h"
#include "analysis/psf_measures.h"
#include "analysis/spot_data.h"
#include "analysis/spot_points.h"
#include "lens/lens_data.h"
#include "numeric/thread_pool.h"
#include "output/graphics_context.h"
#include "raytrace/ray_record.h"
#include "runtime/command_args.h"
#include "runtime/messages.h"
#include "runtime/preferences.h"
#include "runtime/result_codes.h"
#include "messages/analysis_windows.h"
#include "messages/spot_reports.h"

namespace {

// Evaluates the point spread function about the best reference point of the current spot and shows
// it either as a stack of profiles or as a map. Both handlers begin the analysis road, resolve the
// wavelength to a zero-based index or to a number past the wavelength maximum meaning all of them,
// and then fix the grid count and half-width. The stack computes its rows in parallel and
// afterwards draws them one by one against a shared horizon. The map fills a square grid, measures
// its peak and centroid, draws it and returns the figures through its arguments.
constexpr int max_grid = 2048;

// An even count from the argument (an odd one gains 1), at least 2, capped with a message.
int even_count(int asked, int cap, int message)
{
    // The cap is tested after the rounding: with a cap of 2048, 2047 passes as 2048, while 2049
    // becomes 2050 and is cut back. Zero and negative requests end as 2.
    int n = asked + (asked % 2 != 0 ? 1 : 0);
    if (n > cap) {
        show_error(message, asked, cap);
        n = cap;
    }
    return std::max(n, 2);
}

// The half-width of the picture: 0.5 x the full width given, or five Airy radii, rounded.
double half_width(double full_width, int airy_w, bool rounded_given)
{
    const double h = full_width == 0 ? 5 * spot_airy_radius(airy_w) : 0.5 * full_width;
    return full_width == 0 || rounded_given ? nice_plot_scale(h, 2) : h;
}

}  // namespace

int spread_function_profiles_window()
{
    const int max_w = preference_int(PREF_MAX_WAVELENGTHS);
    // With a single wavelength the request for all of them turns into one for the reference
    // wavelength, since both arguments become 0.
    if (arg_integer(1) == 1 && std::max(lens.numw, 1) < 2) arg_set_int(1, 0), arg_set_int(2, 0);
    const bool all = arg_integer(1) == 1;
    if (all) arg_leave_out(2);
    analysis_road road;
    if (const int r = analysis_road_begin(road, true); r != 0) return r;
    int w = spot.reference_wavelength;
    if (all) w = max_w + 1;
    else if (arg_integer(2) != 0) {
        w = arg_integer(2) - 1;
        // The number is checked before it is used as an index, and a wavelength without rays ends
        // the command before anything is computed.
        if (w < 0 || w >= spot.wavelength_capacity || !spot_wavelength_has_rays(w))
            return fail(msg_wavelength_no_rays, arg_integer(2));
    }
    const bool along_x = arg_integer(0) != 0;
    const double width = arg_double(3), f = arg_double(5);
    const int n = even_count(arg_integer(4), max_spread_profiles, msg_profiles_capped);
    double g = std::fabs(arg_double(6));
    if (g < 1e-40) g = 1.0;

    double rx = 0, ry = 0;
    // The number meaning all wavelengths can exceed the spot's capacity, so it is cut to that
    // here. The call fills y before x.
    opd_fit_reference_xy(std::min(w, spot.wavelength_capacity), &ry, &rx, f);
    // An Airy radius needs a real wavelength, hence the reference one stands in when all are
    // summed.
    const double h = half_width(width, all ? spot.reference_wavelength : w, true);
    graphics_pref_set("Graphics_current_scale", 2 * h);

    // the intensities of the n + 1 profiles, n / 2 + 1 samples each, by rows on all cores
    const int samples = n / 2 + 1, rows = n + 1;
    std::vector<double> values(std::size_t(rows) * samples);
    // Each row writes only its own slice of values, so the threads need no lock. For n = 64 there
    // are 65 rows of 33 samples; t falls from 1 to -1 across the rows and u rises from -1 to 1 in
    // steps of 1/16.
    parallel_for(
        rows, spot_psf_threads > 0 ? spot_psf_threads : default_thread_count(), [&](int r) {
            const double t = 1.0 - 2.0 * r / n;
            for (int k = 0; k < samples; ++k) {
                const double u = -1.0 + 4.0 * k / n;
                const double x = along_x ? rx + h * u : rx + h * t;
                const double y = along_x ? ry - h * t : ry + h * u;
                values[std::size_t(r) * samples + k] = spot_point_intensity(w, 0, x, y, f, nullptr);
            }
        });

    analysis_label_block(f, ry, rx, 2 * h, w);
    world_window(-2800, 28920, -3000, 27000);
    gr_pen(-1);
    const double D = 5120.0 / n;
    if (graphics_pref_on("Graphics_axes")) {
        plot_arrow(9500, -1500, 11500, -1500, -500, 200, true);
        plot_label(11500, -1500, 32, along_x ? "X" : "Y");
        stack_height_bar(D, 4166.6667, 0.25 * g, 5);
    }
    // Row r begins at column r and the last one ends at column 5n + 1, which stays inside the 6(n
    // + 5) columns reserved.
    floating_horizon horizon((n + 5) * 6);
    std::vector<double> fine(std::size_t(4 * (n + 5)));
    // Eight steps in each of the n / 2 sample intervals give 4n + 1 points; for n = 64 that is
    // 257.
    const int points = 4 * n + 1;
    int failure = 0;
    for (int r = 1; r <= rows; ++r) {
        // Rows must be drawn in this order, nearest first, because the horizon hides what lies
        // behind earlier curves. The base line b climbs from 0 for the first row to 10000 for the
        // last, while each row also moves one column to the right, which gives the oblique view.
        const double t = 1.0 - 2.0 * (r - 1) / n, b = (1 - t) * 5000;
        const int rc = draw_sampled_curve(samples, -1.0, 0.5 / n, 8, 0.6 * g, 2, 0,
                                          &values[std::size_t(r - 1) * samples], fine.data());
        failure = rc < 0 ? rc : 0;
        if (rc != 0) continue;
        horizon_curve(horizon, r, points, fine.data(), D, b, curve_start::visible);
        // From the last point of the curve, a stroke goes down to the row's base line.
        gr_draw((r + points - 1) * D, b);
    }
    gr_update(0);
    if (failure != 0) return fail(failure);

    value_record records[13];
    for (value_record& rec : records) rec = int_record(0, false);
    records[0] = int_record(1, true);
    records[1] = int_record(0, true);
    // Only the all-wavelengths number exceeds max_w, so this test tells the two cases apart; a
    // single wavelength is stored one-based again. The width below is kept as given, so an
    // automatic 0 stays 0.
    if (w > max_w) records[3] = int_record(1, true);
    else records[3] = int_record(0, true), records[4] = int_record(w + 1, true);
    records[7] = real_record(f, true);
    records[8] = int_record(arg_integer(0), true);
    records[9] = real_record(width, true);
    records[10] = int_record(arg_integer(4), true);
    records[12] = real_record(std::fabs(arg_double(6)), true);
    analysis_road_finish(road, anagraphics_command::spread_function_window, 13, records,
                         "Spread Function");
    return 0;
}

int spread_function_map_window()
{
    analysis_road road;
    if (const int r = analysis_road_begin(road, true); r != 0) return r;
    const int display = arg_integer(0), order = arg_integer(1) == 1 ? 1 : 0;
    const int mode = arg_integer(7);
    if (mode < 0 || mode > 2) return fail(msg_bad_height_mode, mode);
    const int numw = std::max(lens.numw, 1);
    const bool all = arg_integer(2) == 1 && numw >= 2;
    const int number = arg_integer(3);
    // The current wavelength is the fallback: a number out of range is replaced quietly here,
    // where the profile stack reports an error.
    int w = reference_ray.wvn;
    if (all) w = preference_int(PREF_MAX_WAVELENGTHS) + 1;
    else if (arg_integer(2) != 1 && number >= 1 && number <= numw) w = number - 1;
    const int n = even_count(arg_integer(5), max_grid, msg_grid_capped);
    const double f = arg_double(6);

    double rx = 0, ry = 0;
    opd_fit_reference_xy(std::min(w, spot.wavelength_capacity), &ry, &rx, f);
    // Unlike in the stack, a given width is used exactly; only the automatic one is rounded.
    const double h = half_width(arg_in_out(4), all ? spot.reference_wavelength : w, false);
    graphics_pref_set("Graphics_current_scale", 2 * h);
    const double s = 2.0 / n;
    std::vector<double> cells(std::size_t(n) * n);
    // The grid is a table of row pointers into cells, so cells must keep its size and outlive
    // every use of grid.
    std::vector<double*> grid(static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j) grid[std::size_t(j)] = &cells[std::size_t(j) * n];
    spot_psf_grid(grid.data(), n, w, h, rx, ry, f, 0);
    double cx = 0, cy = 0;
    psf_centroid(grid.data(), &cx, &cy, n, n);
    const psf_peak_widths widths = psf_peak_and_widths(grid.data(), h * s, n, n);
    const double peak = widths.peak_value;
    const double p1 = widths.peak_x, p2 = widths.peak_y;
    // The scale stays 1 in mode 1, and also in mode 2 when the given scale is practically zero.
    double z = 1.0;
    if (mode == 0) z = peak;
    else if (mode == 2 && std::fabs(arg_in_out(8)) >= 1e-40) z = arg_in_out(8);

    // no heading: the picture starts a new page of its own when the window clears itself
    if (graphics_pref_on("Graphics_autoclear")) gr_begin(1);
    // A failure returns before any output argument is written, and one already reported is not
    // reported again.
    if (const int r = psf_grid_picture(display, order, n, grid.data(), z, 5); r != 0)
        return result_is_reported(r) ? r : fail(r);
    arg_output(4, 2 * h);
    arg_output(8, z);
    arg_output(9, peak);
    arg_output(10, p1);
    arg_output(11, -p2);
    // The centroid comes back in grid steps and is scaled here, whereas the peak search was given
    // the step and its positions go out as they are. With h = 0.01 and n = 200 a step is 0.0001,
    // so a centroid of 3 becomes 0.0003.
    arg_output(12, cx * h * s);
    arg_output(13, -(cy * h * s));
    return 0;
}
