// The Spread Function profile window.
#include "anagraphics/windows/spread_profile.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "anagraphics/label_block.h"
#include "anagraphics/plot_helpers.h"
#include "anagraphics/windows/ray_analysis.h"
#include "anagraphics/window_frame.h"
#include "analysis/opd_fit.h"
#include "analysis/psf_measures.h"
#include "analysis/pupil_integration.h"
#include "analysis/spot_compute.h"
#include "analysis/spot_data.h"
#include "analysis/spot_points.h"
#include "lens/lens_data.h"
#include "lens/surface_record.h"
#include "output/graphics_context.h"
#include "raytrace/ray_record.h"
#include "raytrace/trace_drivers.h"
#include "runtime/command_args.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/preferences.h"
#include "runtime/result_codes.h"
#include "messages/analysis_windows.h"
#include "messages/spot_reports.h"
#include "defs/analysis_windows.h"

namespace {

// Plots two cuts through the spread function, along y and along x, on one panel whose curve area
// is the unit square. The intensities come from the spot rays or, in the direct mode chosen by the
// result flags, from image_point_intensity. The handler settles wavelength, half-width and sample
// count, has profile_panel draw heading and axes, and then samples, draws and marks each cut in
// the coordinates the panel leaves set. Apodised spots also get their 1/e2 half-widths printed.
// The panel also serves the line spread and knife edge commands.
constexpr int profile_command = cmd::plot_spread_profiles;
constexpr int max_samples = 100001;

// The half-width of the direct mode from the marginal ray of the reference wavelength.
double direct_half_width()
{
    const int w = reference_ray.wvn;
    // The trace works on a copy, so the shared reference ray keeps its values.
    ray_record ray = reference_ray;
    ray.fx = 1, ray.fy = 0;
    ray.err = 0;
    ray.mode = trace_mode::auxiliary;
    trace_ray_to_image(&ray);
    if (ray.err != 0) return 0.01;
    const double lambda = wavelengths ? wavelengths[w].wavelength : 0.58756;
    const double n = std::fabs(spot_image_index(w));
    // The width varies inversely with the difference in k between the reference and the marginal
    // ray, scaled by index and lens unit.
    const double d = (reference_ray.k - ray.k) * n * lens.uni;
    // A vanishing difference would divide by zero and gets the same 0.01 as a failed trace. The
    // sign of d does not matter: lambda 0.5 with d = -0.02 gives 0.038115.
    return std::fabs(d) > 1e-40 ? std::fabs(0.0015246 * lambda / d) : 0.01;
}

}  // namespace

