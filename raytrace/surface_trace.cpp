#include "raytrace/surface_trace.h"

#include <cmath>

#include "lens/surface_record.h"
#include "raytrace/apertures.h"
#include "raytrace/decenter_tilt.h"
#include "raytrace/general_intersection.h"
#include "raytrace/media/crystal.h"
#include "raytrace/media/grin_trace.h"
#include "raytrace/plain_intersection_inline.h"
#include "raytrace/ray_record.h"
#include "raytrace/refraction.h"
#include "raytrace/refraction_inline.h"
#include "raytrace/surfaces/eikonal_surface.h"
#include "raytrace/surfaces/interferogram_surface.h"
#include "raytrace/surfaces/special_refraction.h"
#include "raytrace/surfaces/user_ray_trace.h"
#include "raytrace/trace_state.h"
#include "messages/raytrace.h"

uint8_t skip_member_decentre = 0;

namespace {

constexpr double aperture_factor = 1.000001;

// A user-defined record of the sag kind; the ray-trace kind is handled by the user ray trace.
bool has_user_sag(const surface_record* s)
{
    return s->user_surface && s->user_surface->ustyp == user_surface_kind::supplies_sag;
}

bool has_general_shape(const surface_record* s)
{
    return s->asphere || s->spline || has_user_sag(s);
}

bool has_special_apertures(const surface_record* s)
{
    return s->special_apertures && s->numsap > 0;
}

inline void move_ray(ray_record* ray, double t)
{
    ray->x += t * ray->k;
    ray->y += t * ray->l;
    ray->z += t * ray->m;
}

// Root choice inside a non-sequential group: both roots are tested against the surface.
bool group_root_choice(const surface_record* s, ray_record* ray, double a, double b, double cq,
                       double sqd, double c, double kc, double& t_out, bool& second)
{
    enum { accepted, behind, rejected };
    const bool general = has_general_shape(s);
    double t[2];
    int state[2];
    for (int i = 0; i < 2; ++i) {
        const double sd = i == 0 ? sqd : -sqd;
        if (!quadratic_root(a, b, cq, sd, t[i])) t[i] = -1.0;
        state[i] = accepted;
        const bool is_behind = i == 0 ? t[i] + 1e-8 <= 0 : t[i] + 1e-8 < 0;
        if (is_behind) {
            if (!general) {
                state[i] = rejected;
                continue;
            }
            state[i] = behind;
        }
        if (ray->grp_member == ray->grp_last && std::fabs(t[i]) <= 1e-8) {
            state[i] = rejected;
            continue;
        }
        const double px = ray->x + t[i] * ray->k, py = ray->y + t[i] * ray->l,
                     pz = ray->z + t[i] * ray->m;
        if (conic_far_side(s, c, kc, pz) || (!general && check_surface_extent(s, px, py) != 0))
            state[i] = rejected;
    }
    int pick;
    if (state[0] == accepted && state[1] == accepted) pick = t[1] < t[0] ? 1 : 0;
    else if (state[0] == accepted && state[1] == rejected) pick = 0;
    else if (state[1] == accepted && state[0] == rejected) pick = 1;
    else if (state[0] == behind) {
        if (state[1] == behind) pick = std::fabs(t[1]) < std::fabs(t[0]) ? 1 : 0;
        else pick = state[1] == accepted ? 1 : 0;
    } else if (state[1] == behind) {
        pick = state[0] == accepted ? 0 : 1;
    } else {
        return false;
    }
    t_out = t[pick];
    second = pick == 1;
    return true;
}

}  // namespace

inline void refract_at_surface_inline(const surface_record* s, ray_record* ray)
{
    // Interferogram data, crystal media, the entry into a gradient medium, gratings,
    // diffractive, holographic, perfect-lens and eikonal surfaces replace the plain refraction.
    if (s->interferogram) {
        refract_at_interferogram_surface(s, ray);
        return;
    }
    if (ray->kind != wave_kind::isotropic || s->birefringence) {
        refract_crystal(s, ray, 0, 0, 0.0, 0.0, 0.0);
        return;
    }
    if (s->grin) {
        grin_enter(s, ray, 0, 0.0, 0.0, 0.0);
        return;
    }
    if (has_special_refraction(s)) {
        refract_special(s, ray);
        return;
    }
    if (s->eikonal_data) {
        eikonal_surface_trace(s, ray);
        return;
    }
    refract_or_reflect_inline(s, ray);
}

