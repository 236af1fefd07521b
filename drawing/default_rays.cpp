// The default ray fans of the lens drawing.
#include "drawing/default_rays.h"

#include <algorithm>
#include <cmath>

#include "app/graphic_output_windows.h"
#include "app/prefs_access.h"
#include "app/prefs_store.h"
#include "drawing/devices.h"
#include "drawing/drawing_state.h"
#include "drawing/lens_window.h"
#include "drawing/solid_model.h"
#include "lens/lens_data.h"
#include "lens/optimisation_services.h"
#include "lens/surface_record.h"
#include "output/graphics_context.h"
#include "raytrace/evaluation/aiming.h"
#include "raytrace/evaluation/ray_commands.h"
#include "raytrace/geometry/global_coords.h"
#include "raytrace/media/grin_path_points.h"
#include "raytrace/ray_record.h"
#include "raytrace/ray_start.h"
#include "raytrace/surface_step.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "messages/drawing.h"
#include "messages/raytrace.h"
#include "messages/shell.h"

namespace {

// The stored-ray context of the aiming, saved around a fan.
struct stored_ray_context {
    // The member initialisers take the values at construction, so declaring an object is the save.
    // It must be declared before the trr_ variables are changed.
    double fbx = trr_fbx, fby = trr_fby, fbz = trr_fbz, fxrf = trr_fxrf, fyrf = trr_fyrf;
    int32_t fds = trr_fds, fpt = trr_fpt;
    // Puts back the variables alone; the caller has to run retrace_stored_ray afterwards so that
    // reference_ray agrees with them again.
    void restore() const
    {
        trr_fbx = fbx, trr_fby = fby, trr_fbz = fbz, trr_fxrf = fxrf, trr_fyrf = fyrf;
        trr_fds = fds, trr_fpt = fpt;
    }
};

// A surface at which a drawn ray shows no corner: nothing there changes the ray.
bool plain_surface(int s)
{
    // Apart from a change of index, whatever could bend, stop or mark the ray rules the surface
    // out; draw_ray_fan then leaves out its point and the line runs straight on to the next
    // corner.
    const surface_record& r = surfaces[s];
    if (r.grptype != group_kind::none || r.gltyp == medium_kind::mirror) return false;
    if (r.hologram || r.diffractive || r.user_surface || r.eikonal_data || r.profile ||
        r.numsap > 0 || r.interferogram || r.birefringence)
        return false;
    if (r.gor != 0 || r.gsp != 0.0 || r.apchk == aperture_check::on || r.drw == 3) return false;
    // The tolerance amounts to equality of the two indices. Surface 0 has no medium before it and
    // is not plain; the test of s comes first so that s - 1 is not looked up for it.
    return s > 0 && std::fabs(drawing_index_after(s) - drawing_index_after(s - 1)) <= 1e-40;
}

// Walks the drawn surfaces from the beginning and returns the first at or after first_surface
// where a ray can begin, or -1. It uses the shared cursor of the drawing and leaves it moved.
int start_surface()
{
    drawing.cursor_surface = -1;
    while (drawing_next_surface()) {
        const int s = drawing.cursor_surface;
        if (s < drawing.first_surface) continue;
        // A hidden surface can still start the rays when it belongs to a nonsequential group, when
        // it is the marked stop, or when it is the object surface. The stop does not count if it
        // is the first surface and its thickness is negative.
        if (!drawing_surface_hidden(false) || surfaces[s].grptype == group_kind::nonsequential)
            return s;
        if (drawing.mark_aperture_stop && s == lens.ast &&
            (s != drawing.first_surface || surfaces[lens.ast].th >= 0))
            return s;
        if (s == 0 && drawing.first_surface == 0) return s;
    }
    return -1;
}

// p is in the local coordinates of surface s; the global point passes to the device through the
// shared drawing.next_point.
void draw_local(const ray_record& ray, const double* p, int s)
{
    ray_point_to_global(&ray, p, s, drawing.next_point);
    drawing_ray_to();
}

// Opens the line of a ray at p; the draw_local calls that follow extend it. The start is also kept
// as the previous arrow point, so the first segment can carry an arrow.
void begin_local(const ray_record& ray, const double* p, int s)
{
    ray_point_to_global(&ray, p, s, drawing.current_point);
    if (drawing.device_kind >= device_kind::dxf || drawing.view_type < view_kind::unprojected)
        device_begin_polyline(drawing.current_point);
    else if (drawing.view_type == view_kind::unprojected) solid_begin_at();
    const bool arrows = pref_flag(pref_key_number("Draw_ray_arrows")) != 0;
    if (arrows && !drawing.arrow_suppressed) {
        std::copy(drawing.current_point, drawing.current_point + 3, drawing.arrow_previous_point);
        drawing.arrow_has_previous = 1;
    }
}

// The trace left the points of a curved path (a gradient medium before s) in the path buffer.
bool curved_path(const ray_record& ray, int s, int start)
{
    // At the start surface itself the curved part lies before the drawing, so it does not count.
    const bool gradient_before =
        s > start && s > 0 && surfaces[s - 1].grin && surfaces[s].grptype == group_kind::none;
    // dxt holds a number of points and daux a surface number, both as doubles; above 0.5 means at
    // least 1 after rounding.
    return gradient_before || (ray.dxt > 0.5 && ray.daux > 0.5);
}

// The recorded points of the path, then the position on s. A count that is negative or does
// not fit the drawing's buffer is refused: only the end of the path is drawn.
void draw_curved_path(ray_record& ray, const grin_path_buffer& path, int s)
{
    const double count = std::round(ray.dxt);
    const int frame = int(std::lround(ray.daux));
    // The points lie in rows 1 to count, with row 0 unused, so a capacity of 100 takes at most 99
    // points. The frame must be an existing surface, since it indexes the transformation.
    const bool fits = count >= 0 && count <= drawing.outline_capacity - 1 &&
                      count <= path.capacity - 1 && frame >= 0 && frame <= lens.imsnbr;
    if (!fits && count != 0) {
        show_error(msg_curved_path_too_long, s - 1);
    } else {
        for (int k = 1; k <= int(count); ++k) draw_local(ray, path.rows[k], frame);
    }
    // The count is used up here; left standing, it would make curved_path take the next straight
    // segment for a curved one.
    ray.dxt = ray.daux = 0;
    const double p[3] = {ray.x, ray.y, ray.z};
    // A ray that failed inside the medium ends at its last recorded point, unless the points were
    // refused, when this position is all there is to draw.
    if (ray.err == 0 || !fits) draw_local(ray, p, s);
}

}  // namespace

