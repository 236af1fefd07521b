// The lens drawing command and window.
#include "drawing/lens_window.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>

#include "app/command_form_sheet.h"
#include "app/graphic_output_windows.h"
#include "app/history.h"
#include "app/prefs_access.h"
#include "app/prefs_store.h"
#include "app/window_regeneration.h"
#include "drawing/default_rays.h"
#include "drawing/devices.h"
#include "drawing/drawing_state.h"
#include "drawing/point_store.h"
#include "drawing/section.h"
#include "drawing/view_faces.h"
#include "lens/grin_storage.h"
#include "lens/lens_data.h"
#include "lens/special_data.h"
#include "lens/surface_extras.h"
#include "lens/surface_record.h"
#include "paraxial/first_order.h"
#include "output/graphics_context.h"
#include "raytrace/evaluation/ray_commands.h"
#include "raytrace/geometry/global_coords.h"
#include "raytrace/geometry/sag_normal.h"
#include "raytrace/ray_record.h"
#include "runtime/command_args.h"
#include "runtime/command_record.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/result_codes.h"
#include "runtime/text_output.h"
#include "messages/drawing.h"
#include "messages/runtime_tables.h"
#include "messages/shell.h"

namespace {

// The view type of a command view code (code 6 keeps the previous one).
int view_type_of(int code)
{
    // Codes 0 and 1 fall to the plain section. So does code 6 when nothing has been drawn yet:
    // lens_drawing_setup then finds view_type 0, does not count the call as a redraw and asks
    // here.
    switch (code) {
    case 4: return view_kind::unprojected;
    case 12: return view_kind::solid;
    case 5: return view_kind::wire_3d;
    case 3: return view_kind::section_side;
    case 2: return view_kind::section_plan;
    default: return view_kind::section;
    }
}

double pref_value(const char* name)
{
    // A name without a key number reads as 0, which callers cannot tell from a stored 0. For
    // Graphics_scale 0 means automatic scaling.
    const int n = pref_key_number(name);
    return n >= 0 ? pref_double(n) : 0.0;
}

void pref_value_set(const char* name, double v)
{
    const int n = pref_key_number(name);
    if (n >= 0) pref_set_double(n, v);
}

bool pref_on(const char* name)
{
    const int n = pref_key_number(name);
    return n >= 0 && pref_flag(n) != 0;
}

// Surface 1 starts the drawing when it draws something of its own.
bool surface_one_special(const lens_drawing_args& a)
{
    const surface_record& r = surfaces[1];
    const drawing_conditions_record* dc = lens.drawing_conditions;
    // With an image number of 2 the last drawable surface is 1, so starting at 2 would give a
    // reversed range. That is why a lens this short has to start at surface 1.
    if (lens.imsnbr < 3 || r.array_mark == array_bracket::starts || r.drw == 3 ||
        a.surface_option == 1 || a.every_surface == 1 || r.gltyp == medium_kind::mirror)
        return true;
    // A change of index means that surface 1 separates two media and is more than a dummy plane.
    if (std::fabs(drawing_index_after(1) - drawing_index_after(0)) > 1e-40) return true;
    if (r.hologram || r.diffractive || r.user_surface || r.numsap > 0 || r.eikonal_data ||
        r.profile || r.grin || r.interferogram || r.grptype != 0 || (r.gor != 0 && r.gsp != 0))
        return true;
    // Surface 1 is also needed when it is the stop and the drawing conditions ask for the stop to
    // be marked.
    return dc && dc->dlas && lens.ast == 1;
}

double automatic_lead(int s)
{
    // Both sources give a quarter of the full opening: ap = 10 gives 5, and with ap zero special
    // apertures reaching from -10 to 10 have the extent 20 and give 5 as well.
    double lead = std::fabs(surfaces[s].ap) / 2;
    if (std::fabs(surfaces[s].ap) < 1e-40) lead = aperture_extent(s) / 4;
    return lead;
}

void store_regeneration(const std::string& text, const lens_drawing_args& a)
{
    value_record v[7];
    // The places are those cmd_draw_lens reads: 0 view, 1 section, 2 to 4 surface range, 5 default
    // rays, 6 scale. Changing the order there means changing it here too.
    for (int i = 0; i < 6; ++i) v[i].kind = value_kind::integer;
    v[6].kind = value_kind::real;
    const int type = drawing.view_type;
    v[0].int_value = type <= view_kind::section_side ? 0 : type - 3;
    v[0].given = 1;
    // Only the section views have a section number; for the others place 1 gets no value and is
    // not marked as given.
    if (type <= view_kind::section_side) {
        v[1].int_value = type - 1;
        v[1].given = 1;
    }
    if (0 < a.first && a.first <= a.last) {
        // The 0 in place 2 makes cmd_draw_lens take the range from places 3 and 4 and not from the
        // drawing conditions.
        v[2].int_value = 0, v[3].int_value = a.first, v[4].int_value = a.last;
        v[2].given = v[3].given = v[4].given = 1;
    }
    v[6].real_value = a.scale;
    v[6].given = 1;
    value_record* p[7];
    for (int i = 0; i < 7; ++i) p[i] = &v[i];
    gfx_window_command_set(text.c_str(), drawing_command::draw_lens, 7, p);
}

bool viewport_is_whole_window()
{
    view_record vp;
    gr_window(2, 1, &vp);
    // The corners are fractions of the window, so the whole window runs from 0 to 1 both ways. A
    // picture in a smaller viewport gets no regeneration command, because lens_drawing_run tests
    // this first.
    return std::fabs(vp.x0) <= 1e-40 && std::fabs(vp.x1 - 1) <= 1e-40 &&
           std::fabs(vp.y0) <= 1e-40 && std::fabs(vp.y1 - 1) <= 1e-40;
}

const char* unit_text()
{
    const double u = lens.uni;
    const std::pair<double, const char*> units[] = {
        {1, "MM"}, {10, "CM"}, {25.4, "IN"}, {1000, "M"}, {0.001, "UM"}};
    // For units of this size the tolerance amounts to an exact match: 25.4 gives IN, while 25.4001
    // ends as UNK.
    for (const auto& [value, text] : units)
        if (std::fabs(u - value) <= 1e-40) return text;
    return "UNK";
}

// One stroke of the stop symbol in the frame of the stop surface.
void stop_stroke(int s, const double (*pts)[3], int n)
{
    double g[3];
    for (int k = 0; k < n; ++k) {
        surface_point_to_global(pts[k], &surfaces[s], g);
        // The first point opens the polyline, so n has to be at least 1; otherwise the end call
        // below would come without a begin.
        if (k == 0) device_begin_polyline(g);
        else device_next_point(g);
    }
    device_end_polyline();
}

// Declared early because lens_drawing_window calls it, while its body stands at the end of the
// file.
bool annotation_run();

}  // namespace

