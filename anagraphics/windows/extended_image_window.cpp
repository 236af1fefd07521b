// The extended-object image window.
#include "anagraphics/windows/extended_image_window.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "anagraphics/label_block.h"
#include "anagraphics/plot_helpers.h"
#include "anagraphics/windows/ray_analysis.h"
#include "anagraphics/window_frame.h"
#include "analysis/extended_image.h"
#include "lens/condition_records.h"
#include "lens/image_eval_record.h"
#include "lens/lens_data.h"
#include "numeric/memory.h"
#include "output/graphics_context.h"
#include "output/spline_curve.h"
#include "raytrace/ray_record.h"
#include "runtime/command_args.h"
#include "runtime/dispatch.h"
#include "runtime/messages.h"
#include "runtime/result_codes.h"
#include "messages/analysis_windows.h"
#include "messages/extended_image_window.h"
#include "messages/runtime_tables.h"

namespace {

// Draws the image of a bar object as two intensity profiles over the outline of the ideal bars.
// The handler prepares the run, has the picture drawn and, when the run owns its road, passes the
// chooser a record of the arguments. The picture is built in order: heading, sample count and
// spacing, the two profiles, frame and labels, ideal bars, curves. Bars and curves share one half
// width X and one value range Y, which map them onto a unit square, so they depend on the world
// window set just before them.
bool incoherent_command() { return dispatcher.current_command == cmd_incoherent_window; }

// The 1-based wavelength the window images, or 0 for all of them. A number outside the table
// takes the reference wavelength.
int window_wavelength()
{
    // A nonzero polychromatic flag wins over the wavelength number, which is then not read at all.
    if (arg_integer(0) != 0) return 0;
    const int k = arg_integer(1);
    // The reference wavelength is stored from 0, hence the + 1. The result can therefore never
    // collide with the 0 that stands for all wavelengths.
    return k >= 1 && k <= lens.numw ? k : reference_ray.wvn + 1;
}

// Draws in a unit square that it sets itself, so the caller has to set the plot's own window
// afterwards. The parameters are dereferenced without a test: image_eval_params_ensure must have
// succeeded first.
void heading(bool incoherent, int w)
{
    const image_eval_params_record& p = *lens.image_eval_params;
    world_window(0, 1, 0, 1);
    gr_end_picture();
    // The strip is the top 0.12 of the picture, split at 0.6 into the title cell on the left and
    // the two-line cell on the right.
    gr_move(0, 0.88), gr_draw(1, 0.88);
    gr_move(0.6, 1.0), gr_draw(0.6, 0.88);
    // the right cell's two lines, the title in the left cell (0.9 high when long)
    if (incoherent) heading_line_message(0.6, 1, 0.9, 0, msg_markers, 1, 2);
    else
        heading_line_message(0.6, 1, 0.9, 0, msg_source, plot_number(p.pcsg, 2).c_str(),
                             plot_number(p.pcys, 2).c_str(), plot_number(p.pcxs, 2).c_str());
    const std::string fy = plot_number(reference_ray.fby, 2),
                      fx = plot_number(reference_ray.fbx, 2);
    if (incoherent)
        heading_line_message(0.6, 1, 0.95, 0, msg_energy_transfer_field_point, fy.c_str(),
                             fx.c_str(), plot_number(reference_ray.fbz, 2).c_str());
    else
        heading_line_message(0.6, 1, 0.95, 0, msg_extended_image_window_field_markers, fy.c_str(),
                             fx.c_str(), 1, 2);
    const std::string T = picture_title();
    // A title of more than 36 characters gets the fixed height 0.9; a shorter one passes 0.
    const double height = T.size() > 36 ? 0.9 : 0.0;
    if (w != 0)
        heading_cell_message(0, 0.6, height, incoherent ? msg_incoherent_one : msg_partial_one,
                             T.c_str(), w);
    else
        heading_cell_message(0, 0.6, height, incoherent ? msg_incoherent_all : msg_partial_all,
                             T.c_str());
}

// One profile as a natural spline through its samples, five points per interval, with its
// markers; X and Y map it onto the plot. The status of the spline.
int profile_curve(int n, double spacing, const double* x, const double* v, double X, double Y,
                  int symbol, int offset, std::vector<double>& work)
{
    // The work array needs room for n values. A failed setup returns before anything is drawn, so
    // no partial curve is left behind.
    const int status = spline_setup(x, v, n, SPLINE_NATURAL_END, SPLINE_NATURAL_END, work.data());
    if (status != 0) return status;
    const auto at = [&](double px, double value) {
        // Positions -X .. X become 0 .. 1 and values are divided by Y. With X = 0.02 and Y = 1.2,
        // the sample at 0.01 with value 0.6 lands at (0.75, 0.5).
        return std::pair{(px + X) / (2 * X), value / Y};
    };
    auto [mx, my] = at(x[0], v[0]);
    gr_move(mx, my);
    for (int i = 0; i + 1 < n; ++i)
        for (int j = 1; j <= 5; ++j) {
            // The samples must be evenly spaced by `spacing`: j = 5 has to land on the next
            // sample, or the curve would jump back at the start of each interval.
            const double px = x[i] + j * spacing / 5;
            double value = 0;
            spline_eval(x, v, work.data(), n, px, &value);
            const auto [cx, cy] = at(px, value);
            gr_draw(cx, cy);
        }
    // Ends the curve exactly on the last sample, free of the rounding in the stepped positions.
    const auto [lx, ly] = at(x[n - 1], v[n - 1]);
    gr_draw(lx, ly);
    gr_update(0);
    for (int i = 0; i < n; ++i) {
        if (!extended_image_marker_at(i, n, offset)) continue;
        const auto [px, py] = at(x[i], v[i]);
        gr_markers(&px, &py, 1, symbol, 1.25);
    }
    return 0;
}

}  // namespace

