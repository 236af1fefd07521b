/*
 * Carries a ray from surface to surface together with analytic first-order derivatives of its
 * position and direction with respect to the pupil coordinates and, in one trace mode, the object
 * coordinates. differential_surface_step makes one step: it fills the shared ray_differentials on
 * arrival at surface 1, brings ray and records into the next surface's frame, intersects, slides
 * the records onto the tangent plane, then bends both. At the image surface it turns the records
 * into image derivatives and focus distances instead of bending. Ray and records have to stay in
 * the same frame throughout, because the updates take dot products between them.
 */
#include <cmath>

#include "lens/surface_record.h"
#include "raytrace/aiming_scale.h"
#include "raytrace/decenter_tilt.h"
#include "raytrace/image_eval.h"
#include "raytrace/plain_intersection_inline.h"
#include "raytrace/ray_record.h"
#include "raytrace/refraction.h"
#include "raytrace/trace_state.h"
#include "messages/raytrace.h"

namespace {

// The pupil pair has to occupy slots 0 and 1, because the loops stop at this count when the object
// pair is not wanted.
int record_count(const ray_record* ray)
{
    return ray->mode == trace_mode::reference_derivatives ? 4 : 2;
}

// Turn the position and direction parts of the differentials with a frame change of the ray.
void rotate_differentials(const ray_record* ray, const decenter_record* dt, bool transposed)
{
    // Differentials are differences of points, so a shift of origin leaves them alone and only the
    // rotation matters.
    if (!dt || dt->rotation_kind == 0) return;
    for (int i = 0; i < record_count(ray); ++i) {
        ray_differential& d = ray_differentials[i];
        if (transposed) {
            dt_rotate_point(dt, &d.dx, &d.dy, &d.dz);
            dt_rotate_point(dt, &d.dk, &d.dl, &d.dm);
        } else {
            tilt_rotate_vector(dt, &d.dx, &d.dy, &d.dz);
            tilt_rotate_vector(dt, &d.dk, &d.dl, &d.dm);
        }
    }
}

void undo_with_differentials(const decenter_record* dt, ray_record* ray)
{
    undo_decenter_tilt(dt, ray, 1);
    rotate_differentials(ray, dt, true);
}

void apply_with_differentials(const decenter_record* dt, ray_record* ray)
{
    apply_decenter_tilt(dt, ray, 1);
    rotate_differentials(ray, dt, false);
}

// For a bend: the decenter's tilt is applied once more after the surface, without its shift.
void tilt_with_differentials(const decenter_record* dt, ray_record* ray)
{
    apply_tilt_only(dt, ray, 1);
    rotate_differentials(ray, dt, false);
}

// Axial focus positions from the pupil records at the image, as the neighbour-ray road gives them.
void image_results(ray_record* ray)
{
    // The ray's difference fields are reused here: dx, dy are the x and y derivatives by the first
    // pupil coordinate, dz, dxt those by the second, and dyt, daux the x and y focus distances.
    const ray_differential& fx = ray_differentials[diff_fx];
    const ray_differential& fy = ray_differentials[diff_fy];
    ray->dx = fx.dx;
    ray->dy = fx.dy;
    ray->dz = fy.dx;
    ray->dxt = fy.dy;
    // den is minus the change of the slope K/M, so the quotient is the axial distance at which the
    // separation closes. For an axial ray with dx = 0.1 and dk = -0.01, den = 0.01 and the focus
    // lies 10 further on. A parallel pencil gives 0.
    double r = ray->k / ray->m, den = (r * fx.dm - fx.dk) / ray->m;
    ray->dyt = std::fabs(den) <= 1e-40 ? 0.0 : (fx.dx - r * fx.dz) / den;
    r = ray->l / ray->m;
    den = (r * fy.dm - fy.dl) / ray->m;
    ray->daux = std::fabs(den) <= 1e-40 ? 0.0 : (fy.dy - r * fy.dz) / den;
    // In afocal space the foci are re-measured from the surface before the image and stored as
    // reciprocals: with uni = 1, a distance of 500 becomes 1000 / 500 = 2.
    if (lens.afo) {
        const double t = surfaces[lens.imsnbr - 1].th + ray->z;
        double v = t + ray->daux;
        if (std::fabs(v) > 1e-40) ray->daux = 1000.0 / (v * lens.uni);
        v = t + ray->dyt;
        if (std::fabs(v) > 1e-40) ray->dyt = 1000.0 / (v * lens.uni);
    }
}

// The wide-angle start leaves the ray off the tangent plane: carry a record's position part to
// where the neighbouring ray meets the plane of the ray's start point.
void wide_start_transfer(const ray_record* ray, ray_differential& d, double base, int axis)
{
    // u is the path from the tangent plane to the start point and w its derivative, -u dM / M. The
    // dz sum therefore cancels to zero: the neighbour is taken in the plane z = constant.
    const double u = ray->z / ray->m, w = -d.dm * u / ray->m;
    d.dx = w * ray->k + d.dk * u + (axis == 0 ? base : 0.0);
    d.dy = w * ray->l + d.dl * u + (axis == 1 ? base : 0.0);
    d.dz = w * ray->m + d.dm * u;
}

}  // namespace

