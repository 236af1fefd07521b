// Plot helpers of the analysis pictures.
#include "anagraphics/plot_helpers.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "app/prefs_access.h"
#include "app/prefs_store.h"
#include "lens/optimisation_services.h"
#include "lens/surface_record.h"
#include "analysis/spot_data.h"
#include "optim/field_point_record.h"
#include "output/graphics_context.h"
#include "output/spline_curve.h"
#include "runtime/text_output.h"
#include "messages/analysis_windows.h"

namespace {

// Magnitudes below this count as zero throughout the helpers. Spacings, divisors and ranges are
// tested against it before they divide or drive a loop.
constexpr double tiny = 1e-40;
constexpr double golden_height = 0.618034;  // height over width of the reference window

// Marker size: larger in a viewport that covers less than a fifth of the window.
double marker_size()
{
    view_record vp;
    // In gr_window calls the first argument 2 reads and 1 sets; the second picks the viewport (1)
    // or the world window (2).
    gr_window(2, 1, &vp);
    return (vp.x1 - vp.x0) * (vp.y1 - vp.y0) < 0.2 ? 3.125 : 1.25;
}

// Orientation 1 swaps the axes, so the sample coordinate runs up y and the value along x. The
// first point only moves the pen, so no line joins it to what was drawn before.
void draw_point(int orientation, double x, double v, bool first)
{
    const double px = orientation == 1 ? v : x, py = orientation == 1 ? x : v;
    if (first) gr_move(px, py);
    else gr_draw(px, py);
}

}  // namespace

// An unknown name reads as 0, which a caller cannot tell from a stored zero; nice_plot_scale takes
// either as "no scale given".
double graphics_pref(const char* name)
{
    const int n = pref_key_number(name);
    return n >= 0 ? pref_double(n) : 0.0;
}

void graphics_pref_set(const char* name, double v)
{
    const int n = pref_key_number(name);
    if (n >= 0) pref_set_double(n, v);
}

void graphics_pref_set_flag(const char* name, int v)
{
    const int n = pref_key_number(name);
    if (n >= 0) pref_set_flag(n, v);
}

bool graphics_pref_on(const char* name)
{
    const int n = pref_key_number(name);
    return n >= 0 && pref_flag(n) != 0;
}

void world_window(double x0, double x1, double y0, double y1)
{
    view_record w{x0, x1, y0, y1, 0};
    gr_window(1, 2, &w);
}

void text_at(double x, double y, int align, int angle)
{
    gr_move(x, y);
    gr_text_style(align, angle);
}

double spot_airy_radius(int w)
{
    return spot.airy_radius && w >= 0 && w < spot.wavelength_capacity ? spot.airy_radius[w] : 0.0;
}

bool lens_has_apertures_or_groups()
{
    if (!surfaces) return false;
    for (int i = 1; i <= lens.imsnbr; ++i) {
        const surface_record& s = surfaces[i];
        if ((s.special_apertures && s.numsap > 0) || s.grptype == group_kind::nonsequential)
            return true;
    }
    return false;
}

bool lens_has_clipping_apertures_or_doe()
{
    if (!surfaces) return false;
    for (int i = 1; i <= lens.imsnbr; ++i) {
        // A null aperture list ends this loop at once, so the surface is then judged by its
        // diffractive data alone. Apertures of atp 4 do not count.
        const surface_record& s = surfaces[i];
        for (int k = 0; s.special_apertures && k < s.numsap; ++k)
            if (s.special_apertures[k].atp != 4) return true;
        if (s.diffractive && (s.diffractive->doe == 4 || s.diffractive->doe == 5)) return true;
    }
    return false;
}

std::string plot_number(double v, int digits)
{
    if (!std::isfinite(v)) return "--";
    return format_real(v, 3 + digits, 0);
}