// A peak of 1.25 passes over 1.2 and gives 1.4. A peak above 2.4 still gives 2.4, so such a curve
// rises past the top of the unit square.
double extended_image_value_range(double peak)
{
    for (int k = 6; k <= 11; ++k)
        if (!(k * 0.2 < peak)) return k * 0.2;
    return 2.4;
}

// With n = 64 the step is 16: offset 0 marks samples 0, 16, 32, 48 and offset 8 marks 8, 24, 40,
// 56, so the markers of the two profiles do not share a sample.
bool extended_image_marker_at(int i, int n, int offset)
{
    const int every = n / 4;
    return every == 0 || (i - offset) % every == 0;
}

void bar_object_outline(double X, double Y)
{
    // X and Y are divisors below; the negated comparisons also turn away a value that is not a
    // number.
    if (!lens.image_eval_params || !(std::fabs(X) > 0) || !(std::fabs(Y) > 0)) return;
    const image_eval_params_record& p = *lens.image_eval_params;
    const double w = std::fabs(p.pcbw);
    double pitch = std::fabs(p.pcbp), g = pitch - w;
    // A pitch no larger than the bar width leaves no gap, so the bars are set edge to edge.
    if (g <= 0) pitch = w, g = 0;
    // Levels as fractions of the value range: L between the bars, B outside the outer bars, T at
    // the top of a bar.
    const double L = std::fabs(p.pcmi) / Y, B = std::clamp(p.pcbg, 0.0, 1.0) / Y, T = 1.0 / Y;
    const int N = extended_image.bar_count_drawn, bars = std::abs(N);
    const auto px = [&](double x) { return (x + X) / (2 * X); };
    // The corners of the outline in plot coordinates.
    std::vector<std::pair<double, double>> corners;
    if (N >= 0) {
        // Centres the group on 0. With width 1 and pitch 2, four bars start at -3.5 and end at
        // 3.5, and three bars start at -2.5 and end at 2.5.
        const double x0 = N % 2 == 0 ? -((N / 2) * pitch - g / 2) : -(w / 2 + (N / 2) * pitch);
        // The outside level runs out to both plot edges; at 0 it would coincide with the axis and
        // is left out.
        if (B > 0) corners.push_back({0, B});
        for (int k = 0; k < bars; ++k) {
            // The outer flanks of the first and last bar drop to the outside level B, the inner
            // ones to L.
            const double s = x0 + k * pitch, low = k == 0 ? B : L;
            corners.push_back({px(s), low});
            corners.push_back({px(s), T});
            corners.push_back({px(s + w), T});
            corners.push_back({px(s + w), k == bars - 1 ? B : L});
        }
        if (B > 0) corners.push_back({1, B});
    } else {
        // A negative count places the middle of bar bars / 2 on 0 and uses L on both sides of each
        // bar, with no outside level.
        const double x0 = -(w / 2 + (bars / 2) * pitch);
        for (int k = 0; k < bars; ++k) {
            const double s = x0 + k * pitch;
            corners.push_back({px(s), L});
            corners.push_back({px(s), T});
            corners.push_back({px(s + w), T});
            corners.push_back({px(s + w), L});
        }
        // Only the corners inside the plot, from the first at or right of its left edge.
        const auto first = std::find_if(corners.begin(), corners.end(),
                                        [](const auto& c) { return c.first >= 0; });
        // The corners run from left to right, so those inside the plot form one unbroken stretch.
        const auto last =
            std::find_if(first, corners.end(), [](const auto& c) { return c.first > 1; });
        corners = {first, last};
    }
    // Reached with no bars and no outside level, or when no corner falls inside the plot;
    // corners[0] would not exist.
    if (corners.empty()) return;
    gr_move(corners[0].first, corners[0].second);
    for (std::size_t i = 1; i < corners.size(); ++i) gr_draw(corners[i].first, corners[i].second);
}

