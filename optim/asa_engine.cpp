/*
 * Searches the lens variables for a low error by simulated annealing, one iteration for each
 * asa_run_steps call. The run state leads from a random start point through filling an archive of
 * steps and sampling to annealing, where new steps are random mixtures of the archived ones. A
 * trial is reflected at its bounds, applied to the lens by asa_apply_point and then measured by
 * asa_evaluate_point. All of this works on the global asa record; only the run state has a lock,
 * so a stop may be set during an iteration, and the steps move on through asa_transition so as not
 * to overwrite it.
 */
#include "optim/asa_engine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <mutex>
#include <span>

#include "lens/condition_records.h"
#include "lens/config_select.h"
#include "lens/lens_data.h"
#include "lens/optimisation_services.h"
#include "lens/update.h"
#include "numeric/random.h"
#include "optim/error_function.h"
#include "optim/lens_items.h"
#include "optim/opt_records.h"
#include "runtime/message_table.h"
#include "runtime/messages.h"
#include "runtime/preferences.h"
#include "runtime/text_output.h"
#include "runtime/result_codes.h"
#include "runtime/service_tables.h"
#include "messages/anneal.h"
#include "messages/anneal_progress.h"

asa_engine asa;
asa_services asa_service;

void asa_services_empty(std::vector<std::string>& out)
{
    VK_LIST_EMPTY(out, asa_service, VK_ENTRY(print), VK_ENTRY(write_lens_file));
}
// A negative value lets asa_reseed look at the environment; 0 or more takes precedence over it.
int asa_seed = -1;

