// Image-quality tolerancing, engine 1: one image-quality measure (the RMS wavefront error, or
// the MTF at one frequency) at one field point. Every tolerance of an item code is applied once
// at its full size; the change of the measure is split into a second-order and a first-order
// part, compensated by the optimisation variables, listed item by item and combined
// statistically. Mode 1 derives from an allowed change the tolerance each item may have.
//
// The entries, the measure component, the item variable and the per-compensator arrays are the
// work data that engine 2 shares; one engine runs at a time.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "diffops/grid_derivative.h"  // tol_iq1_item_variable
#include "optim/operand_component.h"
#include "optim/variable_record.h"
#include "tolerance/iq/diffraction_requests.h"
#include "tolerance/iq/pickup_links.h"
#include "defs/iq_tolerancing.h"

namespace iq_command {
enum : int {
    rms = cmd::iq_tolerance_rms,
    mtf_tangential = cmd::iq_tolerance_mtf_tangential,
    mtf_sagittal = cmd::iq_tolerance_mtf_sagittal
};
}

// One item code block and row: entry b n + r of tol_iq1.entries.
struct tol_iq1_entry {
    double step;           // the perturbation applied, lens-item units (scaled after a derivation)
    double second_order;   // change of the measure quadratic in the perturbation, full step
    double first_order;    // change linear in it
    double extra_a;        // MTF: first component of the first-order OTF change; mode 1: scale
    double extra_b;        // MTF: second component
    double* compensators;  // n_var motions in derivative steps; null without variables
    uint8_t present;       // the entry holds a computed item
    uint8_t distribution;  // distribution code of the deviation (tol_distribution)
};

// Distribution codes of a deviation.
namespace tol_distribution {
enum : uint8_t {
    uniform = 0,
    gaussian = 1,  // truncated at two sigma
    at_limit = 2,  // always at -t or +t
    disk = 3,      // one component of a point uniform in a disk
    circular_gaussian = 4,
    fixed_radius = 5,  // one component of a fixed radius at a random angle
};
}

constexpr int tol_iq_blocks = 25;

// The engine's allocations, with a count-down of one simulated failure for the tests: when
// fail_after is 0 the next allocation fails, the later ones succeed again.
struct tol_iq_alloc_failures {
    int fail_after = -1;
};
void* tol_iq_alloc(int n, int size);
void** tol_iq_alloc_2d(int rows, int cols, int size);

// What the last run found, kept after its work data is freed: the nominal value, the summary
// and the present entries (after a derivation: rescaled) with their compensator motions in
// the variables' own units, and each compensator's two-sigma travel.
struct tol_iq1_result_row {
    int entry;
    tol_iq1_entry values;  // compensators: null
    std::vector<double> motions;
};
struct tol_iq1_run_result {
    double nominal = 0.0, mean = 0.0, sigma = 0.0, low = 0.0, high = 0.0;
    std::vector<tol_iq1_result_row> rows;
    std::vector<double> travel;
};

// The state of engine 1: the work data that engine 2 shares, and what the last run found.
struct tol_iq1_state {
    tol_iq1_entry* entries = nullptr;    // tol_iq_blocks x rows
    uint8_t* evaluated = nullptr;        // the present bytes again, for the mixed terms
    int rows = 0;                        // n: max(imsnbr + 1, tolerance items)
    int compensator_count = 0;           // n_var
    double* deriv_steps = nullptr;       // per compensator
    double* ranges = nullptr;            // per compensator, -1 no limit
    double* two_sigma = nullptr;         // per compensator, derivative steps
    int* limiter = nullptr;              // per entry (mode 1): the compensator that limited it
    double** cross_terms = nullptr;      // [e][j], j < e
    double nominal_square = 0.0;         // V0^2 (RMS form)
    double nominal_mtf = 0.0;            // M0 (MTF form)
    double nominal_otf[2] = {0.0, 0.0};  // (N1, N2)
    double grid_divisions = 0.0;         // the pupil grid the measure is traced on
    operand_component measure{};
    tol_iq_alloc_failures alloc_test;
    tol_iq1_run_result last_run;
    // Per entry and per compensator: the data that solves and pick-ups move with it (found on
    // the live lens before the grid is traced); per compensator whether a solve holds its datum.
    std::vector<std::vector<tol_follower>> item_followers, compensator_followers;
    std::vector<uint8_t> compensator_held;
    // Mode 1: the allowed change (its magnitude), and per entry the changes of the measure on
    // both sides of its derived tolerance that a re-trace of the changed lens gives (NaN: not
    // re-traced). The tables mark the rows whose listed change breaks the budget or misses it.
    double allowed_change = 0.0;
    std::vector<std::array<double, 2>> retraced;
};
extern tol_iq1_state tol_iq1;

