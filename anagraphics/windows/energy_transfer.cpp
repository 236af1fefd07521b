// The energy-distribution and transfer-function windows.
#include "anagraphics/windows/energy_transfer.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "anagraphics/label_block.h"
#include "anagraphics/plot_helpers.h"
#include "anagraphics/windows/ray_analysis.h"
#include "anagraphics/window_frame.h"
#include "analysis/opd_fit.h"
#include "analysis/spot_data.h"
#include "analysis/spot_energy.h"
#include "analysis/spot_points.h"
#include "analysis/transfer_function.h"
#include "lens/condition_records.h"
#include "lens/lens_data.h"
#include "lens/surface_record.h"
#include "output/graphics_context.h"
#include "raytrace/ray_record.h"
#include "runtime/command_args.h"
#include "runtime/dispatch.h"
#include "runtime/messages.h"
#include "runtime/preferences.h"
#include "runtime/result_codes.h"
#include "messages/analysis_windows.h"
#include "messages/runtime_tables.h"
#include "messages/spot_reports.h"

namespace {

namespace window_command = energy_transfer_command;

// Upper bounds for the sample counts taken from the command's arguments; a larger count is cut to
// the bound without a message before vectors are sized by it.
constexpr int max_frequencies = 100000;
constexpr int max_focus_positions = 10000;
constexpr int max_curve_points = 100000;

// Covers the geometric commands drawn here and the two FFT commands that only borrow
// energy_transfer_frame, which uses the answer to choose headings and axis titles.
bool is_energy(int command)
{
    return command == window_command::radial_energy || command == window_command::square_energy ||
           command == window_command::diffraction_radial_energy ||
           command == window_command::diffraction_square_energy;
}

// Stands for all wavelengths where an index is expected; diffraction_energy_curve passes it
// through fit_index, which brings it down to the spot's capacity.
int max_wavelength_index() { return preference_int(PREF_MAX_WAVELENGTHS) + 1; }

// Wavelength number n (0: the spot diagram's) as an index with rays; -9998 (message
// formatted) when it has none.
int wavelength_index(int n, int* w)
{
    // Numbers count from 1 and indices from 0, so number 3 gives index 2. The reference wavelength
    // is taken without the ray test, and on failure *w keeps its old value.
    if (n <= 0) {
        *w = spot.reference_wavelength;
        return 0;
    }
    const int k = n - 1;
    if (k >= spot.wavelength_capacity || !spot_wavelength_has_rays(k))
        return fail(msg_wavelength_no_rays, n);
    *w = k;
    return 0;
}

// The index the reference fit and the point intensity read for a wavelength index (all
// wavelengths at or beyond the capacity).
int fit_index(int w) { return std::min(w, spot.wavelength_capacity); }

// Largest distance (circle) or larger component (square) of a spot ray from the spot's mean at
// focus f.
double spot_spread(double f, bool circle)
{
    const spot_moments& m = spot.moments;
    double s = 0;
    for (int i = 0; i < spot.ray_count; ++i) {
        const spot_ray_record& r = spot.rays[i];
        double dx, dy;
        // For an afocal lens the spread is measured on the slopes alone and the focus f has no
        // effect.
        if (lens.afo) {
            dx = r.xs - m.mean_xs;
            dy = r.ys - m.mean_ys;
        } else {
            // Each ray is moved along its slope to focus f relative to the mean ray: an offset of
            // 0.01 with a slope difference of 0.1 and f = 0.2 becomes 0.03. A spot without rays
            // gives 0.
            dx = (r.x - m.mean_x) + (r.xs - m.mean_xs) * f;
            dy = (r.y - m.mean_y) + (r.ys - m.mean_ys) * f;
        }
        s = std::max(
            s, circle ? std::sqrt(dx * dx + dy * dy) : std::max(std::fabs(dx), std::fabs(dy)));
    }
    return s;
}

// The frequency of the spot's size in one azimuth: the cut-off while the spot has no size,
// else 2 x 0.225079 / sigma bounded by the cut-off and 10.
double size_frequency(double mean2, double cross, double slope2, double f, double cutoff)
{
    // The mean square of position + f x slope, expanded so that the stored moments suffice for any
    // focus without another pass over the rays; lens.uni converts the length.
    const double sigma2 =
        lens.afo ? slope2 : (mean2 + 2 * f * cross + f * f * slope2) * lens.uni * lens.uni;
    if (sigma2 <= 1e-40) return cutoff;
    // The lower bound is applied last and so wins: sigma = 0.01 gives about 45, which a cut-off of
    // 300 leaves alone, while a cut-off of 5 gives 10.
    return std::max(std::min(2 * 0.22507907903927654 / std::sqrt(sigma2), cutoff), 10.0);
}

// Spline sub-steps of a curve of n points.
int sub_steps(int n) { return n < 21 ? int(std::floor(100.0 / (n - 1) + 0.5)) : 5; }

// The heading's title of the running command; nullptr for none.
int title_message(int command)
{
    const int a0 = arg_integer(0), a1 = arg_integer(1), a3 = arg_integer(3);
    const bool several = std::max(lens.numw, 1) > 1;
    switch (command) {
    case window_command::radial_energy:
        return a0 == 0   ? msg_geometrical_encircled_energy
               : a3 == 1 ? msg_diffraction_encircled_analysis_windows
                         : msg_diffraction_encircled_energy_wv_2;
    case window_command::square_energy: return msg_geometrical_ensquared_energy;
    case window_command::diffraction_radial_energy:
        return a0 == 1 && several ? msg_diffraction_encircled_energy_polychromatic
                                  : msg_diffraction_encircled_energy_wv;
    case window_command::diffraction_square_energy:
        return a0 == 1 && several ? msg_diffraction_ensquared_energy_polychromatic
                                  : msg_diffraction_ensquared_energy_wv;
    case window_command::transfer_function: {
        const double limit = lens.spot_setup_record ? lens.spot_setup_record->sdms : 1000.0;
        // The same test and the same default of 1000 as in diffraction_method, so the heading
        // names the method by which the curves are computed; the two must stay in step.
        const bool diffraction = std::fabs(spot.opd_peak_to_valley) <= limit;
        // The through-focus titles: the first of each pair is for a single wavelength, the second
        // for all. energy_transfer_frame compares against these numbers to decide which values to
        // pass along.
        if (a0 == 1) return a1 == 0 ? (diffraction ? -2331 : -2333) : (diffraction ? -2332 : -2334);
        if (a1 == 0) return diffraction ? msg_diffraction_mtf_wv : msg_geometrical_mtf_wv;
        if (a1 == 1)
            return diffraction ? msg_diffraction_mtf_polychromatic
                               : msg_geometrical_mtf_polychromatic;
        return 0;
    }
    default: return 0;
    }
}

// A curve from the plot's left edge: n samples spaced dx, drawn in the next pen.
int curve(int n, double dx, int steps, double divisor, int orientation, int marker,
          const double* values, double* slope)
{
    gr_pen(-1);
    return draw_sampled_curve(n, 0.0, dx, steps, divisor, orientation, marker, values, slope);
}

// Draws the geometric curve for both shapes. The two commands keep the same settings in different
// argument slots, hence the choices by circle; scale is the radius or full width at the right edge
// of the plot.
int geometric_energy_curves(int command, double scale, double f)
{
    const bool circle = command == window_command::radial_energy;
    int c = arg_integer(circle ? 6 : 2);
    if (c < 1) c = 12;
    c = std::min(c, max_curve_points);
    const bool raw = arg_integer(circle ? 1 : 0) != 0;
    int marker = circle ? arg_integer(9) : 1;
    if (marker == 0) marker = 1;
    std::vector<double> radii, ray_radii, ray_weights;
    if (const int r =
            geometric_energy_distribution(false, c, circle, f, &radii, &ray_radii, &ray_weights);
        r != 0)
        return r;
    // The samples are radii at equal steps of energy fraction: c = 12 gives 13 radii at 0, 1/12,
    // .. 1. The independent variable is therefore the vertical one, and scale divides the radii.
    if (!raw) return curve(c + 1, 1.0 / c, 5, scale, 1, marker, radii.data(), nullptr);
    // the steps of the rays themselves: (radius / scale, cumulative weight / total)
    const std::size_t n = ray_radii.size();
    // Without rays there is no last element to read as the total, so the plot keeps its frame and
    // gets no curve.
    if (n == 0) return 0;
    // The weights are cumulative, so the last one is the total and the final point lies at a
    // fraction of 1.
    const double total = ray_weights.back();
    std::vector<double> xs(n), ys(n);
    for (std::size_t k = 0; k < n; ++k) {
        const double r = circle ? ray_radii[k] : 2 * ray_radii[k];  // square: full widths
        // A scale near zero is multiplied instead of divided by, which keeps the points finite.
        xs[k] = std::fabs(scale) > 1e-40 ? r / scale : r * scale;
        ys[k] = total >= 1e-40 ? ray_weights[k] / total : ray_weights[k];
    }
    gr_pen(-1);
    gr_polygon(xs.data(), ys.data(), int(n), 0);
    return 0;
}

// Draws the diffraction encircled energy for the radial command. The samples span a diameter of 2
// x scale, of which the half from the centre outwards is plotted.
int diffraction_energy_curve(double scale, double f)
{
    int w = 0;
    if (arg_integer(3) == 1) w = max_wavelength_index();
    else if (const int r = wavelength_index(arg_integer(4), &w); r != 0) return r;
    const int centroid = arg_integer(2);
    double dy = 0, dx = 0;
    // Argument 2 at 0 centres the circles on the reference point of the wavefront fit at focus f;
    // otherwise the offset stays 0 and the request's centre setting decides.
    if (centroid == 0) opd_fit_reference_xy(fit_index(w), &dy, &dx, f);
    int n = arg_integer(8);
    if (n < 4) n = 24;
    n = std::min(n, max_curve_points);
    // An even n puts a sample at the centre of the diameter. The cap is even itself, so the
    // increment cannot pass it.
    if (n % 2) ++n;
    std::vector<double> energy;
    const diffraction_energy_request request{.centre = centroid,
                                             .diameter = 2 * scale,
                                             .n = n,
                                             .k = fit_index(w),
                                             .x0 = dx,
                                             .y0 = dy,
                                             .s = f};
    if (const int r = diffraction_encircled_energy(request, &energy); r != 0) return r;
    if (int(energy.size()) < n / 2 + 1) return 0;
    // With n = 24 there are 13 radii spaced 2/24 = 1/12 of the scale, the last at the right edge.
    // The size test above keeps the curve from reading past a shorter result.
    return curve(n / 2 + 1, 2.0 / n, 5, 1.0, 0, 1, energy.data(), nullptr);
}

// The transfer-function wavelength of the running command: all (the polychromatic spot) or
// an index with rays.
struct otf_wavelength {
    // When set, the polychromatic routines are called and w is only the reference wavelength,
    // filled in by transfer_curves.
    bool all = false;
    int w = 0;
};

// The diffraction modulus of one azimuth at frequencies 0, step, .. maximum, and its slope at
// zero frequency.
int diffraction_moduli(const otf_wavelength& ow, int azimuth, double maximum, double step,
                       double dy, double dx, double f, std::vector<double>* values, double* slope)
{
    // The routines return slopes in a vector; the first entry is handed on, or 0 when the vector
    // is empty, so *slope is set on failure too.
    std::vector<double> slope_out;
    double cutoff = 0;
    const otf_request request{.mode = otf_store_modulus,
                              .direction = azimuth,
                              .k = ow.w,
                              .maximum = maximum,
                              .step = step,
                              .dy = dy,
                              .dx = dx,
                              .s = f};
    const int r = ow.all ? diffraction_otf_polychromatic(request, values, &slope_out, &cutoff)
                         : diffraction_otf_wavelength(request, values, &slope_out, &cutoff);
    *slope = slope_out.empty() ? 0.0 : slope_out[0];
    return r;
}

// Diffraction is used while the wavefront error stays within the lens's limit, or 1000 without a
// setup record; beyond it the curves come from the ray geometry.
bool diffraction_method()
{
    const double limit = lens.spot_setup_record ? lens.spot_setup_record->sdms : 1000.0;
    return std::fabs(spot.opd_peak_to_valley) <= limit;
}

// Whether the second azimuth of the diffraction-limited curve is computed: not for a half
// pupil on a lens whose apertures and groups keep it symmetric.
bool second_azimuth(bool full_pupil_only)
{
    // With full_pupil_only a symmetric spot settles it. Without it, a symmetric spot still needs
    // the second azimuth when the lens has apertures or groups.
    if (full_pupil_only) return !spot.symmetric;
    return !(spot.symmetric && !lens_has_apertures_or_groups());
}

// Draws modulation against frequency from 0 to scale at focus f: first the optional
// diffraction-limited curve, then azimuth 1 and azimuth 0. Frequencies are divided by scale to fit
// the unit plot.
int transfer_curves_of_frequency(const otf_wavelength& ow, double scale, double f)
{
    int n = arg_integer(8);
    if (n < 2) n = 21;
    n = std::min(n, max_frequencies);
    // n samples make n - 1 intervals: a scale of 100 with n = 21 gives a frequency step of 5 and a
    // plot step of 0.05.
    const double step = scale / (n - 1), dx_plot = 1.0 / (n - 1);
    const int steps = sub_steps(n);
    const int first_marker = arg_integer(7);
    // A negative marker suppresses the azimuth 1 curve; zero means marker 1. Otherwise azimuth 1
    // uses m and azimuth 0 uses m + 1, as the heading's legend says.
    const bool first_suppressed = first_marker < 0;
    const int m = first_marker <= 0 ? 1 : first_marker;
    const bool erase = graphics_pref_on("Entrance_pup_wvfrnt_coords");
    if (arg_integer(10) != 0) {
        // This flag is shared state of the spot, so it must be cleared before any return, as is
        // done ahead of the error test; left set, later analyses would still see it.
        spot.aberration_free = 1;
        std::vector<double> v0, v1;
        double s0 = 0, s1 = 0;
        int r = diffraction_moduli(ow, 0, scale, step, 0, 0, f, &v0, &s0);
        const bool both = second_azimuth(false);
        if (r == 0 && both) r = diffraction_moduli(ow, 1, scale, step, 0, 0, f, &v1, &s1);
        spot.aberration_free = 0;
        if (r != 0) return r;
        // The higher of the two limit curves is drawn, judged by the fourth sample, which for n =
        // 21 lies at 0.15 of the scale. With fewer than four samples azimuth 0 is taken.
        const bool take_1 = both && v1.size() > 3 && v0.size() > 3 && v1[3] > v0[3];
        std::vector<double>& v = take_1 ? v1 : v0;
        // The slope is per unit of frequency while the plot runs from 0 to 1, so it is multiplied
        // by scale: -0.01 at a scale of 100 becomes -1.
        double slope = (take_1 ? s1 : s0) * scale;
        if (const int d = curve(int(v.size()), dx_plot, steps, 1.0, 0, 7, v.data(), &slope); d != 0)
            return d;
        // The mark goes in after the limit curve, so that the erase ahead of azimuth 1 goes back
        // to this point.
        if (!first_suppressed && erase) gr_set_mark();
    }
    const bool diffraction = diffraction_method();
    double dy = 0, dx = 0;
    // Only the diffraction method needs the reference point; the sampling notice after the loop
    // uses the same point, so it judges the wavefront that was plotted.
    if (diffraction) opd_fit_reference_xy(ow.all ? max_wavelength_index() : ow.w, &dy, &dx, f);
    for (int azimuth : {1, 0}) {
        if (azimuth == 1 && first_suppressed) continue;
        if (azimuth == 1 && erase) gr_erase_to_mark();
        std::vector<double> v;
        double slope = 0;
        int r;
        if (diffraction) {
            r = diffraction_moduli(ow, azimuth, scale, step, dy, dx, f, &v, &slope);
            slope *= scale;
        } else {
            // The geometric routine takes -1 for all wavelengths and is asked for no slope, so the
            // curve is given a starting slope of 0.
            r = geometric_mtf(otf_store_modulus, azimuth, ow.all ? -1 : ow.w, scale, step, f, &v,
                              nullptr);
        }
        if (r != 0) return r;
        const int marker = azimuth == 1 ? m : (first_suppressed ? 1 : m + 1);
        if (const int d = curve(int(v.size()), dx_plot, steps, 1.0, 0, marker, v.data(), &slope);
            d != 0)
            return d;
    }
    // curves of a pupil function that the grid cannot hold are the grid's alias: said so
    if (diffraction)
        picture_sampling_notice(wavefront_sampling_note(
            spot_wavefront_sampling(ow.all ? spot.wavelength_capacity : ow.w, dx, dy, f)));
    return 0;
}

// Draws modulation at one frequency against focus shifts from -scale to +scale, with the same
// order of curves and the same marker rules as the plot against frequency.
int transfer_curves_through_focus(const otf_wavelength& ow, double scale, double frequency)
{
    if (lens.afo) return msg_afocal_graphic;
    int n = arg_integer(9);
    if (n < 2) n = 7;
    n = std::min(n, max_focus_positions);
    // The range is twice the scale: scale = 0.3 with n = 7 gives positions 0.1 apart from -0.3 to
    // 0.3, plotted 1/6 apart.
    const double dz = 2 * scale / (n - 1), dx_plot = 1.0 / (n - 1);
    const int steps = sub_steps(n);
    const int first_marker = arg_integer(7);
    const bool first_suppressed = first_marker < 0;
    const int m = first_marker <= 0 ? 1 : first_marker;
    auto draw = [&](std::vector<double>& v, int marker) {
        return curve(int(v.size()), dx_plot, steps, 1.0, 0, marker, v.data(), nullptr);
    };
    if (arg_integer(10) != 0) {
        spot.aberration_free = 1;
        std::vector<double> v0, v1, through;
        double s0 = 0, s1 = 0;
        // Maximum and step are both the frequency, so the result holds two samples, zero and the
        // frequency itself; element 1 is the one compared to choose the azimuth.
        int r = diffraction_moduli(ow, 0, frequency, frequency, 0, 0, 0, &v0, &s0);
        const bool both = second_azimuth(!ow.all);
        if (r == 0 && both) r = diffraction_moduli(ow, 1, frequency, frequency, 0, 0, 0, &v1, &s1);
        const int azimuth = both && v1.size() > 1 && v0.size() > 1 && v1[1] > v0[1] ? 1 : 0;
        // The limit flag has to stay set through this call as well, since it computes the curve
        // that is drawn with marker 7.
        if (r == 0)
            r = through_focus_otf(false, ow.all, true, azimuth, ow.w, frequency, scale, dz,
                                  &through);
        spot.aberration_free = 0;
        if (r != 0) return r;
        if (const int d = draw(through, 7); d != 0) return d;
    }
    const bool diffraction = diffraction_method();
    for (int azimuth : {1, 0}) {
        if (azimuth == 1 && first_suppressed) continue;
        std::vector<double> v;
        if (const int r = through_focus_otf(false, ow.all, diffraction, azimuth, ow.w, frequency,
                                            scale, dz, &v);
            r != 0)
            return r;
        if (const int d = draw(v, azimuth == 1 ? m : (first_suppressed ? 1 : m + 1)); d != 0)
            return d;
    }
    return 0;
}

// The meaning of v follows argument 0: a focus shift for curves against frequency (0), a frequency
// for curves through focus (1). Another kind draws nothing and returns 0.
int transfer_curves(double scale, double v)
{
    const int kind = arg_integer(0);
    otf_wavelength ow;
    if (kind == 0) {
        ow.all = arg_integer(1) == 1;
        // Curves against frequency for all wavelengths need a spot that was traced in all of them,
        // so the command stops here with a message otherwise.
        if (ow.all && !spot.polychromatic) return msg_all_wavelengths_needed;
    } else {
        ow.all = arg_integer(1) != 0;
    }
    if (ow.all) ow.w = spot.reference_wavelength;
    else if (const int r = wavelength_index(arg_integer(2), &ow.w); r != 0) return r;
    if (kind == 0) return transfer_curves_of_frequency(ow, scale, v);
    if (kind == 1) return transfer_curves_through_focus(ow, scale, v);
    return 0;
}

}  // namespace