// Draws everything but the curves. H is the half-width that the horizontal axis spans on both
// sides of its middle, and top is the intensity at the upper edge. With kind, 0 and 1 select a
// single curve type and other values the combined headings; the profile command ignores it.
void profile_panel(double H, double top, double focus, int command, int mode, int w, int kind,
                   bool direct)
{
    if (graphics_pref_on("Graphics_autoclear")) gr_begin(1);
    const bool labels = graphics_pref_on("Graphics_labels");
    if (labels) {
        world_window(0, 1, 0, 1);
        gr_end_picture();
        gr_move(0, 0.88), gr_draw(1, 0.88);
        gr_move(0.6, 1.0), gr_draw(0.6, 0.88);
        // the right cell: the field point over the markers; the title in the left cell
        const int markers = command == profile_command ? msg_y_x
                            : kind == 0                ? msg_lsf_x_y
                            : kind == 1                ? msg_ked_x_y
                                                       : msg_lsf_ked;
        if (markers == -2380) heading_line_message(0.6, 1, 0.9, 0, markers, 1, 2, 3, 4);
        else if (markers == -2379) heading_line_message(0.6, 1, 0.9, 0, markers, 3, 4);
        else heading_line_message(0.6, 1, 0.9, 0, markers, 1, 2);
        heading_line_message(
            0.6, 1, 0.95, 0, msg_field_frequency, plot_number(reference_ray.fby, 2).c_str(),
            plot_number(reference_ray.fbx, 2).c_str(), plot_number(focus, 2).c_str());
        const std::string T = picture_title();
        // Titles of more than 36 characters get the explicit text height 0.9 so that they suit the
        // cell.
        const double height = T.size() > 36 ? 0.9 : 0.0;
        if (command == profile_command) {
            // Direct mode is tested first and names the current wavelength, not w. Indices are
            // zero-based, so 1 is added for display.
            if (direct)
                heading_cell_message(0, 0.6, height, msg_direct_spread_function_wv, T.c_str(),
                                     reference_ray.wvn + 1);
            else if (mode == 1)
                heading_cell_message(0, 0.6, height, msg_spread_function_profiles_polychromatic,
                                     T.c_str());
            else heading_cell_message(0, 0.6, height, msg_spread_title, T.c_str(), w + 1);
        } else if (command == cmd::plot_geometric_lsf) {
            heading_cell_message(0, 0.6, height,
                                 kind == 0   ? msg_geometrical_lsf
                                 : kind == 1 ? msg_geometrical_ked
                                             : msg_geometrical_lsf_ked,
                                 T.c_str());
        } else if (mode == 1) {
            heading_cell_message(0, 0.6, height,
                                 kind == 0   ? msg_diffraction_lsf_polychromatic
                                 : kind == 1 ? msg_diffraction_ked_polychromatic
                                             : msg_diffraction_lsf_ked_polychromatic,
                                 T.c_str());
        } else {
            heading_cell_message(0, 0.6, height,
                                 kind == 0   ? msg_diffraction_lsf_wv
                                 : kind == 1 ? msg_diffraction_ked_wv
                                             : msg_diffraction_lsf_ked_wv,
                                 T.c_str(), w + 1);
        }
    }
    // This window is set before the early return because the caller draws its curves in it even
    // when the axes are switched off.
    world_window(-0.2, 1.15, -0.2, 1.3);
    if (!graphics_pref_on("Graphics_axes")) return;
    // Moving the window by one unit puts the origin on the upper right corner of the same square,
    // so the first pair of axes belongs to that corner. The second pair needs the normal window
    // back, as do the labels and the caller's curves.
    world_window(-1.2, 0.15, -1.2, 0.3);
    plot_axes(-1, 0, -1, 0, 0.125, 0.01);
    world_window(-0.2, 1.15, -0.2, 1.3);
    plot_axes(0, 1, 0, 1, 0.125, 0.01);
    // Five labels run from -H to H: for H = 0.02 they read -0.02, -0.01, 0, 0.01 and 0.02.
    for (int k = 0; k <= 4; ++k) {
        text_at(k * 0.25, 0, 26);
        gr_print_message(msg_map_extent, plot_number((k - 2) * H * 0.5, 3).c_str());
    }
    if (labels) {
        text_at(0.5, 0, 86);
        gr_print_message(msg_position);
    }
    // The vertical labels divide top into quarters, so a top of 0.8 gives 0, 0.2, 0.4, 0.6 and
    // 0.8.
    for (int k = 0; k <= 4; ++k) {
        text_at(0, k * 0.25, 38);
        gr_print_message(msg_map_extent, plot_number(k * top * 0.25, 3).c_str());
    }
    if (labels) {
        text_at(0, 0.5, 164, -90);
        gr_print_message(command == profile_command ? msg_extended_image_window_intensity
                                                    : msg_lsf_ked_analysis_windows);
    }
}

