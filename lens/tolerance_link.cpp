/*
 * Holds the user tolerance data and forwards the lens code's clean-up calls to the functions
 * entered in the tolerancing table. An empty entry makes a call do nothing, except for the default
 * block, which is then freed here.
 */
#include "lens/tolerance_link.h"

#include "lens/lens_data.h"
#include "numeric/memory.h"
#include "runtime/service_tables.h"

user_tolerance_record* user_tolerance_table = nullptr;
int numugt = 0;
int user_tolerance_capacity = 0;
double* tolerance_index_array = nullptr;

// Static storage starts zeroed, so every entry is null until it is filled.
tolerance_services tolerancing;

void tolerance_services_empty(std::vector<std::string>& out)
{
    VK_NOTE_EMPTY(out, tolerancing, default_block_free);
    VK_NOTE_EMPTY(out, tolerancing, change_buffers_free);
    VK_NOTE_EMPTY(out, tolerancing, change_tables_free);
    VK_NOTE_EMPTY(out, tolerancing, sensitivities_free);
    VK_NOTE_EMPTY(out, tolerancing, image_quality_free);
}

void tol_default_block_free()
{
    if (tolerancing.default_block_free) return tolerancing.default_block_free();
    mem_free(lens.tol_default_block);
    // Cleared so that a second call does not free the same block again.
    lens.tol_default_block = nullptr;
}

void tol_change_buffers_free()
{
    if (tolerancing.change_buffers_free) tolerancing.change_buffers_free();
}

void tol_change_tables_free()
{
    if (tolerancing.change_tables_free) tolerancing.change_tables_free();
}

void tol_sens_free()
{
    if (tolerancing.sensitivities_free) tolerancing.sensitivities_free();
}

void tol_iq2_free()
{
    if (tolerancing.image_quality_free) tolerancing.image_quality_free();
}
