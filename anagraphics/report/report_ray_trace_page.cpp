// The ray trace analysis page: ray-intercept or OPD fans of three field points down the left,
// the field curves, distortion and lateral colour panels at the top right and the lens drawing
// with its default rays at the bottom right.
#include <algorithm>
#include <cmath>
#include <string>

#include "anagraphics/windows/field_curves.h"
#include "anagraphics/plot_helpers.h"
#include "anagraphics/report/report_frame.h"
#include "anagraphics/report/report_pages.h"
#include "drawing/default_rays.h"
#include "lens/surface_record.h"
#include "numeric/interpolate.h"
#include "output/graphics_context.h"
#include "raytrace/ray_record.h"
#include "raytrace/ray_start.h"
#include "raytrace/surface_step.h"
#include "runtime/builtin_args.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/messages.h"
#include "runtime/running_command.h"
#include "messages/analysis_windows.h"

namespace {

// lens.uni is read as millimetres per lens unit, so 10 stands for centimetres and 0.001 for
// micrometres.
bool unit_is(double v) { return std::fabs(lens.uni - v) < 1e-40; }

// The OPD test comes first because waves do not depend on the lens units; the afocal test precedes
// the unit tests because intercepts are then angles, whatever lens.uni holds.
std::string curve_heading(bool opd)
{
    if (opd) return "OPTICAL PATH DIFFERENCE CURVES (waves)";
    if (lens.afo) return "RAY INTERCEPT CURVES (radians)";
    if (unit_is(1.0)) return "RAY INTERCEPT CURVES (mm)";
    if (unit_is(10.0)) return "RAY INTERCEPT CURVES (cm)";
    if (unit_is(25.4)) return "RAY INTERCEPT CURVES (inches)";
    if (unit_is(1000.0)) return "RAY INTERCEPT CURVES (m)";
    if (unit_is(0.001)) return "RAY INTERCEPT CURVES (um)";
    return "RAY INTERCEPT CURVES (" + report_number(lens.uni, 3) + "mm)";
}

// Follows the order of curve_heading without the OPD case, so under OPD fans this caption still
// names the lens unit.
std::string units_caption()
{
    if (lens.afo) return "UNITS: radians";
    if (unit_is(1.0)) return "UNITS: mm";
    if (unit_is(10.0)) return "UNITS: cm";
    if (unit_is(25.4)) return "UNITS: inches";
    if (unit_is(1000.0)) return "UNITS: m";
    if (unit_is(0.001)) return "UNITS: mu";
    return "UNITS: " + report_number(lens.uni, 3) + "mm";
}

// A field text and its label after a small gap.
void field_text(double y, const char* name, const std::string& label)
{
    report_text(0.02, y, 0.6, 1, name);
    // The label is placed relative to where the name's text ended, so nothing that moves the
    // graphics position may come between the two.
    gr_move_rel(0.01, 0);
    gr_text_size(0.6, 0, 0);
    gr_text_style(1, 0);
    gr_print_message(msg_page_text, label.c_str());
}

// The largest slope (or angle) of the marginal rays of the axial point about the reference
// ray, rounded to three digits: the automatic second number of the fans.
double axial_fan_scale(bool opd)
{
    // This run replaces reference_ray with the axial one, and a failure gives 0. The page calls
    // this before its fan loop, where each field traces its own reference ray.
    if (report_run("trace_ref_ray 0.0 0.0 0.0 0.0 0.0") != 0 || reference_ray.err != 0) return 0;
    const ray_record ref = reference_ray;
    const auto slope = [](double a, double m) { return std::fabs(m) < 1e-40 ? 0.0 : a / m; };
    double sx = slope(ref.k, ref.m), sy = slope(ref.l, ref.m);
    // For OPD fans the reference slopes become angles here, because the lambda below subtracts
    // them from angles.
    if (opd) sx = std::atan(sx), sy = std::atan(sy);
    double largest = 0;
    const auto trace = [&](double fx, double fy, bool along_y) {
        ray_record ray{};
        ray.fx = fx;
        ray.fy = fy;
        ray.mode = trace_mode::auxiliary;
        ray.wvn = lens.wav;
        start_ray_at_object(&ray, nullptr);
        while (ray.err == 0 && ray.sfc < lens.imsnbr) trace_to_next_surface(&ray, nullptr);
        // A ray that fails on its way to the image surface adds nothing to the maximum; the
        // remaining rays still count.
        if (ray.err != 0) return;
        const double s = slope(along_y ? ray.l : ray.k, ray.m);
        // With a reference slope of 0 and a ray slope of 0.1, the intercept fans get 0.1, while
        // the OPD fans get sin(atan(0.1)) = 0.0995.
        const double d =
            opd ? std::sin(std::atan(s) - (along_y ? sy : sx)) : s - (along_y ? sy : sx);
        if (std::isfinite(d)) largest = std::max(largest, std::fabs(d));
    };
    trace(ref.fx, 1, true);
    trace(ref.fx, -1, true);
    trace(1, ref.fy, false);
    // When lens.lensym is set the ray at -1 in x is left out, and the one at +1 stands for both
    // sides.
    if (!lens.lensym) trace(-1, ref.fy, false);
    return round_significant(largest, 3);
}

// One of the small Ray Analysis panels, called directly with a scratch argument frame; its
// failure is shown and the page goes on.
void analysis_panel(int (*panel)(), int command, int count, double value)
{
    const running_command_kept kept;
    value_record** frame = args_scratch_frame();
    int k = 0;
    // A count of 2 puts an integer 0 ahead of the value; otherwise the value is the sole argument.
    // The arg_count passed on is the number of slots filled, so it agrees with the frame.
    if (count == 2) {
        frame[k]->kind = value_kind::integer;
        frame[k]->int_value = 0;
        frame[k++]->given = 1;
    }
    frame[k]->kind = value_kind::real;
    frame[k]->real_value = value;
    frame[k++]->given = 1;
    dispatcher.arg_list = frame;
    dispatcher.arg_count = k;
    dispatcher.current_command = command;
    // The error goes to the display and not to the caller, so the page's own result stays that of
    // its last command.
    if (const int r = panel(); r != 0) show_error(r);
}

struct fan_place {
    double y0, y1;
    const char* trace;
};
// Listed from the top of the page down. The full field must be first, as the scale it ends up with
// is imposed on the other two.
constexpr fan_place fans[3] = {
    {0.725, 0.975, "trace_ref_ray 1.0 0.0 0.0 0.0 0.0"},
    {0.425, 0.675, "trace_ref_ray 0.7 0.0 0.0 0.0 0.0"},
    {0.125, 0.375, "trace_ref_ray 0.0 0.0 0.0 0.0 0.0"},
};

}  // namespace