// Draws the heading, axes and numbers, and leaves the plot's unit square as the world window for
// the curves. It takes command and arguments from the dispatcher, so these must be the running
// command's. v is the focus shift, or the frequency for through-focus curves.
void energy_transfer_frame(double v)
{
    const int command = dispatcher.current_command;
    const bool energy = is_energy(command);
    const bool through_focus = command == window_command::transfer_function && arg_integer(0) == 1;
    int L = 0;
    if (command == window_command::transfer_function) L = arg_integer(2);
    else if (command == window_command::radial_energy) L = arg_integer(4);
    else L = arg_integer(1);
    // Without a wavelength number the heading names the one really used: the reference ray's for
    // the FFT energy commands, the spot's for the others. Both are indices, so 1 is added.
    if (L == 0)
        L = energy && command != window_command::radial_energy &&
                    command != window_command::square_energy
                ? reference_ray.wvn + 1
                : spot.reference_wavelength + 1;
    const int k_arg = command == window_command::transfer_function ? arg_integer(7) : 1;
    const int k = k_arg <= 0 ? 1 : k_arg;
    const bool labels = graphics_pref_on("Graphics_labels");
    const bool titles = labels || (command == window_command::transfer_function && k_arg < 0);

    if (graphics_pref_on("Graphics_autoclear")) gr_begin(1);
    if (labels) {
        world_window(0, 1, 0, 1);
        gr_end_picture();
        gr_move(0, 0.88);
        gr_draw(1, 0.88);
        gr_move(0.6, 1);
        gr_draw(0.6, 0.88);
        // notes go between the strip and the plot's top edge (at 0.8), right of the y labels
        gr_note_room(0.16, 0.99, 0.806, 0.874);
        const std::string fby = plot_number(reference_ray.fby, 5),
                          fbx = plot_number(reference_ray.fbx, 5),
                          fbz = plot_number(reference_ray.fbz, 5);
        // the right cell's two lines: the markers (or the focus shift) under the field point
        if (energy) {
            // An energy plot shows the focus here; a transfer function shows its marker numbers,
            // from 9 on as letters: k = 9 gives i and j, as 9 + 96 is the code of i. The cap at
            // 126 keeps the codes printable.
            heading_line_message(0.6, 1, 0.9, 0, msg_focus, plot_number(heading_dz(v), 6).c_str());
        } else if (k < 9) {
            heading_line_message(0.6, 1, 0.9, 0, msg_marker_legend, k, k + 1, 7);
        } else {
            heading_line_message(0.6, 1, 0.9, 0, msg_marker_legend_letters,
                                 char(std::min(k + 96, 126)), char(std::min(k + 97, 126)), 7);
        }
        // Through focus there is no single focus shift to print, since v is then a frequency; it
        // appears in the title instead.
        if (energy || arg_integer(0) == 1)
            heading_line_message(0.6, 1, 0.95, 0, msg_energy_transfer_field_point, fby.c_str(),
                                 fbx.c_str(), fbz.c_str());
        else
            heading_line_message(0.6, 1, 0.95, 0, msg_field_frequency, fby.c_str(), fbx.c_str(),
                                 plot_number(heading_dz(v), 5).c_str());
        // the title, 0.9 high when long, in the left cell
        const std::string title = picture_title();
        const double title_height = title.size() > 36 ? 0.9 : 0.0;
        const int t = title_message(command);
        // These two lists say which messages take the wavelength number and which take v. A new
        // title must join the lists that match its placeholders, or it is formatted with the wrong
        // arguments.
        const bool wavelength_named = t == -2273 || t == -2331 || t == -2333 || t == -2245 ||
                                      t == -2244 || t == -2370 || t == -2368;
        const bool with_value = t == -2331 || t == -2332 || t == -2333 || t == -2334;
        const std::string value = plot_number(v, t == -2332 ? 6 : 7);
        if (t != 0) {
            if (with_value && wavelength_named)
                heading_cell_message(0, 0.6, title_height, t, title.c_str(), value.c_str(), L);
            else if (with_value)
                heading_cell_message(0, 0.6, title_height, t, title.c_str(), value.c_str());
            else if (wavelength_named)
                heading_cell_message(0, 0.6, title_height, t, title.c_str(), L);
            else heading_cell_message(0, 0.6, title_height, t, title.c_str());
        }
    }
    // The plot is the square from 0 to 1 with margins for the numbers. The window is set before
    // the axes test, so curves land correctly with the axes turned off too.
    world_window(-0.2, 1.15, -0.2, 1.3);
    if (!graphics_pref_on("Graphics_axes")) return;
    const double t = through_focus ? 0.25 : 0.2;
    // This window is the plot's own shifted by 1, so the range -1 to 0 covers the same square with
    // its zero at the top right corner. The two plot_axes calls thus start from opposite corners.
    world_window(-1.2, 0.15, -1.2, 0.3);
    plot_axes(-1, 0, -1, 0, t, 0.01);
    world_window(-0.2, 1.15, -0.2, 1.3);
    plot_axes(0, 1, 0, 1, t, 0.01);
    // The scale comes from the preference, not from a parameter, so it has to be in place before
    // the frame is drawn; that is why the callers store a given scale there.
    const double scale = graphics_pref("Graphics_current_scale");
    const int ticks = through_focus ? 4 : 5;
    for (int i = 0; i <= ticks; ++i) {
        const double x = i * t;
        // Through focus the numbers are centred: a scale of 0.2 gives -0.2, -0.1, 0, 0.1, 0.2.
        // Otherwise they start at 0: a scale of 50 gives 0, 10, .. 50.
        const double value = through_focus ? (i - 2) * 0.5 * scale : x * scale;
        text_at(x, 0, 26);
        gr_print_message(msg_energy_transfer_number, plot_number(value, 3).c_str());
    }
    if (titles) {
        int m;
        if (command == window_command::square_energy ||
            command == window_command::diffraction_square_energy)
            m = lens.afo ? msg_angular_half_width : msg_full_width_analysis_windows;
        else if (energy) m = lens.afo ? msg_angular_radius : msg_report_psf_page_radius;
        else if (through_focus) m = msg_focus_shift;
        else m = lens.afo ? msg_angular_frequency_cycles_mr : msg_spatial_frequency_cycles_mm;
        text_at(0.5, 0, 86);
        gr_print_message(m);
    }
    for (int i = 0; i <= ticks; ++i) {
        const double y = i * t;
        text_at(0, y, 38);
        gr_print_message(msg_energy_transfer_number, plot_number(y, 3).c_str());
    }
    if (titles) {
        text_at(0, 0.5, 164, -90);
        gr_print_message(energy ? msg_energy_fraction : msg_modulation);
    }
}

