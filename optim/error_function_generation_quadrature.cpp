/*
 * Computes the nodes and weights of Gauss, Radau and Lobatto rules by raising the degree of an
 * orthogonal polynomial one step at a time. weighted_quadrature_rule fills the shared rule state
 * and hands plain integrands to romberg_integrate and brent_root, which call back into poly_at and
 * so read that state. Pass k integrates with P_(k-1) to get alpha[k] and beta[k], and only then
 * searches the roots of P_k, so rule.degree must be set before each integration or search. The
 * last roots become the interior nodes.
 */
#include "optim/error_function_generation_quadrature.h"

#include <cmath>
#include <vector>

#include "runtime/messages.h"
#include "messages/error_function_generation.h"

namespace {

// The rule under construction. The integrands below are plain functions of one double (the
// integrator's interface), so they read the rule from here; hence not re-entrant.
struct rule_state {
    int kind = 0;
    quadrature_weight_fn w = nullptr;
    double a = 0.0, b = 0.0;
    int degree = 0;              // the integrands use P_degree
    std::vector<double> alpha;   // alpha[k], k = 1..degree of the recurrence
    std::vector<double> beta;    // beta[k]
    double norm0 = 0.0;          // N_0: the integral of W, the constant Q_1
    // Carries one stage's result to the next, so stages must run in order from 1 and an integrand
    // must not itself start a Romberg integration.
    double trapezoid_sum = 0.0;  // running sum of the trapezoidal refinement
};
rule_state rule;

// The factors vanish at the prescribed end nodes, so the roots found for this weight are the
// remaining interior nodes. For a positive w the Lobatto factor makes the norms negative; the sign
// cancels in the ratios for alpha and beta and again in the node weights.
double modified_weight(double x)
{
    switch (rule.kind) {
    case quadrature_kind::gauss: return rule.w(x);
    case quadrature_kind::radau: return (x - rule.a) * rule.w(x);
    case quadrature_kind::lobatto: return (x - rule.a) * (x - rule.b) * rule.w(x);
    default: return 0.0;
    }
}

// P_m, its derivative and the numerator polynomial Q_m at x, all through the three-term
// recurrence (P_-1 = 0, P_0 = 1, Q_0 = 0, Q_1 = N_0).
struct poly_values {
    double p, dp, q;
};
// Reads alpha and beta only at 1..m, so entries above m left from an earlier rule do no harm. The
// derivative comes from differentiating the recurrence term by term. For m = 0 the result is p =
// 1, dp = 0, q = 0.
poly_values poly_at(int m, double x)
{
    double p_2 = 0.0, p_1 = 1.0, d_2 = 0.0, d_1 = 0.0, q_2 = 0.0, q_1 = 0.0;
    for (int k = 1; k <= m; k++) {
        const double t = x - rule.alpha[k];
        const double p = t * p_1 - rule.beta[k] * p_2;
        const double d = p_1 + t * d_1 - rule.beta[k] * d_2;
        const double q = k == 1 ? rule.norm0 : t * q_1 - rule.beta[k] * q_2;
        p_2 = p_1;
        p_1 = p;
        d_2 = d_1;
        d_1 = d;
        q_2 = q_1;
        q_1 = q;
    }
    return {p_1, d_1, q_1};
}

double quad_poly_value(double x) { return poly_at(rule.degree, x).p; }
double quad_norm_integrand(double x)
{
    const double p = poly_at(rule.degree, x).p;
    return modified_weight(x) * p * p;
}
double quad_moment_integrand(double x) { return x * quad_norm_integrand(x); }
// Numerator of the weight at a: P_m(x)(x - b) vanishes at the other nodes, so its integral against
// plain w, divided by its value at a, is that weight.
double quad_lower_end_integrand(double x)
{
    return poly_at(rule.degree, x).p * rule.w(x) * (x - rule.b);
}
double quad_upper_end_integrand(double x)
{
    return poly_at(rule.degree, x).p * rule.w(x) * (x - rule.a);
}

// Stage 1: the trapezoid over [a, b]; stage j: 2^(j-2) new midpoints, the step halved.
double trapezoid_refine(quadrature_weight_fn f, double a, double b, int stage)
{
    // A later stage must follow the one before it for the same f, a and b. For x*x over [0, 1],
    // stage 1 gives 0.5, stage 2 gives 0.5 * (0.5 + 0.25) = 0.375 and stage 3 gives 0.34375.
    if (stage == 1) {
        rule.trapezoid_sum = 0.5 * (b - a) * (f(a) + f(b));
        return rule.trapezoid_sum;
    }
    long points = 1L << (stage - 2);
    const double step = (b - a) / static_cast<double>(points);
    double x = a + 0.5 * step, sum = 0.0;
    for (long i = 0; i < points; i++, x += step) sum += f(x);
    rule.trapezoid_sum = 0.5 * (rule.trapezoid_sum + (b - a) * sum / static_cast<double>(points));
    return rule.trapezoid_sum;
}

// Neville's scheme through (h[i], s[i]), i < n, evaluated at 0; false for two equal h.
bool extrapolate_to_zero(const double* h, const double* s, int n, double* estimate, double* error)
{
    // Room for five points, so n must not exceed 5. With h = 1, 0.25 and s = 0.5, 0.375, y starts
    // at 0.375, the value with the smallest h, and the correction 0.25 * (0.375 - 0.5) / 0.75 =
    // -0.041667 gives 0.333333, the exact integral of x*x.
    double c[5], d[5];
    int ns = 0;
    double best = std::fabs(h[0]);
    for (int i = 0; i < n; i++) {
        if (std::fabs(h[i]) < best) {
            ns = i;
            best = std::fabs(h[i]);
        }
        c[i] = d[i] = s[i];
    }
    double y = s[ns--], dy = 0.0;
    for (int m = 1; m < n; m++) {
        for (int i = 0; i < n - m; i++) {
            const double ho = h[i], hp = h[i + m];
            const double den = ho - hp;
            if (den == 0.0) return false;
            const double w = (c[i + 1] - d[i]) / den;
            d[i] = hp * w;
            c[i] = ho * w;
        }
        dy = 2 * (ns + 1) < n - m ? c[ns + 1] : d[ns--];
        y += dy;
    }
    *estimate = y;
    *error = dy;
    return true;
}

}  // namespace

