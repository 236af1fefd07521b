// The LSF/KED window.
#include "anagraphics/windows/lsf_ked.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "anagraphics/plot_helpers.h"
#include "anagraphics/psf_grid.h"
#include "anagraphics/windows/spread_profile.h"
#include "anagraphics/window_frame.h"
#include "analysis/psf_commands.h"
#include "analysis/psf_fft.h"
#include "analysis/psf_measures.h"
#include "analysis/spot_compute.h"
#include "analysis/spot_data.h"
#include "analysis/spot_points.h"
#include "lens/lens_data.h"
#include "lens/surface_record.h"
#include "output/graphics_context.h"
#include "raytrace/ray_record.h"
#include "runtime/command_args.h"
#include "runtime/dispatch.h"
#include "runtime/result_codes.h"
#include "messages/psf.h"
#include "defs/analysis_windows.h"

namespace {

// Computes the line spread and knife-edge curves of the image in x and y and draws them in one
// panel. The current command decides the source: the spot's rays, or a point spread function by
// FFT. Either branch settles the plot scale first, because the panel and the sampling range
// -scale..scale both depend on it. One request per axis then fills a shared set of curves. The
// arguments are handed to analysis_road_finish once computing and drawing have both succeeded.
constexpr int geometric_command = cmd::plot_geometric_lsf;
constexpr int points = 41;

struct curves {
    // The other vectors are copies of pos, so pos must stay the first member. All five then hold
    // the 41 elements that the requests write through raw pointers.
    std::vector<double> pos = std::vector<double>(points), lsf_x = pos, lsf_y = pos, ked_x = pos,
                        ked_y = pos;
    double peak_x = 0, peak_y = 0;
};

// The largest |x| or |y| of the spot rays at the focus shift.
double spot_extent_at(double focus)
{
    // A spot without rays gives an extent of 0.
    double e = 0;
    for (int i = 0; i < spot.ray_count; ++i) {
        double x = 0, y = 0;
        spot_ray_point(0, i, &x, &y, focus);
        e = std::max({e, std::fabs(x), std::fabs(y)});
    }
    return e;
}

}  // namespace