int spread_profile_window()
{
    // Direct mode applies when the spot diagram is not valid but the spot results are.
    const bool direct = !flag_test(flag::spot_diagram_valid) && flag_test(flag::spot_results_valid);
    // the direct mode's arguments start at the width; the window command passes them two on
    if (direct && dispatcher.current_command == profile_command && dispatcher.arg_count >= 6) {
        // Copying upwards from index 0 is sound in place, since each source lies two slots ahead
        // and is read before it is overwritten.
        for (int i = 0; i < 4; ++i) dispatcher.arg_list[i] = dispatcher.arg_list[i + 2];
        dispatcher.arg_count = 4;
    }
    // The focus shift, for example, is argument 4 in spot mode and argument 2 in direct mode.
    const int base = direct ? -2 : 0;  // argument k of the spot mode is k + base here
    analysis_road road;
    if (!direct) {
        // A lens with one wavelength cannot be summed over several, so the request falls back to
        // the reference wavelength.
        if (arg_integer(0) == 1 && std::max(lens.numw, 1) < 2) arg_set_int(0, 0), arg_set_int(1, 0);
        if (arg_integer(0) == 1) arg_leave_out(1);
    }
    const bool top_given = arg_given(5 + base);
    if (const int r = analysis_road_begin(road, !direct); r != 0) return r;
    // The command is recorded at the end only if the road owns it and the height argument was
    // given.
    const bool owns = road.owns && top_given;

    const bool all = !direct && arg_integer(0) == 1;
    int w = reference_ray.wvn;
    if (!direct) {
        // One past the wavelength maximum is the number that stands for all wavelengths.
        if (all) w = preference_int(PREF_MAX_WAVELENGTHS) + 1;
        else if (arg_integer(1) == 0) w = spot.reference_wavelength;
        else {
            w = arg_integer(1) - 1;
            if (w >= spot.wavelength_capacity || !spot_wavelength_has_rays(w))
                return fail(msg_wavelength_no_rays, w + 1);
        }
    }
    const double width = arg_double(2 + base), focus = arg_double(4 + base);
    double top = std::fabs(arg_double(5 + base));
    if (top < 1e-40) top = 1.0;
    int n = arg_integer(3 + base);
    // An odd count puts a sample exactly on the centre: 100 becomes 101, and sample 50 then has
    // offset 0. The clamp keeps this, as both of its limits are odd.
    if (n % 2 == 0) ++n;
    n = std::clamp(n, 3, max_samples);
    double dx = 0, dy = 0, H;
    if (direct) {
        H = width != 0 ? width / 2 : direct_half_width();
    } else {
        // Only spot mode centres the cuts on the fitted reference point; in direct mode dx and dy
        // stay 0. The capacity limit covers the all-wavelengths number.
        opd_fit_reference_xy(std::min(w, spot.wavelength_capacity), &dy, &dx, focus);
        H = width != 0 ? width / 2 : 5 * spot_airy_radius(all ? spot.reference_wavelength : w);
    }
    // Given widths are rounded as well, and the sample step below must be derived from the rounded
    // value to match the axis labels.
    H = nice_plot_scale(H, 2);
    graphics_pref_set("Graphics_current_scale", 2 * H);
    const double d = 2 * H / (n - 1);
    // The panel has to come before the curves, because it starts the page and sets the window they
    // are drawn in.
    profile_panel(H, top, focus, profile_command, all ? 1 : 0, w, 0, direct);

    auto intensity = [&](double x, double y) {
        return direct ? image_point_intensity(x, y, focus)
                      : spot_point_intensity(w, 0, x, y, focus, nullptr);
    };
    std::vector<double> values(n), fine;
    const bool apodised = !direct && spot.apodise;
    double widths[2] = {0, 0};
    int result = 0;
    // Axis 0 is the cut along y at the reference x, axis 1 the cut along x at the reference y.
    // Both reuse the same buffer, so each is drawn and measured before the next is sampled.
    for (int axis = 0; axis < 2 && result == 0; ++axis) {
        for (int i = 0; i < n; ++i)
            values[i] = axis == 0 ? intensity(dx, i * d - H + dy) : intensity(i * d - H + dx, dy);
        gr_pen(-1);
        result = draw_sampled_curve(n, 0, 1.0 / (n - 1), 8, top, 0, 0, values.data(), nullptr);
        if (result != 0) break;
        // Markers sit about a quarter of the cut apart and are staggered so that those of the two
        // curves do not coincide. For n = 101, y has them at samples 0, 25, 50, 75 and 100, x at
        // 12, 37, 62 and 87. The minimum of 1 prevents a remainder by zero when n is 3.
        const int every = std::max(n / 4, 1), offset = axis == 0 ? 0 : n / 8;
        for (int i = 0; i < n; ++i) {
            if ((i - offset) % every != 0) continue;
            const double mx = double(i) / (n - 1), my = values[i] / top;
            gr_markers(&mx, &my, 1, axis + 1, 1.25);
        }
        if (apodised) {
            // The cut is refined without scaling by top, four steps to each of the n - 1
            // intervals. That makes 4n - 3 points at spacing d / 4, which the buffer of 4n holds.
            fine.assign(4 * n, 0.0);
            result =
                draw_sampled_curve(n, 0, 1.0 / (n - 1), 4, 1.0, 2, 0, values.data(), fine.data());
            if (result != 0) break;
            widths[axis] = profile_width_1e2(4 * n - 3, d / 4, fine.data());
        }
    }
    if (result == 0 && apodised && graphics_pref_on("Graphics_labels")) {
        gr_pen(1);
        text_at(0, 1.0, 23);
        gr_text_size(0.9, 0, 0);
        gr_print_message(msg_1_e2_half_widths);
        // The measured widths are full widths, halved here to match the caption.
        gr_print_message(msg_y, plot_number(widths[0] / 2, 4).c_str());
        gr_print_message(msg_x_analysis_windows, plot_number(widths[1] / 2, 4).c_str());
        gr_text_size(0, 0, 0);
    }
    // The picture is completed even when a curve failed; the error is returned afterwards and
    // nothing is recorded.
    gr_update(0);
    if (result != 0) return result;
    // Spot mode records its six arguments, with width, sample count and height as they were given,
    // not as adjusted. Direct mode stores the command text instead for drawing the window again.
    if (owns && !direct) {
        value_record records[6];
        records[0] = int_record(all ? 1 : 0, true);
        records[1] = all ? int_record(0, false) : int_record(w + 1, true);
        records[2] = real_record(width, true);
        records[3] = int_record(arg_integer(3), true);
        records[4] = real_record(focus, true);
        records[5] = real_record(std::fabs(arg_double(5)), true);
        analysis_road_finish(road, profile_command, 6, records, "Spread Function");
    } else if (owns) {
        set_window_regen_command(road.command_text, 0, 0, nullptr);
    }
    return 0;
}
