// Drawing primitives: moves and draws collected in the point buffer, polygons, dots and
// markers, and the incremental clipper (integer, 2^15 fixed point) that both recording and
// replay run polylines through.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "output/graphics_context.h"
#include "output/graphics_text.h"
#include "runtime/flags.h"

namespace {

std::uint16_t centred_x(int x) { return std::uint16_t(std::int16_t(x - graphics.hx)); }
std::uint16_t centred_y(int y) { return std::uint16_t(std::int16_t(y - graphics.hy)); }

// Records a run of device points as one record of the given opcode, written into the list in
// place. 0 or -1.
int record_points(std::uint16_t op, const plat_point* pts, int n)
{
    const int words = 2 * n + 1;
    if (gr_ensure_room(words) != 0) return -1;
    graphic_context& c = *graphics.current;
    std::uint16_t* w = c.list.data() + c.list_write;
    w[0] = std::uint16_t(op | n);
    for (int i = 0; i < n; ++i) {
        w[1 + 2 * i] = centred_x(pts[i].x);
        w[2 + 2 * i] = centred_y(pts[i].y);
    }
    c.list_write += std::size_t(words);
    c.list[c.list_write] = 0;
    return 0;
}

// Whether immediate drawing reaches no pixels: the screen while the window's pixels are owed
// the picture. The polyline's mark of a picture is made all the same.
bool drawing_owed()
{
    if (graphics.device != GR_DEVICE_SCREEN || graphics.device_dc) return false;
    flag_set(GR_FLAG_PICTURE);
    return true;
}

int y_code(int y) { return y < graphics.ymin ? 4 : y > graphics.ymax ? 8 : 0; }
int x_code(int x) { return x < graphics.xmin ? 1 : x > graphics.xmax ? 2 : 0; }
int outcode(plat_point p) { return x_code(p.x) | y_code(p.y); }

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define VK_POINT_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define VK_POINT_CLONES
#endif

// The device points of n world points: gr_to_device of x sx + ox and y sy + oy. One copy per
// instruction set; the file is built without fused multiply-adds, so that each rounds alike.
VK_POINT_CLONES void world_to_device_points(const double* x, const double* y, int n, double sx,
                                            double ox, double sy, double oy, int hx, int hy,
                                            plat_point* out)
{
    for (int i = 0; i < n; ++i) {
        out[i].x = gr_to_device(x[i] * sx + ox, hx);
        out[i].y = gr_to_device(y[i] * sy + oy, hy);
    }
}

// Whether all n points lie inside the clip rectangle (their outcodes all 0).
VK_POINT_CLONES bool all_inside(const plat_point* pts, int n)
{
    int x0 = pts[0].x, x1 = pts[0].x, y0 = pts[0].y, y1 = pts[0].y;
    for (int i = 1; i < n; ++i) {
        x0 = std::min(x0, pts[i].x), x1 = std::max(x1, pts[i].x);
        y0 = std::min(y0, pts[i].y), y1 = std::max(y1, pts[i].y);
    }
    return x0 >= graphics.xmin && x1 <= graphics.xmax && y0 >= graphics.ymin && y1 <= graphics.ymax;
}

int along(std::int64_t from, std::int64_t to_edge, std::int64_t span, std::int64_t other)
{
    // trunc(trunc(to_edge x 32768 / span) x other / 32768), truncating toward zero
    const std::int64_t f = (to_edge * 32768) / span;
    return int(from + (f * other) / 32768);
}

// Moves P (outside) toward Q along PQ until it is inside or P and Q share an outside bit.
void clip_entry(plat_point& p, int& cp, plat_point q, int cq)
{
    for (int guard = 0; cp != 0 && (cp & cq) == 0 && guard < 4; ++guard) {
        if (cp < 3) {
            const int e = (cp & 1) ? graphics.xmin : graphics.xmax;
            if (p.x == q.x) break;
            p.y = along(q.y, e - q.x, p.x - q.x, p.y - q.y);
            p.x = e;
            cp = y_code(p.y);
        } else {
            const int e = cp <= 7 ? graphics.ymin : graphics.ymax;
            if (p.y == q.y) break;
            p.x = along(q.x, e - q.y, p.y - q.y, p.x - q.x);
            p.y = e;
            cp = x_code(p.x);
        }
    }
}

// A run of at most run_capacity points: the clipper adds at most two points for each point
// of the buffer.
constexpr int run_capacity = 2 * (GR_POINT_CAPACITY + 1) + 4;

// The work buffers of the clipper, kept out of the stack frames: a point array there is zeroed
// on every call (plat_point initialises its members), which costs more than clipping the few
// points of a small polygon. Drawing runs on one thread and the clipper does not nest.
plat_point clip_input[GR_POINT_CAPACITY + 1];
plat_point run_points[run_capacity];
plat_point run_output[run_capacity];

struct run_collector {
    plat_point* out = run_points;
    int count = 0;
    bool open = false;
    bool record = false;
    void append(plat_point p)
    {
        if (open && count > 0 && out[count - 1].x == p.x && out[count - 1].y == p.y) return;
        if (count < run_capacity) out[count++] = p;
        open = true;
    }
    void end()
    {
        const int m = count;
        if (m > 1) {
            bool dropped = false;
            if (record) dropped = record_points(GR_OP_POLYLINE, out, m) != 0;
            if (graphics.immediate && !dropped && !drawing_owed()) {
                plat_point* px = run_output;
                for (int i = 0; i < m; ++i) px[i] = gr_device_to_output(out[i].x, out[i].y);
                gr_device_polyline(px, m, GR_RUN);
            }
        }
        count = 0;
        open = false;
    }
};

// flag_test(GR_FLAG_PICTURE) without the call, for the points that each test it.
bool picture_marked() { return (flag_bits[GR_FLAG_PICTURE >> 3] >> (GR_FLAG_PICTURE & 7)) & 1; }

void prepare_immediate_device()
{
    if (graphics.replaying || !graphics.current) return;
    const plat_hdc dc = gr_screen_dc(*graphics.current);
    if (graphics.device_dc != dc || graphics.device != GR_DEVICE_SCREEN) {
        graphics.device_dc = dc;
        graphics.device = GR_DEVICE_SCREEN;
        graphics.device_pen = graphics.device_style = graphics.device_fill = -1;
    }
}

}  // namespace

