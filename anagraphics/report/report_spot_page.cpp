// The spot diagram analysis page: spot diagrams of three field points with their geometric
// size and diffraction limit, rows of through-focus spot diagrams and the radial energy of the
// three points overlaid.
#include <cmath>
#include <string>

#include "anagraphics/plot_helpers.h"
#include "anagraphics/report/report_frame.h"
#include "anagraphics/report/report_pages.h"
#include "analysis/spot_data.h"
#include "lens/condition_records.h"
#include "lens/surface_record.h"
#include "output/graphics_context.h"
#include "raytrace/ray_record.h"
#include "runtime/builtin_args.h"
#include "runtime/text_output.h"

namespace {

// The result is pasted into a command line, so a value that is not finite goes in as 0.
std::string full_form(double v) { return format_real(std::isfinite(v) ? v : 0.0, 2, 0); }

// "UNITS mm" and the like of the page: prefix before the unit, the afocal text, and the form
// for any other unit.
std::string units_text(const char* prefix)
{
    // The afocal case ignores lens.uni; a unit with no name of its own is written as its number of
    // millimetres.
    if (lens.afo) return std::string(prefix) + "radians";
    const double u = lens.uni;
    const auto is = [u](double v) { return std::fabs(u - v) < 1e-40; };
    if (is(1.0)) return std::string(prefix) + "mm";
    if (is(10.0)) return std::string(prefix) + "cm";
    if (is(25.4)) return std::string(prefix) + "inches";
    if (is(1000.0)) return std::string(prefix) + "m";
    if (is(0.001)) return std::string(prefix) + "mu";
    return std::string(prefix) + report_number(u, 3) + " mm";
}

// text_y is the top text line of the field's block on the left, and its spot diagram is placed
// from it too. row_y0 and row_y1 bound the through-focus row at the top right. pen and marker
// belong to the energy curve.
struct spot_field {
    double field;
    const char* trace;
    double text_y, row_y0, row_y1;
    int pen, marker;
    const char* name;
};
constexpr spot_field fields[3] = {
    {1.0, "trace_ref_ray 1.0 0.0 0.0 0.0 0.0", 0.95, 0.85, 1.0, 1, 5, "FULL FIELD"},
    {0.7, "trace_ref_ray 0.7 0.0 0.0 0.0 0.0", 0.65, 0.75, 0.9, 2, 3, "0.7 FIELD"},
    {0.0, "trace_ref_ray 0.0 0.0 0.0 0.0 0.0", 0.35, 0.65, 0.8, 3, 1, "ON-AXIS"},
};

// Zero in a width, in range or in energy_scale means "not given"; draw_fields then fills it in
// during the first field and keeps it for the rest.
struct spot_page_args {
    int symbols = 0;
    double half_width = 0, through_width = 0, range = 0, energy_scale = 0;
};

// The legend repeats the markers 5, 3 and 1 of fields. Its pens 2, 3 and 4 are one above the pens
// 1, 2 and 3 set there before the curves are plotted, so both places must change together.
void energy_labels()
{
    report_viewport(0.4, 0.85, 0.15, 0.675, 13);
    world_window(0, 1, 0, 1);
    report_text(0.52, 0.015, 1.0, 4, "CIRCLE RADIUS");
    report_text(0.05, 0.465, 1.0, 4, "FRACTIONAL ENERGY", -90);
    report_viewport(0.4, 1.0, 0.1, 0.6, 15);
    report_text(0.85, 0.85, 1.2, 24, "RADIAL ENERGY");
    report_text(0.85, 0.79, 1.2, 24, "DISTRIBUTION");
    gr_pen(2);
    report_text(0.85, 0.67, 1.2, 34, "@5 FULL FIELD");
    gr_pen(3);
    report_text(0.85, 0.61, 1.2, 34, "@3 0.7 FIELD");
    gr_pen(4);
    report_text(0.85, 0.55, 1.2, 34, "@1 ON-AXIS");
    gr_pen(1);
    report_text(0.85, 0.43, 1.2, 34, units_text("UNITS "));
    gr_pen(-1);
}

void spot_size_texts(const spot_field& f)
{
    const spot_moments& m = spot.moments;
    // The size is the root of the summed x and y variances: 9 and 16 give 5. An afocal lens uses
    // the xs and ys variances instead.
    double size = lens.afo ? std::sqrt(m.var_xs + m.var_ys) : std::sqrt(m.var_x + m.var_y);
    // Written as a negation so that a NaN, as well as a negligible size, prints as 0.
    if (!(size >= 1e-10)) size = 0.0;
    const double y = f.text_y - 0.086;
    gr_pen(1);
    report_text(0.33, y, 0.6, 5, "GEOMETRICAL");
    report_text(0.33, y - 0.03, 0.6, 5, "SPOT SIZE");
    report_text(0.33, y - 0.06, 0.6, 5, report_number(size, 4));
    if (lens.spot_setup_record && lens.spot_setup_record->sdsa) {
        report_text(0.07, y, 0.6, 5, "DIFFRACTION");
        report_text(0.07, y - 0.03, 0.6, 5, "LIMIT");
        report_text(0.07, y - 0.06, 0.6, 5,
                    report_number(spot_airy_radius(spot.reference_wavelength), 4));
    }
}

// The width of the through-focus spots from the spot moments at focus shift r.
double through_focus_width(double r)
{
    const spot_moments& m = spot.moments;
    if (lens.afo) return 2 * std::sqrt(std::fabs(m.var_xs) + std::fabs(m.var_ys));
    // The variance of a coordinate moved by r times its slope: with var 4, cov 1, slope variance 1
    // and r = 2 it is 4 + 4 + 4 = 12. If the other axis gives 4, the width is 2 * sqrt(16) = 8.
    const auto spread = [r](double var, double cov, double slope) {
        const double s = var + 2 * cov * r + slope * r * r;
        // Rounding can push a sum that should be zero slightly below it, which sqrt would turn
        // into NaN.
        return s > 0 ? std::sqrt(s) : 0.0;
    };
    const double sx = spread(m.var_x, m.cov_x_xs, m.var_xs);
    const double sy = spread(m.var_y, m.cov_y_ys, m.var_ys);
    return 2 * std::sqrt(sx * sx + sy * sy);
}

// The panels; false when the page stops early.
bool draw_fields(spot_page_args& a)
{
    for (int k = 0; k < 3; ++k) {
        const spot_field& f = fields[k];
        if (report_run(f.trace) != 0 || reference_ray.err != 0) return false;
        // The size texts and the through-focus width read the moments this command leaves in spot,
        // so a field without rays, or with its sphere missed, ends the page's panels here.
        if (report_run("spot_diagram") != 0 || spot.ray_count < 1 || spot.sphere_missed)
            return false;
        if (k == 0) {
            // The axes are drawn with the first curve and switched off after it, so the next two
            // curves are laid over one set of axes.
            graphics_pref_set_flag("Graphics_axes", 1);
            graphics_pref_set("Graphics_scale", 0.0);
        }
        report_viewport(0.4, 0.85, 0.15, 0.675, 13);
        gr_pen(f.pen);
        report_run(report_format("plot_rad_energy_dist geo smo 0.0 20 %s %d",
                                 full_form(a.energy_scale).c_str(), f.marker));
        if (k == 0) {
            // The scale found for the full field is passed to the other two curves, as they share
            // the same axes.
            if (a.energy_scale == 0) a.energy_scale = graphics_pref("Graphics_current_scale");
            graphics_pref_set_flag("Graphics_axes", 0);
        }
        if (k == 2) gr_pen(1);
        if (report_stop_requested()) return false;
        if (k == 0) {
            // Must come before the through-focus part, which needs the range. Without one given,
            // it is 20 Airy radii at the lens's wavelength; a result that is not finite or exceeds
            // 1e10 becomes 1.0.
            if (a.range == 0) a.range = 20 * spot_airy_radius(lens.wav);
            if (!std::isfinite(a.range) || a.range > 1e10) a.range = 1.0;
        }
        if (k == 2) energy_labels();
        // The energy plot changed the viewport, and the size texts are placed in page fractions.
        report_viewport(0, 1, 0, 1, 1);
        world_window(0, 1, 0, 1);
        spot_size_texts(f);
        // The three diagrams stack without gaps: text_y of 0.95, 0.65 and 0.35 give 0.7..1.0,
        // 0.4..0.7 and 0.1..0.4.
        const double y1 = f.text_y + 0.05, y0 = y1 - 0.3;
        report_viewport(0.03, 0.375, y0, y1, 2);
        report_run(report_format("plot_spot_diagram cen %s 0.0 %s", a.symbols == 1 ? "sym" : "spt",
                                 full_form(a.half_width).c_str()));
        if (k == 0 && a.half_width == 0) a.half_width = graphics_pref("Graphics_current_scale");
        if (k == 2) {
            // A bar from -1 to 1 spans the diagram's full width, hence the label of twice
            // half_width.
            gr_pen(1);
            gr_move(-1, -1);
            gr_draw(1, -1);
            report_text(0, -1, 2.0, 24, report_number(2 * a.half_width, 3));
        }
        if (report_stop_requested()) return false;
        if (!lens.afo) {
            // The full field's width at the end of the focus range sets the scale of the three
            // rows, so spots can be compared across fields and shifts.
            if (k == 0 && a.through_width == 0) a.through_width = through_focus_width(a.range);
            through_focus_spots(a.range, 5, 0.5, 1.0, f.row_y0, f.row_y1, a.through_width,
                                a.symbols);
            if (k == 2) focus_shift_axis(a.range, 5, 0.5, 1.0, 0.6, 1.0, a.through_width);
            if (k < 2 && report_stop_requested()) return false;
        }
    }
    return true;
}

}  // namespace

