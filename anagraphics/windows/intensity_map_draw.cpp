// The intensity map drawn as a contour or surface picture.
#include "anagraphics/windows/intensity_map_draw.h"

#include <cmath>
#include <string>
#include <vector>

#include "anagraphics/windows/intensity_map.h"
#include "anagraphics/label_block.h"
#include "anagraphics/plot_helpers.h"
#include "anagraphics/windows/ray_analysis.h"
#include "anagraphics/window_frame.h"
#include "analysis/spot_points.h"
#include "lens/surface_record.h"
#include "output/contour_map.h"
#include "output/graphics_context.h"
#include "raytrace/image_eval.h"
#include "raytrace/ray_record.h"
#include "runtime/command_args.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/result_codes.h"
#include "messages/analysis_windows.h"
#include "messages/intensity_maps.h"

namespace {

// Draws the stored intensity map under its own heading through gr_surface_plot, either at a number
// of levels between two bounds or at levels listed one by one. The window command repacks its
// arguments into the layout of one of the two drawing commands and runs that command through
// run_as_command. Both drawing commands go the same way: check the target, draw heading and frame,
// collect row pointers, plot, update. They read the shared intensity_map and leave it unchanged,
// and the plot relies on the world window that the heading sets last.
constexpr int max_given_levels = 22;

std::string digits3(double v) { return plot_number(v, 3); }

void line(double x0, double y0, double x1, double y1)
{
    gr_move(x0, y0);
    gr_draw(x1, y1);
}

// Ready to draw: a window that is not locked and a map with its grid.
int map_drawing_target()
{
    if (const int r = analysis_window_target(); r != 0) return r;
    // A side needs at least two samples, so a 1 x 1 grid is refused in the same way as an empty
    // one.
    if (!flag_test(flag::image_map_valid) || intensity_map.grid.empty() || intensity_map.n < 2)
        return fail(msg_no_map);
    return 0;
}

std::vector<const double*> map_rows()
{
    // The pointers lead into intensity_map.grid itself: with n = 3 the rows start at elements 0, 3
    // and 6. They hold until the grid is resized or replaced, so they are collected just before
    // the plot. Both factors are widened first so that the product is not formed in int.
    std::vector<const double*> rows;
    for (int j = 0; j < intensity_map.n; ++j)
        rows.push_back(intensity_map.grid.data() + size_t(j) * size_t(intensity_map.n));
    return rows;
}

}  // namespace

double map_level_value(double v, bool decibels)
{
    if (!decibels) return v;
    // A value of 0.01 gives -20. Zero, negative values and NaN fail the comparison and take the
    // floor, which keeps infinities and NaN out of the bounds.
    return v > 1e-40 ? 10.0 * std::log10(v) : -1e40;
}

void map_axis_marks()
{
    const intensity_map_record& m = intensity_map;
    line(1.4, 0, 1.7, 0);
    line(1.7, 0, 1.7 - 0.06, 0.02);
    line(1.7, 0, 1.7 - 0.06, -0.02);
    line(1.4, 0, 1.4, 0.3);
    line(1.4, 0.3, 1.4 + 0.02, 0.3 - 0.06);
    line(1.4, 0.3, 1.4 - 0.02, 0.3 - 0.06);
    // Unless the map is normalised, mode 0 gives X and Y, mode 2 gives Z and X, and other modes
    // give Z and Y. A normalised map with a nonzero mode gives U and V.
    const char* first = m.mode == 0 ? "X" : m.normalised ? "U" : "Z";
    const char* second = m.normalised ? "V" : m.mode == 2 ? "X" : "Y";
    text_at(1.7, 0, 32);
    gr_print_message(msg_page_text, first);
    text_at(1.4, 0.3, 34);
    gr_print_message(msg_page_text, second);
    if (m.normalised) {
        text_at(1.05, -0.1, 33);
        // The printed unit is the reciprocal of the factor, so a lateral factor of 4 is shown as
        // 0.25. Neither factor may be zero when the map is normalised.
        gr_print_message(msg_map_lateral_unit, digits3(1 / m.lateral_factor).c_str(),
                         m.mode == 2 ? "X" : "Y");
        gr_text_style(33, 0);
        gr_print_message(msg_map_axial_unit, digits3(1 / m.axial_factor).c_str(), "Z");
    }
}

