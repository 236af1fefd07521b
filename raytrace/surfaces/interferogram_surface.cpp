/*
 * Applies interferogram data to rays, at a surface or on the entrance and exit pupil planes of a
 * reference ray. interferogram_apply does the lookup for all three places: a filter scales the
 * weight there and then, while a wavefront comes back as value and slopes for the caller to turn
 * the ray with. The pupil functions move the ray into pupil coordinates, look up, refract with a
 * null surface and move it back. The exit map then traces the ray onto the image surface again,
 * with the thread's exit_map_retrace flag keeping the map from being applied twice.
 */
#include "raytrace/surfaces/interferogram_surface.h"

#include <cmath>

#include "lens/optimisation_services.h"
#include "lens/special_data.h"
#include "lens/surface_record.h"
#include "raytrace/backward_trace.h"
#include "raytrace/evaluation/aiming.h"
#include "raytrace/geometry/sag_normal.h"
#include "raytrace/media/crystal.h"
#include "raytrace/media/grin_trace.h"
#include "raytrace/ray_record.h"
#include "raytrace/refraction.h"
#include "raytrace/refraction_inline.h"
#include "raytrace/surfaces/eikonal_surface.h"
#include "raytrace/surface_trace.h"
#include "raytrace/surfaces/special_refraction.h"
#include "raytrace/trace_state.h"
#include "messages/raytrace.h"

thread_local constinit uint8_t exit_map_retrace = 0;

namespace {

constexpr int role_surface = 0, role_wavefront = 1, role_filter = 2;

void outside_data(ray_record* ray)
{
    // With aperture checks off, a point outside the data leaves the ray as it is.
    if (ray->check_ap) set_ray_error(ray, msg_ray_outside_aperture);
}

void unit_normal(ray_record* ray)
{
    if (ray->nn == 1.0) return;
    const double f = 1.0 / std::sqrt(ray->nn);
    ray->nx *= f;
    ray->ny *= f;
    ray->nz *= f;
    // cosi is the dot product of direction and normal, so it shrinks with the normal.
    ray->cosi *= f;
    ray->nn = 1.0;
}

double wavelength_of(int w)
{
    // A missing table or row gives 0, which makes the wavefront add neither path nor bending.
    return wavelengths && w >= 0 && w < max_wavelengths() ? wavelengths[w].wavelength : 0.0;
}

}  // namespace

const interferogram_record* field_point_pupil_data(bool exit, int f)
{
    if (!field_point_table || fptmax <= 0) return nullptr;
    // The fallback can itself be out of range, hence the second test.
    if (f < 0 || f >= fptmax) f = current_rayset_field_point;
    if (f < 0 || f >= fptmax) return nullptr;
    const field_point_record& p = field_point_table[f];
    return exit ? p.xi_record : p.ei_record;
}

uint8_t pupil_map_mode(const interferogram_record* r)
{
    if (!r) return 0;
    // Surface-role data also give 1 here, although interferogram_apply passes them over.
    return r->data_meaning == role_filter ? 2 : 1;
}

void set_field_point_pupil_maps(ray_record* ref, int f)
{
    const bool known = field_point_table && f >= 0 && f < fptmax;
    // Unlike field_point_pupil_data, a number out of range gives 0 here and does not fall back to
    // the current field point.
    ref->ep_map = known ? pupil_map_mode(field_point_table[f].ei_record) : 0;
    ref->xp_map = known ? pupil_map_mode(field_point_table[f].xi_record) : 0;
}

int pupil_map_field_point(const ray_record* ref)
{
    // The reference ray is recognised by its address, so a copy of it goes by its own
    // medium_entry.
    return !ref || ref == &reference_ray ? current_rayset_field_point : ref->medium_entry;
}

