// The section drawing. Every point goes through the device primitives, so the same walk
// draws the window, the DXF file and the IGES point collection.
#include "drawing/section.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "drawing/array_channels.h"
#include "drawing/devices.h"
#include "drawing/drawing_state.h"
#include "drawing/point_store.h"
#include "editing/lens_sheet.h"
#include "lens/lens_data.h"
#include "lens/surface_extras.h"
#include "lens/surface_record.h"
#include "output/graphics_context.h"
#include "raytrace/geometry/global_coords.h"
#include "raytrace/geometry/sag_normal.h"
#include "raytrace/ray_record.h"
#include "runtime/messages.h"
#include "runtime/preferences.h"

// Draws the lens as profile curves, rim outlines, hatch strokes and the edges that join
// neighbouring surfaces into elements. draw_lens_section walks the surfaces through
// drawing.cursor_surface; for one surface, surface_outline_points fills current_outline, the rim
// and profile routines turn it into polylines, and outline_remember then copies it to
// previous_outline for the next surface. That order matters, because draw_element_edge reads both
// globals. Highlighted surfaces wait for a second walk, and lens arrays are drawn last, once per
// channel, through a channel frame that is null for ordinary surfaces.
surface_outline current_outline, previous_outline;

namespace {

// Hatch strokes lean by this angle off the axis (about 19.4 degrees).
constexpr double hatch_lean = 0.3385938748868999;

double sag_at(int s, double x, double y)
{
    sag_normal_result r{};
    surface_sag_normal(&surfaces[s], x, y, &r);
    return r.z;
}

// Fills only x and y; the caller sets the third column with sag_at afterwards. Opposite rim points
// are two indices apart (1 and 3 in y, 2 and 4 in x), which draw_profile relies on.
void fill_rim(double rim[5][3], double xc, double yc, double x1, double x2, double y1, double y2)
{
    const double pts[5][2] = {{xc, yc}, {xc, y2}, {x2, yc}, {xc, y1}, {x1, yc}};
    for (int k = 0; k < 5; ++k) {
        rim[k][0] = pts[k][0];
        rim[k][1] = pts[k][1];
    }
}

bool same_point(const double* a, const double* b)
{
    return std::fabs(a[0] - b[0]) <= 1e-12 && std::fabs(a[1] - b[1]) <= 1e-12 &&
           std::fabs(a[2] - b[2]) <= 1e-12;
}

// The IGES curve record of a surface profile, with its reserved rows.
void store_profile_record(int s, int axis, bool both_halves)
{
    point_store_record& ps = point_store;
    if (!ps.points || ps.point_count >= ps.point_limit) return;
    const surface_record& r = surfaces[s];
    // 100 and 104 are the IGES entity numbers of a circular arc and a conic arc; other surfaces
    // put their spline point count, or 0 without a spline, in the same slot.
    int entity = 0, kind = 0;
    if (r.srftyp == surface_type::sphere) {
        entity = 100;
        kind = axis == 0 ? point_kind::sphere_xz : point_kind::sphere_yz;
    } else if (r.srftyp == surface_type::conic) {
        entity = 104;
        kind = axis == 0 ? point_kind::conic_xz : point_kind::conic_yz;
    } else {
        entity = r.spline ? r.spline->point_count : 0;
        kind = axis == 0 ? point_kind::spline_xz : point_kind::spline_yz;
    }
    const surface_outline& o = current_outline;
    const int i = ps.point_count++;
    // This row is not a point: x and y hold the two rim positions along the axis, and z is a flag,
    // 1 for both halves and -1 for one.
    ps.points[i][0] = axis == 0 ? o.rim[2][0] : o.rim[1][1];
    ps.points[i][1] = axis == 0 ? o.rim[4][0] : o.rim[3][1];
    ps.points[i][2] = both_halves ? 1.0 : -1.0;
    ps.records[i] = point_record{{entity, kind, s, device.dxf_layer}};
    for (int n = 0; n < (both_halves ? 2 : 1) && ps.point_count < ps.point_limit; ++n) {
        const int j = ps.point_count++;
        ps.points[j][0] = ps.points[j][1] = ps.points[j][2] = 0;
        ps.records[j] = point_record{{0, point_kind::reserved, 0, device.dxf_layer}};
    }
}

}  // namespace