namespace {

constexpr double pi = 3.14159265358979323846;
// This is 1 / (4 pi).
constexpr double inv_four_pi = 0.07957747154594767;
// Variables with these two codes are searched in a coordinate from -1 to 1, mapped to their limits
// during the lens update; the others are searched directly between their own limits.
constexpr int item_curvature = 1, item_thickness = 3;
// Reflections of one trial before it counts as a failed draw (a step along a degenerate
// covariance could otherwise bounce for ever).
constexpr int max_reflections = 100;

// Read and written only under state_lock, through the three functions further down.
int run_state = asa_state::stopped;
std::mutex state_lock;

double square(double x) { return x * x; }

const opt_conditions_record* conditions() { return lens.opt_conditions; }
bool opss() { return conditions() && conditions()->opss; }
bool opzw() { return conditions() && conditions()->opzw; }

// The variable of the sorted chain with this item code on the surface being updated, in the
// current configuration or all; -1 when none.
int hook_variable(int code)
{
    if (!variable_table) return -1;
    const int sn = lens.update_surface;
    for (int i = variable_chain_head; i >= 0; i = variable_table[i].chain_next) {
        const variable_record& v = variable_table[i];
        // Configuration 0 stands for all configurations, so such a variable matches whichever one
        // is current.
        if (v.item_code == code && v.surface == sn &&
            (v.configuration == 0 || v.configuration == lens.cfg))
            return i;
    }
    return -1;
}

// The floating-stop flag of the lens model: the stop is fixed at surface ast.
bool stop_floats() { return false; }
bool before_fixed_stop(int sn) { return !stop_floats() && sn < lens.ast; }

// Maps -1 to lo and 1 to hi: with limits 2 and 6, a coordinate of 0.5 sets 5. Crossed or equal
// limits are refused only when check is set.
int map_coordinate(int i, double lo, double hi, const double* x, bool check)
{
    if (check && hi <= lo) return msg_anneal_limits_cross;
    lens_item_set(&variable_table[i], lo + (hi - lo) * (x[i] + 1.0) / 2.0);
    return 0;
}

// Prints at most eight values and marks a longer vector with dots.
void print_vector(const double* v, int count)
{
    std::string line;
    char buf[40];
    for (int i = 0; i < std::min(count, 8); i++) {
        std::snprintf(buf, sizeof buf, "  %10e", v[i]);
        line += buf;
    }
    line += count > 8 ? "  ...\n" : "\n";
    asa_print(line.c_str());
}

void print_point(const char* generated, const char* transformed, int k, double error)
{
    asa_print(generated);
    // The trial row holds search coordinates, while the real row below holds the values read back
    // from the lens.
    print_vector(&asa.trial[static_cast<size_t>(k * asa.n)], asa.n);
    asa_print(transformed);
    print_vector(&asa.real[static_cast<size_t>(k * asa.n)], asa.n);
    char buf[96];
    std::snprintf(buf, sizeof buf, "Merit function = %10e (%10e)\n", error,
                  std::sqrt(std::max(error, 0.0)));
    asa_print(buf);
}

void print_archive()
{
    asa_print("\nArchive mean:\n");
    print_vector(asa.mean.data(), asa.n);
    asa_print("\nArchive covariance:\n");
    for (int i = 0; i < asa.n; i++) print_vector(&asa.cov[static_cast<size_t>(i * asa.n)], asa.n);
}

// The format must take exactly one double.
void printf_line(const char* format, double value)
{
    char buf[96];
    std::snprintf(buf, sizeof buf, format, value);
    asa_print(buf);
}

// Operand check: a point whose operands failed is rejected unless opzw is on.
bool operands_failed()
{
    // With opzw on, failed operands do not reject a point.
    if (opzw() || !operand_table) return false;
    for (int i = 0; i < oprmax; i++)
        if (operand_table[i].failed) return true;
    return false;
}

double* row(std::vector<double>& v, int k, int stride)
{
    return &v[static_cast<size_t>(k * stride)];
}

void note_best(int k)
{
    // An equal error does not replace the best, so the earliest of equal points is kept.
    if (asa.f[static_cast<size_t>(k)] >= asa.best) return;
    asa.best = asa.f[static_cast<size_t>(k)];
    asa.best_unevaluated = first_unevaluated_operand();
    // Search coordinates are kept, not real values, because asa_leave_at_best passes them through
    // asa_apply_point again.
    std::copy_n(row(asa.trial, k, asa.n), asa.n, asa.best_point.begin());
    // Comes last because asa_store_solution reads the best error and the unevaluated operand set
    // just above.
    if (preference_flag(PREF_SAVE_ASA_BEST)) asa_store_solution();
}

// Stops the run after too many failed trial points in one call.
bool too_many_failures(int& failures)
{
    // The count belongs to one call of the drawing routine and starts again at 0 for the next
    // point.
    if (++failures < asa_max_failed_draws) return false;
    asa_print((asa_message(msg_anneal_draws_failed, nullptr) + "\n").c_str());
    asa_set_state(asa_state::stopped);
    return true;
}

// Draws uniformly random points until one applies and evaluates (states 1 and 2); false when
// the run was stopped for too many failures.
bool draw_uniform(int k, bool print_trials)
{
    const int n = asa.n;
    double* x = row(asa.trial, k, n);
    double* r = row(asa.real, k, n);
    for (int failures = 0;;) {
        for (int i = 0; i < n; i++)
            x[i] = asa.lower[static_cast<size_t>(i)] +
                   (asa.upper[static_cast<size_t>(i)] - asa.lower[static_cast<size_t>(i)]) *
                       random_uniform(0);
        // Applying comes first, since it fills r with the real values that the evaluation needs.
        if (!asa_apply_point(r, x)) {
            if (print_trials) asa_print("*************Transform failed.****************\n");
            if (too_many_failures(failures)) return false;
            continue;
        }
        const double e = asa_evaluate_point(r);
        if (e < 0.0 || operands_failed()) {
            if (too_many_failures(failures)) return false;
            continue;
        }
        asa.f[static_cast<size_t>(k)] = e;
        return true;
    }
}

void allocate(int n)
{
    // With P at 1, the loops over k in this code handle one trial per iteration.
    asa.P = 1;
    asa.f.assign(1, 0.0);
    asa.p.assign(1, 0.0);
    asa.scale.assign(1, 0.0);
    // The archive and its length N grow only with the largest variable count so far. A smaller
    // problem keeps both, and state_fill_archive overwrites every row before steps are drawn from
    // them.
    if (asa.capacity < n) {
        asa.capacity = n;
        asa.N = 10 * n;
        asa.archive.assign(static_cast<size_t>(asa.N) * static_cast<size_t>(n), 0.0);
    }
    const size_t cn = static_cast<size_t>(asa.capacity);
    asa.base.assign(cn, 0.0);
    asa.best_point.assign(cn, 0.0);
    asa.trial.assign(cn, 0.0);
    asa.real.assign(cn, 0.0);
    asa.step.assign(cn, 0.0);
    asa.mean.assign(cn, 0.0);
    // Sized for the capacity but indexed with a row length of n, unlike the archive, whose rows
    // are capacity apart.
    asa.cov.assign(cn * cn, 0.0);
    asa.lower.assign(cn, 0.0);
    asa.upper.assign(cn, 0.0);
}

// Computes the targets that depend only on the number of variables, the archive length and the
// speed s. The order matters, as later values use a0, aBarIdeal and equilRateIdeal.
void ideal_statistics()
{
    const int n = asa.n;
    const double a0 = asa_ideal_step(n, asa.P);
    asa.a0 = a0;
    asa.aBarIdeal = asa_t_tail(n, a0);
    asa.expansion =
        std::sqrt(asa.aBarIdeal / asa_t_tail(n + 3, std::sqrt((n + 3.0) / (n + 1.0)) * a0));
    asa.etaIdeal = asa_eta_ideal(n, a0);
    asa.equilRateIdeal = asa_equil_rate_ideal(n, a0);
    asa.relDeltaBetaIdeal = asa.s * asa.equilRateIdeal / std::sqrt(n * inv_four_pi);
    // Compensates for the finite archive: for n = 10 and N = 100 the factor is 1 + 0.497 / 10 =
    // 1.0497.
    asa.inflation = 1.0 + (0.5 - 0.3 / square(n)) / (static_cast<double>(asa.N) / n);
    // A uniform number in [-1, 1] has variance 1/3. With this factor, N such weights give a step
    // the average spread of the archived steps.
    asa.step_factor = std::sqrt(3.0 / asa.N);
    // The old and new weights add up to 1, and the old one fades by a factor e over N steps.
    asa.e_a = std::exp(-1.0 / asa.N);
    asa.c_a = 1.0 - asa.e_a;
}

// Must be called after each change of Lf or Ls, since the running averages use only these derived
// weights.
void memory_factors()
{
    asa.e_f = std::exp(-1.0 / asa.Lf);
    asa.c_f = 1.0 - asa.e_f;
    asa.e_s = std::exp(-1.0 / asa.Ls);
    asa.c_s = 1.0 - asa.e_s;
}

void state_initialise()
{
    // variable_last is an index, hence the one added.
    const int n = variable_table ? variable_last + 1 : 0;
    asa.n = n;
    if (n <= 0) {
        asa_set_state(asa_state::stopped);
        return;
    }
    allocate(n);
    for (int i = 0; i < n; i++) {
        const variable_record& v = variable_table[i];
        // Equal limits are refused too, as they leave no range to search.
        if (v.lower >= v.upper) {
            asa_print("anneal: Bad variables set.\n");
            asa_print("        Lower bounds must be less than upper bounds.\n");
            asa_set_state(asa_state::stopped);
            return;
        }
        const bool mapped = v.item_code == item_curvature || v.item_code == item_thickness;
        asa.lower[static_cast<size_t>(i)] = mapped ? -1.0 : v.lower;
        asa.upper[static_cast<size_t>(i)] = mapped ? 1.0 : v.upper;
    }
    ideal_statistics();
    asa.beta = 0.0;
    asa.boost = 1.0;
    asa.aBar = 1.0;
    asa.fBar = asa.sigmaF = asa.variance = 0.0;
    asa.iterations = 0;
    if (asa.verbose) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "# processors: %d\n", asa.P);
        asa_print(buf);
        std::snprintf(buf, sizeof buf, "# variables: %d\n", n);
        asa_print(buf);
        printf_line("aBarIdeal = %.4f\n", asa.aBarIdeal);
        printf_line("expansion = %.4f\n", asa.expansion);
        printf_line("etaIdeal = %.4f\n", asa.etaIdeal);
        printf_line("equilRateIdeal = %.4f\n", asa.equilRateIdeal);
        printf_line("relDeltaBetaIdeal = %.4f\n", asa.relDeltaBetaIdeal);
        printf_line("inflation = %.4f\n", asa.inflation);
    }
    asa.archive_index = 0;
    std::fill(asa.mean.begin(), asa.mean.end(), 0.0);
    std::fill(asa.cov.begin(), asa.cov.end(), 0.0);
    // On failure draw_uniform has already set the stopped state.
    if (!draw_uniform(0, false)) return;
    // The first point is both the base for the next step and the best so far.
    std::copy_n(asa.trial.begin(), n, asa.base.begin());
    std::copy_n(asa.trial.begin(), n, asa.best_point.begin());
    asa.best = asa.f_base = asa.f[0];
    asa.best_unevaluated = first_unevaluated_operand();
    if (asa.verbose) {
        asa_print("Initialized base point.\n");
        print_point("Generated base point:\n", "Transformed (real) base point:\n", 0, asa.f[0]);
    }
    // If the run was stopped during the draw, this changes nothing and the stop stands.
    asa_transition(asa_state::initialise, asa_state::fill_archive);
}