namespace {

// Optical path of the step, apertures and the turn of the direction.
void finish_surface(const surface_record* s, ray_record* ray, double entry_step)
{
    // Optical path of the step.
    ray->rnl = ray->rnr;
    ray->medl = ray->medr;
    if (ray->rnl) {
        if (wave_kind_extraordinary(ray->kind)) {
            const double w = (ray->vx * ray->k + ray->vy * ray->l + ray->vz * ray->m) * ray->step;
            ray->pth += w * ray->nloc;
            if (lens.numw > 2) ray->cpth += (ray->rnl[1] - ray->rnl[2]) * w;
        } else {
            ray->pth += ray->rnl[ray->wvn] * ray->step;
            if (lens.numw > 2) ray->cpth += (ray->rnl[1] - ray->rnl[2]) * ray->step;
        }
    }
    if (ray->sfc == 1) ray->step += entry_step;

    // Apertures.
    if (ray->check_ap) {
        if (s->apchk && ray->x * ray->x + ray->y * ray->y >
                            (s->ap * aperture_factor) * (s->ap * aperture_factor)) {
            set_ray_error(ray, msg_ray_outside_aperture);
            return;
        }
        if (has_special_apertures(s)) {
            const int code = check_special_apertures(s, ray->x, ray->y);
            if (code == 4) {
                set_ray_error(ray, msg_ray_outside_aperture);
                return;
            }
            if (code == 2) {
                set_ray_error(ray, msg_ray_obstructed);
                return;
            }
            if (code == 1) {
                ray->gamma = 0.0;
                return;
            }
        }
    }

    // Turn the ray at every surface before the image.
    if (ray->sfc < lens.imsnbr) refract_at_surface_inline(s, ray);
}

// A ray of a field point with exit-pupil data meets them once it has reached the image.
inline void exit_pupil_map_at_image(const surface_record* s, ray_record* ray, const ray_record* ref)
{
    if (ray->xp_map && ray->err == 0 && ray->sfc >= lens.imsnbr && !tracing_reference)
        apply_exit_pupil_map(s, ray, ref);
}

}  // namespace

void refract_at_surface(const surface_record* s, ray_record* ray)
{
    refract_at_surface_inline(s, ray);
}

