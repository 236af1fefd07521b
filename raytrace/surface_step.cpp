#include "raytrace/surface_step.h"

#include <cmath>
#include <cstdint>

#include "lens/surface_record.h"
#include "raytrace/apertures.h"
#include "raytrace/decenter_tilt.h"
#include "raytrace/group_walk.h"
#include "raytrace/plain_intersection_inline.h"
#include "raytrace/ray_record.h"
#include "raytrace/refraction_inline.h"
#include "raytrace/rod_wall.h"
#include "raytrace/surface_trace.h"
#include "raytrace/surfaces/interferogram_surface.h"
#include "raytrace/trace_state.h"
#include "messages/raytrace.h"

namespace {

// Whether the step from surface p to surface s is a plain one: no coordinate change between
// them, a plane, sphere or conic without special data, and a ray in no special state.
inline bool plain_step(const ray_record* ray, const surface_record& p, const surface_record& s)
{
    // Fold the many "absent" tests into one comparison each for pointers and small words.
    const uintptr_t special =
        reinterpret_cast<uintptr_t>(p.return_coords) | reinterpret_cast<uintptr_t>(s.decenter) |
        reinterpret_cast<uintptr_t>(s.asphere) | reinterpret_cast<uintptr_t>(s.spline) |
        reinterpret_cast<uintptr_t>(s.user_surface) | reinterpret_cast<uintptr_t>(s.interferogram) |
        reinterpret_cast<uintptr_t>(s.birefringence) | reinterpret_cast<uintptr_t>(s.grin) |
        reinterpret_cast<uintptr_t>(s.diffractive) | reinterpret_cast<uintptr_t>(s.hologram) |
        reinterpret_cast<uintptr_t>(s.eikonal_data) | reinterpret_cast<uintptr_t>(s.profile) |
        reinterpret_cast<uintptr_t>(s.special_apertures);
    const unsigned state = static_cast<uint16_t>(ray->medium_state) |
                           static_cast<uint16_t>(ray->rod_state) |
                           static_cast<uint16_t>(ray->channel) | ray->kind | p.ben | s.toric |
                           s.frn | s.rod | static_cast<unsigned>(s.skp);
    return special == 0 && state == 0 && ray->mode != trace_mode::path &&
           s.srftyp <= surface_type::conic && s.array_mark != array_bracket::starts &&
           s.grptype != group_kind::nonsequential && s.gsp == 0.0;
}

// The plain step in one piece: transfer, closed-form intersection, path, aperture and refraction.
// The formulas are those of the general dispatch.
void plain_surface_step(ray_record* ray, const surface_record& s, double z0, double entry_step)
{
    if (intersect_plain_surface(&s, ray, z0)) return;
    const double t = ray->step, x = ray->x, y = ray->y;
    const double* rn = ray->rnr;
    ray->rnl = rn;
    ray->medl = ray->medr;
    if (rn) {
        ray->pth += rn[ray->wvn] * t;
        if (lens.numw > 2) ray->cpth += (rn[1] - rn[2]) * t;
    }
    ray->step = t + entry_step;  // on surface 1 the start offset stays in the step
    if (ray->check_ap && s.apchk && x * x + y * y > (s.ap * 1.000001) * (s.ap * 1.000001)) {
        set_ray_error(ray, msg_ray_outside_aperture);
        return;
    }
    if (ray->sfc < lens.imsnbr) refract_or_reflect_inline(&s, ray);
}

}  // namespace

