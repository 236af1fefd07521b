// The measure of the image-quality tolerancing, engine 1, on row 0 of the diffraction cache:
// the nominal pass traces the pupil grid once; compensator and item passes take the OPD change
// of a perturbation from the stored ray states, remove its change of tilt, let the
// compensators take up their least-squares share and turn the change into the RMS wavefront
// error and the variance of the change, or into the transfer-function terms.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "tolerance/iq/diffraction_requests.h"

// The evaluation; its result is the component's value and error byte and the outputs named.
// Returns 0, or the cause of a failure (the error byte set): the reference ray's or the grid
// trace's, the change's (tol_opd_change), the transfer function's, msg_grid_cache_missing
// without a cache, msg_grid_row_arrays_missing or msg_grid_slot_range when the row keeps no
// change for the pass, msg_variable_range for a compensator outside the variables, -10.
int tol_diffraction_eval(const tol_eval_request& q);

// What an item pass of a batch needs: the surfaces whose ray states it reads (ascending), and
// whether its change traces the grid's rays again (grid_derivative_traces: such a pass costs
// about a grid trace where the others cost a few sums over the grid).
struct tol_pass_needs {
    std::vector<int> surfaces;
    bool traces = false;
};

// The surfaces whose ray states a perturbed pass reads (none for the nominal pass), and the
// needs of an item of a batch; found without taking the change.
std::vector<int> tol_eval_surfaces(const tol_eval_request& q);
tol_pass_needs tol_eval_item_needs(const tol_eval_item& it);
// On a row whose surface states are made on demand: holds the states of those surfaces and of
// no others (on any other row nothing is done). 0 or the failure of grid_surface_states_keep.
// On the command thread, between passes.
int tol_eval_keep_surfaces(const std::vector<int>& surfaces);
// The same for one serial pass: the surfaces (ascending) are added to those held, which stay
// while the window's capacity allows, else only these are held.
int tol_eval_hold_surfaces(const std::vector<int>& surfaces);
// On a row whose surface states are made on demand: holds blocks for the states of those
// surfaces and of no others, to be filled by the grid trace of the row's next evaluation
// (grid_surface_states_hold), so that the first window of items finds its states made by the
// trace the nominal pass makes anyway. 0 or -10.
int tol_eval_reserve_surfaces(const std::vector<int>& surfaces);

// The normal matrix of the compensators' changes, summed over the wavelengths with their
// weights, factorised (LU, else SVD) and turned into the solve matrix once. 0, -10, or
// msg_grid_row_arrays_missing when the row keeps no compensator changes.
int tol1_compensator_matrix(int row);
// Adds to D (the row's N points) the compensators' least-squares share of it; x receives the
// m coefficients (all 0 when the matrix has no factorisation).
void tol1_apply_compensators(int row, int m, double* D, double* x);

// Factorises compensator_matrix (m x m, filled) with LU, else SVD, into the solve matrix that
// tol_compensator_solve_product applies; 0 or -10.
int tol_compensator_factorise(int m);
// x = the solve matrix times b; false (x all 0) when there is no factorisation. Reads the
// shared factors only, so it is safe on any thread.
bool tol_compensator_solve_product(int m, const double* b, double* x);
// The points of a row and sum_w weight(w) sum_i a[i] b[i] over them (the wavelength's lens
// weight, 1 on a row of one wavelength).
struct diffraction_cache_record;
int tol_row_point_count(const diffraction_cache_record& r);
double tol_row_weighted_dot(const diffraction_cache_record& r, const double* a, const double* b);

// Makes ready what item passes on several threads read (the surfaces' global frames); true
// when the passes may run on several threads (the trace of every wavelength is safe there).
bool tol_diffraction_items_prepare();
// One item pass on the calling thread, after tol_diffraction_items_prepare: the measure's
// sub-code and words copied into the item's own component, the change kept as row `slot` of
// item_opd_change when the row has that array (RMS form with pair terms). Safe on any thread
// for distinct slots.
void tol_diffraction_eval_item(const operand_component& measure, tol_eval_item& it,
                               int compensator_count, double frequency);
// Item passes of `count` items with the measure `measure` (sub-code and words copied into
// each item's own component), on up to `threads` threads; the results do not depend on the
// count. Each item's change is kept as row `slot` of item_opd_change when the row has it.
void tol_diffraction_eval_items(const operand_component& measure, tol_eval_item* items, int count,
                                int compensator_count, double frequency, int threads);

// The item passes of a batch, pass(k) for k in 0 .. count-1 on up to `threads` threads. On a
// row whose surface states are made on demand the items run in windows (tol_state_windows) of
// the surfaces that needs_of(k) names, a window whose states the row holds first
// (tol_held_windows_first), the states of each window made before its passes run; else all
// as one window. In a window the passes that trace the grid's rays run first, one at a time
// (their own loops on every thread), then the others on the threads. 0, or the failure of
// making a window's states (no pass of that window or of a later one runs then).
int tol_run_items_by_states(int count, const std::function<tol_pass_needs(int)>& needs_of,
                            int threads, const std::function<void(int)>& pass);
// The items (by index) of each window: the items in the order of their last and then first
// surface, a window taking the next item while the surfaces of its items together stay within
// capacity. Every item falls in exactly one window.
std::vector<std::vector<int>> tol_state_windows(const std::vector<std::vector<int>>& needs,
                                                int capacity);
// The windows with those whose items read only surfaces of `held` (ascending) moved to the
// front, each group in its order.
std::vector<std::vector<int>> tol_held_windows_first(std::vector<std::vector<int>> windows,
                                                     const std::vector<std::vector<int>>& needs,
                                                     const std::vector<int>& held);
// The memory, in bytes, that the item passes of a batch may take: the surfaces' states held at
// once and the work of the passes in flight.
struct tol_pass_memory_budget {
    double states = 40.0 * 1024 * 1024;
    double passes = 48.0 * 1024 * 1024;
};
extern tol_pass_memory_budget tol_pass_memory;
// The surfaces' states a window may hold: those that fit in a fixed budget of memory for the
// row's grid, at least largest_need.
int tol_state_window_capacity(int largest_need);

// The variances of the sum of the kept change of slot and the kept change of every earlier
// slot i with evaluated[i] set (0 for the others) into out[0 .. slot-1]; safe on any thread.
void tol_rms_pair_variances(int slot, const uint8_t* evaluated, double* out);
// The same against the kept changes of the count slots others[q] into out[q]; the values do
// not depend on which others are taken together.
void tol_rms_pair_variances_of(int slot, const int* others, int count, double* out);