// Picks the curve by command and, for the radial one, by argument 0: 0 geometric, 1 diffraction.
// The picture is updated after a failure as well, so the frame already drawn shows.
int energy_transfer_curves(double scale, double v)
{
    const int command = dispatcher.current_command;
    int r = 0;
    if (command == window_command::radial_energy && arg_integer(0) == 0) {
        r = geometric_energy_curves(command, scale, v);
    } else if (command == window_command::square_energy) {
        r = geometric_energy_curves(command, scale, v);
    } else if (command == window_command::radial_energy && arg_integer(0) == 1) {
        r = diffraction_energy_curve(scale, v);
    } else if (command == window_command::transfer_function) {
        r = transfer_curves(scale, v);
    }
    gr_update(0);
    return r;
}

// Settles scale and focus, fills the regeneration record, then draws frame and curves. For the
// transfer function through focus, f carries the frequency instead of a focus shift.
int energy_transfer_window()
{
    const int command = dispatcher.current_command;
    const int numw = std::max(lens.numw, 1);
    const int kind = arg_integer(0);
    // the arguments that do not apply stay out of the captured text, so that it replays
    if (command == window_command::transfer_function) {
        if (arg_integer(1) == 1) arg_leave_out(2);
        // Each kind has its own focus or frequency, scale and sample count: curves against
        // frequency read 3, 5 and 8, curves through focus 4, 6 and 9, so the other kind's slots
        // are dropped.
        const int of_frequency[] = {4, 6, 9}, through_focus[] = {3, 5, 8};
        for (int i : kind == 1 ? through_focus : of_frequency) arg_leave_out(i);
    } else if (command == window_command::radial_energy && kind == 0) {
        for (int i : {2, 3, 4, 8}) arg_leave_out(i);
    }
    analysis_road road;
    // The command text is captured here, so the arguments must be left out before this call and
    // changed only after it. The spot data read below are valid only once it succeeds.
    if (const int r = analysis_road_begin(road, true); r != 0) return r;

    double scale = 0, f = 0;
    int window_command = 0, count = 0;
    const char* title = nullptr;
    value_record records[14];
    for (value_record& rec : records) rec = int_record(0, false);
    bool store = road.owns;

    if (command == window_command::radial_energy) {
        // With a single wavelength the request for all becomes the reference wavelength, so that
        // the heading and the curve agree.
        if (arg_integer(3) == 1 && numw < 2) arg_set_int(3, 0), arg_set_int(4, 0);
        f = frame_dz(arg_double(5));
        if (kind == 1) {
            int w = spot.reference_wavelength;
            if (arg_integer(3) != 1 && arg_integer(4) >= 1) w = arg_integer(4) - 1;
            double s = arg_double(7);
            // The argument is a diameter and the plot needs a radius, hence the half: 0.04 gives
            // 0.02 before rounding. Zero, negative and not-a-number values fall back to five Airy
            // radii.
            if (!(s > 0)) s = 5 * spot_airy_radius(w);
            scale = nice_plot_scale(0.5 * s, 1);
            // The diffraction curve of this command has no window command of its own here, so no
            // regeneration record is stored.
            store = false;
        } else if (kind == 0) {
            // Both geometric shapes regenerate through one window command: slot 0 tells circle (2)
            // from square (3), and slots 2 to 5 hold the same settings in the same order for both.
            records[0] = int_record(2, true);
            records[2] = int_record(arg_integer(1), true);
            records[3] = int_record(arg_integer(6), true);
            records[4] = real_record(arg_double(5), true);
            records[5] = real_record(arg_double(7), true);
            count = 6, window_command = anagraphics_command::geometric_energy_window;
            title = "Geometrical Energy Distribution";
            if (arg_double(7) >= 1e-40) {
                scale = arg_double(7);
                graphics_pref_set("Graphics_current_scale", scale);
            } else {
                scale = nice_plot_scale(spot_spread(f, true), 1);
            }
        } else {
            store = false;
        }
    } else if (command == window_command::square_energy) {
        f = frame_dz(arg_double(1));
        records[0] = int_record(3, true);
        records[2] = int_record(arg_integer(0), true);
        records[3] = int_record(arg_integer(2), true);
        records[4] = real_record(arg_double(1), true);
        records[5] = real_record(arg_double(3), true);
        count = 6, window_command = anagraphics_command::geometric_energy_window;
        title = "Geometrical Energy Distribution";
        if (arg_double(3) >= 1e-40) {
            scale = arg_double(3);
            graphics_pref_set("Graphics_current_scale", scale);
        } else {
            // spot_spread returns a half width for a square while the axis shows full widths,
            // hence the factor 2: 0.012 becomes 0.024 before rounding.
            scale = nice_plot_scale(2 * spot_spread(f, false), 1);
        }
    } else if (command == window_command::transfer_function) {
        records[0] = int_record(kind, true);
        records[1] = int_record(arg_integer(1), true);
        // A wavelength number is kept only when a single wavelength was asked for. The records are
        // filled before the arguments are adjusted below, so they hold the values as given.
        if (arg_integer(1) == 0) records[2] = int_record(arg_integer(2), true);
        records[3] = int_record(1, true);
        if (kind == 1) {
            records[8] = real_record(arg_double(4), true);
            records[9] = real_record(arg_double(6), true);
            records[12] = int_record(arg_integer(9), true);
        } else {
            records[5] = real_record(arg_double(3), true);
            records[6] = real_record(arg_double(5), true);
            records[11] = int_record(arg_integer(8), true);
        }
        records[13] = int_record(arg_integer(10), true);
        count = 14, window_command = anagraphics_command::transfer_function_window;
        title = "Transfer Function";
        if (arg_integer(1) == 1 && numw < 2) arg_set_int(1, 0), arg_set_int(2, 0);
        const int w = spot.reference_wavelength;
        // The cut-off arrays may be absent; 0 then stands in, and size_frequency falls back on its
        // lower bound for a spot that has a size.
        const double cx = spot.cutoff_x ? spot.cutoff_x[w] : 0,
                     cy = spot.cutoff_y ? spot.cutoff_y[w] : 0;
        if (kind == 0) {
            f = frame_dz(arg_double(3));
            // A mean square about the reference ray is the variance plus the squared mean: a
            // variance of 0.0001 with a mean of 0.01 gives 0.0002. The cross terms are extended in
            // the same way.
            const spot_moments& m = spot.moments;
            // second moments about the reference ray
            const double ny =
                size_frequency(m.var_y + m.mean_y * m.mean_y, m.cov_y_ys + m.mean_y * m.mean_ys,
                               m.var_ys + m.mean_ys * m.mean_ys, f, cy);
            const double nx =
                size_frequency(m.var_x + m.mean_x * m.mean_x, m.cov_x_xs + m.mean_x * m.mean_xs,
                               m.var_xs + m.mean_xs * m.mean_xs, f, cx);
            if (arg_double(5) > 1e-40) {
                scale = arg_double(5);
                graphics_pref_set("Graphics_current_scale", scale);
            } else {
                // The axis follows the azimuth that reaches the higher frequency, so both curves
                // fit on it.
                scale = nice_plot_scale(std::max(nx, ny), 2);
            }
        } else if (kind == 1) {
            double nu = arg_double(4);
            // The frequency is looked up in steps: the argument, then the lens's setup value or
            // 25. If that is still zero or negative, a tenth of the rounded smaller cut-off is
            // used.
            if (std::fabs(nu) < 1e-40)
                nu = lens.spot_setup_record ? lens.spot_setup_record->sdtf : 25.0;
            if (nu < 1e-40) nu = 0.1 * nice_plot_scale(std::min(cx, cy), 10);
            f = nu;
            if (arg_double(6) > 1e-40) {
                scale = arg_double(6);
                graphics_pref_set("Graphics_current_scale", scale);
            } else {
                // The automatic focus range shrinks as frequency and aperture grow: lens.uni = 1,
                // a frequency of 50 and an aperture of 0.1 give 1 / 5 = 0.2 before rounding.
                scale = nice_plot_scale(1 / (lens.uni * nu * spot_working_aperture(w)), 3);
            }
        }
    } else {
        return 0;
    }

    // The frame comes first because it may clear the picture and sets the world window in which
    // the curves are drawn.
    energy_transfer_frame(f);
    int result = energy_transfer_curves(scale, f);
    // Running out of memory leaves the window without a new record or title; other failures still
    // go on to store them for an owned window.
    if (result == msg_no_memory) return result;
    if (store && window_command) analysis_road_finish(road, window_command, count, records, title);
    return result;
}
