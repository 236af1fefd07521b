/*
 * Holds the stored results of the change runs and decides whether they can be reused, must be
 * cleared or need new storage. A run calls tol_change_tables_alloc first and
 * tol_change_buffers_alloc second: the buffers hang on the table entries, and the second call
 * lowers the variables flag that the first one reads. Entries own their buffers through plain
 * pointers that are found by walking the tables up to the capacity. The compensator buffers must
 * therefore be released before the tables that point to them.
 */
#include "tolerance/change/change_tables.h"

#include <algorithm>

#include "lens/lens_data.h"
#include "lens/optimisation_services.h"
#include "lens/tolerance_services.h"
#include "numeric/memory.h"
#include "optim/opt_blocks.h"
#include "tolerance/data/tolerance_record.h"
#include "messages/runtime_tables.h"

tol_change_state tol_changes = {.allocator = mem_alloc_array};

namespace {

// One bit per tol_index_owner. These are bits and not a count, so an owner that acquires twice
// still needs a single release.
unsigned index_work_owners = 0;
// Lengths of the two nominal arrays, which the runs fill for the operands and variables of
// the day: an array too short for them is made again before a run uses it.
int nominal_component_capacity = 0, saved_variable_capacity = 0;

template <class T>
T* allocate(int n)
{
    return static_cast<T*>(tol_changes.allocator(n, static_cast<int>(sizeof(T))));
}

// Nulls the caller's pointer too, so that later tests for null see the storage as gone.
template <class T>
void release(T*& p)
{
    mem_free(p);
    p = nullptr;
}

// Visits nothing while the capacity is 0, so the capacity has to be right before any walk that
// frees or allocates buffers.
template <class F>
void each_entry(F f)
{
    for (tol_change_entry* t : tol_changes.tables)
        if (t)
            for (int i = 0; i < tol_changes.capacity; ++i) f(t[i]);
}

void clear_all()
{
    each_entry(tol_change_entry_reset);
    tol_changes.failure_cause[0] = '\0';
}

}  // namespace

int tol_change_table_of(int code)
{
    if (code < 1 || code > 26) return -1;
    // Codes above 5 move down by one: 6 gives 4, 7 gives 5 and 26 gives 24, the last of the 25
    // tables.
    return code <= 5 ? code - 1 : code - 2;  // codes 5 and 6 share table 4
}

tol_change_entry* tol_change_entry_at(int code, int index)
{
    const int t = tol_change_table_of(code);
    if (t < 0 || !tol_changes.tables[t] || index < 0 || index >= tol_changes.capacity)
        return nullptr;
    return &tol_changes.tables[t][index];
}

void tol_change_failure_cause_refresh()
{
    bool failed = false;
    each_entry([&](const tol_change_entry& e) { failed = failed || (e.computed && e.failed); });
    if (!failed) tol_changes.failure_cause[0] = '\0';
}

void tol_change_entry_reset(tol_change_entry& e)
{
    e.change_plus = e.change_minus = e.change_plus_comp = e.change_minus_comp = 0.0;
    // With computed at 0 the next run that selects this entry evaluates it again.
    e.computed = e.present = e.failed = 0;
}

void tol_change_entry_clear_column(int column, int row)
{
    // The item code of each tolerance field; the thickness clears the table codes 5 and 6
    // share.
    static constexpr int codes[tol_field::count] = {2,  3,  1,  4,  5,  7,  8,  9,  10, 11,
                                                    12, 13, 14, 16, 15, 17, 18, 19, 20};
    // An unknown column keeps -1, for which tol_change_entry_at returns null, so nothing is
    // cleared. The list above is not in code order: column 0 clears code 2, and column 13 clears
    // code 16. The user columns map in sequence to 21..26.
    int code = -1;
    if (column >= 0 && column < tol_field::count) code = codes[column];
    else if (column >= tol_change_user_column && column < tol_change_user_column + 6)
        code = 21 + column - tol_change_user_column;
    if (tol_change_entry* e = tol_change_entry_at(code, row)) tol_change_entry_reset(*e);
}

int tol_index_work_acquire(unsigned owner)
{
    if (!tolerance_index_array) {
        tolerance_index_array = allocate<double>(std::max(max_wavelengths(), 1));
        if (!tolerance_index_array) return msg_no_memory;
    }
    // Recorded after the allocation succeeded, so a failed call leaves no owner behind.
    index_work_owners |= owner;
    return 0;
}

void tol_index_work_release(unsigned owner)
{
    index_work_owners &= ~owner;
    if (index_work_owners == 0) release(tolerance_index_array);
}