double romberg_integrate(quadrature_weight_fn f, double a, double b, double tolerance, int* error)
{
    constexpr int stages = 20, points = 5;
    double h[stages + 2], s[stages + 2];
    h[1] = 1.0;
    *error = 0;
    for (int j = 1; j <= stages; j++) {
        s[j] = trapezoid_refine(f, a, b, j);
        if (j >= points) {
            double estimate = 0.0, estimate_error = 0.0;
            if (!extrapolate_to_zero(&h[j - points + 1], &s[j - points + 1], points, &estimate,
                                     &estimate_error)) {
                format_message(msg_extrapolation_equal_steps);
                *error = -9998;
                return 0.0;
            }
            // strictly less: an integrand that is 0 everywhere never converges
            if (std::fabs(estimate_error) < tolerance * std::fabs(estimate)) return estimate;
        }
        // h stands for the squared step: the trapezoid error runs in even powers of the step, so
        // halving the step divides h by 4. The write at j = 20 reaches h[21], hence the two extra
        // entries.
        h[j + 1] = 0.25 * h[j];
    }
    format_message(msg_romberg_not_converged);
    *error = -9998;
    return 0.0;
}

double brent_root(quadrature_weight_fn f, double lo, double hi, double tolerance, int* error)
{
    constexpr int iterations = 100;
    double a = lo, b = hi, c = hi, d = 0.0, e = 0.0;
    double fa = f(a), fb = f(b);
    *error = 0;
    if ((fa > 0.0 && fb > 0.0) || (fa < 0.0 && fb < 0.0)) {
        format_message(msg_root_search_failed);
        *error = -9998;
        return 0.0;
    }
    double fc = fb;
    for (int it = 0; it < iterations; it++) {
        // Keeps the root between b and c; since c starts equal to b, the first pass moves it to
        // the other end.
        if ((fb > 0.0 && fc > 0.0) || (fb < 0.0 && fc < 0.0)) {
            c = a;
            fc = fa;
            e = d = b - a;
        }
        if (std::fabs(fc) < std::fabs(fb)) {
            a = b;
            b = c;
            c = a;
            fa = fb;
            fb = fc;
            fc = fa;
        }
        const double tol1 = 2.0e-16 * std::fabs(b) + 0.5 * tolerance;
        const double xm = 0.5 * (c - b);
        if (std::fabs(xm) <= tol1 || fb == 0.0) return b;
        if (std::fabs(e) >= tol1 && std::fabs(fa) > std::fabs(fb)) {
            // inverse quadratic interpolation, or the secant step when a == c
            const double s = fb / fa;
            double p, q;
            if (a == c) {
                p = 2.0 * xm * s;
                q = 1.0 - s;
            } else {
                const double qa = fa / fc, r = fb / fc;
                p = s * (2.0 * xm * qa * (qa - r) - (b - a) * (r - 1.0));
                q = (qa - 1.0) * (r - 1.0) * (s - 1.0);
            }
            if (p > 0.0) q = -q;
            p = std::fabs(p);
            const double min1 = 3.0 * xm * q - std::fabs(tol1 * q);
            const double min2 = std::fabs(e * q);
            // Takes the interpolated step only if it goes at most about three quarters of the way
            // from b to c and is under half the step before last; otherwise bisects.
            if (2.0 * p < (min1 < min2 ? min1 : min2)) {
                e = d;
                d = p / q;
            } else {
                d = xm;
                e = d;
            }
        } else {
            d = xm;
            e = d;
        }
        a = b;
        fa = fb;
        b += std::fabs(d) > tol1 ? d : (xm >= 0.0 ? tol1 : -tol1);
        fb = f(b);
    }
    format_message(msg_root_search_failed);
    *error = -9998;
    return 0.0;
}

