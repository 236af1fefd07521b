// The faces of the 3-D view.
#include "drawing/view_faces.h"

#include <algorithm>
#include <cmath>
#include <vector>
#include <array>
#include <cstdlib>

#include "app/prefs_access.h"
#include "app/prefs_store.h"
#include "drawing/array_channels.h"
#include "drawing/devices.h"
#include "drawing/drawing_state.h"
#include "drawing/dxf_writer.h"
#include "drawing/point_store.h"
#include "drawing/section.h"
#include "drawing/solid_model.h"
#include "lens/lens_data.h"
#include "lens/special_data.h"
#include "lens/surface_extras.h"
#include "lens/surface_record.h"
#include "raytrace/geometry/global_coords.h"
#include "raytrace/geometry/sag_normal.h"
#include "runtime/messages.h"
#include "messages/drawing.h"

namespace {

// One side of an element while its faces are built.
struct element_side {
    int surface = 0;
    int rings = 3;
    bool extra = false;
    int centre = 0;                       // index of the centre vertex
    double a = 0, b = 0, yc = 0, xc = 0;  // semi-axes along y and x, centre
    // A side's vertices lie in the store without gaps: the centre, then spoke after spoke from the
    // inside out. Point j (from 1) of spoke k has index centre + k * points_per_spoke() + j, and
    // the face loops rely on this; with 4 points per spoke, the second point of spoke 3 is centre
    // + 14.
    int points_per_spoke() const { return rings + (extra ? 1 : 0); }
    // the obstruction of the surface, when it has one: its shape and outline
    int obstruction_shape = 0;
    double oa = 0, ob = 0, oyc = 0, oxc = 0;
    bool rectangular = false;  // the clear edge is a rectangle
};

// The lens-array channel whose frame the vertices follow; null for ordinary surfaces.
const ray_record* face_channel = nullptr;

bool store_full()
{
    return point_store.point_count >= point_store.point_limit ||
           point_store.face_count >= point_store.point_limit;
}

// Samples surface s at local x, y and stores the point in global coordinates, through the
// channel's frame when one is set. Returns its index, or -1 when the store is full. The grid
// builders keep only the centre's result, since add_face later refuses indexes that were never
// stored.
int add_vertex(int s, double x, double y)
{
    point_store_record& ps = point_store;
    if (ps.point_count >= ps.point_limit) return -1;
    const surface_record& r = surfaces[s];
    sag_normal_result q{};
    surface_sag_normal(&r, x, y, &q);
    const int i = ps.point_count++;
    const double local[3] = {x, y, q.z};
    if (face_channel) ray_point_to_global(face_channel, local, s, ps.points[i]);
    else surface_xyz_to_global(x, y, q.z, &r, ps.points[i]);
    ps.pens[i] = uint8_t(r.ldp & 0xFF);
    if (ps.normals && drawing.view_type == view_kind::solid) {
        const double n[3] = {q.nx, q.ny, q.nz};
        if (face_channel) channel_dir_to_global(*face_channel, n, s, ps.normals[i]);
        else surface_dir_to_global(q.nx, q.ny, q.nz, &r, ps.normals[i]);
    }
    return i;
}

// Copies a vertex for a face of its own normal (the rim of the solid model).
int copy_vertex(int i, const double* normal)
{
    point_store_record& ps = point_store;
    // With no room left the original index comes back, so the face keeps valid corners and only
    // loses its own normal.
    if (ps.point_count >= ps.point_limit) return i;
    const int k = ps.point_count++;
    for (int c = 0; c < 3; ++c) ps.points[k][c] = ps.points[i][c];
    ps.pens[k] = ps.pens[i];
    if (ps.normals)
        for (int c = 0; c < 3; ++c) ps.normals[k][c] = normal ? normal[c] : 1e40;
    return k;
}

// Moves the drawing cursor to the side's surface, because surface_outline_points takes no
// arguments and leaves its result in current_outline. Row 0 of the rim is the centre, row 1 gives
// the semi-axis along y and row 2 the one along x. walk_elements puts the cursor back afterwards.
void outline_of(element_side& side)
{
    drawing.cursor_surface = side.surface;
    drawing.cursor_record = &surfaces[side.surface];
    surface_outline_points();
    const surface_outline& o = current_outline;
    side.xc = o.rim[0][0], side.yc = o.rim[0][1];
    side.a = o.rim[1][1] - o.rim[0][1];
    side.b = o.rim[2][0] - o.rim[0][0];
    side.rectangular = o.clear_edge && o.clear_edge->atp == aperture_shape::rectangle;
    side.obstruction_shape = o.obstruction ? std::max<int>(o.obstruction->atp, 1) : 0;
    side.oxc = o.obstruction_rim[0][0], side.oyc = o.obstruction_rim[0][1];
    side.oa = o.obstruction_rim[1][1] - o.obstruction_rim[0][1];
    side.ob = o.obstruction_rim[2][0] - o.obstruction_rim[0][0];
}

// The grid of one surface with the outline's semi-axes; with `rectangular` the ring points
// lie at 0.995 of their radius and every spoke ends on the rectangle (the corners at 45,
// 135, 225 and 315 degrees).
void grid_rect(element_side& side, bool rectangular, int spokes, double first_deg, double step_deg)
{
    side.extra = rectangular;
    // At 0 degrees the last ring and the rectangle's edge would both lie at a; shrinking the rings
    // leaves 0.005 a between them, so the outermost faces keep some width.
    const double shrink = rectangular ? 0.995 : 1.0;
    side.centre = add_vertex(side.surface, side.xc, side.yc);
    for (int k = 0; k < spokes; ++k) {
        const double t = (first_deg + k * step_deg) * M_PI / 180;
        const double sn = std::sin(t), cs = std::cos(t);
        for (int i = 1; i <= side.rings; ++i)
            add_vertex(side.surface, side.xc + shrink * i * (side.b / side.rings) * sn,
                       side.yc + shrink * i * (side.a / side.rings) * cs);
        if (rectangular) {
            // Stretches the direction until it meets the unit square, which b and a then scale. At
            // 45 degrees the factor is 1.414 and the point is the corner (b, a); at 30 degrees it
            // is 1.155 and the point is (0.577 b, a).
            const double k_edge = 1.0 / std::max(std::fabs(sn), std::fabs(cs));
            add_vertex(side.surface, side.xc + k_edge * side.b * sn,
                       side.yc + k_edge * side.a * cs);
        }
    }
}

void grid_elliptic(element_side& side, const element_side& other, int spokes, double first_deg,
                   double step_deg)
{
    const double M = std::max(side.a, side.b), Mo = std::max(other.a, other.b);
    // An extra point is needed when the other side's larger semi-axis differs from this side's and
    // exceeds its smaller one. With circles of 10 and 12, the spokes of the first go on to 12,
    // while the second gets none since 10 <= 12. Both then end at 12, where the rim joins them.
    side.extra = !(Mo == M || Mo <= std::min(side.a, side.b));
    const double ea = std::max(side.a, other.a), eb = std::max(side.b, other.b);
    side.centre = add_vertex(side.surface, side.xc, side.yc);
    for (int k = 0; k < spokes; ++k) {
        const double t = (first_deg + k * step_deg) * M_PI / 180;
        const double sn = std::sin(t), cs = std::cos(t);
        for (int i = 1; i <= side.rings; ++i)
            add_vertex(side.surface, side.xc + i * (side.b / side.rings) * sn,
                       side.yc + i * (side.a / side.rings) * cs);
        if (side.extra) add_vertex(side.surface, side.xc + eb * sn, side.yc + ea * cs);
    }
}

// A dlri of at least 1 sets the rings outright. Otherwise they grow with edge size times
// curvature, from 3 for a flat surface to 7 at most: semi-axes of 10 and a curvature of 0.05 give
// 14.14 * 0.05 * 2.1 = 1.48, floored to 1, hence 4 rings.
int ring_count(const element_side& side)
{
    const drawing_conditions_record* dc = lens.drawing_conditions;
    if (dc && dc->dlri >= 1) return dc->dlri;
    const double c = surfaces[side.surface].cv;
    return std::min(7, int(std::floor(std::fabs(std::hypot(side.a, side.b) * c) * 2.1)) + 3);
}

// The disk of a side's obstruction, 0.005 in front of the surface: its grid and the faces of
// a surface's front, every edge hidden but the disk's rim.
void obstruction_faces(const element_side& side, int K, double first_deg, double step)
{
    if (side.obstruction_shape == 0 || store_full()) return;
    element_side disk = side;
    disk.xc = side.oxc, disk.yc = side.oyc, disk.a = side.oa, disk.b = side.ob;
    const int first_point = point_store.point_count, first_face = point_store.face_count;
    grid_rect(disk, side.obstruction_shape == aperture_shape::rectangle, K + 1, first_deg, step);
    for (int i = first_point; i < point_store.point_count; ++i) point_store.points[i][2] -= 0.005;
    if (disk.centre >= 0) {
        const int m = disk.points_per_spoke(), c = disk.centre;
        for (int k = 0; k < K; ++k) {
            const int p = c + 1 + k * m;
            // A negative index hides the edge that arrives at that corner from the one before it,
            // w3 coming before w0. Only the outermost edge between two spokes keeps a positive
            // end; with one point per spoke it belongs to the centre triangle. A triangle is a
            // face with w2 equal to w3, so the centre is given twice.
            add_face(-p, m == 1 ? p + m : -(p + m), -c, -c);
            for (int j = 1; j < m; ++j)
                add_face(-(p + j), j == m - 1 ? p + j + m : -(p + j + m), -(p + j - 1 + m),
                         -(p + j - 1));
        }
    }
    if (point_store.point_count >= point_store.point_limit) show_error(msg_points_full);
    if (point_store.face_count >= point_store.point_limit) show_error(msg_faces_full);
    if (drawing.device_kind == device_kind::dxf)
        dxf_3dfaces(first_face, point_store.face_count, side.surface, side.surface);
}

// Adds the same face seen from the other side. A triangle must keep its doubled centre in the last
// two places, so (p, q, c, c) becomes (q, p, c, c).
void reversed_face(const point_record& f)
{
    if (f.w[2] == f.w[3]) add_face(f.w[1], f.w[0], f.w[3], f.w[2]);
    else add_face(f.w[3], f.w[2], f.w[1], f.w[0]);
}

// Samples both sides of an element, covers them with faces, joins them by a rim and, for part of a
// circle, closes the two cuts; the obstruction disks follow. When front and back are the same
// surface, it becomes a sheet with its faces in both directions and has neither rim nor cut faces.
void element_faces(int front, int back)
{
    element_side F, B;
    F.surface = front, B.surface = back;
    outline_of(F);
    if (back != front) outline_of(B);
    F.rings = ring_count(F);
    B.rings = back != front ? ring_count(B) : F.rings;
    const drawing_conditions_record* dc = lens.drawing_conditions;
    const int n = dc && dc->dlri >= 1 ? dc->dlri : std::max(F.rings, B.rings);
    int base = n < 5 ? 4 : n - 1;
    if (dc && dc->dlsp > 0) base = dc->dlsp;
    // Spokes per quarter turn, made even so that 45 degrees is a whole number of steps and a spoke
    // can meet a rectangle's corner. With 6 rings base is 5 and s becomes 6, a step of 15 degrees.
    const int s = base + (base % 2);
    // The sector limits count tens of degrees, so 9 units make a quarter turn: a full circle of 36
    // with s = 4 gives K = 16 wedges. K + 1 spokes are sampled, the last repeating the first on a
    // full circle, so the indexes need no wrapping round.
    const int K = (drawing.sector_end - drawing.sector_start) * s / 9;
    const double step = 90.0 / s, first_deg = drawing.sector_start * 10.0;
    const int first_face = point_store.face_count;
    auto grid = [&](element_side& side, const element_side& other) {
        if (side.rectangular) grid_rect(side, true, K + 1, first_deg, step);
        else grid_elliptic(side, other, K + 1, first_deg, step);
    };
    grid(F, back != front ? B : F);
    if (back != front && !store_full()) grid(B, F);
    if (F.centre < 0 || (back != front && B.centre < 0) || store_full()) {
        show_error(point_store.point_count >= point_store.point_limit ? msg_points_full
                                                                      : msg_faces_full);
        return;
    }
    const int mF = F.points_per_spoke(), cF = F.centre;
    for (int k = 0; k < K; ++k) {
        const int p = cF + 1 + k * mF;
        add_face(p, p + mF, cF, cF);
        for (int j = 1; j < mF; ++j) add_face(p + j, p + j + mF, p + j - 1 + mF, p + j - 1);
    }
    if (back == front) {
        // The end is fixed beforehand because reversed_face appends to the same records; testing
        // the live count would reverse the reversed faces too.
        const int end = point_store.face_count;
        for (int f = first_face; f < end; ++f) reversed_face(point_store.records[f]);
    } else {
        const int mB = B.points_per_spoke(), cB = B.centre;
        for (int k = 0; k < K; ++k) {
            const int q = cB + 1 + k * mB;
            // The back lists its corners in the opposite sense to the front, so the two sides face
            // away from each other.
            add_face(q + mB, q, cB, cB);
            for (int j = 1; j < mB; ++j) add_face(q + j - 1, q + mB + j - 1, q + mB + j, q + j);
        }
        auto outer = [](const element_side& e, int k) {
            return e.centre + (k + 1) * e.points_per_spoke();
        };
        const bool solid = drawing.view_type == view_kind::solid && point_store.normals;
        for (int k = 0; k < K; ++k) {
            int c[4] = {outer(B, k), outer(B, k + 1), outer(F, k + 1), outer(F, k)};
            // The rim gets vertices of its own, which leaves the surface normals at the edge
            // untouched. Four free rows are required so that a face has all its corners copied or
            // none.
            if (solid && point_store.point_limit - point_store.point_count >= 4) {
                // the rim's normal points radially outwards in the surface's frame
                const double t = (first_deg + k * step) * M_PI / 180,
                             t1 = (first_deg + (k + 1) * step) * M_PI / 180;
                const double angles[4] = {t, t1, t1, t};
                const element_side* sides[4] = {&B, &B, &F, &F};
                for (int q = 0; q < 4; ++q) {
                    const element_side& e = *sides[q];
                    // The normal of the ellipse x = b sin t, y = a cos t is along (sin t / b, cos
                    // t / a). With b = 10, a = 5 and t = 45 degrees this is (0.071, 0.141), or
                    // (0.447, 0.894) at unit length. The floor of 1e-20 prevents division by a
                    // zero semi-axis.
                    double nx = std::sin(angles[q]) / std::max(std::fabs(e.b), 1e-20),
                           ny = std::cos(angles[q]) / std::max(std::fabs(e.a), 1e-20);
                    const double len = std::hypot(nx, ny);
                    if (len >= 1e-20) nx /= len, ny /= len;
                    double nrm[3];
                    const double d[3] = {nx, ny, 0};
                    if (face_channel) channel_dir_to_global(*face_channel, d, e.surface, nrm);
                    else surface_dir_to_global(nx, ny, 0, &surfaces[e.surface], nrm);
                    c[q] = copy_vertex(c[q], nrm);
                }
            }
            if (k == K - 1) c[0] = -c[0];
            add_face(c[0], c[1], c[2], c[3]);
        }
        if (K < 4 * s) {
            const int m = std::max(mF, mB);
            auto point = [](const element_side& e, int k, int j) {
                const int mm = e.points_per_spoke();
                // The side with fewer points repeats its outermost one. With 3 points on the front
                // and 5 on the back, j = 3 gives the front the same corner twice, and the face
                // narrows to a triangle.
                j = std::min(j, mm);
                return j == 0 ? e.centre : e.centre + k * mm + j;
            };
            for (int spoke : {0, K})
                for (int j = 0; j < m; ++j) {
                    int c[4] = {point(F, spoke, j), point(F, spoke, j + 1), point(B, spoke, j + 1),
                                point(B, spoke, j)};
                    if (solid && point_store.point_limit - point_store.point_count >= 4)
                        for (int& i : c) i = copy_vertex(i, nullptr);
                    // the edge from the back to the front between two section faces is inside
                    if (j > 0) c[0] = -c[0];
                    add_face(c[0], c[1], c[2], c[3]);
                }
        }
    }
    if (point_store.point_count >= point_store.point_limit) show_error(msg_points_full);
    if (point_store.face_count >= point_store.point_limit) show_error(msg_faces_full);
    if (drawing.device_kind == device_kind::dxf)
        dxf_3dfaces(first_face, point_store.face_count, front, back);
    obstruction_faces(F, K, first_deg, step);
    if (back != front) obstruction_faces(B, K, first_deg, step);
}

}  // namespace

