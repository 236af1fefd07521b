// The set-up of the direct integration: the pupil's extent on the sampling plane, the lines
// at Gauss-Legendre nodes, the intervals of each line and the aimed sample rays.
//
// Every ray is started at the object as the spot diagram starts it and traced surface by
// surface up to the last surface before the image; from there it is carried along its
// straight path in image space to the vertex plane of that surface (the sampling plane),
// forward or back, adding the path as the trace adds it (signed index times signed step).
// The lens itself is never changed.
#include "analysis/pupil_integration.h"

#include "analysis/opd_fit.h"
#include "analysis/ray_jones.h"
#include "analysis/spot_compute.h"
#include "analysis/spot_data.h"
#include "analysis/user_stop.h"
#include "lens/command_echo.h"
#include "lens/condition_records.h"
#include "lens/surface_record.h"
#include "numeric/thread_pool.h"
#include "raytrace/batch_trace.h"
#include "raytrace/evaluation/aiming.h"
#include "raytrace/evaluation/ray_commands.h"
#include "raytrace/ray_record.h"
#include "raytrace/ray_start.h"
#include "raytrace/surface_step.h"
#include "raytrace/trace_drivers.h"
#include "runtime/command_args.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/result_codes.h"
#include "runtime/service_tables.h"
#include "runtime/text_output.h"
#include "messages/psf.h"
#include "messages/pupil_integration.h"
#include "messages/spot.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

