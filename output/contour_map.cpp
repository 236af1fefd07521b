/*
 * Turns a grid of samples into contour lines in three stages: each cell yields short segments
 * where its bilinear surface meets the level, segments that share a crossing key are chained into
 * polylines, and each polyline is drawn as a smooth curve. gr_surface_plot runs these stages once
 * per level, after fixing the level values and the window's view. The key dimensions and the table
 * of chain heads outlive a call: contour_level_polylines sets the former before it makes keys and
 * restores the latter before it returns, so its calls must not overlap.
 */
#include "output/contour_map.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <new>

#include "output/graphics_context.h"
#include "runtime/messages.h"
#include "messages/graphics.h"

namespace {

constexpr double invalid_limit = 1e20;
constexpr double pi = 3.141592653589793;
constexpr double same = 1e-40;

// A NaN fails the comparison too, so it counts as a hole.
bool valid(double z) { return std::fabs(z) < invalid_limit; }
// The slack keeps a crossing at a corner from being lost to rounding; a t slightly outside 0..1 is
// snapped to the corner by key_of.
bool inside(double t) { return t > -1e-5 && t < 1.00001; }

// Where a crossing lies: on a grid edge or at a grid point. Two cells that meet a contour on
// their common edge give the same key, so the join looks ends up instead of searching.
// Keys are dense: kind x nx x ny + i x ny + j.
enum : std::uint64_t { key_vertical = 0, key_horizontal = 1, key_corner = 2 };
int key_nx = 0, key_ny = 0;
// With nx = 4 and ny = 3, kind 1 at i = 2, j = 1 gives 12 + 6 + 1 = 19. Keys stay below 3 x nx x
// ny, the size of the table they index.
std::uint64_t edge_key(std::uint64_t kind, int i, int j)
{
    return kind * std::uint64_t(key_nx) * std::uint64_t(key_ny) +
           std::uint64_t(i) * std::uint64_t(key_ny) + std::uint64_t(j);
}

struct crossing {
    double u, v;
    int edge;  // 0 u = 0, 1 u = 1, 2 v = 0, 3 v = 1
};

struct segment {
    contour_point a, b;
    std::uint64_t ka, kb;
    bool used = false;
};

// The key of a crossing of cell (i, j) (its corner c1 at grid point (i - 1, j - 1)).
std::uint64_t key_of(const crossing& c, int i, int j)
{
    const double t = c.edge < 2 ? c.v : c.u;
    const int gi = i - 1, gj = j - 1;
    auto corner = [&](int di, int dj) { return edge_key(key_corner, gi + di, gj + dj); };
    // A crossing at a grid point is shared by up to four cells, so each must name the corner and
    // not its own edge: edge 1 at v = 1 and edge 3 at u = 1 both give corner(1, 1).
    const bool at_start = t <= 1e-9, at_end = t >= 1 - 1e-9;
    switch (c.edge) {
    case 0: return at_start ? corner(0, 0) : at_end ? corner(0, 1) : edge_key(key_vertical, gi, gj);
    case 1:
        return at_start ? corner(1, 0) : at_end ? corner(1, 1) : edge_key(key_vertical, gi + 1, gj);
    case 2:
        return at_start ? corner(0, 0) : at_end ? corner(1, 0) : edge_key(key_horizontal, gi, gj);
    default:
        return at_start ? corner(0, 1)
               : at_end ? corner(1, 1)
                        : edge_key(key_horizontal, gi, gj + 1);
    }
}

// Crossings of the cell in pairs (the segments), or the degenerate saddle's lines.
void cell_crossings(double c1, double c2, double c3, double c4, double level, double tolerance,
                    std::vector<std::pair<crossing, crossing>>& out)
{
    // The surface in the cell is c1 + a u + b v + c u v, so the contour satisfies a u + b v + c u
    // v = d. D equals c times (level - saddle value).
    const double a = c2 - c1, b = c3 - c1, c = c4 - c1 - a - b, d = level - c1;
    const double D = c2 * c3 + c * level - c1 * c4;
    // At the saddle value the hyperbola falls apart into the lines u = q and v = p.
    if (std::fabs(D) < tolerance && std::fabs(c) > tolerance) {
        const double q = -b / c, p = -a / c;
        const bool pin = inside(p), qin = inside(q);
        if (pin && qin) {
            // Two chords that cut off opposite corners replace the crossing lines: c1 and c4 if
            // either lies above the level, otherwise c2 and c3. Corners 1, 0, 0, 1 at level 0.5
            // give p = q = 0.5 and the chords (0, 0.5)-(0.5, 0) and (1, 0.5)-(0.5, 1).
            const double k = (c1 > level || c4 > level) ? 1 : 0;
            out.push_back({{0, p, 0}, {q, 1 - k, k == 1 ? 2 : 3}});
            out.push_back({{1, p, 1}, {q, k, k == 1 ? 3 : 2}});
        } else if (pin) {
            out.push_back({{0, p, 0}, {1, p, 1}});
        } else if (qin) {
            out.push_back({{q, 0, 2}, {q, 1, 3}});
        }
        return;
    }
    // The pairing below relies on this edge order. An edge with equal corner values would divide
    // by zero and is passed over.
    crossing x[4];
    int n = 0;
    if (b != 0 && inside(d / b)) x[n++] = {0, d / b, 0};
    if (b + c != 0 && inside((d - a) / (b + c))) x[n++] = {1, (d - a) / (b + c), 1};
    if (a != 0 && inside(d / a)) x[n++] = {d / a, 0, 2};
    if (a + c != 0 && inside((d - b) / (a + c))) x[n++] = {(d - b) / (a + c), 1, 3};
    if (n == 2) {
        out.push_back({x[0], x[1]});
    } else if (n == 3) {
        // Three crossings mean that two edges reported the same corner. Corners 0, 1, -1, 1 at
        // level 0 give (0, 0) twice and then (0.5, 1), so the first is joined to the third.
        const bool coincide =
            std::fabs(x[0].u - x[2].u) < same && std::fabs(x[0].v - x[2].v) < same;
        out.push_back({x[0], coincide ? x[1] : x[2]});
    } else if (n == 4) {
        // The sign of D picks the pairing. Corners 1, 0, 0, 1 give D = 0.6 at level 0.8, so left
        // joins bottom and right joins top; at level 0.2 D is -0.6 and left joins top.
        if (D == 0) {
            out.push_back({x[0], x[1]});
            out.push_back({x[2], x[3]});
        } else if (D > 0) {
            out.push_back({x[0], x[2]});
            out.push_back({x[1], x[3]});
        } else {
            out.push_back({x[0], x[3]});
            out.push_back({x[1], x[2]});
        }
    }
}

// Gives the invalid one of four corners a value on the right side of the level, or says the
// cell is skipped (false).
bool fill_corner(double level, double* c[4], const bool ok[4])
{
    // The value lies beyond both neighbours on their side of the level, so no contour passes
    // between them and the hole: 2 and 3 with level 5 give 2 - pi, about -1.14. Neighbours on
    // different sides would force a crossing at the hole, so the cell is given up.
    auto fill = [level](double p, double q, double* target) {
        if (p < level && q < level) *target = std::min(p, q) - pi;
        else if (p >= level && q >= level) *target = std::max(p, q) + pi;
        else return false;
        return true;
    };
    // c[0] and c[3] are diagonal, so they are the neighbours of c[1] and of c[2]. Exactly one
    // corner may be invalid here.
    if (ok[0] && ok[3]) return fill(*c[0], *c[3], ok[1] ? c[2] : c[1]);
    return fill(*c[1], *c[2], ok[0] ? c[3] : c[0]);
}

bool grid_fits(int nx, int ny)
{
    if (nx < 2 || ny < 2) return false;
    // A cell gives at most two segments, hence the factor 2. In long long even two sides of the
    // largest int fit.
    const long long cells = 2LL * nx * ny;
    return cells < (1LL << 40) &&
           std::size_t(cells) < std::numeric_limits<std::size_t>::max() / sizeof(segment);
}

// Values at or below 1e-40, zero and negatives included, get a floor instead of a logarithm; 100
// becomes 20.
double to_decibels(double z) { return z <= 1e-40 ? -1e40 : 10 * std::log10(z); }

// Going through text makes the rounding decimal: 1234.56789 with n = 7 prints as 1.234568e+03 and
// reads back as 1234.568.
double round_to_digits(double v, int n)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*e", std::clamp(n, 1, 24) - 1, v);
    return std::strtod(text, nullptr);
}

}  // namespace