// An index may carry a minus sign as an edge mark, so the range test uses its magnitude. Faces are
// dropped without a message when there is no room or a corner was never stored, which lets the
// face loops run on after a cut-off grid; element_faces and obstruction_faces report the full
// store.
void add_face(int w0, int w1, int w2, int w3)
{
    point_store_record& ps = point_store;
    const int n = ps.point_count;
    if (!ps.records || ps.face_count >= ps.point_limit) return;
    if (std::abs(w0) >= n || std::abs(w1) >= n || std::abs(w2) >= n || std::abs(w3) >= n) return;
    ps.records[ps.face_count++] = point_record{{w0, w1, w2, w3}};
}

namespace {

// The faces that the wire model of surface s defines, both sides of each, every vertex in the
// frame of its own surface with s's pen byte.
void element_drawing_faces(int s)
{
    const boundary_record* b = surfaces[s].boundary;
    if (!b || !b->vertices || !b->faces) return;
    device.dxf_layer = 0;
    point_store_record& ps = point_store;
    const int first_face = ps.face_count;
    for (int f = 0; f < b->face_count && !store_full(); ++f) {
        const boundary_face& face = b->faces[f];
        if (face.v[0] == 0) continue;  // an empty entry
        int index[4];
        bool usable = true;
        for (int k = 0; k < 4 && usable; ++k) {
            // Vertex numbers count from 1 and may be negative. surface_ref is an offset from s, so
            // with s = 4 and surface_ref = 1 the vertex lies in the frame of surface 5; it may not
            // lead past the last surface.
            const int n = std::abs(face.v[k]);
            usable = n >= 1 && n <= b->vertex_count && b->vertices[n - 1].surface_ref >= 0 &&
                     s + b->vertices[n - 1].surface_ref <= lens.imsnbr &&
                     ps.point_count < ps.point_limit;
            if (!usable) break;
            const boundary_vertex& v = b->vertices[n - 1];
            const int i = ps.point_count++;
            surface_xyz_to_global(v.x, v.y, v.z, &surfaces[s + v.surface_ref], ps.points[i]);
            ps.pens[i] = uint8_t(surfaces[s].ldp & 0xFF);
            if (ps.normals) ps.normals[i][0] = ps.normals[i][1] = ps.normals[i][2] = 1e40;
            index[k] = face.v[k] < 0 ? -i : i;
        }
        if (!usable) continue;
        add_face(index[0], index[1], index[2], index[3]);
        add_face(index[3], index[2], index[1], index[0]);
    }
    if (drawing.device_kind == device_kind::dxf && ps.face_count > first_face)
        dxf_3dfaces(first_face, ps.face_count, 0, 0);
}

void walk_elements(int stop);

// Every channel of the drawn lens array that starts at s: the array's elements through the
// channel's frame. The cursor is left at the array's end.
void array_elements(int s)
{
    const int end = drawn_array_end(s);
    const int parity = drawing.reflection_parity;
    for (const ray_record& frame : lens_array_channel_frames(s)) {
        if (store_full()) break;
        // While this is set, walk_elements does not open an array again at its start surface. It
        // points into the frames of this loop, so it must be cleared before they go away.
        face_channel = &frame;
        // Each channel starts from the parity found at the array, whatever the previous channel's
        // walk left. The cursor goes one before s because walk_elements steps forward first.
        drawing.reflection_parity = parity;
        drawing.cursor_surface = s - 1;
        walk_elements(end);
        face_channel = nullptr;
    }
    drawing.cursor_surface = end;
    drawing.cursor_record = &surfaces[end];
}

// The elements of the walk from the cursor on, up to surface stop (-1: the whole range).
void walk_elements(int stop)
{
    while (!store_full() && (stop < 0 || drawing.cursor_surface < stop) && drawing_next_surface()) {
        const int s = drawing.cursor_surface;
        if (!face_channel && drawn_array_start(s)) {
            array_elements(s);
            continue;
        }
        drawing_update_direction();
        if (drawing_surface_hidden(true)) continue;
        int front = s, back = s;
        // The next surface that is not hidden becomes the back. If there is none, the cursor
        // returns to s and element_faces draws s alone, from both sides.
        if (drawing_element_front()) {
            const int saved = drawing.cursor_surface;
            while (drawing_next_surface()) {
                if (!drawing_surface_hidden(true)) {
                    back = drawing.cursor_surface;
                    break;
                }
            }
            if (back == s) drawing.cursor_surface = saved;
            drawing_update_direction();
        }
        if (drawing.reflection_parity == 1) std::swap(front, back);
        // outline_of moves the cursor to each side in turn; without this restore the walk could go
        // on from the wrong surface.
        const int resume = drawing.cursor_surface;
        element_faces(front, back);
        drawing.cursor_surface = resume;
        drawing.cursor_record = &surfaces[resume];
        device.dxf_layer = (device.dxf_layer + 1) % 8;
    }
}

}  // namespace