// Aims the stored ray at the object point (xf, fp), traces a centre ray for the common end, then
// traces and draws the rays one surface at a time. The aiming context, the wavelength and the path
// buffer are global and are put back at the end, so an added early return must restore them too.
void draw_ray_fan(double fp, double xf, int nrays, double pmin, double pmax, double offset,
                  int wavelength, int x_fan)
{
    const int start = start_surface();
    // Leaves before anything is saved or changed apart from the surface cursor.
    if (start < 0 || nrays < 1) {
        device_end_polyline();
        return;
    }
    if (pmax < pmin) std::swap(pmin, pmax);
    const stored_ray_context saved;
    // the trace records the points of curved paths here while the fan is drawn
    grin_path_buffer path;
    // The trace finds the buffer through this global pointer, so the former one is kept for the
    // way out.
    grin_path_buffer* const saved_path = grin_path_points;
    grin_path_points = &path;
    trr_fbx = xf, trr_fby = fp, trr_fbz = 0, trr_fxrf = trr_fyrf = 0;
    trr_fds = trr_fpt = 0;
    if (fptmax > 0) {
        // The index found counts from 0 and trr_fpt from 1: index 2 is stored as 3. An object
        // point that is not in the list leaves both numbers 0.
        const int k = find_field_point(xf, fp, 0, 0, 0);
        if (k >= 0) trr_fds = 1, trr_fpt = k + 1;
    }
    const int saved_wav = lens.wav;
    // The inner maximum keeps the upper limit at 0 when there are no wavelengths, as clamp needs
    // limits in order.
    lens.wav = std::clamp(wavelength, 0, std::max(lens.numw - 1, 0));
    // Must follow the new object point and wavelength, because the offsets and the start of the
    // rays below are read from reference_ray.
    retrace_stored_ray();
    const ray_record& ref = reference_ray;
    // From -1 to 1 with five rays the step is 0.5; a single ray is placed at pmin, and the
    // division by zero is avoided.
    const double step = nrays >= 2 ? (pmax - pmin) / (nrays - 1) : 0.0;
    double cross = offset;
    // Except with paraxial pupil aiming, the offset counts from the reference ray's own pupil
    // position across the fan, not from zero.
    if (lens.raim != aim_mode::paraxial_pupil) cross += x_fan ? ref.fy_eff : ref.fx_eff;
    const drawing_conditions_record* dc = lens.drawing_conditions;
    const int ends = dc ? dc->dlrs : 0;
    const int last = drawing.last_ray_surface;

    ray_record proto{};
    proto.fbx = ref.fbx, proto.fby = ref.fby, proto.fbz = ref.fbz;
    proto.wvn = lens.wav;
    // the centre ray: the reference for the rays' common end
    ray_record centre = proto;
    centre.mode = trace_mode::auxiliary;
    (x_fan ? centre.fx : centre.fy) = (pmin + pmax) / 2;
    (x_fan ? centre.fy : centre.fx) = cross;
    start_ray_at_object(&centre, nullptr);
    while (centre.err == 0 && centre.sfc < last) trace_to_next_surface(&centre, nullptr);
    double L = drawing.lead_out, P = 0;
    bool equal_path = false;
    if (ends == 1 && centre.err == 0 && std::fabs(centre.m) > 1e-10) {
        // Turns the lead-out along the axis into a length along the centre ray: 10 with m = 0.8
        // gives 12.5. If the centre ray fails or runs almost across the axis, the rays end on a
        // plane instead.
        L = drawing.lead_out / centre.m;
        P = centre.pth;
        equal_path = true;
    }
    if (drawing.device_kind == device_kind::dxf) {
        dxf_comment("DRR ray command: ");
        // Successive fans go to successive layers, with 7 followed by 0.
        device.dxf_layer = (device.dxf_layer + 1) % 8;
    }
    // By default an arrow is 4 % of the height of the drawing, 2 for a height of 50; a positive
    // preference replaces it.
    drawing.arrow_length = 0.04 * (drawing.extent_v_max - drawing.extent_v_min);
    const int arrow_pref = pref_key_number("Ray_arrow_length");
    if (arrow_pref >= 0 && pref_double(arrow_pref) > 0)
        drawing.arrow_length = pref_double(arrow_pref);

    for (int i = 1; i <= nrays; ++i) {
        // Cleared for each ray, or the first arrow would be measured from the end of the ray
        // before.
        drawing.arrow_suppressed = drawing.arrow_has_previous = 0;
        ray_record ray = proto;
        ray.mode = trace_mode::path;
        (x_fan ? ray.fx : ray.fy) = std::min(pmin + (i - 1) * step, pmax);
        (x_fan ? ray.fy : ray.fx) = cross;
        start_ray_at_object(&ray, nullptr);
        // The starting values are copied now because the trace overwrites the record; one or the
        // other serves as the first point when the drawing begins at or near the object.
        const double kept[3] = {ray.dx, ray.dy, ray.dz};
        const double kept_position[3] = {ray.x, ray.y, ray.z};
        double d[3] = {ray.k, ray.l, ray.m};
        if (start > 0) transform_point_between_surfaces(d, 0, start, 0);
        bool begun = false;
        while (ray.err == 0 && ray.sfc < last) {
            trace_to_next_surface(&ray, nullptr);
            const int s = ray.sfc;
            // After these two errors there is no point on the surface to draw. With other errors
            // the ray is still drawn up to the surface, and the loop then ends.
            if (ray.err == msg_ray_object_point || ray.err == msg_ray_misses_surface) break;
            if (s < start) {
                // Keeps d as the direction in which the ray will arrive at the start surface, in
                // that surface's coordinates, which the lead-in needs.
                d[0] = ray.k, d[1] = ray.l, d[2] = ray.m;
                transform_point_between_surfaces(d, s, start, 0);
                continue;
            }
            const double p[3] = {ray.x, ray.y, ray.z};
            if (!begun) {
                if (start == 0) {
                    begin_local(ray, kept, 0);
                    if (!plain_surface(s)) draw_local(ray, p, s);
                } else if (start == 1 && lens.xarm && std::fabs(kept_position[2]) < 10000) {
                    begin_local(ray, kept_position, 0);
                    draw_local(ray, p, s);
                } else {
                    // Steps back along the ray to the plane lead_in before the start surface: with
                    // lead_in 10, p[2] = 2 and d[2] = 0.8, t is -15 and the line begins at z =
                    // -10. Steep rays, and lenses with warm set, go back by the length itself, as
                    // the division would give very long lines.
                    double t = (lens.warm || std::fabs(d[2]) < 0.5)
                                   ? -drawing.lead_in
                                   : -(drawing.lead_in + p[2]) / d[2];
                    // A ray running backwards would give a positive t, a start beyond the surface;
                    // it then begins on the surface itself.
                    t = std::min(t, 0.0);
                    const double q[3] = {p[0] + t * d[0], p[1] + t * d[1], p[2] + t * d[2]};
                    begin_local(ray, q, s);
                    draw_local(ray, p, s);
                }
                begun = true;
            } else if (curved_path(ray, s, start)) {
                // The last surface gets its point even when plain, so that the ray has a corner
                // there before its end.
                draw_curved_path(ray, path, s);
            } else if (!plain_surface(s) || s == last) {
                draw_local(ray, p, s);
            }
            if (s == last && ray.err == 0) {
                if (ends == 3 && drawing_image_surface_reached()) {
                    trace_to_next_surface(&ray, nullptr);
                    if (ray.err != msg_ray_misses_surface) {
                        const double e[3] = {ray.x, ray.y, ray.z};
                        draw_local(ray, e, ray.sfc);
                    }
                } else if (ends != 2) {
                    double t;
                    // Equal path: with P = 100, L = 12.5 and a ray path of 101, t is 11.5, so the
                    // rays finish on a common wavefront. Otherwise t leads to the plane z = L in
                    // the last surface's coordinates, or is 0 for a ray almost parallel to it.
                    if (equal_path) t = (P + L) - ray.pth;
                    else t = std::fabs(ray.m) <= 1e-10 ? 0.0 : (L - ray.z) / ray.m;
                    if (s < lens.imsnbr) {
                        // A copy is traced one surface further to learn the sign of travel; when t
                        // points the other way, as can happen after a mirror, it is reversed. The
                        // image surface has no next one, hence the test.
                        ray_record copy = ray;
                        trace_to_next_surface(&copy, nullptr);
                        if (copy.err != msg_ray_misses_surface && (t < 0) != (copy.step < 0) &&
                            t != 0)
                            t = -t;
                    }
                    const double e[3] = {ray.x + t * ray.k, ray.y + t * ray.l, ray.z + t * ray.m};
                    draw_local(ray, e, s);
                }
                break;
            }
        }
        // A ray that failed before the start surface opened no line.
        if (begun) device_end_polyline();
    }
    device_end_polyline();
    lens.wav = saved_wav;
    // The global pointer is put back before the local buffer is released, so it does not point at
    // freed rows.
    grin_path_points = saved_path;
    grin_path_release(&path);
    saved.restore();
    // Runs last, with the old wavelength and context in place, so that reference_ray is again the
    // one the caller had aimed.
    retrace_stored_ray();
}

