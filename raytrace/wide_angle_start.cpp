/*
 * Finds the object-side ray through a requested point of the aperture stop by tracing backwards
 * from the stop and correcting the backward aim until the ray meets the wanted direction or object
 * point. The start functions keep a chief aim and its linear rates for the current object, predict
 * the aim of the ray's stop point from them, and let a Newton iteration refine it. The infinite
 * and finite starts share the aim and rates but compare different keys. The key is stored before
 * aiming, because the infinite iteration reads its target from it. Finally the backward ray is
 * rewritten as an object-side start.
 */
#include "raytrace/wide_angle_start.h"

#include <cmath>

#include "lens/surface_record.h"
#include "raytrace/aiming_scale.h"
#include "raytrace/backward_trace.h"
#include "raytrace/ray_record.h"
#include "raytrace/ray_start.h"
#include "raytrace/trace_state.h"
#include "messages/raytrace.h"

// Backward aim that solves the stop centre for the cached object; the linear prediction is added
// to it.
double wide_chief_aim[2] = {0, 0};
// Both the cache key of the infinite case and the target that wide_aim_infinite reads.
double wide_cached_direction[3] = {0, 0, 0};
double wide_cached_object[3] = {0, 0, 0};

namespace {

constexpr double angle_tolerance = 1.7453292519943297e-07;  // 1e-5 degree
constexpr double move = 0.001;

// What one backward trace gives: measure() fills the two compared quantities from a traced ray,
// false when the trace is not usable.
struct infinite_problem {
    // Cosine and sine of the turn that brings the wanted direction to alpha = 0, leaving beta to
    // carry the whole field angle.
    double c = 1, s = 0;
    bool one_d = false;
    bool measure(const ray_record& r, double& alpha, double& beta) const
    {
        if (one_d) {
            alpha = 0.0;
            beta = atan2_safe(r.l, r.m);
        } else {
            double v = r.k * c - r.l * s;
            // Rounding can push v just past 1, where asin gives a NaN that would fail every
            // tolerance test.
            v = v > 1 ? 1 : (v < -1 ? -1 : v);
            alpha = std::asin(v);
            beta = atan2_safe(r.k * s + r.l * c, r.m);
        }
        return true;
    }
};

struct finite_problem {
    double d = 0, scale = 1;
    bool measure(const ray_record& r, double& qx, double& qy) const
    {
        // A ray running parallel to the object plane has no crossing point to compare.
        if (std::fabs(r.m) < 1e-40) return false;
        // Moves the ray to the plane z = -d, where d is th0 - p[2], so that qx and qy are its
        // crossing of the object point's plane, scaled like the targets.
        const double t = (d + r.z) / r.m;
        qx = (r.x - t * r.k) * scale;
        qy = (r.y - t * r.l) * scale;
        return true;
    }
};

// Works on a copy, so every trial starts from the same input ray; out holds the traced ray even
// when the result is false.
bool backward(const ray_record* ray, ray_record& out, double sx, double sy, double gx, double gy,
              const ray_record* ref)
{
    out = *ray;
    reverse_trace_from_stop(&out, lens.rfs, sx, sy, gx, gy, ref);
    return out.err == 0;
}

// The shared Newton scheme of both iterations.
template <class Problem>
void wide_newton(ray_record* ray, const Problem& pb, double w1, double w2, double tol1, double tol2,
                 bool one_d, double sx, double sy, double* gx, double* gy, double backtrack,
                 bool need_forward, double initial_cx, const ray_record* ref)
{
    ray_record cur{}, trial{};
    double g1 = *gx, g2 = *gy, q1 = 0, q2 = 0;
    // Failures copy the failed trace into *ray and leave *gx and *gy alone. The trace's own error
    // is kept, and the general one is set only when the trace succeeded but its result could not
    // be used.
    if (!backward(ray, cur, sx, sy, g1, g2, ref) || !pb.measure(cur, q1, q2)) {
        *ray = cur;
        if (ray->err == 0) set_ray_error(ray, msg_ray_misses_surface);
        return;
    }
    // First step, used as it stands if the derivatives of the first pass are too small to solve
    // for one.
    double c1 = initial_cx, c2 = 1e-4;
    for (int it = 0; it < 16; ++it) {
        const double e1 = w1 - q1, e2 = w2 - q2;
        if (std::fabs(e1) < tol1 && std::fabs(e2) < tol2) {
            *gx = g1;
            *gy = g2;
            *ray = cur;
            return;
        }
        // Derivatives per positive move of each aim coordinate.
        double d11 = 0, d21 = 0, d12 = 0, d22 = 0;
        for (int axis = one_d ? 1 : 0; axis < 2; ++axis) {
            // Probes first towards the side on which the stop point lies; if that trace fails, the
            // second attempt probes the other way.
            double h = (axis == 0 ? sx : sy) < 0 ? -move : move;
            double a1 = 0, a2 = 0;
            bool ok = false;
            for (int attempt = 0; attempt < 2 && !ok; ++attempt, h = -h) {
                const double tx = axis == 0 ? g1 + h : g1, ty = axis == 1 ? g2 + h : g2;
                ok = backward(ray, trial, sx, sy, tx, ty, ref) && pb.measure(trial, a1, a2);
                if (ok) {
                    // The sign turns a probe made in the negative direction into the change per
                    // positive move, so both directions give the same derivative.
                    const double sgn = h > 0 ? 1.0 : -1.0;
                    if (axis == 0) {
                        d11 = (a1 - q1) * sgn;
                        d21 = (a2 - q2) * sgn;
                    } else {
                        d12 = (a1 - q1) * sgn;
                        d22 = (a2 - q2) * sgn;
                    }
                }
            }
            if (!ok) {
                *ray = trial;
                if (ray->err == 0) set_ray_error(ray, msg_ray_misses_surface);
                return;
            }
        }
        if (one_d) {
            c1 = 0.0;
            // Derivatives are changes per move, not per unit, hence the factor move. With e2 =
            // 0.01 and d22 = 0.0005 the step is 0.001 * 0.01 / 0.0005 = 0.02. A vanishing d22
            // keeps the previous step.
            if (std::fabs(d22) > 1e-40) c2 = move * e2 / d22;
        } else {
            const double det = d11 * d22 - d12 * d21;
            // Two-by-two solution by Cramer's rule; a near-singular system reuses the previous
            // step instead of dividing by almost zero.
            if (std::fabs(det) > 1e-40) {
                c1 = (d22 * e1 - d12 * e2) * move / det;
                c2 = (d11 * e2 - d21 * e1) * move / det;
            }
        }
        bool accepted = false;
        double n1 = 0, n2 = 0;
        // Shortens the step until the trace is usable, not until the error falls. With a backtrack
        // of 0.5 the eighth and last attempt uses 1/128 of the step.
        for (int attempt = 0; attempt < 8; ++attempt) {
            const bool ok =
                backward(ray, trial, sx, sy, g1 + c1, g2 + c2, ref) && pb.measure(trial, n1, n2);
            if (ok && (!need_forward || trial.m > 0)) {
                accepted = true;
                break;
            }
            c1 *= backtrack;
            c2 *= backtrack;
        }
        if (!accepted) {
            *ray = trial;
            if (ray->err == 0) set_ray_error(ray, msg_ray_misses_surface);
            return;
        }
        g1 += c1;
        g2 += c2;
        q1 = n1;
        q2 = n2;
        cur = trial;
    }
    *ray = cur;
    set_ray_error(ray, msg_ray_misses_surface);
}

// The backward trace leaves its own surface, direction flag and media in the ray; a forward trace
// needs those of surface 0.
void object_side_reset(ray_record* ray)
{
    const surface_record& obj = surfaces[0];
    ray->sfc = 0;
    ray->reversed = 0;
    ray->rnr = ray->rnl = obj.rn;
    ray->medr = ray->medl = nullptr;
}

// Central solution and the linear rates of the cache, then the aim of the ray's own stop point
// from the linear prediction with a few enlargements of the step.
template <class Aim>
void wide_start_common(ray_record* ray, bool refresh, Aim aim)
{
    if (refresh) {
        double gx = 0, gy = 0;
        // The central ray aims at the stop centre, from a copy, because *ray is still needed for
        // the rates and for its own aim.
        ray_record central = *ray;
        aim(&central, 0.0, 0.0, &gx, &gy);
        if (central.err != 0) {
            // The caller has already stored the new key, so without this flag the next ray of the
            // same object would match it and use a stale aim.
            wide_cache_invalid = 1;
            const ray_record in = *ray;
            *ray = central;
            ray->fx = in.fx;
            ray->fy = in.fy;
            return;
        }
        wide_chief_aim[0] = gx;
        wide_chief_aim[1] = gy;
        wide_cache_invalid = 0;
        for (int axis = 0; axis < 2; ++axis) {
            ray_record aux = *ray;
            aux.mode = trace_mode::auxiliary;
            double ax = gx, ay = gy;
            // Solves a stop point 1e-4 off centre on one axis, starting from the chief aim. If the
            // aim moves by 2e-4, the rate is 2e-4 * 1e4 = 2. A failed trace leaves rate 1 and
            // cross term 0, which still give a usable prediction.
            aim(&aux, axis == 0 ? 1e-4 : 0.0, axis == 1 ? 1e-4 : 0.0, &ax, &ay);
            double scale = 1.0, cross = 0.0;
            if (aux.err == 0) {
                scale = axis == 0 ? (ax - gx) * 1e4 : (ay - gy) * 1e4;
                cross = axis == 0 ? (ay - gy) * 1e4 : (ax - gx) * 1e4;
                if (std::fabs(scale) < 1e-40) scale = 1.0;
                if (std::fabs(cross) < 1e-40) cross = 0.0;
            }
            if (axis == 0) {
                aim_scale_xx = scale;
                aim_scale_yx = cross;
            } else {
                aim_scale_yy = scale;
                aim_scale_xy = cross;
            }
        }
        // The central ray already is the answer for the stop centre; only the caller's fx and fy
        // are put back.
        if (ray->fx == 0.0 && ray->fy == 0.0) {
            const ray_record in = *ray;
            *ray = central;
            ray->fx = in.fx;
            ray->fy = in.fy;
            return;
        }
    }
    const double fx = ray->fx, fy = ray->fy;
    // Factor k stretches the predicted offset from the chief aim, giving Newton another starting
    // point. *ray receives the result even on failure, so the loops below restore the input before
    // each try.
    auto try_factor = [&](double k) {
        double gx = (aim_scale_xx * fx + aim_scale_xy * fy) * k + wide_chief_aim[0];
        double gy = (aim_scale_yx * fx + aim_scale_yy * fy) * k + wide_chief_aim[1];
        ray_record work = *ray;
        aim(&work, fx, fy, &gx, &gy);
        if (work.err == 0) {
            *ray = work;
            return true;
        }
        *ray = work;
        ray->err = work.err;
        return false;
    };
    const ray_record input = *ray;
    for (double k : {1.0, 1.2, 0.8, 1.4, 0.6}) {
        *ray = input;
        if (try_factor(k)) return;
    }
    // Fills in between with finer factors, from 1.005 and 0.995 out to 1.195 and 0.805.
    for (int i = 1; i <= 39; ++i)
        for (double k : {1 + 0.005 * i, 1 - 0.005 * i}) {
            const int32_t last_err = ray->err;
            *ray = input;
            if (try_factor(k)) return;
            (void)last_err;
        }
    // The last attempt's error has to be read before the input ray overwrites it.
    const int32_t err = ray->err;
    *ray = input;
    set_ray_error(ray, err != 0 ? err : msg_ray_misses_surface);
}

}  // namespace