void outline_point_global(int s, double x, double y, const ray_record* frame, double* out)
{
    const double p[3] = {x, y, sag_at(s, x, y)};
    ray_point_to_global(frame, p, s, out);
}

// Works on drawing.cursor_surface, which must be set first. With a clear aperture the centre is
// the middle of its limits, so ay1 = -2 and ay2 = 8 put it at y = 3; without one the rim is a
// circle of radius ap about the origin.
void surface_outline_points()
{
    const int s = drawing.cursor_surface;
    const surface_record& r = surfaces[s];
    surface_outline& o = current_outline;
    o.surface = s;
    o.closes = false;
    o.clear_edge = surface_single_aperture(r, false);
    o.obstruction = surface_single_aperture(r, true);
    if (const special_aperture_entry* a = o.clear_edge)
        fill_rim(o.rim, (a->ax1 + a->ax2) / 2, (a->ay1 + a->ay2) / 2, a->ax1, a->ax2, a->ay1,
                 a->ay2);
    else fill_rim(o.rim, 0, 0, -r.ap, r.ap, -r.ap, r.ap);
    for (auto& p : o.rim) p[2] = sag_at(s, p[0], p[1]);
    // Without an obstruction, obstruction_rim keeps the values of an earlier surface, so test the
    // pointer before reading it.
    if (const special_aperture_entry* b = o.obstruction) {
        fill_rim(o.obstruction_rim, (b->ax1 + b->ax2) / 2, (b->ay1 + b->ay2) / 2, b->ax1, b->ax2,
                 b->ay1, b->ay2);
        for (auto& p : o.obstruction_rim) p[2] = sag_at(s, p[0], p[1]);
    }
}

// The argument replaces the flag held in current_outline. Callers run this after drawing a
// surface, and before drawing the first one of a walk, so that it is paired with itself and
// draw_element_edge finds no edge to draw.
void outline_remember(bool closes)
{
    previous_outline = current_outline;
    previous_outline.closes = closes;
}

// False throughout for the 3-D wire view and for DXF, so draw_lens_section finishes those in one
// pass. Elsewhere bit 0 of lens.callback, the inclusive sheet range and the window number must all
// agree.
bool surface_highlighted(int s)
{
    return drawing.view_type != view_kind::wire_3d && drawing.device_kind != device_kind::dxf &&
           (lens.callback & 1) != 0 && srf_sheet.range_first <= s && s <= srf_sheet.range_last &&
           graphics.current_n == 33;
}

// True for a turn of plus or minus 90 degrees about z. The two off-diagonal terms must have
// opposite signs: 1 and -1 give a negative product and pass, while 1 and 1 are a plain swap of x
// and y, a reflection, and fail.
bool surface_quarter_turned(int s)
{
    const surface_record& r = surfaces[s];
    if (!r.frame_rotated) return false;
    const double(*f)[4] = r.global_frame;
    const bool turned = std::fabs(std::fabs(f[0][1]) - 1) < 1e-10 &&
                        std::fabs(std::fabs(f[1][0]) - 1) < 1e-10 && f[0][1] * f[1][0] < 0;
    return turned && std::fabs(f[0][0]) < 1e-10 && std::fabs(f[1][1]) < 1e-10 &&
           std::fabs(f[0][2]) < 1e-10 && std::fabs(f[1][2]) < 1e-10 && std::fabs(f[2][0]) < 1e-10 &&
           std::fabs(f[2][1]) < 1e-10 && std::fabs(f[2][2] - 1) < 1e-10;
}

