// Field curves, distortion, lateral colour and longitudinal aberration of the Ray Analysis
// window. The chief rays of the field points are the reference rays of those points, aimed at
// the centre of the stop; the stored reference-ray request is put back afterwards.
#include "anagraphics/windows/field_curves.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "anagraphics/label_block.h"
#include "anagraphics/plot_helpers.h"
#include "anagraphics/windows/ray_analysis.h"
#include "anagraphics/window_frame.h"
#include "lens/lens_data.h"
#include "lens/optimisation_services.h"
#include "lens/surface_record.h"
#include "output/graphics_context.h"
#include "raytrace/evaluation/aiming.h"
#include "raytrace/image_eval.h"
#include "raytrace/ray_record.h"
#include "raytrace/ray_start.h"
#include "raytrace/surface_step.h"
#include "runtime/command_args.h"
#include "runtime/dispatch.h"
#include "runtime/messages.h"
#include "runtime/result_codes.h"
#include "messages/analysis_windows.h"

namespace {

// The stored reference-ray request and wavelength, put back when a run ends.
struct saved_reference {
    // The members take their values when the object is created, so it must be declared before the
    // first change to the request, the wavelength or the reference ray.
    int fds = trr_fds, fpt = trr_fpt, wav = lens.wav;
    double fby = trr_fby, fbx = trr_fbx, fbz = trr_fbz, fyrf = trr_fyrf, fxrf = trr_fxrf;
    ~saved_reference()
    {
        // The request and wavelength go back first, because the retrace works from them and leaves
        // the reference ray matching the restored request.
        trr_fds = fds, trr_fpt = fpt, trr_fby = fby, trr_fbx = fbx, trr_fbz = fbz;
        trr_fyrf = fyrf, trr_fxrf = fxrf;
        lens.wav = wav;
        reference_ray.wvn = wav;
        retrace_stored_ray();
    }
};

// The chief ray of fractional object height fby at wavelength w; false when it failed.
bool chief_ray(double fby, int w)
{
    // Overwrites the shared reference ray and lens.wav, so callers hold a saved_reference while
    // they use it and read their results from reference_ray before the next call.
    ray_record& ref = reference_ray;
    lens.wav = ref.wvn = w;
    ref.fbx = ref.fbz = 0;
    ref.fby = fby;
    ref.ep_map = ref.xp_map = 0;
    // Both tests are needed: the aiming can report a failure of its own, and the ray can carry an
    // error.
    return aim_ray(0, 0, trace_mode::reference) == 0 && ref.err == 0;
}

// The four lists run in parallel and are indexed together in draw_curves, so a curve must add one
// entry to each. A pen below 0 asks for gr_pen(-1) before the curve; 0 keeps the pen of the
// previous one.
struct curve_set {
    std::vector<std::vector<double>> values;  // one row per curve
    std::vector<int> markers, pens, styles;
};

// At least 6 points also keeps the n - 1 that divides the field and pupil steps well away from 0.
int points_of_fan() { return std::clamp(lens.fanr, 6, max_fan_rays); }

// Must run before field_plot_header, which prints the end labels from Graphics_current_scale. A
// given scale is taken as it stands; otherwise the largest magnitude over all curves, or
// floor_value if that is larger, is rounded by nice_plot_scale. Points whose ray failed hold 0 and
// do not widen the scale.
double picture_scale(double given, const curve_set& c, double floor_value)
{
    if (given > 1e-40) {
        graphics_pref_set("Graphics_current_scale", given);
        return given;
    }
    double largest = 0;
    for (const auto& row : c.values)
        for (double v : row) largest = std::max(largest, std::fabs(v));
    return nice_plot_scale(std::max(largest, floor_value), 1);
}

// Draws the curves across (value / scale) and up (0 to 1); 0 or the failure of a curve.
int draw_curves(const curve_set& c, double scale, bool mark)
{
    // The first failing curve ends the loop, but the line style is still reset for whatever is
    // drawn next.
    int result = 0;
    for (std::size_t k = 0; k < c.values.size() && result == 0; ++k) {
        if (c.pens[k] < 0) gr_pen(-1);
        gr_line_style(c.styles[k]);
        const int n = int(c.values[k].size());
        // The points are spread evenly over the height: with n = 11 the step is 0.1 and the last
        // one lands on 1.
        result = draw_sampled_curve(n, 0, 1.0 / (n - 1), 5, scale, 1, c.markers[k],
                                    c.values[k].data(), nullptr);
    }
    gr_line_style(0);
    if (mark && graphics_pref_on("Graphics_labels")) gr_update(0);
    return result;
}

// Turns the outcome of a run into the handler's result. A failed ray or curve returns before the
// records are passed on, although the picture has been drawn by then. A failed ray takes
// precedence over a curve failure.
int finish(const analysis_road& road, int command, int mode, double scale_arg, int result,
           bool failed)
{
    if (failed) return msg_ray_failed;
    if (result != 0) return fail(result);
    value_record records[10];
    // Each slot needs its type even when it is not kept: 0 to 3 are integers, 4 to 9 reals.
    for (int i = 0; i < 10; ++i)
        records[i] = i >= 4 && i <= 9 ? real_record(0, false) : int_record(0, false);
    // The form number follows the order of the command numbers, with field_curves itself giving 4.
    const int form = command - anagraphics_command::field_curves + 4;
    records[0] = int_record(form, true);
    // Lateral colour has no wavelength mode, so its slot stays unkept.
    if (command != anagraphics_command::lateral_color) records[2] = int_record(mode, true);
    records[9] = real_record(scale_arg, true);
    analysis_road_finish(road, anagraphics_command::ray_analysis_window, 10, records,
                         "Ray Analysis");
    return 0;
}

}  // namespace

