// The tolerancing data as the lens keeps it in step, and the tolerancing services that the
// lens calls when a lens is made new. The user tolerance table and the index array of a
// perturbed medium are defined in the lens library, below the tolerancing code that fills
// them; the services form one table that the tolerancing code fills with its install call.
#pragma once

#include "tolerance/data/user_tolerance_record.h"

#include <string>
#include <vector>

// ---- Tolerancing data ----
extern user_tolerance_record* user_tolerance_table;
extern int numugt;
extern int user_tolerance_capacity;
// Index array that sensitivity tolerancing fills for a perturbed medium (medium kind 20);
// null while no sensitivity run is active.
extern double* tolerance_index_array;

// ---- Tolerancing services ----
struct tolerance_services {
    // Frees the default tolerance block of the lens. Null: the block is freed and
    // lens.tol_default_block cleared.
    void (*default_block_free)();
    // Free the buffers and tables of the change tables, the sensitivities and the
    // image-quality tolerancing. Null: nothing (none were made).
    void (*change_buffers_free)();
    void (*change_tables_free)();
    void (*sensitivities_free)();
    void (*image_quality_free)();
    // Allocates lens.tol_default_block when it is missing and fills its defaults; 0 or -10.
    // Null: the block is allocated and filled with tol_row_builtin_default and toth 0.01.
    int (*default_block_init)();
    // Converts the angle rows of the default block after ttun changed from previous_unit.
    // Null: every tilt limit that still equals the preset of the old unit takes the preset
    // of the new one.
    void (*defaults_convert_angles)(int previous_unit);
    // Clears one entry of the change table: column (a tol_field, or tol_change_user_column
    // + 0..5 for the user group tolerances) and row (surface or user group index). Null:
    // nothing, no change table is kept.
    void (*change_entry_clear)(int column, int row);
    // Marks the sensitivity row invalid. Null: nothing, no sensitivities are kept.
    void (*sens_invalidate)(int row);
    // The element default of an element field (tol_field::cdx .. ccb) of surface s: 1 and
    // *value, or 0 when the field has none. Null: no element defaults.
    int (*element_default)(int field, int s, double* value);
};
extern tolerance_services tolerance_service;
// The first change-table column of the six user group tolerance columns.
constexpr int tol_change_user_column = 19;

// The three marks that the tolerancing engines read to learn that their results are stale
// (lens.tolerance_change_marks): change table, sensitivities, image-quality tolerancing.
namespace tol_stale {
enum : int { change = 0, sens = 1, iq = 2 };
}
// Sets all three marks.
void tol_mark_all_stale();

// Adds "tolerancing.<entry>" to out for every empty entry.
void tolerance_services_empty(std::vector<std::string>& out);

// The calls of the lens code: through the table, or what the null entry says.
void tol_default_block_free();
void tol_change_buffers_free();
void tol_change_tables_free();
void tol_sens_free();
void tol_iq2_free();
int tol_default_block_init();
void tol_defaults_convert_angles(int previous_unit);
void tol_change_entry_clear(int column, int row);
void tol_sens_invalidate_surface(int row);
int tol_element_default(int field, int s, double* value);

// The built-in limit i (0..4) of default row `row` (tol_default_row) in the present units:
// the value a lens without a default block reads.
double tol_row_builtin_default(int row, int i);
