// The solid model and the hidden-line view of the 3-D faces.
#include "drawing/solid_model.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "app/prefs_access.h"
#include "app/prefs_store.h"
#include "app/window_framework.h"
#include "drawing/devices.h"
#include "drawing/drawing_state.h"
#include "drawing/point_store.h"
#include "lens/lens_data.h"
#include "lens/surface_record.h"
#include "output/gl_library.h"
#include "output/gl_window.h"
#include "output/graphics_context.h"
#include "runtime/messages.h"
#include "messages/drawing.h"

namespace {

// Builds triangles from the stored faces and shows them either as a shaded OpenGL model or as
// edges with their covered parts removed. solid_model_draw and hidden_line_draw each load the
// shared lists with the view matrix, transformed points, depth offset and viewer-facing facets;
// the line routines at the end reuse that state, so one of the two must run first.
// hidden_line_draw sorts the facets by depth and passes its edges to hidden_segment, which cuts
// them against the facets and sends what remains to the device.
struct facet {
    int corner[3];
    double n[3], d;
    double depth_lo, depth_hi;
};

// The lists of one rendering pass: facets in depth order and the edges drawn once.
struct solid_lists {
    std::vector<facet> facets;
    std::vector<std::pair<int, int>> edges;
    std::vector<double> points;  // transformed points, three per row
    double m[9] = {};
    double depth_offset = 0;
    double shift_x = 0, shift_y = 0;  // the view shifts of the solid model
    bool full_reported = false;
};
solid_lists lists;

// Drops the sign, which only marks a side not to draw. The pointer aims into lists.points and goes
// stale when the next drawing refills it.
const double* transformed(int i) { return &lists.points[std::size_t(3 * std::abs(i))]; }

}  // namespace

// lists.m must be loaded first. m[1] is not read, so x takes nothing from p[1]; shifts and depth
// offset are left to the callers. p and out must be different arrays, since p is read again after
// out[0] is written.
void solid_transform(const double* p, double* out)
{
    const double* m = lists.m;
    out[0] = m[0] * p[0] + m[2] * p[2];
    out[1] = m[3] * p[0] + m[4] * p[1] + m[5] * p[2];
    out[2] = m[6] * p[0] + m[7] * p[1] + m[8] * p[2];
}

void solid_lists_clear()
{
    lists.facets.clear();
    lists.edges.clear();
    lists.full_reported = false;
}

int solid_edge_count() { return int(lists.edges.size()); }
int solid_facet_count() { return int(lists.facets.size()); }

