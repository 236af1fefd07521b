// The Diffraction Energy Distribution window.
#include "anagraphics/windows/diffraction_energy.h"

#include <vector>

#include "anagraphics/windows/energy_transfer.h"
#include "anagraphics/plot_helpers.h"
#include "anagraphics/psf_grid.h"
#include "anagraphics/window_frame.h"
#include "analysis/psf_measures.h"
#include "output/graphics_context.h"
#include "runtime/command_args.h"
#include "runtime/dispatch.h"

namespace {

// With 41 points spaced 0.025 the curve runs from 0 to 40 x 0.025 = 1, the full width of the unit
// plot, so the two constants have to change together.
constexpr int points = 41;
constexpr double step = 0.025;  // of the scale between the radii

// The energy curve of the grid into the window; 0 or the failure.
int energy_picture(const fft_psf_grid& g, bool circle, double given_scale)
{
    double S;
    if (given_scale >= 1e-40) {
        S = given_scale;
        graphics_pref_set("Graphics_current_scale", S);
    } else {
        // An automatic scale starts from the extent of the grid, k - 1 spacings; a circle is
        // plotted against its radius, so it takes half of that.
        S = (g.k - 1) * g.spacing;
        if (circle) S /= 2;
        S = nice_plot_scale(S, 2);
    }
    double cx = 0, cy = 0;
    double** rows = const_cast<double**>(g.rows.data());
    psf_centroid(rows, &cx, &cy, g.N, g.k);
    // The radius step in grid spacings: a scale of 0.04 on a spacing of 0.001 gives 0.04 x 0.025 /
    // 0.001 = 1 spacing per point.
    const double r = S * step / g.spacing;
    std::vector<double> curve(points);
    const psf_energy_request request{
        .out = curve.data(), .count = points, .step = r, .efficiency = g.efficiency};
    const int e = circle ? psf_encircled_energy(request, rows, cx, cy, g.N, g.k)
                         : psf_ensquared_energy(request, rows, cx, cy, g.N, g.k);
    // A failed energy sum leaves before the frame is drawn, so the window is not cleared for a
    // picture without a curve.
    if (e != 0) return e;
    energy_transfer_frame(0);
    gr_pen(-1);
    const int d = draw_sampled_curve(points, 0, step, 5, 1.0, 0, 1, curve.data(), nullptr);
    gr_update(0);
    return d < 0 ? d : 0;
}

}  // namespace

int diffraction_energy_window()
{
    const bool circle =
        dispatcher.current_command == energy_transfer_command::diffraction_radial_energy;
    if (arg_integer(0) == 1) arg_leave_out(1);
    analysis_road road;
    if (const int r = analysis_road_begin(road, false); r != 0) return r;
    fft_psf_grid g;
    fft_psf_rules(g, arg_integer(0), arg_integer(1), arg_integer(2), arg_integer(3),
                  arg_integer(4));
    const double given_scale = arg_double(5);
    // the pupil search may run other commands: the running one is put back after it
    const int command = dispatcher.current_command, count = dispatcher.arg_count;
    value_record** const list = dispatcher.arg_list;
    int result = fft_psf_compute(g);
    // energy_transfer_frame reads the command and its arguments from the dispatcher, so they must
    // be back before energy_picture runs.
    dispatcher.current_command = command, dispatcher.arg_count = count, dispatcher.arg_list = list;
    if (result == 0) result = energy_picture(g, circle, given_scale);

    value_record records[8];
    for (value_record& rec : records) rec = int_record(0, false);
    records[0] = int_record(circle ? 2 : 3, true);
    if (g.all) records[1] = int_record(1, true);
    else records[1] = int_record(0, true), records[2] = int_record(g.w + 1, true);
    records[3] = int_record(g.N, true);
    records[4] = int_record(g.P, true);
    records[5] = int_record(arg_integer(4), true);
    // The scale is recorded as given, so 0 stays automatic on regeneration. It sits in slot 6 for
    // a circle and 7 for a square, and the count of 7 or 8 just reaches it.
    records[circle ? 6 : 7] = real_record(given_scale, true);
    analysis_road_finish(road, anagraphics_command::diffraction_energy_window, circle ? 7 : 8,
                         records, "Diffraction Energy Distribution");
    return result;
}