void wide_aim_infinite(ray_record* ray, double sx, double sy, double* gx, double* gy,
                       const ray_record* ref)
{
    const double kw = wide_cached_direction[0], lw = wide_cached_direction[1],
                 mw = wide_cached_direction[2];
    infinite_problem pb;
    if (kw == 0.0) {
        pb.c = 1;
        pb.s = 0;
        pb.one_d = sx == 0.0 && lens.lensym;
    } else if (lw == 0.0) {
        pb.c = 0;
        pb.s = 1;
    } else {
        // Angle whose tangent is |k| / |l|, formed from the smaller ratio. For k = 0.3 and l =
        // 0.4, c is 0.8 and s is 0.6, so k*c - l*s = 0 and k*s + l*c = 0.5.
        double phi = std::fabs(kw) > std::fabs(lw)
                         ? 1.5707963267948966 - std::atan(std::fabs(lw) / std::fabs(kw))
                         : std::atan(std::fabs(kw) / std::fabs(lw));
        if ((kw < 0) != (lw < 0)) phi = -phi;
        pb.c = std::cos(phi);
        pb.s = std::sin(phi);
    }
    const double wanted = atan2_safe(kw * pb.s + lw * pb.c, mw);
    wide_newton(ray, pb, 0.0, wanted, angle_tolerance, angle_tolerance, pb.one_d, sx, sy, gx, gy,
                0.8, false, pb.one_d ? 0.0 : 1e-4, ref);
}