bool lens_drawing_view_code_known(int code) { return (code >= 0 && code <= 6) || code == 12; }

std::string regeneration_text(const std::string& command_line, double graphics_scale,
                              bool default_rays)
{
    // The scale stands in front of the command line because a drawing scaled by Graphics_scale
    // sets that preference back to 0; each repetition has to set it again first.
    return graphics_scale_command(graphics_scale) + command_line +
           (default_rays ? ";draw_default_rays;" : ";");
}

double aperture_extent(int s)
{
    const surface_record& r = surfaces[s];
    double lo = 1e300, hi = -1e300;
    bool any = false;
    for (int k = 0; k < r.numsap; ++k) {
        const special_aperture_entry& a = r.special_apertures[k];
        if (a.aac != 4) continue;
        const double v[4] = {a.ay1, a.ay2, a.avy3, a.avy4};
        // The entry type decides how many of the four heights hold data: all four for type 4,
        // three for other types above 2, else two. Heights left out here must not widen the range.
        const int n = a.atp == 4 ? 4 : a.atp > 2 ? 3 : 2;
        for (int i = 0; i < n; ++i) lo = std::min(lo, v[i]), hi = std::max(hi, v[i]);
        any = true;
    }
    // Entries of -3 to 5 give 8. No matching entry, or one without height, gives 0, so the caller
    // never sees the starting values of lo and hi.
    return any && hi - lo > 0 ? hi - lo : 0.0;
}

