// The table of user tolerance items (user_tolerance_table, numugt entries of
// user_tolerance_capacity): growth, reset, insertion and deletion. Every index an operation
// writes loses its change-table entries and sensitivity results, since both are kept by item
// index.
#pragma once

// Capacity + 10, the new entries reset; 0 or -10 (the table is kept as it was).
int tol_items_grow();
// Entry i: kind 0, mode 1, all else 0.
void tol_item_reset(int i);
// A reset entry at i, the entries from i on one place up; 0 or -10.
int tol_item_insert(int i);
// Removes entry i, the later entries one place down; the former last entry is reset.
void tol_item_delete(int i);
// Clears the change-table entries of the six item codes and the sensitivity results of
// item index i.
void tol_item_results_clear(int i);
