// The rays spreadsheet of the ray set: one row per pupil ray with its kind, fy, fx and weight.
// Inserting and deleting rays keep the ray numbers that operands name right; a ray that an
// operand names is neither deleted nor moved by a reverse. The sheet keeps a lens checkpoint
// while it is open.
#pragma once

#include "output/sheet_cells.h"

constexpr int rays_checkpoint = -1495;

// Cell codes of the sheet (the cell's value is the ray index).
namespace ray_cell {
enum : int { fx = 19, fy = 20, kind = 21, weight = 26 };
}

int rays_sheet_cmd();
int rays_sheet_callback(sheet_event* e);
void rays_sheet_rows();
// Rays the sheet's clipboard holds.
int ray_clipboard_size();

void ray_sheet_install();