// Fills the drawing state in one of two ways: a redraw (code 6 after an earlier view) keeps range,
// leads, scale and options, while any other call derives them from arguments, drawing conditions
// and the lens, in that order of preference. Callers must test drawing.setup_failed afterwards, as
// nothing is returned.
void lens_drawing_setup(const lens_drawing_args& a)
{
    drawing_conditions_record* dc = lens.drawing_conditions;
    drawing.setup_failed = 0;
    drawing.axis_h = 0, drawing.axis_v = 1;
    const int image = lens.imsnbr;
    const bool redraw = a.view_code == 6 && drawing.view_type != 0;
    if (redraw) {
        drawing.keep_previous = 1;
        // The lens may have lost surfaces since the last drawing: with last surface 12 and the
        // image now at 9, the drawing ends at 8. The rays must not run past that surface either.
        if (drawing.last_surface > image) drawing.last_surface = image - 1;
        drawing.last_ray_surface = std::min(drawing.last_ray_surface, drawing.last_surface);
    } else {
        drawing.keep_previous = drawing.user_scale_active = 0;
        drawing.mark_aperture_stop = drawing.draw_hatching = 0;
        int first = a.first > 0 ? a.first : (dc ? dc->dlfs : 0);
        // Without a first surface from the arguments or conditions the lens decides: 0 if the
        // object surface is marked for drawing, 1 if surface 1 shows something, else 2.
        if (first <= 0) {
            if (surfaces[0].drw == 3) first = 0;
            else first = surface_one_special(a) ? 1 : 2;
        }
        int last = image - 1;
        const int asked = a.last > 0 ? a.last : (dc ? dc->dlls : 0);
        // A wish at or beyond the last surface before the image is ignored: with the image at 10,
        // asking for 7 gives 7 and asking for 15 gives 9.
        if (asked > 0 && asked < image - 1) last = asked;
        if (last < first) {
            show_error(last < 1 ? msg_nothing_to_draw : msg_range_reversed);
            drawing.setup_failed = 1;
            return;
        }
        // Zero is a real shift, so only the defaulted flag decides whether the conditions supply
        // it. For the leads below zero means that the length is worked out.
        drawing.centre_shift_h = a.shift_h_defaulted && dc ? dc->dlxs : a.shift_h;
        drawing.centre_shift_v = a.shift_v_defaulted && dc ? dc->dlys : a.shift_v;
        drawing.first_surface = drawing.first_surface_copy = first;
        drawing.last_surface = drawing.last_ray_surface = last;
        ray_record ref;
        const bool ref_good = trace_axial_ray(last, &ref) == 0;
        // lead-in
        if (a.lead_in_defaulted && dc && dc->dlid != 0) {
            drawing.lead_in = dc->dlid;
        } else if (a.lead_in != 0) {
            drawing.lead_in = a.lead_in;
        } else {
            double lead = automatic_lead(first);
            sag_normal_result r{};
            surface_sag_normal(&surfaces[first], 0, surfaces[first].ap, &r);
            // A rim lying in front of the vertex by more than the lead would stick out of the
            // drawing, so its depth is added: lead 5 with z = -6 becomes 11, while z = -4 leaves
            // 5.
            if (r.z < 0 && std::fabs(r.z) > lead) lead += std::fabs(r.z);
            drawing.lead_in = lead;
            if (first == 1 && lens.xarm && std::fabs(surfaces[0].th) < 10000)
                drawing.lead_in = surfaces[0].th;
            else if (first == 0) drawing.lead_in = 0;
        }
        // lead-out
        const double behind = surfaces[image - 1].th + surfaces[image].th;
        if (a.lead_out_defaulted && dc && dc->dlfd != 0) {
            drawing.lead_out = dc->dlfd;
        } else if (a.lead_out != 0) {
            drawing.lead_out = a.lead_out;
        } else {
            double lead = automatic_lead(last);
            // The automatic lead-out must not run past the image: a lead of 6 with only 4 left
            // behind the last surface is cut to 4.
            if (last == image - 1) lead = std::min(lead, std::fabs(behind));
            drawing.lead_out = lead;
        }
        // Once the image surface belongs to the drawing, the distance behind replaces even a
        // lead-out the user gave.
        if (drawing_image_surface_reached()) drawing.lead_out = behind;
        // The sign changes only when the axial ray was traced without error and the value is still
        // positive, so a lead-out that is already negative is not turned back.
        if (ref_good && ref.m < 0 && drawing.lead_out > 0) drawing.lead_out = -drawing.lead_out;
    }
    // This range stays for portion codes other than 1 to 4. It is set again on each call, while
    // the portion code itself survives a redraw.
    drawing.sector_start = 0, drawing.sector_end = 27;
    const int type = redraw ? drawing.view_type : view_type_of(a.view_code);
    drawing.view_type = type;
    if (type >= view_kind::section_side) {
        if (!redraw) drawing.portion_code = dc ? dc->dlap : 0;
        switch (drawing.portion_code) {
        case 1: drawing.sector_start = 0, drawing.sector_end = 18; break;
        case 2: drawing.sector_start = 9, drawing.sector_end = 27; break;
        case 3: drawing.sector_start = 0, drawing.sector_end = 36; break;
        case 4: drawing.sector_start = 0, drawing.sector_end = 0; break;
        default: break;
        }
    } else if (!redraw) {
        // Stop mark and hatching can be switched on only for the plan and the plain section; the
        // other views keep the zeros set above.
        drawing.mark_aperture_stop = dc && dc->dlas == 1;
        drawing.draw_hatching = dc && dc->dlhr == 1;
        drawing.portion_code = 4;
        drawing.sector_end = 0;
    }
    if (!drawing.keep_previous) {
        // The surface option is one number, so these choices exclude each other, except that
        // every_surface can show all surfaces together with any of them.
        drawing.draw_edges = a.surface_option != 3;
        drawing.show_all_surfaces = a.surface_option == 1 || a.every_surface == 1;
        drawing.both_planes = a.surface_option == 2;
        drawing.full_obstruction = a.surface_option == 4;
    }
}

