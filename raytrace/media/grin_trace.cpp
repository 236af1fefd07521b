// The ray equation d2R/dt2 = n grad n is integrated with the Runge-Kutta form of Sharma, Kumar
// and Ghatak: t is chosen so that the optical direction vector T = dR/dt has length n, and a
// step h covers the geometric length n h. The optical path is the integral of n^2 dt, taken by
// the trapezoid rule with its end correction (d(n^2)/dt = 2 n grad n . T).
#include "raytrace/media/grin_trace.h"

#include <cmath>

#include "lens/surface_record.h"
#include "raytrace/apertures.h"
#include "raytrace/backward_trace.h"
#include "raytrace/decenter_tilt.h"
#include "raytrace/geometry/global_coords.h"
#include "raytrace/geometry/sag_normal.h"
#include "raytrace/media/crystal.h"
#include "raytrace/media/grin_model.h"
#include "raytrace/media/grin_path_points.h"
#include "raytrace/ray_record.h"
#include "raytrace/refraction_inline.h"
#include "raytrace/surfaces/eikonal_surface.h"
#include "raytrace/surfaces/interferogram_surface.h"
#include "raytrace/surfaces/special_refraction.h"
#include "messages/raytrace.h"

// Index on the incident side of the latest entry into a gradient medium. Both entry routines store
// it before they bend the ray, so an entry that fails afterwards has replaced it as well.
constinit thread_local double saved_incident_index = 1.0;

