// The spot-diagram sets' table operations, which keep the kind-4 operand references right,
// and their sheet.
#pragma once

#include "output/sheet_cells.h"

// Cell codes of the spot-set sheet (the cell's value is the row's set index).
namespace spot_set_cell {
enum : int { field_point = 27, grid_size = 28, wavelength = 29, wavelength_count = 30 };
}

// Makes set i empty (field point -10000, grid of the default divisions, wavelength 0, one wavelength).
void spot_set_reset(int i);
// Whether a kind-4 component names set i.
bool spot_set_referenced(int i);
// Inserts an empty set before set i (i = last + 1 appends): 0, -2963 or -2964.
int spot_set_insert(int i);
// Deletes set i: 0 (also with no sets), -2962 (referenced) or -2964.
int spot_set_delete(int i);
// Deletes every empty set that no operand refers to; the number removed.
int spot_sets_purge_empty();

// Command handler (slot 239): argument 1 drops every set first.
int spot_sets_sheet_cmd();
int spot_sets_sheet_callback(sheet_event* e);
void spot_sets_rows();
void spot_set_sheet_install();