void wide_aim_finite(ray_record* ray, const double p[3], double sx, double sy, double* gx,
                     double* gy, const ray_record* ref)
{
    const double th0 = surfaces[0].th;
    // Distance that turns heights in the object plane into tangents, so the tolerances can be
    // angular.
    double D = std::fabs(th0 + lens.entrance_pupil_position);
    if (std::fabs(th0) > 9.9e7) D = std::fabs(th0);
    if (D < 1e-40) D = 1.0;
    finite_problem pb;
    pb.d = th0 - p[2];
    pb.scale = 1.0 / D;
    const double w1 = p[0] / D, w2 = p[1] / D;
    const bool one_d = p[0] == 0.0 && sx == 0.0 && lens.lensym;
    // A small angle changes a tangent w by (w*w + 1) times itself, so the tolerance grows with the
    // field: w1 = 1 doubles it.
    wide_newton(ray, pb, w1, w2, (w1 * w1 + 1) * angle_tolerance, (w2 * w2 + 1) * angle_tolerance,
                one_d, sx, sy, gx, gy, 0.5, true, one_d ? 0.0 : 1e-4, ref);
}

void wide_start_infinite(ray_record* ray, const ray_record* ref)
{
    // The ray's direction must be read here, because aiming overwrites *ray with a backward trace.
    const bool refresh = tracing_reference || wide_cache_invalid ||
                         ray->k != wide_cached_direction[0] || ray->l != wide_cached_direction[1] ||
                         ray->m != wide_cached_direction[2];
    if (refresh) {
        wide_cached_direction[0] = ray->k;
        wide_cached_direction[1] = ray->l;
        wide_cached_direction[2] = ray->m;
    }
    wide_start_common(ray, refresh,
                      [ref](ray_record* r, double sx, double sy, double* gx, double* gy) {
                          wide_aim_infinite(r, sx, sy, gx, gy, ref);
                      });
    if (ray->err != 0) return;
    object_side_reset(ray);
    ray->step = ray->pth = ray->cpth = 0.0;
    // Puts back the exact wanted direction in place of the converged one, which matches only
    // within the tolerance.
    ray->k = wide_cached_direction[0];
    ray->l = wide_cached_direction[1];
    ray->m = wide_cached_direction[2];
    // Slides the point along the ray to the plane through the origin perpendicular to it, a common
    // wavefront for all rays of this direction, so their zero paths agree.
    const double t = -(ray->k * ray->x + ray->l * ray->y + ray->m * ray->z);
    ray->x += t * ray->k;
    ray->y += t * ray->l;
    ray->z += t * ray->m;
}