// Expects the scale to be settled and the saved_reference to have ended: the labels read
// Graphics_current_scale, and the titles read lens.wav, which the chief rays change during a run.
void field_plot_header(int command, int mode)
{
    if (graphics_pref_on("Graphics_autoclear")) gr_begin(1);
    view_record unit{0, 1, 0, 1, 0};
    gr_window(1, 2, &unit);
    if (graphics_pref_on("Graphics_labels")) {
        gr_end_picture();
        gr_move(0, 0.88);
        gr_draw(1, 0.88);
        // Distortion at one wavelength needs no legend, so its title takes the full width and the
        // divider is left out.
        const bool single = command == anagraphics_command::distortion && mode == 0;
        if (!single) {
            gr_move(0.75, 1.0);
            gr_draw(0.75, 0.88);
        }
        const std::string T = picture_title();
        int first = 0, count = 1;
        wavelength_range(mode, &first, &count);
        const std::string legend = wavelength_legend(count);
        // the title in the wide cell, the markers or the wavelengths' legend in the narrow one
        // (a legend of several lines stands in the middle of the strip)
        switch (command) {
        case anagraphics_command::field_curves:
            heading_cell_message(0.75, 1, 0, msg_field_curves_field_markers, 1, 2);
            if (mode == 0)
                heading_cell_message(0, 0.75, 0, msg_field_title, T.c_str(), lens.wav + 1);
            else heading_cell_message(0, 0.75, 0, msg_field_title_all, T.c_str());
            break;
        case anagraphics_command::distortion:
            if (single) {
                heading_cell_message(0, 1, 0, msg_distortion_title, T.c_str(), lens.wav + 1);
            } else {
                heading_line_message(0.75, 1, 0.925, 0, msg_page_text, legend.c_str());
                heading_cell_message(0, 0.75, 0, msg_distortion_title_all, T.c_str());
            }
            break;
        case anagraphics_command::lateral_color:
            heading_cell_message(0.75, 1, 0, msg_colour_markers, 1, 2);
            heading_cell_message(0, 0.75, 0, msg_colour_title, T.c_str());
            break;
        default:
            heading_line_message(0.75, 1, 0.925, 0, msg_page_text, legend.c_str());
            heading_cell_message(0, 0.75, 0, msg_longitudinal_title, T.c_str());
            break;
        }
    }
    // Curves occupy -1 .. 1 across and 0 .. 1 up. The top of the field axis lies at 1.05 / 1.25 =
    // 0.84 of the height, just under the heading strip at 0.88.
    view_record panel{-1.5, 1.5, -0.05, 1.2, 0};
    gr_window(1, 2, &panel);
    if (graphics_pref_on("Graphics_axes")) {
        plot_axes(-1, 1, 0, 1, 0, 0);
        // The curves are divided by the scale, so the axis ends at -1 and 1 stand for -s and s.
        const double s = graphics_pref("Graphics_current_scale");
        gr_move(-1, 0);
        gr_text_style(44, 0);
        gr_print_message(msg_energy_transfer_number, plot_number(-s, 0).c_str());
        gr_move(1, 0);
        gr_text_style(44, 0);
        gr_print_message(msg_energy_transfer_number, plot_number(s, 0).c_str());
    }
}

