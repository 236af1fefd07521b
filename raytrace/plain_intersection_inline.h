// The closed-form meeting of a ray with a plane, sphere or conic about the vertex, inline so
// that the plain surface step and the surface dispatch run the one body without a call.
#pragma once

#include <cmath>

#include "lens/surface_record.h"
#include "raytrace/ray_record.h"
#include "messages/raytrace.h"

// The conic terms of the quadratic A t^2 - 2 B t + C = 0 of a sphere, added for conic constant
// times curvature kc.
inline void add_conic_terms(double kc, double m, double z0, double& qa, double& qb, double& qc)
{
    if (kc != 0.0) {
        qa += kc * m * m;
        qb -= kc * z0 * m;
        qc += kc * z0 * z0;
    }
}

// Completes the unnormalised normal of a conic at height z: the conic term and the squared
// length (1 for a sphere, whose normal (-c x, -c y, 1 - c z) is a unit vector).
inline void finish_conic_normal(ray_record* ray, double kc, double z)
{
    if (kc != 0.0) {
        ray->nz -= kc * z;
        ray->nn = ray->nx * ray->nx + ray->ny * ray->ny + ray->nz * ray->nz;
    } else {
        ray->nn = 1.0;
    }
}

// One root of the quadratic A t^2 - 2 B t + C = 0 chosen by the signed root sd; false when the
// ray runs parallel to a degenerate surface.
inline bool quadratic_root(double a, double b, double c, double sd, double& t)
{
    const double d = b + sd;
    if (std::fabs(d) > std::fabs(a)) {
        t = c / d;
        return true;
    }
    if (std::fabs(a) <= 1e-16) return false;
    t = (b - sd) / a;
    return true;
}

// Whether a conic point is refused as beyond the mid-plane of an ellipsoid or on the second
// sheet of a hyperboloid.
inline bool conic_far_side(const surface_record* s, double c, double kc, double z)
{
    const bool special_apertures = s->special_apertures && s->numsap > 0;
    if ((special_apertures || s->ap > 0) && (c + kc) * z > 1.0) return true;
    if (c < 0 && c + kc > 0 && z - 1e-8 > 0) return true;
    if (c > 0 && c + kc < 0 && z + 1e-8 < 0) return true;
    return false;
}

// Carries the ray from (x, y, z0) along its direction to the plane, sphere or conic s and sets
// the point, the step, the cosine term and the unnormalised normal. True when the ray misses
// (the error is set and the ray stays at its start, or at the refused point of a conic).
inline bool intersect_plain_surface(const surface_record* s, ray_record* ray, double z0)
{
    const double c = s->cv, kc = s->cc != 0.0 ? s->cc * s->cv : 0.0;
    const double x0 = ray->x, y0 = ray->y;
    const double k = ray->k, l = ray->l, m = ray->m;
    ray->z = z0;
    double t;
    if (c == 0.0) {
        if (std::fabs(m) >= 1e-8) {
            t = -z0 / m;
        } else if (std::fabs(z0) >= 1e-16) {
            ray->err = msg_ray_misses_surface;
            return true;
        } else {
            t = 0.0;
        }
        ray->cosi = m;
        ray->nx = ray->ny = 0.0;
        ray->nz = 1.0;
        ray->nn = 1.0;
    } else {
        double qa = c;
        double qb = m - c * (k * x0 + l * y0 + m * z0);
        double qc = c * (x0 * x0 + y0 * y0 + z0 * z0) - 2.0 * z0;
        add_conic_terms(kc, m, z0, qa, qb, qc);
        const double disc = qb * qb - qa * qc;
        if (disc < 1e-16) {
            set_ray_error(ray, msg_ray_misses_surface);
            return true;
        }
        double sd = std::sqrt(disc);
        if ((ray->reversed != 0) != (s->asi != 0)) sd = -sd;
        if (!quadratic_root(qa, qb, qc, sd, t)) {
            set_ray_error(ray, msg_ray_misses_surface);
            return true;
        }
        ray->cosi = sd;
        const double z = z0 + t * m;
        if (lens.xarm && conic_far_side(s, c, kc, z)) {
            ray->x = x0 + t * k;
            ray->y = y0 + t * l;
            ray->z = z;
            ray->step = t;
            set_ray_error(ray, msg_ray_misses_surface);
            return true;
        }
        ray->nx = -c * (x0 + t * k);
        ray->ny = -c * (y0 + t * l);
        ray->nz = 1.0 - c * z;
        finish_conic_normal(ray, kc, z);
    }
    ray->x = x0 + t * k;
    ray->y = y0 + t * l;
    ray->z = z0 + t * m;
    ray->step = t;
    return false;
}