void wide_start_finite(ray_record* ray, const double p[3], const ray_record* ref)
{
    const bool refresh = tracing_reference || wide_cache_invalid ||
                         ray->fbx != wide_cached_object[0] || ray->fby != wide_cached_object[1] ||
                         ray->fbz != wide_cached_object[2];
    if (refresh) {
        wide_cached_object[0] = ray->fbx;
        wide_cached_object[1] = ray->fby;
        wide_cached_object[2] = ray->fbz;
    }
    const double pt[3] = {p[0], p[1], p[2]};
    wide_start_common(ray, refresh,
                      [ref, &pt](ray_record* r, double sx, double sy, double* gx, double* gy) {
                          wide_aim_finite(r, pt, sx, sy, gx, gy, ref);
                      });
    if (ray->err != 0) return;
    // Onto the tangent plane of surface 1, then the direction from the object point to it.
    if (std::fabs(ray->m) >= 1e-40) {
        ray->x -= (ray->z / ray->m) * ray->k;
        ray->y -= (ray->z / ray->m) * ray->l;
    }
    ray->z = 0.0;
    const double u = object_distance_reciprocal;
    const double x = ray->x, y = ray->y;
    const double gx = u * x - u * p[0], gy = u * y - u * p[1];
    const double mdir = 1.0 / std::sqrt(gx * gx + gy * gy + 1.0);
    const double ax = -u * p[0], ay = -u * p[1], bx = u * x + ax, by = u * y + ay;
    // With u = 1/T this is the distance from the object point to (x, y) less its distance to the
    // origin, written as a quotient to avoid subtracting two nearly equal lengths; it also works
    // for u = 0. For u = 0.01, p = 0 and x = 1 it gives 0.01 / 2.00005, about 0.005.
    ray->step = ((bx + ax) * x + (by + ay) * y) /
                (std::sqrt(ax * ax + ay * ay + 1.0) + std::sqrt(bx * bx + by * by + 1.0));
    ray->k = gx * mdir;
    ray->l = gy * mdir;
    ray->m = mdir;
    object_side_reset(ray);
    const double n = ray->rnr ? ray->rnr[ray->wvn] : 1.0;
    ray->pth = n * ray->step;
    // Path difference between wavelengths 1 and 2, formed only when numw exceeds 2.
    ray->cpth = (lens.numw > 2 && ray->rnr) ? (ray->rnr[1] - ray->rnr[2]) * ray->step : 0.0;
}
