#include "raytrace/surfaces/interferogram_surface.h"

#include <cmath>

#include "lens/surface_record.h"
#include "raytrace/backward_trace.h"
#include "raytrace/geometry/sag_normal.h"
#include "raytrace/media/crystal.h"
#include "raytrace/media/grin_trace.h"
#include "raytrace/ray_record.h"
#include "raytrace/refraction.h"
#include "raytrace/refraction_inline.h"
#include "raytrace/surfaces/eikonal_surface.h"
#include "raytrace/surfaces/special_refraction.h"

namespace {

constexpr int role_surface = 0, role_wavefront = 1, role_filter = 2;

void outside_data(ray_record* ray)
{
    if (ray->check_ap) set_ray_error(ray, ray_err_aperture);
}

void unit_normal(ray_record* ray)
{
    if (ray->nn == 1.0) return;
    const double f = 1.0 / std::sqrt(ray->nn);
    ray->nx *= f;
    ray->ny *= f;
    ray->nz *= f;
    ray->cosi *= f;
    ray->nn = 1.0;
}

double wavelength_of(int w)
{
    return wavelengths && w >= 0 && w < max_wavelengths() ? wavelengths[w].wavelength : 0.0;
}

}  // namespace

int interferogram_apply(const surface_record* s, ray_record* ray, double* value, double* slope_x,
                        double* slope_y)
{
    const interferogram_record* ir = s->interferogram;
    if (!ir) return 0;
    *value = *slope_x = *slope_y = 0.0;
    // The deformation of the surface role is in the surface's shape already.
    if (ir->data_meaning == role_surface) return 0;
    double v, gx, gy;
    if (interferogram_value(ir, ray->x, ray->y, &v, &gx, &gy) != 0) {
        outside_data(ray);
        return 0;
    }
    if (ir->data_meaning == role_filter) {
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
    unit_normal(ray);
    const int w = ray->wvn;
    const double* index;
    int kind;
    if (reverse_trace_active) {
        index = surfaces[reverse_medium_surface(ray->sfc)].rn;
        kind = s->gltyp;
    } else if (ray->in_group == 1) {
        index = s->nsq_rn;
        kind = s->nsq_medium_kind;
    } else {
        index = s->rn;
        kind = s->gltyp;
    }
    const double n_out = ray->medium_state >= 1 ? ray->nloc : (index ? index[w] : 1.0);
    double n_in;
    if (ray->medium_state == propagation_state::gradient_continues) n_in = saved_incident_index;
    else if (ray->medium_state == propagation_state::index_in_nloc) n_in = ray->nloc;
    else n_in = ray->rnl ? ray->rnl[w] : 1.0;
    const double mu = n_in / n_out;
    const double lambda = wavelength_of(w) * 0.001 / lens.uni;

    const double N[3] = {ray->nx, ray->ny, ray->nz};
    double q[3] = {0.0, 0.0, 0.0}, phi = 0.0;
    if (slope_x != 0.0 || slope_y != 0.0) {
        // Q = N x (N x G): the tangential part of the phase gradient, negated.
        const double G[3] = {slope_x, slope_y, 0.0};
        const double ng = N[0] * G[0] + N[1] * G[1] + N[2] * G[2];
        double Q[3];
        for (int i = 0; i < 3; ++i) Q[i] = N[i] * ng - G[i];
        const double qq = Q[0] * Q[0] + Q[1] * Q[1] + Q[2] * Q[2];
        if (!(qq > 0.0)) {
            set_ray_error(ray, ray_err_diffraction);
            return;
        }
        const double ql = std::sqrt(qq);
        for (int i = 0; i < 3; ++i) q[i] = Q[i] / ql;
        phi = lambda * (q[0] * G[0] + q[1] * G[1] + q[2] * G[2]) / n_out;
    }
    const double c = ray->cosi, nn = ray->nn;
    const double qk = q[0] * ray->k + q[1] * ray->l + q[2] * ray->m;
    const double D = (c * c - nn) * mu * mu + nn - (2.0 * mu * qk + phi) * phi * nn;
    if (D < 0.0) {
        set_ray_error(ray, ray_err_diffraction);
        return;
    }
    double r = std::sqrt(D);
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
    } else {
        ray->rnr = index;
        ray->medr = nullptr;
    }
    ray->k = K[0];
    ray->l = K[1];
    ray->m = K[2];
    ray->pth += value * lambda;
    if (lens.numw > 2)
        ray->cpth += (wavelength_of(1) - wavelength_of(2)) * value * 0.001 / lens.uni;
    renormalise_direction(ray);
}

void refract_at_interferogram_surface(const surface_record* s, ray_record* ray)
{
    double v, gx, gy;
    const int hit = interferogram_apply(s, ray, &v, &gx, &gy);
    if (ray->err != 0) return;
    if (ray->kind != wave_kind::isotropic || s->birefringence)
        refract_crystal(s, ray, 0, hit, v, gx, gy);
    else if (s->grin) grin_enter(s, ray, hit, v, gx, gy);
    else if (has_special_refraction(s)) refract_special(s, ray);
    else if (s->eikonal_data) eikonal_surface_trace(s, ray);
    else if (hit) interferogram_phase_refract(s, ray, v, gx, gy);
    else refract_or_reflect(s, ray);
}