// Vertex numbers in a face are 1-based and signed, and a vertex names its surface as an offset
// from s. A face is drawn when its vertices are valid and at least one lies on a surface of the
// drawn range; the first such surface decides which pass it belongs to.
bool draw_surface_wire(int s, int pen, int pass)
{
    const boundary_record* b = surfaces[s].boundary;
    if (!b || !b->vertices || !b->faces) return false;
    bool other_pass = false;
    bool pen_set = false;
    for (int f = 0; f < b->face_count; ++f) {
        const boundary_face& face = b->faces[f];
        if (face.v[0] == 0) continue;  // an empty entry
        int vertex_surface[4];
        bool usable = true, in_range = false;
        int highlight_surface = -1;
        for (int k = 0; k < 4 && usable; ++k) {
            const int v = std::abs(face.v[k]);
            if (v < 1 || v > b->vertex_count || b->vertices[v - 1].surface_ref < 0) {
                usable = false;
                break;
            }
            const int vs = s + b->vertices[v - 1].surface_ref;
            if (vs > lens.imsnbr) usable = false;
            vertex_surface[k] = vs;
            if (vs >= drawing.first_surface && vs <= drawing.last_surface) {
                in_range = true;
                if (highlight_surface < 0) highlight_surface = vs;
            }
        }
        if (!usable || !in_range) continue;
        if (surface_highlighted(highlight_surface) != (pass == 1)) {
            other_pass = true;
            continue;
        }
        if (!pen_set && pen >= 0) gr_pen(pen);
        pen_set = true;
        // the closed outline 1, 2, 3, 4, 1; a negative number moves to its vertex
        for (int k = 0; k <= 4; ++k) {
            // Taking k modulo 4 returns to the first vertex. Face 1, 2, -3, 4 draws 1-2, lifts,
            // then draws 3-4-1; a negative first number leaves out the closing side.
            const int n = face.v[k % 4];
            const boundary_vertex& v = b->vertices[std::abs(n) - 1];
            double g[3];
            surface_xyz_to_global(v.x, v.y, v.z, &surfaces[vertex_surface[k % 4]], g);
            if (k == 0 || n < 0) {
                if (k > 0) device_end_polyline();
                device_begin_polyline(g);
            } else {
                device_next_point(g);
            }
        }
        device_end_polyline();
    }
    return other_pass;
}

// Joins rim point k of the current surface to the same point of the previous one by a bent line,
// one leg along the axis and one across it. It does nothing unless the previous surface was
// remembered as an element front and edges are switched on.
void draw_element_edge(int k, const ray_record* frame)
{
    const surface_outline& prev = previous_outline;
    surface_outline& cur = current_outline;
    if (!prev.closes || !drawing.draw_edges || prev.surface < 0) return;
    const double* a = cur.rim[k];
    const double* b = prev.rim[k];
    double corner_local[3];
    int corner_surface;
    const bool prev_inside = b[0] * b[0] + b[1] * b[1] <= a[0] * a[0] + a[1] * a[1];
    // From a rod to a surface that is not one: the current rim point is moved into the rod's
    // coordinates and only its z is kept, so the axial leg runs at the rod's own height.
    if (surfaces[prev.surface].rod && !surfaces[cur.surface].rod) {
        double z[3] = {a[0], a[1], a[2]};
        transform_point_between_surfaces(z, cur.surface, prev.surface, 1);
        corner_local[0] = b[0], corner_local[1] = b[1], corner_local[2] = z[2];
        corner_surface = prev.surface;
    } else if (prev_inside) {
        // The axial leg stays at the larger radius. With the previous rim at y = 10, z = 1 and the
        // current one at y = 12, the corner is y = 12, z = 1 in the previous surface's
        // coordinates.
        corner_local[0] = a[0], corner_local[1] = a[1], corner_local[2] = b[2];
        corner_surface = prev.surface;
    } else {
        corner_local[0] = b[0], corner_local[1] = b[1], corner_local[2] = a[2];
        corner_surface = cur.surface;
    }
    double ga[3], gc[3], gb[3];
    ray_point_to_global(frame, a, cur.surface, ga);
    ray_point_to_global(frame, corner_local, corner_surface, gc);
    ray_point_to_global(frame, b, prev.surface, gb);
    // an edge whose two ends coincide (the first surface of a pass meets itself) is no edge
    if (same_point(ga, gb)) return;
    gr_line_style(0);
    device_begin_polyline(ga);
    device_next_point(gc);
    device_next_point(gb);
    device_end_polyline();
    cur.closes = true;
}

