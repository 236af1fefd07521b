// The drawing state: start-up buffers, the surface cursor and the hidden-surface rules, the
// extents of a picture, its fit scale and world window, the scale bar, the view angles and
// the element and direction bookkeeping of the surface walk.
#include "drawing/drawing_state.h"

#include <algorithm>
#include <cmath>

#include "app/prefs_access.h"
#include "app/prefs_store.h"
#include "drawing/array_channels.h"
#include "drawing/devices.h"
#include "drawing/iges_writer.h"
#include "drawing/point_store.h"
#include "drawing/solid_model.h"
#include "lens/lens_data.h"
#include "lens/surface_extras.h"
#include "lens/surface_record.h"
#include "numeric/memory.h"
#include "numeric/rotation.h"
#include "output/graphics_context.h"
#include "raytrace/geometry/global_coords.h"
#include "raytrace/geometry/sag_normal.h"
#include "raytrace/ray_record.h"
#include "raytrace/ray_start.h"
#include "raytrace/surface_step.h"
#include "runtime/messages.h"
#include "runtime/text_output.h"
#include "messages/drawing.h"
#include "messages/runtime_tables.h"

// Decides which surfaces of the lens are drawn, measures the box they fill in the view and turns
// that box into a scale and a world window. The view angles come first, since their matrix
// projects the points of the box; drawing_fit_scale then measures the extents and sets the fit
// scale, and drawing_view_window reads both. Surface walks share one cursor in drawing, so a walk
// started inside another moves the outer one. The ray and direction helpers keep their running
// state there too, while point_store owns the buffers that are sized anew for each allocation.
drawing_state drawing;
point_store_record point_store;

namespace {

// The scale bar's end ticks reach this share of the window's width above and below its line;
// the band at the top of a drawing that holds the bar and its label is this share of the
// height (the bar's line at 0.075, a clearance of 0.025 below it) plus the tick's reach.
constexpr double scale_bar_tick = 0.01;
constexpr double scale_bar_band_share = 0.1;

// Index in front of surface s: that after the nearest earlier surface that does not reflect
// totally; 1 when there is none.
double index_before(int s)
{
    for (int k = s - 1; k >= 0; --k)
        if (!surfaces[k].tir) return drawing_index_after(k);
    return 1.0;
}

// Any one of these keeps a surface in the drawing when surface_hidden finds the same index on both
// sides of it.
bool has_special_data(const surface_record& r)
{
    return r.hologram || r.diffractive || r.user_surface || r.eikonal_data || r.grin || r.profile ||
           r.interferogram || r.numsap > 0;
}

// One point of the walk: the extents widen by its view coordinates (2-D) or by all three.
struct extent_box {
    // The bounds start inverted, so the first point added sets both of them.
    double lo[3] = {1e20, 1e20, 1e20}, hi[3] = {-1e20, -1e20, -1e20};
    void add(const double* g)
    {
        double v[3];
        mat3_mul_vec(g, drawing.view_matrix, v);
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], v[k]);
            hi[k] = std::max(hi[k], v[k]);
        }
    }
};

// Works in the frame of drawing.cursor_record, so the walk must have stepped onto a surface first.
// With on_surface the sag at x, y is added to dz; otherwise dz is measured from the vertex plane.
void extent_point(extent_box& box, double x, double y, double dz, bool on_surface)
{
    const surface_record* s = drawing.cursor_record;
    double z = dz;
    if (on_surface) {
        sag_normal_result r{};
        surface_sag_normal(s, x, y, &r);
        z += r.z;
    }
    double g[3];
    surface_xyz_to_global(x, y, z, s, g);
    box.add(g);
}

