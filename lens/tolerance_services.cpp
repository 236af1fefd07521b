/*
 * Keeps the tolerancing state that belongs to the lens and routes the lens code's calls through
 * tolerance_service. An entered function replaces the local behaviour completely. With an empty
 * entry the default block is still created, converted and freed here from the built-in values,
 * while the other routed calls do nothing or return 0.
 */
#include "lens/tolerance_services.h"

#include "lens/condition_records.h"
#include "lens/lens_data.h"
#include "numeric/memory.h"
#include "runtime/service_tables.h"
#include "tolerance/data/default_block_table.h"
#include "messages/runtime_tables.h"

#include <cmath>

user_tolerance_record* user_tolerance_table = nullptr;
int numugt = 0;
int user_tolerance_capacity = 0;
double* tolerance_index_array = nullptr;

tolerance_services tolerance_service;

void tolerance_services_empty(std::vector<std::string>& out)
{
    VK_LIST_EMPTY(
        out, tolerance_service, VK_ENTRY(default_block_free), VK_ENTRY(change_buffers_free),
        VK_ENTRY(change_tables_free), VK_ENTRY(sensitivities_free), VK_ENTRY(image_quality_free),
        VK_ENTRY(default_block_init), VK_ENTRY(defaults_convert_angles),
        VK_ENTRY(change_entry_clear), VK_ENTRY(sens_invalidate), VK_ENTRY(element_default));
}

void tol_default_block_free()
{
    if (tolerance_service.default_block_free) return tolerance_service.default_block_free();
    mem_free(lens.tol_default_block);
    lens.tol_default_block = nullptr;
}

void tol_change_buffers_free() { call_if(tolerance_service.change_buffers_free); }

void tol_change_tables_free() { call_if(tolerance_service.change_tables_free); }

void tol_sens_free() { call_if(tolerance_service.sensitivities_free); }

void tol_iq2_free() { call_if(tolerance_service.image_quality_free); }

void tol_mark_all_stale()
{
    // Only raises the marks; nothing is recomputed here.
    for (uint8_t& m : lens.tolerance_change_marks) m = 1;
}

// Built-in defaults of the tolerance rows when the lens has no default block.
double tol_row_builtin_default(int row, int i)
{
    return tol_builtin_value(row, i, lens.uni, lens.ttun);
}

int tol_default_block_init()
{
    if (tolerance_service.default_block_init) return tolerance_service.default_block_init();
    // An existing block is kept, so limits already changed in it survive repeated calls.
    if (lens.tol_default_block) return 0;
    auto* b = static_cast<tol_default_block_record*>(
        mem_alloc_array(1, sizeof(tol_default_block_record)));
    // On failure lens.tol_default_block stays null and the lens is otherwise unchanged.
    if (!b) return msg_no_memory;
    for (int row = 0; row < tol_default_row::count; ++row) {
        for (int i = 0; i < 5; ++i) b->rows[row].limits[i] = tol_row_builtin_default(row, i);
        b->rows[row].distribution = tol_builtin_rows[row].distribution;
    }
    b->toth = tol_builtin_toth;
    // Attached only after every row is filled, so the lens does not point to a half-filled block.
    lens.tol_default_block = b;
    return 0;
}

// Call it after lens.ttun has taken the new unit, with the old one as argument; equal units change
// nothing.
void tol_defaults_convert_angles(int previous_unit)
{
    if (tolerance_service.defaults_convert_angles)
        return tolerance_service.defaults_convert_angles(previous_unit);
    tol_default_block_record* b = lens.tol_default_block;
    if (!b || previous_unit == lens.ttun) return;
    // The comparison is exact: a limit that differs from the old unit's preset is taken as the
    // user's own number and kept. One that equals it is replaced by the preset of the new unit,
    // not multiplied by a conversion factor.
    for (const int row : {int(tol_default_row::st), int(tol_default_row::ct)})
        for (int i = 0; i < 5; ++i)
            if (b->rows[row].limits[i] == tol_builtin_value(row, i, lens.uni, previous_unit))
                b->rows[row].limits[i] = tol_builtin_value(row, i, lens.uni, lens.ttun);
}

void tol_change_entry_clear(int column, int row)
{
    call_if(tolerance_service.change_entry_clear, column, row);
}

void tol_sens_invalidate_surface(int row) { call_if(tolerance_service.sens_invalidate, row); }

// A result of 0 means no default, so the caller should read *value only after 1.
int tol_element_default(int field, int s, double* value)
{
    return call_or(tolerance_service.element_default, 0, field, s, value);
}
