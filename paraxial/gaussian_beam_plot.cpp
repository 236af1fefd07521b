// The Gaussian beam envelope along the axis, the surfaces as vertical bars, and the position
// slider with its readout.
#include "paraxial/gaussian_beam_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "lens/lens_data.h"
#include "output/graphic_mouse.h"
#include "output/graphics_context.h"
#include "paraxial/gaussian_beam.h"
#include "paraxial/paraxial_sheets.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/preferences.h"
#include "runtime/service_tables.h"
#include "messages/gaussian_beam.h"
#include "messages/shell.h"

namespace {

}  // namespace

namespace {

// Turns the surface-by-surface beam into axial segments whose waist data give the radius at a
// position in closed form, and draws them as an envelope. gaussian_beam_plot_segments fills the
// shared plotted and plotted_solutions; gaussian_beam_plot draws from them and returns the
// starting radii, which gaussian_beam_position_slider uses for its first marker. Later slider
// moves reach gaussian_beam_position_callback, which reads the same segments without computing the
// beam again, so plot and slider setup must come first. gaussian_beam_plot_button chooses the
// window and runs these in order.
constexpr double tiny = 1e-40;
constexpr double pi = 3.14159265358979323846;
constexpr int beam_window = 32;
constexpr int slider_id = 871;

// Preferences of the graphics.
enum : int {
    pref_graphics_scale = 0,
    pref_graphics_current_scale = 1,
    pref_graphics_labels = 49,
    pref_graphics_autoclear = 51,
};
// Condition flag 0: a graphic window is current.
constexpr int flag_graphic_window = 0;

// The segments of the last plot, read by the slider.
std::vector<beam_plot_segment> plotted;
// Frozen when the segments are built, so the slider keeps matching the drawn plot if
// settings.two_solutions changes afterwards.
int plotted_solutions = 1;

gaussian_beam_settings_record& settings = gaussian_beam_settings;

// Radius at distance delta from the segment start: w0 sqrt(1 + (b d)²), with b the inverse
// Rayleigh range and d the distance from the waist. With k = pi, w0 = 1, z = 0 and delta = 1, b is
// 1 and the radius 1.414. A zero waist radius gives 0 instead of a division by zero.
double radius(const beam_plot_segment& g, int sol, double delta)
{
    const double w0 = g.w0[sol];
    if (std::fabs(w0) <= tiny) return 0.0;
    const double b = g.k / (pi * w0 * w0);
    const double d = delta - g.z[sol];
    return std::sqrt((b * b * d * d + 1.0) * w0 * w0);
}

void line(double x0, double y0, double x1, double y1)
{
    gr_move(x0, y0);
    gr_draw(x1, y1);
}

void readout(double x, double y, double w1, double w2)
{
    char text[80];
    if (plotted_solutions == 2)
        std::snprintf(text, sizeof text, "              %8.4f       %8.4f", w1, w2);
    else std::snprintf(text, sizeof text, "           %8.4f", w1);
    gr_pen(1);
    gr_text_style(4, 0);
    gr_move(x, y);
    gr_print_formatted("%s", text);
}

// Set by gaussian_beam_position_slider from the window it finds, and reused by the callback so
// that each new readout lands on the place of the old one.
double readout_x, readout_y;

}  // namespace

const std::vector<beam_plot_segment>& gaussian_beam_plotted() { return plotted; }

// Clears the old segments first, so an error from gaussian_beam_steps leaves the list empty and no
// stale plot can be read.
int gaussian_beam_plot_segments(double w_first[2], double* length, double* ymax)
{
    std::vector<beam_plot_segment>& out = plotted;
    out.clear();
    w_first[0] = w_first[1] = 0.0;
    *length = *ymax = 0.0;
    const gaussian_beam_record& r = gaussian_beam_current();
    const double k0 = gaussian_beam_kappa0(r);
    const int solutions = settings.two_solutions ? 2 : 1;
    plotted_solutions = solutions;
    // An object this far away has no drawable first gap; the plot then starts at surface 1.
    const bool infinite = std::fabs(surfaces[0].th) > 9.9e7;
    const int image = lens.imsnbr;
    std::vector<gaussian_beam_step> steps[2];
    int count = 0;
    for (int sol = 0; sol < solutions; sol++) {
        steps[sol].resize(static_cast<size_t>(image) + 1);
        if (const int e = gaussian_beam_steps(sol, steps[sol].data(),
                                              static_cast<int>(steps[sol].size()), &count);
            e != 0)
            return e;
        steps[sol].resize(count);
    }
    const int first = infinite ? 1 : 0;
    double x = 0.0;
    for (int i = first; i < count; i++) {
        // Done before the break below, so the beam at the last step still counts for the height
        // although no segment starts there.
        for (int sol = 0; sol < solutions; sol++) *ymax = std::max(*ymax, steps[sol][i].w);
        if (i == first)
            for (int sol = 0; sol < solutions; sol++) w_first[sol] = steps[sol][i].w;
        if (i + 1 >= count) break;
        const int s = steps[0][i].surface, next = steps[0][i + 1].surface;
        const surface_record& rec = surfaces[s];
        double t;
        // Lengths are absolute, so the drawing runs to the right even where the light travels
        // back. Members of a nonsequential group get length 0 and share one position.
        if (s == 0) t = std::fabs(surfaces[0].th);
        else if (rec.grptype == group_kind::nonsequential && rec.grpcode == group_position::member)
            t = 0.0;
        else t = std::fabs(surfaces[next].vertex_z - rec.vertex_z);
        // The segment that ends at the image runs on to the output plane.
        if (next == image) t += surfaces[image].th + settings.offset;
        beam_plot_segment g{s, x, t, {0, 0}, {0, 0}, k0 / steps[0][i].index};
        for (int sol = 0; sol < solutions; sol++) {
            // The sign of z is settled by the radius at the far end. With w0 = 1, b = 1, t = 2 and
            // z = -1 the formula gives 3.162; if the next step has w = 1.414, z becomes +1, where
            // it agrees.
            const gaussian_beam_step& st = steps[sol][i];
            g.w0[sol] = st.w0;
            g.z[sol] = st.z;
            // The plot runs along the axis: a waist found on the other side is mirrored.
            if (std::fabs(radius(g, sol, t) - steps[sol][i + 1].w) > 1e-6) g.z[sol] = -st.z;
        }
        out.push_back(g);
        x += t;
    }
    *length = x;
    return 0;
}