// The walk shared by the 2-D and 3-D extents.
void walk_extents(extent_box& box, bool all_views)
{
    const bool views_3d = all_views || drawing.view_type >= view_kind::wire_3d;
    double prev_ap = -1, prev_n = -1;
    bool first = true;
    drawing.cursor_surface = -1;
    while (drawing_next_surface()) {
        const int s = drawing.cursor_surface;
        const surface_record& r = surfaces[s];
        const bool is_first = s == drawing.first_surface, is_last = s == drawing.last_surface;
        // The first and last surfaces count even when hidden, because the lead-in and lead-out
        // points hang on them.
        if (drawing_surface_hidden(true) && !is_first && !is_last) continue;
        if (const special_aperture_entry* a = surface_single_aperture(r, false)) {
            const double x1 = a->ax1, x2 = a->ax2, y1 = a->ay1, y2 = a->ay2;
            const double xc = (x1 + x2) / 2, yc = (y1 + y2) / 2;
            // For atp 2 the four corners of the aperture's box count, otherwise the middles of its
            // four sides, which leaves the corners out of the extents.
            if (a->atp == 2) {
                for (double x : {x1, x2})
                    for (double y : {y1, y2}) extent_point(box, x, y, 0, true);
            } else {
                extent_point(box, x1, yc, 0, true);
                extent_point(box, x2, yc, 0, true);
                extent_point(box, xc, y1, 0, true);
                extent_point(box, xc, y2, 0, true);
            }
            sag_normal_result c{};
            surface_sag_normal(&r, xc, yc, &c);
            if (first) {
                double q = c.z + drawing.lead_in;
                if (std::fabs(q) <= 1e-10) q = (y2 - y1) / 4 + drawing.lead_in;
                extent_point(box, xc, yc, -q, false);
            } else {
                extent_point(box, xc, yc, c.z, false);
            }
            if (is_last) {
                extent_point(box, xc, yc, c.z + drawing.lead_out, false);
                // When one surface is both first and last, the branch above added just the lead-in
                // point, so its own centre is added here.
                if (is_first) extent_point(box, xc, yc, c.z, false);
            }
            // Clears the memory of the previous surface, so the next one is not widened to a
            // semi-diameter that was not used here.
            prev_ap = prev_n = -1;
        } else {
            double rad = std::fabs(r.ap);
            // The two faces of an element count with the larger semi-diameter of the pair. With 10
            // in front, index 1.5 and 12 behind, the front looks ahead and takes 12; the back,
            // followed by index 1, compares its 12 with the previous 10. The test against imsnbr
            // keeps surfaces[s + 1] within the lens.
            if (views_3d && s < lens.imsnbr) {
                const double n = drawing_index_after(s);
                if (n <= 1.0 && n < 1.0001) {
                    if (prev_ap > 0 && prev_n > 1.0001) rad = std::max(rad, prev_ap);
                } else if (n > 1.0) {
                    rad = std::max(rad, std::fabs(surfaces[s + 1].ap));
                }
            }
            extent_point(box, -rad, 0, 0, true);
            extent_point(box, rad, 0, 0, true);
            extent_point(box, 0, -rad, 0, true);
            extent_point(box, 0, rad, 0, true);
            extent_point(box, 0, 0, first ? -drawing.lead_in : 0.0, false);
            if (is_last) {
                extent_point(box, 0, 0, drawing.lead_out, false);
                if (is_first) extent_point(box, 0, 0, 0, false);
            }
            prev_ap = std::fabs(r.ap);
            prev_n = drawing_index_after(s);
        }
        first = false;
    }
    // the points of the wire models, each in the frame of its own surface, without sag
    for (int s = std::max(drawing.first_surface, 0); s <= drawing.last_surface && s <= lens.imsnbr;
         ++s) {
        const boundary_record* b = surfaces[s].boundary;
        for (int i = 0; b && b->vertices && i < b->vertex_count; ++i) {
            const boundary_vertex& v = b->vertices[i];
            // surface_ref is an offset and no surface number: on surface 4 a value of 2 places the
            // vertex in the frame of surface 6. Negative offsets and those past the image surface
            // are skipped.
            if (v.surface_ref < 0 || s + v.surface_ref > lens.imsnbr) continue;
            double g[3];
            surface_xyz_to_global(v.x, v.y, v.z, &surfaces[s + v.surface_ref], g);
            box.add(g);
        }
    }
}

}  // namespace