namespace {

constexpr int default_count = 21;
// A bisection ends at this many halvings whether or not it met its tolerance.
constexpr int max_halvings = 60;

// What the trace of one ray gives on the sampling plane.
struct plane_hit {
    bool ok = false;
    double x = 0, y = 0, k = 0, l = 0, m = 0;
    double path = 0;  // optical path from the start to the plane
    double weight = 0, efficiency = 0;
    double m0 = 0;       // axial direction cosine at the start
    double index = 1.0;  // image-space index as the trace carries it
};

// The rays of the set-up: the current field point at one wavelength, apertures as the lens
// has them, and the surface the sampling plane is the vertex plane of.
struct sampling_context {
    ray_record start{};
    int last = 0;
    bool searched = false;
    bool split = false;
    bool symmetric = false;
    bool apodise = false;
    double wy = 1, wx = 1;
    double ebr = 0;
    user_stop* stop = nullptr;  // polled by the searches and after every line's interval
    bool stopped() const { return stop && stop->requested(); }
};

// checked: the apertures of the lens stop the ray (a pass-or-fail test); otherwise the ray is
// carried as through open apertures (the aim at a point, the reference rays).
plane_hit trace_to_plane(const sampling_context& c, double fx, double fy, bool checked = true)
{
    ray_record r = c.start;
    if (!checked) r.mode = trace_mode::auxiliary;
    r.fx = fx;
    r.fy = fy;
    start_ray_at_object(&r, nullptr);
    plane_hit h;
    h.m0 = r.m;
    while (r.err == 0 && r.sfc < c.last) trace_to_next_surface(&r, nullptr);
    if (r.err != 0 || r.sfc != c.last || std::fabs(r.m) < 1e-40) return h;
    const double t = -r.z / r.m;
    h.index = r.rnr ? r.rnr[r.wvn] : 1.0;
    h.x = r.x + t * r.k;
    h.y = r.y + t * r.l;
    h.k = r.k;
    h.l = r.l;
    h.m = r.m;
    h.path = r.pth + h.index * t;
    h.weight = r.wgt;
    h.efficiency = r.eff;
    h.ok = true;
    return h;
}

// A ray aimed at a point of the sampling plane, with the derivatives of its plane point with
// respect to its pupil point.
struct aimed_ray {
    double fx = 0, fy = 0;
    plane_hit hit;
    double a = 0, b = 0, c = 0, d = 0;  // dx/dfx, dx/dfy, dy/dfx, dy/dfy
    int result = 1;                     // 0 found (or given up without a failing ray)
};

// The derivatives by a step of 1e-6 towards the pupil centre (the neighbour stays inside).
bool derivatives(const sampling_context& ctx, aimed_ray& r)
{
    const double hx = r.fx > 0 ? -1e-6 : 1e-6, hy = r.fy > 0 ? -1e-6 : 1e-6;
    const plane_hit nx = trace_to_plane(ctx, r.fx + hx, r.fy, false);
    const plane_hit ny = trace_to_plane(ctx, r.fx, r.fy + hy, false);
    if (!nx.ok || !ny.ok) return false;
    r.a = (nx.x - r.hit.x) / hx;
    r.c = (nx.y - r.hit.y) / hx;
    r.b = (ny.x - r.hit.x) / hy;
    r.d = (ny.y - r.hit.y) / hy;
    return true;
}

struct pupil_box {
    double ymin, ymax, xmin, xmax, x0, y0;
};

// Newton's method on the pupil point of the ray that meets the plane at (y, x), from the
// guess that the pupil maps linearly onto the box, with the apertures open (a guess inside an
// obstruction is still a step towards the point); a failing ray restarts it once from the
// pupil centre.
aimed_ray aim_ray_at_plane_point(const sampling_context& ctx, const pupil_box& box, double y,
                                 double x)
{
    aimed_ray r;
    const double sy = box.ymax - box.y0, sx = box.xmax - box.x0;
    r.fy = std::fabs(sy) > 1e-40 ? (y - box.y0) / sy : 0.0;
    r.fx = std::fabs(sx) > 1e-40 ? (x - box.x0) / sx : 0.0;
    bool restarted = false;
    for (int trace = 0; trace < 31; ++trace) {
        r.hit = trace_to_plane(ctx, r.fx, r.fy, false);
        if (!r.hit.ok || !derivatives(ctx, r)) {
            if (restarted) {
                r.result = 1;
                r.hit.ok = false;
                return r;
            }
            restarted = true;
            r.fx = r.fy = 0.0;
            trace = -1;
            continue;
        }
        const double ey = y - r.hit.y, ex = x - r.hit.x;
        if (std::fabs(ey) < 1e-8 && std::fabs(ex) < 1e-8) break;
        const double det = r.a * r.d - r.c * r.b;
        if (std::fabs(det) < 1e-40) break;
        r.fy += (r.a * ey - r.c * ex) / det;
        r.fx += (r.d * ex - r.b * ey) / det;
    }
    r.result = 0;
    return r;
}

// Whether light reaches the point (y, x) of the plane: the ray aimed at it gets through the
// apertures.
bool passes(const sampling_context& ctx, const pupil_box& box, double y, double x)
{
    const aimed_ray r = aim_ray_at_plane_point(ctx, box, y, x);
    return r.result == 0 && r.hit.ok && std::fabs(r.hit.y - y) < 1e-6 &&
           std::fabs(r.hit.x - x) < 1e-6 && trace_to_plane(ctx, r.fx, r.fy).ok;
}

// ---- pupil extents ----

// Without searches the marginal rays give the extents.
int extent_from_marginal_rays(const sampling_context& ctx, pupil_box& box)
{
    const plane_hit top = trace_to_plane(ctx, 0, 1), bottom = trace_to_plane(ctx, 0, -1);
    const plane_hit right = trace_to_plane(ctx, 1, 0);
    if (!top.ok || !bottom.ok || !right.ok) return msg_pupil_extent_zero;
    box.ymax = top.y;
    box.ymin = bottom.y;
    box.xmax = right.x;
    if (ctx.symmetric) {
        box.xmin = -box.xmax;
    } else {
        const plane_hit left = trace_to_plane(ctx, -1, 0);
        if (!left.ok) return msg_pupil_extent_zero;
        box.xmin = left.x;
    }
    return 0;
}

// The edge between a passing and a failing pupil point along one pupil axis, by bisection to
// 1e-6: the plane point of the last passing ray.
plane_hit pupil_edge(const sampling_context& ctx, double fx_pass, double fy_pass, double fx_fail,
                     double fy_fail)
{
    plane_hit last = trace_to_plane(ctx, fx_pass, fy_pass);
    for (int i = 0; i < max_halvings; ++i) {
        if (std::fabs(fx_fail - fx_pass) + std::fabs(fy_fail - fy_pass) <= 1e-6) break;
        const double fx = (fx_pass + fx_fail) / 2, fy = (fy_pass + fy_fail) / 2;
        const plane_hit h = trace_to_plane(ctx, fx, fy);
        if (h.ok) {
            fx_pass = fx;
            fy_pass = fy;
            last = h;
        } else {
            fx_fail = fx;
            fy_fail = fy;
        }
    }
    return last;
}

// The right (dir +1) or left (dir -1) edge of the pupil row fy: the outermost passing fx of a
// scan across the row, pushed to the edge by bisection; -2e7 dir when no ray of the row passes.
double row_x_edge(const sampling_context& ctx, double fy, int dir, int N)
{
    const double s = 1.5 * dir / N;
    int last = 0;
    bool any = false;
    for (int i = ctx.symmetric ? 0 : -N; i <= N; ++i)
        if (trace_to_plane(ctx, i * s, fy).ok) {
            last = i;
            any = true;
        }
    if (!any) return -2e7 * dir;
    double pass = last * s, failing = (last + 1) * s;
    for (int i = 0; i < max_halvings && std::fabs(failing - pass) > 1e-6; ++i) {
        const double mid = (pass + failing) / 2;
        if (trace_to_plane(ctx, mid, fy).ok) pass = mid;
        else failing = mid;
    }
    return pass;
}

// Brent's search for the largest f on [a, c] from b: parabolic steps where they behave,
// golden-section steps otherwise, to the tolerance tol |x| + 1e-10, at most 100 steps or until
// the user stops. The best f into *f_best and its argument into *x_best.
template <class F>
void brent_maximum(F f, double a, double b, double c, double tol, const sampling_context& ctx,
                   double* f_best, double* x_best)
{
    constexpr double golden = 0.381966;
    double lo = std::min(a, c), hi = std::max(a, c);
    double x = std::clamp(b, lo, hi), w = x, v = x;
    double fx = -f(x), fw = fx, fv = fx;  // minimise -f
    double d = 0.0, e = 0.0;
    for (int iteration = 0; iteration < 100 && !ctx.stopped(); ++iteration) {
        const double m = 0.5 * (lo + hi);
        const double t1 = tol * std::fabs(x) + 1e-10, t2 = 2.0 * t1;
        if (std::fabs(x - m) <= t2 - 0.5 * (hi - lo)) break;
        bool golden_step = true;
        if (std::fabs(e) > t1) {
            double r = (x - w) * (fx - fv), q = (x - v) * (fx - fw);
            double p = (x - v) * q - (x - w) * r;
            q = 2.0 * (q - r);
            if (q > 0.0) p = -p;
            q = std::fabs(q);
            const double e_previous = e;
            e = d;
            if (std::fabs(p) < std::fabs(0.5 * q * e_previous) && p > q * (lo - x) &&
                p < q * (hi - x)) {
                d = p / q;
                const double u = x + d;
                if (u - lo < t2 || hi - u < t2) d = x < m ? t1 : -t1;
                golden_step = false;
            }
        }
        if (golden_step) {
            e = x >= m ? lo - x : hi - x;
            d = golden * e;
        }
        const double u = std::fabs(d) >= t1 ? x + d : x + (d > 0 ? t1 : -t1);
        const double fu = -f(u);
        if (fu <= fx) {
            if (u >= x) lo = x;
            else hi = x;
            v = w, fv = fw;
            w = x, fw = fx;
            x = u, fx = fu;
        } else {
            if (u < x) lo = u;
            else hi = u;
            if (fu <= fw || w == x) {
                v = w, fv = fw;
                w = u, fw = fu;
            } else if (fu <= fv || v == x || v == w) {
                v = u, fv = fu;
            }
        }
    }
    *f_best = -fx;
    *x_best = x;
}

// The widest pupil row towards dir, searched over the rows fy in [lo, hi] from the row start:
// the point on the sampling plane of the ray at its edge; not ok when no row passes.
plane_hit widest_row_edge(const sampling_context& ctx, double lo, double start, double hi, int dir,
                          int N)
{
    double edge = 0.0, fy = 0.0;
    brent_maximum([&](double y) { return dir * row_x_edge(ctx, y, dir, N); }, lo, start, hi, 1e-6,
                  ctx, &edge, &fy);
    if (!(edge > -2e7)) return plane_hit{};
    return trace_to_plane(ctx, dir * edge, fy);
}

// With apertures that may cut the beam: a grid over the entrance pupil, finer and finer until
// a ray passes (the pupil has no extent once the step falls below 1e-6), then each row's and
// column's outermost passing point pushed to the edge by bisection.
int extent_by_search(const sampling_context& ctx, int M, int N, pupil_box& box)
{
    double dy = 4.0 / M, dx = 4.0 / N;
    std::vector<uint8_t> pass;
    int my = 0, mx = 0;
    bool any = false;
    while (!any) {
        if (ctx.stopped()) return result_stopped_by_user;
        dy /= 2;
        dx /= 2;
        if (dy < 1e-6 || dx < 1e-6) return msg_pupil_extent_zero;
        my = static_cast<int>(2.1 / dy);
        mx = static_cast<int>(2.1 / dx);
        const int rows = 2 * my + 1, columns = 2 * mx + 1;
        pass.assign(static_cast<size_t>(rows) * columns, 0);
        parallel_for(rows, single_ray_thread_count(), [&](int i) {
            for (int j = 0; j < columns; ++j)
                pass[static_cast<size_t>(i) * columns + j] =
                    trace_to_plane(ctx, (j - mx) * dx, (i - my) * dy).ok;
        });
        any = std::find(pass.begin(), pass.end(), 1) != pass.end();
    }
    const int rows = 2 * my + 1, columns = 2 * mx + 1;
    const auto ok = [&](int i, int j) {
        return i >= 0 && j >= 0 && i < rows && j < columns &&
               pass[static_cast<size_t>(i) * columns + j];
    };
    // Every passing grid point whose neighbour along an axis fails borders an edge there.
    struct edge_task {
        int i, j, di, dj;
    };
    std::vector<edge_task> tasks;
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j) {
            if (!ok(i, j)) continue;
            if (!ok(i + 1, j)) tasks.push_back({i, j, 1, 0});
            if (!ok(i - 1, j)) tasks.push_back({i, j, -1, 0});
            if (!ok(i, j + 1)) tasks.push_back({i, j, 0, 1});
            if (!ok(i, j - 1)) tasks.push_back({i, j, 0, -1});
        }
    if (ctx.stopped()) return result_stopped_by_user;
    std::vector<plane_hit> edges(tasks.size());
    parallel_for(static_cast<int>(tasks.size()), single_ray_thread_count(), [&](int t) {
        if (ctx.stopped()) return;
        const edge_task& e = tasks[static_cast<size_t>(t)];
        const double fx = (e.j - mx) * dx, fy = (e.i - my) * dy;
        edges[static_cast<size_t>(t)] = pupil_edge(ctx, fx, fy, fx + e.dj * dx, fy + e.di * dy);
    });
    if (ctx.stopped()) return result_stopped_by_user;
    box.ymax = box.xmax = -1e300;
    box.ymin = box.xmin = 1e300;
    for (const plane_hit& h : edges) {
        if (!h.ok) continue;
        box.ymax = std::max(box.ymax, h.y);
        box.ymin = std::min(box.ymin, h.y);
        box.xmax = std::max(box.xmax, h.x);
        box.xmin = std::min(box.xmin, h.x);
    }
    if (box.ymax < box.ymin || box.xmax < box.xmin) return msg_pupil_extent_zero;
    // The widest rows lie between the rows of the grid in general: Brent's search over the
    // rows from the grid's widest one, within the rows that pass and half a step beyond.
    int top = -1, bottom = rows, right_row = -1, left_row = -1, right = -1, left = columns;
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j) {
            if (!ok(i, j)) continue;
            top = std::max(top, i);
            bottom = std::min(bottom, i);
            if (j > right) right = j, right_row = i;
            if (j < left) left = j, left_row = i;
        }
    const double fy_lo = (bottom - my - 0.5) * dy, fy_hi = (top - my + 0.5) * dy;
    const int row_points = std::max(N, 2);
    // (Either pupil edge may land on either side of the plane: a mirror turns the image.)
    const auto widen = [&](const plane_hit& h) {
        if (!h.ok) return;
        box.xmax = std::max(box.xmax, h.x);
        box.xmin = std::min(box.xmin, h.x);
    };
    widen(widest_row_edge(ctx, fy_lo, (right_row - my) * dy, fy_hi, 1, row_points));
    if (!ctx.symmetric)
        widen(widest_row_edge(ctx, fy_lo, (left_row - my) * dy, fy_hi, -1, row_points));
    if (ctx.stopped()) return result_stopped_by_user;
    if (ctx.symmetric) {
        box.xmax = std::max(box.xmax, -box.xmin);
        box.xmin = -box.xmax;
    }
    return 0;
}