// Traces one chief ray per field point and wavelength and plots the two field-curve values that
// the reference ray carries. The rays run inside a block so that the stored reference is back
// before the scale and heading are worked out.
int field_curves_window()
{
    const int mode = arg_integer(0);
    const double scale_arg = arg_double(1);
    analysis_road road;
    if (const int r = analysis_road_begin(road, false); r != 0) return r;
    const int n = points_of_fan();
    const double F = max_field_fraction();
    int first = 0, count = 1;
    wavelength_range(mode, &first, &count);
    curve_set c;
    bool failed = false;
    {
        const saved_reference keep;
        for (int k = 0; k < count; ++k) {
            std::vector<double> tan(n), sag(n);
            for (int i = 0; i < n; ++i) {
                // The field runs from 0 to F in equal steps: with F = 1 and n = 11 the points are
                // 0, 0.1 .. 1. A failed point keeps 0 and the run goes on, to be reported by
                // finish.
                if (chief_ray(i * F / (n - 1), first + k)) {
                    tan[i] = reference_ray.daux;
                    sag[i] = reference_ray.dyt;
                } else {
                    failed = true;
                }
            }
            const bool single = mode == 0;
            c.values.push_back(tan), c.markers.push_back(1);
            // For several wavelengths the line style tells them apart, repeating after five. The
            // second curve of a pair then keeps the pen of the first; for a single wavelength both
            // are solid and each asks for its own pen.
            c.pens.push_back(-1), c.styles.push_back(single ? 0 : k % 5);
            c.values.push_back(sag), c.markers.push_back(2);
            c.pens.push_back(single ? -1 : 0), c.styles.push_back(single ? 0 : k % 5);
        }
    }
    const double scale = picture_scale(scale_arg, c, 0);
    field_plot_header(anagraphics_command::field_curves, mode);
    const int r = draw_curves(c, scale, false);
    return finish(road, anagraphics_command::field_curves, mode, scale_arg, r, failed);
}

// The axial chief ray at the image and the rates of its image point and slope by the field,
// from which the ideal image of a field point follows.
struct axial_chief {
    double x0 = 0, y0 = 0, z0 = 0, k0 = 0, l0 = 0, m0 = 1;
    double rate_x = 0, rate_y = 0, rate_slope = 0;  // dX/dfby, dY/dfby, d(L/M)/dfby
};

// On a curved image surface the ideal image is where the ideal ray meets it: the ray that
// leaves the image plane at the ideal height with the ideal slope, traced from the surface
// before the image onto the image surface. False when that ray fails.
bool ideal_point_on_image(const axial_chief& a, double t, int w, double* y, double* z)
{
    // Needs a surface before the image, which the caller ensures by requiring imsnbr of at least
    // 2.
    const int before = lens.imsnbr - 1;
    ray_record ray{};
    ray.mode = trace_mode::auxiliary;
    ray.wvn = w;
    // This first trace serves to bring the record properly to the surface before the image; its
    // position and direction are then replaced by those of the ideal ray.
    start_ray_at_object(&ray, nullptr);
    while (ray.err == 0 && ray.sfc < before) trace_to_next_surface(&ray, nullptr);
    if (ray.err != 0 || ray.sfc != before) return false;
    ray.x = a.x0 + t * a.rate_x;
    ray.y = a.y0 + t * a.rate_y;
    // Moves the height origin from the image to the vertex of the surface before it, since the
    // next step starts from that surface's coordinates.
    ray.z = a.z0 + surfaces[before].th + surfaces[lens.imsnbr].th;
    const double ax = atan2_safe(a.k0, a.m0);
    // The argument is l0 + t * m0 * rate_slope over m0, which is the axial slope plus t times its
    // rate. With l0 = 0, m0 = 1, a rate of 0.2 and t = 0.5 the ideal slope is 0.1.
    const double ay = atan2_safe(a.l0 + t * a.m0 * a.rate_slope, a.m0);
    angles_to_direction_cosines(ax, ay, &ray.k, &ray.l, &ray.m);
    trace_to_next_surface(&ray, nullptr);
    // On failure the outputs are left untouched, so the caller must not use them.
    if (ray.err != 0) return false;
    *y = ray.y;
    *z = ray.z;
    return true;
}