namespace {

// Set when the propagation stores a code in err without reporting it; the dispatch reports it.
bool stored_directly = false;

// Ends the propagation at the integration point R, still in the frame of the integration. Nothing
// is reported here; grin_propagate_step sees stored_directly and passes the code on to
// set_ray_error.
void fail_directly(ray_record* ray, const double R[3], int32_t code)
{
    ray->x = R[0];
    ray->y = R[1];
    ray->z = R[2];
    ray->err = code;
    stored_directly = true;
}

constexpr int max_steps = 32000;
constexpr double converged = 1e-9;
constexpr double disc_floor = 1e-16;

// The medium on the far side of a surface: the group side inside a group.
struct far_medium {
    int kind;
    const double* index;
};

far_medium medium_after(const surface_record* s, const ray_record* ray)
{
    if (ray->in_group == 1) return {s->nsq_medium_kind, s->nsq_rn};
    return {s->gltyp, s->rn};
}

// Subtracts twice the normal component of the direction. The normal need not have unit length: nn
// is its squared length and cosi its product with the direction. With normal (0, 0, 2) and
// direction (0, 0, 1), cosi is 2 and nn 4, so g is 1 and m becomes -1.
void reflect(ray_record* ray)
{
    const double q = ray->nn, c = ray->cosi;
    const double g = q == 1.0 ? 2.0 * c : 2.0 * c / q;
    ray->k -= g * ray->nx;
    ray->l -= g * ray->ny;
    ray->m -= g * ray->nz;
    ray->gamma = g;
    if (ray->in_group == 0) toggle_ray_reversal(ray);
}

enum refract_result { refracted, total_reflection, refused_at_tir_surface };

// The vector refraction from n_in to n_out at the ray's normal; the new index array is taken
// into rnr when the ray is turned.
refract_result refract_between(ray_record* ray, double n_in, double n_out, const double* index,
                               bool tir_surface)
{
    if (n_out == n_in) {
        ray->gamma = 0.0;
        ray->rnr = index;
        ray->medr = nullptr;
        return refracted;
    }
    const double q = ray->nn, c = ray->cosi;
    const double mu = n_in / n_out;
    // Square of the refracted direction's product with the normal. For a unit normal, 1.5 to 1.0
    // and c = 0.6 give 2.25 * (0.36 - 1) + 1 = -0.44, a total reflection; c = 0.8 gives 0.19 and
    // refracts.
    const double d = (c * c - q) * mu * mu + q;
    if (d < disc_floor) return total_reflection;
    // A surface marked tir refuses a ray that could pass. Both refusals return before the ray is
    // changed, so the caller can still reflect it.
    if (tir_surface) return refused_at_tir_surface;
    double r = std::sqrt(d);
    // The root takes the sign of mu * c, so the ray goes on through the surface whichever way the
    // normal points.
    if (mu * c < 0.0) r = -r;
    const double g = (r - mu * c) / q;
    ray->k = mu * ray->k + g * ray->nx;
    ray->l = mu * ray->l + g * ray->ny;
    ray->m = mu * ray->m + g * ray->nz;
    ray->gamma = g;
    ray->rnr = index;
    ray->medr = nullptr;
    return refracted;
}

// A total reflection spares a ray inside a group that stands on a member surface.
bool group_reflects(const ray_record* ray) { return ray->in_group == 1 && ray->grp_member >= 1; }

// Point and optical direction of the integration, carried into the exit surface's frame.
struct frame_point {
    double x, y, z, tx, ty, tz;
};

// Gives the current point and T in S's own frame, where the distance to S and the product of T
// with its normal are formed; R and T themselves are not moved. Outside a group the transforms
// must match those at the end of grin_propagate, which combines this normal with the final
// direction.
frame_point into_exit_frame(const surface_record* S, const surface_record* G, const ray_record* ray,
                            double R[3], double T[3], double dz)
{
    frame_point q{R[0], R[1], R[2], T[0], T[1], T[2]};
    const bool group = ray->in_group == 1;
    if (reverse_trace_active) return q;
    if (!group) q.z -= dz;
    const bool moved = group ? (G->decenter || S->decenter) : S->decenter != nullptr;
    if (!moved) return q;
    ray_record t{};
    t.x = q.x;
    t.y = q.y;
    t.z = q.z;
    t.k = q.tx;
    t.l = q.ty;
    t.m = q.tz;
    if (group) {
        if (G->decenter) undo_decenter_tilt(G->decenter, &t, 0);
    } else if (S->global_coords) {
        undo_decenter_tilt(S->global_coords, &t, 0);
    }
    if (S->decenter) apply_decenter_tilt(S->decenter, &t, 0);
    return {t.x, t.y, t.z, t.k, t.l, t.m};
}

// A point of the curved path for the drawing: in G's own tilted frame when G's coordinate
// return names G itself.
void record_path_point(const surface_record* G, int g_number, ray_record* ray, const double R[3],
                       int* count)
{
    double p[3] = {R[0], R[1], R[2]};
    const decenter_record* dt = G->decenter;
    if (dt && G->return_coords && G->return_coords->pickup_source == g_number) {
        if (dt->dt > 0) {
            p[0] -= dt->dcx;
            p[1] -= dt->dcy;
            p[2] -= dt->dcz;
        }
        if (dt->tilt_about_offset)
            for (int i = 0; i < 3; ++i) p[i] -= dt->shift[i];
        if (dt->rotation_kind != 0) {
            ray_record t{};
            t.x = p[0];
            t.y = p[1];
            t.z = p[2];
            apply_tilt_only(dt, &t, 0);
            p[0] = t.x;
            p[1] = t.y;
            p[2] = t.z;
        }
    }
    if (!grin_path_record(*count, p)) return;
    ray->dxt = *count;
    ++*count;
}

// The sag distance along the axis from the point to S, with the unit normal there.
double distance_to(const surface_record* S, const frame_point& q, sag_normal_result* sn)
{
    surface_sag_normal(S, q.x, q.y, sn);
    return sn->z - q.z;
}

bool outside_medium_apertures(const surface_record* G, double x, double y)
{
    if (G->apchk && G->ap * G->ap < x * x + y * y) return true;
    if (G->special_apertures && G->numsap > 0) {
        // The extent alone decides here: the aperture check of the record is not wanted.
        surface_record copy_flags = *G;
        copy_flags.apchk = 0;
        return check_surface_extent(&copy_flags, x, y) != 0;
    }
    return false;
}

// The exit at S of a ray standing on it inside the medium, in S's frame.
void normal_exit(const surface_record* S, ray_record* ray)
{
    far_medium med = medium_after(S, ray);
    const int16_t saved = ray->medium_state;
    if (med.kind != medium_kind::mirror) ray->medium_state = propagation_state::index_in_nloc;
    // The second pass runs only after a total reflection at a surface marked tir; med.kind has
    // then become mirror.
    for (int pass = 0; pass < 2; ++pass) {
        double v = 0.0, gx = 0.0, gy = 0.0;
        const int hit = S->interferogram ? interferogram_apply(S, ray, &v, &gx, &gy) : 0;
        if (ray->err != 0) return;
        if (S->grin) {
            // The state must be nonzero before grin_enter, which would otherwise take the incident
            // index from rnl instead of nloc. A special refraction at S is then handled inside
            // that call.
            ray->medium_state = propagation_state::gradient_continues;
            grin_enter(S, ray, hit, v, gx, gy);
        } else if (S->birefringence) {
            refract_crystal(S, ray, 0, hit, v, gx, gy);
        } else if (has_special_refraction(S)) {
            refract_special(S, ray);
        } else if (S->eikonal_data) {
            eikonal_surface_trace(S, ray);
        } else if (hit) {
            interferogram_phase_refract(S, ray, v, gx, gy);
        } else if (med.kind == medium_kind::mirror) {
            reflect(ray);
            ray->medium_state = saved;
        } else {
            const double n_out = med.index ? med.index[ray->wvn] : 1.0;
            const refract_result r = refract_between(ray, ray->nloc, n_out, med.index, S->tir);
            if (r == refused_at_tir_surface) {
                set_ray_error(ray, msg_ray_not_reflected);
                return;
            }
            if (r == total_reflection) {
                if (!S->tir) {
                    set_ray_error(ray, msg_ray_total_reflection);
                    return;
                }
                // The surface reflects what it cannot refract: the exit again as a mirror.
                med.kind = medium_kind::mirror;
                ray->medium_state = saved;
                continue;
            }
        }
        break;
    }
    if (ray->err == 0) renormalise_direction(ray);
}

// The exit of the backward trace at S: into the medium of the surface before S in the trace
// order (the nearest one that does not reflect by total internal reflection).
void backward_exit(const surface_record* S, ray_record* ray)
{
    // The number comes from the position in the surfaces array, so S must be an element of it and
    // not a copy.
    const int sn = static_cast<int>(S - surfaces);
    const int M = reverse_medium_surface(sn);
    int kind = S->gltyp;
    const int16_t saved = ray->medium_state;
    if (kind != medium_kind::mirror) ray->medium_state = propagation_state::index_in_nloc;
    for (int pass = 0; pass < 2; ++pass) {
        double v = 0.0, gx = 0.0, gy = 0.0;
        const int hit = S->interferogram ? interferogram_apply(S, ray, &v, &gx, &gy) : 0;
        if (ray->err != 0) return;
        if (pass == 0 && surface_index_valid(M) && surfaces[M].grin) {
            ray->medium_state = propagation_state::gradient_continues;
            grin_enter_backward(S, ray, M, hit, v, gx, gy);
            return;
        }
        if (pass == 0 && surface_index_valid(M) && surfaces[M].birefringence) {
            refract_crystal_into(S, ray, M, hit, v, gx, gy);
            return;
        }
        if (pass == 0 && (has_special_refraction(S) || hit)) {
            if (has_special_refraction(S)) refract_special(S, ray);
            else interferogram_phase_refract(S, ray, v, gx, gy);
            break;
        }
        if (kind == medium_kind::mirror) {
            reflect(ray);
            ray->medium_state = saved;
            if (ray->in_group == 1) toggle_ray_reversal(ray);
            break;
        }
        // Backward, a tir surface that gets this far reflects whatever the angle. rnl and medl are
        // put back on the far side because the ray stays in the medium it came through.
        if (S->tir) {
            kind = medium_kind::mirror;
            ray->rnr = ray->rnl;
            ray->medr = ray->medl;
            ray->medium_state = saved;
            continue;
        }
        ray->rnr = surfaces[M].rn;
        ray->medr = nullptr;
        const double n_out = ray->rnr ? ray->rnr[ray->wvn] : 1.0;
        if (n_out == ray->nloc) {
            ray->gamma = 0.0;
            return;
        }
        if (refract_between(ray, ray->nloc, n_out, ray->rnr, false) == total_reflection) {
            ray->err = msg_ray_total_reflection;
            return;
        }
        break;
    }
    if (ray->err == 0) renormalise_direction(ray);
}

}  // namespace