// ---- the ends of one line ----

// Without apertures in the way: the end where the aimed ray reaches the rim of the entrance
// pupil, by bisection between the centre and a point beyond the box; the inner bound after
// max_halvings when the rim cannot be reached.
double line_end_at_rim(const sampling_context& ctx, const pupil_box& box, double x, double outer)
{
    double inner = box.y0;
    for (int i = 0; i < max_halvings; ++i) {
        const double mid = (inner + outer) / 2;
        const aimed_ray r = aim_ray_at_plane_point(ctx, box, mid, x);
        const double r2 = r.fx * r.fx + r.fy * r.fy;
        if (r2 > 1.0) outer = mid;
        else inner = mid;
        if (std::fabs(r2 - 1.0) <= 1e-6) break;
    }
    return inner;
}

double line_edge_bisect(const sampling_context& ctx, const pupil_box& box, double p, double f,
                        double x)
{
    for (int i = 0; i < max_halvings && std::fabs(f - p) > 1e-6; ++i) {
        const double mid = (p + f) / 2;
        if (passes(ctx, box, mid, x)) p = mid;
        else f = mid;
    }
    return p;
}

// With apertures: a scan along the line from beyond each end of the box, finer and finer,
// for the first passing point, then the edge by bisection. False when no ray passes.
bool line_ends_by_search(const sampling_context& ctx, const pupil_box& box, int M, double x,
                         double* lo, double* hi)
{
    const double length = box.ymax - box.ymin + 0.02;
    const auto first_pass = [&](double from, double dir, double* pass, double* fail) {
        int k = std::max(M, 2);
        for (int sweep = 0; sweep < 5; ++sweep, k *= 2) {
            if (ctx.stopped()) return false;
            double previous = from;
            for (int i = 0; i < k; ++i) {
                const double y = from + dir * i * length / (k - 1);
                if (passes(ctx, box, y, x)) {
                    *pass = y;
                    *fail = previous == y ? y - dir * 0.15 : previous;
                    return true;
                }
                previous = y;
            }
        }
        return false;
    };
    double p = 0, f = 0;
    if (!first_pass(box.ymin - 0.01, 1.0, &p, &f)) return false;
    *lo = line_edge_bisect(ctx, box, p, f, x);
    if (!first_pass(box.ymax + 0.01, -1.0, &p, &f)) return false;
    *hi = line_edge_bisect(ctx, box, p, f, x);
    return *hi > *lo;
}

