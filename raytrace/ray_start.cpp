/*
 * Gives a ray its position, direction and first path lengths in front of surface 1, from an object
 * point and a pupil point. The object start resets the record, places the object point, and then
 * picks one of several aiming methods by lens settings, aperture and trace mode; start_path
 * finally turns the step into optical path. Explicit and extended-aperture starts set the
 * direction themselves and begin with zero path. The object point, its normal, the reciprocal
 * distance and the differential flag are left in thread-local variables. For many rays, one fully
 * started lead ray supplies the values that later rays of the same object point and mode reuse.
 */
#include "raytrace/ray_start.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "lens/surface_record.h"
#include "raytrace/plane_start.h"
#include "raytrace/aiming_scale.h"
#include "raytrace/backward_trace.h"
#include "raytrace/decenter_tilt.h"
#include "numeric/loop_hints.h"
#include "numeric/rotation.h"
#include "raytrace/geometry/sag_normal.h"
#include "raytrace/ray_record.h"
#include "raytrace/trace_state.h"
#include "raytrace/wide_angle_start.h"
#include "runtime/dispatch.h"
#include "messages/raytrace.h"
#include "defs/raytrace.h"

// While this is set, an object start leaves the ray's own ep_map and xp_map as they are instead of
// copying them from the reference ray; the single-ray listing command clears them regardless.
uint8_t tracing_reference = 0;
constinit thread_local uint8_t differential_trace_flag = 0;
constinit thread_local double object_distance_reciprocal = 0.0;
constinit thread_local double object_point[3] = {0, 0, 0};
constinit thread_local double object_normal[3] = {0, 0, 1};

namespace {

// The single-ray listing command starts its rays without the reference ray's pupil maps and offsets.
constexpr int single_ray_listing_command = cmd::trace_ray_object;

// Resets what a previous trace may have left in the record. The mode, wavelength, field and pupil
// values are not set here, and mode is read below, so the caller must have filled them in first.
void common_initialisation(ray_record* ray, const surface_record& obj, const ray_record* ref,
                           bool explicit_start)
{
    ray->sfc = 0;
    ray->reversed = 0;
    ray->in_group = 0;
    ray->err = 0;
    ray->rnr = ray->rnl = obj.rn;
    ray->grp_member = -1;
    ray->grp_last = 0;
    ray->channel = ray->medium_state = ray->medium_entry = ray->rod_state = 0;
    ray->kind = wave_kind::isotropic;
    ray->cmode = 0;
    ray->nloc = 1.0;
    ray->medr = ray->medl = nullptr;
    ray->wgt = 1.0;
    ray->eff = 1.0;
    ray->opd = 0.0;
    ray->fx_eff = ray->fy_eff = 0.0;
    ray->gamma = 0.0;
    if (explicit_start) {
        ray->ep_map = ray->xp_map = 0;
    } else if (dispatcher.current_command == single_ray_listing_command) {
        ray->ep_map = ray->xp_map = 0;
    } else if (!tracing_reference) {
        // Ordinary rays take over the pupil map settings of the reference ray they belong to, with
        // the global reference_ray standing in when the caller passes none.
        const ray_record& r = ref ? *ref : reference_ray;
        ray->ep_map = r.ep_map;
        ray->xp_map = r.xp_map;
    }
    const int mode = ray->mode;
    // Spot rays are checked even when lens.apck is off. Printed, relative, path and operand rays
    // follow lens.apck, and the remaining modes pass without a check.
    const bool off = mode == trace_mode::reference || mode == trace_mode::reference_derivatives ||
                     mode == trace_mode::reference_aimed || mode == trace_mode::auxiliary ||
                     (mode != trace_mode::spot && !lens.apck);
    ray->check_ap = off ? 0 : 1;
}

// Tells whether the height of the surface has to be computed. The conic constant is not tested,
// since it acts through its product with the curvature and changes nothing on a flat surface.
bool surface_is_curved(const surface_record& s)
{
    return s.cv != 0.0 || s.cvx != 0.0 || s.asphere || s.spline || s.user_surface;
}

// The object point on the object surface and out of its decentred frame; false when the point
// cannot be placed on a curved object surface.
bool place_object_point(ray_record* ray, const surface_record& obj, double p[3], bool turn_normal)
{
    // The axial normal holds for a flat object, and also for a point given with its own nonzero z,
    // which is taken as it stands and not moved onto the surface.
    double n[3] = {0, 0, 1};
    if (p[2] == 0.0 && surface_is_curved(obj)) {
        sag_normal_result r{};
        surface_sag_normal(&obj, p[0], p[1], &r);
        if (r.outside) {
            set_ray_error(ray, msg_ray_object_point);
            return false;
        }
        p[2] = r.z;
        n[0] = r.nx;
        n[1] = r.ny;
        n[2] = r.nz;
    }
    // These copies are made before the decentre is taken out, so object_point stays in the object
    // surface's own frame while p goes on to the caller in the outer frame. object_normal is
    // turned afterwards if the caller asks for it.
    for (int i = 0; i < 3; ++i) {
        object_point[i] = p[i];
        object_normal[i] = n[i];
    }
    if (ray->mode == trace_mode::path) {
        ray->dx = p[0];
        ray->dy = p[1];
        ray->dz = p[2];
    }
    if (obj.decenter) {
        dt_point_out_of_frame(obj.decenter, &p[0], &p[1], &p[2]);
        if (turn_normal && obj.decenter->rotation_kind != 0)
            dt_rotate_point(obj.decenter, &object_normal[0], &object_normal[1], &object_normal[2]);
    }
    return true;
}

// Needs rnr, wvn and step to be set. The step is a difference of distances, so the path begins
// near zero even for a far object: index 1.5 and step 0.2 give pth 0.3. Without an index table the
// index counts as 1 and the chromatic path as 0.
void start_path(ray_record* ray)
{
    ray->pth = start_optical_path(ray->rnr, ray->wvn, ray->step);
    ray->cpth = start_chromatic_path(ray->rnr, ray->step);
}

// Opening of the explicit and the extended-aperture start: the differential road is off until
// the ray has started, and without a lens the ray misses. Returns the object surface, or null.
const surface_record* begin_ray_start(ray_record* ray)
{
    differential_trace_flag = 0;
    if (!surfaces) {
        set_ray_error(ray, msg_ray_misses_surface);
        return nullptr;
    }
    return &surfaces[0];
}

}  // namespace

