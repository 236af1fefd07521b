// Adaptive simulated annealing: the global optimiser that searches the variables' space for
// the lowest error by random trial points drawn from the archive of recent accepted steps,
// accepted by the Metropolis rule at an inverse temperature raised at a rate driven by the
// observed statistics of the error. One engine step per call of asa_run_steps; the driver (in
// process or in the background program) calls it until the run state is 5 or 0.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "runtime/messages.h"

struct surface_record;

// Run states.
namespace asa_state {
enum : int { stopped = 0, initialise = 1, fill_archive = 2, sample = 3, anneal = 4, finished = 5 };
}

// Trial points that may fail in a row within one call before the run stops.
constexpr int asa_max_failed_draws = 1000;

struct asa_engine {
    int P = 1;         // trial points per iteration
    int capacity = 0;  // variables the work arrays were allocated for
    int N = 0;         // archive rows, 10 x capacity
    int n = 0;         // variables of the run

    std::vector<double> base, best_point;
    double f_base = 0.0, best = 0.0;
    // the first operand that could not be evaluated at the best point (-1: every one was):
    // such a point was never measured and is stored as no solution
    int best_unevaluated = -1;
    std::vector<double> trial, real, step;  // P x n each
    std::vector<double> f, p, scale;        // per trial
    std::vector<double> archive;            // N rows of capacity doubles
    int archive_index = 0;
    std::vector<double> mean, cov;  // n, n x n (row stride n)
    std::vector<double> lower, upper;

    double a0 = 0, aBarIdeal = 0, expansion = 0, etaIdeal = 0, equilRateIdeal = 0;
    double relDeltaBetaIdeal = 0, inflation = 0, step_factor = 0, e_a = 0, c_a = 0;

    double beta = 0, boost = 1, fBar = 0, sigmaF = 0, variance = 0, aBar = 1;
    double fBar0 = 0, sigmaF0 = 0, D = 0, longMem = 0, Lf = 0, Ls = 0;
    double e_f = 0, c_f = 0, e_s = 0, c_s = 0, Ls_min = 0, B = 1;
    double W_m = 0, W_mp = 0, W_t = 0, W_tz = 0, W_tzz = 0, W_tp = 0, W_tzp = 0, W_tzd = 0;
    int m = 0, t = 0;
    double sum_p = 0, sum_pd = 0, R = 0, eta = 0, dbeta = 0;
    int samples = 0;
    double sample_sum = 0, sample_sq = 0;

    int iterations = 0;
    int verbose = 0;
    std::string base_name;
    int version = 0, runs = 0;
    double s = 0.01, tol = 0.01;
};
extern asa_engine asa;

// Services of the engine that differ between the main program and the background program.
struct asa_services {
    // Prints one finished text. Null: the text output.
    void (*print)(const char* text) = nullptr;
    // Writes the whole lens to the named file; 0 or a negative message number. Null: -1.
    int (*write_lens_file)(const char* name) = nullptr;
};
extern asa_services asa_service;
// Adds "asa_service.entry" to out for each empty entry.
void asa_services_empty(std::vector<std::string>& out);

// The run state, read and written under the engine's one lock.
int asa_get_state();
void asa_set_state(int state);
// Sets the state to `to` only while it still reads `from`; true when it did.
bool asa_transition(int from, int to);

void asa_print(const char* text);
// The text of message number with its arguments (or one optional text argument), formatted
// without the shared message buffer (the background program formats on two threads).
std::string asa_message(int number, std::initializer_list<message_arg> args);
std::string asa_message(int number, const char* arg);

// How the end-of-iteration test of the annealing state reads the statistics.
namespace asa_end {
enum : int {
    running = 0,
    converged = 1,       // the spread of the error below the tolerance of its mean
    rounding_level = 2,  // the error's mean at its rounding level: nothing more to find
    not_finite = 3,      // the statistics overflowed: no test can pass any more
};
}
// The mean error, relative to its mean at infinite temperature, below which the error is taken
// as at its rounding level: an RMS error 2^-40 of the random points' (sums of squares of
// operands computed in double precision, with a few decades of cancellation in them).
constexpr double asa_rounding_level = 0x1p-80;
int asa_end_test();
// Applies the best point found and evaluates it into `best`: the lens is left there.
void asa_leave_at_best();

// Seed of the random generator at the start of a run: -1 (the clock) unless a test fixed it
// here or in the environment variable VK_ANNEAL_SEED.
extern int asa_seed;
void asa_reseed();

// One step of the state machine; 0.
int asa_run_steps();

// The lens update's hooks: 0 or -3636.
int asa_apply_curvature_param(const double* x, surface_record* s);
int asa_apply_thickness_param(const double* x, surface_record* s);

// Applies coordinates to the lens and reads the real values: 1, or 0 when an update or a
// configuration switch failed.
int asa_apply_point(double* real_values, const double* coordinates);
// Stores the real values and evaluates the error function: its min_error_sum, or a negative
// value when the evaluation failed.
double asa_evaluate_point(const double* real_values);

// Step generation from the archive, reflection of a trial at the bounds (0, or 4 when the
// point does not apply), and the archive update with a step divided by w.
void asa_generate_step(double scale, double* step);
int asa_reflect_trial(double* trial, double* real_values, double* step);
void asa_archive_add(const double* step, double w);

// The solution file of the current version: 0, -1 (no extension), the lens file's error.
int asa_store_solution();
// The name of the solution file of this version (empty when the base has no extension).
std::string asa_solution_name(const std::string& base, int version, int runs);

// Ideal statistics.
double asa_t_tail(int n, double a);  // two-sided tail of Student's t with n degrees beyond a/2
double asa_ideal_step(int n, int P);
double asa_eta_ideal(int n, double a);
double asa_equil_rate_ideal(int n, double a);
double double_factorial(int m);

// A curvature variable in front of a fixed stop (the in-process form also asks that the
// surface's aperture be set by the update).
bool asa_curvature_before_stop(bool solved_aperture_only);

void asa_install();