// ---- the samples ----

// The pupil point of a sample's ray; found false when its aim failed.
struct sample_pupil_point {
    double fy = 0, fx = 0;
    bool found = false;
};

struct line_tables {
    std::vector<pupil_interval_record> intervals;
    std::vector<pupil_sample_record> samples;
    std::vector<sample_pupil_point> pupil;
};

pupil_sample_record sample_at(const sampling_context& ctx, const pupil_box& box, double Wr,
                              double y, double x, sample_pupil_point& point)
{
    pupil_sample_record s{y, x, 0.0, 0.0, 0.0};
    const aimed_ray r = aim_ray_at_plane_point(ctx, box, y, x);
    if (r.result != 0 || !r.hit.ok) return s;
    point = {r.fy, r.fx, true};
    s.opd = r.hit.path - Wr;
    const double D = std::fabs((r.d * r.a - r.c * r.b) * r.hit.m);
    double g = D <= 1e-20 ? 1.0 : std::sqrt(1.0 / D) * ctx.ebr;
    g *= r.hit.weight >= 0 ? std::sqrt(r.hit.weight) : 0.0;
    if (ctx.apodise) {
        const double e = r.fy * r.fy / ctx.wy + r.fx * r.fx / ctx.wx;
        g *= e < 200 ? std::exp(-e) : 0.0;
    }
    s.efficiency = r.hit.efficiency >= 0 ? std::sqrt(r.hit.efficiency) : 0.0;
    s.amplitude = std::sqrt(std::fabs(r.hit.m0)) * g;
    return s;
}