void differential_start(ray_record* ray)
{
    // The direction derivatives are those of a unit vector from a fixed object point to a moving
    // pupil point. With reciprocal 0.01, ebr = 5 and an axial ray, d = 0.05 and so dk = 0.05; a
    // reciprocal of 0 leaves the direction constant.
    const double ebr = lens.marginal_height_1, d = object_distance_reciprocal * ebr;
    const double K = ray->k, L = ray->l, M = ray->m;
    ray_differential& fx = ray_differentials[diff_fx];
    ray_differential& fy = ray_differentials[diff_fy];
    // Unit directions keep K dK + L dL + M dM = 0.
    fx = {ebr, 0, 0, (1 - K * K) * d * M, -K * L * d * M, 0};
    fx.dm = -(fx.dk * K + fx.dl * L) / M;
    fy = {0, ebr, 0, -K * L * d * M, (1 - L * L) * d * M, 0};
    fy.dm = -(fy.dk * K + fy.dl * L) / M;
    const bool wide = lens.warm && aim_scale_valid && lens.rfs > 1 && surfaces[0].th >= 1e8 &&
                      std::fabs(M) > 1e-40;
    if (wide) {
        wide_start_transfer(ray, fx, ebr, 0);
        wide_start_transfer(ray, fy, ebr, 1);
    }
    // Other modes leave the two object records as an earlier trace left them, so they must not be
    // read then.
    if (ray->mode != trace_mode::reference_derivatives) return;
    double nx = object_normal[0], ny = object_normal[1], nz = object_normal[2];
    // The normal is needed in the undecentered frame, the one in which K, L, M are given here.
    if (surfaces[0].decenter) dt_rotate_point(surfaces[0].decenter, &nx, &ny, &nz);
    const double obh_eff = lens.chief_height_1, u = object_distance_reciprocal;
    // With a = K² + L², the third direction component a h - b K makes K dK + L dL + M dM vanish
    // identically, so no separate correction follows as for the pupil records.
    const double a = K * K + L * L, b = (obh_eff - lens.obh) * u;
    const double g = nz != 0.0 ? lens.obh * u * M / nz : 0.0;
    ray_differential& ox = ray_differentials[diff_fbx];
    ray_differential& oy = ray_differentials[diff_fby];
    double h = nx * g + b * K;
    ox = {obh_eff, 0, 0, (b - h * K) * M, -h * L * M, a * h - b * K};
    h = ny * g + b * L;
    oy = {0, obh_eff, 0, -h * K * M, (b - h * L) * M, a * h - b * L};
    if (wide) {
        wide_start_transfer(ray, ox, obh_eff, 0);
        wide_start_transfer(ray, oy, obh_eff, 1);
    }
}

void differential_transfer(const ray_record* ray, ray_differential* d)
{
    // Moving by the ray's own step leaves the neighbour off the surface. delta is the change of
    // path that brings the displacement back into the tangent plane, N · d = 0; the length of the
    // normal cancels because cosi is N · K with the same N.
    const double t = ray->step, dn = ray->cosi;
    const double px = d->dx + t * d->dk, py = d->dy + t * d->dl, pz = d->dz + t * d->dm;
    const double delta = -(px * ray->nx + py * ray->ny + pz * ray->nz) / dn;
    // K, L, M of the ray are still the direction before the turn.
    d->dx = px + delta * ray->k;
    d->dy = py + delta * ray->l;
    d->dz = pz + delta * ray->m;
}