// Fills the store with the wire-model faces and then the elements before a renderer runs, because
// hiding a line depends on all the faces. DXF faces are already written during the walk, so no
// renderer runs for that device. The outlines come last, over the finished view.
void draw_3d_view()
{
    device.dxf_layer = 0;
    point_store.face_count = point_store.point_count = 0;
    if (!point_store.points) return;
    drawing.reflection_parity = 0;
    drawing.cursor_surface = -1;
    face_channel = nullptr;
    for (int s = std::max(drawing.first_surface, 0); s <= drawing.last_surface && s <= lens.imsnbr;
         ++s)
        element_drawing_faces(s);
    walk_elements(-1);
    if (drawing.device_kind < device_kind::dxf && point_store.point_count > 0) {
        if (drawing.view_type == view_kind::solid) solid_model_draw();
        else hidden_line_draw();
    }
    if (drawing.device_kind < device_kind::dxf)
        for (int s = std::max(drawing.first_surface, 0);
             s <= drawing.last_surface && s <= lens.imsnbr; ++s)
            if (surfaces[s].drw == 2) surface_outline_3d(s);
}

namespace {

// One aperture outline in the frame of surface s, closed, as segments of the 3-D view.
void aperture_outline_3d(int s, const special_aperture_entry& a)
{
    std::vector<std::array<double, 2>> pts;
    // Types 1 and 2, ellipse and rectangle, are held as a box between two opposite corners, in
    // either order, and turned by aan. Types 3 and 4 give their corners directly and ignore aan.
    if (a.atp == 1 || a.atp == 2) {
        const double cx = (a.ax1 + a.ax2) / 2, cy = (a.ay1 + a.ay2) / 2;
        const double hx = std::fabs(a.ax2 - a.ax1) / 2, hy = std::fabs(a.ay2 - a.ay1) / 2;
        if (hx < 1e-40 || hy < 1e-40) return;
        if (a.atp == 1) {
            for (int k = 0; k < 40; ++k) {
                const double t = k * 9 * M_PI / 180;
                pts.push_back({hx * std::cos(t), hy * std::sin(t)});
            }
        } else {
            pts = {{hx, hy}, {-hx, hy}, {-hx, -hy}, {hx, -hy}};
        }
        const double r = a.aan * M_PI / 180, c = std::cos(r), sn = std::sin(r);
        // Turns about the box's own centre, from x towards y. With half-widths 2 and 1, centre 0
        // and aan = 90, the corner (2, 1) goes to (-1, 2).
        for (auto& p : pts) p = {cx + c * p[0] - sn * p[1], cy + sn * p[0] + c * p[1]};
    } else if (a.atp == 3 || a.atp == 4) {
        pts = {{a.ax1, a.ay1}, {a.ax2, a.ay2}, {a.avx3, a.avy3}};
        if (a.atp == 4) pts.push_back({a.avx4, a.avy4});
    } else {
        return;
    }
    // Starting at the last point closes the outline, so n points make n segments. They lie at z =
    // 0 of the surface's frame, not on its sag.
    surface_xyz_to_global(pts.back()[0], pts.back()[1], 0, &surfaces[s], drawing.current_point);
    for (const auto& p : pts) {
        surface_xyz_to_global(p[0], p[1], 0, &surfaces[s], drawing.next_point);
        solid_segment();
        std::copy(drawing.next_point, drawing.next_point + 3, drawing.current_point);
    }
}

}  // namespace