// The distortion on a curved image: the distance of the real from the ideal point in the
// y-z plane against the ideal point's distance from the vertex, negative when the real point
// lies nearer the vertex.
double curved_image_distortion(double real_y, double real_z, double ideal_y, double ideal_z)
{
    const double ideal2 = ideal_y * ideal_y + ideal_z * ideal_z;
    // An ideal point at the vertex gives no distance to compare with; the distortion is taken as
    // 0.
    if (ideal2 <= 1e-40) return 0;
    // In percent. An ideal point at (10, 0) and a real one at (9.9, 0) give 100 * 0.1 / 10 = 1,
    // returned as -1 because the real point is nearer the vertex.
    const double d = 100 * std::hypot(real_y - ideal_y, real_z - ideal_z) / std::sqrt(ideal2);
    return real_y * real_y + real_z * real_z < ideal2 ? -d : d;
}

// Compares each real chief ray with an ideal image point extrapolated from the axial chief ray and
// its derivatives by the field. Flat images compare heights, afocal systems slopes, and curved
// images points on the surface itself.
int distortion_window()
{
    const int mode = arg_integer(0);
    const double scale_arg = arg_double(1);
    analysis_road road;
    if (const int r = analysis_road_begin(road, false); r != 0) return r;
    const int n = points_of_fan();
    const double F = max_field_fraction();
    // In this case the field fraction scales an angle, not a height, and the ideal image grows
    // with the tangent of that angle.
    const bool angles = lens.warm && lens.rfs >= 2 && surfaces[0].th > 9.9e7;
    double T = std::tan(lens.ang);
    // T divides the tangents below; 1 stands in when the field angle is 0.
    if (std::fabs(T) < 1e-40) T = 1.0;
    // Tested before lens.epxy is changed, so this return has nothing to put back.
    if (angles && std::fabs(lens.ang * F) > 3.14159265358979323846 / 2) return msg_beyond_ninety;
    int first = 0, count = 1;
    wavelength_range(mode, &first, &count);
    curve_set c;
    bool failed = false;
    const uint8_t epxy = lens.epxy;
    // Changed for the whole run and put back after the block. There is no return in between; one
    // added there would leave the lens altered.
    lens.epxy = 1;
    const bool curved_image = !lens.afo && surfaces[lens.imsnbr].srftyp > 0 && lens.imsnbr >= 2;
    {
        const saved_reference keep;
        for (int k = 0; k < count; ++k) {
            std::vector<double> d(n, 0.0);
            const int w = first + k;
            lens.wav = reference_ray.wvn = w;
            reference_ray.fbx = reference_ray.fby = reference_ray.fbz = 0;
            reference_ray.ep_map = reference_ray.xp_map = 0;
            // The derivative mode is needed here, as the rates by the field come from it. If this
            // ray fails, the whole curve of this wavelength stays 0.
            if (aim_ray(0, 0, trace_mode::reference_derivatives) != 0 || reference_ray.err != 0) {
                failed = true;
            } else {
                const ray_differential& dfby = ray_differentials[diff_fby];
                const double M = reference_ray.m;
                // The change of image height per unit of field or, for an afocal system, of the
                // slope l / m by the quotient rule: (m * dl - l * dm) / m^2.
                const double rate = lens.afo
                                        ? (std::fabs(M) > 1e-40
                                               ? (M * dfby.dl - reference_ray.l * dfby.dm) / (M * M)
                                               : 0.0)
                                        : dfby.dy;
                const double y0 =
                    lens.afo ? (std::fabs(M) > 1e-40 ? reference_ray.l / M : 0.0) : reference_ray.y;
                axial_chief a;
                // Copied now because the chief rays below overwrite reference_ray.
                a.x0 = reference_ray.x, a.y0 = reference_ray.y, a.z0 = reference_ray.z;
                a.k0 = reference_ray.k, a.l0 = reference_ray.l, a.m0 = M;
                a.rate_x = dfby.dx, a.rate_y = dfby.dy;
                a.rate_slope = std::fabs(M) > 1e-40
                                   ? (M * dfby.dl - reference_ray.l * dfby.dm) / (M * M)
                                   : 0.0;
                for (int i = 0; i < n; ++i) {
                    // The small offset keeps the first point off the axis, where the ideal height
                    // is 0 and the ratio undefined. With F = 1 and n = 11 the points are 0.0001,
                    // 0.1001 .. 1.0001.
                    const double fby = 0.0001 + i * F / (n - 1);
                    if (!chief_ray(fby, w)) {
                        failed = true;
                        continue;
                    }
                    // The ideal field relative to the full field. At a field angle of 45 degrees,
                    // half the field gives tan(22.5) / tan(45) = 0.414 instead of 0.5.
                    const double t = angles ? std::tan(lens.ang * fby) / T : fby;
                    if (curved_image) {
                        // The real point is taken out of the shared record before the ideal one is
                        // traced.
                        const double ry = reference_ray.y, rz = reference_ray.z;
                        double iy = 0, iz = 0;
                        if (!ideal_point_on_image(a, t, w, &iy, &iz)) {
                            failed = true;
                            continue;
                        }
                        d[i] = curved_image_distortion(ry, rz, iy, iz);
                        continue;
                    }
                    const double H = t * rate;
                    const double m = reference_ray.m;
                    const double y = lens.afo ? (std::fabs(m) > 1e-40 ? reference_ray.l / m : 0.0)
                                              : reference_ray.y;
                    // Percent of the ideal height, measured from the axial image point: with H =
                    // 10 and a real height of 9.8 the distortion is -2.
                    d[i] = std::fabs(H) <= 1e-40 ? 0.0 : 100 * ((y - y0) - H) / H;
                }
            }
            c.values.push_back(d), c.markers.push_back(wavelength_marker(w + 1));
            c.pens.push_back(-1), c.styles.push_back(0);
        }
    }
    lens.epxy = epxy;
    // The floor of 1e-8 gives a lens with no distortion a nonzero scale to divide by.
    const double scale = picture_scale(scale_arg, c, 1e-8);
    field_plot_header(anagraphics_command::distortion, mode);
    const int r = draw_curves(c, scale, false);
    return finish(road, anagraphics_command::distortion, mode, scale_arg, r, failed);
}