namespace {

// The tables and their arrays; the index array stays while the tables are made again.
void release_tables()
{
    // The operand buffers go first, while the entries that point to them still exist. Compensator
    // buffers are not freed here; callers release those beforehand.
    each_entry([](tol_change_entry& e) { release(e.tolop_changes); });
    for (tol_change_entry*& t : tol_changes.tables) release(t);
    tol_changes.capacity = 0;
    tol_changes.tolop_capacity = 0;
    release(tol_nominal_components);
    release(tol_changes.saved_variables);
    nominal_component_capacity = saved_variable_capacity = 0;
}

// Makes array hold at least n doubles (the old contents are not kept); false without memory.
bool fit(double*& array, int& capacity, int n)
{
    if (array && capacity >= n) return true;
    // Freed and marked empty before the new request, so a failure leaves a null array with
    // capacity 0.
    release(array);
    capacity = 0;
    array = allocate<double>(n);
    if (!array) return false;
    capacity = n;
    return true;
}

}  // namespace

void tol_change_tables_release()
{
    release_tables();
    tol_index_work_release(tol_index_owner::change_tables);
}

void tol_change_buffers_release()
{
    each_entry([](tol_change_entry& e) {
        release(e.comp_values_plus);
        release(e.comp_values_minus);
    });
    tol_changes.var_capacity = 0;
    // Makes tol_change_buffers_alloc build the buffers again. If that fails the flag stays up, and
    // the next run clears the stored results as well.
    tol_variables_changed = 1;
}

int tol_change_tables_alloc(int tolop_count)
{
    const int n_ops = std::max(oprmax, 1);
    const int n_vars = std::max(variable_last + 1, 1);
    // Surfaces are indexed up to imsnbr itself, user items up to numugt - 1, hence the different
    // comparisons. A capacity of 10 serves image surface 9 or ten user items; image surface 10
    // needs new tables.
    const bool realloc = lens.imsnbr >= tol_changes.capacity || tol_operands_changed ||
                         numugt > tol_changes.capacity || tolop_count > tol_changes.tolop_capacity;
    if (realloc) {
        tol_change_buffers_release();
        release_tables();
        const int capacity = std::max(numugt, lens.imsnbr + 1);
        bool ok = true;
        for (tol_change_entry*& t : tol_changes.tables) {
            t = allocate<tol_change_entry>(capacity);
            if (!t) {
                ok = false;
                break;
            }
            // Sets the buffer pointers to null, so a release after a partial allocation meets no
            // stray pointer.
            for (int i = 0; i < capacity; ++i) t[i] = tol_change_entry{};
        }
        if (ok) ok = fit(tol_nominal_components, nominal_component_capacity, 2 * n_ops);
        if (ok) ok = fit(tol_changes.saved_variables, saved_variable_capacity, n_vars);
        if (ok) ok = tol_index_work_acquire(tol_index_owner::change_tables) == 0;
        // Set the capacity before a failure so that the release visits every table made.
        tol_changes.capacity = capacity;
        if (ok && tolop_count > 0) {
            each_entry([&](tol_change_entry& e) {
                // Four doubles per operand, so 3 operands take 12 per entry. After the first
                // failure the remaining entries keep their null pointers.
                if (ok) ok = (e.tolop_changes = allocate<double>(4 * tolop_count)) != nullptr;
            });
        }
        if (!ok) {
            // No table half made stays in use: the next run allocates everything again.
            tol_change_tables_release();
            return msg_no_memory;
        }
        tol_changes.tolop_capacity = tolop_count;
        tol_operands_changed = 0;
        clear_all();
        lens.tolerance_change_marks[tol_stale::change] = 0;
        return 0;
    }
    // The entries can stay, but the nominal arrays may have become too short for today's operands
    // and variables. Failure here gives up all the storage, compensator buffers first.
    if (!fit(tol_nominal_components, nominal_component_capacity, 2 * n_ops) ||
        !fit(tol_changes.saved_variables, saved_variable_capacity, n_vars)) {
        tol_change_buffers_release();
        tol_change_tables_release();
        return msg_no_memory;
    }
    // The variables flag is read but not lowered here, because tol_change_buffers_alloc still has
    // to see it.
    if (lens.tolerance_change_marks[tol_stale::change] || tol_variables_changed) {
        clear_all();
        lens.tolerance_change_marks[tol_stale::change] = 0;
    }
    return 0;
}

int tol_change_buffers_alloc()
{
    if (tol_changes.capacity == 0) return 0;
    // Values are indexed 0..variable_last, so the capacity must exceed variable_last. Without
    // variables that is -1, and a capacity of 0 would pass the first test; the last test catches
    // this case and buffers of one double are made.
    if (tol_changes.var_capacity > variable_last && !tol_variables_changed &&
        tol_changes.var_capacity > 0)
        return 0;
    tol_change_buffers_release();
    const int n = std::max(variable_last + 1, 1);
    bool ok = true;
    each_entry([&](tol_change_entry& e) {
        if (ok) ok = (e.comp_values_plus = allocate<double>(n)) != nullptr;
        if (ok) ok = (e.comp_values_minus = allocate<double>(n)) != nullptr;
    });
    // Buffers made before the failure are freed too, so entries never keep a partial set.
    if (!ok) {
        tol_change_buffers_release();
        return msg_no_memory;
    }
    tol_variables_changed = 0;
    tol_changes.var_capacity = n;
    return 0;
}