namespace {

// The entry at surface s into the medium of surface g (its record at the point p of g's frame).
void enter_medium(const surface_record* s, ray_record* ray, int g, const double p[3],
                  int16_t entry_after, int wavefront = 0, double value = 0.0, double slope_x = 0.0,
                  double slope_y = 0.0)
{
    // The base index and the array for rnr come from s, the gradient record from g; for a group
    // the two may differ. Only p is in the frame of g, the ray stays in that of s.
    const far_medium med = medium_after(s, ray);
    // Kept for the failures below, which put both back so that the ray does not appear to stand in
    // a medium it never entered.
    const int16_t old_state = ray->medium_state, old_entry = ray->medium_entry;
    double n_in;
    // State 0 means the ray comes from a homogeneous medium, whose index is read from rnl for its
    // wavelength; a null rnl counts as 1.0.
    if (ray->medium_state == 0) {
        n_in = ray->rnl ? ray->rnl[ray->wvn] : 1.0;
        ray->medium_state = propagation_state::gradient_after;
    } else {
        // From another gradient medium, or inside one: the index at the point is in nloc.
        n_in = ray->nloc;
    }
    saved_incident_index = n_in;
    const double n0 = med.index ? med.index[ray->wvn] : 1.0;
    ray->nloc = grin_index_for_ray(g, ray, n0, p[0], p[1], p[2], 1);
    // Written with a negation so that a NaN index is refused along with zero and negative ones.
    if (!(ray->nloc > 0.0)) {
        // A model that gives no positive index at the point has no medium there.
        ray->medium_state = old_state;
        ray->medium_entry = old_entry;
        set_ray_error(ray, msg_ray_misses_surface);
        return;
    }

    if (has_special_refraction(s)) {
        refract_special(s, ray);
    } else if (wavefront && s->interferogram) {
        interferogram_phase_refract(s, ray, value, slope_x, slope_y);
    } else if (med.kind == medium_kind::mirror) {
        reflect(ray);
    } else {
        // The refraction uses the local index at p, but rnr receives the array of base indices,
        // from which grin_gradient evaluates the model along the path.
        const refract_result r = refract_between(ray, n_in, ray->nloc, med.index, s->tir);
        if (r == refused_at_tir_surface) {
            set_ray_error(ray, msg_ray_not_reflected);
        } else if (r == total_reflection) {
            if (s->tir || group_reflects(ray)) reflect(ray);
            else set_ray_error(ray, msg_ray_total_reflection);
        }
    }
    if (ray->err != 0) {
        ray->medium_state = old_state;
        ray->medium_entry = old_entry;
        return;
    }
    ray->medium_state = propagation_state::gradient_after;
    ray->medium_entry = entry_after;
}

}  // namespace