int gr_outcode(plat_point p) { return outcode(p); }

void gr_clip_to_edge(plat_point* q, plat_point p, int c)
{
    if (c < 3) {
        const int e = c == 1 ? graphics.xmin : graphics.xmax;
        if (q->x == p.x) return;
        q->y = along(p.y, e - p.x, q->x - p.x, q->y - p.y);
        q->x = e;
        return;
    }
    const int e = c <= 7 ? graphics.ymin : graphics.ymax;
    if (q->y != p.y) {
        q->x = along(p.x, e - p.y, q->y - p.y, q->x - p.x);
        q->y = e;
    }
    if ((c & 3) && (q->x < graphics.xmin || q->x > graphics.xmax)) {
        const int ex = q->x < graphics.xmin ? graphics.xmin : graphics.xmax;
        if (q->x == p.x) return;
        q->y = along(p.y, ex - p.x, q->x - p.x, q->y - p.y);
        q->x = ex;
    }
}

void gr_clip_and_draw(int n, bool record)
{
    run_collector run;
    run.record = record;
    n = std::min(n, GR_POINT_CAPACITY + 1);
    if (n > 0 && all_inside(graphics.points.data(), n)) {
        // one run: the points without their repeats, as the clipper below would collect them
        const plat_point* pts = graphics.points.data();
        plat_point* out = run.out;
        out[0] = pts[0];
        int m = 1;
        for (int i = 1; i < n; ++i)
            if (pts[i].x != out[m - 1].x || pts[i].y != out[m - 1].y) out[m++] = pts[i];
        run.count = m;
        run.open = true;
        run.end();
        return;
    }
    plat_point* pts = clip_input;
    std::copy(graphics.points.begin(), graphics.points.begin() + n, pts);
    plat_point p = pts[0];
    int cp = outcode(p);
    for (int i = 1; i < n; ++i) {
        const plat_point q = pts[i];
        const int cq = outcode(q);
        if (cq == 0) {
            if (cp != 0) {
                clip_entry(p, cp, q, cq);
                run.end();
                run.append(p);
            } else if (!run.open) {
                run.append(p);
            }
            p = q;
            cp = 0;
            run.append(q);
        } else {
            bool inside = cp == 0;
            if (!inside) {
                clip_entry(p, cp, q, cq);
                inside = cp == 0;
            }
            if (inside) {
                if (!run.open) run.append(p);
                plat_point q2 = q;
                gr_clip_to_edge(&q2, p, cq);
                run.append(q2);
                run.end();
            }
            p = q;
            cp = cq;
        }
    }
    run.end();
}