// Runs the cell step of the full march without making keys, so it needs no grid size; it does not
// test the corners for holes.
std::vector<contour_cell_segment> contour_cell_segments(double c1, double c2, double c3, double c4,
                                                        double level, double tolerance)
{
    std::vector<std::pair<crossing, crossing>> pairs;
    cell_crossings(c1, c2, c3, c4, level, tolerance, pairs);
    std::vector<contour_cell_segment> out;
    for (const auto& [p, q] : pairs) out.push_back({p.u, p.v, q.u, q.v});
    return out;
}

int contour_level_polylines(const double* const* rows, int nx, int ny, double level,
                            double tolerance, int log_scale, std::vector<contour_polyline>* out)
{
    out->clear();
    if (!grid_fits(nx, ny)) return msg_map_grid_size;
    // One scale serves both axes: a 5 x 3 grid has s = 0.5 and spans x from -1 to 1 but y only
    // from -1 to 0.
    const double s = 2.0 / (std::max(nx, ny) - 1);
    if (std::fabs(level - 1.0) < 1e-5) level = 0.99999;
    key_nx = nx;
    key_ny = ny;
    std::vector<segment> segs;
    std::vector<std::pair<crossing, crossing>> pairs;
    // row by row through memory; the set of segments does not depend on the order
    for (int i = 1; i < nx; ++i) {
        for (int j = 1; j < ny; ++j) {
            double c1 = rows[i - 1][j - 1], c2 = rows[i][j - 1], c3 = rows[i - 1][j],
                   c4 = rows[i][j];
            double* c[4] = {&c1, &c2, &c3, &c4};
            const bool ok[4] = {valid(c1), valid(c2), valid(c3), valid(c4)};
            const int count = ok[0] + ok[1] + ok[2] + ok[3];
            if (count < 3) continue;
            if (count == 3 && !fill_corner(level, c, ok)) continue;
            if (log_scale)
                for (double* p : c) *p = to_decibels(*p);
            const double lo = std::min({c1, c2, c3, c4}), hi = std::max({c1, c2, c3, c4});
            // A bilinear surface has its extremes at the corners, so a level outside lo..hi cannot
            // cross the cell.
            if (level < lo || level > hi) continue;
            pairs.clear();
            cell_crossings(c1, c2, c3, c4, level, tolerance, pairs);
            for (const auto& [p, q] : pairs) {
                segment g;
                g.a = {((i - 1) + p.u) * s - 1, ((j - 1) + p.v) * s - 1};
                g.b = {((i - 1) + q.u) * s - 1, ((j - 1) + q.v) * s - 1};
                g.ka = key_of(p, i, j);
                g.kb = key_of(q, i, j);
                if (g.ka == g.kb) continue;  // both ends at one crossing
                segs.push_back(g);
            }
        }
    }
    // Index of segment ends by their crossing: head[key] starts a chain through next_end of
    // the ends (2 k, 2 k + 1 for segment k) that lie there. Duplicates (a level along a grid
    // line gives the segment in both cells) are dropped on the way.
    static std::vector<int> head;
    const std::size_t keys = 3 * std::size_t(nx) * std::size_t(ny);
    // Between calls every entry is -1, so a table that is large enough needs no clearing here.
    if (head.size() < keys) head.assign(keys, -1);
    std::vector<int> next_end(segs.size() * 2, -1);
    auto key_of_end = [&](int e) {
        const segment& g = segs[std::size_t(e / 2)];
        return e % 2 ? g.kb : g.ka;
    };
    for (int k = 0; k < int(segs.size()); ++k) {
        segment& g = segs[std::size_t(k)];
        bool duplicate = false;
        // A twin shares both keys, so searching the chain at one end is enough; it may run the
        // other way, hence both orders are compared.
        for (int e = head[g.ka]; e >= 0 && !duplicate; e = next_end[std::size_t(e)]) {
            const segment& h = segs[std::size_t(e / 2)];
            duplicate = (h.ka == g.ka && h.kb == g.kb) || (h.ka == g.kb && h.kb == g.ka);
        }
        if (duplicate) {
            // Being used and missing from the index, it can neither start a line nor extend one.
            g.used = true;
            continue;
        }
        for (int e : {2 * k, 2 * k + 1}) {
            const std::uint64_t key = key_of_end(e);
            next_end[std::size_t(e)] = head[key];
            head[key] = e;
        }
    }
    auto next_from = [&](std::uint64_t key) -> int {
        for (int e = head[key]; e >= 0; e = next_end[std::size_t(e)])
            if (!segs[std::size_t(e / 2)].used) return e / 2;
        return -1;
    };
    for (std::size_t start = 0; start < segs.size(); ++start) {
        if (segs[start].used) continue;
        segment& first = segs[start];
        first.used = true;
        std::vector<contour_point> pts{first.a, first.b};
        std::vector<std::uint64_t> keys{first.ka, first.kb};
        bool reversed = false;
        // Extends the line at its back, then turns it round once and extends the other end.
        // Segments BC, AB, CD grow as B C D, are reversed to D C B and end as D C B A.
        for (;;) {
            // Without this stop, other segments through the same grid point would be strung onto a
            // finished ring.
            if (keys.size() > 2 && keys.back() == keys.front()) break;
            const int k = next_from(keys.back());
            if (k < 0) {
                if (reversed) break;
                reversed = true;
                std::reverse(pts.begin(), pts.end());
                std::reverse(keys.begin(), keys.end());
                continue;
            }
            segment& g = segs[std::size_t(k)];
            g.used = true;
            const bool from_a = g.ka == keys.back();
            pts.push_back(from_a ? g.b : g.a);
            keys.push_back(from_a ? g.kb : g.ka);
        }
        contour_polyline line;
        line.closed = keys.size() > 2 && keys.back() == keys.front();
        // Rounding may differ between the cells, and contour_draw_polyline takes a line as closed
        // only if its ends agree within 1e-40.
        if (line.closed) pts.back() = pts.front();  // the same crossing, seen from two cells
        line.points = std::move(pts);
        out->push_back(std::move(line));
    }
    // Resets just the heads that were set, so the cost follows the segments and not the grid.
    for (const segment& g : segs) head[g.ka] = head[g.kb] = -1;
    return 0;
}