void enter_sample_state()
{
    asa.samples = 0;
    asa.sample_sum = asa.sample_sq = 0.0;
    asa.fBar = asa.sigmaF = 0.0;
    // The memory length that sampling starts with, and later the lower limit of Lf in the
    // annealing state.
    asa.longMem = std::sqrt(asa.n * inv_four_pi) * 0.25 / (asa.s * asa.equilRateIdeal);
    asa.Lf = asa.Ls = asa.longMem;
    memory_factors();
    // Keeps Ls from shrinking without limit when few trials are accepted.
    asa.Ls_min = asa.longMem * asa.aBarIdeal;
    if (asa.verbose) {
        asa_print("Initialized archives.\n");
        print_archive();
        char buf[96];
        std::snprintf(buf, sizeof buf, "\nlongMem=%.1f  kappaLong=%.2e\n", asa.longMem, asa.c_f);
        asa_print(buf);
    }
}

void state_fill_archive()
{
    const int n = asa.n;
    if (asa.verbose) asa_print("Initializing archives...\n");
    for (int k = 0; k < asa.P; k++) {
        // Points are drawn over the whole range and accepted whatever their error, so that the
        // archive starts with wide steps.
        if (!draw_uniform(k, asa.verbose != 0)) return;
        if (asa.verbose) {
            char head[64];
            std::snprintf(head, sizeof head, "Generated trial point (iteration %d):\n",
                          asa.iterations + 1);
            print_point(head, "Transformed (real) trial point:\n", k,
                        asa.f[static_cast<size_t>(k)]);
        }
    }
    asa.iterations++;
    for (int k = 0; k < asa.P; k++) {
        double* x = row(asa.trial, k, n);
        double* st = row(asa.step, k, n);
        // The step must be taken before the base moves to the new point.
        for (int i = 0; i < n; i++) st[i] = x[i] - asa.base[static_cast<size_t>(i)];
        std::copy_n(x, n, asa.base.begin());
        asa.f_base = asa.f[static_cast<size_t>(k)];
        asa_archive_add(st, 1.0);
        note_best(k);
        // The index returns to 0 once N steps are stored. At that moment asa_archive_add has just
        // computed the mean and covariance from the full archive.
        if (asa.archive_index == 0 && asa_transition(asa_state::fill_archive, asa_state::sample)) {
            enter_sample_state();
            break;
        }
    }
}

// Generates and reflects trial k until it applies and evaluates (states 3 and 4).
bool generate_trial(int k)
{
    const int n = asa.n;
    double* x = row(asa.trial, k, n);
    double* r = row(asa.real, k, n);
    double* st = row(asa.step, k, n);
    // Remembered for each trial because asa_archive_add divides the boost out again before it
    // stores the step.
    asa.scale[static_cast<size_t>(k)] = asa.boost;
    for (int failures = 0;;) {
        asa_generate_step(asa.boost * asa.inflation * asa.expansion, st);
        for (int i = 0; i < n; i++) x[i] = asa.base[static_cast<size_t>(i)] + st[i];
        // Reflection may change the step and the trial, and fills r when it succeeds; a failure
        // costs one of the allowed draws.
        if (asa_reflect_trial(x, r, st) != 0) {
            if (too_many_failures(failures)) return false;
            continue;
        }
        const double e = asa_evaluate_point(r);
        if (e < 0.0) {
            if (too_many_failures(failures)) return false;
            continue;
        }
        asa.f[static_cast<size_t>(k)] = e;
        note_best(k);
        if (operands_failed()) {
            if (too_many_failures(failures)) return false;
            continue;
        }
        return true;
    }
}