void gr_flush(plat_hdc)
{
    const int n = graphics.point_count;
    graphics.point_count = 0;
    if (n < 2 || !graphics.current) return;
    prepare_immediate_device();
    const int keep = graphics.replaying ? graphics.replay_keep : gr_keep_aspect();
    if (!graphics.replaying && keep) {
        if (record_points(GR_OP_POLYLINE, graphics.points.data(), n) != 0) return;
        if (!graphics.immediate) return;
        // Recorded, and owed to the window's next use with the picture's mark already made:
        // the clipper would record nothing, draw nothing and change no state.
        if (graphics.device == GR_DEVICE_SCREEN && !graphics.device_dc &&
            flag_test(GR_FLAG_PICTURE))
            return;
    }
    gr_clip_and_draw(n, !graphics.replaying && keep == 0);
}

void gr_add_point()
{
    graphic_context* c = graphics.current;
    if (!c) return;
    plat_point p;
    gr_world_to_device(c->current_x, c->current_y, &p);
    graphics.points[std::size_t(graphics.point_count++)] = p;
    if (graphics.point_count >= GR_POINT_CAPACITY) {
        gr_flush(c->dc);
        graphics.points[0] = p;
        graphics.point_count = 1;
    } else if (!picture_marked()) {
        flag_set(GR_FLAG_PICTURE);  // (once: each later point finds it set)
    }
}

void gr_move(double x, double y)
{
    graphic_context* c = graphics.current;
    if (!c) return;
    gr_flush(c->dc);
    c->current_x = x;
    c->current_y = y;
    gr_add_point();
}

void gr_move_rel(double dx, double dy)
{
    if (!graphics.current) return;
    gr_move(graphics.current->current_x + dx, graphics.current->current_y + dy);
}

void gr_draw(double x, double y)
{
    graphic_context* c = graphics.current;
    if (!c) return;
    if (graphics.point_count == 0) gr_add_point();
    c->current_x = x;
    c->current_y = y;
    gr_add_point();
}

void gr_draw_points(const double* x, const double* y, int n)
{
    graphic_context* c = graphics.current;
    if (!c || n < 1) return;
    if (graphics.point_count == 0) gr_add_point();
    int i = 0;
    while (i < n) {
        // gr_add_point for the points up to a full buffer
        plat_point* const points = graphics.points.data();
        int count = graphics.point_count;
        const int first = i, end = std::min(n, i + (GR_POINT_CAPACITY - count));
        world_to_device_points(x + i, y + i, end - i, c->scale_x, c->offset_x, c->scale_y,
                               c->offset_y, graphics.hx, graphics.hy, points + count);
        count += end - i;
        i = end;
        graphics.point_count = count;
        c->current_x = x[i - 1];
        c->current_y = y[i - 1];
        // each point that leaves the buffer short of full marks the picture
        if ((count < GR_POINT_CAPACITY || i - first > 1) && !picture_marked())
            flag_set(GR_FLAG_PICTURE);
        if (count >= GR_POINT_CAPACITY) {
            const plat_point p = points[count - 1];
            gr_flush(c->dc);
            graphics.points[0] = p;
            graphics.point_count = 1;
        }
    }
}

void gr_draw_rel(double dx, double dy)
{
    if (!graphics.current) return;
    gr_draw(graphics.current->current_x + dx, graphics.current->current_y + dy);
}

