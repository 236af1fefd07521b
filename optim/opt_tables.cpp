/*
 * Manages the optimiser's tables of variables, operands, rays, field points and spot-diagram sets:
 * allocates them on demand, grows them, edits the ray set and releases them. First capacities and
 * growth steps come from preferences. Rows are referred to by index, so inserting or deleting a
 * ray or field point also renumbers the references in the operand components and, for field
 * points, in the spot-diagram sets. Record pointers in unused rows must be null, because the
 * release walks whole capacities.
 */
#include "optim/opt_tables.h"

#include <cstring>

#include "lens/special_data.h"
#include "numeric/memory.h"
#include "runtime/flags.h"
#include "runtime/preferences.h"
#include "runtime/service_tables.h"
#include "messages/optimisation.h"
#include "messages/runtime_tables.h"

opt_table_services opt_table_service;

void opt_table_services_empty(std::vector<std::string>& out)
{
    VK_LIST_EMPTY(out, opt_table_service, VK_ENTRY(store_int_preference));
}

namespace {

// A capacity preference: its value, or `fallback` stored back when it is not positive.
int capacity_preference(int n, int fallback)
{
    const int v = preference_int(n);
    if (v > 0) return v;
    call_if(opt_table_service.store_int_preference, n, fallback);
    return fallback;
}

// The growth step of a table: its preference, at least 1.
int growth_step(int n, int fallback)
{
    // The preference that sets the first capacity is also the step: at 100 rays the table grows to
    // 200, then 300. Unlike at the first allocation, a fallback used here is not stored.
    const int v = preference_int(n);
    return v > 0 ? v : fallback;
}

template <class T>
T* alloc_records(int n)
{
    return static_cast<T*>(mem_alloc_array(n, static_cast<int>(sizeof(T))));
}

int alloc_variables()
{
    if (variable_table) return 0;
    const int n = capacity_preference(opt_pref::max_variables, 50);
    auto* t = alloc_records<variable_record>(n);
    if (!t) return msg_no_memory;
    variable_table = t;
    variable_capacity = n;
    return 0;
}

int alloc_rays_and_field_points()
{
    // Each table is tested on its own: if the field points cannot be allocated, the new ray table
    // stays, and the next call tries only the field points again.
    if (!ray_table) {
        const int n = capacity_preference(opt_pref::max_rays, 100);
        auto* t = alloc_records<rayset_ray_record>(n);
        if (!t) return msg_no_memory;
        ray_table = t;
        ray_capacity = n;
    }
    if (!field_point_table) {
        const int n = capacity_preference(opt_pref::max_field_points, 6);
        auto* t = alloc_records<field_point_record>(n);
        if (!t) return msg_no_memory;
        // rayset_row_init and the release free what these pointers hold, so they must be null
        // before a row is first used.
        for (int i = 0; i < n; i++) t[i].ei_record = t[i].xi_record = nullptr;
        field_point_table = t;
        field_point_capacity = n;
    }
    return 0;
}

int alloc_operands()
{
    if (operand_table) return 0;
    const int n = capacity_preference(opt_pref::max_operands, 300);
    max_constraint_operands = capacity_preference(opt_pref::max_constraint_operands, 20);
    auto* ops = alloc_records<operand_record>(n);
    if (!ops) return msg_no_memory;
    // Operand i owns components 2i and 2i + 1, so 300 operands need 600 slots. The globals are set
    // only once both arrays exist.
    auto* comps = alloc_records<operand_component>(2 * n);
    if (!comps) {
        mem_free(ops);
        return msg_no_memory;
    }
    for (int i = 0; i < 2 * n; i++) comps[i].aux_record = nullptr;
    operand_table = ops;
    component_table = comps;
    operand_capacity = n;
    return 0;
}

int alloc_spot_sets()
{
    if (spot_set_table) return 0;
    const int n = capacity_preference(opt_pref::max_spot_sets, 10);
    auto* t = alloc_records<spot_set_record>(n);
    if (!t) return msg_no_memory;
    spot_set_table = t;
    spot_set_capacity = n;
    return 0;
}

// Reallocates table to capacity + step records; false (table unchanged) on failure.
template <class T>
bool grow(T*& table, int& capacity, int step)
{
    // The global keeps the old pointer until the reallocation has succeeded, so after a failure
    // the table and its capacity still match.
    auto* t = static_cast<T*>(mem_realloc(table, capacity + step, static_cast<int>(sizeof(T))));
    if (!t) return false;
    // New rows start empty: their record pointers are null until a row takes a record, and
    // the release walks every row up to the capacity.
    std::memset(static_cast<void*>(t + capacity), 0, static_cast<size_t>(step) * sizeof(T));
    table = t;
    capacity += step;
    return true;
}

void set_flag(int n, bool on)
{
    if (on) flag_set(n);
    else flag_clear(n);
}

bool operands_exist() { return component_table && oprmax > 0; }

}  // namespace