// s is the tick spacing as a fraction of the axis end, t the tick length in x units; zero for
// either takes the default.
void plot_axes(double x0, double x1, double y0, double y1, double s, double t)
{
    if (std::fabs(s) < tiny) s = 0.2;
    if (std::fabs(t) < tiny) t = 0.025;
    gr_move(x0, 0);
    gr_draw(x1, 0);
    const double xr = x1 - x0;
    view_record vp, world;
    gr_window(2, 1, &vp);
    gr_window(2, 2, &world);
    int w = 0, h_px = 0;
    gr_window_size(&w, &h_px);
    double h;
    if (w > 0 && h_px > 0 && vp.y1 > vp.y0) {
        // Turns t into a length for the ticks of the x axis by the viewport's pixel width over its
        // height: 800 by 600 pixels with t 0.025 give 0.0333.
        h = t * ((vp.x1 - vp.x0) * w) / ((vp.y1 - vp.y0) * h_px);
    } else {
        const double yr = world.y1 - world.y0;
        h = 0.625 * t * (std::fabs(yr) > tiny ? (world.x1 - world.x0) / yr : 1.0);
    }
    // A plot lower than it is wide shortens these ticks in the same ratio; a taller one keeps
    // them.
    if (std::fabs(xr) > tiny && std::fabs((y1 - y0) / xr) < 1) h *= (y1 - y0) / xr;
    auto ends = [](double half, double lo_limit, double hi_limit, double* lo, double* hi) {
        *lo = std::max(-half, lo_limit);
        *hi = std::min(half, hi_limit);
        // A tick crossing the axis would be twice `half` long, so both ends are halved. Where the
        // axis lies on the plot's edge, clipping has already left one side of length `half`, which
        // stays. Ticks are thus equally long in both cases.
        if (std::fabs(*hi - *lo) > half) *lo /= 2, *hi /= 2;
    };
    double lo, hi;
    ends(h, y0, y1, &lo, &hi);
    // The step is a fraction of x1, not of the range: -1 to 1 with s 0.2 gives 11 ticks. The range
    // serves only when x1 is 0.
    const double dx = x1 != 0 ? s * x1 : s * xr;
    // Without a positive step the loop would not advance. Its small tolerance keeps the last tick
    // when the summed steps land just past x1.
    if (dx > tiny)
        for (double x = x0; x - x1 < 1e-9 * std::max(1.0, std::fabs(x1)); x += dx) {
            gr_move(x, hi);
            gr_draw(x, lo);
        }
    gr_move(0, y0);
    gr_draw(0, y1);
    ends(t, x0, x1, &lo, &hi);
    const double dy = y1 != 0 ? s * y1 : s * (y1 - y0);
    if (dy > tiny)
        for (double y = y0; y - y1 < 1e-9 * std::max(1.0, std::fabs(y1)); y += dy) {
            gr_move(hi, y);
            gr_draw(lo, y);
        }
    gr_update(0);
}

// Fits a cubic spline with given end slopes to n equally spaced samples by one forward sweep and
// one back substitution. y2 needs room for n values and must not overlap y, which is still read
// while y2 is written.
void spline_second_derivatives(int n, double h, bool* fail, const double* y, double* y2)
{
    *fail = false;
    if (n < 2 || !(std::fabs(h) > tiny)) {
        *fail = true;
        return;
    }
    if (n == 2) {
        y2[0] = y2[1] = (y[1] - y[0]) / h;
        return;
    }
    // The end slopes come from one-sided differences over four samples, or three when there are no
    // more. For 0, 1, 4 at h = 1 they are 0 and 4, and every second derivative comes out as 2.
    const double s0 = n < 4 ? (-3 * y[0] + 4 * y[1] - y[2]) / (2 * h)
                            : (-11 * y[0] + 18 * y[1] - 9 * y[2] + 2 * y[3]) / (6 * h);
    const int e = n - 1;
    const double s1 = n < 4 ? (3 * y[e] - 4 * y[e - 1] + y[e - 2]) / (2 * h)
                            : (11 * y[e] - 18 * y[e - 1] + 9 * y[e - 2] - 2 * y[e - 3]) / (6 * h);
    std::vector<double> u(n);
    y2[0] = -0.5;
    u[0] = (3 / h) * ((y[1] - y[0]) / h - s0);
    // Until the back substitution y2 holds the elimination factors, not derivatives.
    for (int i = 1; i < e; ++i) {
        const double p = 0.5 * y2[i - 1] + 2;
        y2[i] = -0.5 / p;
        const double d = (y[i + 1] - 2 * y[i] + y[i - 1]) / h;
        u[i] = (6 * d / (2 * h) - 0.5 * u[i - 1]) / p;
    }
    const double qn = 0.5;
    const double un = (3 / h) * (s1 - (y[e] - y[e - 1]) / h);
    y2[e] = (un - qn * u[e - 1]) / (qn * y2[e - 1] + 1);
    for (int k = e - 1; k >= 0; --k) y2[k] = y2[k] * y2[k + 1] + u[k];
}

