// The FFT point-spread map window.
#include "anagraphics/psf_map.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "anagraphics/floating_horizon.h"
#include "anagraphics/label_block.h"
#include "anagraphics/page_curves.h"
#include "anagraphics/plot_helpers.h"
#include "anagraphics/psf_grid.h"
#include "anagraphics/window_frame.h"
#include "analysis/psf_measures.h"
#include "output/graphics_context.h"
#include "runtime/command_args.h"
#include "runtime/preferences.h"

// Computes an FFT point spread grid from the command's arguments, measures it, draws its central
// part as a map or relief and writes the results back into arguments. The centroid and peak are
// taken before the shown region is narrowed, so the requested width changes the picture but not
// those figures. A failure at any stage returns early and leaves the output arguments unwritten.
int psf_map_window()
{
    analysis_road road;
    if (const int r = analysis_road_begin(road, false); r != 0) return r;
    const int display = arg_integer(0), order = arg_integer(1) == 1 ? 1 : 0;
    fft_psf_grid g;
    fft_psf_rules(g, arg_integer(2), arg_integer(3), arg_integer(4), arg_integer(5),
                  arg_integer(8));
    if (const int r = fft_psf_compute(g); r != 0) return r;
    double cx = 0, cy = 0, fx = 0, fy = 0, ex = 0, ey = 0, px = 0, py = 0, peak = 0;
    psf_centroid(g.rows.data(), &cx, &cy, g.N, g.k);
    psf_peak_and_widths(g.rows.data(), g.spacing, g.N, g.k, &fx, &fy, &ex, &ey, &px, &py, &peak);
    const int k = fft_psf_narrowed(g, arg_in_out(9));
    // the central k x k samples, the last row first
    std::vector<double> cells(std::size_t(k) * k);
    std::vector<double*> region(static_cast<std::size_t>(k));
    const int first = g.N / 2 - k / 2;
    for (int r = 0; r < k; ++r) {
        region[std::size_t(r)] = &cells[std::size_t(r) * k];
        // With N = 64 and k = 5, first is 30, so region row 0 copies grid row 34 and region row 4
        // copies grid row 30; columns keep their order.
        const double* row = g.rows[std::size_t(first + k - 1 - r)] + first;
        std::copy(row, row + k, region[std::size_t(r)]);
    }
    const int mode = arg_integer(6);
    double norm = 1.0;
    // Mode 0 divides by the largest value of the whole grid, even when the narrowed region leaves
    // that sample out. Mode 2 takes argument 7 unless its magnitude is below 1e-40; otherwise the
    // norm stays 1.
    if (mode == 0) norm = fft_psf_largest(g, g.N);
    else if (mode == 2 && std::fabs(arg_in_out(7)) >= 1e-40) norm = arg_in_out(7);
    // k samples span k - 1 intervals: 21 samples at spacing 0.5 are 10 wide.
    const double width = (k - 1) * g.spacing;
    graphics_pref_set("Graphics_current_scale", width);
    // Adding the maximum wavelength count moves the index past the single wavelengths, so one
    // number carries both the all-wavelengths choice and g.w.
    analysis_label_block(0, 0, 0, width, g.all ? preference_int(PREF_MAX_WAVELENGTHS) + g.w : g.w);
    int result = 0;
    if (display == 0 || display == 1) {
        set_aspect_world_window(-1.2, 1.2, -1.1, 1.4, 1);
        result = false_colour_map(order, display, k, 0, region.data(), 0, norm, 0, 0, 0, 1.0);
    } else if (display == 2) {
        set_aspect_world_window(-1500, 32220, -2500, 24000, 0);
        result = isometric_grid_plot(order, k, 0, region.data(), 0, norm, norm / 3, 1.0, 1);
    }
    if (result != 0) {
        gr_update(0);
        return result;
    }
    if ((display >= 0 && display <= 2) && graphics_pref_on("Graphics_axes"))
        psf_orientation_marks(display, order, norm * 0.25, 2);
    gr_update(0);
    // Arguments 7 and 9 are also inputs; they are overwritten with the norm and width really used.
    // The centroid is counted in samples, hence the factor spacing.
    arg_output(7, norm);
    arg_output(9, width);
    arg_output(10, peak);
    arg_output(11, px);
    arg_output(12, py);
    arg_output(13, cx * g.spacing);
    arg_output(14, cy * g.spacing);
    return 0;
}
