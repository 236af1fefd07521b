// The body of the refraction, inline so that the surface dispatch runs it without a call.
#pragma once

#include <cmath>

#include "lens/surface_record.h"
#include "raytrace/ray_record.h"
#include "raytrace/refraction.h"
#include "messages/raytrace.h"

// Brings the direction cosines back to unit length to first order, against the drift of the
// many refractions of a long trace.
inline void renormalise_direction(ray_record* ray)
{
    const double e = 1.0 - (ray->k * ray->k + ray->l * ray->l + ray->m * ray->m);
    if (e != 0.0) {
        const double f = 1.0 + 0.5 * e;
        ray->k *= f;
        ray->l *= f;
        ray->m *= f;
    }
}

inline void refract_or_reflect_inline(const surface_record* s, ray_record* ray)
{
    const bool group_side = ray->in_group == 1;
    const int kind = group_side ? s->nsq_medium_kind : s->gltyp;
    const double* index = group_side ? s->nsq_rn : s->rn;
    const void* medium = nullptr;  // the surface records carry no medium record pointer yet

    const double q = ray->nn, c = ray->cosi;
    bool reflect = kind == medium_kind::mirror;
    if (!reflect) {
        if (!index) {
            ray->medr = medium;
            ray->gamma = 0.0;
            return;
        }
        const double n1 = ray->rnl ? ray->rnl[ray->wvn] : 1.0;
        const double n2 = index[ray->wvn];
        if (n1 == n2) {
            ray->rnr = index;
            ray->medr = medium;
            ray->gamma = 0.0;
            return;
        }
        const double mu = n1 / n2;
        const double disc = (c * c - q) * mu * mu + q;
        if (disc >= 1e-16) {
            if (s->tir) {
                set_ray_error(ray, msg_ray_not_reflected);
                return;
            }
            double root = std::sqrt(disc);
            if (mu * c < 0) root = -root;
            const double g = (q == 1.0) ? root - mu * c : (root - mu * c) / q;
            ray->k = mu * ray->k + g * ray->nx;
            ray->l = mu * ray->l + g * ray->ny;
            ray->m = mu * ray->m + g * ray->nz;
            ray->rnr = index;
            ray->medr = medium;
            ray->gamma = g;
        } else {
            if (!s->tir && (ray->in_group == 0 || ray->grp_member < 1)) {
                set_ray_error(ray, msg_ray_total_reflection);
                return;
            }
            reflect = true;
        }
    }
    if (reflect) {
        const double g = (q == 1.0) ? 2.0 * c : 2.0 * c / q;
        ray->k -= g * ray->nx;
        ray->l -= g * ray->ny;
        ray->m -= g * ray->nz;
        ray->gamma = g;
        if (!group_side) toggle_ray_reversal(ray);
    }
    renormalise_direction(ray);
}