// The ranges of y on the line at x between lo and hi where rays pass, when special apertures
// may block parts of it: a scan at about the nominal step, each change between passing and
// failing pushed to the edge by bisection.
std::vector<std::pair<double, double>> line_intervals_split(const sampling_context& ctx,
                                                            const pupil_box& box, double x,
                                                            double lo, double hi, double step)
{
    const int m = std::max(1, static_cast<int>(std::floor((hi - lo) / step + 0.5)));
    const double d = (hi - lo) / m;
    std::vector<std::pair<double, double>> spans{{lo, hi}};
    bool failing = false;
    for (int i = 0; i < m; ++i) {
        const double y = lo + i * d;
        const bool pass = passes(ctx, box, y, x);
        if (pass && failing) {
            spans.push_back({line_edge_bisect(ctx, box, y, y - d, x), hi});
            failing = false;
        } else if (!pass && !failing) {
            spans.back().second = line_edge_bisect(ctx, box, y - d, y, x);
            failing = true;
        }
    }
    if (failing) spans.push_back({line_edge_bisect(ctx, box, hi, hi - d, x), hi});
    // A blocked start leaves its first range empty.
    std::erase_if(spans, [](const auto& v) { return !(v.second > v.first); });
    return spans;
}

// The intervals and samples of the line at x: its ends, the intervals between them, each with
// about the nominal step and n + 5 samples in the order the integration reads them.
void sample_line(const sampling_context& ctx, const pupil_box& box, int M, double Wr, double x,
                 line_tables& out)
{
    double lo = 0, hi = 0;
    if (ctx.searched) {
        if (!line_ends_by_search(ctx, box, M, x, &lo, &hi)) return;
    } else {
        hi = line_end_at_rim(ctx, box, x, box.ymax + 0.01);
        lo = line_end_at_rim(ctx, box, x, box.ymin - 0.01);
        if (!(hi > lo)) return;
    }
    const double step = (box.ymax - box.ymin) / M;
    const std::vector<std::pair<double, double>> spans =
        ctx.split ? line_intervals_split(ctx, box, x, lo, hi, step)
                  : std::vector<std::pair<double, double>>{{lo, hi}};
    for (const auto& [a, b] : spans) {
        const int n = std::max(2, static_cast<int>(std::floor((b - a) / step + 0.5)));
        const double h = (b - a) / n;
        out.intervals.push_back({a, b, n});
        std::vector<double> ys = {a, a + h, a + h / 4, a + h / 2};
        for (int k = 2; k <= n; ++k) ys.push_back(k == n ? b : a + k * h);
        ys.push_back(b - h / 4);
        ys.push_back(b - h / 2);
        for (double y : ys) {
            sample_pupil_point point;
            out.samples.push_back(sample_at(ctx, box, Wr, y, x, point));
            out.pupil.push_back(point);
        }
        if (ctx.stopped()) return;
    }
}