// Draws the section curve through the aperture centre, in y for axis 1 and in x for axis 0, as two
// halves running outwards. side is the sign of the hatching along z, 0 for none. c steers only the
// number of steps and the lean of the strokes, since the points themselves come from sag_at.
void draw_profile(int axis, double c, int side, const ray_record* frame)
{
    const int s = drawing.cursor_surface;
    const surface_record& r = surfaces[s];
    const surface_outline& o = current_outline;
    // Portion code 2 drops the +y half of the y profile, and code 1 the -x half of the x profile;
    // the opposite half is kept.
    const bool halves[2] = {axis == 1 ? drawing.portion_code != 2 : true,
                            axis == 1 ? true : drawing.portion_code != 1};
    const int rims[2] = {axis == 1 ? 1 : 2, axis == 1 ? 3 : 4};
    const int along = axis == 1 ? 1 : 0;
    const double* centre = o.rim[0];
    const double width = std::fabs(o.rim[rims[0]][along] - o.rim[rims[1]][along]);
    // For these shapes the IGES output gets one curve record instead of sampled points, unless
    // there is an obstruction or PREF_DEBUG is set. The flag passed on tells whether the optional
    // half is present; element edges are still drawn as lines.
    if (drawing.device_kind == device_kind::iges && !o.obstruction &&
        !preference_flag(PREF_DEBUG) &&
        (r.srftyp == surface_type::sphere || r.srftyp == surface_type::conic ||
         r.srftyp == surface_type::spline)) {
        store_profile_record(s, axis, axis == 1 ? halves[0] : halves[1]);
        for (int h = 0; h < 2; ++h)
            if (halves[h]) draw_element_edge(rims[h], frame);
        return;
    }
    // obstruction gap: the interval along the profile inside which it is interrupted
    double gap_lo = 1, gap_hi = -1;
    if (const special_aperture_entry* b = o.obstruction) {
        const double xo = (b->ax1 + b->ax2) / 2, yo = (b->ay1 + b->ay2) / 2;
        const double ha = std::fabs(b->ax2 - b->ax1) / 2, hb = std::fabs(b->ay2 - b->ay1) / 2;
        double xl = xo - ha, xh = xo + ha, yl = yo - hb, yh = yo + hb;
        // Unless atp is 2, the obstruction is an ellipse and the gap is its chord at the profile's
        // offset. With half widths of 5 and dx = 3, half the chord is 5 * sin(acos(0.6)) = 4.
        if (b->atp != 2) {
            const double dx = std::fabs(centre[0] - xo), dy = std::fabs(centre[1] - yo);
            if (dx >= 1e-40 && dx < ha) {
                const double t = hb * std::sin(std::acos(dx / ha));
                yl = yo - t, yh = yo + t;
            }
            if (dy >= 1e-40 && dy < hb) {
                const double t = ha * std::cos(std::asin(dy / hb));
                xl = xo - t, xh = xo + t;
            }
        }
        // The gap is set only when the aperture centre, where both halves start, lies inside these
        // spans; otherwise gap_lo stays above gap_hi, which means no gap.
        if (centre[0] > xl && centre[0] < xh && centre[1] > yl && centre[1] < yh) {
            gap_lo = axis == 1 ? yl : xl;
            gap_hi = axis == 1 ? yh : xh;
        }
    }
    for (int h = 0; h < 2; ++h) {
        if (!halves[h]) continue;
        const double* rim = o.rim[rims[h]];
        const double reach = rim[along] - centre[along];
        int n;
        if (r.srftyp < 3 && !r.frn) {
            // For a sphere, reach times curvature is the sine of the slope angle at the rim. Above
            // 1 it is pulled back to 1/1.01, so that asin stays defined; 1.5 then gives about 81.9
            // degrees.
            double sv = std::fabs(reach) * c;
            if (std::fabs(sv) > 1) sv = sv / (1.01 * std::fabs(sv));
            const double two_theta = std::fabs(2 * std::asin(sv));
            // One segment per 2 degrees of the doubled angle, and a single one up to 2 degrees. A
            // reach of 10 at curvature 0.02 gives asin(0.2) = 11.54 degrees, doubled 23.07, so 11
            // segments. Hatching raises this to at least 21, so that even a flat mirror has points
            // to carry strokes.
            n = two_theta <= 0.0349065850399 ? 1 : int(std::floor(two_theta * 28.64788975653016));
            if (side != 0) n = std::max(n, 21);
        } else {
            const drawing_conditions_record* dc = lens.drawing_conditions;
            n = std::max(dc ? dc->dlpp : 2, 2);
        }
        n = std::max(n, 1);
        const double lean_sign = reach >= 0 ? 1.0 : -1.0;
        const double stroke_len = 0.03 * width;
        double off[3] = {0, 0, 0};
        // Strokes are 3 percent of the width long. On a steep surface they run straight along z;
        // otherwise they lean, mirrored between the halves. A width of 20 gives length 0.6, split
        // into 0.20 along the profile and 0.57 in z.
        if (std::fabs(width * c) > 1) {
            off[2] = side * stroke_len;
        } else {
            off[along] = side * lean_sign * stroke_len * std::sin(hatch_lean);
            off[2] = side * stroke_len * std::cos(hatch_lean);
        }
        auto local_point = [&](double t, double* p) {
            p[0] = centre[0], p[1] = centre[1];
            p[along] = t;
            p[2] = sag_at(s, p[0], p[1]);
        };
        // Runs the open line out to the stroke's tip, then begins a new line back at p, so the
        // profile carries on without retracing the stroke.
        auto stroke = [&](const double* p) {
            const double q[3] = {p[0] + off[0], p[1] + off[1], p[2] + off[2]};
            double g[3], gp[3];
            ray_point_to_global(frame, q, s, g);
            ray_point_to_global(frame, p, s, gp);
            device_next_point(g);
            device_begin_polyline(gp);
        };
        double p[3];
        local_point(centre[along], p);
        double g[3];
        ray_point_to_global(frame, p, s, g);
        device_begin_polyline(g);
        if (side != 0) stroke(p);
        bool in_gap = false;
        for (int k = 1; k <= n; ++k) {
            const double t = centre[along] + reach * k / n;
            // Steps strictly inside the gap are skipped. With a gap from -3 to 3, a reach of 10
            // and n = 5, t = 2 is dropped, and at t = 4 the line restarts from 3.
            const bool inside = gap_lo < gap_hi && t > gap_lo && t < gap_hi;
            if (inside) {
                in_gap = true;
                continue;
            }
            if (in_gap) {
                // the line resumes at the gap's far edge
                double e[3], ge[3];
                local_point(reach >= 0 ? gap_hi : gap_lo, e);
                ray_point_to_global(frame, e, s, ge);
                device_end_polyline();
                device_begin_polyline(ge);
                in_gap = false;
            }
            local_point(t, p);
            ray_point_to_global(frame, p, s, g);
            device_next_point(g);
            // Above 21 segments a stroke hangs on one point in three, so 81 segments give 27
            // besides the one at the centre.
            if (side != 0 && (n <= 21 || k % 3 == 0)) stroke(p);
        }
        device_end_polyline();
        draw_element_edge(rims[h], frame);
    }
}

