// The operand definitions spreadsheet: one row per operand with its mode, weight or
// constraint value, name and definition text, with the row operations (insert, delete, cut,
// copy, paste, reverse) that keep the references between operands right. The sheet marks
// which rows hold a parsed definition itself (the derivative pass uses the operands' active
// byte for its own purpose) and drops the rows without one when it closes. It keeps a lens
// checkpoint while it is open.
#pragma once

#include <cstddef>

#include "output/sheet_cells.h"

constexpr int operand_defs_checkpoint = -1496;

// Cell codes of the sheet (the cell's value is the operand index).
namespace operand_cell {
enum : int {
    weight = 7,
    definition = 9,
    name = 10,
    constraint_value = 31,
    first_definition = 0x1809,  // the definition cell with its kind: the cursor's first cell
};
}

// Longest operand name the sheet stores.
constexpr int operand_sheet_name_max = 10;

// Empties operand n: no name, minimised with weight 1, both components cleared, undefined.
void operand_row_reset(int n);
// Deletes every operand without a definition (and every later operand that refers to one);
// the number removed.
int operands_purge_undefined();
// Operand n's definition text into buffer (size bytes, always closed); the text's length.
size_t operand_def_string(int n, char* buffer, size_t size);

int operand_defs_sheet_cmd();
int operand_defs_sheet_callback(sheet_event* e);
void operand_defs_sheet_rows();

void operand_sheet_install();