// Reads the direction from fx, fy and ep_y and writes it back there normalised, so the record then
// shows the direction really traced. Components 0, 3, 4 have squared length 25 and become 0, 0.6,
// 0.8.
void start_ray_explicit(ray_record* ray)
{
    const surface_record* object_surface = begin_ray_start(ray);
    if (!object_surface) return;
    const surface_record& obj = *object_surface;
    common_initialisation(ray, obj, nullptr, true);
    double p[3] = {ray->fbx, ray->fby, ray->fbz};
    if (!place_object_point(ray, obj, p, true)) return;
    double k = ray->fx, l = ray->fy, m = ray->ep_y;
    const double len2 = k * k + l * l + m * m;
    // Written as a negated comparison so that a NaN length also lands here; a plain "less than"
    // would let it through to the division.
    if (!(len2 >= 1e-40)) {
        // A zero (or unusable) direction is taken along the axis.
        k = l = 0.0;
        m = 1.0;
    } else if (std::fabs(len2 - 1.0) > 1e-40) {
        const double inv = 1.0 / std::sqrt(len2);
        k *= inv;
        l *= inv;
        m *= inv;
    }
    ray->fx = ray->k = k;
    ray->fy = ray->l = l;
    ray->ep_y = ray->m = m;
    ray->x = p[0];
    ray->y = p[1];
    // Heights are counted from the vertex of surface 1, obj.th beyond the object vertex: with th
    // 100 and an object point at z 2 the ray starts at z -98, and the reciprocal distance below is
    // 1/98.
    ray->z = p[2] - obj.th;
    ray->step = ray->pth = ray->cpth = 0.0;
    const double d = obj.th - p[2];
    object_distance_reciprocal = d != 0.0 ? 1.0 / d : 0.0;
}