void enter_anneal_state()
{
    const int n = asa.n;
    asa.B = std::sqrt(std::sqrt(4.0 * pi / n) * asa.s * asa.equilRateIdeal + 1.0);
    // Sampled errors of 1 and 3 have sums 4 and 10, which give a mean of 2 and a variance of 5 - 4
    // = 1.
    asa.fBar = asa.sample_sum / asa.samples;
    asa.variance = asa.sample_sq / asa.samples - square(asa.fBar);
    // Rounding can make the difference slightly negative when the errors are nearly equal.
    asa.sigmaF = std::sqrt(std::max(asa.variance, 0.0));
    // The starting mean is kept as the reference for the rounding-level test in asa_end_test.
    asa.fBar0 = asa.fBar;
    asa.sigmaF0 = asa.sigmaF;
    // For normally distributed errors this equals half the mean absolute deviation, the quantity
    // that anneal_statistics goes on averaging in D.
    asa.D = asa.sigmaF / std::sqrt(2.0 * pi);
    const double P = asa.P;
    // The starting weights make the first ratios meaningful: W_mp / W_m is 1, and -W_tzd / W_tzz
    // equals equilRateIdeal.
    asa.W_m = asa.W_mp = 1.0;
    asa.W_t = asa.W_tp = asa.W_tzz = P;
    asa.W_tz = asa.W_tzp = 0.0;
    asa.W_tzd = -P * asa.equilRateIdeal;
    asa.m = asa.t = 0;
    asa.sum_p = asa.sum_pd = 0.0;
    asa.boost = 1.0;
    // The same rule as in anneal_statistics, with the ideal rate in place of the measured R.
    asa.dbeta = asa.s * asa.equilRateIdeal / asa.D;
    asa.beta = asa.dbeta;
    if (asa.verbose) {
        asa_print("\nInitialized statistics.\n");
        char buf[96];
        std::snprintf(buf, sizeof buf, "fBar = %10e sigmaF = %10e\n", asa.fBar, asa.sigmaF);
        asa_print(buf);
        print_archive();
    }
}

// The acceptance statistics of state 4 for the trials of one iteration.
void anneal_statistics()
{
    const int n = asa.n;
    for (int k = 0; k < asa.P; k++) {
        // The step enters the archive with its acceptance probability, by a draw of its own. The
        // move to the trial point is decided by a second draw below, so either can happen without
        // the other.
        if (random_uniform(0) < asa.p[static_cast<size_t>(k)])
            asa_archive_add(row(asa.step, k, n), asa.scale[static_cast<size_t>(k)]);
        asa.t++;
        asa.sum_p += asa.p[static_cast<size_t>(k)];
        // Uses the base error from before any move in this iteration.
        asa.sum_pd += (asa.f[static_cast<size_t>(k)] - asa.f_base) * asa.p[static_cast<size_t>(k)];
    }
    // t has just been raised, so it is at least 1.
    const double pbar = asa.sum_p / asa.t, dbar = asa.sum_pd / asa.t;
    for (int k = 0; k < asa.P; k++) {
        // A rejected trial counts the old base error once more. The mean is updated first, and the
        // deviations are taken from the new mean.
        asa.fBar = asa.e_f * asa.fBar + asa.c_f * asa.f_base;
        asa.variance = asa.e_f * asa.variance + asa.c_f * square(asa.f_base - asa.fBar);
        asa.sigmaF = std::sqrt(asa.variance);
        asa.D = asa.e_f * asa.D + asa.c_f * std::fabs(asa.f_base - asa.fBar) / 2.0;
        asa.m++;
        // Without spread the deviation is set to 0 rather than divided by zero.
        const double z = asa.sigmaF > 0.0 ? (asa.f_base - asa.fBar) / asa.sigmaF : 0.0;
        const bool accepted = random_uniform(0) < asa.p[static_cast<size_t>(k)];
        const double es = asa.e_s, cs = asa.c_s, m = asa.m, t = asa.t;
        // These are provisional: m and t count the tries since the last accepted move, so the
        // averages are stored only when a move closes that count. Until then each iteration
        // computes them anew from the last stored values.
        const double W_m = es * asa.W_m + cs * m;
        const double W_mp = es * asa.W_mp + cs * m * pbar;
        const double W_t = es * asa.W_t + cs * t;
        const double W_tz = es * asa.W_tz + cs * t * z;
        const double W_tzz = es * asa.W_tzz + cs * t * z * z;
        const double W_tp = es * asa.W_tp + cs * t * pbar;
        const double W_tzp = es * asa.W_tzp + cs * t * z * pbar;
        const double W_tzd =
            es * asa.W_tzd + cs * t * z * (asa.sigmaF > 0.0 ? dbar / asa.sigmaF : 0.0);
        if (accepted) {
            std::copy_n(row(asa.trial, k, n), n, asa.base.begin());
            asa.f_base = asa.f[static_cast<size_t>(k)];
            asa.W_m = W_m;
            asa.W_mp = W_mp;
            asa.W_t = W_t;
            asa.W_tz = W_tz;
            asa.W_tzz = W_tzz;
            asa.W_tp = W_tp;
            asa.W_tzp = W_tzp;
            asa.W_tzd = W_tzd;
            asa.m = asa.t = 0;
            asa.sum_p = asa.sum_pd = 0.0;
        }
        asa.R = -(W_tzd / W_tzz);
        asa.aBar = W_mp / W_m;
        asa.eta = ((W_tzp * W_t - W_tp * W_tz) / (W_tp * W_tzz)) / asa.aBar;
        // A stop that arrived meanwhile leaves the inverse temperature as it is.
        if (asa_get_state() == asa_state::anneal && asa.D > 0.0) {
            asa.dbeta = asa.R * asa.s / asa.D;
            asa.beta += asa.dbeta;
        }
        // Steers the step size towards etaIdeal with a dead band: for an ideal of 0.4, boost
        // changes by powers of B only when eta is below 0.32 or above 0.5.
        if (asa.eta < 0.8 * asa.etaIdeal) asa.boost *= std::pow(asa.B, asa.aBar);
        else if (asa.eta > asa.etaIdeal / 0.8) asa.boost /= asa.B;
        if (accepted) break;
    }
}