// Searches for the edges when some surface before the image checks its aperture or has a
// special aperture of action code 4; the lines are split where special apertures may block
// them when any surface has one.
bool lens_is_searched(int last)
{
    for (int s = 1; s <= last; ++s) {
        if (surfaces[s].apchk) return true;
        for (int k = 0; k < surfaces[s].numsap; ++k)
            if (surfaces[s].special_apertures && surfaces[s].special_apertures[k].aac == 4)
                return true;
    }
    return false;
}

bool lens_has_special_apertures(int last)
{
    for (int s = 1; s <= last; ++s)
        if (surfaces[s].numsap > 0) return true;
    return false;
}

// A wavelength number outside the table takes the listing wavelength.
int setup_wavelength(int number)
{
    if (number >= 1 && number <= lens.numw) return number - 1;
    const int w = lens.wav;
    return w >= 0 && w < lens.numw ? w : reference_ray.wvn;
}

struct saved_conditions {
    uint8_t apck = lens.apck, epxy = lens.epxy;
    ~saved_conditions()
    {
        lens.apck = apck;
        lens.epxy = epxy;
    }
};

void invalidate_tables()
{
    flag_clear(flag::spot_results_valid);
    flag_clear(flag::spot_diagram_valid);
    flag_clear(flag::image_map_valid);
}

// The focus of the axial pencil: where neighbours of the axial ray in x and in y cross it,
// as distances along the image-space axis from the plane (the mean of the two).
double axial_focus(const sampling_context& ctx)
{
    sampling_context axial = ctx;
    axial.start.fbx = axial.start.fby = 0.0;
    const plane_hit c = trace_to_plane(axial, 0, 0, false),
                    nx = trace_to_plane(axial, 1e-6, 0, false),
                    ny = trace_to_plane(axial, 0, 1e-6, false);
    if (!c.ok || !nx.ok || !ny.ok) return 0.0;
    const auto crossing = [&](double p0, double s0, double p1, double s1) {
        const double den = s0 - s1;
        return std::fabs(den) <= 1e-40 ? 0.0 : (p1 - p0) / den;
    };
    const double fx = crossing(c.x, c.k / std::fabs(c.m), nx.x, nx.k / std::fabs(nx.m));
    const double fy = crossing(c.y, c.l / std::fabs(c.m), ny.y, ny.l / std::fabs(ny.m));
    return (fx + fy) / 2;
}