namespace {

// Into the surface frame, unless the ray stands in it already.
void enter_surface_frame(const surface_record* s, ray_record* ray)
{
    if (skip_member_decentre || exit_map_retrace) return;
    if (ray->medium_state == 0) {
        if (s->decenter) {
            if (s->global_coords) undo_decenter_tilt(s->global_coords, ray, 0);
            apply_decenter_tilt(s->decenter, ray, 0);
        }
    } else if (ray->in_group == 1 && surfaces && ray->medium_entry >= 0 &&
               ray->medium_entry <= lens.imsnbr) {
        const decenter_record* dt = surfaces[ray->medium_entry].decenter;
        if (dt) apply_decenter_tilt(dt, ray, 0);
    }
}

// A user procedure of the ray-trace kind carries the ray across the whole surface into this
// surface's medium.
void trace_user_procedure(const surface_record* s, ray_record* ray)
{
    ray->rnl = ray->rnr;
    ray->medl = ray->medr;
    ray->rnr = s->rn;
    ray->medr = nullptr;
    user_ray_trace(s, ray);
    if (utr.err != 0) set_ray_error(ray, msg_ray_user_procedure);
}

// What the steps of the intersection of a surface that is not plain share: the ray as it came,
// the base conic (curvature and conic term) and the state of the quadratic.
struct base_intersection {
    double entry_step;             // the object step of surface 1, added to its step at the end
    double x0, y0, z0, k, l, m;    // the ray before the intersection
    double c, kc;                  // curvature and conic term the intersection uses
    double c_surface, kc_surface;  // those of the surface itself (a Fresnel surface's differ)
    double c2 = 0.0;               // the other curvature of a toric surface
    bool group_mode;               // a search inside a non-sequential group
    bool user;                     // a user procedure supplies the sag
    bool iterate = false;          // the general intersection finds the point
    bool start_at_vertex_plane = false;
    bool closed_root_pending = false;  // a quadratic whose root is still to be chosen
    double qa = 0, qb = 0, qc = 0, sqd = 0;
};

base_intersection start_base_intersection(const surface_record* s, const ray_record* ray)
{
    base_intersection b{};
    b.entry_step = ray->sfc == 1 ? ray->step : 0.0;
    b.x0 = ray->x;
    b.y0 = ray->y;
    b.z0 = ray->z;
    b.k = ray->k;
    b.l = ray->l;
    b.m = ray->m;
    if (s->toric == toric_kind::x_profile) {
        b.c = s->cvx;
        b.kc = s->ccx != 0.0 ? s->ccx * s->cvx : 0.0;
    } else {
        b.c = s->cv;
        b.kc = s->cc != 0.0 ? s->cc * s->cv : 0.0;
    }
    const bool spline_pair = s->srftyp == surface_type::spline && s->spline &&
                             s->spline->kind == spline_kind::solved_profile;
    if (spline_pair) b.kc = -s->cv;
    b.c_surface = b.c;
    b.kc_surface = b.kc;
    if (s->frn) {
        b.c = s->fcv;
        b.kc = s->fcc != 0.0 ? s->fcc * s->fcv : 0.0;
    }
    b.group_mode = ray->in_group == 1 && ray->rod_state == 0;
    b.user = has_user_sag(s);
    return b;
}

// A rotationally symmetric conic: the plane in closed form, otherwise the quadratic (its root
// chosen later), or the general intersection for aspheres and splines. False: the ray is lost.
bool intersect_conic_base(const surface_record* s, ray_record* ray, base_intersection& b)
{
    if (b.c == 0.0 && !b.user) {
        if ((s->asphere && !s->frn) || s->spline) {
            b.iterate = true;
            return true;
        }
        double t;
        if (std::fabs(b.m) >= 1e-8) {
            t = -b.z0 / b.m;
        } else if (std::fabs(b.z0) >= 1e-16) {
            ray->err = msg_ray_misses_surface;  // parallel to the plane and off it: no report
            return false;
        } else {
            t = 0.0;
        }
        move_ray(ray, t);
        ray->step = t;
        ray->cosi = b.m;
        return true;
    }
    if (b.user) return true;
    b.qa = b.c;
    b.qb = b.m - b.c * (b.k * b.x0 + b.l * b.y0 + b.m * b.z0);
    b.qc = b.c * (b.x0 * b.x0 + b.y0 * b.y0 + b.z0 * b.z0) - 2.0 * b.z0;
    add_conic_terms(b.kc, b.m, b.z0, b.qa, b.qb, b.qc);
    double disc = b.qb * b.qb - b.qa * b.qc;
    if (disc < 1e-16) {
        if (s->srftyp != surface_type::spline) {
            set_ray_error(ray, msg_ray_misses_surface);
            return false;
        }
        // A spline starts its iteration at the crossing of the vertex plane.
        b.iterate = true;
        b.start_at_vertex_plane = std::fabs(b.m) >= 1e-40;
        return true;
    }
    b.sqd = std::sqrt(disc);
    ray->cosi = b.sqd;
    b.closed_root_pending = true;
    return true;
}

// A toric or based-asphere surface: a cylinder (the profile conic swept straight along the
// other axis) in closed form, anything else by the general intersection. False: the ray is lost.
bool intersect_toric_base(const surface_record* s, ray_record* ray, base_intersection& b)
{
    b.c2 = s->toric == toric_kind::x_profile ? s->cv : s->cvx;
    if (b.c2 != 0.0 || s->srftyp == surface_type::based_asphere) {
        b.iterate = true;
        return true;
    }
    if (s->toric == toric_kind::y_profile) {
        b.qa = (1.0 - b.k * b.k) * b.c;
        b.qb = b.m - (b.l * b.y0 + b.z0 * b.m) * b.c;
        b.qc = (b.y0 * b.y0 + b.z0 * b.z0) * b.c - 2.0 * b.z0;
    } else {
        b.qa = (1.0 - b.l * b.l) * b.c;
        b.qb = b.m - (b.k * b.x0 + b.z0 * b.m) * b.c;
        b.qc = (b.x0 * b.x0 + b.z0 * b.z0) * b.c - 2.0 * b.z0;
    }
    add_conic_terms(b.kc, b.m, b.z0, b.qa, b.qb, b.qc);
    const double disc = b.qb * b.qb - b.qa * b.qc;
    if (disc < 1e-16) {
        set_ray_error(ray, msg_ray_misses_surface);
        return false;
    }
    b.sqd = std::sqrt(disc);
    ray->cosi = b.sqd;
    if (b.c != 0.0) {
        b.closed_root_pending = true;
        return true;
    }
    double sd = ray->reversed ? -b.sqd : b.sqd, t;
    if (!quadratic_root(b.qa, b.qb, b.qc, sd, t)) {
        set_ray_error(ray, msg_ray_misses_surface);
        return false;
    }
    move_ray(ray, t);
    ray->step = t;
    ray->cosi = sd;
    return true;
}

// Where the general intersection starts: the foot of the perpendicular from the vertex, or the
// vertex plane's crossing for a spline; a user sag starts at the ray's own point.
void start_general_intersection(ray_record* ray, base_intersection& b)
{
    if (b.iterate && !b.user) {
        double t;
        if (b.start_at_vertex_plane) t = -b.z0 / b.m;
        else t = -(b.k * b.x0 + b.l * b.y0 + b.m * b.z0);
        move_ray(ray, t);
        ray->step = t;
    } else if (b.user && !b.closed_root_pending) {
        ray->step = 0.0;
        b.iterate = true;
    }
}

// The root of the closed form: the sign the direction of travel gives, or inside a group the
// root the group's rules accept. False: the ray is lost.
bool choose_closed_root(const surface_record* s, ray_record* ray, const base_intersection& b)
{
    double t;
    double sd = b.sqd;
    if (b.group_mode) {
        bool second = false;
        if (!group_root_choice(s, ray, b.qa, b.qb, b.qc, b.sqd, b.c, b.kc, t, second)) {
            set_ray_error(ray, msg_ray_misses_surface);
            return false;
        }
        sd = second ? -b.sqd : b.sqd;
    } else {
        if ((ray->reversed != 0) != (s->asi != 0)) sd = -b.sqd;
        if (!quadratic_root(b.qa, b.qb, b.qc, sd, t)) {
            set_ray_error(ray, msg_ray_misses_surface);
            return false;
        }
    }
    move_ray(ray, t);
    ray->step = t;
    // The signed root is the direction dotted with the normal below.
    ray->cosi = sd;
    if (!b.group_mode && lens.xarm && conic_far_side(s, b.c, b.kc, ray->z)) {
        set_ray_error(ray, msg_ray_misses_surface);
        return false;
    }
    return true;
}

// The normal of the base conic (or cylinder) at the point found in closed form.
void base_conic_normal(const surface_record* s, ray_record* ray, const base_intersection& b)
{
    const double c = b.c;
    const double x = ray->x, y = ray->y, z = ray->z;
    if (s->toric == toric_kind::none) {
        if (c == 0.0) {
            ray->nx = 0.0;
            ray->ny = 0.0;
            ray->nz = 1.0;
        } else {
            ray->nx = -c * x;
            ray->ny = -c * y;
            ray->nz = 1.0 - c * z;
        }
    } else if (s->toric == toric_kind::y_profile) {
        ray->nx = 0.0;
        ray->ny = -c * y;
        ray->nz = 1.0 - c * z;
    } else {
        ray->nx = -c * x;
        ray->ny = 0.0;
        ray->nz = 1.0 - c * z;
    }
    finish_conic_normal(ray, b.kc, z);
}

// The point and normal of the intersection found, kept while a retry looks for another root.
struct kept_intersection {
    double x, y, z, step, nx, ny, nz, nn, cosi;
};

// The general intersection (aspheres, splines, user sags, Fresnel and toric surfaces), and a
// bracketed search for another root when it misses, lands outside the aperture or behind an
// obstruction, or finds a group member's root the group's rules reject. False: the ray is lost.
bool intersect_general_with_retry(const surface_record* s, ray_record* ray,
                                  const base_intersection& b)
{
    intersect_general_surface(s, ray, b.c, b.c2, b.kc);
    int out_code = 0;
    kept_intersection keep{};
    if (ray->err == 0) {
        if (s->apchk && ray->x * ray->x + ray->y * ray->y >
                            (s->ap * aperture_factor) * (s->ap * aperture_factor)) {
            out_code = 4;
        } else if (has_special_apertures(s)) {
            const int code = check_special_apertures(s, ray->x, ray->y);
            // A hole is a point on the surface; only obstructions and outside points move on.
            if (code == 2 || code == 4) out_code = code;
        }
        if (out_code)
            keep = {ray->x, ray->y, ray->z, ray->step, ray->nx, ray->ny, ray->nz, ray->nn, 0.0};
    }
    keep.cosi = ray->cosi;
    const bool retry =
        ray->err == msg_ray_misses_surface || out_code != 0 ||
        (b.group_mode && (ray->err == ray_mark_group_reject ||
                          (std::fabs(ray->step) <= 1e-8 && ray->grp_member == ray->grp_last)));
    if (!retry) {
        if (ray->err == 0) return true;
        set_ray_error(ray, ray->err == ray_mark_group_reject ? msg_ray_misses_surface : ray->err);
        return false;
    }
    const double t_found = std::fabs(ray->step);
    ray->x = b.x0;
    ray->y = b.y0;
    ray->z = b.z0;
    ray->step = 0.0;
    double lo, hi;
    if (out_code == 4) {
        lo = 1e-8;
        hi = t_found * 0.5;
    } else if (out_code != 0) {
        lo = t_found * 1.5;
        hi = t_found * 2.5;
    } else {
        const double sfoot = -(b.k * b.x0 + b.l * b.y0 + b.m * b.z0);
        if (sfoot >= 0) {
            lo = 1e-8;
            hi = sfoot;
        } else {
            lo = sfoot;
            hi = -1e-8;
        }
    }
    if (lo == hi) hi += 5e-9;
    const bool found =
        bracket_surface_root(s, ray, &lo, &hi) && refine_surface_root(s, ray, lo, hi, 1e-9) == 0;
    if (found) {
        ray->err = 0;
        move_ray(ray, ray->step);
        if (b.group_mode && (ray->step < -1e-8 || check_surface_extent(s, ray->x, ray->y) != 0)) {
            set_ray_error(ray, msg_ray_misses_surface);
            return false;
        }
        return true;
    }
    if (out_code == 0) {
        set_ray_error(ray, msg_ray_misses_surface);
        return false;
    }
    // Keep the point found; the aperture test of the surface's end decides.
    ray->x = keep.x;
    ray->y = keep.y;
    ray->z = keep.z;
    ray->step = keep.step;
    ray->nx = keep.nx;
    ray->ny = keep.ny;
    ray->nz = keep.nz;
    ray->nn = keep.nn;
    ray->cosi = keep.cosi;
    ray->err = 0;
    return true;
}

}  // namespace