// Returns 0 or a message number. A table that already exists is left as it is, so a call can be
// repeated; an unknown code answers 0.
int opt_tables_alloc(int code)
{
    switch (code) {
    case opt_table_code::variables: return alloc_variables();
    case opt_table_code::rays_and_field_points: return alloc_rays_and_field_points();
    case opt_table_code::operands: return alloc_operands();
    case opt_table_code::spot_sets: return alloc_spot_sets();
    default: return 0;
    }
}

// variable_last and spot_set_last are the index of the last row, -1 when there is none, while
// oprmax, fptmax and raymax are counts; hence the two kinds of test.
void opt_tables_flags_update()
{
    set_flag(flag::opt_variables_exist, variable_last >= 0);
    set_flag(flag::opt_operands_exist, oprmax != 0);
    set_flag(flag::opt_field_points_or_rays, fptmax != 0 || raymax != 0);
    set_flag(flag::opt_field_points_exist, fptmax != 0);
    set_flag(flag::spot_sets_exist, spot_set_last >= 0);
}

int variable_table_grow()
{
    if (!variable_table) return msg_variables_full;
    return grow(variable_table, variable_capacity, growth_step(opt_pref::max_variables, 50))
               ? 0
               : msg_variables_full;
}

int operand_table_grow()
{
    if (!operand_table) return msg_operands_full;
    const int step = growth_step(opt_pref::max_operands, 300);
    const int old = operand_capacity;
    auto* comps = static_cast<operand_component*>(mem_realloc(
        component_table, 2 * (old + step), static_cast<int>(sizeof(operand_component))));
    if (!comps) return msg_operands_full;
    // Stored at once, because the reallocation may have moved the block and the old pointer must
    // not be used again, even if the operand records then fail to grow. From 300 operands with a
    // step of 300, the components go from 600 to 1200 before the records go from 300 to 600.
    component_table = comps;
    // the new slots start empty, as the growth of the other tables leaves them
    std::memset(static_cast<void*>(comps + 2 * old), 0,
                static_cast<size_t>(2 * step) * sizeof(operand_component));
    auto* ops = static_cast<operand_record*>(
        mem_realloc(operand_table, old + step, static_cast<int>(sizeof(operand_record))));
    // the larger component table stays; only the operand capacity says what is in use
    if (!ops) return msg_operands_full;
    std::memset(static_cast<void*>(ops + old), 0,
                static_cast<size_t>(step) * sizeof(operand_record));
    operand_table = ops;
    operand_capacity = old + step;
    return 0;
}

int spot_set_table_grow()
{
    if (!spot_set_table) return msg_spot_sets_full;
    return grow(spot_set_table, spot_set_capacity, growth_step(opt_pref::max_spot_sets, 10))
               ? 0
               : msg_spot_sets_full;
}

void field_point_record_free(ei_data_record*& record)
{
    interferogram_record_free(record);
    record = nullptr;
}