void state_sample_or_anneal(int state)
{
    const int n = asa.n;
    for (int k = 0; k < asa.P; k++)
        if (!generate_trial(k)) return;
    for (int k = 0; k < asa.P; k++) {
        double& p = asa.p[static_cast<size_t>(k)];
        if (state == asa_state::sample) {
            // While sampling, every trial is accepted and the error only feeds the statistics.
            p = 1.0;
        } else {
            const double d = (asa.f[static_cast<size_t>(k)] - asa.f_base) * asa.beta;
            // A better point has probability 1, and d = 1 gives about 0.37. Beyond 200, or if d is
            // not a number, the result is 0.
            p = d < 0.0 ? 1.0 : d <= 200.0 ? std::exp(-d) : 0.0;
        }
    }
    asa.iterations++;
    // a stop that arrived during the trials leaves the statistics as they are
    state = asa_get_state();
    if (state == asa_state::sample) {
        for (int k = 0; k < asa.P; k++) {
            double* st = row(asa.step, k, n);
            for (int i = 0; i < n; i++)
                st[i] =
                    asa.trial[static_cast<size_t>(k * n + i)] - asa.base[static_cast<size_t>(i)];
            const double fk = asa.f[static_cast<size_t>(k)];
            // These sums give enter_anneal_state its starting mean and variance.
            asa.sample_sum += fk;
            asa.sample_sq += fk * fk;
            asa.samples++;
            asa_archive_add(st, 1.0);
        }
        std::copy_n(asa.trial.begin(), n, asa.base.begin());
        asa.f_base = asa.f[0];
        // Lf is cut to a whole number and must be exceeded: 25.7 needs 26 samples.
        if (asa.samples > static_cast<int>(asa.Lf) &&
            asa_transition(asa_state::sample, asa_state::anneal))
            enter_anneal_state();
        return;
    }
    if (state != asa_state::anneal) return;
    anneal_statistics();
    // A stop ends the iteration before the memory lengths or the end test are touched.
    if (asa_get_state() != asa_state::anneal) return;
    // The faster beta changes, the shorter the memory: with longMem 100, a relative change of
    // 0.001 gives 0.25 / 0.00125 = 200, and no change gives 1000.
    asa.Lf = asa.beta != 0.0 ? 0.25 / (0.025 / asa.longMem + std::fabs(asa.dbeta / asa.beta))
                             : asa.longMem;
    asa.Lf = std::max(asa.Lf, asa.longMem);
    asa.Ls = std::max(asa.Lf * asa.aBar, asa.Ls_min);
    memory_factors();
    const int end = asa_end_test();
    if (end == asa_end::running) return;
    if (end == asa_end::rounding_level)
        asa_print(
            (asa_message(msg_anneal_error_at_rounding, {asa.fBar, asa.fBar0}) + "\n").c_str());
    else if (end == asa_end::not_finite)
        asa_print((asa_message(msg_anneal_statistics_not_finite, {}) + "\n").c_str());
    // Done before the state changes, so that whoever sees the finished state finds the lens
    // already set to the best point.
    asa_leave_at_best();
    asa_transition(asa_state::anneal, asa_state::finished);
}

}  // namespace

int asa_get_state()
{
    std::lock_guard<std::mutex> g(state_lock);
    return run_state;
}

void asa_set_state(int state)
{
    std::lock_guard<std::mutex> g(state_lock);
    run_state = state;
}

// The test and the change happen under one lock, so a state set in between by another thread
// cannot be lost. Returns false if the state was no longer the expected one.
bool asa_transition(int from, int to)
{
    std::lock_guard<std::mutex> g(state_lock);
    if (run_state != from) return false;
    run_state = to;
    return true;
}

void asa_print(const char* text)
{
    if (asa_service.print) asa_service.print(text);
    else print_text_plain(text);
}

// A number without a text gives an empty string.
std::string asa_message(int number, std::initializer_list<message_arg> args)
{
    const char* format = message_text(number);
    if (!format) return "";
    char buf[512];
    format_message_text(buf, sizeof buf, format,
                        std::span<const message_arg>(args.begin(), args.size()));
    return buf;
}

std::string asa_message(int number, const char* arg)
{
    // A null argument means a message without arguments.
    if (!arg) return asa_message(number, {});
    return asa_message(number, {message_arg(arg)});
}

// The tests for an end require finite statistics. With tol at 0.001 and a mean error of 5, a
// spread below 0.005 counts as converged.
int asa_end_test()
{
    const bool finite = std::isfinite(asa.beta) && std::isfinite(asa.fBar) &&
                        std::isfinite(asa.sigmaF) && std::isfinite(asa.Lf);
    // no spread at all counts as converged
    if (finite && (asa.sigmaF < asa.tol * asa.fBar || asa.sigmaF == 0.0)) return asa_end::converged;
    // An error that falls to zero (every operand met) keeps a spread comparable with its mean
    // however cold the run gets, so the relative test is never met; the inverse temperature
    // then grows without bound until the statistics overflow. Below its rounding level the
    // error holds nothing more to find.
    if (finite && asa.fBar <= asa_rounding_level * asa.fBar0) return asa_end::rounding_level;
    if (!finite) return asa_end::not_finite;
    return asa_end::running;
}

// Sets the lens back to the best point, which need not be the current base. The error recorded
// during the run is kept if the point cannot be applied or evaluated now.
void asa_leave_at_best()
{
    if (asa_apply_point(asa.real.data(), asa.best_point.data())) {
        const double e = asa_evaluate_point(asa.real.data());
        if (e >= 0.0) {
            asa.best = e;
            asa.best_unevaluated = first_unevaluated_operand();
        }
    }
}