// Finds the aperture entry that can stand in for the round semi-diameter, or with obstruction the
// one that blocks. It must be the sole match; with two the result is null and walk_extents falls
// back on ap. The pointer leads into the surface's own array and is not to be freed.
const special_aperture_entry* surface_single_aperture(const surface_record& r, bool obstruction)
{
    const special_aperture_entry* found = nullptr;
    int n = 0;
    for (int k = 0; k < r.numsap; ++k) {
        const special_aperture_entry& a = r.special_apertures[k];
        if (obstruction ? (a.aac == 1 || a.aac == 2) : a.aac == 4) {
            found = &a;
            ++n;
        }
    }
    // The count is tested first because found is null when nothing matched.
    if (n != 1 || found->atp >= 3) return nullptr;
    if (obstruction &&
        !(std::fabs(found->ax2 - found->ax1) > 1e-40 && std::fabs(found->ay2 - found->ay1) > 1e-40))
        return nullptr;
    return found;
}

// The sign of the index is dropped, a surface without index data counts as 1, and a negative
// lens.wav reads the first wavelength.
double drawing_index_after(int s)
{
    const double* rn = surfaces[s].rn;
    return rn ? std::fabs(rn[std::max(0, lens.wav)]) : 1.0;
}

int lens_drawing_init()
{
    // A second call keeps the existing buffers and leaves the device and the point store
    // untouched.
    if (drawing.outline_buffer) return 0;
    drawing.outline_buffer = reinterpret_cast<double**>(mem_alloc_2d(outline_rows, 3, 8));
    drawing.corner_buffer = reinterpret_cast<double**>(mem_alloc_2d(corner_rows, 3, 8));
    if (!drawing.outline_buffer || !drawing.corner_buffer) {
        mem_free_2d(drawing.outline_buffer);
        mem_free_2d(drawing.corner_buffer);
        drawing.outline_buffer = drawing.corner_buffer = nullptr;
        drawing.outline_capacity = 0;
        return msg_no_memory;
    }
    drawing.device_kind = device_kind::screen;
    point_store = point_store_record{};
    drawing.outline_capacity = outline_rows;
    // Sines and cosines in steps of 10 degrees, so row 9 stands for 90 degrees. Row 36 is copied
    // from row 0 rather than computed, so that a circle of 37 points closes on exactly its
    // starting values.
    for (int k = 0; k < 36; ++k) {
        drawing.sincos_table[k][0] = std::sin(k * 0.17453292519943295);
        drawing.sincos_table[k][1] = std::cos(k * 0.17453292519943295);
    }
    drawing.sincos_table[36][0] = drawing.sincos_table[0][0];
    drawing.sincos_table[36][1] = drawing.sincos_table[0][1];
    return 0;
}

void lens_drawing_free()
{
    drawing_buffers_free();
    mem_free_2d(drawing.outline_buffer);
    mem_free_2d(drawing.corner_buffer);
    // lens_drawing_init tests this pointer, so clearing it lets the buffers be allocated again.
    drawing.outline_buffer = drawing.corner_buffer = nullptr;
    drawing.outline_capacity = 0;
}

// Allows the walk one step beyond last_surface, onto the image. The range must end just before the
// image, dlrs and the image's drw must both be 3, and dlls must not name a surface between 1 and
// the one before the image.
bool drawing_image_surface_reached()
{
    const drawing_conditions_record* dc = lens.drawing_conditions;
    return dc && drawing.last_surface == lens.imsnbr - 1 && dc->dlrs == 3 &&
           surfaces[lens.imsnbr].drw == 3 && (dc->dlls < 1 || dc->dlls >= lens.imsnbr);
}

// Steps the shared cursor; a walk begins by setting cursor_surface to -1. It then starts at
// surface 0 and not at first_surface, so the caller has to sort out earlier surfaces with
// drawing_surface_hidden. When it returns false the cursor still stands on the last surface
// visited.
bool drawing_next_surface()
{
    int c = drawing.cursor_surface;
    if (c >= drawing.last_surface &&
        !(c == drawing.last_surface && drawing_image_surface_reached()))
        return false;
    ++c;
    // skip links; a link beyond the range ends the walk
    for (int guard = 0; surfaces[c].skp != 0 && guard <= lens.imsnbr; ++guard) {
        // The guard ends a ring of links after imsnbr + 1 jumps, which would otherwise loop for
        // ever.
        c = surfaces[c].skp;
        if (c > drawing.last_surface || c > lens.imsnbr) return false;
    }
    drawing.cursor_surface = c;
    drawing.cursor_record = &surfaces[c];
    return true;
}