// Returns 0 for a triangle that is turned away, edge-on or degenerate, and 1 otherwise, even when
// the list is full, so that the face's edges are still collected.
int solid_add_facet(int face, int i, int j, int k, bool offset_depth)
{
    const point_record& r = point_store.records[face];
    const int idx[3] = {std::abs(r.w[i]), std::abs(r.w[j]), std::abs(r.w[k])};
    double p[3][3];
    for (int c = 0; c < 3; ++c) {
        const double* q = transformed(idx[c]);
        p[c][0] = q[0], p[c][1] = q[1], p[c][2] = q[2] + (offset_depth ? lists.depth_offset : 0);
    }
    // The determinant equals the unscaled normal times a corner. Far out along z its sign tells
    // the winding: (0,0,1000), (1,0,1000), (0,1,1000) give 1000, the reverse order -1000. Divided
    // by len it is the plane's distance from the origin.
    const double D = p[0][0] * (p[1][1] * p[2][2] - p[2][1] * p[1][2]) -
                     p[1][0] * (p[0][1] * p[2][2] - p[2][1] * p[0][2]) +
                     p[2][0] * (p[0][1] * p[1][2] - p[1][1] * p[0][2]);
    if (D < 1e-10) return 0;
    const double u[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
    const double v[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
    double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (len < 1e-10) return 0;
    if (int(lists.facets.size()) > point_store.point_limit) {
        // the list is full: the picture misses facets, and says so once
        if (!lists.full_reported) show_error(msg_faces_full);
        lists.full_reported = true;
        return 1;
    }
    facet f{};
    for (int c = 0; c < 3; ++c) {
        f.corner[c] = idx[c];
        f.n[c] = std::fabs(n[c] / len) < 1e-10 ? 0.0 : n[c] / len;
    }
    f.d = D / len;
    if (f.d < 1e-10) f.d = 1e-10;
    f.depth_lo = std::min({p[0][2], p[1][2], p[2][2]});
    f.depth_hi = std::max({p[0][2], p[1][2], p[2][2]});
    lists.facets.push_back(f);
    return 1;
}

// Stores an edge once with the smaller point number first, so (7, -3) and (3, 7) are one entry.
// The search runs through the edges already held.
void solid_add_edge(int p, int q)
{
    p = std::abs(p), q = std::abs(q);
    if (p > q) std::swap(p, q);
    if (p == q) return;
    for (const auto& e : lists.edges)
        if (e.first == p && e.second == q) return;
    lists.edges.emplace_back(p, q);
}

// hidden_segment stops at the first facet that starts beyond the segment, which is valid only in
// this order.
void solid_sort_facets()
{
    std::stable_sort(lists.facets.begin(), lists.facets.end(),
                     [](const facet& a, const facet& b) { return a.depth_lo < b.depth_lo; });
}

// Draws the visible parts of p-q, testing facets from index first on. A facet that covers a part
// removes it, and the remains recurse against later facets only, since the earlier ones were found
// not to cover them. The facets must be sorted, and both points must carry the same depth offset
// as they do.
void hidden_segment(const double* p, const double* q, int first)
{
    for (int k = first; k < int(lists.facets.size()); ++k) {
        const facet& f = lists.facets[std::size_t(k)];
        if (f.depth_lo > p[2] && f.depth_lo > q[2]) break;
        // The margin grows with the plane's distance, because the depth offset makes these sums
        // large and their rounding coarser.
        const double margin = (f.d + 1) * 1e-10;
        auto behind = [&](const double* x) {
            return f.n[0] * x[0] + f.n[1] * x[1] + f.n[2] * x[2] - f.d > margin;
        };
        if (!behind(p) && !behind(q)) continue;
        // the corners against the plane through the segment along the line of sight
        const double nx = q[1] - p[1], ny = -(q[0] - p[0]);
        int above = 0, below = 0;
        for (int c : f.corner) {
            const double* x = transformed(c);
            const double side = (x[0] - p[0]) * nx + (x[1] - p[1]) * ny;
            above += side > 1e-10, below += side < -1e-10;
        }
        if (above == 3 || below == 3) continue;
        // the part of the segment that the triangle covers in the view plane
        double t0 = 0, t1 = 1;
        const double* a = transformed(f.corner[0]);
        const double* b = transformed(f.corner[1]);
        const double* c = transformed(f.corner[2]);
        const double area = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
        if (std::fabs(area) < 1e-20) continue;
        const double* tri[3] = {a, b, c};
        bool empty = false;
        for (int e = 0; e < 3 && !empty; ++e) {
            const double* u = tri[e];
            const double* v = tri[(e + 1) % 3];
            // inside: the same side of edge u..v as the triangle's area
            auto side = [&](double x, double y) {
                return ((v[0] - u[0]) * (y - u[1]) - (v[1] - u[1]) * (x - u[0])) *
                       (area > 0 ? 1 : -1);
            };
            // The segment is clipped against one triangle edge after another: sp = -1 and sq = 3
            // put the entry at t = 1/4. With both ends outside one edge nothing is covered.
            const double sp = side(p[0], p[1]), sq = side(q[0], q[1]);
            if (sp < -1e-10 && sq < -1e-10) empty = true;
            else if (sp < -1e-10) t0 = std::max(t0, sp / (sp - sq));
            else if (sq < -1e-10) t1 = std::min(t1, sp / (sp - sq));
        }
        if (empty || t1 - t0 <= 1e-10) continue;
        // keep only the covered part that lies behind the plane
        auto at = [&](double t, double* x) {
            for (int i = 0; i < 3; ++i) x[i] = p[i] + t * (q[i] - p[i]);
        };
        double x0[3], x1[3];
        at(t0, x0), at(t1, x1);
        const bool b0 = behind(x0), b1 = behind(x1);
        if (!b0 && !b1) continue;
        // The segment pierces the plane. Heights h0 = 2 and h1 = -1 over t from 0.2 to 0.8 put the
        // crossing at 0.6, and the part in front of the plane stays visible.
        if (b0 != b1) {
            const double h0 = f.n[0] * x0[0] + f.n[1] * x0[1] + f.n[2] * x0[2] - f.d;
            const double h1 = f.n[0] * x1[0] + f.n[1] * x1[1] + f.n[2] * x1[2] - f.d;
            const double tm = t0 + (t1 - t0) * h0 / (h0 - h1);
            (b0 ? t1 : t0) = tm;
        }
        // Ends within 1e-10 of the segment's own count as reached, so a fully covered segment
        // leaves no slivers.
        if (t0 <= 1e-10 && t1 >= 1 - 1e-10) return;
        double m0[3], m1[3];
        at(t0, m0), at(t1, m1);
        if (t0 > 1e-10) hidden_segment(p, m0, k + 1);
        if (t1 < 1 - 1e-10) hidden_segment(m1, q, k + 1);
        return;
    }
    device_begin_polyline(p);
    device_next_point(q);
    device_end_polyline();
}

void hidden_line_draw()
{
    point_store_record& ps = point_store;
    std::copy(drawing.view_matrix, drawing.view_matrix + 9, lists.m);
    // Negating the third row makes depth grow away from the viewer, as the sort and the tests in
    // hidden_segment expect.
    for (int k = 6; k < 9; ++k) lists.m[k] = -lists.m[k];
    solid_lists_clear();
    lists.points.assign(std::size_t(3 * std::max(ps.point_count, 1)), 0.0);
    double lo = 1e300, hi = -1e300;
    for (int i = 0; i < ps.point_count; ++i) {
        solid_transform(ps.points[i], &lists.points[std::size_t(3 * i)]);
        lo = std::min(lo, lists.points[std::size_t(3 * i + 2)]);
        hi = std::max(hi, lists.points[std::size_t(3 * i + 2)]);
    }
    // A thousand times the depth range puts the origin far in front of the model, where it stands
    // in for the eye: depths -5 to 15 give an offset of 20000 and become 19995 to 20015.
    lists.depth_offset = ps.point_count > 0 ? std::fabs(hi - lo) * 1000 : 0;
    for (int i = 0; i < ps.point_count; ++i)
        lists.points[std::size_t(3 * i + 2)] += lists.depth_offset;
    for (int f = 0; f < ps.face_count; ++f) {
        const int* w = ps.records[f].w;
        // Equal third and fourth corners mark a triangle. A quadrilateral is split along the
        // diagonal between corners 0 and 2, which is not added as an edge.
        const bool triangle = w[2] == w[3];
        const int first = solid_add_facet(f, 0, 1, 2, false);
        if (!triangle) solid_add_facet(f, 2, 3, 0, false);
        if (!first) continue;
        const int n = triangle ? 3 : 4;
        for (int c = 0; c < n; ++c) {
            const int to = w[(c + 1) % n];
            // A negative corner number means that the side leading to it is not drawn.
            if (to >= 0) solid_add_edge(w[c], to);
        }
    }
    solid_sort_facets();
    const int pen = graphics.current_pen;
    int last_pen = -1;
    // a view-type-5 device point is drawn as it stands: the transformed point
    for (const auto& [a, b] : lists.edges) {
        // The lower-numbered point gives the whole edge its pen; 0 means the pen current at entry.
        const int p = ps.pens ? ps.pens[a] : 0;
        if (p != last_pen) {
            gr_pen(p != 0 ? p : pen);
            last_pen = p;
        }
        hidden_segment(transformed(a), transformed(b), 0);
    }
    gr_pen(pen);
}

// Does nothing when built without OSMesa. The points keep their own depth for OpenGL, so
// solid_add_facet adds the offset itself, for the facing test and the depth figures.
void solid_model_draw()
{
#if VK_HAVE_OSMESA
    point_store_record& ps = point_store;
    const drawing_conditions_record* dc = lens.drawing_conditions;
    std::copy(drawing.view_matrix, drawing.view_matrix + 9, lists.m);
    solid_lists_clear();
    double e[8];
    drawing_extents_3d(&e[0], &e[1], &e[2], &e[3], &e[4], &e[5], &e[6], &e[7]);
    const double shift_x = std::fabs(e[6]) > 1e-10 ? e[6] : 0,
                 shift_y = std::fabs(e[7]) > 1e-10 ? e[7] : 0;
    lists.shift_x = shift_x, lists.shift_y = shift_y;
    lists.points.assign(std::size_t(3 * std::max(ps.point_count, 1)), 0.0);
    // 1e40 marks a point without a normal; components of a unit normal stay within 1, so a z below
    // 2 means that one is set.
    std::vector<double> normals(std::size_t(3 * std::max(ps.point_count, 1)), 1e40);
    double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
    for (int i = 0; i < ps.point_count; ++i) {
        double* t = &lists.points[std::size_t(3 * i)];
        solid_transform(ps.points[i], t);
        t[0] += shift_x, t[1] += shift_y;
        for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], t[k]), hi[k] = std::max(hi[k], t[k]);
        if (ps.normals && ps.normals[i][2] < 2)
            solid_transform(ps.normals[i], &normals[std::size_t(3 * i)]);
    }
    lists.depth_offset = 1000 * (hi[2] - lo[2]);
    for (int f = 0; f < ps.face_count; ++f) {
        const int* w = ps.records[f].w;
        const int first = solid_add_facet(f, 0, 1, 2, true);
        if (first && w[2] != w[3]) solid_add_facet(f, 2, 3, 0, true);
    }
    const int window = graphics.current_n;
    if (gr_gl_list(2, window, 0, 0, 0, 0, 0, 0, 0) != 0) return;
    glShadeModel(GL_SMOOTH);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    // centred in the view box, 100 box depths in front of the eye as the projection has it
    glTranslated(-(lo[0] + hi[0]) / 2, -(lo[1] + hi[1]) / 2,
                 -(lo[2] + hi[2]) / 2 - 100 * std::fabs(hi[2] - lo[2]));
    glColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
    glEnable(GL_COLOR_MATERIAL);
    glEnable(GL_CULL_FACE);
    const unsigned char sr = dc ? dc->dlsr : 200, sg = dc ? dc->dlsg : 200,
                        sb = dc ? dc->dlsb : 200;
    glBegin(GL_TRIANGLES);
    glColor3ub(sr, sg, sb);
    int last_pen = 0;
    for (const facet& f : lists.facets) {
        bool all_set = true;
        for (int c : f.corner) all_set = all_set && normals[std::size_t(3 * c + 2)] < 2;
        // One missing corner normal switches the whole triangle to its flat facet normal.
        if (!all_set) glNormal3dv(f.n);
        for (int c : f.corner) {
            const int pen = ps.pens ? ps.pens[c] : 0;
            if (pen != last_pen) {
                if (pen == 0) {
                    glColor3ub(sr, sg, sb);
                } else {
                    int r = 0, g = 0, b = 0;
                    pen_rgb(pen, &r, &g, &b);
                    glColor3ub(GLubyte(r), GLubyte(g), GLubyte(b));
                }
                last_pen = pen;
            }
            if (all_set) glNormal3dv(&normals[std::size_t(3 * c)]);
            const double* t = transformed(c);
            glVertex3f(float(t[0]), float(t[1]), float(t[2]));
        }
    }
    glEnd();
    glDisable(GL_COLOR_MATERIAL);
    glDisable(GL_LIGHT0);
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    double x0 = (lo[0] - hi[0]) / 2, x1 = -x0, y0 = (lo[1] - hi[1]) / 2, y1 = -y0;
    const int gs = pref_key_number("Graphics_scale");
    // A non-zero scale is used once and then reset to 0; it makes the box 10 * scale wide. Width
    // 50, height 20 and scale 2 give a factor of 0.4, so x runs from -10 to 10 and y from -4 to 4.
    if (gs >= 0 && pref_double(gs) != 0) {
        const int cs = pref_key_number("Graphics_current_scale");
        if (cs >= 0) pref_set_double(cs, pref_double(gs));
        const double width = hi[0] - lo[0];
        if (width > 1e-40) {
            const double f = 10 * pref_double(gs) / width;
            x0 *= f, x1 *= f, y0 *= f, y1 *= f;
        }
        pref_set_double(gs, 0);
    }
    gr_gl_list(0, window, 0, x0, x1, y0, y1, (lo[2] - hi[2]) / 2, (hi[2] - lo[2]) / 2);
#endif
}

