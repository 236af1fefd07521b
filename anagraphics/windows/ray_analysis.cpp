// The Ray Analysis window: ray fans traced from the current field point, drawn as transverse
// ray errors or optical path differences in a tangential and a sagittal panel.
#include "anagraphics/windows/ray_analysis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "anagraphics/label_block.h"
#include "anagraphics/plot_helpers.h"
#include "anagraphics/window_frame.h"
#include "lens/lens_data.h"
#include "lens/surface_record.h"
#include "output/graphics_context.h"
#include "raytrace/evaluation/aiming.h"
#include "raytrace/evaluation/fan_reference.h"
#include "raytrace/image_eval.h"
#include "raytrace/ray_record.h"
#include "raytrace/ray_start.h"
#include "raytrace/surface_step.h"
#include "numeric/interpolate.h"
#include "output/spline_curve.h"
#include "runtime/command_args.h"
#include "runtime/dispatch.h"
#include "runtime/messages.h"
#include "runtime/result_codes.h"
#include "runtime/text_output.h"
#include "messages/analysis_windows.h"
#include "messages/raytrace.h"

namespace {

// Traces a tangential and a sagittal fan of rays from the current field point and draws their
// transverse errors or path differences in two panels, one curve per wavelength. The window
// function gathers the values first, then puts the reference ray back, settles the scales and
// draws. Rays that fail while apertures are checked carry the value 1e20, which the scaling and
// drawing steps leave out, so a curve breaks there. Retracing changes the global reference ray, so
// tracing has to be finished and undone before the stored request is restored.
constexpr double gap = 1e20;
// Slope labels of the image-space abscissas: sagittal and tangential, 1409 and 1410.

// What each panel plots for a fan kind: 0 DY, 1 DX; second component -1 none.
struct fan_components {
    int tangential, sagittal, tangential_second = -1, sagittal_second = -1;
};

// Kind 4 shows both components in both panels: DY with DX as second curve in the tangential one,
// DX with DY in the sagittal one. Unlisted kinds behave as 0, which path difference fans use as
// well.
fan_components components_of(int kind)
{
    switch (kind) {
    case 1: return {0, 0};
    case 2: return {1, 1};
    case 3: return {1, 0};
    case 4: return {0, 1, 1, 0};
    default: return {0, 1};
    }
}

// The seven values of the stored reference-ray request, put back when the run ends.
struct reference_request {
    // The initialisers copy the globals at the moment of construction, so the object must be made
    // before the trr values are changed.
    int fds = trr_fds, fpt = trr_fpt;
    double fby = trr_fby, fbx = trr_fbx, fbz = trr_fbz, fyrf = trr_fyrf, fxrf = trr_fxrf;
    void restore() const
    {
        trr_fds = fds, trr_fpt = fpt, trr_fby = fby, trr_fbx = fbx, trr_fbz = fbz;
        trr_fyrf = fyrf, trr_fxrf = fxrf;
    }
};

struct panel_window {
    double x0, x1, y0, y1, axis_start;
};

// The windows are far wider than the axes so that the two panels share one drawing area side by
// side. The tangential axis from -1 to 1 falls at about 0.02 to 0.49 of the width, the sagittal
// one at about 0.51 to 0.95. The half windows are both 3.8 wide, which gives them the same unit
// length.
constexpr panel_window tangential_full{-1.1, 3.2, -1.1, 1.4, -1};
constexpr panel_window tangential_half{-1.2, 2.6, -1.1, 1.4, -1};
constexpr panel_window sagittal_full{-3.3, 1.25, -1.1, 1.4, -1};
constexpr panel_window sagittal_half{-2.5, 1.3, -1.1, 1.4, 0};

void set_world(const panel_window& p)
{
    view_record w{p.x0, p.x1, p.y0, p.y1, 0};
    gr_window(1, 2, &w);
}

// Traces one fan ray from the current field point at wavelength w; its value or a gap.
// The image-space abscissa of a fan ray (the htnu mode): its slope at the image less that of
// the reference ray, or for the path differences the sine of the angle between them.
struct slope_reference {
    double tangential = 0, sagittal = 0;  // L0/M0 and K0/M0, arctangents for 1410
};

double image_abscissa(const ray_record& ray, bool tangential, bool opd, const slope_reference& ref)
{
    // A ray at right angles to the axis has no finite slope, and 0 stands in for it.
    if (std::fabs(ray.m) < 1e-40) return 0;
    const double slope = (tangential ? ray.l : ray.k) / ray.m;
    const double r = tangential ? ref.tangential : ref.sagittal;
    // The reference must come in the matching form, an arctangent for path differences and a plain
    // slope otherwise. A slope of 0.2 against 0.1 gives 0.1 for ray errors and sin(atan 0.2 - atan
    // 0.1), about 0.098, for path differences.
    return opd ? std::sin(std::atan(slope) - r) : slope - r;
}

// The reference-surface abscissa of a fan ray: its radial height on the reference surface
// times factor, signed by the fan's own coordinate there (the other one when that is 0).
double surface_abscissa(const ray_record& ray, bool tangential, double factor)
{
    // A point at x = 0.3, y = -0.4 with factor 2 has the height 1. It counts as -1 in the
    // tangential fan, where y decides the sign, and as 1 in the sagittal fan.
    const double h = std::sqrt(ray.x * ray.x + ray.y * ray.y) * factor;
    const double own = tangential ? ray.y : ray.x;
    const double other = tangential ? ray.x : ray.y;
    return (std::fabs(own) < 1e-40 ? other : own) < 0 ? -h : h;
}

// surface_factor > 0: the abscissa is the ray's place on the reference surface at that factor.
double fan_ray(double fx, double fy, int w, int component, bool opd, double* second,
               int second_component, const first_wavelength_reference* colour, double n_w,
               double* abscissa = nullptr, bool tangential = true,
               const slope_reference* slopes = nullptr, double surface_factor = 0)
{
    // Set first, so that a ray failing on its way leaves a defined abscissa.
    if (abscissa) *abscissa = 0;
    const ray_record& ref = reference_ray;
    ray_record ray{};
    ray.fbx = ref.fbx;
    ray.fby = ref.fby;
    ray.fbz = ref.fbz;
    ray.fx = fx;
    ray.fy = fy;
    ray.mode = trace_mode::relative;
    ray.wvn = w;
    start_ray_at_object(&ray, nullptr);
    // The trace pauses at the reference surface because the record holds the ray's place on its
    // current surface alone. The loop below carries the same ray on to the image.
    if (abscissa && surface_factor > 0) {
        while (ray.err == 0 && ray.sfc < lens.rfs) trace_to_next_surface(&ray, nullptr);
        if (ray.err == 0) *abscissa = surface_abscissa(ray, tangential, surface_factor);
    }
    while (ray.err == 0 && ray.sfc < lens.imsnbr) trace_to_next_surface(&ray, nullptr);
    if (ray.err != 0) {
        // Without aperture checking a failed ray counts as a plain 0 and stays part of the curve.
        // With it the gap value breaks the curve.
        const double v = lens.apck ? gap : 0.0;
        if (second) *second = v;
        return v;
    }
    ray_image_relative_eval(&ray, 1);
    if (abscissa && slopes) *abscissa = image_abscissa(ray, tangential, opd, *slopes);
    auto value = [&](int c) { return c == 0 ? ray.dy : ray.dx; };
    // A missing second component is stored as a gap, so the drawing code finds nothing valid in
    // it.
    if (second) *second = second_component >= 0 ? value(second_component) : gap;
    if (!opd) return value(component);
    double v = ray.opd;
    // A null colour pointer means that no correction applies, as for the first wavelength and for
    // ray errors. With lens.opdw set the correction is converted by the wavelength: uni = 1 and a
    // wavelength of 0.5 give a factor of 2000.
    if (colour && !lens.nolc) {
        double d = colour_correction(*colour, ray, n_w);
        if (lens.opdw && wavelengths && wavelengths[w].wavelength > 0)
            d *= lens.uni * 1000.0 / wavelengths[w].wavelength;
        v += d;
    }
    return v;
}

// Draws the values as curves, each run of valid values its own curve when apertures are
// checked (gaps between them).
int draw_fan_curve(const std::vector<double>& v, double start, double step, double scale,
                   int marker)
{
    const int n = int(v.size());
    int i = 0, result = 0;
    // The negated test also skips NaN. It leaves i on a valid value or at the end, so the run
    // found next has at least one point and the outer loop always advances.
    while (i < n) {
        while (i < n && !(std::fabs(v[i]) < gap)) ++i;
        int j = i;
        while (j < n && std::fabs(v[j]) < gap) ++j;
        if (j > i) {
            // A run that begins at index 5 starts at start + 5 * step, which keeps it in its place
            // along the axis. A negative result is remembered and the remaining runs are still
            // drawn.
            const int r = draw_sampled_curve(j - i, start + i * step, step, 5, scale, 0, marker,
                                             v.data() + i, nullptr);
            if (r < 0) result = r;
        }
        i = j;
    }
    return result;
}

// Draws values against their own abscissas (both already divided by their scales) as a
// natural spline, each run of valid values its own curve, with markers every count / 4
// points (count / 2 in a half fan); count <= 3 marks the first and last point.
int draw_abscissa_curve(const std::vector<double>& x, const std::vector<double>& v, int marker,
                        bool half_panel)
{
    const int n = int(v.size());
    int i = 0;
    const view_record vp = graphics.current ? graphics.current->viewport : view_record{};
    // Viewports that cover less than 0.2 get the larger markers: 0.5 by 0.3 covers 0.15 and takes
    // 3.125. Without a current graphics context the cover is 0, which also selects the larger
    // size.
    const double cover = std::fabs((vp.x1 - vp.x0) * (vp.y1 - vp.y0));
    const double size = cover < 0.2 ? 3.125 : 1.25;
    while (i < n) {
        while (i < n && !(std::fabs(v[i]) < gap)) ++i;
        int j = i;
        while (j < n && std::fabs(v[j]) < gap) ++j;
        const int count = j - i;
        if (count > 0) {
            const double* xs = x.data() + i;
            const double* ys = v.data() + i;
            std::vector<double> y2(size_t(count) + 1, 0.0);
            // Two points keep zero second derivatives and are joined by a straight line, and a
            // single point gets just its marker. From three points on the spline needs strictly
            // rising abscissas, which order_abscissas has checked beforehand.
            if (count >= 3) {
                if (const int r = spline_setup(xs, ys, count, SPLINE_NATURAL_END,
                                               SPLINE_NATURAL_END, y2.data());
                    r != 0)
                    return r;
            }
            if (count >= 2) gr_spline_curve(xs, ys, y2.data(), count, 5, 0);
            gr_line_style(0);
            // A run of 21 points is marked at every fifth one, from 0 to 20. In a half fan 11
            // points give the same interval and marks at 0, 5 and 10.
            const int every = count / (half_panel ? 2 : 4);
            for (int k = 0; k < count; ++k) {
                const bool mark =
                    count > 3 ? (every > 0 && k % every == 0) : (k == 0 || k == count - 1);
                if (!mark) continue;
                gr_move(xs[k], ys[k]);
                gr_marker(marker, size);
            }
        }
        i = j;
    }
    return 0;
}

// Per fan, abscissas that fall are turned round; 0 when afterwards every neighbouring valid
// pair rises, else -1 (the run then plots against the nominal pupil coordinates).
int order_abscissas(std::vector<double>& x, const std::vector<double>& v)
{
    // Validity is judged by the fan's value and not by its abscissa, since a failed ray still has
    // a number stored there.
    auto valid = [&](int i) { return std::fabs(v[size_t(i)]) < gap; };
    const int n = int(x.size());
    bool falls = false;
    // One falling pair turns the whole fan round. The abscissas 0.3, 0.1, -0.2 become -0.3, -0.1,
    // 0.2 and pass, while 0, 2, 1 becomes 0, -2, -1 and fails below.
    for (int i = 0; i + 1 < n; ++i)
        if (valid(i) && valid(i + 1) && x[size_t(i + 1)] < x[size_t(i)]) falls = true;
    if (falls)
        for (double& a : x) a = -a;
    // Equal neighbours fail as well, since a spline cannot have two points at the same abscissa.
    for (int i = 0; i + 1 < n; ++i)
        if (valid(i) && valid(i + 1) && !(x[size_t(i + 1)] > x[size_t(i)])) return -1;
    return 0;
}

void ray_fan_header(int command, int wavelengths)
{
    if (graphics_pref_on("Graphics_autoclear")) gr_begin(1);
    view_record unit{0, 1, 0, 1, 0};
    gr_window(1, 2, &unit);
    if (!graphics_pref_on("Graphics_labels")) return;
    gr_end_picture();
    gr_move(0, 0.88);
    gr_draw(1, 0.88);
    gr_move(0.75, 1.0);
    gr_draw(0.75, 0.88);
    const std::string title = picture_title();
    const double title_bottom = heading_cell_message(
        0, 0.75, 0, command == anagraphics_command::opd_fans ? msg_title_opd : msg_title_intercepts,
        title.c_str());
    // the panels' axis labels reach up to the strip: notes go under a title of one line
    heading_note_room(0, 0.75, title_bottom);
    const std::string fby = format_real(reference_ray.fby, 5, 0);
    const std::string fbx = format_real(reference_ray.fbx, 5, 0);
    const std::string legend = wavelength_legend(wavelengths);
    heading_cell_message(0.75, 1, 0, msg_field_legend, fby.c_str(), fbx.c_str(), legend.c_str());
}

// abscissa_scale > 0: the panel plots against image-space slopes at that scale; on_surface:
// against places on the reference surface, which have no abscissa label.
void ray_fan_panel(const panel_window& p, bool tangential, bool half, int command, int component,
                   bool both, double abscissa_scale, bool on_surface)
{
    // The world window is set even when axes are switched off. The later return skips just the
    // axes and their labels.
    set_world(p);
    if (!graphics_pref_on("Graphics_axes")) return;
    plot_axes(p.axis_start, 1, -1, 1, 0, 0);
    const bool opd = command == anagraphics_command::opd_fans;
    if (abscissa_scale > 0) {
        gr_move(half ? 1.3 : 1.2, 0);
        gr_text_style(27, 0);
        gr_print_message(tangential ? (opd ? msg_angle_y : msg_slope_y)
                                    : (opd ? msg_angle_x : msg_slope_x));
        gr_move(half ? 1.3 : 1.2, 0);
        gr_text_style(29, 0);
        const std::string a = plot_number(round_significant(abscissa_scale, 3), 0);
        gr_print_message(msg_energy_transfer_number, a.c_str());
    } else if (!on_surface) {
        gr_move(1.0, 0);
        gr_text_style(half ? 32 : 12, 0);
        gr_print_message(tangential ? msg_pupil_y : msg_pupil_x);
    }
    gr_move(0, 1);
    gr_text_style(42, 0);
    // The number comes from the preference and not from a parameter, so the ordinate scale must be
    // settled before a panel is drawn.
    const std::string scale = plot_number(graphics_pref("Graphics_current_scale"), 0);
    gr_print_message(msg_energy_transfer_number, scale.c_str());
    gr_move(0, 1);
    gr_text_style(48, 0);
    int label = msg_opd_label;
    if (command == anagraphics_command::ray_intercepts) {
        label = component == 0 ? (both && !half ? msg_dy_both : msg_dy)
                               : (both && !half ? msg_dx_both : msg_dx);
        // The afocal wording is found by adding one to the message number, so each of the four ray
        // error labels must be followed directly by its afocal form.
        if (lens.afo) label += 1;
    }
    gr_print_message(label);
}

}  // namespace