// Draws fans, field curves, distortion, lateral colour and lens in that order, with stopped
// skipping whatever is left after a stop request or a failed reference ray. The legends and
// report_frame_end follow in either case, so a stopped page is still closed properly.
int report_ray_trace_page()
{
    // The arguments are read before anything is run, since analysis_panel later points
    // dispatcher.arg_list at another frame.
    const bool opd = builtin_int(0, 0) != 0;
    const double first = builtin_double(1, 0);
    double second = builtin_double(2, 0);
    const double field_value = builtin_double(3, 0), distortion_value = builtin_double(4, 0),
                 colour_value = builtin_double(5, 0), drawing_scale = builtin_double(6, 0);
    report_frame f;
    if (const int r = report_frame_begin(f, report_page::ray_trace); r != 0) return r;
    report_frame_footer(f, lens.lens_title, report_page_title("RAY TRACE ANALYSIS"), 0.4);
    if (f.labels) {
        report_text(0.2, 0.07, 0.6, 4, curve_heading(opd));
        report_text(0.2, 0.04, 0.6, 4, "WAVELENGTHS (microns)");
    }
    field_text(0.96, "FULL FIELD", report_field_label(1.0, "%sdeg", "%s %s"));
    field_text(0.66, "0.7 FIELD", report_field_label(0.7, "%sdeg", "%s %s"));
    field_text(0.36, "ON-AXIS", report_axis_label());
    report_text(0.5, 0.95, 0.7, 4, "ASTIGMATISM");
    report_text(0.7, 0.95, 0.7, 4, "% DISTORTION");
    // Title, panel and legend of the lateral colour share the test for three wavelengths; they
    // have to change together.
    if (lens.numw >= 3) report_text(0.9, 0.95, 0.7, 4, "LATERAL COLOR");
    // the curves as they are drawn, so that each legend entry is drawn in its curve's pen
    std::vector<drawn_curve> curves;
    // curves is a local, so the collector that was active before must be put back ahead of the
    // return. There is no return between here and that step, and none may be added without
    // restoring it.
    std::vector<drawn_curve>* const kept = keep_drawn_curves(&curves);
    std::size_t astigmatism_from = 0, colour_from = 0;
    gr_move(0.4, 0.1);
    gr_draw(0.4, 1.0);
    gr_move(0.4, 0.6);
    gr_draw(1.0, 0.6);
    gr_pen(-1);
    // The negated comparison also takes zero, negative and NaN values as "not given".
    if (lens.htnu && !(second >= 1e-40)) second = axial_fan_scale(opd);
    int result = 0;
    bool stopped = false;
    double fan_scale = 0;
    for (int k = 0; k < 3 && !stopped; ++k) {
        result = report_run(fans[k].trace);
        if (reference_ray.err != 0) {
            stopped = true;
            break;
        }
        report_viewport(0.03, 0.375, fans[k].y0, fans[k].y1, 15);
        // From the second fan on, the scale reached by the first is fixed, so that the three fans
        // can be compared by eye.
        if (k > 0) graphics_pref_set("Graphics_scale", fan_scale);
        gr_pen(1);
        result = report_run(opd ? report_format("plot_opd_fans wvt %g %g", first, second)
                                : report_format("plot_ray_intercepts wvt yx %g %g", first, second));
        if (k == 0) fan_scale = graphics_pref("Graphics_current_scale");
        stopped = report_stop_requested();
    }
    if (!stopped) {
        // Clears the scale fixed for the fans, which would otherwise carry over into the panels.
        graphics_pref_set("Graphics_scale", 0.0);
        report_viewport(0.4, 0.6, 0.6, 0.95, 23);
        gr_pen(1);
        // Marker numbers recur from panel to panel, so the legend needs to know where the panel's
        // curves begin. If the fans left 9 curves, the search for the S and T markers starts at
        // index 9 and passes over them.
        astigmatism_from = curves.size();
        analysis_panel(field_curves_window, 1411, 2, field_value);
        stopped = report_stop_requested();
    }
    if (!stopped) {
        report_viewport(0.6, 0.8, 0.6, 0.95, 23);
        gr_pen(1);
        analysis_panel(distortion_window, 1412, 2, distortion_value);
        stopped = report_stop_requested();
    }
    if (!stopped && lens.numw >= 3) {
        report_viewport(0.8, 1.0, 0.6, 0.95, 23);
        gr_pen(1);
        // Taken after the distortion panel, so that its curves are not mistaken for the P and S
        // curves of this one.
        colour_from = curves.size();
        analysis_panel(lateral_color_window, 1413, 1, colour_value);
        stopped = report_stop_requested();
    }
    if (!stopped) {
        report_viewport(0.4, 1.0, 0.1, 0.575, 1);
        gr_pen(1);
        // The lens drawing gets its own scale argument in the preference that the panels had at
        // zero.
        graphics_pref_set("Graphics_scale", drawing_scale);
        result = report_run("draw_lens");
        stopped = report_stop_requested();
    }
    if (!stopped) {
        gr_pen(1);
        report_text(0.025, 0.075, 1.4, 1, units_caption());
        // Follows draw_lens directly, while the drawing's viewport is still in force.
        result = draw_default_rays();
    }
    keep_drawn_curves(kept);
    // An outer collector, if there was one, still receives the curves of this page in the order
    // they were drawn.
    if (kept) kept->insert(kept->end(), curves.begin(), curves.end());
    // the legends, each entry in the pen of the curve with its marker (the fans' wavelengths
    // first, then the panels' curves)
    report_viewport(0, 1, 0, 1, 1);
    // The legends are placed in page fractions, so the viewport and world of the last panel must
    // be undone first.
    world_window(0, 1, 0, 1);
    gr_pen(1);
    const auto entry = [&](std::size_t from, int symbol) {
        return report_pen_escape(report_curve_pen(curves, from, symbol));
    };
    if (f.labels) {
        // Markers 1, 3 and 5 stand for the first, second and third wavelength. The pen escape
        // comes before the marker so that the symbol already has the curve's colour, and the %s is
        // left for report_wavelength_legend to fill.
        const std::string w1 = entry(0, 1) + "@1:%s", w2 = entry(0, 3) + "@3:%s",
                          w3 = entry(0, 5) + "@5:%s";
        report_text(0.2, 0.01, 0.6, 4,
                    report_wavelength_legend((w1 + " " + w2 + " " + w3).c_str(),
                                             (w1 + " " + w2).c_str(), w1.c_str()));
    }
    report_text(0.5, 0.915, 0.7, 4,
                entry(astigmatism_from, 2) + "S @2   " + entry(astigmatism_from, 1) + "T @1");
    if (lens.numw >= 3)
        report_text(0.9, 0.915, 0.7, 4,
                    entry(colour_from, 1) + "P @1   " + entry(colour_from, 2) + "S @2");
    report_frame_end(f);
    return result;
}