// Enters the record of s itself, so s must be an element of surfaces. The entry number is sfc plus
// a positive group member: sfc 5 with member 2 gives 7, with member 0 it stays 5.
void grin_enter(const surface_record* s, ray_record* ray, int wavefront, double value,
                double slope_x, double slope_y)
{
    const double p[3] = {ray->x, ray->y, ray->z};
    enter_medium(s, ray, static_cast<int>(s - surfaces), p,
                 static_cast<int16_t>(ray->sfc + (ray->grp_member > 0 ? ray->grp_member : 0)),
                 wavefront, value, slope_x, slope_y);
}

// For a ray that meets one surface while the gradient belongs to another: the model is evaluated
// in the member's frame, but the bending happens at hit in the ray's own coordinates. Without a
// record at member the ray is left unchanged.
void grin_enter_group(const surface_record* hit, ray_record* ray, int member)
{
    if (!surface_index_valid(member) || !surfaces[member].grin) return;
    // The point out of the hit surface's frame and into the member's.
    ray_record t{};
    t.x = ray->x;
    t.y = ray->y;
    t.z = ray->z;
    if (hit->decenter) dt_point_out_of_frame(hit->decenter, &t.x, &t.y, &t.z);
    if (surfaces[member].decenter) apply_decenter_tilt(surfaces[member].decenter, &t, 0);
    const double p[3] = {t.x, t.y, t.z};
    enter_medium(hit, ray, member, p, static_cast<int16_t>(member));
}

