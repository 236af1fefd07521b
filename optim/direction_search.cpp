// The derivative-free optimiser beside damped least squares: a direction-set search of the
// minimised operands' error, with line minimisations by golden-ratio bracketing and parabolic
// interpolation. The starting directions are the variables' coordinate directions, each as
// long as the variable's derivative increment, in an order chosen by one of four rules.
#include "optim/direction_search.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include "lens/condition_records.h"
#include "lens/lens_data.h"
#include "lens/optimisation_services.h"
#include "numeric/sort.h"
#include "optim/damped_least_squares.h"
#include "optim/error_function.h"
#include "runtime/command_args.h"
#include "runtime/dispatch.h"
#include "runtime/messages.h"
#include "runtime/preferences.h"
#include "runtime/qdl_bytecode.h"
#include "runtime/text_output.h"
#include "runtime/result_codes.h"
#include "messages/anneal.h"
#include "messages/optimisation.h"
#include "messages/runtime_tables.h"
#include "defs/anneal.h"

namespace {

// golden stretches each bracketing step to 1.618034 times the one before it; cgold is 2 - golden,
// the fraction of the larger part of an interval at which a golden-section trial is placed.
constexpr double golden = 1.618034, cgold = 0.381966;
// Relative to the line parameter t, not to the variables: t counts multiples of the direction
// vector.
constexpr double line_tolerance = 2e-8;
// Finite on purpose of the comparisons: a trial the lens cannot take simply ranks as very bad, and
// the line search turns back from it.
constexpr double undefined = 1e20;

// The line of the current line minimisation, for the one-dimensional error.
std::vector<double> line_base, line_direction;
// Keys of the order while it is chosen.
std::vector<double> search_key;

bool opss() { return lens.opt_conditions && lens.opt_conditions->opss; }
// For printing only; the search itself compares the raw error sum. A negative sum is clamped to 0
// so that the root exists.
double reported(double f) { return opss() ? f : std::sqrt(std::max(f, 0.0)); }

// Sets the variables to x and evaluates; the error of the minimised operands (1e20 when the
// lens cannot be updated or evaluated).
double error_at(const std::vector<double>& x)
{
    // The evaluation works on the lens as it stands, so the variables must be set first.
    // Afterwards the lens stays at x, and callers that only try a point have to put it back.
    if (dls_apply_values(x) != 0) return undefined;
    if (eval_error_function(0) != 0) return undefined;
    return error_state.min_error_sum;
}

// t = 0 is the base point and t = 1 one full direction vector away. Both vectors come from
// line_base and line_direction because the minimisers pass only a scalar; line_minimise fills them
// first.
double line_error_at(double t)
{
    std::vector<double> x(line_base.size());
    for (size_t i = 0; i < x.size(); i++) x[i] = line_base[i] + t * line_direction[i];
    return error_at(x);
}

// Takes a and b as starting points and returns a triple with b between a and c and f(b) no higher
// than at either end. The triple may run downwards. Equal values at b and c end the loop, so a
// stretch where every trial gives 1e20 does not extend it.
template <class F>
void bracket_minimum(double& a, double& b, double& c, double& fa, double& fb, double& fc, F f)
{
    fa = f(a);
    fb = f(b);
    // Makes a to b the downhill direction. From a = 0, b = 1 with the higher error at 1, the
    // points become a = 1, b = 0, and c is tried at -1.618034.
    if (fb > fa) {
        std::swap(a, b);
        std::swap(fa, fb);
    }
    c = b + golden * (b - a);
    fc = f(c);
    while (fb > fc) {
        const double r = (b - a) * (fb - fc), q = (b - c) * (fb - fa);
        double den = 2.0 * (q - r);
        // Three points on a straight line give a parabola without a minimum and a zero
        // denominator; a tiny value of the same sign yields a huge step, which ulim then cuts.
        if (std::fabs(den) < 1e-20) den = q - r >= 0.0 ? 2e-20 : -2e-20;
        double u = b - ((b - c) * q - (b - a) * r) / den;
        // A parabolic step may go at most 100 times the distance from b to c.
        const double ulim = b + 100.0 * (c - b);
        double fu;
        // The parabola's minimum lies between b and c. If it is below c, the bracket is b, u, c;
        // if it is above b, it is a, b, u; otherwise it decides nothing and a golden step beyond c
        // follows.
        if ((b - u) * (u - c) > 0.0) {
            fu = f(u);
            if (fu < fc) {
                a = b;
                b = u;
                fa = fb;
                fb = fu;
                return;
            }
            if (fu > fb) {
                c = u;
                fc = fu;
                return;
            }
            u = c + golden * (c - b);
            fu = f(u);
        } else if ((c - u) * (u - ulim) > 0.0) {
            fu = f(u);
            if (fu < fc) {
                // Still descending at u, so the points move along and one more golden step is
                // taken. b and c must be updated before u, which is measured from the new pair.
                b = c;
                c = u;
                u = c + golden * (c - b);
                fb = fc;
                fc = fu;
                fu = f(u);
            }
        } else if ((u - ulim) * (ulim - c) >= 0.0) {
            u = ulim;
            fu = f(u);
        } else {
            // The parabola points back behind b, so its result is dropped for a plain golden step.
            u = c + golden * (c - b);
            fu = f(u);
        }
        a = b;
        b = c;
        c = u;
        fa = fb;
        fb = fc;
        fc = fu;
    }
}

// Needs bx between ax and cx with the lowest value, as bracket_minimum leaves them. x is the best
// point so far, w the second best and v the earlier w; e holds the step before last, d the latest
// step. The loop stops after 100 passes at the latest.
template <class F>
double brent_minimise(double ax, double bx, double cx, F f, double tol, double& xmin)
{
    double a = std::min(ax, cx), b = std::max(ax, cx);
    double x = bx, w = bx, v = bx, e = 0.0, d = 0.0;
    double fx = f(x), fw = fx, fv = fx;
    for (int it = 0; it < 100; it++) {
        const double xm = 0.5 * (a + b);
        // The 1e-10 keeps the tolerance above zero when the minimum lies at t = 0.
        const double tol1 = tol * std::fabs(x) + 1e-10, tol2 = 2.0 * tol1;
        // Equivalent to the farther end of [a, b] being within tol2 of x.
        if (std::fabs(x - xm) <= tol2 - 0.5 * (b - a)) break;
        bool golden_step = true;
        // e starts at 0, so the first pass is a golden-section step; the parabola needs distinct
        // points.
        if (std::fabs(e) > tol1) {
            const double r = (x - w) * (fx - fv);
            double q = (x - v) * (fx - fw);
            double p = (x - v) * q - (x - w) * r;
            q = 2.0 * (q - r);
            if (q > 0.0) p = -p;
            q = std::fabs(q);
            const double etemp = e;
            e = d;
            // The parabolic step p / q is taken only if it is shorter than half the step before
            // last and lands inside (a, b). With q = 0 the first test holds, so no division by
            // zero occurs.
            if (!(std::fabs(p) >= std::fabs(0.5 * q * etemp) || p <= q * (a - x) ||
                  p >= q * (b - x))) {
                d = p / q;
                const double u = x + d;
                if (u - a < tol2 || b - u < tol2) d = xm - x >= 0.0 ? tol1 : -tol1;
                golden_step = false;
            }
        }
        if (golden_step) {
            // Steps into the larger part: with a = 0, b = 1, x = 0.3, e is 0.7 and d about 0.267.
            e = x >= xm ? a - x : b - x;
            d = cgold * e;
        }
        // Trials closer than tol1 would compare values that differ only by rounding.
        const double u = std::fabs(d) >= tol1 ? x + d : x + (d >= 0.0 ? tol1 : -tol1);
        const double fu = f(u);
        if (fu <= fx) {
            if (u >= x) a = x;
            else b = x;
            v = w;
            w = x;
            x = u;
            fv = fw;
            fw = fx;
            fx = fu;
        } else {
            if (u < x) a = u;
            else b = u;
            // At the start x, w and v coincide; the equality tests let a worse trial replace such
            // duplicates.
            if (fu <= fw || w == x) {
                v = w;
                w = u;
                fv = fw;
                fw = fu;
            } else if (fu <= fv || v == x || v == w) {
                v = u;
                fv = fu;
            }
        }
    }
    xmin = x;
    // The last trial need not be the best one, so evaluating again leaves the lens at xmin.
    return f(x);
}

// Moves point to the minimum along direction (scaled in place to the step taken); the error
// there, with the lens set to it.
double line_minimise(std::vector<double>& point, std::vector<double>& direction)
{
    line_base = point;
    line_direction = direction;
    double a = 0.0, b = 1.0, c = 0.0, fa, fb, fc;
    bracket_minimum(a, b, c, fa, fb, fc, line_error_at);
    double t = 0.0;
    brent_minimise(a, b, c, line_error_at, line_tolerance, t);
    for (size_t i = 0; i < point.size(); i++) {
        // The scaled direction is kept, so the next search along it first tries a step as long as
        // this one.
        direction[i] *= t;
        point[i] += direction[i];
    }
    return error_at(point);
}

// The third column is the drop in percent of the printed error, not of the sum: sums 4 and then 1
// print as 2 and 1, a gain of 50. Row 0 has no predecessor and passes null.
void print_iteration(int iteration, double f, const double* fp)
{
    print_formatted(" %3d  ", iteration);
    print_real(reported(f));
    if (fp) {
        const double e0 = reported(*fp), e1 = reported(f);
        print_formatted("  %.4f", e0 > 0.0 ? 100.0 * (e0 - e1) / e0 : 0.0);
    }
    print_newline();
}

// Expects the lens to be set to p already, since the first evaluation does not apply it. Each
// iteration minimises along every direction in turn, then tests whether the overall move should
// replace one of them.
void powell_search(std::vector<double>& p, std::vector<std::vector<double>>& directions,
                   double ftol, int max_iterations)
{
    const size_t n = p.size();
    double f = eval_error_function(0) == 0 ? error_state.min_error_sum : undefined;
    print_iteration(0, f, nullptr);
    std::vector<double> pt = p, e(n), v(n);
    for (int iteration = 0; iteration < max_iterations;) {
        const double fp = f;
        double del = 0.0;
        size_t big = 0;
        for (size_t i = 0; i < n; i++) {
            const double before = f;
            f = line_minimise(p, directions[i]);
            if (std::fabs(before - f) > del) {
                del = std::fabs(before - f);
                big = i;
            }
        }
        // Also met when both errors are 0, as the comparison includes equality.
        if (2.0 * std::fabs(fp - f) <= ftol * (std::fabs(fp) + std::fabs(f))) {
            print_iteration(iteration + 1, f, &fp);
            break;
        }
        for (size_t i = 0; i < n; i++) {
            // e lies as far beyond p as p lies from the iteration's start; v is the total move.
            e[i] = 2.0 * p[i] - pt[i];
            v[i] = p[i] - pt[i];
            pt[i] = p[i];
        }
        const double fe = error_at(e);
        error_at(p);
        if (fe < fp) {
            // Example: fp = 10, f = 6, fe = 5, del = 3 gives 6 * 1 - 3 * 25 = -69, so v is
            // adopted. A positive value means the old directions are kept.
            const double t = 2.0 * (fp - 2.0 * f + fe) * (fp - f - del) * (fp - f - del) -
                             del * (fp - fe) * (fp - fe);
            if (t < 0.0) {
                f = line_minimise(p, v);
                // v replaces the direction with the largest decrease, which probably contributes
                // most to v; keeping both would drive the set towards linear dependence.
                directions[big] = directions[n - 1];
                directions[n - 1] = v;
            }
        }
        iteration++;
        print_iteration(iteration, f, &fp);
        if (iteration_stop_requested()) break;
    }
    dls_apply_values(p);
    eval_error_function(0);
}

// Reads search_key by variable index, so the keys must be filled before sorting. Descending rules
// store negated keys.
int search_key_compare(int16_t a, int16_t b)
{
    // ascending; equal keys count as greater
    return search_key[static_cast<size_t>(a)] < search_key[static_cast<size_t>(b)] ? -1 : 1;
}

const char* rule_label(int rule)
{
    static const char* const labels[] = {"LOWEST ERROR FIRST", "HIGHEST ERROR FIRST",
                                         "LEAST SENSITIVE FIRST", "MOST SENSITIVE FIRST"};
    return rule >= 1 && rule <= 4 ? labels[rule - 1] : "TABLE ORDER";
}

int direction_search_cmd()
{
    const int rule = arg_integer(0, 0);
    const int max_iterations = arg_integer(1, 0);
    if (!variable_table || variable_last < 0) return msg_no_variables;
    if (!component_table || oprmax == 0) return msg_no_operands;
    if (dls_alloc_work() != 0) return msg_no_memory;
    for (auto& m : lens.tolerance_change_marks) m = 1;
    int constraints = 0;
    std::vector<double> sensitivity;
    if (const int r = dls_derivative_summary(constraints, sensitivity); r != 0) return r;
    // The search sees only the minimised sum and could not hold a constraint.
    if (constraints > 0) return msg_direction_search_constraints;
    const int n = variable_last + 1;
    std::vector<double> x0;
    dls_save_values(x0);
    search_key.assign(static_cast<size_t>(n), 0.0);
    std::vector<int16_t> order(static_cast<size_t>(n));
    for (int i = 0; i < n; i++) order[static_cast<size_t>(i)] = static_cast<int16_t>(i);
    // A coordinate direction whose length is the derivative increment, so t = 1 moves the variable
    // by just that: 0.05 for a value of 50 without an increment of its own.
    auto unit = [&](int i) {
        std::vector<double> d(static_cast<size_t>(n), 0.0);
        d[static_cast<size_t>(i)] =
            derivative_increment(variable_table[i].increment, x0[static_cast<size_t>(i)]);
        return d;
    };
    if (rule == 1 || rule == 2) {
        for (int i = 0; i < n; i++) {
            search_key[static_cast<size_t>(i)] = 1e40;
            // Each variable is minimised alone from x0, and the lens is put back before the next
            // one, so the keys are comparable.
            std::vector<double> p = x0, d = unit(i);
            const double e = line_minimise(p, d);
            search_key[static_cast<size_t>(i)] = rule == 2 ? -e : e;
            dls_apply_values(x0);
        }
    } else if (rule == 3 || rule == 4) {
        for (int i = 0; i < n; i++)
            search_key[static_cast<size_t>(i)] = rule == 4 ? -sensitivity[static_cast<size_t>(i)]
                                                           : sensitivity[static_cast<size_t>(i)];
    }
    if (rule >= 1 && rule <= 4) heap_sort_indices(search_key_compare, order.data(), n);
    std::vector<std::vector<double>> directions;
    for (int r = 0; r < n; r++) directions.push_back(unit(order[static_cast<size_t>(r)]));
    print_message(msg_direction_search_heading);
    print_message(msg_direction_order);
    print_formatted("%s", rule_label(rule));
    print_newline();
    for (int r = 0; r < n; r++) {
        print_text(" ");
        print_int(order[static_cast<size_t>(r)] + 1);
        if (r % 20 == 19 || r == n - 1) print_newline();
    }
    print_message(msg_direction_search_columns);
    print_newline();
    std::vector<double> p = x0;
    // powell_search evaluates before moving anything, so the lens must be at the start point here.
    if (dls_apply_values(p) != 0) return 0;
    powell_search(p, directions, 1e-10, max_iterations);
    search_key.clear();
    return 0;
}

}  // namespace

void direction_search_install()
{
    command_table_install(slot::direction_search_cmd, direction_search_cmd);
}