void differential_refract(const ray_record* ray, ray_differential* d, double c1, double k1,
                          double mu, double s)
{
    if (mu != 1.0) {
        d->dk *= mu;
        d->dl *= mu;
        d->dm *= mu;
    }
    // The ray already has its new direction here. p and q give the change of gamma that keeps the
    // new direction a unit vector, with s = N · K after the bend.
    const double p = ray->k * d->dk + ray->l * d->dl + ray->m * d->dm;
    if (c1 != 0.0) {
        // These are gamma times the change of the normal (-c x, -c y, 1 - (c + kc) z), which is
        // why the conic term enters z alone.
        const double ax = -c1 * d->dx, ay = -c1 * d->dy, az = -(c1 + k1) * d->dz;
        const double q = (ax * ray->k + ay * ray->l + az * ray->m + p) / s;
        d->dk += ax - q * ray->nx;
        d->dl += ay - q * ray->ny;
        d->dm += az - q * ray->nz;
    } else {
        d->dm -= p / s;
    }
}

void differential_surface_step(ray_record* ray)
{
    const int imsnbr = lens.imsnbr;
    const surface_record& prev = surfaces[ray->sfc];
    int s = ++ray->sfc;
    if (s < 2) {
        differential_start(ray);
    } else {
        if (prev.return_coords) {
            undo_with_differentials(prev.return_coords, ray);
            if (prev.th > 0 && surfaces[s].vertex_z > prev.vertex_z) ray->reversed = 0;
        } else if (prev.ben) {
            tilt_with_differentials(prev.decenter, ray);
        }
        // The thickness is subtracted after the return or bend, since it is measured along the
        // turned axis.
        ray->z -= prev.th;
        // The image surface's own thickness shifts it in focal systems: after a gap of 100, a
        // value of -0.2 puts the image 99.8 from the last vertex.
        if (s == imsnbr && !lens.afo) ray->z -= surfaces[imsnbr].th;
    }
    // A jump adds no thickness. The guard ends a cyclic chain of skips, and a target beyond the
    // image leaves the ray where it is.
    for (int guard = 0; surfaces[s].skp != 0 && guard <= imsnbr; ++guard) {
        s = surfaces[s].skp;
        ray->sfc = s;
        if (s > imsnbr) return;
        if (s == imsnbr && !lens.afo) ray->z -= surfaces[imsnbr].th;
    }
    const surface_record& sr = surfaces[s];
    if (sr.decenter) {
        if (sr.global_coords) undo_with_differentials(sr.global_coords, ray);
        apply_with_differentials(sr.decenter, ray);
    }

    const double c = sr.cv, kc = sr.cc != 0.0 ? sr.cc * sr.cv : 0.0;
    const double x = ray->x, y = ray->y, z = ray->z, K = ray->k, L = ray->l, M = ray->m;
    double t, root = 0.0;
    if (c == 0.0) {
        if (std::fabs(M) < 1e-8) {
            set_ray_error(ray, msg_ray_misses_surface);
            return;
        }
        t = -z / M;
        ray->cosi = M;
    } else {
        // The intersection solves A t² - 2 B t + C = 0. For c = 0.01 and an axial ray at y = 10, z
        // = 0: B = 1, C = 1, root = 0.99499 and t = 1 / 1.99499 = 0.50126, the sag of a sphere of
        // radius 100.
        double B = M - c * (K * x + L * y + M * z), C = c * (x * x + y * y + z * z) - 2 * z, A = c;
        if (kc != 0.0) {
            B -= kc * z * M;
            C += kc * z * z;
            A = kc * M * M + c;
        }
        const double disc = B * B - A * C;
        if (disc < 1e-16) {
            set_ray_error(ray, msg_ray_misses_surface);
            return;
        }
        root = std::sqrt(disc);
        // The sign selects the intersection: a reversed ray has B negative near the vertex, so
        // root must be negative too; asi asks for the other crossing.
        if ((ray->reversed != 0) != (sr.asi != 0)) root = -root;
        ray->cosi = root;
        // Both quotients are the same solution, as (B - root)(B + root) = A C. Dividing by the
        // larger of q and A avoids a tiny divisor.
        const double q = B + root;
        if (std::fabs(q) <= std::fabs(A)) {
            if (std::fabs(A) <= 1e-16) {
                set_ray_error(ray, msg_ray_misses_surface);
                return;
            }
            t = (B - root) / A;
        } else {
            t = C / q;
        }
    }
    ray->step = t;
    ray->x = x + t * K;
    ray->y = y + t * L;
    ray->z = z + t * M;
    if (c == 0.0) {
        ray->nx = ray->ny = 0.0;
        ray->nz = 1.0;
        ray->nn = 1.0;
        root = M;
    } else {
        ray->nx = -c * ray->x;
        ray->ny = -c * ray->y;
        ray->nz = 1 - c * ray->z;
        finish_conic_normal(ray, kc, ray->z);
    }
    const int records = record_count(ray);
    // This has to come after the new normal and step are set but before the direction is changed.
    for (int i = 0; i < records; ++i) differential_transfer(ray, &ray_differentials[i]);
    // The medium just crossed becomes the left one, also at the image, where the path evaluation
    // reads its index from rnl.
    ray->medl = ray->medr;
    ray->rnl = ray->rnr;
    if (ray->rnr) {
        ray->pth += t * ray->rnr[ray->wvn];
        if (lens.numw > 2) ray->cpth += (ray->rnr[1] - ray->rnr[2]) * t;
    }
    if (s >= imsnbr) {
        image_results(ray);
        return;
    }

    double mu = 1.0, sn, gamma;
    const double nn = ray->nn;
    bool reflect = sr.gltyp == medium_kind::mirror;
    if (!reflect) {
        const double n_old = ray->rnr ? ray->rnr[ray->wvn] : 1.0,
                     n_new = sr.rn ? sr.rn[ray->wvn] : 1.0;
        if (n_old == n_new) {
            ray->gamma = 0.0;
            ray->rnr = sr.rn;
            ray->medr = nullptr;
            return;
        }
        mu = n_old / n_new;
        // This is the square of N · K after refraction. Going from index 1 to 1.5 at cosine 0.8
        // gives 1 - 0.36 / 2.25 = 0.84, a cosine of 0.9165. A value at or below 1e-40 means total
        // reflection, which only a tir surface accepts.
        const double disc = (root * root - nn) * mu * mu + nn;
        if (disc > 1e-40) {
            if (sr.tir) {
                set_ray_error(ray, msg_ray_not_reflected);
                return;
            }
            sn = std::sqrt(disc);
            if (mu * root < 0) sn = -sn;
            gamma = nn == 1.0 ? sn - mu * root : (sn - mu * root) / nn;
            ray->gamma = gamma;
            ray->k = mu * K + gamma * ray->nx;
            ray->l = mu * L + gamma * ray->ny;
            ray->m = mu * M + gamma * ray->nz;
            ray->rnr = sr.rn;
            ray->medr = nullptr;
        } else if (sr.tir) {
            reflect = true;
        } else {
            set_ray_error(ray, msg_ray_total_reflection);
            return;
        }
    }
    if (reflect) {
        // mu may still hold the index ratio of the failed refraction and would scale the records
        // wrongly.
        mu = 1.0;
        sn = -root;
        gamma = nn == 1.0 ? -2 * root : -2 * root / nn;
        ray->gamma = -gamma;
        ray->k = K + gamma * ray->nx;
        ray->l = L + gamma * ray->ny;
        ray->m = M + gamma * ray->nz;
        toggle_ray_reversal(ray);
    }
    // Removes accumulated rounding from the unit length; 1 + e/2 is the first-order form of 1 /
    // sqrt(1 - e).
    const double e = 1 - (ray->k * ray->k + ray->l * ray->l + ray->m * ray->m);
    if (e != 0.0) {
        const double f = 1 + e / 2;
        ray->k *= f;
        ray->l *= f;
        ray->m *= f;
    }
    for (int i = 0; i < records; ++i)
        differential_refract(ray, &ray_differentials[i], c * gamma, kc * gamma, mu, sn);
}