void rayset_row_init(int kind, int index)
{
    if (kind == rayset_kind::ray) {
        ray_table[index] = rayset_ray_record{undefined_value, 0.0, 1.0, 0};
        return;
    }
    field_point_record& p = field_point_table[index];
    // The row's records are freed before the assignment below clears it, so a row that comes here
    // must own what it points to.
    field_point_record_free(p.ei_record);
    field_point_record_free(p.xi_record);
    p = field_point_record{};
    p.fby = undefined_value;
    p.pupil_x_min = p.pupil_y_min = -1.0;
    p.pupil_x_max = p.pupil_y_max = 1.0;
    p.weight = 1.0;
}

// Makes room at index, which may equal the count to append, and leaves a blank row there. Capacity
// is settled before a row or reference moves, so a failure leaves the ray set as it was.
int opt_rayset_insert(int kind, int index)
{
    const bool ray = kind == rayset_kind::ray;
    const int rc = alloc_rays_and_field_points();
    if (rc < 0) return ray ? msg_rays_full : msg_field_points_full;
    int& count = ray ? raymax : fptmax;
    if (index < 0 || index > count) return ray ? msg_ray_number : msg_field_point_number;
    if (ray) {
        if (count >= ray_capacity &&
            !grow(ray_table, ray_capacity, growth_step(opt_pref::max_rays, 100)))
            return msg_rays_full;
        // Copies from the end downwards so that no row is overwritten before it has moved:
        // inserting at 1 among three rows copies 1 to 2 only after 2 to 3.
        for (int k = count; k > index; k--) ray_table[k] = ray_table[k - 1];
        raynbr++;
    } else {
        if (count >= field_point_capacity) {
            const int old = field_point_capacity;
            if (!grow(field_point_table, field_point_capacity,
                      growth_step(opt_pref::max_field_points, 6)))
                return msg_field_points_full;
            for (int k = old; k < field_point_capacity; k++)
                field_point_table[k].ei_record = field_point_table[k].xi_record = nullptr;
        }
        for (int k = count; k > index; k--) field_point_table[k] = field_point_table[k - 1];
        // the moved rows took their records with them
        field_point_table[index].ei_record = field_point_table[index].xi_record = nullptr;
        fptnbr++;
    }
    // Taken before the count rises: an append moves no row, so no reference needs to change.
    const bool before_end = index < count;
    count++;
    if (before_end && operands_exist()) {
        for (int c = 0; c < 2 * oprmax; c++) {
            operand_component& o = component_table[c];
            if (o.kind != component_kind::ray) continue;
            int16_t& ref = ray ? o.ray : o.field_point;
            // Inserting at 2 turns a reference to 2 into 3 and leaves 1 alone. The plan is marked
            // stale only when a reference changes.
            if (ref >= index) {
                ref++;
                operand_plan_stale = 1;
            }
        }
    }
    // An empty set holds -10000, which is below every valid index, so it is not shifted.
    if (before_end && !ray && spot_set_table)
        for (int s = 0; s <= spot_set_last; s++)
            if (spot_set_table[s].field_point >= index) spot_set_table[s].field_point++;
    rayset_row_init(kind, index);
    return 0;
}