std::string picture_title()
{
    // The configuration is added from the second one on, as in " - CFG 2". The intensity map
    // heading uses the same title.
    std::string t = lens.lens_title;
    if (lens.cfg > 1) t += " - CFG " + std::to_string(lens.cfg);
    return t;
}

void wavelength_range(int mode, int* first, int* count)
{
    // At least one wavelength is assumed, so the count is never below 1 and the clamp has a valid
    // range. With five wavelengths mode 0 gives the current one, mode 1 the first three, and other
    // modes all five.
    const int numw = std::max(lens.numw, 1);
    if (mode == 0) {
        *first = std::clamp(lens.wav, 0, numw - 1);
        *count = 1;
    } else {
        *first = 0;
        *count = mode == 1 ? std::min(3, numw) : numw;
    }
}

std::string wavelength_legend(int c)
{
    char buf[32];
    if (c <= 1) std::snprintf(buf, sizeof buf, "WV%d ", lens.wav + 1);
    else std::snprintf(buf, sizeof buf, "WV1-%d ", c);
    std::string out = buf;
    for (int k = 1; k <= std::max(c, 1); ++k) {
        const int symbol = wavelength_marker(c <= 1 ? lens.wav + 1 : k);
        // Symbols from 10 on are written as one letter, where 10 becomes "j", so that a single
        // character follows the "@" sign.
        if (symbol >= 10) out += "@" + std::string(1, char(96 + symbol));
        else out += "@" + std::to_string(symbol);
    }
    return out;
}