// Picks the profiles for the view. A surface turned a quarter about z has its local y along the
// other transverse axis, so a single-plane view must draw the other local profile to stay in the
// same plane. Views other than the two plane sections draw both.
void draw_surface_profiles(int side, const ray_record* frame)
{
    const int s = drawing.cursor_surface;
    const surface_record& r = surfaces[s];
    const bool turned = surface_quarter_turned(s);
    const double cx = (r.srftyp == surface_type::based_asphere || r.toric) ? r.cvx : r.cv;
    switch (drawing.view_type) {
    case view_kind::section_plan:
        if (drawing.both_planes) {
            draw_profile(1, r.cv, side, frame);
            draw_profile(0, cx, side, frame);
        } else if (turned) {
            draw_profile(1, r.cv, side, frame);
        } else {
            draw_profile(0, cx, side, frame);
        }
        break;
    case view_kind::section:
        if (turned && !drawing.both_planes) {
            draw_profile(0, cx, side, frame);
        } else {
            draw_profile(1, r.cv, side, frame);
            if (drawing.both_planes) draw_profile(0, cx, side, frame);
        }
        break;
    default:
        draw_profile(1, r.cv, side, frame);
        draw_profile(0, cx, side, frame);
        break;
    }
}

// Draws the rim over the table steps sector_start to sector_end, lifting its points by the sag.
// The obstruction comes first and may take the full turn, steps 0 to 36, even when the rim is cut
// to a sector.
void draw_rim_outline(const ray_record* frame)
{
    const int s = drawing.cursor_surface;
    const surface_record& r = surfaces[s];
    const surface_outline& o = current_outline;
    auto ellipse = [&](double xc, double yc, double hx, double hy, int first, int last) {
        double g[3];
        const auto& t = drawing.sincos_table;
        if (!(hx > 1e-40 && hy > 1e-40)) {
            outline_point_global(s, xc + hx * t[first][0], yc + hy * t[first][1], frame, g);
            device_begin_polyline(g);
            device_end_polyline();
            return;
        }
        for (int k = first; k <= last; ++k) {
            outline_point_global(s, xc + hx * t[k][0], yc + hy * t[k][1], frame, g);
            if (k == first) device_begin_polyline(g);
            else device_next_point(g);
        }
        device_end_polyline();
    };
    auto shape = [&](const special_aperture_entry* a, int first, int last) {
        const double xc = (a->ax1 + a->ax2) / 2, yc = (a->ay1 + a->ay2) / 2;
        const double hx = std::fabs(a->ax2 - a->ax1) / 2, hy = std::fabs(a->ay2 - a->ay1) / 2;
        if (a->atp != 2) {
            ellipse(xc, yc, hx, hy, first, last);
            return;
        }
        // a rectangle followed at the same 10-degree steps, its corners drawn exactly
        const double corner = std::atan2(hx, hy);
        double g[3];
        bool begun = false;
        auto at_angle = [&](double ang) {
            const double sn = std::sin(ang), cs = std::cos(ang);
            // Angles start at +y and turn towards +x; k is the distance to the side that the ray
            // meets first. For hx = 4, hy = 3 the step at 50 degrees gives k = 4.67 and the point
            // (3.58, 3).
            const double k = 1.0 / std::max(std::fabs(sn) / std::max(hx, 1e-300),
                                            std::fabs(cs) / std::max(hy, 1e-300));
            outline_point_global(s, xc + k * sn, yc + k * cs, frame, g);
            if (!begun) device_begin_polyline(g);
            else device_next_point(g);
            begun = true;
        };
        for (int k = first; k <= last; ++k) {
            const double ang = k * M_PI / 18;
            at_angle(ang);
            if (k < last) {
                // A corner strictly between two steps is inserted there; for hx = 4, hy = 3 the
                // first lies at 53.13 degrees, between 50 and 60. One that falls exactly on a step
                // is not sent twice.
                for (double c0 : {corner, M_PI - corner, M_PI + corner, 2 * M_PI - corner})
                    if (c0 > ang && c0 < (k + 1) * M_PI / 18) at_angle(c0);
            }
        }
        device_end_polyline();
    };
    const int first = drawing.sector_start, last = drawing.sector_end;
    if (o.obstruction)
        shape(o.obstruction, drawing.full_obstruction ? 0 : first,
              drawing.full_obstruction ? 36 : last);
    if (o.clear_edge) shape(o.clear_edge, first, last);
    else ellipse(0, 0, r.ap, r.ap, first, last);
}