// The label states first-order values only for a lens of plain surfaces drawn as a whole.
bool label_lens_simple()
{
    for (int n = 1; n < lens.imsnbr; ++n) {
        const surface_record& s = surfaces[n];
        if (s.toric || s.gsp != 0 || s.frn || s.asi || s.decenter || s.user_surface || s.hologram ||
            s.group || s.grptype || s.spline || s.eikonal_data || s.lens_array || s.array_mark ||
            s.interferogram)
            return false;
        if (s.asphere && s.asphere->asp != 0 && s.asphere->asp != 1) return false;
        if (s.diffractive && s.diffractive->doe != 0 && s.diffractive->doe != 4) return false;
        if (s.grin) {
            static constexpr int plain_types[] = {
                grin_kind::axial_radial, grin_kind::wood_lens,       grin_kind::elliptical,
                grin_kind::sinusoidal,   grin_kind::tapered,         grin_kind::selfoc,
                grin_kind::grid,         grin_kind::measured_profile};
            // The list names the gradient types that keep the label simple, so a new type counts
            // as not simple until it is added. A placed gradient never qualifies.
            if (s.grin->placed || std::find(std::begin(plain_types), std::end(plain_types),
                                            s.grin->gdt) == std::end(plain_types))
                return false;
        }
    }
    // A later start still counts as the whole lens if the index does not change at surface 1,
    // since the automatic range skips such a surface.
    const bool from_start = drawing.first_surface <= 1 ||
                            std::fabs(drawing_index_after(1) - drawing_index_after(0)) <= 1e-40;
    return from_start && drawing.last_surface == lens.imsnbr - 1;
}

namespace {

// Draws a text centred at (x, y) of the label block, its height lowered from `height` where
// the text would be wider than the box of width `box` it is centred in.
// Returns how low the text reaches.
double label_text_in_box(const std::string& text, double x, double y, double box, double height)
{
    gr_text_style(4, 0);
    gr_text_fit(text.c_str(), 0.96 * box, height);
    // The height can be measured only after the fit, which may have reduced it. The text is
    // centred on y, so half of it lies below.
    const double bottom = y - gr_text_world_height() / 2;
    gr_move(x, y);
    gr_text(text.c_str());
    return bottom;
}

// The paraxial magnification of the label; an object at infinity has none, and shows 0.
double label_magnification(double magnification)
{
    return std::fabs(surfaces[0].th) > 9.9e7 ? 0.0 : magnification;
}

}  // namespace

