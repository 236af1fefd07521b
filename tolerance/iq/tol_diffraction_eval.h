// The measure of the image-quality tolerancing, engine 1, on row 0 of the diffraction cache:
// the nominal pass traces the pupil grid once; compensator and item passes take the OPD change
// of a perturbation from the stored ray states, remove its change of tilt, let the
// compensators take up their least-squares share and turn the change into the RMS wavefront
// error and the variance of the change, or into the transfer-function terms.
#pragma once

#include <cstdint>

#include "tolerance/iq/diffraction_requests.h"

// The evaluation; its result is the component's value and error byte and the outputs named.
// Returns 0, or the cause of a failure (the error byte set): the reference ray's or the grid
// trace's, the change's (tol_opd_change), the transfer function's, msg_grid_cache_missing
// without a cache, msg_grid_row_arrays_missing or msg_grid_slot_range when the row keeps no
// change for the pass, msg_variable_range for a compensator outside the variables, -10.
int tol_diffraction_eval(const tol_eval_request& q);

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
// item_opd_change (RMS form). Safe on any thread for distinct slots.
void tol_diffraction_eval_item(const operand_component& measure, tol_eval_item& it,
                               int compensator_count, double frequency);
// Item passes of `count` items with the measure `measure` (sub-code and words copied into
// each item's own component), on up to `threads` threads; the results do not depend on the
// count. Each item's change is kept as row `slot` of item_opd_change (RMS form).
void tol_diffraction_eval_items(const operand_component& measure, tol_eval_item* items, int count,
                                int compensator_count, double frequency, int threads);

// The variances of the sum of the kept change of slot and the kept change of every earlier
// slot i with evaluated[i] set (0 for the others) into out[0 .. slot-1]; safe on any thread.
void tol_rms_pair_variances(int slot, const uint8_t* evaluated, double* out);
// The same against the kept changes of the count slots others[q] into out[q]; the values do
// not depend on which others are taken together.
void tol_rms_pair_variances_of(int slot, const int* others, int count, double* out);
