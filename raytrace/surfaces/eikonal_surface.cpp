/*
 * Traces a ray through a surface given only by an eikonal function E, supplied by a bound
 * procedure or a command text. Two ray variables are known on arrival; Newton's method finds the
 * two outgoing ones that make the derivatives of E match the incoming ray, and the remaining
 * derivatives give the rest of the outgoing ray. E is differentiated numerically, and each
 * evaluation passes its arguments and result through the shared eik block. A last evaluation at
 * the solution gives the optical path. The eik block and the step eikonal_step are file-wide
 * state, so one trace must finish before another starts.
 */
#include "raytrace/surfaces/eikonal_surface.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "extlib/extlib.h"
#include "lens/global_table.h"
#include "lens/surface_record.h"
#include "raytrace/ray_record.h"
#include "raytrace/surfaces/user_command_text.h"
#include "runtime/preferences.h"
#include "messages/raytrace.h"

eik_variables eik{};

// The order of these addresses is the procedure's argument order. The last slot is null until a
// trace points it at the surface's coefficients.
void* eik_arg_block[14] = {&eik.err, &eik.wvn, &eik.sfc, &eik.x,  &eik.y,    &eik.k,   &eik.l,
                           &eik.xp,  &eik.yp,  &eik.kp,  &eik.lp, &eik.path, &eik.ncf, nullptr};

// The coefficient variable is absent here because its address changes with the surface;
// eikonal_surface_trace binds it for each call.
void eik_bind_globals()
{
    globaldata_set_address(gv_eik_err, &eik.err);
    globaldata_set_address(gv_eik_wvn, &eik.wvn);
    globaldata_set_address(gv_eik_sfc, &eik.sfc);
    globaldata_set_address(gv_eik_x, &eik.x);
    globaldata_set_address(gv_eik_y, &eik.y);
    globaldata_set_address(gv_eik_k, &eik.k);
    globaldata_set_address(gv_eik_l, &eik.l);
    globaldata_set_address(gv_eik_xp, &eik.xp);
    globaldata_set_address(gv_eik_yp, &eik.yp);
    globaldata_set_address(gv_eik_kp, &eik.kp);
    globaldata_set_address(gv_eik_lp, &eik.lp);
    globaldata_set_address(gv_eik_path, &eik.path);
    globaldata_set_address(gv_eik_ncf, &eik.ncf);
}