void surface_outline_3d(int s)
{
    if (s < 0 || s > lens.imsnbr || drawing.view_type < view_kind::unprojected) return;
    const surface_record& r = surfaces[s];
    // in the solid view the outline joins the window's OpenGL list, white or black
    const bool solid = drawing.view_type == view_kind::solid;
    if (solid) {
        const int white = pref_key_number("Graphics_white_bkgnd");
        const int v = white >= 0 && pref_flag(white) ? 0 : 255;
        if (!solid_lines_begin(1.25, v, v, v)) return;
    }
    bool any = false;
    for (int k = 0; r.special_apertures && k < r.numsap; ++k) {
        // The test is on the action code, not on the shape: 4 is the action that aperture_body
        // lists as none, and atp may be any of the four shapes.
        if (r.special_apertures[k].aac != 4) continue;
        aperture_outline_3d(s, r.special_apertures[k]);
        // Set even when the outline was too small to draw, so an entry fresh from
        // special_aperture_reset, with zero size and action 4, still suppresses the circle of
        // radius ap.
        any = true;
    }
    if (!any && r.ap > 0) {
        special_aperture_entry circle{};
        circle.atp = 1;
        circle.ax1 = circle.ay1 = -r.ap;
        circle.ax2 = circle.ay2 = r.ap;
        aperture_outline_3d(s, circle);
    }
    if (solid) solid_rays_end();
}
