// What the image-quality tolerancing asks of the diffraction-based operands, which are linked
// above it: the tolerancing cache, the evaluation of the measure (nominal, compensator and item
// passes), batches of independent item passes on several threads, and the mixed terms of the
// RMS form. diffops_install fills the table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "optim/variable_record.h"

struct operand_component;

// One evaluation (the arguments of the engine's calls).
struct tol_eval_request {
    int variable = -1;  // index in the variable table; negative: the nominal lens
    operand_component* component = nullptr;  // sub-code 1 sagittal, 2 tangential MTF, 3 RMS
    uint8_t store = 0;                       // compensator pass: keep the change as its row
    double* change_variance = nullptr;       // RMS: the variance of the compensated change
    int compensator_count = 0;
    int slot = 0;                   // the item's entry (at least 1); 0 nominal and compensators
    double* pair_values = nullptr;  // RMS: variance of the change of slot i and this one together
    double* point = nullptr;  // nominal: in the field point (y, x, z); out the OTF pair; items: 6
    double* mtf_pairs_a = nullptr;  // MTF: mixed second-order terms of every earlier slot
    double* mtf_pairs_b = nullptr;
    const uint8_t* evaluated = nullptr;  // the mixed terms count slot i when evaluated[i] is set
    double frequency = 0.0;              // cycles per lens unit
    int item_code = 0;                   // rigid motions 15-26 (tol_motion_item), else 0
    int first_surface = 0, last_surface = 0, pivot_surface = 0;
    double pivot_offset[3] = {0.0, 0.0, 0.0};
    // An item of a batch: its own copy of the item variable and its compensator motions (null:
    // the table's variable 0 and compensator_solution).
    const variable_record* record = nullptr;
    double* solution = nullptr;
};

// One item of a batch of independent item passes.
struct tol_eval_item {
    variable_record variable{};  // lens item code, surface, sub-index; increment = perturbation
    int item_code = 0, first_surface = 0, last_surface = 0, pivot_surface = 0;
    double pivot_offset[3] = {0.0, 0.0, 0.0};
    int slot = 0;
    // Results: the measure after the perturbation, the variance of the change (RMS form), the
    // six transfer-function values (MTF form), the compensator motions, the error byte.
    double value = 0.0;
    double change_variance = 0.0;
    double area[6] = {0, 0, 0, 0, 0, 0};
    double* solution = nullptr;  // compensator_count doubles of the caller's, or null
    uint8_t failed = 0;
};

// One pass of engine 2 on one cache row (a configuration and field point): the nominal build
// of the row from the ray set's field point (or, for the sagittal twin of an MTF row, a copy
// of its tangential row in the other point order), or a compensator pass (variable, store 1)
// that keeps the compensator's change as its row of the cache.
struct tol_field_request {
    int row = 0;
    int field = 0;                           // nominal: the ray set's field point
    int variable = -1;                       // negative: nominal
    operand_component* component = nullptr;  // sub-code 1, 2 MTF, 3 RMS; value and error byte
    uint8_t store = 0;
    int derived = -1;         // nominal: copy this row (already built) instead of tracing
    double frequency = 0.0;   // MTF: cycles per lens unit
    double* point = nullptr;  // nominal MTF: receives the transfer function (re, im)
};

// One (row, slot) combination of the MTF forms: the slot's stored change with the settings x
// of the compensators added, its transfer-function terms on the row and, for a tangential row
// with a sagittal twin, on the twin in the twin's point order. With pair arrays the mixed
// terms against every earlier slot whose evaluated byte is set (the earlier slots of the row
// must have been combined before, on the same thread or before this call).
struct tol_mtf_combination {
    int row = 0, twin = -1, slot = 0, compensators = 0;
    const double* x = nullptr;
    int orientation = 1;  // the row's: 1 tangential (frequency along pupil y), 0 sagittal
    double frequency = 0.0;
    double area[6] = {0, 0, 0, 0, 0, 0};  // g1, g2, f1, f2, o1, o2 (out)
    double twin_area[6] = {0, 0, 0, 0, 0, 0};
    double* pairs_a = nullptr;  // slot doubles each, or null: no mixed terms
    double* pairs_b = nullptr;
    double* twin_pairs_a = nullptr;
    double* twin_pairs_b = nullptr;
    const uint8_t* evaluated = nullptr;  // per slot of the row (and its twin)
};