// Takes a ray standing on s onward from the local index in nloc. It may enter the gradient of s,
// be reflected back, or pass into an ordinary medium; action 1 rules out the first.
void grin_exit_group(const surface_record* s, ray_record* ray, int action)
{
    far_medium med = medium_after(s, ray);
    const int16_t saved = ray->medium_state;
    if (med.kind != medium_kind::mirror) ray->medium_state = propagation_state::index_in_nloc;
    bool entered = false, mirrored = false;
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 0 && s->grin && action != 1) {
            ray->medium_state = propagation_state::gradient_continues;
            grin_enter(s, ray, 0, 0.0, 0.0, 0.0);
            entered = true;
        } else if (pass == 0 && has_special_refraction(s)) {
            refract_special(s, ray);
        } else if (pass == 0 && s->eikonal_data) {
            eikonal_surface_trace(s, ray);
        } else if (med.kind == medium_kind::mirror) {
            reflect(ray);
            ray->medium_state = saved;
            mirrored = true;
        } else {
            const double n_out = med.index ? med.index[ray->wvn] : 1.0;
            const refract_result r = refract_between(ray, ray->nloc, n_out, med.index, s->tir);
            if (r == refused_at_tir_surface) {
                set_ray_error(ray, msg_ray_not_reflected);
                return;
            }
            if (r == total_reflection) {
                if (!s->tir && !group_reflects(ray)) {
                    set_ray_error(ray, msg_ray_total_reflection);
                    return;
                }
                med.kind = medium_kind::mirror;
                ray->medium_state = saved;
                continue;
            }
        }
        break;
    }
    if (ray->err != 0) return;
    // The ray leaves the gradient medium unless it entered another one or was reflected back
    // into its own (the entered medium is propagated like any other).
    if (!entered && !mirrored) ray->medium_state = propagation_state::finished;
    renormalise_direction(ray);
}