void drawing_label_block()
{
    const double f = drawing.label_height_factor;
    // Cancels the reduced viewport of lens_drawing_run so that the label can use the full height,
    // with the strip from f to 1 as its place. The last line of the function applies f again; the
    // two calls must stay a pair. The world window of 0 to 1 is not put back, so a view has to set
    // its own afterwards.
    drawing_viewport_height_scale(1.0 / f);
    drawing_set_world_window(0, 1, 0, 1);
    gr_end_picture();
    gr_move(0, f);
    gr_draw(1, f);
    gr_move(0.75, 1);
    gr_draw(0.75, f);
    gr_update(0);
    std::string title = lens.lens_title;
    if (lens.cfg >= 2) title += " - CFG " + std::to_string(lens.cfg);
    // Measured before PLAN VIEW is appended: the limit of 47 characters covers the title and the
    // configuration suffix only.
    const double title_height =
        drawing.view_type == view_kind::section_plan && title.size() > 47 ? 0.9 : 1.0;
    std::string label;
    if (label_lens_simple()) {
        // the magnification and NA, or the angular magnification, as the first-order listing
        // computes them
        if (drawing.view_type == view_kind::section_plan) title += " - PLAN VIEW";
        first_order_record fo{};
        first_order_data(0, 0, &fo);
        std::string a = format_real(fo.v[0], 7, 0);
        if (lens_afocal_now()) {
            label = message_string(msg_title_afocal, title.c_str(), a.c_str());
        } else {
            const std::string m = format_real(label_magnification(fo.v[3]), 7, 0);
            // The text a is reused: an afocal lens shows v[0], any other lens v[3] and v[1].
            a = format_real(fo.v[1], 7, 0);
            label = message_string(msg_title_focal, title.c_str(), m.c_str(), a.c_str());
        }
    } else {
        label = message_string(
            drawing.view_type == view_kind::section_plan ? msg_title_plan : msg_lens_window_title,
            title.c_str());
    }
    // the title in the left three quarters, the units and the designer in the last one
    const double title_bottom = label_text_in_box(label, 0.375, 0.95, 0.75, title_height);
    // notes go under the title: the drawing and its scale bar fill the rest
    constexpr double gap = 0.006;
    // Space is offered only if more than 0.03 is free under the title. With f = 0.88 and the title
    // reaching down to 0.92, notes get 0.886 to 0.914.
    if (title_bottom - f > 0.03) gr_note_room(0.01, 0.74, f + gap, title_bottom - gap);
    label_text_in_box(message_string(msg_units, unit_text(), lens.designer_name), 0.875, 0.95, 0.25,
                      1.0);
    drawing_viewport_height_scale(f);
}

void aperture_stop_symbol()
{
    const int s = lens.ast;
    // Without a valid stop surface there is nothing to mark.
    if (s < 0 || s > lens.imsnbr) return;
    drawing.arrow_suppressed = 1;
    const double r = surfaces[s].ap;
    const int type = drawing.view_type;
    if (r <= 0) {
        double g[3];
        surface_xyz_to_global(0, 0, 0, &surfaces[s], g);
        double v[3];
        // The marker goes straight to the graphics calls, which take picture coordinates, so the
        // view rotation is applied here by hand. The strokes further down go through the device
        // functions with global points.
        for (int k = 0; k < 3; ++k)
            v[k] = drawing.view_matrix[3 * k] * g[0] + drawing.view_matrix[3 * k + 1] * g[1] +
                   drawing.view_matrix[3 * k + 2] * g[2];
        if (drawing.device_kind < device_kind::dxf) {
            gr_move(v[0], v[1]);
            gr_marker(1, 1.0);
        }
        return;
    }
    // For r = 10 the jaws run from 11.5 in to 10, each closed by a bar from -0.5 to 0.5 along z,
    // and the centre cross reaches 0.5 to each side.
    const double d = 0.05 * r, e = 1.15 * r;
    const bool turned = surface_quarter_turned(s);
    // The plan normally shows only the x strokes and the plain section only the y strokes. A
    // surface turned by a quarter swaps its axes, so then both sets are drawn.
    const bool y_strokes = !(type == view_kind::section_plan && !turned);
    const bool x_strokes = !(type == view_kind::section && !turned);
    if (y_strokes) {
        const double p[2][3] = {{0, -d, 0}, {0, d, 0}};
        stop_stroke(s, p, 2);
    }
    if (x_strokes) {
        const double p[2][3] = {{-d, 0, 0}, {d, 0, 0}};
        stop_stroke(s, p, 2);
    }
    if (type != view_kind::section_side) {
        const double p[2][3] = {{0, 0, -d}, {0, 0, d}};
        stop_stroke(s, p, 2);
    }
    for (int sign : {1, -1}) {
        if (y_strokes) {
            const double jaw[2][3] = {{0, sign * e, 0}, {0, sign * r, 0}};
            const double bar[2][3] = {{0, sign * r, -d}, {0, sign * r, d}};
            stop_stroke(s, jaw, 2);
            stop_stroke(s, bar, 2);
        }
        if (x_strokes) {
            const double jaw[2][3] = {{sign * e, 0, 0}, {sign * r, 0, 0}};
            const double bar[2][3] = {{sign * r, 0, -d}, {sign * r, 0, d}};
            stop_stroke(s, jaw, 2);
            stop_stroke(s, bar, 2);
        }
    }
    if (!x_strokes) return;
    if (type >= view_kind::section_side) {
        // Steps of 5 degrees need 72 points; the 73rd falls on the first one again and closes the
        // circle.
        double circle[73][3];
        for (int k = 0; k <= 72; ++k) {
            const double a = k * 5 * M_PI / 180;
            circle[k][0] = r * std::sin(a), circle[k][1] = r * std::cos(a), circle[k][2] = 0;
        }
        stop_stroke(s, circle, 73);
    }
    if (drawing.device_kind < device_kind::dxf) gr_update(0);
}

