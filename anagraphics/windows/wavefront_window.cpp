// The Wavefront window: the number map of the spot rays' wavefront.
#include "anagraphics/windows/wavefront_window.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "anagraphics/label_block.h"
#include "anagraphics/plot_helpers.h"
#include "anagraphics/wavefront_grid.h"
#include "anagraphics/window_frame.h"
#include "analysis/opd_fit.h"
#include "analysis/spot_data.h"
#include "analysis/spot_points.h"
#include "lens/condition_records.h"
#include "lens/lens_data.h"
#include "lens/surface_record.h"
#include "output/graphics_context.h"
#include "runtime/command_args.h"
#include "runtime/messages.h"
#include "runtime/result_codes.h"
#include "messages/analysis_windows.h"
#include "messages/spot_reports.h"

namespace {

// Wavelength number n (0: the spot diagram's) as an index with rays.
int wavefront_wavelength(int n, int* w)
{
    if (n <= 0) {
        *w = spot.reference_wavelength;
        return 0;
    }
    // On failure *w is left as it was; the range is tested before the ray lookup.
    if (n - 1 >= spot.wavelength_capacity || !spot_wavelength_has_rays(n - 1))
        return fail(msg_wavelength_no_rays, n);
    *w = n - 1;
    return 0;
}

}  // namespace

// Zero and up start at '0', so 0 to 9 are digits; negative numbers start at 'A', so -1 is 'A' and
// -3 is 'C'. Codes stop at 126, which keeps the result a printable ASCII character.
char wavefront_character(int k)
{
    const int code = k >= 0 ? 48 + k : 64 - k;
    return char(std::min(code, 126));
}