// Gives 0 for both radii when nothing is plotted, and 0 for the second when there is one solution.
int gaussian_beam_radius_at(double p, double* w1, double* w2)
{
    *w1 = *w2 = 0.0;
    if (plotted.empty()) return 0;
    const beam_plot_segment* g = &plotted.front();
    // The last segment starting at or before p wins, so a zero-length segment gives way to the one
    // after it. A p before the first start uses the first segment, and one past the end extends
    // the last.
    for (const beam_plot_segment& s : plotted)
        if (p >= s.start) g = &s;
    *w1 = radius(*g, 0, p - g->start);
    if (plotted_solutions == 2) *w2 = radius(*g, 1, p - g->start);
    return 0;
}

int gaussian_beam_plot(double* w1, double* w2)
{
    *w1 = *w2 = 0.0;
    // Without a graphic window this counts as success, and the segments of the previous plot stay
    // as they are.
    if (!flag_test(flag_graphic_window)) return 0;
    double first[2], L, ymax;
    // Built before anything is drawn, so an error leaves the picture untouched.
    if (const int e = gaussian_beam_plot_segments(first, &L, &ymax); e != 0) return e;

    gr_pen(1);
    view_record unit{0.0, 1.0, 0.0, 1.0, 0};
    gr_window(1, 2, &unit);
    if (preference_flag(pref_graphics_labels)) {
        gr_end_picture();
        line(0.0, 0.88, 1.0, 0.88);
        gr_text_style(4, 0);
        gr_move(0.5, 0.95);
        const int title = settings.section == 0 ? msg_gaussian_beam_x_section
                                                : msg_gaussian_beam_y_section_gaussian_beam;
        if (lens.cfg >= 2) {
            char text[64];
            std::snprintf(text, sizeof text, "%s - CFG %d", lens.lens_title, lens.cfg);
            gr_print_message(title, text);
        } else {
            gr_print_message(title, lens.lens_title);
        }
    }
    const double scale = preference_double(pref_graphics_scale);
    // A nonzero scale preference fixes the half height for one plot only: it is set back to 0
    // here, and the next plot scales itself again.
    if (scale != 0.0) {
        ymax = std::fabs(scale);
        call_if(paraxial_sheet_service.set_double_preference, pref_graphics_scale, 0.0);
    }
    call_if(paraxial_sheet_service.set_double_preference, pref_graphics_current_scale, ymax);
    if (ymax <= tiny) ymax = 1.0;
    const double Lw = L > tiny ? L : 1.0;
    // World limits come from the half height and length. With ymax = 2 and L = 100, x runs from
    // -10 to 110 and y from -2.2 to 2.86; plot_destination 1 lowers the bottom to -2.53.
    const double below = settings.plot_destination == 1 ? 1.1 * 1.15 : 1.1;
    view_record world{-0.1 * Lw, 1.1 * Lw, -below * ymax, 1.1 * 1.3 * ymax, 0};
    gr_window(1, 2, &world);
    line(0.0, 0.0, L, 0.0);

    // The surfaces, cut to the height of the plot.
    for (const beam_plot_segment& g : plotted) {
        if (g.surface < 1 || g.surface >= lens.imsnbr) continue;
        double h = std::fabs(surfaces[g.surface].ap);
        // With ymax = 5 an aperture of 12 is drawn to 5.125, just above the highest beam, while an
        // aperture of 3 keeps its height.
        if (h > ymax) h = 1.025 * ymax;
        line(g.start, h, g.start, -h);
    }

    // The envelope of each solution: the second below the axis, a single one on both sides.
    double xs[101], ys[101];
    for (int sol = 0; sol < plotted_solutions; sol++) {
        gr_pen(-1);
        for (int side : {1, -1}) {
            // With two solutions, the first is drawn only on side 1 and the second only on side
            // -1.
            if (plotted_solutions == 2 && side != (sol == 0 ? 1 : -1)) continue;
            gr_move(0.0, side * first[sol]);
            for (const beam_plot_segment& g : plotted) {
                for (int k = 0; k <= 100; k++) {
                    const double delta = k * g.length * 0.01;
                    xs[k] = g.start + delta;
                    ys[k] = side * radius(g, sol, delta);
                }
                // Joins the end of the previous segment to the start of this one, which closes any
                // small step between them.
                gr_draw(xs[0], ys[0]);
                gr_polygon(xs, ys, 101, 0);
                gr_move(xs[100], ys[100]);
            }
        }
    }
    *w1 = first[0];
    *w2 = plotted_solutions == 2 ? first[1] : 0.0;
    gr_update(1);
    return 0;
}