// Draws one view on the current device. A nonzero result is left for the caller to report; 0 also
// comes back when the point store or the setup failed, because the message has then been shown
// already and drawing.setup_failed is set.
int lens_drawing_run(const lens_drawing_args& a)
{
    if (const int r = lens_surfaces_check(); r != 0) return r;
    if (const int r = ray_commands_update_lens(); r != 0) return r;
    const bool screen = drawing.device_kind < device_kind::dxf;
    if (screen) {
        if (graphics.current_n < 1) select_output_window(1, 0, 0, 0, 0);
        if (gr_window_locked()) return msg_window_locked;
    }
    const int code = a.view_code;
    const bool solid_view = code == 12 || (code == 6 && drawing.view_type == view_kind::solid);
    // Decides whether the point store is needed: for every IGES file, for the unprojected and
    // solid views, and for a redraw of one of these. It is tested before the setup, so it has to
    // work from the view code and the previous view type.
    const bool faces = drawing.device_kind == device_kind::iges || code == 4 || code == 12 ||
                       (code == 6 && drawing.view_type >= view_kind::unprojected);
    if (faces) {
        const drawing_conditions_record* dc = lens.drawing_conditions;
        // An existing store is reused if it has the arrays needed and was sized for at least as
        // many surfaces. Positive dlri or dlsp in the drawing conditions force a new one each
        // time.
        const bool rebuild =
            !point_store.points || !point_store.pens || (solid_view && !point_store.normals) ||
            point_store.surfaces < lens.imsnbr || (dc && (dc->dlri > 0 || dc->dlsp > 0));
        const int made = rebuild ? drawing_buffers_alloc(solid_view) : 0;
        if (made != 0) {
            show_error(made == msg_no_memory ? msg_point_store_failed : made);
            drawing.setup_failed = 1;
            drawing_buffers_free();
            return 0;
        }
        // The store has one row more than its limit, hence the + 1 here and the <= in the loop
        // below. Reused buffers still hold the previous drawing, so both arrays must be reset.
        std::memset(point_store.pens, 0, std::size_t(point_store.point_limit) + 1);
        if (solid_view && point_store.normals)
            for (int i = 0; i <= point_store.point_limit; ++i)
                point_store.normals[i][0] = point_store.normals[i][1] = point_store.normals[i][2] =
                    1e40;
    }
    std::string regeneration, line;
    const bool regenerate = screen && window_regeneration_line(line) &&
                            pref_on("Graphics_autoclear") && viewport_is_whole_window();
    // the window command draw_lens draws the default rays itself when its line asks for them
    if (regenerate)
        regeneration = regeneration_text(line, pref_value("Graphics_scale"),
                                         !flag_test(flag::window_handler_running));
    lens_drawing_setup(a);
    if (drawing.setup_failed) return 0;
    drawing_set_view_angles();
    compute_global_coordinates(0);
    if (!screen) {
        // an IGES file holds the faces of the solid view as those of the 3-D view
        if (drawing.device_kind == device_kind::iges && drawing.view_type == view_kind::solid)
            drawing.view_type = view_kind::unprojected;
        if (drawing.view_type == view_kind::unprojected) draw_3d_view();
        else draw_lens_section();
    } else {
        if (pref_on("Graphics_autoclear")) gr_begin(1);
        drawing.scale_bar_band = 0;
        // With labels on, the drawing gets the lower 88 percent of the height and the label block
        // the rest. The factor stays in the state, as later annotations need the same viewport.
        drawing.label_height_factor = pref_on("Graphics_labels") ? 0.88 : 1.0;
        drawing_viewport_height_scale(drawing.label_height_factor);
        if (drawing.view_type == view_kind::solid) {
            if (pref_on("Graphics_labels")) drawing_label_block();
            if (a.scale != 0) pref_value_set("Graphics_scale", a.scale);
            draw_3d_view();
        } else {
            bool automatic = true;
            if (!drawing.keep_previous) {
                int iso = 1;
                double ratio = 1;
                const double fit = drawing_fit_scale(&iso, &ratio);
                if (a.scale != 0) pref_value_set("Graphics_scale", a.scale);
                const double gs = pref_value("Graphics_scale");
                if (gs == 0) {
                    drawing.view_scale = 0.9 * fit;
                } else {
                    pref_value_set("Graphics_current_scale", gs);
                    double w = drawing.extent_h_max - drawing.extent_h_min;
                    if (!iso) w *= ratio;
                    // The window becomes 10 * gs wide, the inverse of the width / 10 stored for
                    // automatic drawings: fit 0.01, width 100 and gs 5 give 1 / 50 = 0.02.
                    drawing.view_scale = std::fabs(fit * w) / (10 * gs);
                    // A scale serves one new drawing only, so the next one is automatic again. The
                    // flag set below lets a redraw keep view_scale.
                    pref_value_set("Graphics_scale", 0);
                    drawing.user_scale_active = 1;
                    automatic = false;
                }
            } else if (!drawing.user_scale_active) {
                drawing.view_scale = 0.9 * drawing.fit_scale;
            } else {
                automatic = false;
            }
            // The label comes before drawing_view_window because it leaves its own world window
            // behind; in the other order the lens would be drawn in label coordinates.
            if (pref_on("Graphics_labels")) drawing_label_block();
            drawing.scale_bar_band = pref_on("Graphics_axes");
            drawing_view_window();
            if (pref_on("Graphics_axes")) drawing_scale_bar();
            if (automatic) {
                view_record w;
                // The width is read back from the window just set, so the stored scale is the one
                // really in use.
                gr_window(2, 2, &w);
                pref_value_set("Graphics_current_scale", (w.x1 - w.x0) / 10);
            }
            if (drawing.view_type == view_kind::unprojected) draw_3d_view();
            else draw_lens_section();
            if (drawing.mark_aperture_stop) {
                const int pen = graphics.current_pen;
                gr_pen(1);
                aperture_stop_symbol();
                gr_pen(pen);
            }
        }
        drawing_viewport_height_scale(1.0 / drawing.label_height_factor);
    }
    // Annotations are refused until this flag is set, and the early returns above leave it
    // untouched.
    flag_set(flag::lens_drawing_made);
    if (regenerate) {
        store_regeneration(regeneration, a);
        gr_window_set_title("Lens Drawing");
    }
    return 0;
}