namespace {
std::vector<drawn_curve>* drawn_curves = nullptr;
}

// Returns the previous collector so that a caller can put it back; null stops the collecting. The
// vector stays the caller's and must live as long as it is set here.
std::vector<drawn_curve>* keep_drawn_curves(std::vector<drawn_curve>* into)
{
    return std::exchange(drawn_curves, into);
}

// Orientation 2 draws nothing and writes (n - 1) * m + 1 scaled values to extra, which must have
// that room: 65 for n = 3, m = 32. Otherwise extra is optional, and its value goes to
// spline_setup.
int draw_sampled_curve(int n, double x0, double dx, int m, double divisor, int orientation,
                       int marker, const double* y, double* extra)
{
    if (n < 1) return 0;
    if (drawn_curves && orientation != 2)
        drawn_curves->push_back({x0,
                                 dx,
                                 divisor,
                                 orientation,
                                 marker,
                                 {y, y + n},
                                 graphics.current ? graphics.current->pen : 0});
    m = std::max(m, 1);
    const int symbol = std::abs(marker);
    // On a spline of more than three samples markers stand every n / q samples: 21 samples get
    // them at 0, 5, 10, 15, 20, or with a negative marker at 0, 10, 20.
    const int q = marker < 0 ? 2 : 4;
    if (std::fabs(divisor) < tiny) divisor = 1.0;
    auto scaled = [&](double v) {
        const double r = v / divisor;
        return std::fabs(r) <= tiny ? 0.0 : r;
    };
    const double size = orientation == 2 ? 0 : marker_size();
    auto markers = [&](bool spline) {
        if (orientation == 2 || symbol == 0) return;
        const int style = graphics.current_line_style;
        gr_line_style(0);
        for (int i = 0; i < n; ++i) {
            const bool at =
                spline && n > 3 ? i % std::max(1, n / q) == 0 : i == 0 || i == n - 1 || !spline;
            if (!at) continue;
            draw_point(orientation, x0 + i * dx, scaled(y[i]), true);
            gr_marker(symbol, size);
        }
        gr_line_style(style);
    };
    std::vector<double> y2;
    // Fewer than three samples are no error; they take the straight-line branch below.
    bool fail = n < 3;
    if (!fail) {
        y2.resize(n);
        if (orientation != 2 && extra) {
            std::vector<double> xs(n);
            for (int i = 0; i < n; ++i) xs[i] = i * dx;
            if (spline_setup(xs.data(), y, n, *extra, 1e30, y2.data()) != 0)
                return msg_spline_failed;
        } else {
            spline_second_derivatives(n, dx, &fail, y, y2.data());
            if (fail) return msg_spline_failed;
        }
    }
    if (fail) {  // straight lines between the samples
        int k = 0;
        for (int i = 0; i < n; ++i) {
            if (orientation == 2) {
                if (i + 1 < n)
                    for (int j = 0; j < m; ++j)
                        extra[k++] = scaled(y[i] + (y[i + 1] - y[i]) * j / m);
                else extra[k++] = scaled(y[i]);
            } else {
                draw_point(orientation, x0 + i * dx, scaled(y[i]), i == 0);
            }
        }
        markers(false);
        return 0;
    }
    int k = 0;
    const bool magnitude = orientation == 0 && extra;
    // the offsets of the points in an interval, the same in each
    std::vector<double> offsets(std::size_t(m) + 1);
    for (int j = 0; j <= m; ++j) offsets[std::size_t(j)] = j * dx / m;
    for (int i = 0; i + 1 < n; ++i) {
        // The interval's cubic in t, the distance from sample i: it gives y[i] at t = 0 and y[i +
        // 1] at t = dx.
        const double A = (y2[i + 1] - y2[i]) / (6 * dx), B = y2[i] / 2;
        const double C = (y[i + 1] - y[i]) / dx - (2 * y2[i] + y2[i + 1]) * dx / 6, D = y[i];
        // An interval leaves its end point to the next one; the last adds it, so the curve reaches
        // the final sample without doubled points.
        const int points = i + 2 == n ? m + 1 : m;
        for (int j = 0; j < points; ++j) {
            const double t = offsets[std::size_t(j)];
            double v = scaled(((A * t + B) * t + C) * t + D);
            if (magnitude) v = std::fabs(v);
            if (orientation == 2) extra[k++] = v;
            else draw_point(orientation, x0 + i * dx + t, v, i == 0 && j == 0);
        }
    }
    markers(true);
    if (orientation != 2) gr_update(0);
    return 0;
}