int interferogram_apply(const surface_record* s, ray_record* ray, double* value, double* slope_x,
                        double* slope_y, int entrance, int exit, int field_point)
{
    // If both flags are set, the entrance data win.
    const interferogram_record* ir =
        entrance || exit ? field_point_pupil_data(!entrance, field_point) : s->interferogram;
    // The outputs are not written when there is no record; they hold a wavefront only when 1 is
    // returned.
    if (!ir) return 0;
    *value = *slope_x = *slope_y = 0.0;
    // The deformation of the surface role is in the surface's shape already.
    if (ir->data_meaning == role_surface) return 0;
    // a field point's pupil map without a radius of its own spans that pupil
    const double pupil = !entrance && !exit ? 0.0
                         : entrance         ? std::fabs(lens.entrance_pupil_radius)
                                            : std::fabs(lens.exit_pupil_radius);
    double v, gx, gy;
    if (interferogram_value(ir, ray->x, ray->y, &v, &gx, &gy, pupil) != 0) {
        outside_data(ray);
        return 0;
    }
    if (ir->data_meaning == role_filter) {
        // A transmission of 0 is valid and leaves a ray of zero weight; a negative value counts as
        // lying outside the data.
        if (v >= 0.0) ray->wgt *= v;
        else outside_data(ray);
        return 0;
    }
    if (ir->data_meaning != role_wavefront) return 0;
    *value = v;
    *slope_x = gx;
    *slope_y = gy;
    return 1;
}

void interferogram_phase_refract(const surface_record* s, ray_record* ray, double value,
                                 double slope_x, double slope_y)
{
    // The tangential projection and the reflection below hold for a unit normal only.
    unit_normal(ray);
    const int w = ray->wvn;
    const double* index = nullptr;
    int kind = -1;
    double n_out, mu;
    if (!s) {
        // On a pupil plane: the ray stays in its medium.
        n_out = ray->rnl ? ray->rnl[w] : 1.0;
        mu = 1.0;
    } else if (reverse_trace_active) {
        // Going backward, the medium entered is not the one stored with s, so its table is looked
        // up through the surface number.
        index = surfaces[reverse_medium_surface(ray->sfc)].rn;
        kind = s->gltyp;
    } else if (ray->in_group == 1) {
        index = s->nsq_rn;
        kind = s->nsq_medium_kind;
    } else {
        index = s->rn;
        kind = s->gltyp;
    }
    if (s) {
        // A local index in nloc takes precedence over the table of the medium.
        n_out = ray->medium_state >= 1 ? ray->nloc : (index ? index[w] : 1.0);
        double n_in;
        if (ray->medium_state == propagation_state::gradient_continues) n_in = saved_incident_index;
        else if (ray->medium_state == propagation_state::index_in_nloc) n_in = ray->nloc;
        else n_in = ray->rnl ? ray->rnl[w] : 1.0;
        mu = n_in / n_out;
    }
    const double lambda = wavelength_of(w) * 0.001 / lens.uni;

    const double N[3] = {ray->nx, ray->ny, ray->nz};
    double q[3] = {0.0, 0.0, 0.0}, phi = 0.0;
    if (slope_x != 0.0 || slope_y != 0.0) {
        // Q = N x (N x G): the tangential part of the phase gradient, negated.
        const double G[3] = {slope_x, slope_y, 0.0};
        const double ng = N[0] * G[0] + N[1] * G[1] + N[2] * G[2];
        double Q[3];
        // The negation cancels out: q . G is minus the length of Q, so phi * q points along the
        // gradient. With N = (0, 0, 1), slopes (100, 0), lambda 0.0005 and n_out 1, q = (-1, 0, 0)
        // and phi = -0.05, which adds +0.05 to k.
        for (int i = 0; i < 3; ++i) Q[i] = N[i] * ng - G[i];
        const double qq = Q[0] * Q[0] + Q[1] * Q[1] + Q[2] * Q[2];
        // A gradient lying wholly along the normal has no tangential direction to normalise; the
        // negated test also catches NaN.
        if (!(qq > 0.0)) {
            set_ray_error(ray, msg_ray_diffraction_failed);
            return;
        }
        const double ql = std::sqrt(qq);
        for (int i = 0; i < 3; ++i) q[i] = Q[i] / ql;
        phi = lambda * (q[0] * G[0] + q[1] * G[1] + q[2] * G[2]) / n_out;
    }
    const double c = ray->cosi, nn = ray->nn;
    const double qk = q[0] * ray->k + q[1] * ray->l + q[2] * ray->m;
    // Comes from requiring a unit result; a negative value means the slopes ask for a direction
    // steeper than the medium allows.
    const double D = (c * c - nn) * mu * mu + nn - (2.0 * mu * qk + phi) * phi * nn;
    if (D < 0.0) {
        set_ray_error(ray, msg_ray_diffraction_failed);
        return;
    }
    double r = std::sqrt(D);
    // The root follows the sign of the incoming normal component, so the ray crosses the surface;
    // a mirror turns it back below.
    if (mu * c < 0.0) r = -r;
    ray->gamma = (r - mu * c) / nn;
    double K[3] = {phi * q[0] + mu * ray->k + ray->gamma * N[0],
                   phi * q[1] + mu * ray->l + ray->gamma * N[1],
                   phi * q[2] + mu * ray->m + ray->gamma * N[2]};
    if (kind == medium_kind::mirror) {
        const double kn = K[0] * N[0] + K[1] * N[1] + K[2] * N[2];
        for (int i = 0; i < 3; ++i) K[i] -= 2.0 * kn * N[i];
        if (ray->in_group == 0) toggle_ray_reversal(ray);
        ray->gamma = -2.0 * kn;
    } else if (s) {
        ray->rnr = index;
        ray->medr = nullptr;
    }
    ray->k = K[0];
    ray->l = K[1];
    ray->m = K[2];
    // value is in waves and lambda in lens units: a quarter wave at lambda 0.0005 adds 0.000125.
    ray->pth += value * lambda;
    if (lens.numw > 2)
        ray->cpth += (wavelength_of(1) - wavelength_of(2)) * value * 0.001 / lens.uni;
    renormalise_direction(ray);
}