void trace_to_next_surface(ray_record* ray, const ray_record* ref)
{
    // Prologue.
    settle_pending_ray_state(ray);
    if (ray->rod_state != 0) {
        // Inside a rod the side wall may come first; a wall event is a step of its own.
        rod_wall_step(ray);
        if (ray->rod_state != 0) return;
    }
    if (ray->in_group == 1) {
        group_walk_step(ray, ref);
        return;
    }
    if (ray->in_group != 0) return;

    const int imsnbr = lens.imsnbr;
    if (!surfaces || ray->sfc < 0 || ray->sfc >= imsnbr) {
        // Nothing lies beyond the image surface; a ray standing outside the lens cannot go on.
        set_ray_error(ray, msg_ray_misses_surface);
        return;
    }
    // A ray without a direction (or with a broken one) meets nothing.
    const double dir2 = ray->k * ray->k + ray->l * ray->l + ray->m * ray->m;
    if (!(dir2 > 1e-40) || !std::isfinite(dir2) || !std::isfinite(ray->x + ray->y + ray->z)) {
        set_ray_error(ray, msg_ray_misses_surface);
        return;
    }
    const int prev = ray->sfc;
    ray->sfc = prev + 1;
    const surface_record& p = surfaces[prev];

    {
        const surface_record& s = surfaces[prev + 1];
        // A ray with pupil maps meets them on its first step and at the image.
        const bool maps = !tracing_reference &&
                          ((prev == 0 && ray->ep_map) || (prev + 1 == imsnbr && ray->xp_map));
        if (!maps && plain_step(ray, p, s)) {
            double z0 = ray->z, entry = 0.0;
            if (prev >= 1) {
                z0 -= p.th;
                if (prev + 1 == imsnbr && !lens.afo) z0 -= s.th;
            } else {
                entry = ray->step;
            }
            plain_surface_step(ray, s, z0, entry);
            return;
        }
    }

    if (ray->sfc == 1) {
        if (!tracing_reference && ray->ep_map) {
            apply_entrance_pupil_map(ray, ref);
            if (ray->err != 0) return;
        }
    } else {
        if (ray->channel == channel_state::chosen) {
            ray->channel = static_cast<int16_t>(ray->sfc - 1);
            ray_to_channel_frame(ray);
        }
        if (p.return_coords) {
            undo_decenter_tilt(p.return_coords, ray, 0);
            if (p.array_mark == array_bracket::ends && ray->channel > 0) {
                ray_frame_transform(ray, &ray->x, &ray->y, &ray->z, 1);
                ray_frame_transform(ray, &ray->k, &ray->l, &ray->m, 0);
                ray->channel = 0;
            }
            if (p.th > 0 && p.vertex_z < surfaces[ray->sfc].vertex_z) ray->reversed = 0;
        } else if (p.ben) {
            apply_tilt_only(p.decenter, ray, 0);
        }
        ray->z -= p.th;
        if (ray->sfc == imsnbr && !lens.afo) ray->z -= surfaces[imsnbr].th;
    }

    // Skip links: the linked surface takes the place of the current one.
    for (int guard = 0; surfaces[ray->sfc].skp != 0 && guard <= imsnbr; ++guard) {
        const int target = surfaces[ray->sfc].skp;
        if (target <= ray->sfc) break;  // only forward links are followed
        ray->sfc = target;
        if (target > imsnbr) return;
        if (target == imsnbr && !lens.afo) ray->z -= surfaces[imsnbr].th;
    }

    const surface_record& s = surfaces[ray->sfc];
    trace_surface(&s, ray, ref);
    if (ray->err != 0) return;
    if (s.rod) {
        ray->rod_state = rod_phase::crossed;
        return;
    }
    if (s.grptype == group_kind::nonsequential && s.grpcode == group_position::enters) {
        group_walk_begin(ray, ray->sfc);
        return;
    }

    if (s.array_mark == array_bracket::starts) {
        select_array_channel(&s, ray);
        const double cx = ray->cofs[0], cy = ray->cofs[1];
        if (s.ap > 0 && s.ap * s.ap < cx * cx + cy * cy) {
            set_ray_error(ray, msg_ray_outside_aperture);
            return;
        }
        if (s.special_apertures && s.numsap > 0) {
            const int code = check_special_apertures(&s, cx, cy);
            if (code == 4) {
                set_ray_error(ray, msg_ray_outside_aperture);
                return;
            }
            if (code == 2) {
                set_ray_error(ray, msg_ray_obstructed);
                return;
            }
        }
        ray->channel = channel_state::chosen;
    }
}