void contour_draw_polyline(const std::vector<contour_point>& p, int k, int styled)
{
    const int n = int(p.size());
    if (n < 1) return;
    gr_pen(std::abs(k) % 8 + 1);
    if (styled) gr_line_style(std::abs(k));
    auto at = [&](int i) { return p[std::size_t(i)]; };
    auto mix = [](contour_point a, contour_point b, contour_point c, contour_point d, double wa,
                  double wb, double wc, double wd, double div) {
        return contour_point{(wa * a.x + wb * b.x + wc * c.x + wd * d.x) / div,
                             (wa * a.y + wb * b.y + wc * c.y + wd * d.y) / div};
    };
    // One uniform cubic B-spline span. It starts at (a + 4 b + c) / 6, so the curve passes near
    // its points and not through them.
    auto bspline = [&](contour_point a, contour_point b, contour_point c, contour_point d) {
        double t = 0;
        for (int step = 0; step <= 10; ++step, t += 0.1) {
            const double u = 1 - t;
            const contour_point q = mix(a, b, c, d, u * u * u, 3 * t * t * t - 6 * t * t + 4,
                                        -3 * t * t * t + 3 * t * t + 3 * t + 1, t * t * t, 6);
            if (step == 0) gr_move(q.x, q.y);
            else gr_draw(q.x, q.y);
        }
    };
    // Runs from a to b with slopes ta and tb. With move false the pen must already be at a.
    auto hermite = [&](contour_point a, contour_point b, contour_point ta, contour_point tb,
                       bool move) {
        double t = 0;
        for (int step = 0; step <= 10; ++step, t += 0.1) {
            const double h00 = 2 * t * t * t - 3 * t * t + 1, h01 = -2 * t * t * t + 3 * t * t;
            const double h10 = t * t * t - 2 * t * t + t, h11 = t * t * t - t * t;
            const double x = h00 * a.x + h01 * b.x + h10 * ta.x + h11 * tb.x;
            const double y = h00 * a.y + h01 * b.y + h10 * ta.y + h11 * tb.y;
            if (step == 0 && move) gr_move(x, y);
            else if (step > 0) gr_draw(x, y);
        }
    };
    auto sub = [](contour_point a, contour_point b) { return contour_point{a.x - b.x, a.y - b.y}; };
    auto scale = [](contour_point a, double f) { return contour_point{a.x * f, a.y * f}; };
    const bool closed = n >= 2 && std::fabs(at(0).x - at(n - 1).x) < same &&
                        std::fabs(at(0).y - at(n - 1).y) < same;
    if (closed && n >= 4) {
        // The last point repeats the first, so stepping past an end skips it: with n = 5 the first
        // span uses points 3, 0, 1, 2.
        auto wrap = [&](int i) { return i < 0 ? at(n - 2) : i > n - 1 ? at(1) : at(i); };
        for (int m = 0; m <= n - 2; ++m) bspline(wrap(m - 1), wrap(m), wrap(m + 1), wrap(m + 2));
    } else if (n == 1) {
        gr_move(at(0).x, at(0).y);
        gr_draw(at(0).x, at(0).y);
    } else if (n == 2) {
        gr_move(at(0).x, at(0).y);
        gr_draw(at(1).x, at(1).y);
    } else if (n == 3) {
        // Both pieces share this slope at the middle point, so they join without a kink.
        const contour_point mid = scale(sub(at(2), at(0)), 0.5);
        gr_move(at(0).x, at(0).y);
        hermite(at(0), at(1), sub(at(1), at(0)), mid, false);
        hermite(at(1), at(2), mid, sub(at(2), at(1)), false);
    } else {
        for (int m = 0; m + 3 <= n - 1; ++m) bspline(at(m), at(m + 1), at(m + 2), at(m + 3));
        const contour_point E = mix(at(n - 3), at(n - 2), at(n - 1), at(n - 1), 1, 4, 1, 0, 6);
        // B is the last span at t = 0.9, so (E - B) x 10 approximates the slope at E, where the
        // spline stops short of the last point. B1, at t = 0.1, does the same for the start.
        const contour_point B =
            mix(at(n - 4), at(n - 3), at(n - 2), at(n - 1), 0.001, 1.327, 3.943, 0.729, 6);
        hermite(E, at(n - 1), scale(sub(E, B), 10), sub(at(n - 1), at(n - 2)), true);
        const contour_point S = mix(at(0), at(1), at(2), at(2), 1, 4, 1, 0, 6);
        const contour_point B1 = mix(at(0), at(1), at(2), at(3), 0.729, 3.943, 1.327, 0.001, 6);
        hermite(at(0), S, sub(at(1), at(0)), scale(sub(B1, S), 10), true);
    }
    if (styled) gr_line_style(0);
}

