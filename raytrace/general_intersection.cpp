/*
 * Finds where a ray meets a surface by iteration, in two independent ways. The first walks the ray
 * itself towards the surface with Newton steps, backing up when a step leaves the region where the
 * surface exists, and records the outcome in the ray. The second leaves the ray's position alone
 * and works on the distance t along it: one routine widens or slides an interval until ray height
 * minus sag changes sign, and another narrows such an interval to the root, so the refinement
 * needs the ends that a successful bracketing delivers.
 */
#include "raytrace/general_intersection.h"

#include <algorithm>
#include <cmath>

#include "lens/surface_record.h"
#include "raytrace/apertures.h"
#include "raytrace/geometry/sag_normal.h"
#include "raytrace/ray_record.h"
#include "raytrace/user_surface_call.h"
#include "messages/raytrace.h"

namespace {

constexpr int walk_step_limit = 100;
constexpr int walk_backoff_limit = 50;
constexpr double walk_tolerance = 1e-9;

bool is_user_sag(const surface_record* s)
{
    return s->user_surface && s->user_surface->ustyp == user_surface_kind::supplies_sag;
}

// Squared radius and conic factor of the domain test of the walk.
void walk_domain(const surface_record* s, double x, double y, double c, double c2, double g,
                 double& r2, double& factor)
{
    // The caller accepts a point while 1 - r2 * factor stays above zero. With g = 0.01, a radius
    // of 9 leaves 0.19 and passes, while a radius of 10 leaves 0 and is rejected. The two toric
    // profiles count one coordinate only.
    factor = g;
    if (s->toric == toric_kind::y_profile) {
        r2 = y * y;
    } else if (s->toric == toric_kind::x_profile) {
        r2 = x * x;
    } else if (s->srftyp == surface_type::based_asphere) {
        const int kind = s->asphere ? s->asphere->asp : 0;
        // A zero r2 turns the test into 1 > 0, so these kinds pass at every point and rely on the
        // sag evaluation to report failure.
        if (kind >= 7 && kind <= 100) {
            r2 = 0.0;
        } else {
            // Biconic: the whole radicand is the factor.
            r2 = 1.0;
            factor = (1.0 + s->ccx) * c2 * c2 * x * x + (1.0 + s->cc) * c * c * y * y;
        }
    } else {
        r2 = x * x + y * y;
    }
}

// F(t) of the ray against the sag at the point t along it; false when the sag fails there.
bool eval_f(const surface_record* s, const ray_record* ray, double t, double& f,
            sag_normal_result& r)
{
    surface_sag_normal(s, ray->x + t * ray->k, ray->y + t * ray->l, &r);
    if (r.outside) return false;
    // Positive where the ray point has a larger z than the surface, negative where it has a
    // smaller one; both root routines depend on this sign.
    f = (ray->z + t * ray->m) - r.z;
    return true;
}

}  // namespace