namespace {

constexpr int fixed_jacobian_flag = 41;  // preference: one Jacobian per solve
constexpr double min_step = 1e-10, max_step = 1e-5;
constexpr double det_floor = 1e-10;
// One tolerance serves both the change between refined derivatives and the Newton corrections.
constexpr double converged = 1e-7;
constexpr int max_corrections = 200;

// The step adapts: a derivative that settles at 1.25e-6 leaves 5e-6 for the next one, capped at
// max_step. The Jacobian uses whatever step was left last.
double eikonal_step = 2.5e-6;

// One evaluator of E: the bound procedure, else a command text.
struct evaluator {
    ext_block_proc proc;
    const char* text;
    size_t size;
    // E at the variables already stored; 0, or nonzero when the command failed.
    int operator()() const
    {
        // A bound procedure has no return value to test, so it reports failure through eik.err,
        // which the trace checks after solving.
        if (proc) {
            proc(eik_arg_block);
            return 0;
        }
        return run_user_command_text(text, size);
    }
};

// p[1..4] into the eik_ variables the kind uses.
void load_variables(int kind, const double p[5])
{
    // The kind decides whether each side is described by position or by direction. The pair not
    // chosen keeps its old value in eik.
    if (kind == eikonal_kind::point || kind == eikonal_kind::point_angle) {
        eik.x = p[1];
        eik.y = p[2];
    } else {
        eik.k = p[1];
        eik.l = p[2];
    }
    if (kind == eikonal_kind::point || kind == eikonal_kind::angle_point) {
        eik.xp = p[3];
        eik.yp = p[4];
    } else {
        eik.kp = p[3];
        eik.lp = p[4];
    }
}

int evaluate(const evaluator& e, int kind, const double p[5], double* E)
{
    load_variables(kind, p);
    const int r = e();
    *E = eik.path;
    return r;
}

// Finite-difference partial derivative of E by variables i and j (0: none) with step h.
int partial(const evaluator& e, int kind, int i, int j, double p[5], double h, double* out)
{
    if (i < 0 || i > 4 || j < 0 || j > 4) return 1;
    if (i < j) std::swap(i, j);
    int r = 0;
    if (i == 0) {
        r = e();
        *out = eik.path;
        return r;
    }
    // A central difference cancels the even error terms, leaving an error in powers of h squared
    // that derivative can extrapolate away.
    if (j == 0) {
        double ep, em;
        p[i] += h;
        evaluate(e, kind, p, &ep);
        p[i] -= 2 * h;
        r = evaluate(e, kind, p, &em);
        p[i] += h;
        *out = (ep - em) * 0.5 / h;
        return r;
    }
    if (i != j) {
        double epp, emp, emm, epm;
        p[i] += h;
        p[j] += h;
        evaluate(e, kind, p, &epp);
        p[i] -= 2 * h;
        evaluate(e, kind, p, &emp);
        p[j] -= 2 * h;
        evaluate(e, kind, p, &emm);
        p[i] += 2 * h;
        r = evaluate(e, kind, p, &epm);
        p[i] -= h;
        // For E = p1 * p3 the four samples combine to 4 * h * h, so the result is 1.
        p[j] += h;
        *out = (epp - emp + emm - epm) / (4 * h * h);
        return r;
    }
    double e0, ep, em;
    evaluate(e, kind, p, &e0);
    p[i] += h;
    evaluate(e, kind, p, &ep);
    p[i] -= 2 * h;
    r = evaluate(e, kind, p, &em);
    p[i] += h;
    *out = (em + ep - 2 * e0) / (h * h);
    return r;
}

// First derivative by variable i with Richardson refinement of the step; 0, or 1 on failure.
int derivative(const evaluator& e, int kind, int i, double p[5], double* out)
{
    double h = eikonal_step;
    if (h < min_step || h > max_step) return 1;
    double d1, d2, d3;
    if (partial(e, kind, i, 0, p, h, &d1) != 0) return 1;
    h *= 0.5;
    if (h < min_step) return 1;
    if (partial(e, kind, i, 0, p, h, &d2) != 0) return 1;
    // The weights cancel the h squared error: estimates 1.04 at h and 1.01 at h / 2 give 1.00.
    double R = (4.0 / 3.0) * d2 - (1.0 / 3.0) * d1;
    double change = R - d1;
    for (;;) {
        if (std::fabs(change) <= converged) {
            *out = R;
            eikonal_step = std::min(4 * h, max_step);
            return 0;
        }
        h *= 0.5;
        // Starting from 2.5e-6, fourteen halvings stay above min_step; the next one ends the
        // search as a failure and leaves eikonal_step unchanged.
        if (h < min_step) return 1;
        if (partial(e, kind, i, 0, p, h, &d3) != 0) return 1;
        // With three estimates the weights 64/45, -20/45 and 1/45 also cancel the error in the
        // fourth power of h.
        const double R2 =
            1.4222222222222223 * d3 - 0.4444444444444444 * d2 + 0.022222222222222223 * d1;
        change = R2 - R;
        R = R2;
        d1 = d2;
        d2 = d3;
    }
}

// The mixed second derivatives of E by (p1, p2) and (p3, p4), and their determinant.
bool jacobian(const evaluator& e, int kind, double p[5], double a[4], double* det)
{
    const int pairs[4][2] = {{1, 3}, {1, 4}, {2, 3}, {2, 4}};
    for (int n = 0; n < 4; ++n)
        if (partial(e, kind, pairs[n][0], pairs[n][1], p, eikonal_step, &a[n]) != 0) return false;
    *det = a[3] * a[0] - a[2] * a[1];
    // A determinant near zero means that the two equations do not fix p3 and p4, and dividing by
    // it would throw the correction far off.
    return std::isfinite(*det) && std::fabs(*det) >= det_floor;
}

// Newton's method for p3, p4 so that dE/dp1 = t1 and dE/dp2 = t2; then t3, t4. 0 converged.
int solve(const evaluator& e, int kind, double p[5], double t[5])
{
    double a[4], det;
    if (!jacobian(e, kind, p, a, &det)) return 1;
    const bool fixed = preference_flag(fixed_jacobian_flag) != 0;
    // Large starting values make the loop run at least once.
    double d3 = 1e30, d4 = 1e30;
    for (int counter = 0; std::fabs(d3) > converged || std::fabs(d4) > converged; ++counter) {
        if (counter > max_corrections) return 1;
        double g1, g2;
        if (derivative(e, kind, 1, p, &g1) != 0 || derivative(e, kind, 2, p, &g2) != 0) return 1;
        const double r1 = t[1] - g1, r2 = t[2] - g2;
        // Cramer's rule for a[0] * d3 + a[1] * d4 = r1 and a[2] * d3 + a[3] * d4 = r2.
        d3 = (r1 * a[3] - r2 * a[1]) / det;
        d4 = (r2 * a[0] - r1 * a[2]) / det;
        if (!std::isfinite(d3) || !std::isfinite(d4)) return 1;
        p[3] += d3;
        p[4] += d4;
        // With the preference set, the first Jacobian serves the whole solve, which saves sixteen
        // evaluations per correction.
        if (!fixed && !jacobian(e, kind, p, a, &det)) return 1;
    }
    // Only a converged solve writes t[3] and t[4]; on failure p[3] and p[4] stay where the
    // iteration stopped.
    if (derivative(e, kind, 3, p, &t[3]) != 0 || derivative(e, kind, 4, p, &t[4]) != 0) return 1;
    return 0;
}

// Known variables and targets from the arriving ray.
void start_values(int kind, const ray_record* ray, double n, double p[5], double t[5])
{
    // Position and direction targets have opposite signs: with n = 1.5, k = 0.1 gives t[1] =
    // -0.15, while x = 2 gives +3.
    if (kind == eikonal_kind::point || kind == eikonal_kind::point_angle) {
        p[1] = ray->x;
        p[2] = ray->y;
        t[1] = -n * ray->k;
        t[2] = -n * ray->l;
    } else {
        p[1] = ray->k;
        p[2] = ray->l;
        t[1] = n * ray->x;
        t[2] = n * ray->y;
    }
}

void fill_ray_variables(const ray_record* ray)
{
    eik.x = ray->x;
    eik.y = ray->y;
    eik.k = ray->k;
    eik.l = ray->l;
}

}  // namespace