// Entry layout.
int tol_iq_block_of(int code);  // 1-4: 0-3; 5, 6: 4; 7-26: code - 2; else -1
inline int tol_iq_entry_index(int block, int row) { return block * tol_iq1.rows + row; }

// Handlers.
int tol_iq_engine1_cmd();
int tol_iq_engine1();
int tol_iq_engine1_var();

int tol_iq1_alloc_variables(bool cross);
int tol_iq1_alloc_entries();
void tol_iq1_free();
bool tol_iq1_code_present(int code);

// The per-item routines of the codes, in the order given (selector 0 RMS, 1/2 MTF): the items
// of every code form one batch on the threads; 0, or the cause of the first failed item pass
// (-10 when memory ran out).
int tol_iq1_perturb_codes(int selector, const std::vector<int>& codes, int run_code,
                          double frequency, bool cross, int threads);

// The surfaces whose ray states the dearest window of the item passes of the codes reads (as
// tol_iq1_perturb_codes runs them; none for the MTF form with cross terms, which takes its
// passes one by one), for the nominal pass's grid trace to keep on a row whose states are made
// on demand: that window then needs no trace of its own. After the cache is set up.
std::vector<int> tol_iq1_first_window_surfaces(int selector, const std::vector<int>& codes,
                                               int run_code, bool cross);

// One row of a code's block that carries a tolerance: its entry, the batch item that perturbs
// it (the item variable's copy with the lens item, surface and perturbation) and its
// distribution code. Both engines perturb a row the same way.
struct tol_iq_row_item {
    int entry;
    tol_eval_item item;
    int distribution;
};
// The rows of code's block with a tolerance, run_code the requested code or group (it picks
// the air and glass thicknesses); marks the element marks (codes 15-20).
std::vector<tol_iq_row_item> tol_iq_code_rows(int code, int run_code,
                                              const std::vector<int>& marks);
// The perturbation entry e would get from the current tolerance, without the row conditions.
double tol_iq_entry_perturbation(int e);

// The MTF entry from the six transfer-function terms of a pass (g1, g2 second order, f1, f2
// first order, o1, o2 the OTF) about the nominal MTF M0: its second- and first-order change of
// the MTF, with f1, f2 kept in extra_a, extra_b for the mixed terms.
void tol_iq_mtf_entry(const double* area, double M0, tol_iq1_entry& en);
// The mixed MTF term of entries e and j from the pair sums w1, w2 of e's pass against j and
// the nominal OTF pair.
double tol_iq_mtf_cross(const tol_iq1_entry& e, const tol_iq1_entry& j, const double* otf,
                        double w1, double w2, double M0);

// The curvature step of a radius tolerance t on a surface of curvature cv: a positive
// tolerance makes |R| larger; a flat surface gets 1/t.
double tol_iq1_radius_perturbation(double cv, double t);