// The first rule that applies decides, so the order matters. With strict the surface's own drw
// setting is obeyed ahead of the optical rules; without it drw 1 and 2 hide nothing.
bool surface_hidden(int s, bool strict)
{
    const surface_record& r = surfaces[s];
    const drawing_conditions_record* dc = lens.drawing_conditions;
    const int image = lens.imsnbr;
    if (strict) {
        // These two must come before the range test, as the image and the object surface may lie
        // outside first_surface..last_surface.
        if (s == image && r.drw == 3) return false;
        if (s == 0 && r.drw == 3 && (!dc || dc->dlfs < 1)) return false;
    }
    if (s < drawing.first_surface || s > drawing.last_surface) {
        if (!(s == image && strict && r.drw == 3)) return true;
    }
    if (strict) {
        if (r.drw == 1) return true;
        if (r.drw == 2 && drawing.view_type >= view_kind::unprojected) return true;
    }
    if (s == 0 && !drawing.show_all_surfaces) return true;
    // Inside a nonsequential group a surface is judged by having an aperture alone; the index
    // comparison further down is not reached.
    if (r.grptype == group_kind::nonsequential && r.grpcode != group_position::enters)
        return !(r.numsap > 0 || r.ap != 0.0);
    if (r.array_mark == array_bracket::starts ||
        (s > 0 && surfaces[s - 1].array_mark == array_bracket::ends))
        return false;
    if (s == image) return !drawing.show_all_surfaces;
    if (r.drw == 3) return false;
    if (drawing.show_all_surfaces || r.gltyp == medium_kind::mirror) return false;
    // A surface with the same index on both sides, such as air to air with 1 and 1, goes on to the
    // last tests and is hidden unless special data, a gradient medium before it or a non-zero gor
    // with gsp keeps it. From 1 to 1.5 it is drawn at once.
    const double n = drawing_index_after(s), n0 = index_before(s);
    if (std::fabs(n - n0) > 1e-40 * std::fabs(n0)) return false;
    if (has_special_data(r) || (s > 0 && surfaces[s - 1].grin)) return false;
    return !(r.gor != 0 && r.gsp != 0.0);
}

bool drawing_surface_hidden(bool strict) { return surface_hidden(drawing.cursor_surface, strict); }

void drawing_extents_2d()
{
    extent_box box;
    walk_extents(box, false);
    const int h = drawing.axis_h, v = drawing.axis_v;
    drawing.extent_h_min = box.lo[h];
    drawing.extent_h_max = box.hi[h];
    drawing.extent_v_min = box.lo[v];
    drawing.extent_v_max = box.hi[v];
    // A picture without width would make the scale divide by zero, so it is widened by half of
    // each lead: with leads of 10 and 20 a line at 0 becomes -5..10. The height is treated
    // likewise with lens.ebr.
    if (drawing.extent_h_max - drawing.extent_h_min < 1e-10) {
        drawing.extent_h_min -= std::fabs(drawing.lead_in) / 2;
        drawing.extent_h_max += std::fabs(drawing.lead_out) / 2;
    }
    if (drawing.extent_v_max - drawing.extent_v_min < 1e-10) {
        drawing.extent_v_min -= lens.ebr / 2;
        drawing.extent_v_max += lens.ebr / 2;
    }
    const double w = drawing.extent_h_max - drawing.extent_h_min;
    const double q = w == 0.0 ? 1e40 : (drawing.extent_v_max - drawing.extent_v_min) / w;
    drawing.extent_aspect = q == 0.0 ? 1e-40 : q;
}

// Passing true widens the faces of elements as in a 3-D view, whatever the view type. The box is
// still measured in view coordinates, and the two centre values are the current shifts, not the
// middle of the box.
void drawing_extents_3d(double* x_min, double* x_max, double* y_min, double* y_max, double* z_min,
                        double* z_max, double* centre_h, double* centre_v)
{
    extent_box box;
    walk_extents(box, true);
    *x_min = box.lo[0], *x_max = box.hi[0];
    *y_min = box.lo[1], *y_max = box.hi[1];
    *z_min = box.lo[2], *z_max = box.hi[2];
    *centre_h = drawing.centre_shift_h;
    *centre_v = drawing.centre_shift_v;
}