// The compensator system of engine 2 over the rows 0 .. C F - 1.
struct tol_compensator_system {
    int configurations = 0, fields = 0, compensators = 0;
    int grouped = 0;              // 1: compensators of different groups are uncoupled
    const int* groups = nullptr;  // per compensator
};

struct iq_diffraction_services {
    // diffraction_cache_init_tol. Null: -10 (no cache can be had).
    int (*cache_init_tol)(int count, int16_t first_wavelength, int16_t wavelength_count,
                          double divisions, uint8_t want_item_opd_change, int want_slot_rows,
                          int want_wavelength_pairs, int per_row_mode, const int* row_state,
                          const int* row_surface_counts);
    // One evaluation. Null: the component fails.
    void (*evaluate)(const tol_eval_request& q);
    // What item passes on several threads read, made ready on the calling thread; true when
    // the passes may run on several threads. Null: no item can be evaluated.
    bool (*prepare_items)();
    // One item pass on the calling thread, after prepare_items (measure, item, compensators,
    // frequency). Safe on any thread for distinct slots. Null: no item can be evaluated.
    void (*evaluate_item)(const operand_component& measure, tol_eval_item& item,
                          int compensator_count, double frequency);
    // The RMS pair variances of slot against each of the count slots others[q], into out[q].
    // Safe on any thread. Null: zeros.
    void (*rms_pair_variances)(int slot, const int* others, int count, double* out);

    // Engine 2. A nominal or compensator pass on a row. Null: the component fails.
    void (*evaluate_fields)(const tol_field_request& q);
    // Item passes of a batch, item k on row rows[k] (rows of the current configuration), each
    // keeping its change under its slot of its row. Null: every item fails.
    void (*evaluate_field_items)(const int* rows, tol_eval_item* items, int count, int threads);
    // Builds and factorises the normal matrix of the compensators over every weighted row; 0,
    // -10, or 1 when no factorisation can be had. Null: -10.
    int (*compensator_matrix)(const tol_compensator_system& s);
    // The settings x (compensators doubles) that cancel slot's changes over all rows in the
    // least-squares sense (group: the slot's group when grouped). Safe on any thread.
    void (*compensator_solve)(const tol_compensator_system& s, int slot, int group, double* x);
    // Row and slot combined with the settings x: the mean square of the compensated change
    // and its cross term with the nominal wavefront (waves squared); keep_single keeps a
    // single-precision copy of the compensated change for the pair products. False when the
    // slot has no stored change. Safe on any thread for distinct (row, slot).
    bool (*compensated_rms)(int row, int slot, int compensators, const double* x,
                            double* mean_square, double* cross, bool keep_single);
    // The blocks of the single-precision copies of every slot of the row that has a stored
    // change, had on the calling thread so that the combinations on the workers fill them in
    // place; 0 or -10. Null: each combination allocates its own.
    int (*reserve_single_copies)(int row);
    // The mean products of the kept copy of slot with that of every earlier slot j in
    // [first, end) whose present byte is set, into pairs[j]; the others stay. Each value is the
    // same whichever range holds it. Reads the kept copies only, so it is safe on any thread
    // once every copy of the row is made. Null: no pairs.
    void (*compensated_rms_pairs)(int row, int slot, const uint8_t* present, int first, int end,
                                  double* pairs);
    // The MTF combination of a row (and its twin). False when the slot has no stored change
    // or memory ran out. Safe on any thread for distinct rows.
    bool (*compensated_mtf)(tol_mtf_combination& q);
    // Keeps the opd of every grid point and releases the point records; 0 or -10.
    int (*compact_values)(int row);
    // Keeps the grid indices of every point and releases the point records; 0 or -10.
    int (*compact_indices)(int row);
    // Releases the ray states of one surface of a row.
    void (*free_surface)(int row, int surface);
};
extern iq_diffraction_services iq_diffraction_service;
// Adds "iq_diffraction_service.<entry>" to out for every empty entry.
void iq_diffraction_services_empty(std::vector<std::string>& out);
