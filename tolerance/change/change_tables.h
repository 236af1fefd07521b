// The storage of change-table tolerancing: one table of result entries per item code (codes
// 5 and 6 share one), indexed by surface number or user tolerance item index, with the
// compensator values and the "tolop" operand changes of each entry, and the nominal arrays a
// run keeps. Results stay valid across runs until the lens, the operands or the variables
// change: the lens marks tol_stale::change, the operand and variable commands set
// tol_operands_changed and tol_variables_changed.
#pragma once

#include <cstdint>

#include "optim/error_function.h"  // tol_nominal_components: two per operand

struct tol_change_entry {
    double change_plus, change_minus;            // uncompensated, at +t and at -t
    double change_plus_comp, change_minus_comp;  // after the compensators were re-optimised
    double* comp_values_plus;   // tol_changes.var_capacity compensator values at +t
    double* comp_values_minus;  // and at -t
    double* tolop_changes;      // four changes per "tolop" operand, in the order above
    uint8_t computed;           // evaluated since the last clear
    uint8_t present;            // 0 no result; else 1, or the axis of a decentre or tilt
    uint8_t failed;             // tol_failed bits: the sides whose evaluation failed
};

// The sides of an entry that hold no result because the lens update or the compensation
// failed there; the reports print "fail" and leave them out of every statistic.
namespace tol_failed {
enum : uint8_t { plus = 1, minus = 2, plus_comp = 4, minus_comp = 8 };
}

constexpr int tol_change_table_count = 25;

// The state of the change tables and of the runs that fill them.
struct tol_change_state {
    tol_change_entry* tables[tol_change_table_count] = {};
    int capacity = 0;                   // entries per table; 0 while there are none
    int var_capacity = 0;               // doubles of each compensator buffer
    int tolop_capacity = 0;             // "tolop" records of each entry's buffer
    double* saved_variables = nullptr;  // one per variable
    int tolop_count = 0;
    int* tolop_index = nullptr;
    double* tolop_nominal = nullptr;
    double nominal_merit = 0.0;
    // The allocator of this storage (a test counts or fails allocations through it).
    void* (*allocator)(int n, int size) = nullptr;
    // Members called since the start of the program (the reuse of stored results is tested
    // by it).
    long member_calls = 0;
    // Why the first side that failed since the entries were last cleared holds no result (the
    // text of the failure's message), printed once under the tables that read "fail".
    char failure_cause[256] = "";
};
extern tol_change_state tol_changes;

// The table of item code 1..26, or -1.
int tol_change_table_of(int code);
// The entry of code at index, or null when there is none.
tol_change_entry* tol_change_entry_at(int code, int index);

// Makes the tables fit the lens and the operand set (reallocating when the image surface or
// an item index reaches the capacity, the operands changed or the run counts more "tolop"
// operands than the buffers hold) and clears the entries when the lens changed. 0 or -10;
// after a failure no table exists.
int tol_change_tables_alloc(int tolop_count);
// Makes the compensator buffers fit the variables; 0 or -10 (no buffers are left).
int tol_change_buffers_alloc();
void tol_change_tables_release();
void tol_change_buffers_release();
// Forgets the failure cause when no entry holds a failed side any more.
void tol_change_failure_cause_refresh();
// Zeroes the results of one entry; its buffers stay.
void tol_change_entry_reset(tol_change_entry& e);
// The service form: column a tol_field or tol_change_user_column + 0..5, row the surface or
// item index. Clears only an entry that exists.
void tol_change_entry_clear_column(int column, int row);

// The refractive indices a perturbed medium reads (tolerance_index_array, Max_wavelengths
// doubles), shared by the change tables and the sensitivities: each storage holds it while
// it exists, and it is freed when neither does. 0 or -10.
namespace tol_index_owner {
enum : unsigned { change_tables = 1, sensitivities = 2, image_quality = 4 };
}
int tol_index_work_acquire(unsigned owner);
void tol_index_work_release(unsigned owner);
