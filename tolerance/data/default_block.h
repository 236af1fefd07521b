// The default tolerance block of the lens: its built-in contents in the lens's units, the
// conversion of its angle rows when the angle unit changes, the consistency rule of a row
// and the derivative step of the diffraction-based operands and the engines.
#pragma once

struct tol_default_block_record;

// Fills the twelve rows, their distributions and toth with the built-in contents.
void tol_default_block_fill(tol_default_block_record* b);
// Makes lens.tol_default_block when it is missing, filled; 0 or -10.
int tol_default_block_create();
// Frees lens.tol_default_block.
void tol_default_block_release();
// After ttun changed from previous_unit: every tilt value that still equals the preset of
// previous_unit in its column takes the preset of the current unit.
void tol_default_block_convert_angles(int previous_unit);

// Value i (0..4) of row `row` as a reset of one cell gives it: lengths scaled by 1/uni
// also in inch lenses, angles by the current unit.
double tol_default_cell_builtin(int row, int i);
// Keeps a row consistent after an edit: minimum and maximum in order, the step no larger
// than the range, the reference values in order.
void tol_default_row_order(double* limits);

// `step` unless it is exactly 0; else 1e-9 for |value| <= 1e-6, else 0.001 value.
double deriv_step(double step, double value);
