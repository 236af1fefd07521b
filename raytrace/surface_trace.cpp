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
#include "message_names.h"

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

void trace_surface(const surface_record* s, ray_record* ray, const ray_record* ref)
{
    // Into the surface frame (unless the ray stands in it already).
    if (!skip_member_decentre && !exit_map_retrace) {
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
    if (s->user_surface && s->user_surface->ustyp != user_surface_kind::supplies_sag) {
        // The procedure carries the ray across the whole surface into this surface's medium.
        ray->rnl = ray->rnr;
        ray->medl = ray->medr;
        ray->rnr = s->rn;
        ray->medr = nullptr;
        user_ray_trace(s, ray);
        if (utr.err != 0) set_ray_error(ray, msg_ray_user_procedure);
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

    // Base intersection.
    const double entry_step = ray->sfc == 1 ? ray->step : 0.0;
    const double x0 = ray->x, y0 = ray->y, z0 = ray->z;
    const double k = ray->k, l = ray->l, m = ray->m;
    double c, kc;
    if (s->toric == toric_kind::x_profile) {
        c = s->cvx;
        kc = s->ccx != 0.0 ? s->ccx * s->cvx : 0.0;
    } else {
        c = s->cv;
        kc = s->cc != 0.0 ? s->cc * s->cv : 0.0;
    }
    const bool spline_pair = s->srftyp == surface_type::spline && s->spline &&
                             s->spline->kind == spline_kind::solved_profile;
    if (spline_pair) kc = -s->cv;
    const double c_surface = c, kc_surface = kc;
    if (s->frn) {
        c = s->fcv;
        kc = s->fcc != 0.0 ? s->fcc * s->fcv : 0.0;
    }
    const bool group_mode = ray->in_group == 1 && ray->rod_state == 0;
    const bool user = has_user_sag(s);
    bool iterate = false;
    bool start_at_vertex_plane = false;
    bool closed_root_pending = false;  // a quadratic whose root is still to be chosen
    double qa = 0, qb = 0, qc = 0, sqd = 0;
    double c2 = 0.0;

    if (s->toric == toric_kind::none && s->srftyp != surface_type::based_asphere) {
        if (c == 0.0 && !user) {
            if ((s->asphere && !s->frn) || s->spline) {
                iterate = true;
            } else {
                double t;
                if (std::fabs(m) >= 1e-8) {
                    t = -z0 / m;
                } else if (std::fabs(z0) >= 1e-16) {
                    ray->err =
                        msg_ray_misses_surface;  // parallel to the plane and off it: no report
                    return;
                } else {
                    t = 0.0;
                }
                move_ray(ray, t);
                ray->step = t;
                ray->cosi = m;
            }
        } else if (!user) {
            qa = c;
            qb = m - c * (k * x0 + l * y0 + m * z0);
            qc = c * (x0 * x0 + y0 * y0 + z0 * z0) - 2.0 * z0;
            add_conic_terms(kc, m, z0, qa, qb, qc);
            double disc = qb * qb - qa * qc;
            if (disc < 1e-16) {
                if (s->srftyp == surface_type::spline) {
                    // A spline starts its iteration at the crossing of the vertex plane.
                    iterate = true;
                    start_at_vertex_plane = std::fabs(m) >= 1e-40;
                } else {
                    set_ray_error(ray, msg_ray_misses_surface);
                    return;
                }
            } else {
                sqd = std::sqrt(disc);
                ray->cosi = sqd;
                closed_root_pending = true;
            }
        }
    } else {
        c2 = s->toric == toric_kind::x_profile ? s->cv : s->cvx;
        if (c2 == 0.0 && s->srftyp != surface_type::based_asphere) {
            // Cylinder: the profile conic swept straight along the other axis.
            if (s->toric == toric_kind::y_profile) {
                qa = (1.0 - k * k) * c;
                qb = m - (l * y0 + z0 * m) * c;
                qc = (y0 * y0 + z0 * z0) * c - 2.0 * z0;
            } else {
                qa = (1.0 - l * l) * c;
                qb = m - (k * x0 + z0 * m) * c;
                qc = (x0 * x0 + z0 * z0) * c - 2.0 * z0;
            }
            add_conic_terms(kc, m, z0, qa, qb, qc);
            const double disc = qb * qb - qa * qc;
            if (disc < 1e-16) {
                set_ray_error(ray, msg_ray_misses_surface);
                return;
            }
            sqd = std::sqrt(disc);
            ray->cosi = sqd;
            if (c == 0.0) {
                double sd = ray->reversed ? -sqd : sqd, t;
                if (!quadratic_root(qa, qb, qc, sd, t)) {
                    set_ray_error(ray, msg_ray_misses_surface);
                    return;
                }
                move_ray(ray, t);
                ray->step = t;
                ray->cosi = sd;
            } else {
                closed_root_pending = true;
            }
        } else {
            iterate = true;
        }
    }
    if (iterate && !user) {
        double t;
        if (start_at_vertex_plane) t = -z0 / m;
        else t = -(k * x0 + l * y0 + m * z0);
        move_ray(ray, t);
        ray->step = t;
    } else if (user && !closed_root_pending) {
        ray->step = 0.0;
        iterate = true;
    }

    // 6./7. Root of the closed form.
    if (closed_root_pending) {
        double t;
        double sd = sqd;
        if (group_mode) {
            bool second = false;
            if (!group_root_choice(s, ray, qa, qb, qc, sqd, c, kc, t, second)) {
                set_ray_error(ray, msg_ray_misses_surface);
                return;
            }
            sd = second ? -sqd : sqd;
        } else {
            if ((ray->reversed != 0) != (s->asi != 0)) sd = -sqd;
            if (!quadratic_root(qa, qb, qc, sd, t)) {
                set_ray_error(ray, msg_ray_misses_surface);
                return;
            }
        }
        move_ray(ray, t);
        ray->step = t;
        // The signed root is the direction dotted with the normal below.
        ray->cosi = sd;
        if (!group_mode && lens.xarm && conic_far_side(s, c, kc, ray->z)) {
            set_ray_error(ray, msg_ray_misses_surface);
            return;
        }
    }

    // Normal of the base surface.
    if (!iterate && !s->frn) {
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
        finish_conic_normal(ray, kc, z);
    }
    if (s->frn) {
        c = c_surface;
        kc = kc_surface;
        iterate = true;
    }

    // 9./10. General surfaces and the bracketed retry.
    if (has_general_shape(s) || iterate) {
        intersect_general_surface(s, ray, c, c2, kc);
        int out_code = 0;
        double keep[8] = {};
        if (ray->err == 0) {
            if (s->apchk && ray->x * ray->x + ray->y * ray->y >
                                (s->ap * aperture_factor) * (s->ap * aperture_factor)) {
                out_code = 4;
            } else if (has_special_apertures(s)) {
                const int code = check_special_apertures(s, ray->x, ray->y);
                // A hole is a point on the surface; only obstructions and outside points move on.
                if (code == 2 || code == 4) out_code = code;
            }
            if (out_code) {
                keep[0] = ray->x;
                keep[1] = ray->y;
                keep[2] = ray->z;
                keep[3] = ray->step;
                keep[4] = ray->nx;
                keep[5] = ray->ny;
                keep[6] = ray->nz;
                keep[7] = ray->nn;
            }
        }
        const double kept_cosi = ray->cosi;
        const bool retry =
            ray->err == msg_ray_misses_surface || out_code != 0 ||
            (group_mode && (ray->err == ray_mark_group_reject ||
                            (std::fabs(ray->step) <= 1e-8 && ray->grp_member == ray->grp_last)));
        if (retry) {
            const double t_found = std::fabs(ray->step);
            ray->x = x0;
            ray->y = y0;
            ray->z = z0;
            ray->step = 0.0;
            double lo, hi;
            if (out_code == 4) {
                lo = 1e-8;
                hi = t_found * 0.5;
            } else if (out_code != 0) {
                lo = t_found * 1.5;
                hi = t_found * 2.5;
            } else {
                const double sfoot = -(k * x0 + l * y0 + m * z0);
                if (sfoot >= 0) {
                    lo = 1e-8;
                    hi = sfoot;
                } else {
                    lo = sfoot;
                    hi = -1e-8;
                }
            }
            if (lo == hi) hi += 5e-9;
            const bool found = bracket_surface_root(s, ray, &lo, &hi) &&
                               refine_surface_root(s, ray, lo, hi, 1e-9) == 0;
            if (!found) {
                if (out_code != 0) {
                    // Keep the point found; the aperture test below decides.
                    ray->x = keep[0];
                    ray->y = keep[1];
                    ray->z = keep[2];
                    ray->step = keep[3];
                    ray->nx = keep[4];
                    ray->ny = keep[5];
                    ray->nz = keep[6];
                    ray->nn = keep[7];
                    ray->cosi = kept_cosi;
                    ray->err = 0;
                } else {
                    set_ray_error(ray, msg_ray_misses_surface);
                    return;
                }
            } else {
                ray->err = 0;
                move_ray(ray, ray->step);
                if (group_mode &&
                    (ray->step < -1e-8 || check_surface_extent(s, ray->x, ray->y) != 0)) {
                    set_ray_error(ray, msg_ray_misses_surface);
                    return;
                }
            }
        } else if (ray->err != 0) {
            set_ray_error(ray,
                          ray->err == ray_mark_group_reject ? msg_ray_misses_surface : ray->err);
            return;
        }
    }

    // Intersection only for rods and group searches.
    if (ray->rod_state != 0) return;
    if (group_mode) {
        if (c == 0.0 && (ray->step < -1e-8 || check_surface_extent(s, ray->x, ray->y) != 0))
            set_ray_error(ray, msg_ray_misses_surface);
        return;
    }

    finish_surface(s, ray, entry_step);
    exit_pupil_map_at_image(s, ray, ref);
}
