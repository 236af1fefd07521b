// Engine 2's passes and their combination: one cache row per configuration and field point,
// each built from its field point's pupil limits and weighted by its field and configuration
// weight. Nominal, compensator and item passes only store changes; the compensators are
// solved once per tolerance slot over all rows together and then combined with each row's
// stored change.
#pragma once

#include <cstdint>

#include "tolerance/iq/diffraction_requests.h"

// One pass on one row; 0, or the cause of its failure (the component's error byte set): the
// reference ray's, the grid trace's, the change's or the transfer function's failure,
// msg_grid_no_rays for a grid without rays, msg_grid_cache_missing, msg_grid_slot_range for a
// row outside the cache, msg_grid_row_arrays_missing when a row it reads is not built, -10.
int tol_diffraction_eval_fields(const tol_field_request& q);
// Item passes of a batch, item k on cache row rows[k] (the rows of one configuration), each
// keeping its change under its slot of its row; a failed item's status gives its cause.
void tol_diffraction_eval_field_items(const int* rows, tol_eval_item* items, int count,
                                      int threads);
int tol_compensator_matrix(const tol_compensator_system& s);
void tol_compensator_solve(const tol_compensator_system& s, int slot, int group, double* x);
// The compensated change of slot on row: its mean square and its mean product with the nominal;
// 0, or msg_grid_cache_missing, msg_grid_slot_range, msg_grid_row_arrays_missing (no change
// kept for the slot), -10.
int tol_compensated_rms_wavefront(int row, int slot, int compensators, const double* x,
                                  double* mean_square, double* cross, bool keep_single);
// The single-precision blocks of every slot of row with a stored change (kept ones stay);
// 0, or -10 when one cannot be had.
int tol_reserve_single_copies(int row);
// The mean products of slot's kept copy with those of the present slots j in [first, end)
// (end at most slot) into pairs[j]; each value is the same whichever range holds it.
void tol_compensated_rms_pairs(int row, int slot, const uint8_t* present, int first, int end,
                               double* pairs);
// 0, or the failure as tol_compensated_rms_wavefront gives it, or the transfer function's.
int tol_compensated_mtf(tol_mtf_combination& q);
int diffraction_cache_compact_values(int row);
int diffraction_cache_compact_indices(int row);