void asa_reseed()
{
    // A text that is not a number is read as 0 by atoi.
    int seed = asa_seed;
    // the tests fix the sequence of both programs through the environment
    if (const char* given = std::getenv("VK_ANNEAL_SEED"); seed < 0 && given && given[0])
        seed = std::atoi(given);
    random_uniform(seed);
}

// Does nothing in the stopped and finished states. The result is 0 in every case, so progress has
// to be read from asa_get_state.
int asa_run_steps()
{
    const int state = asa_get_state();
    switch (state) {
    case asa_state::initialise: state_initialise(); break;
    case asa_state::fill_archive: state_fill_archive(); break;
    case asa_state::sample:
    case asa_state::anneal: state_sample_or_anneal(state); break;
    default: break;
    }
    return 0;
}

// Adds all N archived steps with random weights. The new step thus follows the correlations
// between variables without a factorisation of the covariance.
void asa_generate_step(double scale, double* step)
{
    const int n = asa.n;
    std::fill_n(step, n, 0.0);
    const double f = asa.step_factor * scale;
    for (int r = 0; r < asa.N; r++) {
        const double w = (2.0 * random_uniform(0) - 1.0) * f;
        const double* a = &asa.archive[static_cast<size_t>(r * asa.capacity)];
        for (int i = 0; i < n; i++) step[i] += w * a[i];
    }
}

// Folds a trial that left the bounds back inside and applies it. Returns 0 on success, and 4 when
// it cannot be folded back or the lens does not accept it.
int asa_reflect_trial(double* trial, double* real_values, double* step)
{
    const int n = asa.n;
    for (int i = 0; i < n; i++) step[i] = trial[i] - asa.base[static_cast<size_t>(i)];
    for (int pass = 0;; pass++) {
        // Finds the bound that the line from the base to the trial crosses first, as a fraction of
        // the step: from 0.5 with a step of 1, an upper bound of 1 is met at t = 0.5.
        double t_min = 1.0;
        int hit = -1;
        double bound = 0.0;
        for (int i = 0; i < n; i++) {
            if (step[i] == 0.0) continue;
            const double lo = asa.lower[static_cast<size_t>(i)],
                         hi = asa.upper[static_cast<size_t>(i)];
            double b;
            if (trial[i] > hi) b = hi;
            else if (trial[i] < lo) b = lo;
            else continue;
            const double t = (b - asa.base[static_cast<size_t>(i)]) / step[i];
            if (t < t_min) {
                t_min = t;
                hit = i;
                bound = b;
            }
        }
        if (hit < 0) break;
        const double cii = asa.cov[static_cast<size_t>(hit * n + hit)];
        // Without spread in this coordinate there is no direction to reflect along; the negated
        // test also catches a value that is not a number.
        if (pass >= max_reflections || !(cii > 0.0)) return 4;
        // Chosen so that the coordinate lands on its mirror image: base 0.5, step 1 and bound 1
        // turn the trial 1.5 into 0.5. The other coordinates shift in proportion to their
        // covariance with it, which may push them out in turn, hence the repeated passes.
        const double g = 2.0 * (bound - asa.base[static_cast<size_t>(hit)] - step[hit]) / cii;
        for (int i = 0; i < n; i++) {
            step[i] += g * asa.cov[static_cast<size_t>(hit * n + i)];
            trial[i] = asa.base[static_cast<size_t>(i)] + step[i];
        }
    }
    return asa_apply_point(real_values, trial) ? 0 : 4;
}

// Stores the step, divided by w, over the oldest row of a circular archive and brings the mean and
// covariance up to date.
void asa_archive_add(const double* step, double w)
{
    const int n = asa.n;
    double* a = &asa.archive[static_cast<size_t>(asa.archive_index * asa.capacity)];
    for (int i = 0; i < n; i++) a[i] = step[i] / w;
    // When the last row is filled, both are recomputed from all rows, which removes the rounding
    // errors and the starting zeros left by the running updates.
    if (asa.archive_index == asa.N - 1) {
        std::fill_n(asa.mean.begin(), n, 0.0);
        for (int r = 0; r < asa.N; r++)
            for (int i = 0; i < n; i++)
                asa.mean[static_cast<size_t>(i)] +=
                    asa.archive[static_cast<size_t>(r * asa.capacity + i)];
        for (int i = 0; i < n; i++) asa.mean[static_cast<size_t>(i)] /= asa.N;
        std::fill_n(asa.cov.begin(), n * n, 0.0);
        for (int r = 0; r < asa.N; r++) {
            const double* x = &asa.archive[static_cast<size_t>(r * asa.capacity)];
            for (int i = 0; i < n; i++)
                for (int j = 0; j < n; j++)
                    asa.cov[static_cast<size_t>(i * n + j)] +=
                        (x[i] - asa.mean[static_cast<size_t>(i)]) *
                        (x[j] - asa.mean[static_cast<size_t>(j)]);
        }
        for (int i = 0; i < n * n; i++) asa.cov[static_cast<size_t>(i)] /= asa.N;
    } else {
        for (int i = 0; i < n; i++) {
            double& mi = asa.mean[static_cast<size_t>(i)];
            // The means up to i are already updated when row i of the covariance uses them, which
            // is why only j <= i is computed here.
            mi = asa.c_a * a[i] + asa.e_a * mi;
            const double g = (a[i] - mi) * asa.c_a;
            for (int j = 0; j <= i; j++) {
                double& cij = asa.cov[static_cast<size_t>(i * n + j)];
                cij = (a[j] - asa.mean[static_cast<size_t>(j)]) * g + asa.e_a * cij;
                // The mirrored element is needed because asa_reflect_trial reads whole rows.
                asa.cov[static_cast<size_t>(j * n + i)] = cij;
            }
        }
    }
    asa.archive_index = (asa.archive_index + 1) % asa.N;
}

