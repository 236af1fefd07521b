// The fringe Zernike coefficients of a diffraction cache row's wavefront as operand values:
// one 36-term fit per row, mode and variable, kept for the next component that asks.
#pragma once

#include <cstdint>

// Result index k: 0 piston, 1 .. 36 the fringe terms 2 .. 37, 37 the RMS of the fit residual;
// values in waves, 1e20 when the row has no usable wavelength, magnitudes below 1e-6 as 0.
// rebuilt: the row was rebuilt in this call (the kept fit is stale).
double zernike_operand_value(uint8_t mode, int row, int variable, int rebuilt, int k);
// The fits made so far (a test of the one-fit-per-row rule).
extern long zernike_operand_fit_count;
// Forgets the kept fit of row when the row is traced again: a later component of the row
// asks in a call that did not rebuild it.
void zernike_operand_row_rebuilt(int row);
// Forgets the kept fit (with the cache table).
void zernike_operand_arrays_free();

// Preference "Entrance_pup_wvfrnt_coords": fit in the grid's pupil coordinates.
constexpr int pref_entrance_pupil_wavefront = 96;