// Splits x0..x1 into count equal cells and plots one spot in each, from -range to +range. With
// range 1 and five spots the shifts are -1, -0.5, 0, 0.5 and 1. The value returned is the last
// plot's.
int through_focus_spots(double range, int count, double x0, double x1, double y0, double y1,
                        double width, int symbols)
{
    // A single spot would make the step divide by zero.
    if (count < 2) return 0;
    const double step = 2 * range / (count - 1), w = (x1 - x0) / count;
    double shift = -range;
    int result = 0;
    for (int i = 0; i < count; ++i, shift += step) {
        report_viewport(x0 + i * w, x0 + (i + 1) * w, y0, y1, 1);
        gr_pen(1);
        result = report_run(report_format("plot_spot_diagram cen %s %f %f",
                                          symbols == 1 ? "sym" : "spt", shift, width));
        gr_move(0.0, -0.7);
    }
    return result;
}

// Repeats the step and cell width of through_focus_spots, so it must be given the same range,
// count and x limits for its numbers to stand under the right spots.
void focus_shift_axis(double range, int count, double x0, double x1, double y0, double y1,
                      double width)
{
    if (count < 2) return;
    const double step = 2 * range / (count - 1), w = (x1 - x0) / count;
    report_viewport(x0, x1, y0, y1, 1);
    // The world takes the viewport's own limits, so the texts below can be placed in page
    // coordinates.
    view_record world{x0, x1, y0, y1, 0};
    gr_window(1, 2, &world);
    gr_pen(1);
    report_text((x0 + x1) / 2, y0 + 0.01 * (y0 + y1), 1.4, 4, "FOCUS SHIFT");
    for (int i = 0; i < count; ++i)
        report_text(x0 + (i + 0.5) * w, y0 + 0.03 * (y0 + y1), 1.4, 4,
                    report_format("%.3f", -range + i * step));
    // The width bar gets a cell as wide as a spot's, just left of the row: 0.41..0.51 for the
    // page's call. Its line from -1 to 1 is labelled with twice width.
    report_viewport(x0 - w + 0.01, x0 + 0.01, y0, y0 + 0.15, 1);
    set_aspect_world_window(-1.2, 1.2, -1.1, 1.4, 1);
    gr_move(-1, 0.25);
    gr_draw(1, 0.25);
    report_text(0, 0.3, 6.0, 24, report_number(2 * width, 3));
}

