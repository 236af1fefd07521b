/*
 * Evaluates rays that have reached the image surface. One part compares a ray with a reference
 * ray, giving transverse and slope differences and the optical path difference, after moving it
 * into the reference's image frame if one is in use. The other part, ray_image_focus_eval, traces
 * slightly displaced neighbours and forms difference quotients for image derivatives and focus
 * distances; in the reference-derivatives mode it also fills ray_differentials, the same records
 * the analytic trace produces. It temporarily alters aim_scale_valid and the ray's object point,
 * and restores both before returning.
 */
#include "raytrace/image_eval.h"

#include <algorithm>
#include <cmath>

#include "lens/surface_record.h"
#include "raytrace/aiming_scale.h"
#include "raytrace/ray_record.h"
#include "raytrace/ray_start.h"
#include "raytrace/surface_step.h"
#include "raytrace/trace_state.h"

// A single set, so it describes only the ray that last filled it.
ray_differential ray_differentials[4] = {};
// Raised by ray_image_relative_eval_from and not lowered there, so it speaks for all rays
// evaluated since it was last cleared.
uint8_t ref_sphere_missed = 0;

namespace {

// Start a neighbour of the ray and carry it to the image surface; its err is not examined
// (a neighbour that stops early enters the differences from where it stopped).
void trace_neighbour(ray_record* n, const ray_record* ref, uint8_t ep_map, uint8_t xp_map)
{
    start_ray_at_object(n, ref);
    if (tracing_reference) {
        n->ep_map = ep_map;
        n->xp_map = xp_map;
    }
    while (n->err == 0 && n->sfc < lens.imsnbr) trace_to_next_surface(n, nullptr);
}

// Axial distance from the ray's image point to where the neighbour pencil crosses it.
double pencil_focus(double r, double nm, double nt, double dt, double dz, double m)
{
    // Because r m equals the ray's own transverse cosine, r nm - nt is already a difference
    // between the two rays. The pupil step cancels in the quotient, so callers pass unscaled
    // differences.
    const double den = (r * nm - nt) / m;
    return std::fabs(den) <= 1e-40 ? 0.0 : (dt - dz * r) / den;
}

void afocal_vergences(ray_record* ray)
{
    if (!lens.afo) return;
    const double t = surfaces[lens.imsnbr - 1].th + ray->z;
    double v = t + ray->daux;
    if (std::fabs(v) > 1e-40) ray->daux = 1000.0 / (v * lens.uni);
    v = t + ray->dyt;
    if (std::fabs(v) > 1e-40) ray->dyt = 1000.0 / (v * lens.uni);
}

double signed_step(double sign_ref_primary, double sign_ref_secondary)
{
    // Steps away from the axis, on the side the ray is already on. A primary of 0 with a secondary
    // of -0.7 gives -1e-6; two zeros give +1e-6.
    const double ref = std::fabs(sign_ref_primary) >= 1e-40 ? sign_ref_primary : sign_ref_secondary;
    return ref < 0 ? -1e-6 : 1e-6;
}

void fill_record(ray_differential& d, const ray_record& n, const ray_record& ray, double scale)
{
    d.dx = (n.x - ray.x) * scale;
    d.dy = (n.y - ray.y) * scale;
    d.dz = (n.z - ray.z) * scale;
    d.dk = (n.k - ray.k) * scale;
    d.dl = (n.l - ray.l) * scale;
    d.dm = (n.m - ray.m) * scale;
}

}  // namespace

void frame_rotate_point(const image_frame_record* f, double* x, double* y, double* z)
{
    // The inputs are copied first since the results overwrite them. Form 1 is a turn about x that
    // leaves x alone, form 0 no turn at all.
    const double a = *x, b = *y, c = *z;
    const double* r = f->matrix;
    if (f->form >= 2) {
        *x = r[0] * a + r[1] * b + r[2] * c;
        *y = r[3] * a + r[4] * b + r[5] * c;
        *z = r[6] * a + r[7] * b + r[8] * c;
    } else if (f->form == 1) {
        *y = r[4] * b + r[5] * c;
        *z = r[7] * b + r[8] * c;
    }
}