// Integrates the path through the medium of medium_entry to S. Fixed steps of dth run until S is
// near or passed, then steps along the tangent close in on it. Outside a group the aperture checks
// and the exit follow. Without a valid gradient record the ray is left unchanged.
void grin_propagate(const surface_record* S, ray_record* ray)
{
    const int g_number = ray->medium_entry;
    if (!surface_index_valid(g_number) || !surfaces[g_number].grin) return;
    const surface_record* G = &surfaces[g_number];
    const bool group = ray->in_group == 1;
    if (ray->mode == trace_mode::path) {
        ray->dxt = 0.0;
        ray->daux = g_number;
    }
    const double dth = std::fabs(G->grin->dth);
    double h = dth;
    int steps = 0, count = 1;
    bool approaching = false;
    // The ray arrives with z measured from the vertex of S, but the integration needs it from G.
    // With G at 10 and S at 15, dz is 5, and a ray at z = -5 starts at z = 0, the vertex of G.
    const double dz = S->vertex_z - G->vertex_z;
    const bool shift = !reverse_trace_active && !group;
    if (shift) ray->z += dz;

    const double n_start = std::fabs(ray->nloc);
    double R[3] = {ray->x, ray->y, ray->z};
    double T[3] = {n_start * ray->k, n_start * ray->l, n_start * ray->m};
    ray->step = 0.0;
    double opl = 0.0;
    // q0 is n squared and s0 its derivative in t at the start of a step; the loop hands the values
    // at the end of one step to the next.
    double q0 = ray->nloc * ray->nloc;
    double A[3], B[3], C[3], P[3];
    grin_gradient(1.0, R[0], R[1], R[2], A, ray);
    double s0 = 2.0 * (A[0] * T[0] + A[1] * T[1] + A[2] * T[2]);

    sag_normal_result sn{};
    frame_point q = into_exit_frame(S, G, ray, R, T, dz);
    double d = distance_to(S, q, &sn);
    ray->nx = sn.nx;
    ray->ny = sn.ny;
    ray->nz = sn.nz;
    ray->nn = 1.0;

    for (;;) {
        const double n_prev = std::fabs(ray->nloc);
        grin_gradient(h, R[0], R[1], R[2], A, ray);
        // Midpoint trial point, followed by the full-step one. A and B already contain one factor
        // h, so only one more is applied here.
        for (int i = 0; i < 3; ++i) P[i] = R[i] + h * (0.5 * T[i] + 0.125 * A[i]);
        grin_gradient(h, P[0], P[1], P[2], B, ray);
        for (int i = 0; i < 3; ++i) P[i] = R[i] + h * (T[i] + 0.5 * B[i]);
        grin_gradient(h, P[0], P[1], P[2], C, ray);
        for (int i = 0; i < 3; ++i) {
            // R must be advanced before T, because its formula uses the T of the step's start.
            R[i] += h * (T[i] + (A[i] + 2.0 * B[i]) / 6.0);
            T[i] += (A[i] + 4.0 * B[i] + C[i]) / 6.0;
        }
        // The index at the new point (and the gradient there for the path integral).
        grin_gradient(1.0, R[0], R[1], R[2], A, ray);
        const double n = ray->nloc;
        const double tt = T[0] * T[0] + T[1] * T[1] + T[2] * T[2];
        // Catches a diverging integration, a NaN in either value and a point where the model has
        // no positive index.
        if (!(tt < 1e20) || !(n > 0.0)) {
            fail_directly(ray, R, msg_ray_misses_surface);
            return;
        }
        // Restores the length n of T, which the finite step keeps only approximately; the arc
        // length and the optical path both rely on it.
        const double scale = n / std::sqrt(tt);
        for (double& t : T) t *= scale;
        // Geometric length with the mean index: from 1.5 to 1.6 with h = 0.1 it grows by 0.155. h
        // is negative when the approach steps back, and the length then shrinks.
        ray->step += 0.5 * (n_prev + n) * h;
        const double q1 = n * n;
        const double s1 = 2.0 * (A[0] * T[0] + A[1] * T[1] + A[2] * T[2]);
        opl += (0.5 * (q0 + q1) - (s1 - s0) * h / 12.0) * h;
        q0 = q1;
        s0 = s1;

        q = into_exit_frame(S, G, ray, R, T, dz);
        const double d_new = distance_to(S, q, &sn);
        ray->nx = sn.nx;
        ray->ny = sn.ny;
        ray->nz = sn.nz;
        ray->nn = 1.0;
        const double nt = sn.nx * q.tx + sn.ny * q.ty + sn.nz * q.tz;
        if (!approaching) {
            h = dth;
            // Closing in begins once S is nearer than a step or the distance has changed sign. The
            // flag is never cleared, so stepping back across S does not restart the fixed steps.
            if (std::fabs(d_new) < h || d_new * d <= 0.0) approaching = true;
            else {
                d = d_new;
                if (ray->mode == trace_mode::path) record_path_point(G, g_number, ray, R, &count);
                if (ray->check_ap && lens.grck && outside_medium_apertures(G, R[0], R[1])) {
                    if (ray->mode == trace_mode::path) ray->dxt -= 1.0;
                    fail_directly(ray, R, msg_ray_outside_aperture);
                    return;
                }
            }
        }
        // Newton step to the tangent plane of S: d_new * nz is the distance along the normal, and
        // nt the speed in t along it. With nz = 1, d_new = 0.03 and nt = 1.5, h is 0.02; an
        // overshoot of 0.03 gives -0.02.
        if (approaching) h = nt != 0.0 ? d_new * sn.nz / nt : 0.0;
        ++steps;
        if (std::fabs(h) < converged) break;
        if (steps > max_steps) {
            fail_directly(ray, R, msg_ray_misses_surface);
            return;
        }
    }

    // Finish: back to the exit surface's vertex frame, the direction cosines, then into the
    // exit surface's own frame.
    ray->x = R[0];
    ray->y = R[1];
    ray->z = shift ? R[2] - dz : R[2];
    const double n = ray->nloc;
    ray->k = T[0] / n;
    ray->l = T[1] / n;
    ray->m = T[2] / n;
    // The normal was found in S's own frame, so the ray has to be brought there before cosi is
    // formed.
    if (group) {
        if (G->decenter) undo_decenter_tilt(G->decenter, ray, 0);
        if (S->decenter) apply_decenter_tilt(S->decenter, ray, 0);
    } else if (!reverse_trace_active && S->decenter) {
        if (S->global_coords) undo_decenter_tilt(S->global_coords, ray, 0);
        apply_decenter_tilt(S->decenter, ray, 0);
    }
    ray->cosi = ray->nx * ray->k + ray->ny * ray->l + ray->nz * ray->m;

    if (group) {
        // In a group the path goes to dyt instead of pth, and no exit is made here.
        ray->dyt = opl;
        const double c = S->toric == toric_kind::x_profile ? S->cvx : S->cv;
        if (c != 0.0) return;
        if (ray->step + 1e-8 < 0.0 || check_surface_extent(S, ray->x, ray->y) != 0)
            set_ray_error(ray, msg_ray_misses_surface);
        return;
    }
    ray->pth += opl;
    // Uses rows 1 and 2 of the base indices, not the local ones: 1.52 and 1.51 over a length of 10
    // add 0.1. Row 2 must exist, hence numw > 2.
    if (lens.numw > 2 && ray->rnr) ray->cpth += (ray->rnr[1] - ray->rnr[2]) * ray->step;
    // Must come before the exit, which overwrites rnr: from here on the medium just crossed is the
    // incident side.
    ray->rnl = ray->rnr;
    ray->medl = ray->medr;

    if (ray->check_ap) {
        if (S->apchk && S->ap * S->ap < ray->x * ray->x + ray->y * ray->y) {
            set_ray_error(ray, msg_ray_outside_aperture);
            return;
        }
        if (S->special_apertures && S->numsap > 0) {
            const int code = check_special_apertures(S, ray->x, ray->y);
            if (code == 4) {
                set_ray_error(ray, msg_ray_outside_aperture);
                return;
            }
            if (code == 2) {
                set_ray_error(ray, msg_ray_obstructed);
                return;
            }
            if (code == 1) ray->gamma = 0.0;
            if (code != 0) return;
        }
    }
    if (reverse_trace_active) {
        backward_exit(S, ray);
        return;
    }
    // The image surface ends the trace: no exit beyond it.
    if (ray->sfc >= lens.imsnbr) return;
    normal_exit(S, ray);
}