// Expects the segments and the world window of a plot just drawn; w1 and w2 are the radii at
// position 0, where the slider starts.
int gaussian_beam_position_slider(double w1, double w2)
{
    call_if(paraxial_sheet_service.sliders_clear);
    view_record world;
    // Reads back the current window limits, from which the caption and readout positions are taken
    // as fractions.
    gr_window(2, 2, &world);
    const double L = plotted.empty() ? 0.0 : plotted.back().start + plotted.back().length;
    if (const int r = call_or_not_available(paraxial_sheet_service.slider_add, "Sliders", slider_id,
                                            "Position", 0.0, L, gaussian_beam_position_callback);
        r != 0)
        return r;
    call_if(paraxial_sheet_service.slider_layout);
    readout_x = world.x0 + 0.5 * (world.x1 - world.x0);
    readout_y = world.y0 + 0.03 * (world.y1 - world.y0);
    gr_pen(1);
    gr_text_style(4, 0);
    gr_move(readout_x, readout_y + 0.03 * (world.y1 - world.y0));
    gr_print_message(plotted_solutions == 2 ? msg_beam_radius_two : msg_beam_radius);
    // The caption lies before the mark and stays; the marker lines and numbers drawn after it are
    // what the callback erases on each move.
    gr_set_mark();
    gr_pen(2);
    line(0.0, 0.0, 0.0, w1);
    if (plotted_solutions == 2) {
        gr_pen(3);
        line(0.0, 0.0, 0.0, -w2);
    }
    readout(readout_x, readout_y, w1, w2);
    gr_update(1);
    return 0;
}

// The previously current window is noted before the switch and selected again at the end, also
// when the beam window cannot be selected.
int gaussian_beam_position_callback(double p)
{
    const int remembered = gr_output_window;
    if (!paraxial_sheet_service.select_window) return not_available("Graphic windows");
    const int r = paraxial_sheet_service.select_window(beam_window);
    if (r >= 0) {
        double w1, w2;
        gaussian_beam_radius_at(p, &w1, &w2);
        gr_erase_to_mark();
        gr_pen(2);
        line(p, 0.0, p, w1);
        if (plotted_solutions == 2) {
            gr_pen(3);
            line(p, 0.0, p, -w2);
        }
        readout(readout_x, readout_y, w1, w2);
        gr_update(1);
    }
    if (remembered > 0) paraxial_sheet_service.select_window(remembered);
    return r < 0 ? r : 0;
}

// Destination 1 draws into the beam window with the slider and then returns to the earlier window.
// Other values draw without a slider into the current graphic window, or into window 1 if none is
// current.
int gaussian_beam_plot_button(int destination)
{
    if (!paraxial_sheet_service.select_window) return not_available("Graphic windows");
    if (destination == 1) {
        const int remembered = gr_output_window;
        int result = paraxial_sheet_service.select_window(beam_window);
        if (result >= 0) {
            gr_begin(1);
            double w1 = 0, w2 = 0;
            result = gaussian_beam_plot(&w1, &w2);
            if (result == 0) result = gaussian_beam_position_slider(w1, w2);
            settings.plotted_with_slider = 1;
        }
        if (remembered > 0) paraxial_sheet_service.select_window(remembered);
        return result < 0 ? result : 0;
    }
    if (!flag_test(flag_graphic_window)) {
        if (const int r = paraxial_sheet_service.select_window(1); r < 0) return r;
    }
    // Tested before gr_begin, so a locked window is not cleared.
    if (paraxial_sheet_service.window_locked && paraxial_sheet_service.window_locked())
        return msg_window_locked;
    if (preference_flag(pref_graphics_autoclear)) gr_begin(1);
    double w1, w2;
    return gaussian_beam_plot(&w1, &w2);
}

// Releases the segment storage; until the next plot gaussian_beam_radius_at gives 0.
void gaussian_beam_plot_free()
{
    plotted.clear();
    plotted.shrink_to_fit();
}