double device_mm_per_pixel(int axis)
{
    int pixels = 0;
    double mm = 0;
    if (axis == 0) gr_device_width(&pixels, &mm);
    else gr_device_height(&pixels, &mm);
    const double ratio = pixels > 0 ? mm / pixels : 0.0;
    // A ratio outside 0.1..0.4 is not believed and 0.375 is used: 344 mm over 1920 pixels gives
    // 0.179 and is kept, a reported width of 0 mm is not.
    return ratio >= 0.1 && ratio <= 0.4 ? ratio : 0.375;
}

// lens.uni brings the extent to the millimetres of w: an extent of 2 with uni 25.4 is 50.8, so a
// width of 101.6 gives the scale 2. A zero extent gives 1e40 instead of a division by zero.
double drawing_scale_for_width(double w)
{
    const double e = (drawing.extent_h_max - drawing.extent_h_min) * lens.uni;
    return e == 0.0 ? 1e40 : w / e;
}

double drawing_scale_for_height(double h)
{
    const double e = (drawing.extent_v_max - drawing.extent_v_min) * lens.uni;
    return e == 0.0 ? 1e40 : h / e;
}

double drawing_fit_scale(int* isomorphic, double* aspect_ratio)
{
    drawing_extents_2d();
    int pw = 0, ph = 0;
    gr_window_size(&pw, &ph);
    double aspect, width_mm, height_mm, window_ratio;
    // Without a usable window the ratio 0.625, which is 1 / 1.6, is assumed, and -1 marks the
    // window ratio as unknown.
    if (pw < 1 || ph < 1) {
        aspect = 0.625;
        width_mm = height_mm = 1;
        window_ratio = -1;
    } else {
        view_record vp;
        gr_window(2, 1, &vp);
        const double fw = vp.x1 - vp.x0, fh = vp.y1 - vp.y0;
        width_mm = fw * pw * device_mm_per_pixel(0);
        height_mm = fh * ph * device_mm_per_pixel(1);
        aspect = height_mm / width_mm;
        window_ratio = fh != 0.0 ? fw * 1.6 / fh : -1;
    }
    // The direction in which the picture fills the window first sets the scale. In a window of 250
    // by 150 mm the aspect is 0.6, so a square picture is limited by the height and one of 80 by
    // 20, with 0.25, by the width.
    const bool height_limits = aspect <= drawing.extent_aspect;
    drawing.fit_scale =
        height_limits ? drawing_scale_for_height(height_mm) : drawing_scale_for_width(width_mm);
    const double ev = drawing.extent_v_max - drawing.extent_v_min;
    const double q =
        std::fabs(ev == 0.0 ? 1e40 : (drawing.extent_h_max - drawing.extent_h_min) / ev);
    // With a full viewport window_ratio is 1.6. A picture of 80 by 20 has q 4, is limited by the
    // width and stays isomorphic; a square one has q 1, is limited by the height and returns 1.6
    // as its aspect ratio.
    const bool iso = height_limits ? (window_ratio <= 0 || window_ratio <= q)
                                   : (window_ratio > 0 && window_ratio < q);
    *isomorphic = iso ? 1 : 0;
    *aspect_ratio = iso ? 1.0 : window_ratio / q;
    return drawing.fit_scale;
}

void drawing_set_world_window(double h_min, double h_max, double v_min, double v_max)
{
    view_record w;
    w.x0 = h_min, w.x1 = h_max, w.y0 = v_min, w.y1 = v_max, w.flag = 0;
    gr_window(1, 2, &w);
}