// Moves the ray in place and adds each move to ray->step, which is not reset here, so the caller
// must set its starting value. On a miss err is set and the ray stays wherever the walk had got
// to.
void intersect_general_surface(const surface_record* s, ray_record* ray, double c, double c2,
                               double kc)
{
    const bool user = is_user_sag(s);
    const bool spline = s->srftyp == surface_type::spline;
    double rmax2 = 0.0;
    if (spline) {
        const spline_record* sp = s->spline;
        if (!sp || sp->point_count < 1 || !sp->sh) {
            ray->err = msg_ray_misses_surface;
            return;
        }
        const double h = sp->sh[sp->point_count - 1];
        rmax2 = h * h;
    }
    const double g = (c + kc) * c;
    double last = 0.0;
    bool stepped = false;
    int steps = 0, backoffs = 0;
    double nx = 0, ny = 0, nz = 1;
    for (;;) {
        for (;;) {
            double r2, factor;
            walk_domain(s, ray->x, ray->y, c, c2, g, r2, factor);
            const bool inside = spline ? (ray->x * ray->x + ray->y * ray->y <= rmax2)
                                       : (user || 1.0 - r2 * factor > 0.0);
            if (inside) break;
            // Without a previous step there is nothing to retreat along, so a start outside the
            // domain is a miss. The back-off count runs over the whole walk and is not reset by a
            // new step.
            if (!stepped || backoffs > walk_backoff_limit) {
                ray->err = msg_ray_misses_surface;
                return;
            }
            // Back off by a tenth of the last Newton step and look again.
            const double delta = 0.1 * last;
            ray->x -= delta * ray->k;
            ray->y -= delta * ray->l;
            ray->z -= delta * ray->m;
            ray->step -= delta;
            // Shrinking the remainder keeps the retreat short of the step's origin: after a step
            // of 10 the ray goes back 1, then 0.9, then 0.81.
            last *= 0.9;
            ++backoffs;
        }
        double target = 0.0, fval = 0.0;
        if (user) {
            // Cleared before each call because failure is read from both the return value and this
            // shared record.
            uds.err = 0;
            uds.x = ray->x;
            uds.y = ray->y;
            uds.z = ray->z;
            uds.sfc = ray->sfc;
            uds.cv = s->cv;
            uds.cc = s->cc;
            uds.toric = s->toric;
            uds.cvtor = s->cvx;
            uds.cctor = s->ccx;
            if (call_user_surface_function(s->user_surface) != 0 || uds.err != 0) {
                ray->err = msg_ray_misses_surface;
                return;
            }
            nx = uds.dfdx;
            ny = uds.dfdy;
            nz = uds.dfdz;
            fval = uds.f;
        } else {
            double z;
            if (surface_shape_eval(s, ray->x, ray->y, &z, &nx, &ny, &nz) != sag_ok) {
                ray->err = msg_ray_misses_surface;
                return;
            }
            nz = 1.0;
            target = z;
        }
        // Rate at which the surface function changes along the ray. It is the divisor of the
        // Newton step, hence the rejection of near-zero values below.
        const double cn = nx * ray->k + ny * ray->l + nz * ray->m;
        ray->cosi = cn;
        if (s->frn) break;  // the ray stays on the substrate with the optical surface's normal
        if (std::fabs(cn) < 1e-9) {
            ray->err = msg_ray_misses_surface;
            return;
        }
        // A user function supplies its own residual, whereas the built-in shapes give a sag to
        // compare with the ray's z.
        const double step = user ? -fval / cn : (target - ray->z) / cn;
        ray->x += step * ray->k;
        ray->y += step * ray->l;
        ray->z += step * ray->m;
        ray->step += step;
        last = step;
        stepped = true;
        if (std::fabs(step) < walk_tolerance) break;
        if (++steps >= walk_step_limit) {
            ray->err = msg_ray_misses_surface;
            return;
        }
    }
    ray->nx = nx;
    ray->ny = ny;
    ray->nz = nz;
    // The normal is left unnormalised, so its squared length goes with it.
    ray->nn = nx * nx + ny * ny + nz * nz;
    // For a group member, a hit behind the start or outside the surface's extent becomes a group
    // rejection instead of a miss.
    if (ray->in_group == 1 && (ray->step < -1e-8 || check_surface_extent(s, ray->x, ray->y) != 0))
        ray->err = ray_mark_group_reject;
}