void gr_polygon(const double* x, const double* y, int n, int f)
{
    graphic_context* c = graphics.current;
    if (!c || n < 1) return;
    gr_fill_pattern(f);
    if (n < GR_POINT_CAPACITY) {
        // what gr_move and gr_draw do for a polyline that fits the point buffer: the pending
        // points flushed, then the device points of all vertices collected at once
        gr_flush(c->dc);
        // gr_world_to_device with the transformation held in locals, as storing a point would
        // have it read again
        const double sx = c->scale_x, ox = c->offset_x, sy = c->scale_y, oy = c->offset_y;
        const int hx = graphics.hx, hy = graphics.hy;
        plat_point* const points = graphics.points.data();
        for (int i = 0; i < n; ++i) {
            points[i].x = gr_to_device(x[i] * sx + ox, hx);
            points[i].y = gr_to_device(y[i] * sy + oy, hy);
        }
        graphics.point_count = n;
        c->current_x = x[n - 1];
        c->current_y = y[n - 1];
        if (!flag_test(GR_FLAG_PICTURE)) flag_set(GR_FLAG_PICTURE);
    } else {
        gr_move(x[0], y[0]);
        for (int i = 1; i < n; ++i) gr_draw(x[i], y[i]);
    }
    gr_flush(c->dc);
    gr_fill_pattern(0);
}

void gr_polygon_rel(const double* dx, const double* dy, int n, int f)
{
    if (!graphics.current || n < 1) return;
    gr_fill_pattern(f);
    // gr_draw_rel starts the polyline at the current point when none is pending
    for (int i = 0; i < n; ++i) gr_draw_rel(dx[i], dy[i]);
    gr_flush(graphics.current->dc);
    gr_fill_pattern(0);
}

void gr_current_point(double* x, double* y)
{
    *x = graphics.current ? graphics.current->current_x : 0;
    *y = graphics.current ? graphics.current->current_y : 0;
}

namespace {

bool inside_clip(plat_point p) { return outcode(p) == 0; }

void write_dots(std::vector<plat_point>& pts)
{
    if (pts.empty()) return;
    const bool dropped = record_points(GR_OP_DOTS, pts.data(), int(pts.size())) != 0;
    if (graphics.immediate && !dropped) {
        std::vector<plat_point> px;
        for (const plat_point& p : pts)
            if (inside_clip(p)) px.push_back(gr_device_to_output(p.x, p.y));
        gr_device_dots(px.data(), int(px.size()));
    }
    pts.clear();
}

}  // namespace

void gr_dots(const double* x, const double* y, int n)
{
    graphic_context* c = graphics.current;
    if (!c) return;
    gr_flush(c->dc);
    prepare_immediate_device();
    std::vector<plat_point> pts;
    for (int i = 0; i < n; ++i) {
        plat_point p;
        gr_world_to_device(x[i], y[i], &p);
        if (c->world.flag || inside_clip(p)) pts.push_back(p);
        if (int(pts.size()) == GR_POINT_CAPACITY) write_dots(pts);
    }
    write_dots(pts);
}

void gr_markers(const double* x, const double* y, int n, int s, double h)
{
    graphic_context* c = graphics.current;
    if (!c) return;
    if (s == 0) {
        gr_dots(x, y, n);
        return;
    }
    gr_flush(c->dc);
    prepare_immediate_device();
    int size = int(std::lround(h * 10));
    if (size == 0) size = 10;
    gr_marker_setup(c->viewport, c->world.flag, size);
    int i = 0;
    while (i < n) {
        std::vector<std::uint16_t> words{0, std::uint16_t((s & 0x7F) << 8 | (size & 0xFF))};
        int count = 0;
        for (; i < n && count < GR_POINT_CAPACITY; ++i) {
            plat_point p;
            gr_world_to_device(x[i], y[i], &p);
            if (!(c->world.flag || inside_clip(p))) continue;
            words.push_back(centred_x(p.x));
            words.push_back(centred_y(p.y));
            ++count;
            if (graphics.immediate) gr_draw_marker_glyph(s, p);
        }
        if (count == 0) continue;
        words[0] = std::uint16_t(GR_OP_MARKERS | count);
        if (gr_append(words.data(), int(words.size())) != 0) return;
    }
}

void gr_marker(int s, double h)
{
    if (!graphics.current) return;
    const double x = graphics.current->current_x, y = graphics.current->current_y;
    gr_markers(&x, &y, 1, s, h);
}
