// The FFT point-spread waterfall window.
#include "anagraphics/windows/psf_waterfall.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "anagraphics/floating_horizon.h"
#include "anagraphics/label_block.h"
#include "analysis/psf_commands.h"
#include "anagraphics/plot_helpers.h"
#include "anagraphics/psf_grid.h"
#include "anagraphics/window_frame.h"
#include "numeric/thread_pool.h"
#include "output/graphics_context.h"
#include "raytrace/batch_trace.h"
#include "runtime/command_args.h"
#include "runtime/messages.h"
#include "runtime/preferences.h"
#include "runtime/qdl_bytecode.h"
#include "runtime/result_codes.h"

int psf_waterfall_plot(double** grid, double spacing, double norm, bool all, int w, int N, int k,
                       bool rows, double ceiling)
{
    if (const int r = analysis_window_target(); r != 0) return r;
    if (k < 3 || k > N - 1) return 0;
    const int i0 = N / 2 - k / 2;
    const int points = 8 * k - 7;
    floating_horizon horizon(10 * k - 8);
    const std::size_t stride = std::size_t(8 * k - 5);
    const double s = 20480.0 / (8 * k - 8);
    const double width = (k - 1) * spacing;
    graphics_pref_set("Graphics_current_scale", width);
    analysis_label_block(0, 0, 0, width, all ? preference_int(PREF_MAX_WAVELENGTHS) + w : w);
    world_window(-2800, 28920, -3000, 27000);
    gr_pen(-1);
    if (graphics_pref_on("Graphics_axes")) {
        plot_arrow(9500, -1500, 11500, -1500, -500, 200, true);
        plot_label(11500, -1500, 32, rows ? "X" : "Y");
        stack_height_bar(s, 4166.6667, norm * 0.25, 2);
    }
    // The curves of a batch of rows on all cores (a sampled curve of orientation 2 only
    // computes), then drawn one after another against the horizon, batch after batch: the
    // curves of a large region would take gigabytes at once, and a poll of the abort key
    // between the batches keeps a run of seconds stoppable.
    const int threads = trace_thread_count();
    const int batch = std::max(16, 4 * threads);
    std::vector<double> curves(stride * std::size_t(std::min(batch, k)));
    std::vector<int> status(static_cast<std::size_t>(batch));
    int failure = 0;
    double t = 1.0;
    for (int first = 0; first < k; first += batch) {
        if (const int stop = abort_key_poll(); stop != 0) return stop;
        const int rows_here = std::min(batch, k - first);
        parallel_for(rows_here, threads, [&](int n) {
            const int r = first + n;
            std::vector<double> values(static_cast<std::size_t>(k));
            // the curve: a column read from the top of the region down, or a row left to right
            const int line = N - 1 - i0 - r;
            for (int j = 0; j < k; ++j)
                values[std::size_t(j)] = rows ? grid[line][i0 + j] : grid[i0 + k - 1 - j][line];
            status[std::size_t(n)] =
                draw_sampled_curve(k, -1.0, 2.0 / k, 8, 0.6 * norm, 2, 0, values.data(),
                                   &curves[stride * std::size_t(n)]);
        });
        for (int n = 0; n < rows_here; ++n, t -= 2.0 / k) {
            const int r = first + n;
            const double base = (1 - t) * 5000;
            const int o = int(std::floor(double(r + 1) * (2 * k - 2) / k));
            const int rc = status[std::size_t(n)];
            failure = rc < 0 ? rc : 0;
            if (rc != 0) continue;
            double* const curve = &curves[stride * std::size_t(n)];
            // heights above the ceiling are drawn at it: the picture stays below what is over it
            const double top = (ceiling - base) / 10000;
            for (int j = 0; j < points; ++j) curve[j] = std::min(curve[j], top);
            horizon_curve(horizon, o, points, curve, s, base, curve_start::first_point);
        }
    }
    gr_update(0);
    if (failure != 0) return fail(failure);
    return 0;
}

int psf_waterfall_window()
{
    analysis_road road;
    const bool rows = arg_integer(0) == 1;
    if (arg_integer(1) == 1) arg_leave_out(2);
    if (const int r = analysis_road_begin(road, false); r != 0) return r;
    fft_psf_grid g;
    fft_psf_rules(g, arg_integer(1), arg_integer(2), arg_integer(3), arg_integer(4),
                  arg_integer(7));
    const int mode = arg_integer(5);
    if (const int r = fft_psf_compute(g); r != 0) return r;
    double norm = 1.0;
    if (mode == 1) norm = fft_psf_largest(g, g.k);
    else if (mode == 2 && std::fabs(arg_double(6)) >= 1e-40) norm = arg_double(6);
    const int k = fft_psf_narrowed(g, arg_double(8));
    const int result = psf_waterfall_plot(g.rows.data(), g.spacing, norm, g.all, g.w, g.N, k, rows);
    if (result != 0) return result;
    // an image wider than the array wraps round into the picture: said as the listing says it
    picture_sampling_notice(psf_wrap_notice(g.all, g.w, g.N, g.P, g.spacing));
    value_record records[16];
    for (value_record& rec : records) rec = int_record(0, false);
    records[0] = int_record(1, true);
    records[1] = int_record(1, true);
    if (g.all) records[3] = int_record(1, true);
    else records[3] = int_record(0, true), records[4] = int_record(g.w + 1, true);
    records[8] = int_record(rows ? 1 : 0, true);
    records[9] = real_record(arg_double(8), true);
    records[11] = int_record(mode, true);
    if (mode == 2) records[12] = real_record(norm, true);
    records[13] = int_record(g.N, true);
    records[14] = int_record(g.P, true);
    records[15] = int_record(arg_integer(7), true);
    analysis_road_finish(road, anagraphics_command::spread_function_window, 16, records,
                         "Spread Function");
    return 0;
}
