// The FFT point-spread map window.
#include "anagraphics/windows/psf_map.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "anagraphics/label_block.h"
#include "anagraphics/plot_helpers.h"
#include "anagraphics/psf_grid.h"
#include "anagraphics/window_frame.h"
#include "analysis/psf_measures.h"
#include "output/graphics_context.h"
#include "runtime/command_args.h"
#include "runtime/preferences.h"

// Computes a point spread function by FFT, measures it, draws its central k x k samples and writes
// the results back into the arguments. The grid rules must be set before the computation.
// Arguments 7 and 9 serve as input and output, so both are read before the outputs overwrite them.
// A failure returns early and leaves the output arguments unwritten.
int psf_map_window()
{
    // the map stores no regeneration command, so it needs no command text
    analysis_road road;
    if (const int r = analysis_road_begin(road, false, false); r != 0) return r;
    const int display = arg_integer(0), order = arg_integer(1) == 1 ? 1 : 0;
    fft_psf_grid g;
    fft_psf_rules(g, arg_integer(2), arg_integer(3), arg_integer(4), arg_integer(5),
                  arg_integer(8));
    if (const int r = fft_psf_compute(g); r != 0) return r;
    const psf_window_measures m = psf_centroid_peak_and_widths(g.rows.data(), g.spacing, g.N, g.k);
    const double cx = m.cx, cy = m.cy, peak = m.peak.peak_value;
    const double px = m.peak.peak_x, py = m.peak.peak_y;
    const int k = fft_psf_narrowed(g, arg_in_out(9));
    // the central k x k samples, the last row first: rows of the grid itself, which the
    // pictures only read
    std::vector<double*> region(static_cast<std::size_t>(k));
    // With N = 64 and k = 5 the region covers samples 30 to 34 around sample 32. Row 0 of the
    // region then points at grid row 34, and the pointers hold as long as g does.
    const int first = g.N / 2 - k / 2;
    for (int r = 0; r < k; ++r)
        region[std::size_t(r)] = g.rows[std::size_t(first + k - 1 - r)] + first;
    const int mode = arg_integer(6);
    double norm = 1.0;
    // Mode 1, and mode 2 with a value near zero, keep the norm at 1.
    if (mode == 0) norm = fft_psf_largest(g, g.N);
    else if (mode == 2 && std::fabs(arg_in_out(7)) >= 1e-40) norm = arg_in_out(7);
    const double width = (k - 1) * g.spacing;
    graphics_pref_set("Graphics_current_scale", width);
    analysis_label_block(0, 0, 0, width, g.all ? preference_int(PREF_MAX_WAVELENGTHS) + g.w : g.w);
    if (const int r = psf_grid_picture(display, order, k, region.data(), norm, 2); r != 0) return r;
    arg_output(7, norm);
    arg_output(9, width);
    arg_output(10, peak);
    arg_output(11, px);
    arg_output(12, py);
    arg_output(13, cx * g.spacing);
    arg_output(14, cy * g.spacing);
    return 0;
}