// Returns 1 and writes both ends only when a sign change is found; otherwise returns 0 and leaves
// them untouched.
int bracket_surface_root(const surface_record* s, const ray_record* ray, double* plo, double* phi)
{
    double lo = *plo, hi = *phi;
    if (lo == hi) return 0;
    const bool group = ray->in_group == 1;
    if (group && (lo < 0 || hi < 0)) {
        // Group searches run forward only: -3 and 2 become 1e-8 and 3.
        hi = std::max(std::fabs(lo), std::fabs(hi));
        lo = 1e-8;
    }
    static constexpr double factors[4] = {0.625, 1.6, -7.0, -1.6};
    sag_normal_result r;
    double flo = 0, fhi = 0;
    // Move an end until the sag can be evaluated there.
    auto settle = [&](double start, int nfactors, double& out) {
        for (int fi = 0; fi < nfactors; ++fi) {
            double v = start, b = 1.0;
            for (int i = 0; i < 50; ++i) {
                double f;
                if (eval_f(s, ray, v, f, r)) {
                    out = v;
                    return;
                }
                // The multiplier itself compounds, so trials move away ever faster: 8 with factor
                // 0.625 gives 5, then about 1.95, then 0.48.
                b *= factors[fi];
                v *= b;
            }
        }
        out = start;
    };
    // A group gets just the two positive factors here, which keep the near end from changing sign.
    settle(lo, group ? 2 : 4, lo);
    settle(hi, 4, hi);
    bool stop_next = false;
    for (int pass = 0; pass < 50; ++pass) {
        if (!eval_f(s, ray, lo, flo, r) || !eval_f(s, ray, hi, fhi, r)) return 0;
        if (flo * fhi < 0) {
            *plo = lo;
            *phi = hi;
            return 1;
        }
        if (stop_next) return 0;
        // Outside a group, the end whose value is nearer zero is pushed outwards.
        const bool move_hi = group || std::fabs(fhi) <= std::fabs(flo);
        double gfac = 1.6;
        bool moved = false;
        // Tries ever smaller extensions until the sag exists there: from 0 and 1, the upper end is
        // tried at 2.6, 2, then 1.625.
        for (int tries = 0; tries < 15 && !moved; ++tries, gfac *= 0.625) {
            double f;
            const double cand = move_hi ? hi + (hi - lo) * gfac : lo + (lo - hi) * gfac;
            if (!eval_f(s, ray, cand, f, r)) continue;
            moved = true;
            if (move_hi) {
                if (group) {
                    if (cand - hi < 1e-8) stop_next = true;
                    // The interval slides forward instead of growing; once an advance falls below
                    // 1e-8, only one more sign check follows.
                    lo = hi;
                }
                hi = cand;
            } else {
                lo = cand;
            }
        }
        if (!moved) return 0;
    }
    return 0;
}

// Returns its status instead of setting ray->err. Success stores the distance and normal but does
// not move the ray, so x, y and z still describe the starting point.
int refine_surface_root(const surface_record* s, ray_record* ray, double lo, double hi,
                        double tolerance)
{
    sag_normal_result r;
    double flo, fhi;
    auto accept = [&](double t, const sag_normal_result& at) {
        ray->step = t;
        ray->nx = at.nx;
        ray->ny = at.ny;
        ray->nz = at.nz;
        ray->nn = 1.0;
        ray->cosi = at.nx * ray->k + at.ny * ray->l + at.nz * ray->m;
        return 0;
    };
    if (!eval_f(s, ray, lo, flo, r)) {
        ray->step = 0;
        return msg_ray_misses_surface;
    }
    if (flo == 0.0) return accept(lo, r);
    sag_normal_result rhi;
    if (!eval_f(s, ray, hi, fhi, rhi)) {
        ray->step = 0;
        return msg_ray_misses_surface;
    }
    if (fhi == 0.0) return accept(hi, rhi);
    if ((flo > 0 && fhi > 0) || (flo < 0 && fhi < 0)) return msg_ray_misses_surface;
    double xl = lo, xh = hi;
    // Orients the bracket so that xl is the end with the negative value, whichever of lo and hi is
    // larger.
    if (flo >= 0) {
        xh = lo;
        xl = hi;
    }
    double t = 0.5 * (lo + hi), dxold = std::fabs(hi - lo), dx = dxold, f;
    if (!eval_f(s, ray, t, f, r)) {
        ray->step = 0;
        return msg_ray_misses_surface;
    }
    double df = r.nx * ray->k + r.ny * ray->l + r.nz * ray->m;
    for (int i = 0; i < 100; ++i) {
        // Bisects when a Newton step would leave the bracket or would not shrink fast enough
        // compared with the earlier step.
        if (((t - xh) * df - f) * ((t - xl) * df - f) >= 0 ||
            std::fabs(2 * f) > std::fabs(dxold * df)) {
            dxold = dx;
            dx = 0.5 * (xh - xl);
            t = xl + dx;
            // No representable progress is left, so the current point is the answer.
            if (t == xl) return accept(t, r);
        } else {
            dxold = dx;
            dx = f / df;
            const double before = t;
            t -= dx;
            if (t == before) return accept(t, r);
        }
        if (std::fabs(dx) < tolerance) return accept(t, r);
        if (!eval_f(s, ray, t, f, r)) break;
        df = r.nx * ray->k + r.ny * ray->l + r.nz * ray->m;
        if (f < 0) xl = t;
        else xh = t;
    }
    ray->step = 0;
    return msg_ray_misses_surface;
}