namespace {

// Object distances from this value on count as infinite: the wide-angle start then works from
// field angles, and telecentric aiming is switched off.
constexpr double infinite_object = 1e8;

// Bounds of the entrance-pupil sphere about the object point (aiming on the sphere of radius D
// through the pupil centre (cx, cy), pupil radius R), in the coordinates of the pupil plane.
struct pupil_sphere {
    // (a, b, s) is the unit vector from the object point towards the pupil centre, and c is minus
    // the reciprocal of their distance, with its sign following D. For D 100 and both points on
    // the axis, a and b are 0, s is 1 and c is -0.01.
    double a, b, s, c;
    double xlo, xhi, ylo, yhi;
};

// Finds where the lines from the object point to the two pupil edges, +R and -R from the centre,
// cut the sphere. The value g is the squared ratio of edge distance to centre distance. For D 100,
// R 10 on the axis g is 1.01, so the bounds are -9.95 and 9.95, slightly inside the flat pupil.
void sphere_bound_pair(double c, double q, double ab, double R, double& lo, double& hi)
{
    double e = q - 2 * ab * R;
    // A negative value under the root is replaced by 1, which keeps both the root and the division
    // by it defined.
    double g = c * e + 1;
    if (g < 0) g = 1;
    double sg = std::sqrt(g);
    const double v1 = (R + ab * e / (sg + 1)) / sg;
    e = q + 2 * ab * R;
    g = c * e + 1;
    if (g < 0) g = 1;
    sg = std::sqrt(g);
    const double v2 = -(R - ab * e / (sg + 1)) / sg;
    // Sorted so that callers can map pupil fractions from lo to hi without caring which edge gave
    // which value.
    lo = std::min(v1, v2);
    hi = std::max(v1, v2);
}

// D is the axial distance from the object point to the pupil plane and must not be 0. The callers
// deal with that case first: they report a miss, skip the step or put a huge distance in its
// place.
pupil_sphere make_pupil_sphere(double D, double cx, double cy, double px, double py, double R)
{
    pupil_sphere ps{};
    const double w = 1.0 / D;
    double a = (cx - px) * w, b = (cy - py) * w;
    const double s = 1.0 / std::sqrt(a * a + b * b + 1);
    a *= s;
    b *= s;
    ps.a = a;
    ps.b = b;
    ps.s = s;
    ps.c = -s * w;
    const double q = ps.c * R * R;
    sphere_bound_pair(ps.c, q, b, R, ps.ylo, ps.yhi);
    sphere_bound_pair(ps.c, q, a, R, ps.xlo, ps.xhi);
    return ps;
}

// Distance from P to the start point (x, y, 0) minus the distance from P to the vertex, formed
// without cancellation.
double start_point_offset(double u, const double p[3], double x, double y)
{
    const double ax = -u * p[0], ay = -u * p[1];
    return start_point_offset_from(ax, ay, std::sqrt(ax * ax + ay * ay + 1.0), u, x, y);
}

// Fractional pupil coordinates mapped through the pupil-bounds row of the ray's wavelength.
void map_through_bounds(const ray_record& r, int wvn, double& fx, double& fy)
{
    // Without bounds the fractions stay as they are. With them -1 goes to the low bound and 1 to
    // the high one: for bounds -0.8 and 1.0 a fraction of 0 becomes 0.1.
    if (!r.pupil_bounds) return;
    const double* b = r.pupil_bounds + 5 * wvn;
    fx = (fx + 1) * (b[1] - b[0]) / 2 + b[0];
    fy = (fy + 1) * (b[3] - b[2]) / 2 + b[2];
}

bool reference_mode(int mode)
{
    return mode == trace_mode::reference || mode == trace_mode::reference_derivatives ||
           mode == trace_mode::reference_aimed;
}

// The astigmatic point source on the axis: y diverges from the object point, x from a point sasd
// further along the axis. False when the ray failed.
bool numerical_aperture_source(ray_record* ray, double th0, double d, double u)
{
    const surface_record& obj = surfaces[0];
    const double n = obj.rn ? obj.rn[0] : 1.0;
    const double ratio = lens.nao / n;
    // The aperture divided by the index is the sine of the cone's half angle; ratios beyond 1 are
    // held at a right angle because asin would give NaN.
    const double theta = ratio >= 1    ? 1.5707963267948966
                         : ratio <= -1 ? -1.5707963267948966
                                       : std::asin(ratio);
    const double tn = std::tan(std::fabs(theta));
    const double fx = ray->fx, fy = ray->fy, sasd = lens.sasd;
    double k, l, ex, ey;
    // Small apertures space the rays evenly in the tangent of the angle, larger ones in the sine.
    // With nao 0.5 in air both give K 0.5 at the pupil edge, but at fx 0.5 the tangent form gives
    // 0.277 and the sine form 0.25.
    if (std::fabs(lens.marginal_height_1) < 0.1 * std::fabs(th0) || lens.epxy) {
        const double q = std::sqrt((fx * fx + fy * fy) * tn * tn + 1);
        k = tn * fx / q;
        l = tn * fy / q;
        ex = sasd * tn * fx;
        ey = sasd * tn * fy;
    } else {
        const double sn = std::sin(std::fabs(theta));
        const double sx = (fx * sn) * (fx * sn), sy = (fy * sn) * (fy * sn);
        // A component that reaches a right angle would divide by zero in the tangents below, so
        // the ray fails here.
        if (1 - sx < 1e-40 || 1 - sy < 1e-40) {
            set_ray_error(ray, msg_ray_misses_surface);
            return false;
        }
        const double Q = std::sqrt(sx / (1 - sx) + sy / (1 - sy) + 1);
        const double tx = sn * fx / std::sqrt(1 - sx), ty = sn * fy / std::sqrt(1 - sy);
        k = tx / Q;
        l = ty / Q;
        ex = sasd * tx;
        ey = sasd * ty;
    }
    double m = std::sqrt(1 - k * k - l * l);
    // ex is sasd times the x slope, so x is the slope times (d - sasd) while y uses d; that is
    // what sets the two sources apart. m must still be positive here, as its sign is turned
    // further down.
    const double x = (k / m) * d - ex, y = (l / m) * d;
    const double ax = u * ex, bx = u * x + ax, by = u * y;
    double offset =
        ((bx + ax) * x + by * y) / (std::sqrt(ax * ax + 1) + std::sqrt(bx * bx + by * by + 1)) -
        (ex * (ex / sasd)) / (std::sqrt((ey / sasd) * (ey / sasd) + 1) +
                              std::sqrt((ex / sasd) * (ex / sasd) + (ey / sasd) * (ey / sasd) + 1));
    if ((d >= 0 && th0 < 0) || (d < 0 && th0 > 0)) {
        m = -m;
        offset = -offset;
    }
    ray->k = k;
    ray->l = l;
    ray->m = m;
    ray->x = x;
    ray->y = y;
    ray->z = 0.0;
    ray->step = offset;
    if (ray->mode == trace_mode::reference || ray->mode == trace_mode::reference_derivatives) {
        ray->fx_eff = ray->fx;
        ray->fy_eff = ray->fy;
    }
    return true;
}

// Object space telecentric, finite object: the rays of every object point leave parallel to the
// axis about the chief ray.
void telecentric_start(ray_record* ray, const double p[3], double th0, double d, double u)
{
    double e = lens.ebr;
    // Scaling the height by d / th0 keeps the cone angle the same for object points at different
    // depths: with th0 100 and a point at z 10, d is 90 and the height is 0.9 ebr, so height over
    // distance stays ebr / th0.
    if (std::fabs(th0) >= 1e-40 && std::fabs(d / th0 - 1) >= 1e-40) e = (d / th0) * lens.ebr;
    e = std::fabs(e);
    if (u < 0) e = -e;
    double rad = u * u * e * e + 1;
    if (rad < 0) rad = 1;
    // Turns the height on a flat pupil into one on a sphere about the object point, so that u
    // times it is a sine. For u 0.01 and height 10 it becomes 9.95, and the edge ray has K 0.0995.
    e = e / std::sqrt(rad);
    const double lo = std::min(-e, e), hi = std::max(-e, e);
    const double X = (hi - lo) * (ray->fx + 1) / 2 + lo, Y = (hi - lo) * (ray->fy + 1) / 2 + lo;
    ray->k = u * X;
    ray->l = u * Y;
    double mr = 1 - u * u * (X * X + Y * Y);
    if (mr < 0) mr = 1;
    ray->m = std::sqrt(mr);
    // Equals d / M - d, the extra length of the slanted ray over the straight one, written so that
    // two nearly equal numbers are not subtracted.
    ray->step = u * (X * X + Y * Y) / ((ray->m + 1) * ray->m);
    ray->x = X + ray->step * ray->k + p[0];
    ray->y = Y + ray->step * ray->l + p[1];
    ray->z = 0.0;
    if (ray->mode == trace_mode::reference || ray->mode == trace_mode::reference_derivatives)
        ray->fx_eff = ray->fy_eff = 0.0;
}

// Aiming on the entrance-pupil sphere (large apertures). False when the ray failed.
bool pupil_sphere_start(ray_record* ray, const ray_record& r, const double p[3], double d, double u,
                        bool listing)
{
    const double ebr_eff = lens.marginal_height_1, obh_eff = lens.chief_height_1;
    double D, cx = 0, cy = 0, R;
    // Here the pupil is the paraxial entrance pupil, centred on the axis. Otherwise it is a circle
    // in the tangent plane of surface 1, centred on the paraxial target of the reference ray.
    const bool paraxial_centre = listing || lens.raim == aim_mode::paraxial_pupil;
    if (paraxial_centre) {
        D = lens.entrance_pupil_position + d;
        R = std::fabs(lens.entrance_pupil_radius);
    } else {
        D = d;
        cx = obh_eff * r.fbx + ebr_eff * r.fx;
        cy = obh_eff * r.fby + ebr_eff * r.fy;
        R = std::fabs(ebr_eff);
    }
    if (D == 0.0) {
        set_ray_error(ray, msg_ray_misses_surface);
        return false;
    }
    const pupil_sphere ps = make_pupil_sphere(D, cx, cy, p[0], p[1], R);
    // Local copies are mapped, so the record keeps the pupil point that was asked for.
    double fx = ray->fx, fy = ray->fy;
    if (lens.raim == aim_mode::pupil_bounds && !reference_mode(ray->mode))
        map_through_bounds(r, ray->wvn, fx, fy);
    const double X = (fx + 1) / 2 * (ps.xhi - ps.xlo) + ps.xlo;
    const double Y = (fy + 1) / 2 * (ps.yhi - ps.ylo) + ps.ylo;
    const double c = ps.c, h = (c * X - 2 * ps.a) * X + (c * Y - 2 * ps.b) * Y;
    // X and Y are offsets from the pupil centre on the sphere; subtracting c times them tilts the
    // central direction towards that point, and M below completes the unit vector.
    ray->k = ps.a - c * X;
    ray->l = ps.b - c * Y;
    double mr = ps.s * ps.s - c * h;
    if (mr < 0) mr = 1;
    ray->m = std::sqrt(mr);
    // The point on the sphere lies h / (M + s) away from the pupil plane in z; t is the length
    // along the ray that brings it back into that plane.
    const double t = -(h / (ray->m + ps.s)) / ray->m;
    double x = X + t * ray->k, y = Y + t * ray->l;
    // The paraxial pupil lies entrance_pupil_position from surface 1, so the ray is carried back
    // to the tangent plane: with position 20 and K / M 0.1, x drops by 2. In the other case the
    // plane is already right and the centre is added.
    if (paraxial_centre) {
        x -= lens.entrance_pupil_position * ray->k / ray->m;
        y -= lens.entrance_pupil_position * ray->l / ray->m;
    } else {
        x += cx;
        y += cy;
    }
    ray->x = x;
    ray->y = y;
    ray->z = 0.0;
    ray->step = start_point_offset(u, p, x, y);
    return true;
}

// Gathers what the start formula needs apart from the pupil point, so that single starts and
// starts of whole blocks go through the same arithmetic. The bounds row depends on wvn, so a setup
// serves one wavelength.
plane_start_setup plane_start_setup_of(const ray_record& r, double fbx, double fby, int wvn,
                                       int mode, const double p[3], double th0, double d, double u,
                                       bool listing)
{
    plane_start_setup s{};
    const double ebr_eff = lens.marginal_height_1, obh_eff = lens.chief_height_1;
    s.mapped =
        lens.raim == aim_mode::pupil_bounds && !listing && !reference_mode(mode) && r.pupil_bounds;
    for (int i = 0; i < 4; ++i) s.b[i] = s.mapped ? r.pupil_bounds[5 * wvn + i] : 0.0;
    s.x0 = obh_eff * fbx;
    s.y0 = obh_eff * fby;
    s.ebr = ebr_eff;
    // The aimed reference mode does get the reference offset, although it is left out of the
    // bounds mapping above; the two conditions differ on purpose of mode and must not be merged.
    s.has_ref = !listing && mode != trace_mode::reference &&
                mode != trace_mode::reference_derivatives && lens.raim != aim_mode::paraxial_pupil;
    s.dx_ref = ebr_eff * r.fx;
    s.dy_ref = ebr_eff * r.fy;
    s.u = u;
    s.p0 = p[0];
    s.p1 = p[1];
    s.ax = -u * p[0];
    s.ay = -u * p[1];
    s.root_a = std::sqrt(s.ax * s.ax + s.ay * s.ay + 1.0);
    // Negative when the object point has passed to the other side of surface 1: with th0 10 and a
    // point at z 12, d is -2, and the ray runs back to the plane with negative M.
    s.sign = (d >= 0 && th0 < 0) || (d < 0 && th0 > 0) ? -1.0 : 1.0;
    return s;
}

// The paraxial-plane start: the ray from the object point to its paraxial target on the tangent
// plane of surface 1.
void paraxial_plane_start(ray_record* ray, const ray_record& r, const double p[3], double th0,
                          double d, double u, bool listing)
{
    const int mode = ray->mode;
    const double ebr_eff = lens.marginal_height_1, obh_eff = lens.chief_height_1;
    const plane_start_point s =
        plane_start_setup_of(r, ray->fbx, ray->fby, ray->wvn, mode, p, th0, d, u, listing)
            .at(ray->fx, ray->fy);
    ray->k = s.k;
    ray->l = s.l;
    ray->m = s.m;
    ray->x = s.x;
    ray->y = s.y;
    ray->z = 0.0;
    ray->step = s.step;
    if (mode != trace_mode::reference && mode != trace_mode::reference_derivatives) return;
    // Effective pupil coordinates of a reference ray: where it passes the entrance-pupil sphere.
    if (std::fabs(ebr_eff) < 0.1 * std::fabs(th0) || lens.epxy) {
        ray->fx_eff = lens.raim != aim_mode::paraxial_pupil ? 0.0 : ray->fx;
        ray->fy_eff = lens.raim != aim_mode::paraxial_pupil ? 0.0 : ray->fy;
        return;
    }
    double D, cx = 0, cy = 0, R;
    if (lens.raim == aim_mode::paraxial_pupil) {
        D = lens.entrance_pupil_position + d;
        R = std::fabs(lens.entrance_pupil_radius);
    } else {
        D = d;
        cx = obh_eff * ray->fbx + ebr_eff * ray->fx;
        cy = obh_eff * ray->fby + ebr_eff * ray->fy;
        R = std::fabs(ebr_eff);
    }
    // The ray already has a usable start, so a zero distance does not fail it; the huge value
    // merely keeps the sphere defined.
    if (D == 0.0) D = 1e20;
    const pupil_sphere ps = make_pupil_sphere(D, cx, cy, p[0], p[1], R);
    // As c is minus the reciprocal distance, this follows the ray from the object point out to the
    // sphere. In the other aiming modes the ray goes through the centre by construction, so its
    // offset is 0.
    const double Xp = lens.raim == aim_mode::paraxial_pupil ? p[0] - ray->k / ps.c : 0.0;
    const double Yp = lens.raim == aim_mode::paraxial_pupil ? p[1] - ray->l / ps.c : 0.0;
    // Inverts the mapping from fractions to bounds: for bounds -4 and 6 an offset of 1 gives 0 and
    // an offset of 6 gives 1. Bounds that coincide give 0 instead of a division by zero.
    ray->fx_eff =
        std::fabs(ps.xlo - ps.xhi) < 1e-40 ? 0.0 : (ps.xlo + ps.xhi - 2 * Xp) / (ps.xlo - ps.xhi);
    ray->fy_eff =
        std::fabs(ps.ylo - ps.yhi) < 1e-40 ? 0.0 : (ps.ylo + ps.yhi - 2 * Yp) / (ps.ylo - ps.yhi);
}

// Effective pupil coordinates that a wide-angle start leaves for the reference modes.
void wide_effective_pupil(ray_record* ray, double px, double py)
{
    // The values are left in the image result fields dx and dxt; with lens.warm 2 they also
    // replace the ray's own pupil fractions.
    ray->dx = px;
    ray->dxt = py;
    if (lens.warm == 2) {
        ray->fx = px;
        ray->fy = py;
    }
}

}  // namespace