namespace {

// The hatch side of the cursor surface: behind a "REFL_HATCH" mirror, on the side the axial
// ray leaves it (or, when the ray fails, by the surface's asi flag and the parity); else 0.
int hatch_side_of(int s)
{
    const surface_record& r = surfaces[s];
    // Ten characters are compared, so a longer name that begins this way is hatched too. The
    // result becomes the sign of the strokes' z offset in draw_profile.
    if (!drawing.draw_hatching || r.gltyp != medium_kind::mirror ||
        r.grptype == group_kind::nonsequential ||
        std::string(r.glass_name).substr(0, 10) != "REFL_HATCH")
        return 0;
    ray_record ref;
    if (trace_axial_ray(s, &ref) == 0) return ref.m < 0 ? 1 : -1;
    return (r.asi != 0) != (drawing.reflection_parity != 0) ? 1 : -1;
}

// Every channel of the drawn lens array that starts at s: the array's surfaces drawn through
// the channel's frame, as the walk draws ordinary surfaces.
void draw_array_channels(int s, int pen)
{
    const int end = drawn_array_end(s);
    const std::vector<ray_record> frames = lens_array_channel_frames(s);
    std::vector<int> sides(std::size_t(end - s + 1), 2);  // 2: not yet known
    const bool may_highlight = drawing.view_type != view_kind::wire_3d &&
                               (lens.callback & 1) != 0 && graphics.current_n == 33;
    for (const ray_record& frame : frames) {
        bool first = true;
        for (int t = s; t <= end; ++t) {
            drawing.cursor_surface = t;
            drawing.cursor_record = &surfaces[t];
            if (drawing_surface_hidden(false)) continue;
            const surface_record& r = surfaces[t];
            if (drawing.device_kind == device_kind::dxf)
                dxf_comment(("Surface: " + int_to_text(t)).c_str());
            surface_outline_points();
            const bool closes = drawing_element_front();
            // The first visible surface of a channel is paired with itself, so no edge reaches it
            // from the channel before.
            if (first) outline_remember(closes);
            if (r.ldp != 0) gr_pen(r.ldp & 0xFF);
            const bool highlighted =
                may_highlight && srf_sheet.range_first <= t && t <= srf_sheet.range_last;
            if (highlighted) gr_line_style(2);
            if ((drawing.view_type == view_kind::section_side ||
                 drawing.view_type == view_kind::wire_3d) &&
                drawing.portion_code != 4)
                draw_rim_outline(&frame);
            int& side = sides[std::size_t(t - s)];
            // The side is kept per surface and reused for the later channels, which saves tracing
            // the axial ray again for each frame.
            if (side == 2) side = hatch_side_of(t);
            draw_surface_profiles(side, &frame);
            device.dxf_layer = (device.dxf_layer + 1) % 8;
            gr_line_style(0);
            gr_pen(pen);
            if (!first) outline_remember(closes);
            first = false;
        }
    }
}

}  // namespace

