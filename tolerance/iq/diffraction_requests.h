// The requests of the image-quality tolerancing's passes over the traced pupil grids of the
// diffraction cache: one evaluation of the measure (nominal, compensator and item passes),
// the items of a batch of independent item passes, engine 2's passes on one cache row, the
// combinations of the MTF forms and the compensator system.
#pragma once

#include <cstdint>

#include "optim/variable_record.h"

struct operand_component;

// A datum that moves with a perturbation because a solve or pick-up sets it (engine 1 follows
// the change table's lens update so): lens item 1 (the curvature), 3 (the thickness) of the
// surface, or 5, 6 (the medium behind it), by `step` in the item's own unit.
struct tol_follower {
    int16_t surface = 0;
    int16_t item = 0;
    double step = 0.0;
};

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
    // The data that follow the perturbation; held: a solve holds the compensator's datum, so
    // that it changes nothing.
    const tol_follower* followers = nullptr;
    int follower_count = 0;
    uint8_t held = 0;
};

// One item of a batch of independent item passes.
struct tol_eval_item {
    variable_record variable{};  // lens item code, surface, sub-index; increment = perturbation
    int item_code = 0, first_surface = 0, last_surface = 0, pivot_surface = 0;
    double pivot_offset[3] = {0.0, 0.0, 0.0};
    int slot = 0;
    const tol_follower* followers = nullptr;  // the data that move with it
    int follower_count = 0;
    // Results: the measure after the perturbation, the variance of the change (RMS form), the
    // six transfer-function values (MTF form), the compensator motions, the error byte and,
    // when the pass knows it, the cause of its failure (a message number; 0 when it does not).
    double value = 0.0;
    double change_variance = 0.0;
    double area[6] = {0, 0, 0, 0, 0, 0};
    double* solution = nullptr;  // compensator_count doubles of the caller's, or null
    uint8_t failed = 0;
    int status = 0;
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