// Divides the smaller magnitude by the larger, so the quotient stays within 1. Unlike std::atan2
// it returns 0 for y 0 even when x is negative. For y 1 and x -1 it takes pi / 4 and reflects it
// to 3 pi / 4.
double atan2_safe(double y, double x)
{
    if (y == 0.0) return 0.0;
    const double ax = std::fabs(x), ay = std::fabs(y);
    double a;
    if (ay > ax) {
        a = 1.5707963267948966 - std::atan(ax / ay);
        if (x < 0) a = 1.5707963267948966 + std::atan(ax / ay);
    } else {
        a = std::atan(ay / ax);
        if (x < 0) a = 3.141592653589793 - a;
    }
    return y < 0 ? -a : a;
}

void angles_to_direction_cosines(double ax, double ay, double* k, double* l, double* m)
{
    // K, L and M are in the ratio of the two tangents to 1. The larger angle is handled as the
    // major one, y on a tie, and decides whether the ray runs backwards.
    const bool y_major = std::fabs(ay) >= std::fabs(ax);
    const double major = y_major ? ay : ax, minor = y_major ? ax : ay;
    double major_c, minor_c, mc;
    constexpr double half_pi = 1.5707963267948966, quarter_pi = 0.7853981633974483;
    if (ax == 0.0 && ay == 0.0) {
        *k = *l = 0.0;
        *m = 1.0;
        return;
    }
    double tm, tn;
    bool backward;
    if (minor != 0.0) {
        tm = std::tan(major);
        tn = std::tan(minor);
        backward = std::fabs(major) > half_pi;
        // The common factor s turns negative for a backward ray, so the minor tangent is negated
        // beforehand to keep the sign of its angle. The major tangent has already changed sign by
        // passing the right angle.
        if (backward && std::fabs(minor) < half_pi) tn = -tn;
    } else if (std::fabs(major) > quarter_pi && std::fabs(major) < 3 * quarter_pi) {
        // Between 45 and 135 degrees the cotangent is used, since the tangent grows without limit
        // at a right angle: there T is 0, the major cosine 1 and M 0. In this branch backward
        // carries the sign of the angle, not the sense of M.
        const double T = major > -half_pi ? std::tan(half_pi - major) : -std::tan(major + half_pi);
        backward = major < 0;
        double s = 1.0 / std::sqrt(T * T + 1);
        if (backward) s = -s;
        major_c = s;
        mc = s * T;
        minor_c = 0.0;
        *k = y_major ? minor_c : major_c;
        *l = y_major ? major_c : minor_c;
        *m = mc;
        return;
    } else {
        tm = std::tan(major);
        tn = 0.0;
        backward = std::fabs(major) > half_pi;
    }
    double s = 1.0 / std::sqrt(tm * tm + tn * tn + 1);
    if (backward) s = -s;
    minor_c = s * tn;
    major_c = s * tm;
    mc = s;
    *k = y_major ? minor_c : major_c;
    *l = y_major ? major_c : minor_c;
    *m = mc;
}

