// The optical transfer function of a diffraction cache row by autocorrelation of its pupil
// grid: lines parallel to the frequency, blended-parabola interpolation along each line, and
// phasor sums from a one-degree sine table, each phase's rest beyond its whole degree added
// by the angle sum so that the sums change smoothly with the wavefront. Besides the operand
// evaluation (tolerance mode 0) the tolerancing makes nominal passes, which keep every
// sample's phasor in the row, and item passes, which return first- and second-order terms of
// the transfer function in an OPD change and the mixed terms against earlier items.
#pragma once

#include <cstdint>

// The arguments of a transfer-function evaluation.
struct otf_request {
    uint8_t add_change = 0;  // add the work buffer to every point's wavefront (mode 0 only)
    int orientation = 0;     // 1: frequency along pupil y; else along x
    int row = 0;
    double fmax = 0.0, fstep = 0.0;  // cycles per lens unit; only entries 0 and 1 are made
    double shift_x = 0.0, shift_y = 0.0, shift_z = 0.0;  // reference shift (z not used)
    double* re = nullptr;                                // entries 0 .. 4, cleared at entry
    double* im = nullptr;
    uint8_t with_terms = 0;                                   // item pass of the tolerancing
    double* terms[4] = {nullptr, nullptr, nullptr, nullptr};  // entries 0 .. 4
    int item = 0;                                             // current item (slot) index
    double* pair_a = nullptr;  // mixed terms of the earlier items, 0 .. item - 1
    double* pair_b = nullptr;
    int item_table = 1;                  // 0 the per-row item table of engine 2, else engine 1's
    const uint8_t* evaluated = nullptr;  // the item table itself, in place of the shared one
    int tolerance_mode = 0;              // nonzero: the tolerancing passes
    // with add_change: the cut-off frequencies of the changed lens per wavelength, in place of
    // the row's (null: the row's)
    const double* cutoff_x = nullptr;
    const double* cutoff_y = nullptr;
};

// The transfer function of wavelength w; 0, -10, or for an item pass of the tolerancing
// msg_grid_row_arrays_missing (the row keeps no nominal terms or slot rows) or
// msg_grid_slot_range (the item outside the row's slots).
int otf_by_pupil_autocorrelation(const otf_request& q, int w);
// The wavelength-weighted transfer function of a polychromatic row, normalised to 1 at zero
// frequency; 0, -10, or -9998 when a wavelength failed (its message formatted).
int otf_polychromatic(const otf_request& q);

// The samples of the last call (on the calling thread).
extern thread_local constinit int otf_last_sample_count;

// The evaluated bytes of the tolerancing engines' item tables (index 0: engine 2's table of the
// row being evaluated, 1: engine 1's), one byte per item; null when there is none.
extern const uint8_t* tol_item_evaluated[2];