int draw_default_rays()
{
    if (!flag_test(flag::lens_drawing_made)) return msg_no_drawing;
    if (const int r = ray_commands_update_lens(); r != 0) return r;
    const bool screen = drawing.device_kind < device_kind::dxf;
    // The window lock concerns the screen alone; file devices draw regardless. A lens without fans
    // is not an error and returns 0.
    if (screen && gr_window_locked()) return msg_window_locked;
    const drawing_conditions_record* dc = lens.drawing_conditions;
    if (!dc || !dc->fans) return 0;
    for (int f = 0; f < std::min(dc->dlnf, dc->fans_allocated); ++f) {
        const drawing_ray_fan& fan = dc->fans[f];
        if (fan.dlnr < 1 || (fan.dlcf != 0 && fan.dlcf != lens.cfg)) continue;
        // Wavelengths count from 1 in the fan and from 0 in the trace: 3 becomes 2. A number
        // outside the lens's list falls back to the current wavelength.
        const int w = fan.dlwn >= 1 && fan.dlwn <= lens.numw ? fan.dlwn - 1 : lens.wav;
        draw_ray_fan_on_device(fan.dlfp, fan.dlxf, fan.dlnr, fan.dlmn, fan.dlmx, fan.dlos, w,
                               fan.dlyf ? 0 : 1);
    }
    return 0;
}

// Sets up the output around one fan: file devices need nothing more, while flat screen views need
// their pen, scale and window set.
void draw_ray_fan_on_device(double fp, double xf, int nrays, double pmin, double pmax,
                            double offset, int wavelength, int x_fan)
{
    auto fan_once = [&] { draw_ray_fan(fp, xf, nrays, pmin, pmax, offset, wavelength, x_fan); };
    if (drawing.device_kind >= device_kind::dxf) {
        fan_once();
    } else if (drawing.view_type != view_kind::solid) {
        gr_pen(-1);
        drawing_viewport_height_scale(drawing.label_height_factor);
        drawing_view_window();
        fan_once();
        // The reciprocal undoes the scaling above, 2 after 0.5; without it the factor would build
        // up from fan to fan.
        drawing_viewport_height_scale(1.0 / drawing.label_height_factor);
    } else {
        gr_pen(-1);
        // The end is called only after a successful begin; otherwise the fan is left out.
        if (solid_rays_begin()) {
            fan_once();
            solid_rays_end();
        }
    }
}
