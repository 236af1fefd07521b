/*
 * Carries a ray inside a rod to the side wall, where it refracts out or reflects back in, or ends
 * the wall phase when the next surface comes first. rod_wall_step intersects the ray with an
 * elliptical cylinder about z, compares that distance with the one to the next surface, then bends
 * isotropic rays itself and passes other kinds to the crystal code. The outcome stays in
 * rod_state: unchanged after a reflection, left after an exit, none when there is no wall event.
 */
#include "raytrace/rod_wall.h"

#include <cmath>
#include <utility>

#include "lens/surface_record.h"
#include "raytrace/media/grin_trace.h"
#include "raytrace/ray_record.h"
#include "raytrace/surface_trace.h"
#include "messages/raytrace.h"

namespace {

constexpr uint8_t transmitting = 4;  // aperture action of a transmitting special aperture

// Squared reciprocal semi-axes of the wall cross-section; false when the rod has no wall.
bool wall_section(const surface_record& s, double* a, double* b)
{
    // An ellipse counts as the wall only as the sole special aperture, transmitting, with aan zero
    // and both semi-axes nonzero. Otherwise the wall is a circle of radius ap, so ap = 2 gives a =
    // b = 0.25.
    if (s.numsap == 1 && s.special_apertures) {
        const special_aperture_entry& e = s.special_apertures[0];
        if (e.atp == aperture_shape::ellipse && e.aac == transmitting && e.aan == 0.0 &&
            e.ax2 != 0.0 && e.ay2 != 0.0) {
            *a = 1.0 / (e.ax2 * e.ax2);
            *b = 1.0 / (e.ay2 * e.ay2);
            return true;
        }
    }
    if (s.ap == 0.0) return false;
    *a = *b = 1.0 / (s.ap * s.ap);
    return true;
}

// Ends the wall phase; exchanging medr and medl again undoes the exchange rod_wall_step makes in
// the crossed phase.
void no_wall_event(ray_record* ray)
{
    ray->rod_state = rod_phase::none;
    std::swap(ray->medr, ray->medl);
}

// Distance along the ray to the next surface: its own intersection, else its vertex plane.
double distance_to_next(const ray_record* ray, const surface_record& rod)
{
    if (ray->sfc + 1 > lens.imsnbr)
        return std::fabs(ray->m) > 1e-40 ? (rod.th - ray->z) / ray->m : 1e300;
    // The trial intersection runs on a copy so that the real ray stays put; z drops by the
    // thickness because the next surface measures from its own vertex.
    ray_record copy = *ray;
    copy.sfc += 1;
    copy.z -= rod.th;
    trace_surface(&surfaces[copy.sfc], &copy, nullptr);
    if (copy.err == 0) return copy.step;
    return std::fabs(ray->m) > 1e-40 ? (rod.th - ray->z) / ray->m : 1e300;
}

// A crystal wave at the wall: out into the isotropic outside, or reflected inside the crystal.
// False when the reflected wave does not exist (no wall event).
bool crystal_wall_event(ray_record* ray, const surface_record& s, double n_out, double t)
{
    // In a crystal the wave normal v and the ray direction differ, so the optical path is t
    // projected on v, times nloc.
    const double w = (ray->vx * ray->k + ray->vy * ray->l + ray->vz * ray->m) * t;
    ray->pth += w * ray->nloc;
    if (lens.numw > 2 && ray->rnr) ray->cpth += (ray->rnr[1] - ray->rnr[2]) * w;
    if (ray->mode != trace_mode::path) {
        ray->dxt = ray->vx;
        ray->dyt = ray->vy;
        ray->daux = ray->vz;
        ray->ref_radius = 1.0;
    }
    const double N[3] = {ray->nx, ray->ny, 0.0};
    const double a[3] = {ray->nloc * ray->vx, ray->nloc * ray->vy, ray->nloc * ray->vz};
    const double c = N[0] * a[0] + N[1] * a[1];
    const double q = ray->nloc * ray->nloc - n_out * n_out;
    // c * c - q is n_out squared less the squared tangential wave vector, so an outside wave needs
    // it positive. With nloc = 1.5, n_out = 1 and c = 1.4, q = 1.25 and g = 1.25 / -2.243 =
    // -0.557, leaving a normal component of 0.843. Dividing q by a sum avoids cancellation.
    if (c * c - q >= 1e-16) {
        const double sq = std::sqrt(c * c - q);
        const double den = c >= 0.0 ? -c - sq : sq - c;
        const double g = std::fabs(den) <= 1e-40 ? 0.0 : q / den;
        double d[3] = {(a[0] + g * N[0]) / n_out, (a[1] + g * N[1]) / n_out, a[2] / n_out};
        const double dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        if (dd != 1.0) {
            const double f = 1.0 / std::sqrt(dd);
            for (double& v : d) v *= f;
        }
        ray->k = d[0];
        ray->l = d[1];
        ray->m = d[2];
        ray->rod_state = rod_phase::left;
        ray->kind = wave_kind::left_crystal_extraordinary;
        ray->gamma = g / n_out;
        return true;
    }
    const birefringence_record* b = s.birefringence;
    if (!b || !b->rne || !ray->rnr) return false;
    const double ne = b->rne[ray->wvn], no = ray->rnr[ray->wvn];
    double X[3] = {b->cak, b->cal, b->cam};
    const double xl = std::sqrt(X[0] * X[0] + X[1] * X[1] + X[2] * X[2]);
    // A zero axis vector cannot be normalised, so the crystal axis defaults to y.
    if (xl < 1e-40) {
        X[0] = X[2] = 0.0;
        X[1] = 1.0;
    } else {
        for (double& v : X) v /= xl;
    }
    // The reflected wave vector a + g N must lie on the extraordinary index surface about X, which
    // gives P g^2 + 2 Q g + S = 0.
    const double r = (ne * ne - no * no) / (no * no);
    const double nx = N[0] * X[0] + N[1] * X[1];
    const double ax = a[0] * X[0] + a[1] * X[1] + a[2] * X[2];
    const double P = 1.0 + r * nx * nx;
    const double Q = c + r * ax * nx;
    const double S = r * ax * ax + ray->nloc * ray->nloc - ne * ne;
    if (Q * Q - P * S < 1e-16) return false;
    const double sq = std::sqrt(Q * Q - P * S);
    const double u = Q >= 0.0 ? -Q - sq : sq - Q;
    // When c and Q agree in sign, g is the larger root u / P; otherwise it is the other root, S /
    // u. With r = 0, S = 0 and c = 1.2, g = -2.4 and the normal component turns from 1.2 to -1.2.
    const bool same_sign = (c >= 0.0) == (Q >= 0.0);
    const double div = same_sign ? P : u;
    const double g = std::fabs(div) <= 1e-40 ? 0.0 : (same_sign ? u : S) / div;
    // Must precede the update of nloc, which overwrites the incident index.
    saved_incident_index = ray->nloc;
    const double kv[3] = {a[0] + g * N[0], a[1] + g * N[1], a[2]};
    const double kl = std::sqrt(kv[0] * kv[0] + kv[1] * kv[1] + kv[2] * kv[2]);
    ray->nloc = kl;
    ray->vx = kv[0] / kl;
    ray->vy = kv[1] / kl;
    ray->vz = kv[2] / kl;
    const double wx = ray->vx * X[0] + ray->vy * X[1] + ray->vz * X[2];
    // The ray runs along the normal of the index surface, not along the wave normal; the two
    // coincide when ne equals no.
    double d[3] = {no * no * ray->vx + wx * (ne * ne - no * no) * X[0],
                   no * no * ray->vy + wx * (ne * ne - no * no) * X[1],
                   no * no * ray->vz + wx * (ne * ne - no * no) * X[2]};
    const double dl = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    ray->k = d[0] / dl;
    ray->l = d[1] / dl;
    ray->m = d[2] / dl;
    ray->kind = wave_kind::extraordinary_in_crystal;
    ray->gamma = g / no;
    if (ray->mode != trace_mode::path) ray->ref_radius = -1.0;
    ray->medium_state = 0;
    return true;
}

}  // namespace