void trace_surface(const surface_record* s, ray_record* ray, const ray_record* ref)
{
    enter_surface_frame(s, ray);
    if (s->user_surface && s->user_surface->ustyp != user_surface_kind::supplies_sag) {
        trace_user_procedure(s, ray);
        return;
    }
    if (ray->mode == trace_mode::path) ray->dxt = ray->daux = 0.0;
    if (ray->medium_state != 0) {
        // Inside a gradient medium the integration meets the surface instead of a closed form.
        grin_propagate_step(s, ray);
        return;
    }

    const bool plain = s->toric == toric_kind::none && s->srftyp <= surface_type::conic &&
                       !s->asphere && !s->spline && !s->user_surface && !s->frn &&
                       ray->in_group == 0 && ray->rod_state == 0 && ray->medium_state == 0;
    if (plain) {
        const double entry = ray->sfc == 1 ? ray->step : 0.0;
        // The common case: a short straight path for the innermost loop of every analysis.
        if (intersect_plain_surface(s, ray, ray->z)) return;
        finish_surface(s, ray, entry);
        exit_pupil_map_at_image(s, ray, ref);
        return;
    }

    base_intersection b = start_base_intersection(s, ray);
    const bool on_course = s->toric == toric_kind::none && s->srftyp != surface_type::based_asphere
                               ? intersect_conic_base(s, ray, b)
                               : intersect_toric_base(s, ray, b);
    if (!on_course) return;
    start_general_intersection(ray, b);
    if (b.closed_root_pending && !choose_closed_root(s, ray, b)) return;
    if (!b.iterate && !s->frn) base_conic_normal(s, ray, b);
    if (s->frn) {
        // A Fresnel surface found its base point on its carrier; its own shape is the surface's.
        b.c = b.c_surface;
        b.kc = b.kc_surface;
        b.iterate = true;
    }
    if ((has_general_shape(s) || b.iterate) && !intersect_general_with_retry(s, ray, b)) return;

    // Intersection only for rods and group searches.
    if (ray->rod_state != 0) return;
    if (b.group_mode) {
        if (b.c == 0.0 && (ray->step < -1e-8 || check_surface_extent(s, ray->x, ray->y) != 0))
            set_ray_error(ray, msg_ray_misses_surface);
        return;
    }

    finish_surface(s, ray, b.entry_step);
    exit_pupil_map_at_image(s, ray, ref);
}