// The ray meets s, but the medium it goes into belongs to surface m, whose record, frame and,
// outside a group, base indices are used. Without a gradient record at m the ray is left
// unchanged.
void grin_enter_backward(const surface_record* s, ray_record* ray, int m, int wavefront,
                         double value, double slope_x, double slope_y)
{
    if (!surface_index_valid(m) || !surfaces[m].grin) return;
    const int current = ray->sfc + (ray->grp_member > 0 ? ray->grp_member : 0);
    // The point carried from the frame of the surface met into the medium surface's frame.
    double p[3] = {ray->x, ray->y, ray->z};
    if (m != current) {
        compute_global_coordinates(lens.imsnbr);
        transform_point_between_surfaces(p, current, m, 1);
    }
    const int kind = ray->in_group == 1 ? s->nsq_medium_kind : s->gltyp;
    const double* index = ray->in_group == 1 ? s->nsq_rn : surfaces[m].rn;
    const int16_t old_state = ray->medium_state, old_entry = ray->medium_entry;
    double n_in;
    if (ray->medium_state == 0) {
        n_in = ray->rnl ? ray->rnl[ray->wvn] : 1.0;
        ray->medium_state = propagation_state::gradient_after;
    } else {
        n_in = ray->nloc;
    }
    saved_incident_index = n_in;
    const double n0 = index ? index[ray->wvn] : 1.0;
    ray->nloc = grin_index_for_ray(m, ray, n0, p[0], p[1], p[2], 1);
    if (!(ray->nloc > 0.0)) {
        ray->medium_state = old_state;
        ray->medium_entry = old_entry;
        ray->err = msg_ray_misses_surface;
        return;
    }
    const uint8_t was_active = reverse_trace_active;
    if (has_special_refraction(s) || (wavefront && s->interferogram)) {
        // The flag is forced on only while these procedures run, and the former value is put back
        // even when they set an error.
        reverse_trace_active = 1;
        if (has_special_refraction(s)) refract_special(s, ray);
        else interferogram_phase_refract(s, ray, value, slope_x, slope_y);
        reverse_trace_active = was_active;
    } else if (kind == medium_kind::mirror || s->tir) {
        reflect(ray);
    } else {
        const refract_result r = refract_between(ray, n_in, ray->nloc, index, false);
        if (r == total_reflection) ray->err = msg_ray_total_reflection;
    }
    if (ray->err != 0) {
        ray->medium_state = old_state;
        ray->medium_entry = old_entry;
        return;
    }
    ray->medium_state = propagation_state::gradient_after;
    ray->medium_entry = static_cast<int16_t>(m);
}

// Runs one propagation and settles its state and errors. Both flags are cleared first, so a
// failure left from an earlier ray is not charged to this one.
void grin_propagate_step(const surface_record* s, ray_record* ray)
{
    const uint8_t reversed = ray->reversed;
    grin_user_error = 0;
    stored_directly = false;
    grin_propagate(s, ray);
    // The medium is done with when s starts no gradient of its own. A changed reversal flag means
    // the ray was reflected back into the medium, so the state must stay.
    if (!s->grin && ray->in_group == 0 && ray->reversed == reversed)
        ray->medium_state = propagation_state::finished;
    if (ray->err != 0) {
        // Codes from fail_directly are reported now. A failed user procedure counts only if the
        // ray has no other error.
        if (stored_directly) set_ray_error(ray, ray->err);
    } else if (grin_user_error != 0) set_ray_error(ray, msg_ray_user_procedure);
}