// Refuses a row that an operand or a spot-diagram set still names. These checks come before the
// first change, so a refused delete leaves tables and references untouched; purge_blank_rows
// relies on that.
int opt_rayset_delete(int kind, int index)
{
    const bool ray = kind == rayset_kind::ray;
    int& count = ray ? raymax : fptmax;
    if (index < 0 || index >= count) return ray ? msg_ray_number : msg_field_point_number;
    if (!ray && spot_set_table)
        for (int s = 0; s <= spot_set_last; s++)
            if (spot_set_table[s].field_point == index) return msg_field_point_in_spot_set;
    if (operands_exist()) {
        for (int c = 0; c < 2 * oprmax; c++) {
            const operand_component& o = component_table[c];
            if (o.kind == component_kind::ray && (ray ? o.ray : o.field_point) == index)
                return ray ? msg_ray_in_use : msg_field_point_in_use;
        }
        for (int c = 0; c < 2 * oprmax; c++) {
            operand_component& o = component_table[c];
            if (o.kind != component_kind::ray) continue;
            int16_t& ref = ray ? o.ray : o.field_point;
            // No operand names the deleted row by now, so only higher numbers drop: deleting 2
            // turns 3 into 2.
            if (ref > index) {
                ref--;
                operand_plan_stale = 1;
            }
        }
    }
    if (ray) {
        for (int k = index; k + 1 < count; k++) ray_table[k] = ray_table[k + 1];
        raynbr--;
    } else {
        if (spot_set_table)
            for (int s = 0; s <= spot_set_last; s++)
                if (spot_set_table[s].field_point > index) spot_set_table[s].field_point--;
        field_point_record_free(field_point_table[index].ei_record);
        field_point_record_free(field_point_table[index].xi_record);
        for (int k = index; k + 1 < count; k++) field_point_table[k] = field_point_table[k + 1];
        // After the shift the last slot still holds the pointers of the row now before it; left
        // there, two slots would own one record and the release would free it twice.
        field_point_table[count - 1].ei_record = field_point_table[count - 1].xi_record = nullptr;
        fptnbr--;
    }
    count--;
    return 0;
}

namespace {

int purge_blank_rows(int kind)
{
    const bool ray = kind == rayset_kind::ray;
    int removed = 0;
    // After a delete the next row has moved into i, so i advances only when a row stays. With
    // unreferenced rows blank, A, blank: row 0 goes, A becomes row 0, i moves to 1, the last blank
    // goes, and the result is 2.
    for (int i = 0; i < (ray ? raymax : fptmax);) {
        const double first = ray ? ray_table[i].fy : field_point_table[i].fby;
        // a blank row that something refers to stays
        if (first == undefined_value && opt_rayset_delete(kind, i) == 0) removed++;
        else i++;
    }
    return removed;
}

}  // namespace

int field_points_purge_undefined()
{
    return field_point_table ? purge_blank_rows(rayset_kind::field_point) : 0;
}

int rays_purge_undefined() { return ray_table ? purge_blank_rows(rayset_kind::ray) : 0; }

void opt_field_point_records_free()
{
    if (!field_point_table) return;
    // Covers the whole capacity, not just the fptmax rows in use. The table itself stays, with its
    // record pointers null.
    for (int i = 0; i < field_point_capacity; i++) {
        field_point_record_free(field_point_table[i].ei_record);
        field_point_record_free(field_point_table[i].xi_record);
    }
}

// Frees the records hanging from the rows before the tables that hold their pointers. Pointers,
// capacities and counts are then reset together, so that opt_tables_alloc can start anew.
void opt_tables_release()
{
    opt_field_point_records_free();
    if (component_table)
        for (int i = 0; i < 2 * operand_capacity; i++) mem_free(component_table[i].aux_record);
    mem_free(variable_table);
    mem_free(operand_table);
    mem_free(component_table);
    mem_free(field_point_table);
    mem_free(ray_table);
    mem_free(spot_set_table);
    variable_table = nullptr;
    operand_table = nullptr;
    component_table = nullptr;
    field_point_table = nullptr;
    ray_table = nullptr;
    spot_set_table = nullptr;
    variable_capacity = operand_capacity = field_point_capacity = ray_capacity = 0;
    spot_set_capacity = 0;
    variable_last = spot_set_last = variable_chain_head = -1;
    oprmax = fptmax = raymax = 0;
    // These start at 1 where the counts start at 0; inserts and deletes move raynbr and fptnbr in
    // step with raymax and fptmax.
    varnbr = oprnbr = fptnbr = raynbr = sdsnbr = 1;
}

void opt_tables_install()
{
    fill_given(optimisation_service, {.alloc_tables = opt_tables_alloc,
                                      .rayset_insert = opt_rayset_insert,
                                      .state_flags_update = opt_tables_flags_update,
                                      .ray_set_data_free = opt_field_point_records_free});
}