// In the solid view this adds one vertex pair and must run between solid_lines_begin and
// solid_rays_end. Otherwise the segment is cut against the facets left by the last
// hidden_line_draw, so it needs the same depth offset.
void solid_segment()
{
    double a[3], b[3];
    solid_transform(drawing.current_point, a);
    solid_transform(drawing.next_point, b);
    if (drawing.view_type == view_kind::solid) {
#if VK_HAVE_OSMESA
        glVertex3f(float(a[0] + lists.shift_x), float(a[1] + lists.shift_y), float(a[2]));
        glVertex3f(float(b[0] + lists.shift_x), float(b[1] + lists.shift_y), float(b[2]));
#endif
        return;
    }
    a[2] += lists.depth_offset;
    b[2] += lists.depth_offset;
    hidden_segment(a, b, 0);
}

// Starts a line at the current point without testing whether a facet hides it.
void solid_begin_at()
{
    double a[3];
    solid_transform(drawing.current_point, a);
    a[2] += lists.depth_offset;
    device_begin_polyline(a);
}

bool solid_rays_begin()
{
    int r = 0, g = 0, b = 0;
    pen_rgb(graphics.current_pen, &r, &g, &b);
    return solid_lines_begin(1.25, r, g, b);
}

// A false return means that glBegin was not issued, so solid_rays_end must not follow. The line
// width is set before glBegin because OpenGL does not accept it in between.
bool solid_lines_begin(double width, int r, int g, int b)
{
#if VK_HAVE_OSMESA
    const int window = graphics.current_n;
    if (window < 1 || !gl_available()) return false;
    gr_gl_list(1, window, 0, 0, 0, 0, 0, 0, 0);
    glLineWidth(float(width));
    glColor3ub(GLubyte(r), GLubyte(g), GLubyte(b));
    glBegin(GL_LINES);
    return true;
#else
    (void)width, (void)r, (void)g, (void)b;
    return false;
#endif
}

// The window number is read again here, so the current window must not change after the lines were
// begun.
void solid_rays_end()
{
#if VK_HAVE_OSMESA
    glEnd();
    gr_gl_list(-1, graphics.current_n, 0, 0, 0, 0, 0, 0, 0);
#endif
}
