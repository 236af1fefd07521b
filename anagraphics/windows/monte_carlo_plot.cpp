// The picture of a Monte Carlo tolerancing run: the cumulative probability of the
// error-function change over the trials, and a 40-bin histogram of the changes scaled to its
// highest bin, both in the unit square of the plot area.
#include "anagraphics/windows/monte_carlo_plot.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "anagraphics/label_block.h"
#include "anagraphics/plot_helpers.h"
#include "anagraphics/window_frame.h"
#include "lens/lens_data.h"
#include "output/graphics_context.h"
#include "app/graphic_output_windows.h"
#include "runtime/messages.h"
#include "messages/shell.h"
#include "messages/tolerance_monte_carlo.h"

namespace {

constexpr double tiny = 1e-40;
constexpr int histogram_bins = 40;

void set_world(double x0, double x1, double y0, double y1)
{
    view_record w{x0, x1, y0, y1, 0};
    gr_window(1, 2, &w);
}

void text_style_at(double x, double y, int style, int angle = 0)
{
    gr_move(x, y);
    gr_text_style(style, angle);
}

// The frame, the axis numbers and titles; the change axis runs lo..hi.
void draw_axes(double lo, double hi, bool labels)
{
    set_world(-1.2, 0.15, -1.2, 0.3);
    plot_axes(-1, 0, -1, 0, 0.2, 0.01);
    set_world(-0.2, 1.15, -0.2, 1.3);
    plot_axes(0, 1, 0, 1, 0.2, 0.01);
    if (lo < 0.0 && hi > 0.0) {
        const double z = lo / (lo - hi);
        gr_move(z, 0);
        gr_draw(z, 1);
    }
    for (int i = 0; i <= 5; ++i) {
        text_style_at(0.2 * i, 0, 26);
        gr_print_formatted("%.3g", lo + i * 0.2 * (hi - lo));
    }
    for (int k = 0; k <= 5; ++k) {
        text_style_at(0, 0.2 * k, 38);
        gr_print_formatted("%3d", 20 * k);
    }
    if (!labels) return;
    text_style_at(0.5, 0, 86);
    gr_print_message(msg_x_title);
    text_style_at(0, 0.5, 164, -90);
    gr_print_message(msg_y_title);
    text_style_at(1.0, 0.6, 74, 90);
    gr_print_message(msg_right_title);
    // The key of the histogram's pen beside its title.
    gr_pen(-1);
    gr_pen(-1);
    gr_move(1.07, 0.2);
    gr_draw(1.07, 0);
    gr_pen(1);
}

}  // namespace

int mc_plot_draw(int n, const double* sorted, const double* p)
{
    if (gr_window_locked()) return msg_window_locked;
    if (n <= 1 || !sorted || !p) return 0;
    if (const int r = analysis_window_target(); r != 0) return r;
    if (graphics_pref_on("Graphics_autoclear")) gr_begin(1);
    const bool labels = graphics_pref_on("Graphics_labels");
    if (labels) {
        set_world(0, 1, 0, 1);
        gr_end_picture();
        gr_move(0, 0.88);
        gr_draw(1, 0.88);
        heading_line(0, 1, 0.95, 0, lens.lens_title);
        heading_line_message(0, 1, 0.9, 0, msg_subtitle, n);
    }
    set_world(-0.2, 1.15, -0.2, 1.3);

    const double minimum = sorted[0], maximum = sorted[n - 1];
    double x0 = minimum;
    double xs = std::fabs(maximum - minimum) < tiny ? 1.0 : 1.0 / (maximum - minimum);
    const bool axes = graphics_pref_on("Graphics_axes");
    if (axes) {
        double lo = minimum <= 0.0 ? -nice_plot_scale(minimum, 10) : 0.0;
        double hi = maximum >= 0.0 ? nice_plot_scale(maximum, 10) : 0.0;
        if (lo > hi) std::swap(lo, hi);
        if (std::fabs(hi - lo) < tiny) hi = lo + 0.1;
        draw_axes(lo, hi, labels);
        x0 = lo;
        xs = 1.0 / (hi - lo);
    }
    std::vector<double> x(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) x[static_cast<size_t>(i)] = (sorted[i] - x0) * xs;

    // The cumulative curve, from the origin to the top right corner when the axes frame it.
    gr_pen(-1);
    if (axes) {
        gr_move(0, 0);
        gr_draw(x[0], p[0]);
    } else {
        gr_move(x[0], p[0]);
    }
    for (int i = 0; i < n; ++i) gr_draw(x[static_cast<size_t>(i)], p[i]);
    if (axes) gr_draw(1, 1);

    // The histogram: the bins centred on x[0] + k b, b = w / 39, so that the first and the
    // last bin are centred on the smallest and the largest change.
    double w = x[static_cast<size_t>(n - 1)] - x[0];
    if (std::fabs(w) < tiny) w = tiny;
    const double b = w / (histogram_bins - 1);
    double bins[histogram_bins] = {};
    for (const double v : x) {
        const int k =
            std::clamp(static_cast<int>(std::floor((v - x[0]) / b + 0.5)), 0, histogram_bins - 1);
        bins[k] += 1.0;
    }
    const double highest = *std::max_element(bins, bins + histogram_bins);
    const double divisor = highest < tiny ? 1.0 : highest;
    gr_pen(-1);
    for (int k = 0; k < histogram_bins; ++k) {
        const double c = bins[k] / divisor;
        if (c <= tiny) continue;
        gr_move(x[0] + k * b, 0);
        gr_draw(x[0] + k * b, c);
    }
    gr_update(0);
    return 0;
}