// Makes up to two walks over the surfaces, the second only if the first left something
// highlighted, then draws the array channels. The pen current at entry serves surfaces without one
// of their own and is set again at the end.
void draw_lens_section()
{
    const int pen = graphics.current_pen;
    std::vector<int> arrays;
    point_store.point_count = point_store.face_count = 0;
    device.dxf_layer = 0;
    bool second_pass = false;
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1 && !second_pass) break;
        // Both walks must start from the same state; parity left over from the first could change
        // the fallback hatch side in the second.
        drawing.reflection_parity = 0;
        bool first = true;
        drawing.cursor_surface = -1;
        while (drawing_next_surface()) {
            const int s = drawing.cursor_surface;
            const surface_record& r = surfaces[s];
            if (drawn_array_start(s)) {
                // its channels are drawn after the walk; the walk goes on after its end
                if (pass == 0) arrays.push_back(s);
                // Moving the cursor to the array's end makes the walk resume behind it, and
                // clearing closes stops an edge from being drawn across the array.
                drawing.cursor_surface = drawn_array_end(s);
                drawing.cursor_record = &surfaces[drawing.cursor_surface];
                previous_outline.closes = false;
                continue;
            }
            // Runs before the hidden test, so that hidden surfaces take part in the direction as
            // well.
            drawing_update_direction();
            if (drawing_surface_hidden(false)) continue;
            if (drawing.device_kind == device_kind::dxf)
                dxf_comment(("Surface: " + int_to_text(s)).c_str());
            surface_outline_points();
            const bool closes = drawing_element_front();
            if (first) outline_remember(closes);
            // A surface of the other class is not drawn in this pass but is still remembered
            // below, so the next surface's edge finds its right partner.
            if (surface_highlighted(s) == (pass == 1)) {
                if (r.ldp != 0) gr_pen(r.ldp & 0xFF);
                if (pass == 1) gr_line_style(2);
                if ((drawing.view_type == view_kind::section_side ||
                     drawing.view_type == view_kind::wire_3d) &&
                    drawing.portion_code != 4)
                    draw_rim_outline(nullptr);
                draw_surface_profiles(hatch_side_of(s), nullptr);
                device.dxf_layer = (device.dxf_layer + 1) % 8;
                gr_line_style(0);
                if (r.ldp != 0) gr_pen(pen);
            } else {
                second_pass = true;
            }
            if (!first) outline_remember(closes);
            first = false;
        }
        // the wire models of the surfaces of the range
        for (int s = std::max(drawing.first_surface, 0);
             s <= drawing.last_surface && s <= lens.imsnbr; ++s) {
            const int wire_pen = surfaces[s].ldp != 0 ? (surfaces[s].ldp & 0xFF) : pen;
            if (pass == 1) gr_line_style(2);
            if (draw_surface_wire(s, wire_pen, pass)) second_pass = true;
            gr_line_style(0);
            gr_pen(pen);
        }
    }
    gr_pen(pen);
    if (drawing.device_kind < device_kind::dxf) gr_update(0);
    for (int s : arrays) draw_array_channels(s, pen);
    if (!arrays.empty() && drawing.device_kind < device_kind::dxf) gr_update(0);
}