// Aims by angle about the object normal instead of at a pupil, so cones wider than a flat pupil
// allows can be started. place_object_point must come first, because it supplies the normal,
// already turned with the decentre.
void start_ray_extended_aperture(ray_record* ray, const ray_record* ref)
{
    const surface_record* object_surface = begin_ray_start(ray);
    if (!object_surface) return;
    const surface_record& obj = *object_surface;
    common_initialisation(ray, obj, ref, false);
    double p[3] = {lens.obh * ray->fbx, lens.obh * ray->fby, lens.obh * ray->fbz};
    if (!place_object_point(ray, obj, p, true)) return;
    double A, B;
    tilt_angles_from_direction(object_normal[0], object_normal[1], object_normal[2], &A, &B);
    // Angles are added in degrees and then converted. The pupil x enters with a minus sign because
    // K is -sin B: with both tilts 0, xaba 30 and fx 1, B is -30 degrees and K is 0.5.
    A = (A + lens.xaba * ray->fy) * 0.017453292519943295;
    B = (B - lens.xaba * ray->fx) * 0.017453292519943295;
    const double sa = A == 0.0 ? 0.0 : std::sin(A), ca = A == 0.0 ? 1.0 : std::cos(A);
    const double sb = B == 0.0 ? 0.0 : std::sin(B), cb = B == 0.0 ? 1.0 : std::cos(B);
    ray->k = -sb;
    ray->l = cb * sa;
    ray->m = cb * ca;
    ray->x = p[0];
    ray->y = p[1];
    ray->z = p[2] - obj.th;
    ray->step = ray->pth = ray->cpth = 0.0;
    const double d = obj.th - p[2];
    object_distance_reciprocal = d != 0.0 ? 1.0 / d : 0.0;
}