void drawing_view_window()
{
    // s is the size of the window relative to the extents. A fit scale of 4 and a view scale of 2
    // give 2, so the lens fills half of the window; a view scale of 0 leaves the fit scale itself
    // as the factor.
    const double s =
        drawing.view_scale != 0.0 ? drawing.fit_scale / drawing.view_scale : drawing.fit_scale;
    const double ch = (drawing.extent_h_min + drawing.extent_h_max) / 2 - drawing.centre_shift_h;
    const double cv = (drawing.extent_v_min + drawing.extent_v_max) / 2 - drawing.centre_shift_v;
    const double hh = (drawing.extent_h_max - drawing.extent_h_min) * s / 2;
    const double hv = (drawing.extent_v_max - drawing.extent_v_min) * s / 2;
    double top = cv + hv;
    if (drawing.scale_bar_band && !drawing.user_scale_active && s > 1) {
        // The fitted picture leaves its margin below the extents as it is and lifts the top
        // of the window until the extents end below the scale bar's band: the label stands
        // at 0.05 of the height from the top and the bar's tick ends at 0.075 of the height
        // plus 0.01 of the width, so a band of 0.1 of the height plus 0.01 of the width keeps
        // the lens and the rays that stay within its extents clear of both.
        const double ev = drawing.extent_v_max - drawing.extent_v_min;
        const double margin = (hv * 2 - ev) / 2;
        // With extents of 80 by 20 and s 1.25 the margin is 2.5 and the window 100 wide, so its
        // height becomes (2.5 + 20 + 1) / 0.9 = 26.11. The band takes 2.61 + 1 of that and the
        // extents end right below it, at 22.5.
        top = cv - hv + (margin + ev + scale_bar_tick * 2 * hh) / (1 - scale_bar_band_share);
    }
    drawing_set_world_window(ch - hh, ch + hh, cv - hv, top);
}

void drawing_viewport_height_scale(double f)
{
    drawing_set_world_window(0, 1, 0, 1);
    view_record vp;
    gr_window(2, 1, &vp);
    vp.y1 = vp.y0 + (vp.y1 - vp.y0) * f;
    gr_window(1, 1, &vp);
}

// Reads the current world window, so that must be set before. The bar is a tenth of the width in
// world units and its label prints this length: a window 100 wide gets a bar of 10.
void drawing_scale_bar()
{
    view_record w;
    gr_window(2, 2, &w);
    const double width = w.x1 - w.x0, height = w.y1 - w.y0;
    const double x0 = w.x0 + 0.02 * width, y = w.y1 - 0.075 * height, len = 0.1 * width;
    gr_move(x0, y);
    gr_draw(x0 + len, y);
    for (double x : {x0, x0 + len}) {
        gr_move(x, y + scale_bar_tick * width);
        gr_draw(x, y - scale_bar_tick * width);
    }
    gr_update(0);
    gr_move(w.x0 + 0.07 * width, w.y1 - 0.05 * height);
    gr_text_style(4, 0);
    gr_text_size(1.2, 0, 0);
    gr_print_message(msg_scale_bar, format_real(len, 6, 0));
    gr_text_size(0, 0, 0);
}

void drawing_set_view_angles()
{
    const drawing_conditions_record* dc = lens.drawing_conditions;
    switch (drawing.view_type) {
    case view_kind::section_plan: drawing.view_angle_v = 90, drawing.view_angle_h = -90; break;
    case view_kind::section_side: drawing.view_angle_v = 0, drawing.view_angle_h = -180; break;
    case view_kind::wire_3d:
    case view_kind::unprojected:
    case view_kind::solid:
        drawing.view_angle_v = dc ? dc->dlva : 0;
        drawing.view_angle_h = dc ? dc->dlha : 0;
        break;
    default: drawing.view_angle_v = 0, drawing.view_angle_h = -90; break;
    }
    ::drawing_view_angles[0] = drawing.view_angle_v;
    ::drawing_view_angles[1] = drawing.view_angle_h;
    // The angles are stored in drawing_view_angles before this call and the matrix is copied after
    // it. Extents and device points use drawing.view_matrix, so they follow a changed view only
    // once the copy is made.
    view_rotation_matrix(0);
    std::copy(drawing_view_matrix, drawing_view_matrix + 9, drawing.view_matrix);
}

void ray_point_to_global(const ray_record* ray, const double* local, int surface, double* out)
{
    // A null ray counts as channel 0, and the point then goes straight from the surface's frame to
    // global coordinates. On a channel it is first carried into the frame of the channel's surface
    // and through the ray's own transform, in a copy because local must not change.
    const int channel = ray ? ray->channel : 0;
    if (channel > 0) {
        double p[3] = {local[0], local[1], local[2]};
        transform_point_between_surfaces(p, surface, channel, 1);
        ray_frame_transform(ray, &p[0], &p[1], &p[2], 1);
        surface_point_to_global(p, &surfaces[channel], out);
        return;
    }
    surface_point_to_global(local, &surfaces[surface], out);
}