// Prints one character per spot ray, its wavefront counted in steps of c. It traces nothing
// itself: the values come from the stored spot rays about a reference fitted at the given focus.
int wavefront_number_map()
{
    if (const int r = analysis_window_target(); r != 0) return r;
    int w = 0;
    if (const int r = wavefront_wavelength(arg_integer(3), &w); r != 0) return r;
    const double focus = arg_double(5);
    const double f = frame_dz(focus);
    double rx = 0, ry = 0;
    opd_fit_reference_xy(w, &ry, &rx, f);
    const wavefront_reference ref = wavefront_reference_at(w, rx, ry, f);
    const int first = spot_block_start(w), count = spot.rays_per_wavelength[w];
    const double s = wavefront_display_factor(w);

    double c = arg_double(4);
    if (std::fabs(c) <= 1e-40) {
        double lo = 1e20, hi = -1e20;
        for (int i = first; i < first + count; ++i) {
            const double v = wavefront_value(spot.rays[i], ref);
            lo = std::min(lo, v), hi = std::max(hi, v);
        }
        wavefront_zero_rule(&lo, &hi);
        // The step is an eighth of the range. If lo and hi come to -0.5 and 1.5 in the display
        // unit, c is 0.25 and the characters run from 'B' (-2) to '6'. With no rays lo stays above
        // hi and the step is 0.
        c = hi >= lo ? (hi - lo) / 8 * s : 0.0;
    }
    // c divides the values below, so zero and non-finite steps are replaced.
    if (!std::isfinite(c) || std::fabs(c) < 1e-40) c = 1e-40;
    analysis_label_block(focus, ref.y, ref.x, c, w + 200);

    view_record viewport;
    gr_window(2, 1, &viewport);
    // Characters shrink as the sampling gets finer: 20 divisions give a height factor of 1, 40
    // give 0.5.
    const double p =
        spot.aperture_divisions > 0 ? spot.aperture_divisions : spot_default_aperture_divisions;
    double height = 20 / p * (viewport.flag != 0 ? viewport.flag : 1);
    const bool whole = viewport.x0 == 0 && viewport.x1 == 1 && viewport.y0 == 0 && viewport.y1 == 1;
    if (!whole) height *= 1.5;

    // the rays on the reference sphere in the pupil's proportions, else at their grid points
    double q = 1;
    const bool sphere_positions = wavefront_pupil_aspect(w, &q);
    if (sphere_positions) {
        double mx = 0, my = 0;
        for (int i = first; i < first + count; ++i) {
            mx = std::max(mx, std::fabs(spot.rays[i].sphere_x));
            my = std::max(my, std::fabs(spot.rays[i].sphere_y));
        }
        const double ex = spot.pupil_half_width_x[w], ey = spot.pupil_half_width_y[w];
        // The larger of the two reaches relative to the pupil half-widths. The window is sized by
        // it to hold the farthest ray, and it must be positive or the window would have no extent.
        const double d = std::max(mx / ex, my / ey);
        if (d > 0) set_aspect_world_window(-1.2 * d, 1.2 * d, -1.1 * d, 1.4 * d, 1);
        // If the two relative reaches differ by more than 10 %, the characters shrink by the ratio
        // of the shorter extent to the longer.
        if (mx > 0 && my > 0 && std::fabs((mx * ey) / (my * ex) - 1) > 0.1)
            height *= std::min(mx / my, my / mx);
        if (lens.xarm) height *= 0.5;
    }
    gr_pen(-1);
    for (int i = first; i < first + count; ++i) {
        const spot_ray_record& r = spot.rays[i];
        const double v = wavefront_value(r, ref) * s / c;
        // Rounding and converting a NaN to int would be undefined, so such rays get no character.
        if (!std::isfinite(v)) continue;
        // The clamp keeps the number within int. It does not change the character, whose code is
        // capped long before a million.
        const double kr = std::round(std::clamp(v, -1e6, 1e6));
        const int k = int(kr);
        const std::string text(1, wavefront_character(k));
        const double px = sphere_positions ? r.sphere_x : r.grid_x * spot.grid_unit;
        const double py = sphere_positions ? r.sphere_y : r.grid_y * spot.grid_unit;
        // The pens go round from 1 to 8 by size, not sign: 0 gives 1, 7 gives 8, 8 gives 1 again,
        // and 3 and -3 both give 4.
        gr_pen(std::abs(k) % 8 + 1);
        // A symmetric spot diagram also has its rays drawn mirrored at -px; a ray at px = 0 is
        // then printed twice in one place.
        for (int side = 0; side < (spot.symmetric ? 2 : 1); ++side) {
            gr_move(side ? -px : px, py);
            gr_text_style(5, 0);
            gr_text_size(height, 0, 0);
            gr_print_message(msg_page_text, text.c_str());
        }
    }
    gr_text_size(0, 0, 0);
    gr_update(0);
    return 0;
}

// Runs the number map for form 0 and the surface picture for other forms, then hands the arguments
// over as records for the finishing call, which is made only when the drawing succeeded.
int wavefront_window()
{
    const int form = arg_integer(0);
    if (form == 0) {
        // the arguments of the surface picture stay out of the captured text
        for (int i : {1, 2, 6}) arg_leave_out(i);
    }
    analysis_road road;
    if (const int r = analysis_road_begin(road, true); r != 0) return r;
    const int result = form == 0 ? wavefront_number_map() : wavefront_surface_picture();
    value_record records[7];
    // Form 0 leaves records 1, 2 and 6 in this state, matching the arguments left out above.
    for (value_record& rec : records) rec = int_record(0, false);
    records[0] = int_record(form == 0 ? 0 : 1, true);
    // A wavelength number of 0 is recorded as the number it stood for: reference index 1 gives 2.
    records[3] =
        int_record(arg_integer(3) == 0 ? spot.reference_wavelength + 1 : arg_integer(3), true);
    records[4] = real_record(arg_double(4), true);
    records[5] = real_record(arg_double(5), true);
    if (form != 0) {
        records[1] = int_record(arg_integer(1), true);
        records[2] = int_record(arg_integer(2), true);
        records[6] = int_record(arg_integer(6), true);
    }
    if (result == 0)
        analysis_road_finish(road, anagraphics_command::wavefront_window, form == 0 ? 6 : 7,
                             records, "Wavefront");
    return result;
}