// Traces the chief rays at the first three wavelengths over the same field points and plots two
// height differences. The wavelength count is checked before the road begins.
int lateral_color_window()
{
    const double scale_arg = arg_double(0);
    if (lens.numw < 3) return fail(msg_three_wavelengths);
    analysis_road road;
    if (const int r = analysis_road_begin(road, false); r != 0) return r;
    const int n = points_of_fan();
    const double F = max_field_fraction();
    std::vector<std::vector<double>> height(3, std::vector<double>(n, 0.0));
    bool failed = false;
    {
        const saved_reference keep;
        for (int w = 0; w < 3; ++w)
            for (int i = 0; i < n; ++i) {
                if (!chief_ray(i * F / (n - 1), w)) {
                    failed = true;
                    continue;
                }
                const double m = reference_ray.m;
                // An afocal system has no image height, so the slope of the ray takes its place; a
                // vanishing m gives 0 rather than a division by zero.
                height[w][i] =
                    lens.afo ? (std::fabs(m) > 1e-40 ? reference_ray.l / m : 0.0) : reference_ray.y;
            }
    }
    curve_set c;
    std::vector<double> a(n), b(n);
    for (int i = 0; i < n; ++i) {
        // Both curves are measured from the wavelength at index 1. Heights of 10.00, 10.02 and
        // 9.99 for indices 0, 1 and 2 give a = 0.03 and b = 0.02.
        a[i] = height[1][i] - height[2][i];
        b[i] = height[1][i] - height[0][i];
    }
    c.values = {a, b};
    c.markers = {1, 2};
    c.pens = {-1, -1};
    c.styles = {0, 0};
    const double scale = picture_scale(scale_arg, c, 0);
    field_plot_header(anagraphics_command::lateral_color, 0);
    const int r = draw_curves(c, scale, false);
    return finish(road, anagraphics_command::lateral_color, 0, scale_arg, r, failed);
}