void eikonal_surface_trace(const surface_record* s, ray_record* ray)
{
    eikonal_record* rec = s->eikonal_data;
    // Resetting the step keeps a ray's result independent of the rays traced before it.
    eikonal_step = 2.5e-6;
    fill_ray_variables(ray);
    eik.err = 0;
    eik.wvn = ray->wvn;
    eik.sfc = ray->sfc;
    eik.xp = eik.yp = eik.kp = eik.lp = 0.0;
    eik.ncf = rec->count;
    eik.cof = rec->ei;
    eik_arg_block[13] = rec->ei;
    // The coefficient variable addresses the record only while the surface is traced.
    struct coefficients_bound {
        explicit coefficients_bound(eikonal_record* r)
        {
            // The bound length is held between 0 and 40 whatever count the record stores.
            globaldata_bind_per_call(gv_eik_cof, r->ei, std::min(std::max(r->count, 0), 40));
        }
        // The destructor unbinds the variable on every way out, including the error returns.
        ~coefficients_bound() { globaldata_bind_per_call(gv_eik_cof, nullptr, 0); }
    } bound(rec);

    const int w = ray->wvn;
    const double n = ray->rnl ? ray->rnl[w] : 1.0;
    const double np = s->rn ? s->rn[w] : 1.0;
    const bool named = rec->proc_name[0] != '\0';
    // An unnamed record runs the command "eikonal"; size 8 includes the terminating zero.
    const evaluator e{reinterpret_cast<ext_block_proc>(rec->procedure),
                      named ? rec->proc_name : "eikonal", named ? sizeof rec->proc_name : 8};
    // A kind above 3 is traced as kind 0.
    const int kind = rec->kind <= 3 ? static_cast<int>(rec->kind) : 0;

    double p[5] = {0, 0, 0, 0, 0}, t[5] = {0, 0, 0, 0, 0};
    start_values(kind, ray, n, p, t);
    // The first attempt starts from zero for both unknowns. The second starts from the known pair,
    // since p[3] and p[4] may have wandered off; t[1] and t[2] are still intact.
    if (solve(e, kind, p, t) != 0 || eik.err != 0) {
        // Once more from the known values.
        eik.err = 0;
        fill_ray_variables(ray);
        p[3] = p[1];
        p[4] = p[2];
        if (solve(e, kind, p, t) != 0 || eik.err != 0) {
            set_ray_error(ray, msg_ray_user_procedure);
            return;
        }
    }
    // The outgoing values.
    if (kind == eikonal_kind::point || kind == eikonal_kind::angle_point) {
        eik.xp = p[3];
        eik.yp = p[4];
        eik.kp = t[3] / np;
        eik.lp = t[4] / np;
    } else {
        eik.kp = p[3];
        eik.lp = p[4];
        eik.xp = -t[3] / np;
        eik.yp = -t[4] / np;
    }
    // The last derivative left eik at a shifted point, so E is evaluated again with the solved
    // values just stored.
    if (e() != 0) {
        set_ray_error(ray, msg_ray_user_procedure);
        return;
    }
    double V = eik.path;
    // E becomes the point-to-point path by removing the product of each direction variable and its
    // derivative. For angle_point with n = 1, x = 2 and k = 0.1, t[1] * p[1] takes off 0.2.
    switch (kind) {
    case eikonal_kind::point_angle: V -= t[3] * p[3] + t[4] * p[4]; break;
    case eikonal_kind::angle: V -= t[1] * p[1] + t[2] * p[2] + t[3] * p[3] + t[4] * p[4]; break;
    case eikonal_kind::angle_point: V -= t[1] * p[1] + t[2] * p[2]; break;
    default: break;
    }
    const double m2 = 1.0 - eik.kp * eik.kp - eik.lp * eik.lp;
    // Direction cosines whose squares sum to more than 1 describe no real ray; the negated test
    // rejects NaN too.
    if (!(m2 >= 0.0) || !std::isfinite(V)) {
        set_ray_error(ray, msg_ray_user_procedure);
        return;
    }
    // The squares lose the sign of m, so the ray keeps its incoming sense along the axis.
    const double m_sign = ray->m < 0.0 ? -1.0 : 1.0;
    // Position, direction and path are written only after the last test, so the error returns
    // above leave them as they arrived.
    ray->x = eik.xp;
    ray->y = eik.yp;
    ray->k = eik.kp;
    ray->l = eik.lp;
    ray->m = m_sign * std::sqrt(m2);
    // V is already an optical path, so it is added without an index factor.
    ray->step = V;
    ray->pth += V;
    if (lens.numw > 2 && ray->rnl) ray->cpth += (ray->rnl[1] - ray->rnl[2]) * V;
    ray->rnr = s->rn;
    ray->medr = nullptr;
}