void ray_to_image_frame(ray_record* ray)
{
    if (lens.curved_image_eval && reference_ray.image_frame)
        ray_to_frame(ray, reference_ray.image_frame);
}

void ray_to_frame(ray_record* ray, const image_frame_record* f)
{
    // The origin is given in the old axes, so it is subtracted before the rotation. The ray is
    // changed in place; a second call would apply the frame twice.
    ray->x -= f->origin[0];
    ray->y -= f->origin[1];
    ray->z -= f->origin[2];
    if (f->form != 0) {
        // nn is the squared length of the normal. cosi is scaled along with it so that it remains
        // the product of normal and direction.
        if (ray->nn != 1.0) {
            const double s = 1.0 / std::sqrt(ray->nn);
            ray->nx *= s;
            ray->ny *= s;
            ray->nz *= s;
            ray->cosi *= s;
            ray->nn = 1.0;
        }
        frame_rotate_point(f, &ray->x, &ray->y, &ray->z);
        frame_rotate_point(f, &ray->k, &ray->l, &ray->m);
        frame_rotate_point(f, &ray->nx, &ray->ny, &ray->nz);
        if (wave_kind_extraordinary(ray->kind)) frame_rotate_point(f, &ray->vx, &ray->vy, &ray->vz);
    }
}

void ray_image_relative_eval(ray_record* ray, int use_sphere)
{
    ray_image_relative_eval_from(ray, use_sphere, reference_ray);
}

void ray_image_relative_eval_from(ray_record* ray, int use_sphere, const ray_record& ref)
{
    // Only the ray is transformed: ref must already be expressed in its own image frame.
    if (lens.curved_image_eval && ref.image_frame) ray_to_frame(ray, ref.image_frame);
    ray->dx = ray->x - ref.x;
    ray->dy = ray->y - ref.y;
    ray->dz = ray->z - ref.z;
    // A ray parallel to the image plane has no finite slope; 1e20 marks that.
    if (std::fabs(ray->m) < 1e-40 || std::fabs(ref.m) < 1e-40) {
        ray->dxt = ray->dyt = 1e20;
    } else {
        ray->dxt = ray->k / ray->m - ref.k / ref.m;
        ray->dyt = ray->l / ray->m - ref.l / ref.m;
    }
    double p;
    if (!lens.afo) {
        // p is the signed distance along the ray from the point nearest the reference image point
        // to the ray's own image point.
        p = ray->k * ray->dx + ray->l * ray->dy + ray->m * ray->dz;
        const double R = ref.ref_radius;
        if (lens.wrsp && std::fabs(R) < 9.9e7 && use_sphere) {
            // The bracket is the squared distance of the ray from the sphere's centre. With R =
            // 100 and a distance of 1, sqrt(9999) = 99.995, so p drops by 0.005; with R = -100 it
            // grows by 0.005.
            double q = R * R - (ray->dx * ray->dx + ray->dy * ray->dy + ray->dz * ray->dz - p * p);
            if (q < 0) {
                // Rays of a parallel trace are evaluated on several threads.
                __atomic_store_n(&ref_sphere_missed, uint8_t{1}, __ATOMIC_RELAXED);
                // Makes the sphere term zero for either sign of R, so the ray counts as if it
                // passed through the centre.
                q = R * R;
            }
            p = R >= 0 ? p - (R - std::sqrt(q)) : p - (R + std::sqrt(q));
        }
    } else {
        // In afocal space the reference is a plane wave, so the offset is projected on the
        // reference direction instead of the ray's own.
        p = ref.k * ray->dx + ref.l * ray->dy + ref.m * ray->dz;
    }
    const double* rn = ray->rnl;
    const double n = rn ? rn[ray->wvn] : 1.0;
    if (ray->mode == trace_mode::spot) ray->daux = p * n;
    ray->opd = p * n + ref.pth - ray->pth;
    if (lens.numw > 2 && rn) ray->cpth = (rn[1] - rn[2]) * p + ref.cpth - ray->cpth;
    // Converts lengths to wavelengths: with uni = 1 and a wavelength of 0.5, the factor is 2000
    // and 0.001 becomes 2. Spot rays keep lengths.
    if (ray->mode != trace_mode::spot && lens.opdw && wavelengths) {
        const double lambda = wavelengths[ray->wvn].wavelength;
        if (lambda > 0) {
            const double w = lens.uni * 1000.0 / lambda;
            ray->opd *= w;
            if (lens.numw > 2) ray->cpth *= w;
        }
    }
}