void rod_wall_step(ray_record* ray)
{
    if (!surface_index_valid(ray->sfc)) {
        ray->rod_state = rod_phase::none;
        return;
    }
    const surface_record& s = surfaces[ray->sfc];
    if (ray->rod_state == rod_phase::crossed) {
        ray->rod_state = rod_phase::inside;
        std::swap(ray->medr, ray->medl);
        const bool extraordinary = wave_kind_extraordinary(ray->kind);
        if (!(extraordinary && s.birefringence)) ray->kind = wave_kind::isotropic;
    }
    const int w = ray->wvn;
    // A ray already outside, or equal indices on both sides, leaves nothing for the wall to do.
    if (ray->rod_state == rod_phase::left || !ray->rnr || !ray->rnl || ray->rnr[w] == ray->rnl[w]) {
        ray->rod_state = rod_phase::none;
        return;
    }
    double a, b;
    if (!wall_section(s, &a, &b)) {
        no_wall_event(ray);
        return;
    }
    const double to_next = distance_to_next(ray, s);
    const double x = ray->x, y = ray->y, k = ray->k, l = ray->l;
    const double A = a * k * k + b * l * l, B = a * k * x + b * l * y,
                 C = a * x * x + b * y * y - 1.0;
    const double D = B * B - A * C;
    // A near zero means a ray practically parallel to the axis, which never reaches the wall.
    if (D < 0.0 || A < 1e-16) {
        no_wall_event(ray);
        return;
    }
    const double sd = std::sqrt(D);
    // From inside, the larger root is the wall ahead. With a = 0.25, x = y = 0 and k = 0.6, A =
    // 0.09, B = 0 and D = 0.09, so t = 3.33 and x becomes 2.
    const double t = std::fmax((sd - B) / A, -(sd + B) / A);
    if (to_next < t) {
        no_wall_event(ray);
        return;
    }
    // On the wall: its outward normal.
    ray->step = t;
    ray->x += t * k;
    ray->y += t * l;
    ray->z += t * ray->m;
    double nx = a * ray->x, ny = b * ray->y;
    const double len = std::sqrt(nx * nx + ny * ny);
    nx /= len;
    ny /= len;
    ray->nx = nx;
    ray->ny = ny;
    ray->nz = 0.0;
    ray->nn = 1.0;
    const double c = nx * k + ny * l;
    ray->cosi = c;
    if (c < 0.0) {
        set_ray_error(ray, msg_ray_misses_surface);
        no_wall_event(ray);
        return;
    }
    const double n_rod = ray->rnr[w], n_out = ray->rnl[w];
    if (ray->kind == wave_kind::isotropic) {
        const double mu = n_rod / n_out;
        const double d = (c * c - 1.0) * mu * mu + 1.0;
        // Negative d means total reflection. For indices 1.5 to 1, c = 0.9 gives d = 0.57 and the
        // ray leaves; c = 0.5 gives -0.69 and it reflects.
        if (d >= 1e-16) {
            double sq = std::sqrt(d);
            if (mu * c < 0.0) sq = -sq;
            const double G = sq - mu * c;
            ray->k = mu * k + G * nx;
            ray->l = mu * l + G * ny;
            ray->m = mu * ray->m;
            ray->gamma = G;
            ray->rod_state = rod_phase::left;
        } else {
            // The normal has no z part, so m survives the reflection unchanged.
            const double G = 2.0 * c;
            ray->k = k - G * nx;
            ray->l = l - G * ny;
            ray->gamma = G;
        }
        ray->pth += t * n_rod;
        if (lens.numw > 2) ray->cpth += (ray->rnr[1] - ray->rnr[2]) * t;
    } else if (!crystal_wall_event(ray, s, n_out, t)) {
        no_wall_event(ray);
        return;
    }
    // Done last, since the path sums above need rnr as the rod's indices; afterwards rnr describes
    // the medium the ray has entered.
    if (ray->rod_state == rod_phase::left) std::swap(ray->rnr, ray->rnl);
}
