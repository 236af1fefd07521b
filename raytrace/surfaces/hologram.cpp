/*
 * Bends a ray by the gradient of a recorded two-source phase and adds that phase to its path. The
 * phase is a signed difference of two distance changes, and its gradient is the difference of the
 * two unit construction directions, so hologram_phase and hoe_trace must apply the same hv1 and
 * hv2 signs. The tangential part of the new ray vector comes from that gradient, the normal part
 * from requiring length np.
 */
#include "raytrace/surfaces/hologram.h"

#include <cmath>

#include "lens/surface_record.h"
#include "raytrace/ray_record.h"
#include "raytrace/refraction_inline.h"
#include "raytrace/surfaces/diffracting_media.h"
#include "messages/raytrace.h"

namespace {

// (|P|^2 - 2 P.Q) / (|P - Q| + |Q|), that is |P - Q| - |Q|.
double distance_change(const double p[3], const double q[3])
{
    const double pp = p[0] * p[0] + p[1] * p[1] + p[2] * p[2];
    const double pq = p[0] * q[0] + p[1] * q[1] + p[2] * q[2];
    const double dx = p[0] - q[0], dy = p[1] - q[1], dz = p[2] - q[2];
    // Keeps the digits that plain subtraction loses for a distant source: with P = (1, 0, 0) and Q
    // = (0, 0, -1e9) this gives 5e-10, while the two rounded distances differ by 0.
    const double den =
        std::sqrt(dx * dx + dy * dy + dz * dz) + std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
    return den < 1e-40 ? 0.0 : (pp - 2.0 * pq) / den;
}

// Unit construction direction sign * (P - Q)/|P - Q|; false when P lies at Q's height in z.
bool construction_direction(double sign, const double p[3], const double q[3], double e[3])
{
    const double dz = p[2] - q[2];
    if (std::fabs(dz) < 1e-40) return false;
    const double tx = (p[0] - q[0]) / dz, ty = (p[1] - q[1]) / dz;
    // Dividing by dz dropped its sign, which is restored here: P at the origin and Q = (3, 0, -4)
    // give tx = -0.75, f = 0.8 and e = (-0.6, 0, 0.8).
    const double f = sign * (dz < 0 ? -1.0 : 1.0) / std::sqrt(tx * tx + ty * ty + 1.0);
    e[0] = f * tx;
    e[1] = f * ty;
    e[2] = f;
    return true;
}

}  // namespace

double hologram_phase(const hologram_record* h, const double p[3])
{
    const double s1 = h->hv1 ? -1.0 : 1.0, s2 = h->hv2 ? -1.0 : 1.0;
    const double p1[3] = {h->hx1, h->hy1, h->hz1}, p2[3] = {h->hx2, h->hy2, h->hz2};
    return s1 * distance_change(p, p1) - s2 * distance_change(p, p2);
}

void hoe_trace(const surface_record* s, ray_record* ray)
{
    const hologram_record* h = s->hologram;
    const double p[3] = {ray->x, ray->y, ray->z};
    const double psi = hologram_phase(h, p);
    if (h->hwv == 0.0) {
        set_ray_error(ray, msg_ray_misses_surface);
        return;
    }
    const double lambda_um = wavelengths[ray->wvn].wavelength;
    // Both wavelengths share a unit, so only their ratio counts: order 1 at 0.6 on a pattern
    // recorded at 0.5 gives q = 1.2.
    const double q = h->hor * lambda_um / h->hwv;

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

    const double s1 = h->hv1 ? -1.0 : 1.0, s2 = h->hv2 ? -1.0 : 1.0;
    const double p1[3] = {h->hx1, h->hy1, h->hz1}, p2[3] = {h->hx2, h->hy2, h->hz2};
    double e1[3], e2[3];
    if (!construction_direction(s1, p, p1, e1) || !construction_direction(s2, p, p2, e2)) {
        set_ray_error(ray, msg_ray_misses_surface);
        return;
    }
    const double K0[3] = {ray->k, ray->l, ray->m};
    const double V[3] = {n * K0[0] + q * (e1[0] - e2[0]), n * K0[1] + q * (e1[1] - e2[1]),
                         n * K0[2] + q * (e1[2] - e2[2])};
    // The quadratic for G below holds for a unit normal only; cosi scales with the normal's length
    // and must follow it.
    if (ray->nn != 1.0) {
        const double r = std::sqrt(ray->nn);
        ray->nx /= r;
        ray->ny /= r;
        ray->nz /= r;
        ray->cosi /= r;
        ray->nn = 1.0;
    }
    const double Nx = ray->nx, Ny = ray->ny, Nz = ray->nz;
    const double c = V[0] * Nx + V[1] * Ny + V[2] * Nz;
    // Negative when the tangential part of V alone is longer than np, so no real ray leaves in
    // this order.
    const double D = c * c + np * np - (V[0] * V[0] + V[1] * V[1] + V[2] * V[2]);
    if (D < 0) {
        set_ray_error(ray, msg_ray_misses_surface);
        return;
    }
    // Picks the root that leaves the normal component with the sign of c, so the ray does not turn
    // back at this step.
    const double G = c < 0 ? -c - std::sqrt(D) : std::sqrt(D) - c;
    const double kp = (G * Nx + V[0]) / np, lp = (G * Ny + V[1]) / np;
    const double mm2 = 1.0 - kp * kp - lp * lp;
    if (mm2 < 0) {
        set_ray_error(ray, msg_ray_misses_surface);
        return;
    }
    double mp = std::sqrt(mm2);
    if (K0[2] < 0) mp = -mp;
    ray->k = kp;
    ray->l = lp;
    ray->m = mp;
    // A mirror is handled as transmission with np = n, followed by reflection of the result in the
    // surface.
    if (mirror) {
        const double kn = ray->k * Nx + ray->l * Ny + ray->m * Nz;
        ray->k -= 2.0 * kn * Nx;
        ray->l -= 2.0 * kn * Ny;
        ray->m -= 2.0 * kn * Nz;
        if (ray->in_group == 0) toggle_ray_reversal(ray);
    }
    ray->gamma = (ray->k * Nx + ray->l * Ny + ray->m * Nz) -
                 (n / np) * (K0[0] * Nx + K0[1] * Ny + K0[2] * Nz);
    ray->pth += q * psi;
    if (lens.numw > 2)
        ray->cpth +=
            (wavelengths[1].wavelength - wavelengths[2].wavelength) * h->hor * psi / h->hwv;
}
