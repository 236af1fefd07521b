/*
 * Keeps the user tolerance items dense in 0..numugt-1 while entries come and go. Insertion grows
 * the array when it is full and shifts the tail up; deletion shifts it down. Results stored by
 * index would describe another item after a shift, so both clear them.
 */
#include "tolerance/data/tolerance_items.h"

#include "lens/tolerance_services.h"
#include "numeric/memory.h"
#include "messages/runtime_tables.h"

int tol_items_grow()
{
    const int capacity = user_tolerance_capacity + 10;
    auto* t = static_cast<user_tolerance_record*>(
        mem_realloc(user_tolerance_table, capacity, sizeof(user_tolerance_record)));
    // Neither global has changed yet, so pointer and capacity still match after a failure.
    if (!t) return msg_no_memory;
    user_tolerance_table = t;
    const int old = user_tolerance_capacity;
    user_tolerance_capacity = capacity;
    for (int k = old; k < capacity; ++k) tol_item_reset(k);
    return 0;
}

void tol_item_reset(int i)
{
    user_tolerance_table[i] = user_tolerance_record{0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
}

void tol_item_results_clear(int i)
{
    for (int col = 0; col < 6; ++col) tol_change_entry_clear(tol_change_user_column + col, i);
    tol_sens_invalidate_surface(i);
}

int tol_item_insert(int i)
{
    // An index equal to numugt appends.
    if (i < 0 || i > numugt) return 0;
    if (numugt >= user_tolerance_capacity)
        if (const int r = tol_items_grow()) return r;
    ++numugt;
    // Runs downwards so that each entry is copied before it is overwritten.
    for (int k = numugt - 1; k > i; --k) {
        user_tolerance_table[k] = user_tolerance_table[k - 1];
        tol_item_results_clear(k);
    }
    tol_item_reset(i);
    tol_item_results_clear(i);
    return 0;
}

void tol_item_delete(int i)
{
    if (i < 0 || i >= numugt) return;
    for (int k = i; k + 1 < numugt; ++k) {
        user_tolerance_table[k] = user_tolerance_table[k + 1];
        tol_item_results_clear(k);
    }
    tol_item_reset(numugt - 1);
    tol_item_results_clear(numugt - 1);
    --numugt;
}