double nice_plot_scale(double value, int mode)
{
    // A user scale overrides the rounding once, as it is reset to 0 below. Mode 10 neither uses
    // nor clears it.
    const double user = graphics_pref("Graphics_scale");
    double result;
    if (std::fabs(user) >= tiny && mode != 10) {
        result = std::fabs(user);
    } else {
        double a = std::fabs(value);
        // An infinite value would never leave the scaling loop below, so it is replaced, as is
        // NaN.
        if (!std::isfinite(a) || a < tiny) a = tiny;
        // the decade as a power of ten, so that the rounded scale is the nearest double
        int e = 0;
        while (a <= 1) a *= 10, --e;
        while (a > 10) a *= 0.1, ++e;
        double r;
        // Modes 1 and 10 round up to 2, 5 or 10, mode 3 to the nearest digit, others down. For
        // 0.037, a is 3.7 and e is -2, giving 0.05, 0.04 and 0.03.
        if (mode == 1 || mode == 10) r = a <= 2 ? 2 : a <= 5 ? 5 : 10;
        else if (mode == 3) r = std::floor(a + 0.5);
        else r = std::floor(a);
        result = e >= 0 ? r * std::pow(10.0, e) : r / std::pow(10.0, -e);
        const double minimum = graphics_pref("Graphics_minimum_scale");
        if (minimum > 0 && minimum > result) result = minimum;
    }
    graphics_pref_set("Graphics_current_scale", result);
    if (mode != 10) graphics_pref_set("Graphics_scale", 0);
    return result;
}

int wavelength_marker(int n)
{
    static constexpr int symbols[6] = {1, 3, 5, 2, 4, 6};
    return n >= 1 && n <= 6 ? symbols[n - 1] : n;
}

double max_field_fraction()
{
    // Starting from 1 keeps the result at least 1, also without field points; entries of 1e20 or
    // more are skipped.
    double f = 1.0;
    if (field_points)
        for (int i = 0; i < fptmax; ++i)
            if (field_points[i].fby < 1e20) f = std::max(f, std::fabs(field_points[i].fby));
    return f;
}

void set_aspect_world_window(double x0, double x1, double y0, double y1, int keep)
{
    const double w = x1 - x0;
    if (!(w > tiny)) return;
    view_record vp;
    gr_window(2, 1, &vp);
    // The height per unit of width that the world window needs for equal scales on both axes,
    // given the reference window's shape.
    const double r = (vp.y1 - vp.y0) * golden_height / (vp.x1 - vp.x0);
    const double h = y1 - y0;
    // Only the axis that is too short is widened, about its centre, so the requested area stays
    // visible. In a full viewport 0..1 by 0..1 becomes about -0.309..1.309 in x, and 0..2 by 0..1
    // about -0.118..1.118 in y.
    if (h / w > r) {
        const double c = (x0 + x1) / 2;
        x0 = c - h / (2 * r);
        x1 = c + h / (2 * r);
    } else {
        const double c = (y0 + y1) / 2;
        y0 = c - r * w / 2;
        y1 = c + r * w / 2;
    }
    view_record world{x0, x1, y0, y1, keep};
    gr_window(1, 2, &world);
}