int ray_analysis_window()
{
    const int command = dispatcher.current_command;
    const bool opd = command == anagraphics_command::opd_fans;
    // read the arguments before the ownership test may capture them
    const int mode = arg_integer(0);
    // Path difference fans have no kind argument, which is why their scales and ray count sit one
    // place earlier than those of the ray errors.
    const int kind = opd ? 0 : arg_integer(1);
    const double ordinate = arg_double(opd ? 1 : 2);
    const double abscissa = arg_double(opd ? 2 : 3);
    const int count_arg = opd ? 3 : 4;
    int n = arg_given(count_arg) ? arg_integer(count_arg) : lens.fanr;
    if (n < 1) n = lens.fanr;
    analysis_road road;
    if (const int r = analysis_road_begin(road, false); r != 0) return r;
    const reference_request saved;
    ray_record& ref = reference_ray;
    // The request takes over the field of the current reference ray, so that the retraces below
    // stay on the same field point.
    trr_fbx = ref.fbx, trr_fby = ref.fby, trr_fbz = ref.fbz;

    // An odd count puts a ray at the centre of the pupil: 20 becomes 21, and ray 10 then has fy =
    // 0. The lower limit of 6 ends up as 7.
    n = std::clamp(n, 6, max_fan_rays);
    if (n % 2 == 0) n += 1;
    // For a field without an x part in a symmetric lens the two sides of the sagittal fan mirror
    // each other, so one is traced. With n = 21 that is 11 rays from 0 to 1, at the same step of
    // 0.1 as a full fan.
    const bool half = ref.fbx == 0.0 && lens.lensym;
    const int m = half ? n / 2 + 1 : n;
    const double sagittal_start = half ? 0.0 : -1.0;
    fan_components c = components_of(kind);
    // By the same symmetry the tangential fan has no DX to show. On the axis of a rotationally
    // symmetric lens the sagittal fan has no DY either.
    if (half) c.tangential_second = -1;
    if (half && lens.rotsym && ref.fby == 0.0) c.sagittal_second = -1;
    // Cleared here so that the flag tells about this run and not about an earlier one.
    if (opd) ref_sphere_missed = 0;

    int first = 0, count = 1;
    wavelength_range(mode, &first, &count);
    const int current = lens.wav;
    if (first != current) retrace_at_wavelength_in_frame(first);
    // Taken after the retrace, so it describes the reference ray at the first plotted wavelength.
    // The path differences of the other wavelengths are corrected against it.
    const first_wavelength_reference f1 = first_wavelength_reference_of(ref);
    const double fx_aim = lens.raim != 0 ? ref.fx_eff : 0.0;
    const double fy_aim = lens.raim != 0 ? ref.fy_eff : 0.0;

    // abscissas: the image-space slopes when asked for (htnu, not afocal), else the places on
    // the reference surface when rays are aimed at the pupil bounds, else nominal
    bool slopes_mode = !lens.afo && lens.htnu;
    // The reference surface must lie strictly between the object and the image for its heights to
    // serve as abscissas.
    bool surface_mode = !slopes_mode && lens.raim == aim_mode::pupil_bounds && lens.rfs > 0 &&
                        lens.rfs < lens.imsnbr;
    double surface_factor = 0;
    if (surface_mode) {
        // Heights are divided by the surface's aperture, so its edge falls at 1: an aperture of
        // 12.5 gives a factor of 0.08. A zero aperture leaves the heights as they are.
        const double a = std::fabs(surfaces[lens.rfs].ap);
        surface_factor = a < 1e-40 ? 1.0 : 1.0 / a;
    }
    std::vector<std::vector<double>> tan_x(count), sag_x(count);
    double largest_abscissa = 0;
    std::vector<std::vector<double>> tan(count), sag(count), tan2(count), sag2(count);
    double largest = 0;
    auto track = [&](double v) {
        if (std::fabs(v) < gap) largest = std::max(largest, std::fabs(v));
    };
    for (int k = 0; k < count; ++k) {
        const int w = first + k;
        // Path differences need a reference ray at their own wavelength. Ray errors stay relative
        // to the first wavelength's reference ray, which keeps the colour shift between the curves
        // visible.
        if (opd && k > 0) retrace_at_wavelength_in_frame(w);
        const double* index = surfaces[lens.imsnbr - 1].rn;
        // The index is read at the surface before the image and is taken as 1 where none is
        // stored.
        const double n_w = index ? index[w] : 1.0;
        const first_wavelength_reference* colour = opd && k > 0 ? &f1 : nullptr;
        slope_reference slopes;
        if (std::fabs(ref.m) >= 1e-40) {
            slopes.tangential = ref.l / ref.m;
            slopes.sagittal = ref.k / ref.m;
            if (opd) {
                slopes.tangential = std::atan(slopes.tangential);
                slopes.sagittal = std::atan(slopes.sagittal);
            }
        }
        // A null pointer keeps fan_ray from writing slopes over the abscissas taken on the
        // reference surface.
        const slope_reference* sr = slopes_mode ? &slopes : nullptr;
        tan_x[k].assign(n, 0.0);
        sag_x[k].assign(m, 0.0);
        tan[k].resize(n);
        sag[k].resize(m);
        tan2[k].assign(n, gap);
        sag2[k].assign(m, gap);
        for (int i = 0; i < n; ++i) {
            // With n = 7 the rays run from -1 in steps of 1/3, and i = 3 meets 0. draw_fan_curve
            // later gets the same start and step.
            const double fy = -1.0 + 2.0 * i / (n - 1);
            tan[k][i] = fan_ray(fx_aim, fy, w, c.tangential, opd, &tan2[k][i], c.tangential_second,
                                colour, n_w, &tan_x[k][i], true, sr, surface_factor);
            track(tan[k][i]);
            largest_abscissa = std::max(largest_abscissa, std::fabs(tan_x[k][i]));
            if (c.tangential_second >= 0) track(tan2[k][i]);
        }
        for (int i = 0; i < m; ++i) {
            const double fx = sagittal_start + (1.0 - sagittal_start) * i / (m - 1);
            sag[k][i] = fan_ray(fx, fy_aim, w, c.sagittal, opd, &sag2[k][i], c.sagittal_second,
                                colour, n_w, &sag_x[k][i], false, sr, surface_factor);
            track(sag[k][i]);
            largest_abscissa = std::max(largest_abscissa, std::fabs(sag_x[k][i]));
            if (c.sagittal_second >= 0) track(sag2[k][i]);
        }
    }
    const bool missed = opd && ref_sphere_missed;
    // The first test covers path difference fans, whose loop leaves the lens at the last
    // wavelength, and the second a start at another wavelength. The stored request is restored
    // afterwards, because this retrace still needs the current field.
    if (lens.wav != current || first != current) retrace_at_wavelength_in_frame(current);
    saved.restore();

    double scale = ordinate;
    if (scale > 1e-40) graphics_pref_set("Graphics_current_scale", scale);
    else scale = nice_plot_scale(largest, 1);

    // the slope abscissas: scaled, each fan rising, else the nominal pupil coordinates
    double abscissa_scale = abscissa > 1e-40 ? abscissa : largest_abscissa;
    // If the abscissas are all zero there is nothing to scale by, and the plot goes back to pupil
    // coordinates.
    if (slopes_mode && !(abscissa_scale > 1e-40)) slopes_mode = false;
    // One fan that cannot be ordered switches all wavelengths back to pupil coordinates, so curves
    // with different abscissas do not share a panel. Abscissas already turned round are then
    // unused.
    for (int k = 0; k < count && (slopes_mode || surface_mode); ++k)
        if (order_abscissas(tan_x[k], tan[k]) != 0 || order_abscissas(sag_x[k], sag[k]) != 0)
            slopes_mode = surface_mode = false;
    if (slopes_mode || surface_mode) {
        // Gaps must not be divided: 1e20 over a scale of 1000 would drop below the limit and be
        // drawn as a value.
        auto divide = [](std::vector<double>& v, double by) {
            for (double& a : v)
                if (std::fabs(a) < gap) a /= by;
        };
        for (int k = 0; k < count; ++k) {
            divide(tan[k], scale), divide(sag[k], scale);
            divide(tan2[k], scale), divide(sag2[k], scale);
            // Values are divided here because draw_abscissa_curve takes them scaled, while
            // draw_fan_curve gets the scale and undivided values. Surface abscissas had their
            // factor applied during the trace.
            if (slopes_mode) divide(tan_x[k], abscissa_scale), divide(sag_x[k], abscissa_scale);
        }
    }
    const bool own_abscissas = slopes_mode || surface_mode;
    const panel_window& tp = half ? tangential_half : tangential_full;
    const panel_window& sp = half ? sagittal_half : sagittal_full;
    ray_fan_header(command, count);
    // A zero keeps the slope labels away when the abscissas are surface places or pupil
    // coordinates.
    const double shown_abscissa = slopes_mode ? abscissa_scale : 0.0;
    ray_fan_panel(tp, true, half, command, c.tangential, c.tangential_second >= 0, shown_abscissa,
                  surface_mode);
    ray_fan_panel(sp, false, half, command, c.sagittal, c.sagittal_second >= 0, shown_abscissa,
                  surface_mode);
    if (graphics_pref_on("Graphics_labels")) {
        gr_set_mark();
        gr_erase_to_mark();
    }
    int drawn = 0;
    for (int k = 0; k < count && drawn == 0 && own_abscissas; ++k) {
        gr_pen(-1);
        const int marker = wavelength_marker(first + k + 1);
        set_world(tp);
        drawn = draw_abscissa_curve(tan_x[k], tan[k], marker, false);
        set_world(sp);
        if (drawn == 0) drawn = draw_abscissa_curve(sag_x[k], sag[k], marker, half);
        if (drawn == 0 && (c.tangential_second >= 0 || c.sagittal_second >= 0)) {
            set_world(tp);
            gr_line_style(2);
            if (c.tangential_second >= 0)
                drawn = draw_abscissa_curve(tan_x[k], tan2[k], marker, false);
            set_world(sp);
            // Chosen again because draw_abscissa_curve returns to style 0 before it draws its
            // markers.
            gr_line_style(2);
            if (c.sagittal_second >= 0 && drawn == 0)
                drawn = draw_abscissa_curve(sag_x[k], sag2[k], marker, half);
            gr_line_style(0);
        }
    }
    for (int k = 0; k < count && drawn == 0 && !own_abscissas; ++k) {
        gr_pen(-1);
        const int marker = wavelength_marker(first + k + 1);
        set_world(tp);
        // The step 2 / (n - 1) repeats the spacing at which the tangential rays were traced, so
        // each value lands on its own pupil coordinate.
        drawn = draw_fan_curve(tan[k], -1.0, 2.0 / (n - 1), scale, marker);
        set_world(sp);
        const double step = (1.0 - sagittal_start) / (m - 1);
        if (drawn == 0)
            drawn = draw_fan_curve(sag[k], sagittal_start, step, scale, half ? -marker : marker);
        if (c.tangential_second >= 0 || c.sagittal_second >= 0) {
            gr_line_style(2);
            set_world(tp);
            if (c.tangential_second >= 0 && drawn == 0)
                drawn = draw_fan_curve(tan2[k], -1.0, 2.0 / (n - 1), scale, marker);
            set_world(sp);
            if (c.sagittal_second >= 0 && drawn == 0)
                drawn =
                    draw_fan_curve(sag2[k], sagittal_start, step, scale, half ? -marker : marker);
            gr_line_style(0);
        }
    }
    gr_update(0);
    // Both failures are reported after the update, and both return before the command is recorded.
    if (drawn != 0) return fail(drawn);
    if (missed) return fail(msg_path_outside_sphere);

    value_record records[11];
    for (value_record& r : records) r = int_record(0, false);
    records[0] = int_record(opd ? 3 : 2, true);
    records[2] = int_record(mode, true);
    if (!opd) records[3] = int_record(kind, true);
    // The scales are recorded as requested, so a zero still asks for automatic scaling when the
    // command is run again.
    records[9] = real_record(ordinate, true);
    records[10] = real_record(abscissa, true);
    // These slots are changed from integer to real records and still count as not given.
    for (int i : {4, 5, 6, 7, 8}) records[i] = real_record(0, false);
    analysis_road_finish(road, anagraphics_command::ray_analysis_window, 11, records,
                         "Ray Analysis");
    return 0;
}