void refract_at_interferogram_surface(const surface_record* s, ray_record* ray)
{
    double v, gx, gy;
    const int hit = interferogram_apply(s, ray, &v, &gx, &gy);
    // The lookup may have failed the ray for lying outside the data; it must not be turned after
    // that.
    if (ray->err != 0) return;
    // The order is a priority: the first kind that matches turns the ray. After a filter hit is 0,
    // so the ray takes the surface's ordinary turn with its weight already scaled.
    if (ray->kind != wave_kind::isotropic || s->birefringence)
        refract_crystal(s, ray, 0, hit, v, gx, gy);
    else if (s->grin) grin_enter(s, ray, hit, v, gx, gy);
    else if (has_special_refraction(s)) refract_special(s, ray);
    else if (s->eikonal_data) eikonal_surface_trace(s, ray);
    else if (hit) interferogram_phase_refract(s, ray, v, gx, gy);
    else refract_or_reflect(s, ray);
}

void apply_entrance_pupil_map(ray_record* ray, const ray_record* ref)
{
    const ray_record& r = ref ? *ref : reference_ray;
    ray->cosi = ray->m;
    ray->nx = ray->ny = 0.0;
    ray->nz = 1.0;
    ray->nn = 1.0;
    const double e[3] = {r.ep_x, r.ep_y, r.nloc};
    // A ray parallel to the pupil plane never reaches it and stays put. Otherwise, from z = 0 to a
    // plane at 10 with m = 0.8, t is 12.5.
    const double t = std::fabs(ray->m) < 1e-40 ? 0.0 : (e[2] - ray->z) / ray->m;
    const double q[3] = {ray->x + t * ray->k, ray->y + t * ray->l, ray->z + t * ray->m};
    ray->step += t;
    if (ray->rnl) {
        ray->pth += ray->rnl[ray->wvn] * t;
        if (lens.numw > 2) ray->cpth += (ray->rnl[1] - ray->rnl[2]) * t;
    }
    // The data lie on the pupil plane about the reference ray's pupil point.
    ray->x = q[0] - e[0];
    ray->y = q[1] - e[1];
    ray->z = q[2] - e[2];
    double v, gx, gy;
    const int hit =
        interferogram_apply(nullptr, ray, &v, &gx, &gy, 1, 0, pupil_map_field_point(ref));
    if (hit && ray->err == 0) interferogram_phase_refract(nullptr, ray, v, gx, gy);
    // Back from pupil-centred coordinates, also when the lookup or the turn failed.
    ray->x = q[0];
    ray->y = q[1];
    ray->z = q[2];
}