// Traces a fan over the pupil height from the axial field point and plots how far from the image
// each ray crosses the central ray. Unlike the other three windows it changes the stored reference
// request itself, and the saved_reference puts it back.
int longitudinal_aberration_window()
{
    const int mode = arg_integer(0);
    const double scale_arg = arg_double(1);
    analysis_road road;
    if (const int r = analysis_road_begin(road, false); r != 0) return r;
    const int n = points_of_fan();
    int first = 0, count = 1;
    wavelength_range(mode, &first, &count);
    curve_set c;
    bool failed = false;
    {
        const saved_reference keep;
        // Asks for the axial point by its coordinates, and by its number instead when the lens has
        // a field point there. The retrace then makes the request take effect before the fan
        // starts.
        trr_fds = 0, trr_fpt = 1;
        trr_fby = trr_fbx = trr_fbz = trr_fyrf = trr_fxrf = 0;
        const int axial = find_field_point(0, 0, 0, 0, 0);
        if (axial >= 0) trr_fpt = axial + 1, trr_fds = 1;
        retrace_stored_ray();
        for (int k = 0; k < count; ++k) {
            const int w = first + k;
            // Starts from a cleared record each time, so nothing of the previous ray, above all
            // its error, carries over. True when the ray reached the image surface.
            auto trace = [&](double fy, ray_record* ray) {
                *ray = ray_record{};
                ray->fy = fy;
                ray->mode = trace_mode::auxiliary;
                ray->wvn = w;
                start_ray_at_object(ray, nullptr);
                while (ray->err == 0 && ray->sfc < lens.imsnbr) trace_to_next_surface(ray, nullptr);
                return ray->err == 0;
            };
            ray_record ray;
            double y0 = 0, s0 = 0;
            // The central ray is the line the crossings are measured against. In a system without
            // tilt it is the axis, with y0 and s0 both 0.
            if (trace(0, &ray)) {
                y0 = ray.y;
                s0 = std::fabs(ray.m) > 1e-40 ? ray.l / ray.m : 0.0;
            }
            std::vector<double> v(n, 0.0);
            for (int i = 0; i < n; ++i) {
                // The pupil heights start at 0.0001 because a ray at 0 would coincide with the
                // central ray and have no crossing.
                if (!trace(0.0001 + double(i) / (n - 1), &ray)) {
                    failed = true;
                    continue;
                }
                // A ray with no slope does not meet the axis at a finite distance. It counts as a
                // failure when it also lies off the axis, except in an afocal system, where
                // parallel rays are expected.
                if (std::fabs(ray.l) <= 1e-40 || std::fabs(ray.m) <= 1e-40) {
                    if (std::fabs(ray.y) > 1e-40 && !lens.afo) failed = true;
                    continue;
                }
                const double ds = ray.l / ray.m - s0;
                if (std::fabs(ds) < 1e-40) continue;
                // The distance along the axis from the image to the crossing. A ray at height 0.1
                // with slope -0.2 against a central ray at 0 gives -0.1 / -0.2 = 0.5, beyond the
                // image.
                double value = -(ray.y - y0) / ds;
                if (lens.afo) {
                    // For an afocal system the distance is counted from the surface before the
                    // image and plotted as a reciprocal, so near-parallel rays give small values
                    // instead of huge ones.
                    const double sum = ray.z + surfaces[lens.imsnbr - 1].th + value;
                    if (std::fabs(sum) > 1e-40) value = 1000 / (sum * lens.uni);
                }
                v[i] = value;
            }
            c.values.push_back(v), c.markers.push_back(wavelength_marker(w + 1));
            c.pens.push_back(-1), c.styles.push_back(0);
        }
    }
    const double scale = picture_scale(scale_arg, c, 0);
    field_plot_header(anagraphics_command::longitudinal, mode);
    if (graphics_pref_on("Graphics_labels")) {
        gr_set_mark();
        gr_erase_to_mark();
    }
    const int r = draw_curves(c, scale, true);
    return finish(road, anagraphics_command::longitudinal, mode, scale_arg, r, failed);
}