namespace {

// start_ray_at_object; road, when given, receives what the start shares with the rays of the
// same object point and mode, and the result is true, when the ray took the paraxial-plane
// start from an object point found (nothing else of the start then depends on the ray).
bool start_at_object(ray_record* ray, const ray_record* ref, plane_road* road)
{
    if (lens.xarm) {
        start_ray_extended_aperture(ray, ref);
        if (ray->mode == trace_mode::reference || ray->mode == trace_mode::reference_derivatives) {
            ray->fx_eff = ray->fx;
            ray->fy_eff = ray->fy;
        }
        return false;
    }
    // Starts from the lens setting; the astigmatic source, telecentric and pupil-sphere starts
    // below switch it off again.
    differential_trace_flag = lens.plain_lens;
    if (!surfaces) {
        set_ray_error(ray, msg_ray_misses_surface);
        return false;
    }
    const surface_record& obj = surfaces[0];
    common_initialisation(ray, obj, ref, false);
    const ray_record& r = ref ? *ref : reference_ray;
    const double th0 = obj.th;
    const int mode = ray->mode;
    const bool wide = lens.warm && aim_scale_valid && lens.rfs >= 2;

    if (wide && th0 >= infinite_object) {
        // Object at infinity, wide-angle aiming: the field angles give the direction.
        const double afx = lens.ang * ray->fbx, afy = lens.ang * ray->fby;
        object_normal[0] = object_normal[1] = 0.0;
        object_normal[2] = 1.0;
        object_point[0] = std::fabs(afx) >= 1.5707963267948966 ? 0.0 : -std::tan(afx) * th0;
        object_point[1] = std::fabs(afy) >= 1.5707963267948966 ? 0.0 : -std::tan(afy) * th0;
        object_point[2] = 0.0;
        object_distance_reciprocal = 1.0 / th0;
        // The calls with -1 and +1 form a pair around the wide-angle start; after a failed first
        // call the second is not made.
        if (reverse_skip_links(-1) != 0) {
            set_ray_error(ray, msg_ray_misses_surface);
            return false;
        }
        angles_to_direction_cosines(afx, afy, &ray->k, &ray->l, &ray->m);
        wide_start_infinite(ray, ref);
        reverse_skip_links(+1);
        if (reference_mode(mode)) {
            double px = ray->fx, py = ray->fy;
            // Follows the ray to z 0, takes off the chief-ray height and divides by the marginal
            // height. A ray with almost no M, or a zero marginal height, keeps its requested
            // fractions.
            if (std::fabs(ray->m) >= 1e-40 && lens.marginal_height_1 != 0.0) {
                const double t = -ray->z / ray->m;
                // With the object at infinity the field fraction is recovered from the slope, and
                // its sign is opposite to the slope's; hence the chief height is added here where
                // the finite case subtracts it.
                const double tilt_x =
                    lens.obh != 0.0 ? (lens.chief_height_1 * ray->k * th0) / (lens.obh * ray->m)
                                    : 0.0;
                const double tilt_y =
                    lens.obh != 0.0 ? (lens.chief_height_1 * ray->l * th0) / (lens.obh * ray->m)
                                    : 0.0;
                px = (tilt_x + t * ray->k + ray->x) / lens.marginal_height_1;
                py = (tilt_y + t * ray->l + ray->y) / lens.marginal_height_1;
            }
            wide_effective_pupil(ray, px, py);
        }
        if (mode == trace_mode::reference || mode == trace_mode::reference_derivatives) {
            ray->fx_eff = ray->fx_req;
            ray->fy_eff = ray->fy_req;
        }
        if (mode == trace_mode::path) ray->dx = ray->dy = ray->dz = 0.0;
        return false;
    }

    const bool tele = std::fabs(th0) < infinite_object && lens.tele;
    double p[3] = {lens.obh * ray->fbx, lens.obh * ray->fby, lens.obh * ray->fbz};
    if (!place_object_point(ray, obj, p, false)) return false;
    const double d = th0 - p[2];
    if (d == 0.0) {
        // The object point lies in the tangent plane of surface 1, so no distance can be formed;
        // the surface number is set first so that a printed error names surface 1.
        ray->sfc = 1;
        set_ray_error(ray, msg_ray_misses_surface);
        return false;
    }
    const double u = 1.0 / d;
    object_distance_reciprocal = u;
    const bool listing = dispatcher.current_command == single_ray_listing_command;

    if (wide) {
        if (reverse_skip_links(-1) != 0) {
            set_ray_error(ray, msg_ray_misses_surface);
            return false;
        }
        wide_start_finite(ray, p, ref);
        // Comes before the error test so that the pairing also holds for a ray that failed.
        reverse_skip_links(+1);
        if (ray->err != 0) return false;
        if (reference_mode(mode)) {
            double px = ray->fx, py = ray->fy;
            if (std::fabs(ray->m) >= 1e-40 && lens.marginal_height_1 != 0.0) {
                const double t = -ray->z / ray->m;
                px =
                    (t * ray->k + ray->x - lens.chief_height_1 * ray->fbx) / lens.marginal_height_1;
                py =
                    (t * ray->l + ray->y - lens.chief_height_1 * ray->fby) / lens.marginal_height_1;
            }
            wide_effective_pupil(ray, px, py);
            if (lens.warm == 2 && mode == trace_mode::reference_aimed &&
                std::fabs(lens.marginal_height_1) >= 0.1 * std::fabs(th0) && !lens.epxy) {
                double D, cx = 0, cy = 0, R;
                if (lens.raim == aim_mode::paraxial_pupil) {
                    D = lens.entrance_pupil_position + d;
                    R = std::fabs(lens.entrance_pupil_radius);
                } else {
                    D = d;
                    cx = lens.chief_height_1 * r.fbx + lens.marginal_height_1 * r.fx;
                    cy = lens.chief_height_1 * r.fby + lens.marginal_height_1 * r.fy;
                    R = std::fabs(lens.marginal_height_1);
                }
                if (D != 0.0) {
                    const pupil_sphere ps = make_pupil_sphere(D, cx, cy, p[0], p[1], R);
                    // The point where the ray cuts the sphere, taken relative to the pupil centre;
                    // the lines below turn it into fractions, which then replace the requested
                    // ones.
                    const double Xp = (p[0] - cx) - ray->k / ps.c, Yp = (p[1] - cy) - ray->l / ps.c;
                    if (ps.xhi != ps.xlo)
                        ray->fx_eff = (2 * Xp - (ps.xlo + ps.xhi)) / (ps.xhi - ps.xlo);
                    if (ps.yhi != ps.ylo)
                        ray->fy_eff = (2 * Yp - (ps.ylo + ps.yhi)) / (ps.yhi - ps.ylo);
                    ray->fx = ray->fx_eff;
                    ray->fy = ray->fy_eff;
                }
            }
        }
        if (mode == trace_mode::reference || mode == trace_mode::reference_derivatives) {
            ray->fx_eff = ray->fx_req;
            ray->fy_eff = ray->fy_req;
        }
        return false;
    }

    // The astigmatic source is defined on the axis alone, so a decentred object or a field point
    // off the axis falls through to the ordinary starts.
    const bool na_source = std::fabs(lens.sasd) > 1e-40 && !obj.decenter && ray->fbx == 0.0 &&
                           ray->fby == 0.0 && ray->fbz == 0.0;
    if (na_source) {
        differential_trace_flag = 0;
        if (!numerical_aperture_source(ray, th0, d, u)) return false;
    } else if (tele ||
               (std::fabs(lens.marginal_height_1) >= 0.1 * std::fabs(th0) && !lens.epxy &&
                mode != trace_mode::reference && mode != trace_mode::reference_derivatives)) {
        differential_trace_flag = 0;
        if (tele) {
            telecentric_start(ray, p, th0, d, u);
        } else if (!pupil_sphere_start(ray, r, p, d, u, listing)) {
            return false;
        }
    } else {
        paraxial_plane_start(ray, r, p, th0, d, u, listing);
        // A path-mode ray is left out of sharing because its own object point has to be written to
        // dx, dy and dz, which the shortened start does not do.
        if (road && mode != trace_mode::path) {
            *road = {{p[0], p[1], p[2]}, th0, d, u, listing, &r};
            start_path(ray);
            return true;
        }
    }
    start_path(ray);
    return false;
}

}  // namespace