void apply_exit_pupil_map(const surface_record* s, ray_record* ray, const ray_record* ref)
{
    // The retrace onto the image surface meets the map no more.
    if (exit_map_retrace) return;
    const ray_record& r = ref ? *ref : reference_ray;
    const double kept[3] = {ray->x, ray->y, ray->z};
    // Only the position is put back, so the weight scaled by a filter stays.
    auto restore = [&] {
        ray->x = kept[0];
        ray->y = kept[1];
        ray->z = kept[2];
    };
    // The pupil point: where the ray crosses the plane normal to the reference ray at the
    // reference sphere's vertex (the image point itself in afocal image space).
    const double D[3] = {r.k, r.l, r.m};
    const double g = D[0] * ray->k + D[1] * ray->l + D[2] * ray->m;
    const double f = std::fabs(g) >= 1e-40 ? -1.0 / g : 0.0;
    double u = D[0] * (ray->x - r.x) + D[1] * (ray->y - r.y) + D[2] * (ray->z - r.z);
    if (!lens.afo) u += r.ref_radius;
    // u is usually a step back: for a ray parallel to the reference ray, starting at its point,
    // with ref_radius 100, u = -100.
    u *= f;
    const double q[3] = {ray->x + u * ray->k, ray->y + u * ray->l, ray->z + u * ray->m};
    // Into the pupil frame of the reference ray.
    ray->x = q[0] - r.cofs[0];
    ray->y = q[1] - r.cofs[1];
    ray->z = q[2] - r.cofs[2];
    rotate_untransposed(r.cmat, r.cmode, ray->x, ray->y, ray->z);
    double v, gx, gy;
    const int hit =
        interferogram_apply(nullptr, ray, &v, &gx, &gy, 0, 1, pupil_map_field_point(ref));
    // A filter has scaled the weight where the ray crossed; only a wavefront turns the ray.
    if (!hit || ray->err != 0) {
        restore();
        return;
    }
    // The slopes are given in the pupil frame, so the direction has to be in it too before the
    // turn.
    rotate_untransposed(r.cmat, r.cmode, ray->k, ray->l, ray->m);
    ray->nx = ray->ny = 0.0;
    ray->nz = 1.0;
    ray->nn = 1.0;
    ray->cosi = ray->m;
    interferogram_phase_refract(nullptr, ray, v, gx, gy);
    if (ray->err != 0) {
        restore();
        return;
    }
    if (ray->rnl) {
        // A negative u takes off the path between pupil and image, which the ray covers again in
        // the retrace.
        ray->pth += u * ray->rnl[ray->wvn];
        if (lens.numw > 2) ray->cpth += (ray->rnl[1] - ray->rnl[2]) * u;
    }
    ray->x = q[0];
    ray->y = q[1];
    ray->z = q[2];
    // Only the direction needs turning back, since q was kept in the surface's frame.
    if (r.cmode != 0) rotate_transposed(r.cmat, r.cmode, &ray->k, &ray->l, &ray->m);
    // From the pupil back onto the image surface, the ray already in the surface's frame.
    exit_map_retrace = 1;
    // The flag must be set before this call and cleared after it, or later rays on this thread
    // would skip their exit map.
    trace_surface(s, ray, ref);
    exit_map_retrace = 0;
}
