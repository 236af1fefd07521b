// The floating horizon of the stacked-curve pictures and their marks.
#include "anagraphics/floating_horizon.h"

#include <algorithm>
#include <cmath>

#include "anagraphics/plot_helpers.h"
#include "output/graphics_context.h"
#include "runtime/messages.h"
#include "messages/analysis_windows.h"

namespace {

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define VK_HORIZON_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define VK_HORIZON_CLONES
#endif

// The heights y = base + 10000 v[j] of m points and those of the horizon under them, and the
// horizon raised to the rounded heights of the points above it (up to 32767). Each column on
// its own and without branches, as the points of a curve fall above and below at random; a
// column not raised rounds the height it holds. (The file is built without contraction into
// fused multiply-adds, so that the vector units give the heights the scalar ones do.)
VK_HORIZON_CLONES void raise_horizon(std::int16_t* under, int m, const double* v, double base,
                                     double* ys, double* hs)
{
    for (int j = 0; j < m; ++j) {
        const double y = 10000 * v[j] + base, h = under[j];
        ys[j] = y, hs[j] = h;
        const double raised = y > h && y <= 32767 ? y : h;
        // std::lround (halves away from zero) without the library call: the height minus
        // its whole part is exact in the 16-bit range
        const int t = int(raised);
        const double f = raised - double(t);
        under[j] = std::int16_t(t + int(f >= 0.5) - int(f <= -0.5));
    }
}

}  // namespace

namespace {

// The draws of a curve between two moves are passed on in runs of up to this many points.
constexpr int draw_run = 256;

}  // namespace

void horizon_curve(floating_horizon& horizon, int first, int n, const double* v, double dx,
                   double base, curve_start start)
{
    const int columns = int(horizon.heights.size());
    std::int16_t* const heights = horizon.heights.data();
    // the points over the horizon's columns (the curve stops at its end)
    const int m = first < 0 ? 0 : std::clamp(columns - first, 0, std::max(n, 0));
    // first the heights of the points and of the horizon under them, the horizon raised
    if (horizon.point_heights.size() < std::size_t(m)) {
        horizon.point_heights.resize(std::size_t(m));
        horizon.horizon_heights.resize(std::size_t(m));
    }
    double* const ys = horizon.point_heights.data();
    double* const hs = horizon.horizon_heights.data();
    raise_horizon(heights + (m > 0 ? first : 0), m, v, base, ys, hs);
    // then the visible parts, against the horizon as it was; the draws between two moves
    // collected and passed on in runs (the buffer and its count in locals, out of memory)
    double run_x[draw_run], run_y[draw_run];
    int run_n = 0;
    const auto flush = [&] {
        gr_draw_points(run_x, run_y, run_n);
        run_n = 0;
    };
    const auto draw = [&](double x, double y) {
        run_x[run_n] = x, run_y[run_n] = y;
        if (++run_n == draw_run) flush();
    };
    const auto move = [&](double x, double y) {
        flush();
        gr_move(x, y);
    };
    move(first * dx, base);
    if (m < 1) return;
    // the first point: visible as the start says, or as it lies
    bool visible =
        start == curve_start::visible || (start == curve_start::first_point && ys[0] > hs[0]);
    double px = first * dx, py = ys[0], ph = hs[0];
    if (visible) draw(px, py);
    else move(px, py);
    for (int j = 1; j < m; ++j) {
        const double x = (first + j) * dx, y = ys[j], h = hs[j];
        const bool above = y > h;
        if (above != visible) {
            // the crossing of the segment with the horizon between the two columns
            const double d = (y - py) - (h - ph);
            const double t = std::fabs(d) > 1e-40 ? (ph - py) / d : 0.0;
            const double cx = px + t * (x - px), cy = py + t * (y - py);
            if (above) move(cx, cy);
            else draw(cx, cy);
            visible = above;
        }
        if (visible) draw(x, y);
        px = x, py = y, ph = h;
    }
    flush();
}

void plot_arrow(double x0, double y0, double x1, double y1, double hx, double hy, bool along_x)
{
    gr_move(x0, y0);
    gr_draw(x1, y1);
    for (int sign : {1, -1}) {
        gr_move(x1, y1);
        if (along_x) gr_draw(x1 + hx, y1 + sign * hy);
        else gr_draw(x1 + sign * hx, y1 + hy);
    }
}

void plot_label(double x, double y, int align, const char* text)
{
    gr_move(x, y);
    gr_text_style(align, 0);
    gr_print_message(msg_page_text, text);
}

void stack_height_bar(double x, double top, double value, int digits)
{
    gr_move(x - 200, 0), gr_draw(x - 100, 0), gr_draw(x - 100, top);
    gr_move(x - 200, top), gr_draw(x, top);
    gr_move(x - 200, top / 2);
    gr_text_style(24, -90);
    gr_print_message(msg_floating_horizon_height, plot_number(value, digits).c_str());
    gr_text_style(0, 0);
}

void relief_marks(double arrow_x, double height, int digits, const char* letter)
{
    gr_pen(1);
    set_aspect_world_window(-1500, 32220, -2500, 24000, 0);
    gr_move(-250, 0), gr_draw(-150, 0), gr_draw(-150, 5000);
    gr_move(-250, 5000), gr_draw(-50, 5000);
    gr_move(-250, 2500);
    gr_text_style(24, -90);
    gr_print_message(msg_floating_horizon_height, plot_number(height, digits).c_str());
    plot_arrow(arrow_x, -1000, arrow_x + 2000, -1000, -500, 200, true);
    plot_label(arrow_x + 2000, -1000, 32, letter);
}

void psf_orientation_marks(int display, int order, double height, int digits)
{
    gr_pen(1);
    if (display == 2) {
        relief_marks(12000, height, digits, order != 0 ? "X" : "Y");
        return;
    }
    set_aspect_world_window(-1.2, 1.2, -1.1, 1.4, 1);
    if (order == 0) {
        plot_arrow(-1.65, 0.15, -1.35, 0.15, -0.05, 0.03, true);
        plot_label(-1.5, 0.15, 24, "Y");
        plot_arrow(-1.65, 0.15, -1.65, -0.15, 0.03, 0.05, false);
        plot_label(-1.65, 0, 28, "X");
    } else {
        plot_arrow(-1.65, -0.15, -1.35, -0.15, -0.05, 0.03, true);
        plot_label(-1.5, -0.15, 26, "X");
        plot_arrow(-1.65, -0.15, -1.65, 0.15, 0.03, -0.05, false);
        plot_label(-1.65, 0, 28, "Y");
    }
}