int lens_drawing_window()
{
    // The handler serves two commands. An annotation needs a screen device and an earlier drawing,
    // as it takes over that drawing's viewport and scale.
    if (dispatcher.current_command == drawing_command::annotation) {
        if (drawing.device_kind >= device_kind::dxf) {
            show_error(msg_annotation_on_file);
            return 0;
        }
        if (!flag_test(flag::lens_drawing_made)) {
            show_error(msg_no_drawing);
            return 0;
        }
        if (graphics.current_n < 1) select_output_window(1, 0, 0, 0, 0);
        if (gr_window_locked()) return msg_window_locked;
        annotation_run();
        return 0;
    }
    lens_drawing_args a;
    const drawing_conditions_record* dc = lens.drawing_conditions;
    a.view_code = arg_integer(0, 1);
    if (!lens_drawing_view_code_known(a.view_code)) return fail(msg_view_code_unknown, a.view_code);
    a.surface_option = arg_integer(1);
    if (drawing.device_kind == device_kind::dxf || drawing.device_kind == device_kind::iges) {
        const bool dxf = drawing.device_kind == device_kind::dxf;
        // The IGES command has no argument for every surface, so its range stands one place
        // earlier than that of the DXF command.
        a.every_surface = dxf ? arg_integer(2) : 0;
        a.first = arg_integer(dxf ? 3 : 2);
        a.last = arg_integer(dxf ? 4 : 3);
        if (a.first == 0 && dc) a.first = dc->dlfs;
        if (a.last == 0 && dc) a.last = dc->dlls;
        a.lead_in_defaulted = a.lead_out_defaulted = true;
        a.shift_h_defaulted = a.shift_v_defaulted = true;
    } else {
        a.every_surface = arg_integer(2);
        a.lead_in = arg_double(3);
        a.lead_out = arg_double(4);
        a.first = arg_integer(5);
        a.last = arg_integer(6);
        a.shift_h = arg_double(7);
        a.shift_v = arg_double(8);
        a.scale = dispatcher.arg_count >= 10 ? arg_double(9) : 0.0;
        // Whether an argument was typed is kept apart from its value, so that a typed 0 shift is
        // not replaced by the drawing conditions.
        a.lead_in_defaulted = !arg_given(3);
        a.lead_out_defaulted = !arg_given(4);
        a.shift_h_defaulted = !arg_given(7);
        a.shift_v_defaulted = !arg_given(8);
    }
    return lens_drawing_run(a);
}