int setup_body(const pupil_integration_request& q, user_stop& stop)
{
    pupil_integration_state& st = pupil_integration;
    // The solves first: the sampling plane's distance to the image is a thickness a solve may
    // set, and the samples are traced through thicknesses that solves may set.
    if (const int r = ray_commands_update_lens(); r != 0) return r;
    if (!flag_test(flag::reference_ray_valid))
        if (const int r = retrace_stored_ray(); r != 0) return r;
    sampling_context ctx;
    ctx.stop = &stop;
    const bool polarized = pupil_polarization_on();
    // With polarization every line is traced: the exit fields are not mirror images.
    ctx.symmetric = lens.lensym && reference_ray.fbx == 0.0 && !polarized;
    const int w = setup_wavelength(q.wavelength_number);
    spot.ray_count = 0;
    if (spot.rays_per_wavelength)
        std::fill_n(spot.rays_per_wavelength, spot.wavelength_capacity, 0);
    const int M = q.divisions == 0 ? default_count : q.divisions;
    const int N = q.lines == 0 ? default_count : q.lines;
    const int capacity = std::max(spot.capacity, 1);
    if (N < 2 || N >= capacity) return fail(msg_line_count, N);
    if (M < 0) return fail(msg_division_count, M);
    if (polarized) spot_note_polarization_degree();
    if (lens.afo) return fail(msg_coupling_afocal);
    saved_conditions saved;
    lens.epxy = 1;
    ctx.apodise = q.apodise;
    const double gy = q.width_y, gx = q.width_x;
    if (ctx.apodise) {
        ctx.wy = spot_gauss_width2(gy, true);
        ctx.wx = spot_gauss_width2(gx, true);
        if (ctx.wy * ctx.wx == 0.0) return fail(msg_spot_zero_widths);
    }
    spot.apodise = ctx.apodise;
    spot.gauss_y2 = ctx.wy;
    spot.gauss_x2 = ctx.wx;
    print_message(msg_pupil_sampling_title);
    print_newline();
    echo_message_n(w + 1);
    print_message(msg_pupil_sampling_divisions, M);
    print_newline();
    if (ctx.apodise) {
        const bool na = lens.spot_setup_record && lens.spot_setup_record->sdaz == 2;
        print_message(na ? msg_widths_apertures : msg_widths_lengths);
        echo_double(gy);
        echo_double_end(gx);
    }
    lens.apck = 1;
    const int I = lens.imsnbr;
    if (I < 2) return fail(msg_pupil_extent_zero);
    invalidate_tables();
    ctx.last = I - 1;
    ctx.ebr = lens.ebr;
    ctx.searched = lens_is_searched(ctx.last);
    ctx.split = lens_has_special_apertures(ctx.last);
    ctx.start.fbx = reference_ray.fbx;
    ctx.start.fby = reference_ray.fby;
    ctx.start.fbz = reference_ray.fbz;
    ctx.start.wvn = w;
    ctx.start.mode = trace_mode::spot;

    if (polarized)
        if (const int p = pupil_polarization_setup_command(); p != 0) return p;

    pupil_box box{};
    int r = ctx.searched ? extent_by_search(ctx, M == 0 ? default_count : M, N, box)
                         : extent_from_marginal_rays(ctx, box);
    if (r == 0 &&
        (std::fabs(box.ymax - box.ymin) < 1e-40 || std::fabs(box.xmax - box.xmin) < 1e-40))
        r = msg_pupil_extent_zero;
    if (r != 0) return r;
    if (box.ymax < box.ymin) std::swap(box.ymax, box.ymin);
    if (box.xmax < box.xmin) std::swap(box.xmax, box.xmin);
    box.x0 = (box.xmin + box.xmax) / 2;
    box.y0 = (box.ymin + box.ymax) / 2;

    // The central ray and the focus plane.
    const aimed_ray centre = aim_ray_at_plane_point(ctx, box, box.y0, box.x0);
    const bool centre_ok = centre.result == 0 && centre.hit.ok;
    st = pupil_integration_state{};
    st.fxr = centre_ok ? centre.fx : 0.0;
    st.fyr = centre_ok ? centre.fy : 0.0;
    st.Wr = centre_ok ? centre.hit.path : 0.0;
    st.Zr = axial_focus(ctx);
    st.n_image = trace_to_plane(ctx, st.fxr, st.fyr, false).index;
    st.line_count = N;
    st.division_count = M;
    st.xmin = box.xmin;
    st.xmax = box.xmax;
    st.ymin = box.ymin;
    st.ymax = box.ymax;
    st.x0 = box.x0;
    st.y0 = box.y0;
    st.wavelength = w;
    st.symmetric = ctx.symmetric;
    st.efficiency = lens.spot_setup_record && lens.spot_setup_record->sdde;
    st.k = 2.0 * M_PI * lens.uni / ((wavelengths ? wavelengths[w].wavelength : 0.58756) * 0.001);

    // The lines at the Gauss-Legendre nodes; one half of them on a symmetric lens.
    std::vector<double> nodes(static_cast<size_t>(N)), weights(static_cast<size_t>(N));
    if (const int g = gauss_legendre_nodes(N, capacity, nodes.data(), weights.data()); g != 0)
        return g;
    st.A0 = (box.xmax - box.xmin) / 2;
    const int traced = ctx.symmetric ? (N + 1) / 2 : N;
    std::vector<line_tables> per_line(static_cast<size_t>(traced));
    const int divisions = M == 0 ? default_count : M;
    parallel_for(traced, single_ray_thread_count(), [&](int j) {
        if (ctx.stopped()) return;
        const double x = (nodes[static_cast<size_t>(j)] + 1.0) * st.A0 + box.xmin;
        sample_line(ctx, box, divisions, st.Wr, x, per_line[static_cast<size_t>(j)]);
    });
    if (ctx.stopped()) {
        st = pupil_integration_state{};
        return result_stopped_by_user;
    }
    // Joined in line order: the tables do not depend on the threads.
    std::vector<sample_pupil_point> pupil;
    st.lines.resize(static_cast<size_t>(N));
    for (int j = 0; j < traced; ++j) {
        pupil_line_record& line = st.lines[static_cast<size_t>(j)];
        const line_tables& t = per_line[static_cast<size_t>(j)];
        line.x = (nodes[static_cast<size_t>(j)] + 1.0) * st.A0 + box.xmin;
        line.weight = weights[static_cast<size_t>(j)];
        line.interval_count = static_cast<int>(t.intervals.size());
        line.first_interval = static_cast<int>(st.intervals.size());
        line.first_sample = static_cast<int>(st.samples.size());
        if (st.samples.size() + t.samples.size() > static_cast<size_t>(capacity)) {
            st = pupil_integration_state{};
            return fail(msg_spot_table_full);
        }
        st.intervals.insert(st.intervals.end(), t.intervals.begin(), t.intervals.end());
        st.samples.insert(st.samples.end(), t.samples.begin(), t.samples.end());
        pupil.insert(pupil.end(), t.pupil.begin(), t.pupil.end());
    }
    if (polarized) {
        // The exit field of every sample's ray on the sampling plane.
        st.polarized = 1;
        st.weights = pupil_polarization_weights();
        st.fields.assign(st.samples.size(), exit_field_row{});
        ray_jones_amplitudes(static_cast<int>(pupil.size()), w, ctx.last, [&](int i) {
            const sample_pupil_point& p = pupil[static_cast<size_t>(i)];
            if (!p.found) return jones_point{};
            return jones_point{&st.fields[static_cast<size_t>(i)], p.fy, p.fx};
        });
        pupil_integration_field_terms();
    }
    for (int j = traced; j < N; ++j) {
        pupil_line_record& line = st.lines[static_cast<size_t>(j)];
        line = st.lines[static_cast<size_t>(N - 1 - j)];
        line.x = -line.x;
        line.weight = weights[static_cast<size_t>(j)];
        line.mirrored = 1;
    }

    // The reference points: the central ray on the focus plane and on the image surface.
    const plane_hit c = trace_to_plane(ctx, st.fxr, st.fyr, false);
    const double am = std::fabs(c.m) > 1e-40 ? std::fabs(c.m) : 1.0;
    st.xr_focus = c.x + st.Zr * c.k / am;
    st.yr_focus = c.y + st.Zr * c.l / am;
    ray_record image = ctx.start;
    image.mode = trace_mode::auxiliary;  // a reference ray: an obstruction does not stop it
    image.fx = st.fxr;
    image.fy = st.fyr;
    start_ray_at_object(&image, nullptr);
    trace_ray_from_start(&image, nullptr);
    st.xr = image.err == 0 ? image.x : st.xr_focus;
    st.yr = image.err == 0 ? image.y : st.yr_focus;
    st.image_distance = std::fabs(surfaces[I - 1].th + surfaces[I].th);
    pupil_integration_prepare();
    if (!(st.I0 >= 1e-300)) return fail(msg_pupil_extent_zero);
    flag_set(flag::spot_results_valid);
    print_message(msg_pupil_sampling_reference_point);
    echo_double(st.yr);
    echo_double_end(st.xr);
    return 0;
}

}  // namespace

int pupil_integration_setup(const pupil_integration_request& q)
{
    user_stop stop;
    const int r = setup_body(q, stop);
    if (r != 0) flag_clear(flag::spot_results_valid);
    // A stop by the user ends the command without tables and without an error.
    return r == result_stopped_by_user ? 0 : r;
}

int pupil_integration_setup_cmd()
{
    pupil_integration_request q;
    q.apodise = int_argument(0, 0) != 0;
    q.divisions = int_argument(1, 0);
    q.lines = int_argument(2, 0);
    q.wavelength_number = int_argument(3, 0);
    q.width_y = arg_double(4);
    q.width_x = arg_double(5);
    return pupil_integration_setup(q);
}
