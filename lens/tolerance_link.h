// The tolerancing data as the lens keeps it in step, and the tolerancing services that the
// lens calls when a lens is made new. The user tolerance table and the index array of a
// perturbed medium are defined in the lens library, below the tolerancing code that fills
// them; the services form one table that the tolerancing code fills with its install call.
#pragma once

#include "tolerance/user_tolerance_record.h"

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
};
extern tolerance_services tolerancing;
// Adds "tolerancing.<entry>" to out for every empty entry.
void tolerance_services_empty(std::vector<std::string>& out);

// The calls of the lens code: through the table, or what the null entry says.
void tol_default_block_free();
void tol_change_buffers_free();
void tol_change_tables_free();
void tol_sens_free();
void tol_iq2_free();
