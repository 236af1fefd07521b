/*
 * Images a ray through an ideal element given by a focal length f and a magnification p, in closed
 * form and without a surface shape. The new direction is found first; from it follow the shift of
 * the ray's point in the plane z = 0 and the path P that keeps the imaging free of path error.
 * Incoming values are copied at the start because the last steps still need them.
 */
#include "raytrace/surfaces/perfect_lens.h"

#include <cmath>

#include "lens/surface_record.h"
#include "raytrace/ray_record.h"
#include "raytrace/surfaces/diffracting_media.h"
#include "messages/raytrace.h"

void perfect_lens_trace(const surface_record* s, ray_record* ray)
{
    const profile_record* pl = s->profile;
    const double K = ray->k, L = ray->l, M = ray->m;
    double f, p;
    if (reverse_trace_active) {
        // The backward ray meets the inverse element.
        f = -pl->pfl;
        p = std::fabs(pl->pfm) >= 1e-40 ? 1.0 / pl->pfm : 1e7;
    } else {
        f = pl->pfl;
        p = pl->pfm;
    }

    const side_media sm = diffracting_media(s, ray);
    double n_in, n_out;
    if (sm.kind == medium_kind::mirror) {
        n_in = n_out = ray->medium_state < 1 ? (ray->rnl ? ray->rnl[ray->wvn] : 1.0) : ray->nloc;
    } else {
        ray->rnr = sm.index;
        ray->medr = sm.medium;
        n_in = sm.n_in;
        n_out = sm.n_out;
    }
    if (ray->mode == trace_mode::path) {
        ray->dx = ray->x;
        ray->dy = ray->y;
        ray->dz = ray->z;
    }
    if (std::fabs(p) > 1e7) p = 1e7;
    // Either case makes d zero, and the divisions by d below would fail; the direction is left
    // unchanged.
    if (std::fabs(f) < 1e-40 || std::fabs(p - 1.0) < 1e-40) {
        ray->gamma = 0.0;
        return;
    }

    const double d = (1.0 - p) * f;
    const double u = ray->x / d, v = ray->y / d;
    const double a = u * K + v * L, b = u * u + v * v;
    // This is the squared length of (K + u*M*p, L + v*M*p, M), so only rounding can make it
    // negative for a unit direction.
    double D = 2.0 * a * M * p + M * M * b * p * p + 1.0;
    D = D >= 0 ? std::sqrt(D) : 1.0;
    const double K1 = (u * M * p + K) / D, L1 = (v * M * p + L) / D;
    const double e1 = 1.0 - K1 * K1 - L1 * L1;
    if (e1 < 0) {
        set_ray_error(ray, msg_ray_misses_surface);
        return;
    }
    const double M1 = M < 0 ? -std::sqrt(e1) : std::sqrt(e1);
    // Equals (D - 1) / (p * D), written without dividing by p so that p = 0 works.
    const double g = ((2.0 * a + b * M * p) * M) / ((D + 1.0) * D);
    const double dK = g * K - u * M / D, dL = g * L - v * M / D;
    const double K2 = K1 + dK, L2 = L1 + dL;
    const double e2 = 1.0 - K2 * K2 - L2 * L2;
    if (e2 < 0) {
        set_ray_error(ray, msg_ray_misses_surface);
        return;
    }
    const double M2 = M < 0 ? -std::sqrt(e2) : std::sqrt(e2);
    const double P = (((K1 + K) * dK + (L1 + L) * dL) / ((M1 + M) * M * M1) -
                      ((K2 * K2 - K1 * K1) + L2 * L2 - L1 * L1) / ((M2 + M1) * M2 * M1)) *
                     d;
    ray->z = 0.0;
    ray->step = P;
    // With f = 100, p = 0 and a ray parallel to the axis at x = 10, d = 100 and K2 = -0.1; x moves
    // to 10.05 and P is -0.504, offsetting the 100.504 to the focus.
    ray->x = p * ray->x + (K / M - K2 / M2) * d;
    ray->y = p * ray->y + (L / M - L2 / M2) * d;
    ray->k = K2;
    ray->l = L2;
    ray->m = M2;
    ray->pth += P;

    if (ray->nn != 1.0) {
        const double r = std::sqrt(ray->nn);
        ray->nx /= r;
        ray->ny /= r;
        ray->nz /= r;
        ray->cosi /= r;
        ray->nn = 1.0;
    }
    ray->gamma = (K2 * ray->nx + L2 * ray->ny + M2 * ray->nz) -
                 (n_in / n_out) * (K * ray->nx + L * ray->ny + M * ray->nz);
}
