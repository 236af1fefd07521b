// The wavefront of a diffraction cache row: the lateral reference shift that removes the
// wavefront tilt, the RMS wavefront error, and the shift, RMS and variance helpers of the
// tolerancing. add_change (or with_change) nonzero adds the OPD change held in
// diffraction_work_buffer to every point's stored opd.
#pragma once

#include <cstdint>

// The eight values of the normal equations of the tilt fit for wavelength w (the weighted sum
// over all wavelengths for w >= the lens's count on a polychromatic row).
void wavelength_fit_matrix(uint8_t add_change, int row, int w, double M[8]);
// The lateral shift of the reference point that minimises the RMS wavefront at the axial
// shift *dz; zeros when the fit is singular, and each below 1e-10 as 0.
void reference_shift_fit(uint8_t add_change, int row, double* shift_x, double* shift_y,
                         const double* dz);
// The RMS wavefront error in waves after the reference shift (shift_z counts only with the
// plane reference).
double rms_wavefront_error(uint8_t add_change, int row, double shift_x, double shift_y,
                           double shift_z);

// Moves the reference point of the stored wavefront and keeps the fit sums in step.
void stored_opd_apply_shift(int row, double dx, double dy, double dz);
// The same on the change in the work buffer, whose per-wavelength mean is then removed.
void opd_change_apply_shift(int row, double dx, double dy);
// The RMS wavefront of the row in waves, without a further shift.
double rms_wavefront_of_row(uint8_t with_change, int row);
// The variance of the change alone, waves squared.
double opd_change_variance(int row);
// Both of them from one walk over the points (the same values as the two calls).
void rms_wavefront_and_change_variance(int row, double* rms, double* variance);

// Waves per lens unit of optical path at wavelength w.
double waves_per_unit(int w);
// Lateral form of a shift at a grid point (without the index).
struct grid_point;
double lateral_shift_term(const grid_point& p, double dx, double dy, double invR);
// 1/R of the row, 0 when |R| <= 1e-40.
double row_inverse_radius(int row);