int cmd_draw_lens()
{
    // the window is drawn by this command: its line, as typed, draws it again
    std::string line;
    format_command_line(line, 0, true);
    history_record_current_command();
    const drawing_conditions_record* dc = lens.drawing_conditions;
    lens_drawing_args a;
    const int view = arg_integer(0), section = arg_integer(1);
    switch (view) {
    // Section 0 is the plan, 2 the side section, and any other number the plain section.
    case 0: a.view_code = section == 0 ? 2 : section == 2 ? 3 : 1; break;
    case 1: a.view_code = 5; break;
    case 2: a.view_code = 4; break;
    case 3: a.view_code = 12; break;
    default: a.view_code = 1; break;
    }
    a.lead_in = dc ? dc->dlid : 0;
    a.lead_out = dc ? dc->dlfd : 0;
    if (arg_integer(2) != 0 && dc) {
        a.first = dc->dlfs;
        a.last = dc->dlls;
    } else {
        // Without a range from the conditions, 0 means the whole lens from surface 1, not the
        // automatic start, which may skip to 2.
        a.first = arg_integer(3) == 0 ? 1 : arg_integer(3);
        a.last = arg_integer(4) == 0 ? lens.imsnbr - 1 : arg_integer(4);
    }
    a.shift_h = dc ? dc->dlxs : 0;
    a.shift_v = dc ? dc->dlys : 0;
    a.scale = arg_double(6);
    const bool rays = arg_integer(5) != 0;
    const int command = dispatcher.current_command;
    // The drawing runs as if the long command had been given, with this line published for the
    // window. The flag keeps the default rays out of the regeneration text, since the line's own
    // ray argument already decides on them. Command number, line and flag must all be put back
    // before the rays are drawn.
    dispatcher.current_command = drawing_command::lens_drawing;
    flag_set(flag::window_handler_running);
    std::string published = window_command_line_set(std::move(line));
    const int r = lens_drawing_run(a);
    window_command_line_set(std::move(published));
    flag_clear(flag::window_handler_running);
    dispatcher.current_command = command;
    if (r == 0 && rays) return draw_default_rays();
    return r;
}

int draw_lens_autodraw_window()
{
    if (const int r = select_output_window(33, 0, 0, 0, 0); r < 0) return r;
    lens_drawing_args a;
    // With every lead and shift marked as defaulted, the sheet's picture follows the drawing
    // conditions, and its view is the plain section of code 1.
    a.lead_in_defaulted = a.lead_out_defaulted = a.shift_h_defaulted = a.shift_v_defaulted = true;
    const int r = lens_drawing_run(a);
    return r != 0 ? r : draw_default_rays();
}

namespace {

bool annotation_run()
{
    // Sets up viewport, scale and window again as the last drawing had them, so that the
    // annotation lands in the same coordinates. The viewport change is undone at the end.
    drawing_viewport_height_scale(drawing.label_height_factor);
    if (!drawing.user_scale_active) drawing.view_scale = 0.9 * drawing.fit_scale;
    drawing_view_window();
    const int code = arg_integer(0);
    // A surface number outside the lens is moved to the nearest valid one, since it indexes the
    // surface table below.
    const int s = std::clamp(arg_integer(4), 0, lens.imsnbr);
    const double local[3] = {arg_double(1), arg_double(2), arg_double(3)};
    switch (code) {
    case 10: gr_marker(arg_integer(6), arg_double(8)); break;
    case 8: {
        gr_pen(-1);
        const std::string text = arg_string(5);
        // A height of zero or less keeps the current text size; the call after the message resets
        // it either way.
        if (arg_double(7) > 1e-40) gr_text_size(arg_double(7), 0, 0);
        gr_print_message(msg_annotation_text, text.c_str());
        gr_text_size(0, 0, 0);
        break;
    }
    case 9:
        // Code 9 starts a line and must come before the codes of the default branch, which draw on
        // from the current point to the new one.
        surface_point_to_global(local, &surfaces[s], drawing.current_point);
        device_begin_polyline(drawing.current_point);
        break;
    default:
        surface_point_to_global(local, &surfaces[s], drawing.next_point);
        drawing_ray_to();
        gr_update(0);
        break;
    }
    drawing_viewport_height_scale(1.0 / drawing.label_height_factor);
    return true;
}

}  // namespace