// Sets the curvature of the surface being updated from its coordinate. Returns 0 also when that
// surface has no curvature variable.
int asa_apply_curvature_param(const double* x, surface_record*)
{
    const int i = hook_variable(item_curvature);
    if (i < 0) return 0;
    const variable_record& v = variable_table[i];
    double lo = v.lower, hi = v.upper;
    // Before the stop, only the variable's own limits apply.
    if (before_fixed_stop(lens.update_surface)) return map_coordinate(i, lo, hi, x, false);
    const double N = pass_ratio;
    if (N >= 1.0) {
        // The sum and the difference of the two traced rays are the extreme rays to be limited.
        const double rays[2][2] = {{pass_ya + pass_yb, pass_ua + pass_ub},
                                   {pass_ya - pass_yb, pass_ua - pass_ub}};
        for (const auto& ray : rays) {
            const double y = ray[0], u = ray[1];
            // These curvatures bring u + c * y to 1 / N and -1 / N: for N = 1.5, u = 0 and y = 10
            // they are 0.0667 and -0.0667. The sign of y decides which is the upper limit.
            const double c1 = (1.0 / N - u) / y, c2 = (-1.0 / N - u) / y;
            if (y <= 0.0) {
                lo = std::max(lo, c1);
                hi = std::min(hi, c2);
            } else {
                hi = std::min(hi, c1);
                lo = std::max(lo, c2);
            }
        }
    } else {
        const double ap = surfaces[lens.update_surface].ap;
        // For ap = 10 the curvature is kept between -0.1 and 0.1.
        lo = std::max(lo, -1.0 / ap);
        hi = std::min(hi, 1.0 / ap);
    }
    // The narrowing above can make the limits cross, so here they are checked.
    return map_coordinate(i, lo, hi, x, true);
}

int asa_apply_thickness_param(const double* x, surface_record*)
{
    const int i = hook_variable(item_thickness);
    if (i < 0) return 0;
    const variable_record& v = variable_table[i];
    // Crossed limits are refused only from the stop surface on.
    return map_coordinate(i, v.lower, v.upper, x, !before_fixed_stop(lens.update_surface));
}

// Sets the lens from search coordinates and reads back the resulting values. Returns 1 on success
// and 0 on failure, the reverse of the result codes of lens_update and config_select.
int asa_apply_point(double* real_values, const double* coordinates)
{
    if (lens.cfg == 1) {
        lens.wav = 0;
        if (lens_update(coordinates) != 0) return 0;
    } else if (config_select(1, coordinates) != 0) {
        return 0;
    }
    for (int i = variable_chain_head; i >= 0; i = variable_table[i].chain_next) {
        const variable_record& v = variable_table[i];
        // A variable shared by all configurations is read in configuration 1.
        const int c = v.configuration == 0 ? 1 : v.configuration;
        // Switching passes the coordinates on, so the newly selected configuration is set from the
        // same point.
        if (c != lens.cfg && config_select(c, coordinates) != 0) return 0;
        // Indexed by the variable's place in the table, as the coordinates are, and not by its
        // place in the chain.
        real_values[i] = lens_item_get(v.item_code, v.surface, v.sub_index);
    }
    return 1;
}

// Writes the real values into the lens and returns its error, or -1 for any failure. The null
// coordinates mean that no mapping from search coordinates is wanted this time.
double asa_evaluate_point(const double* real_values)
{
    for (int i = variable_chain_head; i >= 0; i = variable_table[i].chain_next) {
        variable_record& v = variable_table[i];
        const int c = v.configuration == 0 ? 1 : v.configuration;
        if (c != lens.cfg && config_select(c, nullptr) != 0) return -1.0;
        lens_item_set(&v, real_values[i]);
    }
    // The loop may have ended in another configuration; the error is evaluated from configuration
    // 1 after an update there.
    if (lens.cfg == 1) {
        lens.wav = 0;
        if (lens_update(nullptr) != 0) return -1.0;
    } else if (config_select(1, nullptr) != 0) {
        return -1.0;
    }
    if (eval_error_function(0) != 0) return -1.0;
    const double e = error_state.min_error_sum;
    // Infinite or undefined errors join the other failures, so callers need only test for a
    // negative value.
    return std::isfinite(e) ? e : -1.0;
}

std::string asa_solution_name(const std::string& base, int version, int runs)
{
    const size_t slash = base.find_last_of('/');
    // The search starts after the last slash, so dots in directory names do not count.
    const size_t dot = base.find('.', slash == std::string::npos ? 0 : slash + 1);
    if (dot == std::string::npos) return "";
    // Pads the number to suit the run count: "out/doublet.len" with version 3 of 20 runs becomes
    // "out/doublet02.len".
    const char* format = runs >= 11 && runs <= 100     ? "%02d"
                         : runs >= 101 && runs <= 1000 ? "%03d"
                                                       : "%d";
    char digits[16];
    std::snprintf(digits, sizeof digits, format, version - 1);
    return base.substr(0, dot) + digits + base.substr(dot);
}