int lsf_ked_window()
{
    const int command = dispatcher.current_command;
    const bool geometric = command == geometric_command;
    // the histogram of the geometric curves, bounded as its listing is
    if (geometric && arg_integer(4) > max_lsf_bins) return fail(msg_lsf_bins, max_lsf_bins);
    analysis_road road;
    if (const int r = analysis_road_begin(road, geometric); r != 0) return r;
    const int shown = arg_integer(0);
    const bool want_ked = shown != 0;
    double scale = std::fabs(arg_double(geometric ? 1 : 3)), focus = 0, spacing = 0;
    int samples = 0, N = 0, m = 0, k = 0, w = reference_ray.wvn;
    bool all = false;
    fft_psf_grid g;
    double grid_spacing = 0, cx = 0, cy = 0;
    if (geometric) {
        spacing = arg_double(2);
        focus = arg_double(3);
        samples = arg_integer(4);
        // At least two samples keep the divisor samples - 1 below from being zero.
        if (samples < 2) samples = 100;
        if (scale < 1e-40 || std::fabs(spacing) < 1e-40) {
            const double E = spot_extent_at(focus);
            // The default steps span four times the spot's extent: with E = 0.01 and 101 samples
            // the spacing is 0.0004, and its 100 steps cover 0.04.
            if (spacing >= 0 && spacing < 1e-40) spacing = 4 * E / (samples - 1);
            if (scale < 1e-40) scale = nice_plot_scale(E, 2);
        }
        graphics_pref_set("Graphics_current_scale", scale);
    } else {
        fft_psf_rules(g, arg_integer(1), arg_integer(2), arg_integer(4), arg_integer(5),
                      arg_integer(6));
        all = g.all, w = g.w, N = g.N, m = g.P, k = g.k;
        if (const int r = fft_psf_compute(g); r != 0) return r;
        grid_spacing = g.spacing;
        // Half the shown width, with k / 2 as an integer division: k = 65 at a spacing of 0.5
        // gives 32 * 0.5 = 16.
        if (scale < 1e-40) scale = nice_plot_scale((k / 2) * grid_spacing, 2);
        else graphics_pref_set("Graphics_current_scale", scale);
        psf_centroid(g.rows.data(), &cx, &cy, N, k);
    }
    profile_panel(scale, 1.0, geometric ? focus : 0.0, command, all ? 1 : 0, w, shown, false);

    curves c;
    int result = 0;
    // A failure on the first axis ends the loop, and the drawing is then skipped as a whole.
    for (int axis = 0; axis < 2 && result == 0; ++axis) {
        std::vector<double>& lsf = axis == 0 ? c.lsf_x : c.lsf_y;
        std::vector<double>& ked = axis == 0 ? c.ked_x : c.ked_y;
        double& peak = axis == 0 ? c.peak_x : c.peak_y;
        // the spot's rays run along y in direction 0; the grid's rows summed give x
        const lsf_ked_request request{.pos = c.pos.data(),
                                      .lsf = lsf.data(),
                                      .ked = ked.data(),
                                      .peak = &peak,
                                      .lo = -scale,
                                      .hi = scale,
                                      .count = points,
                                      .direction = geometric ? (axis == 0 ? 1 : 0) : axis,
                                      .want_ked = want_ked != 0};
        result = geometric ? geometric_lsf_ked(request, focus, spacing, samples)
                           : psf_lsf_ked(request, g.rows.data(), grid_spacing, cx, cy, N,
                                         psf_window(k, N));
    }
    if (result == 0) {
        // both line spread functions on one scale
        if (shown != 1 && c.peak_x > 1e-40 && c.peak_y > 1e-40) {
            std::vector<double>& lower = c.peak_x < c.peak_y ? c.lsf_x : c.lsf_y;
            // With peaks of 4 in x and 10 in y the x curve is multiplied by 0.4, while the higher
            // curve stays as it is.
            const double f = std::min(c.peak_x, c.peak_y) / std::max(c.peak_x, c.peak_y);
            for (double& v : lower) v *= f;
        }
        // The curves are drawn against their sample index, 40 steps of 1/40 across the unit panel,
        // and not against pos.
        const double d = 1.0 / (points - 1);
        auto draw = [&](const std::vector<double>& v, int marker) {
            gr_pen(-1);
            const int r = draw_sampled_curve(points, 0, d, 8, 1.0, 0, marker, v.data(), nullptr);
            // A failure is kept even when later curves succeed, and those curves are still drawn.
            if (r != 0) result = r;
        };
        if (shown != 1) {
            draw(c.lsf_x, 1);
            draw(c.lsf_y, 2);
        }
        if (shown != 0) {
            if (shown == 2) gr_line_style(1);
            draw(c.ked_x, 3);
            if (shown == 2) gr_line_style(1);
            draw(c.ked_y, 4);
        }
        gr_line_style(0);
    }
    gr_update(0);
    if (result != 0) return result;

    value_record records[11];
    // Every slot starts as not given, so just the ones filled below count as arguments.
    for (value_record& r : records) r = int_record(0, false);
    records[0] = int_record(1, true);
    records[1] = int_record(shown, true);
    if (geometric) {
        // Scale and spacing are stored as they were asked for, not as derived above, so a zero
        // goes on meaning an automatic choice when the command is run again.
        records[4] = real_record(std::fabs(arg_double(1)), true);
        records[6] = real_record(arg_double(2), true);
        records[7] = real_record(focus, true);
        records[8] = int_record(arg_integer(4), true);
        analysis_road_finish(road, anagraphics_command::geometric_lsf_window, 9, records,
                             "Geometrical LSF/KED");
    } else {
        if (all) records[3] = int_record(1, true);
        else records[4] = int_record(w + 1, true);
        records[6] = real_record(std::fabs(arg_double(3)), true);
        records[8] = int_record(N, true);
        records[9] = int_record(m, true);
        records[10] = int_record(arg_integer(6), true);
        analysis_road_finish(road, anagraphics_command::diffraction_lsf_window, 11, records,
                             "Diffraction LSF/KED");
    }
    return 0;
}