void ray_image_focus_eval(ray_record* ray, const ray_record* r)
{
    bool wide = lens.warm && aim_scale_valid && lens.rfs > 1;
    const uint8_t ep = ray->ep_map, xp = ray->xp_map;
    const double hx = signed_step(ray->fx_req, ray->fbx), hy = signed_step(ray->fy_req, ray->fby);
    // Adding and subtracting the coordinate yields the step as it survives rounding, so the
    // quotients divide by the displacement really made.
    const double hxp = (hx + ray->fx) - ray->fx, hyp = (hy + ray->fy) - ray->fy;

    ray_record a = *ray, b = *ray;
    double sx = 1.0 / hxp, sy = 1.0 / hyp, ex0 = 0, ey0 = 0;
    bool reparametrise = false;
    // With wide-angle aiming the neighbours are displaced in the requested coordinates. This extra
    // start only yields the effective coordinates of the undisplaced ray, after which a is set
    // back.
    if (wide) {
        a.fx = ray->fx_req;
        a.fy = ray->fy_req;
        start_ray_at_object(&a, r);
        ex0 = a.dx;
        ey0 = a.dxt;
        a = *ray;
        a.fx = ray->fx_req + hxp;
        a.fy = ray->fy_req;
        reparametrise = ray->m > 0;
    } else {
        a.fx = ray->fx + hxp;
    }
    trace_neighbour(&a, r, ep, xp);
    double ex = 0;
    if (wide) {
        // The start leaves the effective pupil coordinate of the neighbour in dx (dxt for y).
        ray_record probe = *ray;
        probe.fx = ray->fx_req + hxp;
        probe.fy = ray->fy_req;
        start_ray_at_object(&probe, r);
        ex = probe.dx - ex0;
        b.fx = ray->fx_req;
        b.fy = ray->fy_req + hyp;
    } else {
        b.fy = ray->fy + hyp;
    }
    double ey = 0;
    if (wide) {
        ray_record probe = b;
        start_ray_at_object(&probe, r);
        ey = probe.dxt - ey0;
        // Dividing by the effective change refers the derivatives to the effective pupil: if a
        // step of 1e-6 moves it by 8e-7, the scale is 1.25e6. The plain step serves when no change
        // is seen.
        sx = std::fabs(ex) >= 1e-40 ? 1.0 / ex : 1.0 / hxp;
        sy = std::fabs(ey) >= 1e-40 ? 1.0 / ey : 1.0 / hyp;
    }
    trace_neighbour(&b, r, ep, xp);

    // Same layout of the difference fields as image_results uses, so readers need not know which
    // method ran.
    ray->dy = (a.y - ray->y) * sx;
    ray->dz = (b.x - ray->x) * sy;
    ray->dx = (a.x - ray->x) * sx;
    ray->dxt = (b.y - ray->y) * sy;
    ray->dyt = pencil_focus(ray->k / ray->m, a.m, a.k, a.x - ray->x, a.z - ray->z, ray->m);
    ray->daux = pencil_focus(ray->l / ray->m, b.m, b.l, b.y - ray->y, b.z - ray->z, ray->m);
    afocal_vergences(ray);
    if (ray->mode != trace_mode::reference_derivatives) return;

    fill_record(ray_differentials[diff_fx], a, *ray, sx);
    fill_record(ray_differentials[diff_fy], b, *ray, sy);
    ray_differentials[diff_fx].dx = ray->dx;
    ray_differentials[diff_fx].dy = ray->dy;
    ray_differentials[diff_fy].dx = ray->dz;
    ray_differentials[diff_fy].dy = ray->dxt;

    double gx = ray->fbx < 0 ? -1e-6 : 1e-6, gy = ray->fby < 0 ? -1e-6 : 1e-6;
    gx = (gx + ray->fbx) - ray->fbx;
    gy = (gy + ray->fby) - ray->fby;
    const double th0 = surfaces[0].th;
    const double saved_fbx = ray->fbx, saved_fby = ray->fby;
    // The object neighbours are started without the wide-angle scale, so the field angle is first
    // turned into a linear object fraction. If obh = -tan(ang) th0 and ang = 0.5, a field of 1
    // stays 1 and 0.5 becomes 0.467.
    if (reparametrise) {
        aim_scale_valid = 0;
        wide = false;
        if (th0 >= 1e8 && lens.obh != 0.0) {
            ray->fbx = -std::tan(lens.ang * saved_fbx) * th0 / lens.obh;
            ray->fby = -std::tan(lens.ang * saved_fby) * th0 / lens.obh;
        }
    }
    // The pupil point is held fixed in whichever coordinates the start now expects.
    const double pfx = reparametrise ? ex0 : (wide ? ray->fx_req : ray->fx);
    const double pfy = reparametrise ? ey0 : (wide ? ray->fy_req : ray->fy);
    auto object_loop = [&](bool x_axis, double& g, ray_record& n) {
        // The step grows tenfold until the image directions differ by at least 1e-7 radians,
        // enough to stand above rounding, with at most 31 traces.
        for (int traces = 0; traces < 31;) {
            n = *ray;
            if (x_axis) n.fbx = ray->fbx + g;
            else n.fby = ray->fby + g;
            n.fx = pfx;
            n.fy = pfy;
            trace_neighbour(&n, r, ep, xp);
            ++traces;
            // g is raised even after the last trace, so on exit it is ten times the step used:
            // 1e-6 leaves 1e-5, and 10 / g gives back 1e6.
            g *= 10;
            const double c = std::clamp(n.k * ray->k + n.l * ray->l + n.m * ray->m, -1.0, 1.0);
            if (!(std::acos(c) < 1e-7)) break;
        }
    };
    object_loop(true, gx, a);
    object_loop(false, gy, b);
    double scale_x, scale_y;
    // Here the derivative is taken by tan(field angle) / tan(ang) rather than by the angle
    // fraction; 0.1 g recovers the step used. A vanishing change makes the record zero.
    if (wide && th0 >= 1e8) {
        const double T = std::fabs(lens.ang) >= 1e-40 ? 1.0 / std::tan(lens.ang) : 1.0;
        const double ux =
            (std::tan((0.1 * gx + ray->fbx) * lens.ang) - std::tan(lens.ang * ray->fbx)) * T;
        const double uy =
            (std::tan((0.1 * gy + ray->fby) * lens.ang) - std::tan(lens.ang * ray->fby)) * T;
        scale_x = std::fabs(ux) >= 1e-40 ? 1.0 / ux : 0.0;
        scale_y = std::fabs(uy) >= 1e-40 ? 1.0 / uy : 0.0;
    } else {
        scale_x = 10.0 / gx;
        scale_y = 10.0 / gy;
    }
    fill_record(ray_differentials[diff_fbx], a, *ray, scale_x);
    fill_record(ray_differentials[diff_fby], b, *ray, scale_y);
    // Any return added after the switch above must also pass through this restoration, or later
    // rays would start without the wide-angle scale.
    if (reparametrise) {
        aim_scale_valid = 1;
        if (th0 >= 1e8) {
            ray->fbx = saved_fbx;
            ray->fby = saved_fby;
        }
    }
}