int asa_store_solution()
{
    const std::string name = asa_solution_name(asa.base_name, asa.version, asa.runs);
    if (name.empty()) return -1;
    // The index counts from 0 and the message from 1. A point with an operand that could not be
    // evaluated is not stored.
    if (asa.best_unevaluated >= 0) {
        asa_print((asa_message(msg_anneal_no_solution, {asa.best_unevaluated + 1}) + "\n").c_str());
        return result_message_in_buffer;
    }
    std::error_code ec;
    if (std::filesystem::exists(name, ec) &&
        ask_file_question(msg_solution_overwrite_query, name.c_str()) != 0) {
        asa_print((asa_message(msg_solution_kept, name.c_str()) + "\n").c_str());
        return result_message_in_buffer;
    }
    char* note = nullptr;
    for (auto& line : lens.system_notes)
        if (line[0] == 0 || std::strncmp(line, "ASA solution", 12) == 0) {
            note = line;
            break;
        }
    // Without an empty note or an earlier solution line, the file is written without this text.
    if (note) {
        // With opss on, the error is reported as it stands, otherwise as its square root.
        if (opss())
            std::snprintf(note, 81, "ASA solution:  Error = %.4e  # iterations = %d", asa.best,
                          asa.iterations);
        else
            std::snprintf(note, 81, "ASA solution:  RMS error = %.4e  # iterations = %d",
                          std::sqrt(asa.best), asa.iterations);
    }
    const int r = call_or(asa_service.write_lens_file, -1, name.c_str());
    // The note is meant for the stored file alone, so it is cleared whether or not the writing
    // succeeded.
    if (note) note[0] = 0;
    if (r != 0) return r;
    if (asa.verbose) {
        const std::string text = "anneal: stored lens file '" + name + "'\n";
        asa_print(text.c_str());
    }
    return 0;
}

// Gives 15 for 5 and 48 for 6, and 1 for anything below 2. The product is a double because it soon
// outgrows an int.
double double_factorial(int m)
{
    double r = 1.0;
    for (int k = m; k > 1; k -= 2) r *= k;
    return r;
}

// The probability that Student's t with n degrees of freedom exceeds a / 2 in magnitude, as a
// finite series in the angle theta: n = 2 and a = 2 give 1 - 0.577 = 0.423.
double asa_t_tail(int n, double a)
{
    const double theta = std::atan(2.0 * std::sqrt(static_cast<double>(n)) / a);
    const double s = std::sin(theta), c = std::cos(theta), s2 = s * s;
    if (n % 2 == 0) {
        double term = 1.0, sum = 1.0;
        for (int k = 1; k <= (n - 2) / 2; k++) {
            // Each term is made from the one before, which avoids separate factorials.
            term *= (2.0 * k - 1.0) * s2 / (2.0 * k);
            sum += term;
        }
        return 1.0 - c * sum;
    }
    // One degree of freedom has no series part; n = 3 already works with the first term alone.
    if (n == 1) return 2.0 * theta / pi;
    double term = 1.0, sum = 1.0;
    for (int k = 1; k <= (n - 3) / 2; k++) {
        term *= 2.0 * k * s2 / (2.0 * k + 1.0);
        sum += term;
    }
    return 2.0 / pi * (theta - c * s * sum);
}

// A polynomial in 1 / n that gives 1.6506 for n = 1 and approaches 1.850763 for many variables.
// The second argument has no influence.
double asa_ideal_step(int n, int)
{
    const double w = 1.0 / n;
    return 1.850763 +
           w * (0.120293 + w * (-0.784101 +
                                w * (-0.671876 + w * (3.179379 + w * (-2.516626 + 0.472807 * w)))));
}

namespace {

// Equals the squared sine of the angle used in asa_t_tail, so it is at most 1.
double q_of(int n, double a) { return 4.0 * n / (a * a + 4.0 * n); }

// Both branches raise q to (n + 1) / 2; for even n the half power is split off as a square root
// because the integer division drops it.
double T1(int n, double a)
{
    const double q = q_of(n, a), r = double_factorial(n - 1) / double_factorial(n);
    if (n % 2) return 2.0 / pi * r * std::pow(q, (n + 1) / 2);
    return r * std::sqrt(q) * std::pow(q, n / 2);
}

// Built like T1, with q raised to (n + 3) / 2.
double T2(int n, double a)
{
    const double q = q_of(n, a), r = double_factorial(n - 1) / double_factorial(n);
    if (n % 2) return (n + 1) * r / pi * std::pow(q, (n + 3) / 2);
    return (n + 1) * r / 2.0 * std::sqrt(q) * std::pow(q, (n + 2) / 2);
}

}  // namespace

double asa_eta_ideal(int n, double a)
{
    const double nn = n;
    // Scaling a by sqrt((n + 2) / n) keeps the angle inside asa_t_tail the same as for n and a.
    return std::sqrt(nn / 2.0) *
           (a * a * asa_t_tail(n + 2, std::sqrt((nn + 2.0) / nn) * a) / (2.0 * nn) -
            T1(n, a) * a / (2.0 * std::sqrt(nn))) /
           asa_t_tail(n, a);
}

double asa_equil_rate_ideal(int n, double a)
{
    const double nn = n;
    return a * a * asa_t_tail(n + 2, std::sqrt((nn + 2.0) / nn) * a) / nn +
           asa_t_tail(n + 4, std::sqrt((nn + 4.0) / nn) * a) * square(a * a / nn) * (nn + 2.0) /
               4.0 -
           a * a * a * T2(n, a) / (nn * std::sqrt(nn));
}

// Looks for a curvature variable on a surface before the stop; with the flag set, only surfaces
// whose aperture is solved count.
bool asa_curvature_before_stop(bool solved_aperture_only)
{
    if (stop_floats() || !variable_table) return false;
    for (int i = 0; i <= variable_last; i++) {
        const variable_record& v = variable_table[i];
        if (v.item_code != item_curvature || v.surface >= lens.ast) continue;
        if (!solved_aperture_only || surfaces[v.surface].aptyp == aperture_kind::solved)
            return true;
    }
    return false;
}

// Hands the two coordinate mappings to the optimisation service; the other entries are not named
// here.
void asa_install()
{
    fill_given(optimisation_service, {.apply_curvature_param = asa_apply_curvature_param,
                                      .apply_thickness_param = asa_apply_thickness_param});
}