void start_ray_at_object(ray_record* ray, const ray_record* ref)
{
    start_at_object(ray, ref, nullptr);
}

// The record as 16-byte pieces, copied piece by piece: the loop is kept from being turned back
// into a call of memcpy, whose string move costs more than the stores for a record this size.
VK_KEEP_COPY_LOOPS void fill_ray_records(ray_record* rays, int count, const ray_record& start)
{
    static_assert(sizeof(ray_record) % 8 == 0);
    constexpr size_t words = sizeof(ray_record) / 8;
    uint64_t w[words];
    // The source is copied out first, so start may itself be one of the records being filled.
    std::memcpy(w, &start, sizeof start);
    for (int i = 0; i < count; ++i) {
        unsigned char* to = reinterpret_cast<unsigned char*>(rays + i);
        for (size_t k = 0; k < words; ++k) std::memcpy(to + 8 * k, &w[k], 8);
    }
}

void start_rays_at_object(ray_record* rays, int count, const ray_record* ref)
{
    plane_road road{};
    const ray_record* lead = nullptr;  // the ray whose road the following ones share
    for (int i = 0; i < count; ++i) {
        ray_record* ray = rays + i;
        // The wavelength is not compared, because the shortened start looks up the index and the
        // pupil bounds by the ray's own wvn. Object points must match exactly; a ray that differs
        // is started in full and may become the new lead.
        if (lead && ray->fbx == lead->fbx && ray->fby == lead->fby && ray->fbz == lead->fbz &&
            ray->mode == lead->mode) {
            // The steps of start_at_object that do not depend on the ray have left the same
            // state for the lead.
            common_initialisation(ray, surfaces[0], ref, false);
            paraxial_plane_start(ray, *road.ref, road.p, road.th0, road.d, road.u, road.listing);
            start_path(ray);
            continue;
        }
        // A failed start, or one by another aiming method, leaves no lead, so the next ray is
        // again started in full.
        lead = start_at_object(ray, ref, &road) ? ray : nullptr;
    }
}

bool ray_start_thread_safe()
{
    if (!surfaces) return true;
    // The same condition as in start_at_object, and it has to change together with it: a
    // wide-angle start or a user-defined object surface makes the answer false.
    const bool wide = lens.warm && aim_scale_valid && lens.rfs >= 2;
    return !wide && !surfaces[0].user_surface;
}

bool start_lead_ray(ray_record* lead, const ray_record* ref, plane_road* road)
{
    const int mode = lead->mode;
    // The reference modes also leave effective pupil coordinates of their own in each record.
    return start_at_object(lead, ref, road) && mode != trace_mode::reference &&
           mode != trace_mode::reference_derivatives;
}

plane_start_setup plane_start_setup_on(const plane_road& road, const ray_record& lead)
{
    return plane_start_setup_of(*road.ref, lead.fbx, lead.fby, lead.wvn, lead.mode, road.p,
                                road.th0, road.d, road.u, road.listing);
}
