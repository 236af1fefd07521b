/*
 * Solves the grating equation in vector form: the new direction is mu times the old one, plus q
 * along the tangent vector G, plus gamma along the normal. Period and media come first, then the
 * optional efficiency, then the gamma that gives a unit vector. The ray's position, normal and nn
 * must already be set, and direction and path are written here only once the order is known to
 * propagate.
 */
#include "raytrace/surfaces/grating.h"

#include <cmath>

#include "lens/surface_record.h"
#include "raytrace/ray_record.h"
#include "raytrace/refraction_inline.h"
#include "raytrace/surfaces/diffracting_media.h"
#include "raytrace/surfaces/diffraction_efficiency.h"
#include "messages/raytrace.h"

void grating_trace(const surface_record* s, ray_record* ray)
{
    const double Nx = ray->nx, Ny = ray->ny, Nz = ray->nz, nn = ray->nn;
    if (Nz <= 1e-40) {
        set_ray_error(ray, msg_ray_evanescent_order);
        return;
    }
    // Unit vector of the local y direction in the tangent plane.
    double sn, c;
    if (nn == 1.0) {
        sn = std::sqrt(Nz * Nz + Nx * Nx);
        c = Ny / sn;
    } else {
        sn = std::sqrt((Nz * Nz + Nx * Nx) / nn);
        c = Ny / (sn * nn);
    }
    // G has unit length and is square to the normal: N = (0, 0.6, 0.8) gives sn = 0.8, c = 0.75
    // and G = (0, 0.8, -0.6).
    const double G[3] = {-c * Nx, sn, -c * Nz};

    const side_media sm = diffracting_media(s, ray);
    const bool mirror = sm.kind == medium_kind::mirror;
    double n = sm.n_in, np = sm.n_out;
    if (mirror) {
        n = ray->medium_state >= 1 ? ray->nloc : (ray->rnl ? ray->rnl[ray->wvn] : 1.0);
        np = n;
    } else {
        ray->rnr = sm.index;
        ray->medr = sm.medium;
    }
    const double mu = mirror ? 1.0 : n / np;
    const double D = grating_period(s->gsp, Nx, Ny, Nz) * np;

    if (efficiency_wanted(ray)) {
        int kc = s->gbo;
        if (kc == 0) kc = s->gor >= 0 ? 1 : -1;
        const double sigma = kc > 0 ? -1.0 : 1.0;
        const double Gs[3] = {G[0] * sigma, G[1] * sigma, G[2] * sigma};
        const double na = (s->gltyp == medium_kind::mirror || mirror) ? 3.0 * np : n;
        const double lambda0 = wavelengths[0].wavelength * 0.001 / lens.uni;
        diffraction_efficiency(ray, D / np, na, np, lambda0, Gs, s->gdp, s->gor, kc);
    }

    const double lambda_um = wavelengths[ray->wvn].wavelength;
    // D already holds np. In air at normal incidence, wavelength 0.5, period 0.002 and uni 1 give
    // q = 0.25 in first order, so l becomes 0.25.
    const double q = s->gor * lambda_um / (lens.uni * D * 1000.0);
    const double NK = Nx * ray->k + Ny * ray->l + Nz * ray->m;
    const double GK = G[0] * ray->k + G[1] * ray->l + G[2] * ray->m;
    const double A = (2.0 * mu * GK + q) * q * nn;
    double gamma;
    if (mirror) {
        const double B = NK * NK - A;
        if (B < 0) {
            set_ray_error(ray, msg_ray_evanescent_order);
            return;
        }
        if (ray->in_group == 0) toggle_ray_reversal(ray);
        gamma = -std::sqrt(B);
    } else {
        const double B = (NK * NK - nn) * mu * mu + nn - A;
        if (B < 0) {
            set_ray_error(ray, msg_ray_evanescent_order);
            return;
        }
        gamma = std::sqrt(B);
    }
    // The root takes the sign of mu * NK, so a transmitted ray carries on through the surface; on
    // a mirror, order 0 then gives plain reflection.
    if (mu * NK < 0) gamma = -gamma;
    gamma -= mu * NK;
    if (nn != 1.0) gamma /= nn;
    ray->gamma = gamma;
    ray->k = mu * ray->k + q * G[0] + gamma * Nx;
    ray->l = mu * ray->l + q * G[1] + gamma * Ny;
    ray->m = mu * ray->m + q * G[2] + gamma * Nz;

    // D cancels the one inside q, leaving order * wavelength * y / gsp whatever the index or tilt.
    const double added = q * ray->y * D / s->gsp;
    ray->pth += added;
    if (lens.numw > 2)
        ray->cpth += (wavelengths[1].wavelength - wavelengths[2].wavelength) * added / lambda_um;
    renormalise_direction(ray);
}