int report_spot_page()
{
    spot_page_args a;
    // A real first argument is the focus range alone, and the rest stay at zero for the page to
    // choose; otherwise five arguments are read in order.
    if (report_arg_is_real(0)) {
        a.range = builtin_double(0, 0);
    } else {
        a.symbols = builtin_int(0, 0);
        // Widths are given in full and kept as halves: an argument of 4 is stored as 2 and
        // labelled 2 * 2 = 4 again under the last diagram.
        a.half_width = 0.5 * builtin_double(1, 0);
        a.through_width = 0.5 * builtin_double(2, 0);
        a.range = builtin_double(3, 0);
        a.energy_scale = builtin_double(4, 0);
    }
    // The preference must be read here, before it is set to zero further down. If it is zero as
    // well, draw_fields derives the range.
    if (a.range == 0) a.range = std::fabs(graphics_pref("Graphics_scale"));
    if (!std::isfinite(a.range)) a.range = 1.0;
    report_frame f;
    if (const int r = report_frame_begin(f, report_page::spot); r != 0) return r;
    report_frame_footer(f, lens.lens_title, report_page_title("SPOT DIAGRAM ANALYSIS"), 0.4);
    if (f.labels) {
        report_text(0.2, 0.07, 0.6, 4, units_text("SPOT SIZE & FOCUS SHIFT: UNITS "));
        report_text(0.2, 0.04, 0.6, 4, "WAVELENGTHS (microns)");
        report_text(
            0.2, 0.01, 0.6, 4,
            report_wavelength_legend("WV1: %s WV2: %s WV3: %s", "WV1: %s  WV2: %s", "WV1: %s"));
    }
    for (const spot_field& s : fields) {
        report_text(0.02, s.text_y, 0.7, 1, s.name);
        report_text(
            0.02, s.text_y - 0.035, 0.7, 1,
            s.field == 0 ? report_axis_label() : report_field_label(s.field, "%sdeg", "%s %s"));
    }
    graphics_pref_set("Graphics_scale", 0.0);
    gr_move(0.4, 0.1);
    gr_draw(0.4, 1.0);
    gr_move(0.4, 0.6);
    gr_draw(1.0, 0.6);
    // Through-focus rows are not drawn for an afocal lens, so one note takes the place of the row
    // names.
    if (lens.afo) {
        report_text(0.42, 0.95, 0.7, 1, "AFOCAL SYSTEM");
    } else {
        report_text(0.42, 0.95, 0.7, 1, "FULL FIELD");
        report_text(0.42, 0.85, 0.7, 1, "0.7 FIELD");
        report_text(0.42, 0.75, 0.7, 1, "ON-AXIS");
    }
    gr_pen(-1);
    // An early end of the panels is not treated as a failure: the frame is closed as usual and the
    // page returns 0.
    draw_fields(a);
    report_frame_end(f);
    return 0;
}