// Mode 1, the marks of a row with its listed changes (the RMS rise or the MTF change on both
// sides, as printed) and its re-traced ones (NaN: none): above, a derived tolerance whose listed
// change breaks the allowed change by more than 1e-4 of it (raised to its row's minimum or
// rounded up to its step);
// missed, a listed change that differs from the re-trace by more than a tenth of the row's
// larger listed change on either side.
struct tol_iq_budget_marks {
    bool above = false, missed = false;
};
tol_iq_budget_marks tol_iq_budget_marks_of(bool mtf, double allowed, double plus, double minus,
                                           const std::array<double, 2>& retraced);

// Statistics and tables.
double tol_iq1_compensator_variance(int v);
// Sum over the present entries of compensator v's motion squared times E x^2.
double tol_iq_compensator_variance(const tol_iq1_entry* entries, int total, int v);
int tol_iq1_rms_statistics(bool cross, double* m, double* s2);
int tol_iq1_mtf_statistics(bool cross, double* m, double* s2);
void tol_iq1_entry_changes(const tol_iq1_entry& e, double* plus, double* minus);
void tol_iq1_report_code(int selector, int block, int code, int detail, int mode, bool store);
// The same into a table line.
struct table_line;
void tol_line_compensator_value(table_line& l, double value, bool dash);
// The compensator numbers of a table heading in `columns` centred columns of 12; trailing off:
// no blanks after the last column.
void tol_print_compensator_numbers(int count, int columns, bool trailing);
// The values a change of the measure may take, from its nominal value: an MTF M0 stays within
// 0..1 (change -M0 .. 1 - M0), a squared RMS V2 at or above 0 (change -V2 and up).
struct tol_iq_change_range {
    double low, high;
};
tol_iq_change_range tol_iq_mtf_range(double M0);
tol_iq_change_range tol_iq_square_range(double V2);
// The changes of an entry at +t and -t held within range.
void tol_iq_changes_in_range(const tol_iq1_entry& e, tol_iq_change_range range, double* plus,
                             double* minus);
// Whether an entry's quadratic model is outside the range where it can be trusted. MTF form:
// a change at +t or -t larger than the nominal M0 or taking the MTF past 0..1, or a
// second-order part larger than the first-order one and at least a tenth of M0. RMS form (V2
// the nominal square): a change of the RMS larger than the nominal RMS, or one that takes the
// square below 0. (The square of the RMS is quadratic in a wavefront change linear in the
// deviation, so there a second-order part above the first-order one says nothing of range.)
bool tol_iq_mtf_out_of_range(const tol_iq1_entry& e, double M0);
bool tol_iq_rms_out_of_range(const tol_iq1_entry& e, double V2);
// The mark closing the line of such an item, and the footnote under its table.
void tol_iq_line_out_of_range_mark(table_line& l);
void tol_iq_print_out_of_range_note(bool mtf);
// The mean A and variance S of the change a x^2 + b x (+ c x_e x_j with cross, cross[j][e],
// j > e; a null row counts nothing) over the present entries of a record. An entry whose
// change at +t or -t leaves range counts as the quadratic through its changes held within it.
void tol_iq_moment_sums(const tol_iq1_entry* entries, int total, double* const* cross,
                        tol_iq_change_range range, double* A, double* S);
// The expected change m and variance s2 of the MTF M0 held so that the MTF's mean lies within
// 0..1 and its variance is no more than a measure within 0..1 of that mean can have.
void tol_iq_mtf_moments_in_range(double M0, double* m, double* s2);
// The expected change m and variance s2 of the RMS error from the squared nominal V2 and the
// moments of the change of its square (a gamma law of the same mean and variance); an
// expected square at or below 0 gives the RMS 0 with no spread.
void tol_iq_rms_moments(double V2, double A, double S, double* m, double* s2);
// Second and fourth moment of the deviation of a distribution code.
void tol_distribution_moments(int code, double* m2, double* m4);

// Derivation (mode 1).
void tol_iq1_derive_tolerances(int block, int code, double budget, bool store, bool round);
void tol_iq1_derive_pair_tolerances(int block, int code, double budget, bool store, bool round);