int weighted_quadrature_rule(int kind, quadrature_weight_fn w, double a, double b, int n,
                             double tolerance, double* nodes, double* weights)
{
    if (n < 0 || n > quadrature_max_nodes || !w) return msg_quadrature_too_many_nodes;
    if (kind == quadrature_kind::lobatto && n < 1) return msg_quadrature_failed;
    rule.kind = kind;
    rule.w = w;
    rule.a = a;
    rule.b = b;
    rule.degree = 0;
    rule.norm0 = 0.0;
    const int m = kind == quadrature_kind::lobatto ? n - 1 : n;
    const int room = (m > 0 ? m : 0) + 3;
    if (static_cast<int>(rule.alpha.size()) < room) {
        rule.alpha.assign(static_cast<size_t>(room), 0.0);
        rule.beta.assign(static_cast<size_t>(room), 0.0);
    }
    // roots of the current degree, framed by a and b: the brackets of the next degree
    std::vector<double> brackets{a, b}, roots;
    brackets.reserve(static_cast<size_t>(room));
    int error = 0;
    double previous_norm = 0.0;
    for (int k = 1; k <= m; k++) {
        rule.degree = k - 1;
        const double norm = romberg_integrate(quad_norm_integrand, a, b, tolerance, &error);
        if (error) return msg_quadrature_failed;
        const double moment = romberg_integrate(quad_moment_integrand, a, b, tolerance, &error);
        if (error) return msg_quadrature_failed;
        if (norm == 0.0 || (k > 1 && previous_norm == 0.0)) return msg_quadrature_failed;
        // With w = 1 on [0, 1], pass 1 has norm 1 and moment 0.5, so alpha[1] = 0.5. Pass 2 has
        // norm 1/12 and moment 1/24, so alpha[2] = 0.5, beta[2] = 1/12 and the roots are 0.5 -+
        // 0.288675.
        rule.alpha[k] = moment / norm;
        rule.beta[k] = k == 1 ? 0.0 : norm / previous_norm;
        if (k == 1) rule.norm0 = norm;
        previous_norm = norm;
        rule.degree = k;
        roots.clear();
        // For a weight of constant sign the roots of P_k interlace with those of P_(k-1), so each
        // bracket holds exactly one and they come out in increasing order.
        for (int i = 1; i <= k; i++) {
            double x = brent_root(quad_poly_value, brackets[i - 1], brackets[i], 1e-10, &error);
            if (error) return msg_quadrature_failed;
            // one Newton step through the recurrence sharpens the bracketed root
            const poly_values v = poly_at(k, x);
            if (v.dp != 0.0) {
                const double y = x - v.p / v.dp;
                // A Newton step that leaves the bracket is dropped, since it could land near a
                // neighbouring root and break the order.
                if (y > brackets[i - 1] && y < brackets[i]) x = y;
            }
            roots.push_back(x);
        }
        brackets.assign(1, a);
        brackets.insert(brackets.end(), roots.begin(), roots.end());
        brackets.push_back(b);
    }
    rule.degree = m > 0 ? m : 0;
    switch (kind) {
    case quadrature_kind::gauss:
        for (int i = 1; i <= m; i++) {
            const poly_values v = poly_at(m, roots[i - 1]);
            nodes[i] = roots[i - 1];
            // With w = 1 on [0, 1] and m = 2, q = x - 0.5 and dp = 2 (x - 0.5), so both weights
            // are 0.5.
            weights[i] = v.q / v.dp;
        }
        break;
    case quadrature_kind::radau:
    case quadrature_kind::lobatto: {
        nodes[0] = a;
        // With m = 0 the general formula below would integrate x - b, a degree that a single node
        // cannot integrate exactly.
        if (m == 0 && kind == quadrature_kind::radau) {
            // the one-node rule integrates constants exactly: its weight is the integral of w
            rule.kind = quadrature_kind::gauss;
            weights[0] = romberg_integrate(modified_weight, a, b, tolerance, &error);
            rule.kind = kind;
        } else {
            weights[0] = romberg_integrate(quad_lower_end_integrand, a, b, tolerance, &error) /
                         (poly_at(m, a).p * (a - b));
        }
        if (error) return msg_quadrature_failed;
        for (int i = 1; i <= m; i++) {
            const double x = roots[i - 1];
            const poly_values v = poly_at(m, x);
            // Divides out the factor that modified_weight put into q, so that the weight belongs
            // to plain w.
            double d = v.dp * (x - a);
            if (kind == quadrature_kind::lobatto) d *= x - b;
            nodes[i] = x;
            weights[i] = v.q / d;
        }
        if (kind == quadrature_kind::lobatto) {
            nodes[n] = b;
            weights[n] = romberg_integrate(quad_upper_end_integrand, a, b, tolerance, &error) /
                         (poly_at(m, b).p * (b - a));
            if (error) return msg_quadrature_failed;
        }
        break;
    }
    default: break;
    }
    return 0;
}
