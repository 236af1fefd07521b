// Grid pictures and the direct point spread function of the report pages.
#include "anagraphics/page_curves.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "anagraphics/plot_helpers.h"
#include "anagraphics/psf_grid.h"
#include "anagraphics/window_frame.h"
#include "analysis/opd_fit.h"
#include "analysis/psf_fft.h"
#include "analysis/psf_measures.h"
#include "analysis/spot_compute.h"
#include "analysis/spot_data.h"
#include "analysis/spot_points.h"
#include "lens/lens_data.h"
#include "lens/surface_record.h"
#include "output/graphics_context.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/preferences.h"
#include "raytrace/evaluation/aiming.h"
#include "raytrace/evaluation/ray_commands.h"
#include "raytrace/ray_record.h"
#include "runtime/result_codes.h"
#include "messages/runtime_tables.h"

namespace {

constexpr double no_data = 1e20;
constexpr double pi = 3.14159265358979323846;

bool valid_sample(double v) { return std::isfinite(v) && v < no_data; }

// floor(x) as an integer for the steps of a ramp: x is held within a billion steps, where
// its pen is the end of the ramp either way.
int floor_steps(double x)
{
    x = std::clamp(x, -1e9, 1e9);
    const int t = int(x);
    return t - (t > x ? 1 : 0);
}

int ramp_pen(double v, double lo, double factor)
{
    return std::clamp(pen_colour_low - floor_steps((v - lo) * factor), pen_colour_high,
                      pen_colour_low);
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define VK_MAP_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define VK_MAP_CLONES
#endif

// The ramp's pens of n values: end plus sign times the whole steps of (v - lo) factor, held
// to 0 .. top; 0 for a value that is not data (not finite, or of magnitude no_data). No
// branch, so that the loop is vector code; one copy per instruction set, all rounding alike
// (a difference and a product, nothing to fuse).
VK_MAP_CLONES void ramp_pens(const double* __restrict row, int n, double lo, double factor,
                             double top, int end, int sign, int* __restrict pens)
{
    for (int b = 0; b < n; ++b) {
        const double v = row[b], m = std::fabs(v);
        const bool data = (m <= std::numeric_limits<double>::max()) & (m != no_data);
        double x = (v - lo) * factor;
        x = x > 0.0 ? x : 0.0;
        x = x < top ? x : top;
        x = data ? x : 0.0;
        const int pen = end + sign * int(x);
        pens[b] = data ? pen : 0;
    }
}

// The end of the run of cells from i that share its pen (cell i alone for no data, pen 0):
// eight pens compared at a time.
int pen_run_end(const std::uint8_t* pens, int i, int n)
{
    const std::uint8_t pen = pens[i];
    int end = i + 1;
    if (pen == 0) return end;
    if constexpr (std::endian::native == std::endian::little) {
        const std::uint64_t same = 0x0101010101010101ull * pen;
        for (; end + 8 <= n; end += 8) {
            std::uint64_t word;
            std::memcpy(&word, pens + end, 8);
            if (const std::uint64_t differ = word ^ same; differ != 0)
                return end + std::countr_zero(differ) / 8;
        }
    }
    while (end < n && pens[end] == pen) ++end;
    return end;
}

}  // namespace

int false_colour_map(const false_colour_request& map, double** grid)
{
    const int order = map.order, palette = map.palette, n = map.n, offset = map.offset;
    const double lo = map.lo, hi = map.hi, period = map.period, aspect = map.aspect;
    const double tilt_column = map.tilt_column, tilt_row = map.tilt_row;
    if (n < 1 || !grid) return 0;
    const bool fringes = std::fabs(period) >= 1e-8;
    const double range = hi - lo;
    double factor;
    if (fringes) factor = 1 / period;
    else if (palette == 0) factor = std::fabs(range) < 1e-40 ? 47 : 47 / range;
    else factor = std::fabs(range) < 1e-40 ? 32 : 32 / range;
    double w = 2.15 / n, h = 2.15 / n, x0 = -1.075, y0 = -1.075;
    if (std::fabs(aspect - 1) > 1e-40 && std::fabs(aspect) > 1e-40) {
        if (aspect < 1) w *= aspect, x0 *= aspect;
        else h /= aspect, y0 /= aspect;
    }
    // The pen of cell (i, k) of value v, -1 for no data.
    const auto cell_pen = [&](double v, int i, int k) {
        if (!std::isfinite(v) || std::fabs(v) == no_data) return -1;
        if (fringes) {
            const double x = x0 + (i + 0.5) * w, y = y0 + (k + 0.5) * h;
            const double u_col = order != 0 ? x : y, u_row = order != 0 ? y : x;
            const double c =
                std::cos(pi * (v * factor - (u_col * tilt_column + u_row * tilt_row) / 2));
            return std::clamp(int(std::floor(32 * c * c + 9)), pen_grey_low, pen_grey_high);
        }
        if (palette == 0) return ramp_pen(v, lo, factor);
        return std::clamp(floor_steps((v - lo) * factor) + 9, pen_grey_low, pen_grey_high);
    };
    // Each cell a rectangle filled with its pen and drawn in it, so that no outline crosses the
    // map; cells of one pen that follow each other along x are one rectangle, which fills the
    // same pixels (the shared edges are the same numbers) in far fewer spans. The pen and the
    // pen sequence are given back.
    graphic_context* c = graphics.current;
    const int pen_before = c ? c->pen : 1, sequence_before = graphics.sequence_position;
    // the pens of all cells first (0 for no data: every pen is above it), read along the grid's
    // rows as they lie in memory; kept from map to map, as every cell is written
    static std::vector<std::uint8_t> all_pens;
    static std::vector<int> across;  // one row's pens (in ints: four values to a vector step)
    all_pens.resize(std::size_t(n) * std::size_t(n));
    // Without fringes, and with a finite low end and a finite nonzero factor (so that the step
    // of a value of data is never NaN), the pen is the end of the ramp plus or minus the whole
    // steps of the value clamped to the ramp: the same pens as cell_pen, without its branches.
    if (!fringes && std::isfinite(lo) && std::isfinite(factor) && factor != 0) {
        const bool colour = palette == 0;
        const int end = colour ? pen_colour_low : pen_grey_low;
        const double top = colour ? pen_colour_low - pen_colour_high : pen_grey_high - pen_grey_low;
        // one row of the grid at a time, into the pens of the map's row or, across, of its
        // column
        across.resize(std::size_t(n));
        // (plain pointers: a byte stored through the vectors would make the compiler load
        // their data pointers again for every cell)
        const int* const row_pens = across.data();
        std::uint8_t* const pens = all_pens.data();
        for (int a = 0; a < n; ++a) {
            ramp_pens(grid[offset + a], n, lo, factor, top, end, colour ? -1 : 1, across.data());
            if (order != 0) {
                std::uint8_t* const row = pens + std::size_t(a) * std::size_t(n);
                for (int b = 0; b < n; ++b) row[b] = std::uint8_t(row_pens[b]);
            } else {
                std::uint8_t* const column = pens + std::size_t(a);
                for (int b = 0; b < n; ++b)
                    column[std::size_t(b) * std::size_t(n)] = std::uint8_t(row_pens[b]);
            }
        }
    } else {
        for (int a = 0; a < n; ++a) {
            const double* row = grid[offset + a];
            for (int b = 0; b < n; ++b) {
                const int i = order != 0 ? b : a, k = order != 0 ? a : b;
                all_pens[std::size_t(k) * std::size_t(n) + std::size_t(i)] =
                    std::uint8_t(std::max(cell_pen(row[b], i, k), 0));
            }
        }
    }
    for (int k = 0; k < n; ++k) {
        const double ya = y0 + k * h, yb = y0 + (k + 1) * h;
        const std::uint8_t* pens = &all_pens[std::size_t(k) * std::size_t(n)];
        for (int i = 0; i < n;) {
            const int pen = pens[i];
            const int end = pen_run_end(pens, i, n);
            if (pen > 0) {
                const double xa = x0 + i * w, xb = x0 + end * w;
                const double xs[5] = {xa, xb, xb, xa, xa}, ys[5] = {ya, ya, yb, yb, ya};
                gr_pen(pen);
                gr_polygon(xs, ys, 5, pen);
            }
            i = end;
        }
    }
    gr_pen(pen_before);
    graphics.sequence_position = sequence_before;
    return 0;
}

int isometric_grid_plot(int order, int n, int offset, double** grid, double lo, double hi,
                        double scale, double aspect, int layout)
{
    if (n < 1 || !grid) return 0;
    const bool framed = layout == 0;
    const int m = framed ? n + 2 : n, rows = framed ? n + 4 : n;
    const double dx = (framed ? 640.0 : 827.5) / m;
    const int shift = framed ? 16 : 8;
    const double base_height = framed ? 7000 : 4000;
    std::vector<double> raw, line;
    std::vector<std::int16_t> horizon;
    try {
        raw.assign(m, no_data);
        line.assign(std::size_t(m + 5) * 32, no_data);
        horizon.assign(std::size_t(m + 5) * 48, -10000);
    } catch (...) {
        return fail(msg_no_memory);
    }
    // the grid, resampled to the aspect when it is not square
    std::vector<std::vector<double>> copy;
    auto sample = [&](int row, int col) {
        return copy.empty() ? grid[offset + row][col] : copy[row][col];
    };
    if (std::fabs(aspect - 1) > 1e-40 && std::fabs(aspect) > 1e-40) {
        const int k = int(std::floor((aspect <= 1 ? n * aspect : n / aspect) + 0.5));
        if (k < n - 1 && k > 0) {
            copy.assign(n, std::vector<double>(n, no_data));
            const int start = int(std::ceil((n - k) / 2.0));
            for (int j = 0; j < k && start + j < n; ++j) {
                const int src = int(std::floor((j + 0.5) * n / k + 0.5));
                if (src >= n) break;
                for (int q = 0; q < n; ++q) {
                    if (aspect <= 1) copy[q][start + j] = grid[offset + q][src];
                    else copy[start + j][q] = grid[offset + src][q];
                }
            }
        }
    }
    const double zrange = hi - lo, zfactor = std::fabs(zrange) < 1e-40 ? 47 : 47 / zrange;
    const double divisor = 2 * scale;
    int result = 0;
    double t = 1;
    for (int r = 0; r < rows; ++r, t -= 2.0 / m) {
        const double base = (1 - t) * base_height;
        std::fill(raw.begin(), raw.end(), no_data);
        const bool data_row = !framed || (r >= 2 && r <= n + 1);
        if (data_row) {
            const int q = framed ? r - 2 : r;
            for (int j = 0; j < n; ++j)
                raw[framed ? j + 1 : j] = order == 1 ? sample(q, j) : sample(j, n - 1 - q);
        }
        std::fill(line.begin(), line.end(), no_data);
        for (int p = 0; p < m;) {
            if (!valid_sample(raw[p])) {
                ++p;
                continue;
            }
            int e = p;
            while (e < m && valid_sample(raw[e])) ++e;
            const int rc = draw_sampled_curve(e - p, 0, 0.5 / m, 32, divisor, 2, 0, &raw[p],
                                              &line[std::size_t(32 * p)]);
            if (rc < 0) result = rc;
            p = e;
        }
        const int points = (m - 1) * 32;
        bool visible = false;
        double px = 0, py = 0;
        std::int16_t previous_horizon = -10000;
        int pen = -1;
        for (int j = 0; j < points; ++j) {
            const int c = shift * r + j;
            const double v = line[j];
            const bool ok = valid_sample(v);
            const double X = c * dx, Y = ok ? base + 10000 * v : base;
            int want = pen_base;
            if (ok && j > 0 && valid_sample(line[j - 1])) want = ramp_pen(divisor * v, lo, zfactor);
            const std::int16_t h = horizon[c];
            if (j == 0) {
                gr_move(X, Y);
                visible = false;
            } else {
                auto crossing = [&](double* cx, double* cy) {
                    if (c == 0) {
                        *cx = px, *cy = py;
                        return;
                    }
                    const double d = (Y - py) - (h - previous_horizon);
                    double tt = std::fabs(d) > 1e-40 ? (previous_horizon - py) * dx / d : 0;
                    // the lines meet inside the segment only where the curve crosses the
                    // horizon there; a row that starts above the horizon (it starts hidden)
                    // has no crossing, and the meeting point of the two lines may lie cells
                    // away: the crossing is kept within the segment
                    if (!(tt >= 0)) tt = 0;
                    if (tt > dx) tt = dx;
                    *cx = X - dx + tt;
                    *cy = py + (Y - py) * tt / dx;
                };
                double cx, cy;
                if (visible && Y < h) {
                    crossing(&cx, &cy);
                    gr_draw(cx, cy);
                    visible = false;
                } else if (!visible && Y > h) {
                    crossing(&cx, &cy);
                    gr_move(cx, cy);
                    visible = true;
                }
            }
            previous_horizon = h;
            if (Y > h && Y <= 32767) horizon[c] = std::int16_t(std::lround(Y));
            if (visible) {
                if (want != pen) gr_pen(want), pen = want;
                gr_draw(X, Y);
            }
            px = X, py = Y;
        }
        const int last = shift * r + points - 1;
        for (std::size_t c = std::size_t(std::max(last, 0)); c < horizon.size(); ++c)
            horizon[c] = std::int16_t(base);
    }
    gr_update(0);
    return result;
}

int page_psf_fft(page_psf_panel& panel, double** psf, double** out)
{
    const int offset = panel.offset;
    if (const int r = analysis_window_target(); r != 0) return r;
    if (const int r = ray_commands_update_lens(); r != 0) return r;
    if (!flag_test(flag::reference_ray_valid))
        if (const int r = retrace_stored_ray(); r != 0) return r;
    fft_psf_grid rules;
    fft_psf_rules(rules, panel.mode, panel.wavelength, panel.samples, panel.pupil_samples,
                  panel.window_count);
    const int N = rules.N;
    int count = rules.k;  // the measures take the window before any narrowing
    double d = 0, efficiency = 1;
    double** grid = psf + offset;
    if (const int r =
            compute_psf_fft(grid, &d, &efficiency, rules.all ? 1 : 0, rules.w, N, rules.P);
        r != 0)
        return r;
    double cx = 0, cy = 0;
    psf_centroid(grid, &cx, &cy, N, count);
    const psf_peak_widths widths = psf_peak_and_widths(grid, d, N, count);
    panel.centroid_x = cx;
    panel.centroid_y = cy;
    panel.width_1 = widths.fwhm_x;
    panel.width_2 = widths.fwhm_y;
    rules.spacing = d;
    count = fft_psf_narrowed(rules, panel.size);
    // the central window, its first row the output's last
    const int first = N / 2 - count / 2;
    for (int r = 0; r < count; ++r)
        std::copy(grid[first + r] + first, grid[first + r] + first + count,
                  out[offset + count - 1 - r]);
    double top = 0;
    for (int r = 0; r < N; ++r) top = std::max(top, *std::max_element(grid[r], grid[r] + N));
    panel.peak = top;
    panel.size = (count - 1) * d;
    panel.window_count = count;
    return 0;
}

int page_psf_direct(page_psf_panel& panel, double** out)
{
    const int mode = panel.mode, wavelength = panel.wavelength, samples = panel.samples;
    if (!flag_test(flag::spot_diagram_valid))
        if (const int r = ensure_spot_diagram(); r != 0) return r;
    const int numw = std::max(lens.numw, 1);
    int w = wavelength >= 1 && wavelength <= numw ? wavelength - 1 : reference_ray.wvn;
    int airy_w = w;
    if (mode == 1 && numw >= 2) {
        w = preference_int(PREF_MAX_WAVELENGTHS) + 1;
        airy_w = spot.reference_wavelength;
    }
    const int n = std::max(2, samples + (samples % 2));
    std::vector<double> cells;
    std::vector<double*> rows;
    try {
        cells.assign(std::size_t(n) * n, 0.0);
        rows.resize(n);
    } catch (...) {
        return fail(msg_no_memory);
    }
    for (int k = 0; k < n; ++k) rows[k] = &cells[std::size_t(k) * n];
    const double s = 2.0 / n;
    double r1 = 0, r2 = 0;
    const double f = 0;
    opd_fit_reference_xy(std::min(w, spot.wavelength_capacity), &r1, &r2, f);
    const double rho = spot.airy_radius && airy_w >= 0 && airy_w < spot.wavelength_capacity
                           ? spot.airy_radius[airy_w]
                           : 0.0;
    const double h = panel.size == 0 ? nice_plot_scale(5 * rho, 2) : panel.size / 2;
    graphics_pref_set("Graphics_current_scale", 2 * h);
    spot_psf_grid(rows.data(), n, w, h, r2, r1, f, 0);
    double cx = 0, cy = 0;
    psf_centroid(rows.data(), &cx, &cy, n, n);
    const psf_peak_widths widths = psf_peak_and_widths(rows.data(), s * h, n, n);
    panel.peak = widths.peak_value;
    panel.width_1 = widths.fwhm_x;
    panel.width_2 = widths.fwhm_y;
    for (int k = 0; k < n; ++k) std::copy(rows[k], rows[k] + n, out[panel.offset + k]);
    panel.size = 2 * h;
    panel.centroid_x = cx * s;
    panel.centroid_y = -cy * s;
    return 0;
}