// Starts from a cleared ray at the current wavelength and steps until to_surface, the image or an
// error. A non-zero result means that ray holds the state where the trace broke off, so callers
// test it before using the direction.
int trace_axial_ray(int to_surface, ray_record* ray)
{
    *ray = ray_record{};
    ray->mode = trace_mode::auxiliary;
    ray->wvn = lens.wav;
    start_ray_at_object(ray, nullptr);
    while (ray->err == 0 && ray->sfc < to_surface && ray->sfc < lens.imsnbr)
        trace_to_next_surface(ray, nullptr);
    return ray->err;
}

// Draws the segment to next_point and then makes that the current point, so until the end
// current_point still holds the segment's start.
void drawing_ray_to()
{
    const bool solid_view =
        drawing.device_kind < device_kind::dxf && drawing.view_type >= view_kind::unprojected;
    if (solid_view) solid_segment();
    else device_next_point(drawing.next_point);
    const bool arrows = pref_flag(pref_key_number("Draw_ray_arrows")) != 0;
    if (arrows && !drawing.arrow_suppressed) {
        // The first point has no previous one and gets no arrow, it is just remembered. While
        // arrows are suppressed the remembered point stays, so the next arrow spans from there.
        if (drawing.arrow_has_previous && !solid_view)
            device_arrow(drawing.next_point, drawing.arrow_previous_point, drawing.arrow_length);
        std::copy(drawing.next_point, drawing.next_point + 3, drawing.arrow_previous_point);
        drawing.arrow_has_previous = 1;
    }
    std::copy(drawing.next_point, drawing.next_point + 3, drawing.current_point);
}

// Replaces the old buffers, so pointers into them are dead after this call, even when it fails.
// The size is an estimate from surfaces, array cells, rings and spokes.
int drawing_buffers_alloc(bool with_normals)
{
    drawing_buffers_free();
    const drawing_conditions_record* dc = lens.drawing_conditions;
    int n = lens.imsnbr + (surfaces[lens.imsnbr].drw == 3 ? 1 : 0);
    for (int s = 1; s < lens.imsnbr; ++s) {
        const surface_record& r = surfaces[s];
        if (!drawn_array_start(s)) continue;
        int end = s;
        while (end < lens.imsnbr && surfaces[end].array_mark != array_bracket::ends) ++end;
        long c = 0;
        const lens_array_record& a = *r.lens_array;
        if (a.ary_typ == 1) {
            double ax = 0, ay = 0;
            array_half_sizes(r, &ax, &ay);
            // Counts the cells to both sides of the centre: a half size of 5 with spacing 2 gives
            // kx 4 and 7 columns, and the same in y gives 7 rows, 49 cells in all. A spacing of 0
            // means a single column or row.
            const long kx = a.ary_xspac == 0.0 ? 1 : long(std::ceil(ax / a.ary_xspac)) + 1;
            c = a.ary_yspac == 0.0 ? 2 * kx - 1
                                   : (2 * long(std::ceil(ay / a.ary_yspac)) + 1) * (2 * kx - 1);
        } else if (a.ary_typ == 2) {
            c = a.ary_numchn;
        }
        if (c != 0) n += int(std::min<long>((end - s) * (c - 1) - 1, 1L << 20));
        // Goes on behind the array, whose inner surfaces are already counted.
        s = end;
    }
    const int rings = dc ? dc->dlri : 3, spokes = dc ? dc->dlsp : 4;
    // The defaults of 3 rings and 4 spokes give 5 * 4 * 16 + 150 = 470 points for each counted
    // surface.
    const long capacity = (long(spokes + 1) * (rings + 1) * 16 + 150) * std::max(n, 1);
    if (capacity <= 0 || capacity > (1L << 26)) return msg_drawing_too_many_points;
    // The spare row keeps the index point_limit itself inside the buffers.
    const int rows = int(capacity) + 1;
    point_store.points = static_cast<double(*)[3]>(mem_alloc_array(rows, 3 * sizeof(double)));
    point_store.records = static_cast<point_record*>(mem_alloc_array(rows, sizeof(point_record)));
    point_store.pens = static_cast<uint8_t*>(mem_alloc_array(rows, 1));
    if (with_normals)
        point_store.normals = static_cast<double(*)[3]>(mem_alloc_array(rows, 3 * sizeof(double)));
    if (!point_store.points || !point_store.records || !point_store.pens ||
        (with_normals && !point_store.normals)) {
        drawing_buffers_free();
        return msg_no_memory;
    }
    point_store.surfaces = lens.imsnbr;
    point_store.point_limit = int(capacity);
    point_store.point_count = point_store.face_count = 0;
    return 0;
}