namespace {

void contour_legend(const std::vector<double>& levels, int title_message, int styled)
{
    view_record w;
    gr_window(2, 2, &w);
    w.flag = 0;
    gr_window(1, 2, &w);
    const double x0 = w.x0;
    if (title_message) {
        gr_text_style(4, 0);
        gr_text_size(0.8, 0, 0);
        gr_pen(1);
        gr_line_style(0);
        gr_move((x0 - 1) / 2, 1.0);
        gr_print_message(title_message);
    }
    for (int k = 0; k < int(levels.size()); ++k) {
        gr_pen(k % 8 + 1);
        if (styled) gr_line_style(k);
        const double y = 0.9 - 0.1 * k;
        gr_move(x0 + (-1 - x0) * 0.1, y);
        gr_draw(x0 + (-1 - x0) * 0.4, y);
        gr_text_style(22, 0);
        gr_text_size(0.8, 0, 0);
        gr_line_style(0);
        gr_print_formatted("% -7.4g", round_to_digits(levels[std::size_t(k)], 7));
    }
    gr_update(1);
}

}  // namespace

int gr_surface_plot(const double* const* rows, int nx, int ny, int n_levels, double z_min,
                    double z_max, int log_scale, int styled, int legend, int title_message,
                    int given_levels, const double* levels)
{
    if (!grid_fits(nx, ny)) return msg_map_grid_size;
    const int asked = n_levels;
    // Zero or less means 10 levels; with given_levels the caller's array must then hold 10 values.
    const int n = n_levels <= 0 ? 10 : n_levels;
    double lo = z_min, hi = z_max;
    if (!given_levels && asked >= 2 && std::fabs(z_max - z_min) < 1e-40) {
        // These seeds lie beyond the limit for valid samples, so the first valid one replaces
        // both.
        lo = 1e40;
        hi = -1e40;
        for (int i = 0; i < nx; ++i)
            for (int j = 0; j < ny; ++j) {
                const double z = rows[i][j];
                if (!valid(z)) continue;
                lo = std::min(lo, z);
                hi = std::max(hi, z);
            }
        if (log_scale) {
            lo = to_decibels(lo);
            hi = to_decibels(hi);
        }
    }
    const double tolerance = 1e-12 * (hi - lo);
    // Both bounds are levels: hi = 10, lo = 0 and n = 5 give 10, 7.5, 5, 2.5, 0. A single level is
    // hi.
    const double step = n < 2 ? 0 : (hi - lo) / (n - 1);
    // the frame
    const double s = 2.0 / (std::max(nx, ny) - 1);
    view_record w;
    gr_window(2, 2, &w);
    // A view that already covers -1..1 with its flag set is kept and gets no frame.
    if (w.x0 > -1 || w.x1 < 1 || w.y0 > -1 || w.y1 < 1 || !w.flag) {
        view_record frame{-1.2, 1.2, -1.1, 1.1, 1};
        gr_window(1, 2, &frame);
        gr_pen(1);
        const double xe = (nx - 1) * s - 1, ye = (ny - 1) * s - 1;
        gr_move(-1, -1);
        gr_draw(xe, -1);
        gr_draw(xe, ye);
        gr_draw(-1, ye);
        gr_draw(-1, -1);
        gr_update(1);
    }
    std::vector<double> level(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) level[std::size_t(k)] = given_levels ? levels[k] : hi - k * step;
    int rc = 0;
    std::vector<contour_polyline> lines;
    for (int k = 0; k < n; ++k) {
        rc = contour_level_polylines(rows, nx, ny, level[std::size_t(k)], tolerance, log_scale,
                                     &lines);
        if (rc < 0) return rc;
        for (const contour_polyline& line : lines) contour_draw_polyline(line.points, k, styled);
    }
    gr_update(0);
    if (legend) {
        contour_legend(level, title_message, styled);
        return 0;
    }
    return rc;
}