int extended_image_plot()
{
    // Comes first because the heading reads these parameters through the pointer.
    if (!image_eval_params_ensure()) return fail(msg_no_memory);
    if (graphics_pref_on("Graphics_autoclear")) gr_begin(1);
    const bool incoherent = incoherent_command();
    const int w = window_wavelength();
    const double focus = arg_double(2);
    if (graphics_pref_on("Graphics_labels")) heading(incoherent, w);
    int n = 0;
    double spacing = 0;
    // Supplies the sample count and the spacing that size the arrays and drive the profiles below.
    if (const int r = extended_image_wavelength(&n, &spacing, focus, incoherent); r != 0) return r;
    std::vector<double> x, profile_x, profile_y, work;
    try {
        x.assign(static_cast<std::size_t>(n), 0.0);
        profile_x = profile_y = work = x;
    } catch (const std::bad_alloc&) {
        return fail(msg_no_memory);
    }
    double peak = 0, half_width = 0;
    if (extended_image_polychromatic(w, n, spacing, x.data(), profile_x.data(), profile_y.data(),
                                     &peak, &half_width, focus, incoherent) != 0)
        return 0;  // nothing to draw but the heading

    world_window(-0.2, 1.15, -0.2, 1.3);
    const bool axes = graphics_pref_on("Graphics_axes");
    // Without axes the curves fill the square by their own extent; with axes both ranges are
    // replaced by rounded or user-given ones.
    double X = half_width, Y = peak;
    if (axes) {
        // The same window moved by one unit, so -1 .. 0 covers the very square that 0 .. 1 covers
        // below, with the origin now at its upper right corner.
        world_window(-1.2, 0.15, -1.2, 0.3);
        plot_axes(-1, 0, -1, 0, 0.125, 0.01);
        world_window(-0.2, 1.15, -0.2, 1.3);
        plot_axes(0, 1, 0, 1, 0.125, 0.01);
        X = nice_plot_scale(half_width, 10);
        for (int k = 0; k <= 4; ++k) {
            text_at(k * 0.25, 0, 26);
            // Five labels from -X to X: k = 0 gives -X, k = 2 gives 0 and k = 4 gives X.
            gr_print_message(msg_map_extent, plot_number((k - 2) * X * 0.5, 3).c_str());
        }
        const bool labels = graphics_pref_on("Graphics_labels");
        if (labels) {
            text_at(0.5, 0, 86);
            gr_print_message(msg_position);
        }
        const double user = graphics_pref("Graphics_scale");
        // A user scale holds for one picture: it is used here and then reset to 0, which selects
        // the automatic range next time.
        Y = std::fabs(user) < 1e-40 ? extended_image_value_range(peak) : user;
        graphics_pref_set("Graphics_scale", 0);
        for (int k = 0; k <= 8; ++k) {
            text_at(0, k * 0.125, 38);
            gr_print_message(msg_map_extent, plot_number(k * Y * 0.125, 3).c_str());
        }
        if (labels) {
            text_at(0, 0.5, 164, -90);
            gr_print_message(msg_extended_image_window_intensity);
        }
        gr_pen(-1);
        bar_object_outline(X, Y);
        gr_pen(-1);
    }
    // A range of 0 (no light, no axes) would map every value to infinity.
    if (!(std::fabs(X) > 1e-300)) X = 1.0;
    // X and Y divide each plotted point, so both must be nonzero before the first curve.
    if (!(std::fabs(Y) > 1e-300)) Y = 1.0;
    int status = profile_curve(n, spacing, x.data(), profile_y.data(), X, Y, 1, 0, work);
    gr_pen(-1);
    // The second profile is drawn only if the first succeeded. Its offset of n / 8 is half a
    // marker step, which sets its markers between those of the first.
    if (status == 0)
        status = profile_curve(n, spacing, x.data(), profile_x.data(), X, Y, 2, n / 8, work);
    gr_pen(-1);
    return status;
}

int extended_image_window()
{
    // The arguments are settled before the road begins, and the records are handed over after the
    // picture, whatever status the picture returned.
    analysis_road road;
    // All wavelengths: the regeneration text carries no wavelength number.
    if (arg_integer(0) == 1) arg_leave_out(1);
    if (const int r = analysis_road_begin(road, false); r != 0) return r;
    if (!image_eval_params_ensure()) return fail(msg_no_memory);
    const int result = extended_image_plot();
    if (road.owns) {
        const bool incoherent = incoherent_command();
        // The chooser's record: model, all wavelengths, wavelength, graphic output, direction
        // (not kept), focus shift.
        value_record records[6];
        records[0] = int_record(incoherent ? 1 : 0, true);
        records[1] = int_record(arg_integer(0), true);
        records[2] = int_record(arg_integer(1), true);
        records[3] = int_record(1, true);
        records[4] = int_record(0, false);
        records[5] = real_record(arg_double(2), true);
        analysis_road_finish(road, cmd_extended_image_chooser, 6, records,
                             incoherent ? "Incoherent Image" : "Partially Coherent Image");
    }
    return result;
}