void drawing_buffers_free()
{
    mem_free(point_store.points);
    mem_free(point_store.records);
    mem_free(point_store.pens);
    mem_free(point_store.normals);
    // Clears pointers, limit and counts together, so the IGES primitives find no store and drop
    // their points.
    point_store = point_store_record{};
    iges_polyline_list_free();
}

// Parity 0 is light running forward and 1 backward. It builds up from surface to surface, so the
// walk has to call this once for each in order.
void drawing_update_direction()
{
    const int s = drawing.cursor_surface;
    const surface_record& r = surfaces[s];
    const bool reflects = r.gltyp == medium_kind::mirror || r.tir;
    if (r.grptype == group_kind::nonsequential && r.grpcode == group_position::enters) {
        if (reflects) drawing.reflection_parity ^= 1;
        int exit = s + 1;
        while (exit < lens.imsnbr && surfaces[exit].grpcode != group_position::leaves) ++exit;
        double t = r.th;
        if (exit <= lens.imsnbr && surfaces[exit].decenter) t += surfaces[exit].decenter->dcz;
        const int p = drawing.reflection_parity;
        // A positive t gives 0 and a negative one 1, whatever the parity was; a t of 0 reverses
        // it. The result waits in group_direction until the walk meets the leaving surface.
        drawing.group_direction = ((p == 0 && t > 0) || (p == 1 && t < 0)) ? p : 1 - p;
    } else if (r.grpcode == group_position::leaves) {
        drawing.reflection_parity = drawing.group_direction;
    } else if (s < lens.imsnbr) {
        // Returning coordinates with a positive thickness sets the direction forward again, even
        // on a mirror.
        if (r.return_coords && r.th > 0) drawing.reflection_parity = 0;
        else if (reflects) drawing.reflection_parity ^= 1;
    }
}

// Small shifts do not count: a tilt of 0.5 with a decenter of 0.005 is still taken as centred.
// Returned coordinates on the surface before, or global ones here, count whatever their size.
bool surface_is_decentered(int s)
{
    const surface_record& r = surfaces[s];
    if (s > 0 && surfaces[s - 1].return_coords) return true;
    if (r.global_coords) return true;
    if (const decenter_record* d = r.decenter)
        return std::fabs(d->tla) > 1 || std::fabs(d->tlb) > 1 || std::fabs(d->tlc) > 1 ||
               std::fabs(d->dcx) > 0.01 || std::fabs(d->dcy) > 0.01;
    return false;
}

namespace {

bool plain_member(const surface_record& r, uint8_t stop_code)
{
    return r.eli == 0 && r.grpcode != stop_code && r.numsap == 0 && r.ap == 0.0;
}

// Looks back from s and then forward for the nearest surfaces that are not plain members, and
// compares their element numbers. With eli 2 on surfaces 5 and 7 and a plain 6 between them, s 5
// finds 5 and 7 and the group is closed.
bool element_group_closed(int s)
{
    int a = s;
    while (a > 0 && plain_member(surfaces[a], group_position::enters)) --a;
    int b = a + 1;
    while (b < lens.imsnbr && plain_member(surfaces[b], group_position::leaves)) ++b;
    return b <= lens.imsnbr && surfaces[a].eli == surfaces[b].eli;
}

}  // namespace

bool drawing_element_front()
{
    const int s = drawing.cursor_surface;
    // The last surface has no back face within the range; this test also keeps s + 1 valid below.
    if (s >= drawing.last_surface) return false;
    const surface_record& r = surfaces[s];
    if (r.rod) return true;
    if (r.grptype == group_kind::nonsequential)
        return r.grpcode != group_position::leaves && element_group_closed(s);
    return drawing_index_after(s) > 1.0001 && !surface_is_decentered(s + 1) && r.ben == 0;
}