void map_heading(double focus, double dy, double dx, double width)
{
    const intensity_map_record& m = intensity_map;
    if (graphics_pref_on("Graphics_autoclear")) gr_begin(1);
    const int w = m.wavelength + 1;
    const bool labels = graphics_pref_on("Graphics_labels");
    if (labels) {
        world_window(0, 1, 0, 1);
        gr_end_picture();
        line(0, 0.88, 1, 0.88);
        line(0.5, 1.0, 0.5, 0.88);
        line(0.75, 1.0, 0.75, 0.88);
        // the title (with its configuration), 0.7 high when long; the third cell's two lines
        const std::string T = picture_title();
        const double title_height = T.size() > 32 ? 0.7 : 0.0;
        double x = reference_ray.x, y = reference_ray.y;
        // An applied spot frame replaces the reference ray's image point as the origin to which
        // the map's shift is added. With origin (3, 0), dx = 0 and dy = 4 the distance P is 5.
        if (const image_frame_record* f = spot_applied_frame()) x = f->origin[0], y = f->origin[1];
        const double P = std::hypot(y + dy, x + dx);
        // The index counts from 0 and is shown from 1. An index above max_wavelengths() stands for
        // all wavelengths together, and that title takes no number.
        if (m.wavelength <= max_wavelengths())
            heading_cell_message(0, 0.5, title_height, msg_map_title, T.c_str(), w);
        else heading_cell_message(0, 0.5, title_height, msg_map_title_all, T.c_str());
        heading_cell_message(0.5, 0.75, 0, msg_map_field_focus, digits3(reference_ray.fby).c_str(),
                             digits3(reference_ray.fbx).c_str(), digits3(focus).c_str());
        heading_line_message(0.75, 1, 0.96, 0, msg_map_image_point, plot_number(P, 4).c_str());
        heading_line_message(0.75, 1, 0.905, 0, msg_map_size, digits3(width).c_str());
    }
    // The heading used the unit square. From here on the map's square runs from -1 to 1 both ways,
    // and this window stays set for the plot that follows.
    set_aspect_world_window(-1.2, 1.2, -1.1, 1.4, 1);
    if (graphics_pref_on("Graphics_axes")) {
        gr_move(-1, -1);
        gr_draw(-1, 1);
        gr_draw(1, 1);
        gr_draw(1, -1);
        gr_draw(-1, -1);
        map_axis_marks();
    }
    set_aspect_world_window(-1.2, 1.2, -1.1, 1.4, 1);
    if (labels) {
        text_at(1, 1, 22);
        gr_print_message(msg_map_extent, digits3(width / 2).c_str());
        text_at(1, -1, 22);
        gr_print_message(msg_map_extent, digits3(-width / 2).c_str());
    }
}

namespace {

void heading_and_pen()
{
    const intensity_map_record& m = intensity_map;
    map_heading(m.focus, m.y_shift, m.x_shift, 2 * m.half_width);
    gr_pen(-1);
}

}  // namespace

int map_draw_levels()
{
    if (const int r = map_drawing_target(); r != 0) return r;
    heading_and_pen();
    const intensity_map_record& m = intensity_map;
    const bool db = arg_integer(1) != 0;
    // A bound that was given is taken as it stands, so with decibels on it must already be in
    // decibels. A missing one falls back to the map's own extreme, converted here. The swap below
    // lets the two come in either order.
    double lower = arg_given(3) ? arg_double(3) : map_level_value(m.minimum, db);
    double upper = arg_given(4) ? arg_double(4) : map_level_value(m.maximum, db);
    if (upper < lower) std::swap(lower, upper);
    const std::vector<const double*> rows = map_rows();
    const int r = gr_surface_plot(rows.data(), m.n, m.n, arg_integer(2), lower, upper, db,
                                  arg_integer(0) != 0, graphics_pref_on("Graphics_labels"),
                                  db ? msg_map_unit_db : msg_map_unit, 0, nullptr);
    gr_update(0);
    return r;
}

int map_draw_given_levels()
{
    if (const int r = map_drawing_target(); r != 0) return r;
    heading_and_pen();
    const intensity_map_record& m = intensity_map;
    const bool db = arg_integer(1) != 0;
    double lower = map_level_value(m.minimum, db), upper = map_level_value(m.maximum, db);
    if (upper < lower) std::swap(lower, upper);
    std::vector<double> levels;
    // Levels occupy arguments 2 to 23, and the first one not given ends the list: with 2, 3 and 5
    // given, two levels are used.
    for (int i = 2; i < 2 + max_given_levels && arg_given(i); ++i) levels.push_back(arg_double(i));
    if (levels.empty()) return 0;
    const std::vector<const double*> rows = map_rows();
    const int r = gr_surface_plot(rows.data(), m.n, m.n, int(levels.size()), lower, upper, db,
                                  arg_integer(0) != 0, graphics_pref_on("Graphics_labels"),
                                  db ? msg_map_unit_db : msg_map_unit, 1, levels.data());
    gr_update(0);
    return r;
}

int map_draw_window_cmd()
{
    const int form = arg_integer(0);
    std::vector<value_record> records;
    auto copy = [&](int i) {
        // An argument that is absent still adds an empty record, so the ones after it keep their
        // positions.
        value_record v{};
        if (i < dispatcher.arg_count && dispatcher.arg_list && dispatcher.arg_list[i])
            v = *dispatcher.arg_list[i];
        records.push_back(v);
    };
    int command = 0;
    int (*handler)() = nullptr;
    if (form == 0) {
        // The window's arguments 1 to 5 become arguments 0 to 4, the places where map_draw_levels
        // reads them.
        for (int i = 1; i <= 5; ++i) copy(i);
        command = map_command::draw_levels, handler = map_draw_levels;
    } else if (form == 1) {
        records.push_back(given_int_value(arg_integer(1)));
        records.push_back(given_int_value(arg_integer(2)));
        // levels from argument 6 on, up to the first that is 0 or was not given
        for (int i = 6; i <= 17 && arg_given(i); ++i) {
            const double v = arg_double(i);
            // Written as a negation so that NaN ends the list too. The levels 0.2, 0.5, 0, 0.8
            // pass on two.
            if (!(std::fabs(v) > 1e-40)) break;
            records.push_back(given_real_value(v));
        }
        command = map_command::draw_given, handler = map_draw_given_levels;
    } else {
        return 0;
    }
    std::vector<value_record*> list;
    // Addresses are taken once records is complete, because a later push_back could move the
    // elements and leave the pointers dangling.
    for (value_record& r : records) list.push_back(&r);
    return run_as_command(command, list.data(), int(list.size()), handler);
}
