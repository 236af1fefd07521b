// The reference point that makes the wavefront of a spot best: the shift (dx, dy, and on
// request dz) of the reference point that minimises the variance of the path differences
// of one wavelength's rays, or the weighted sum of those variances over all wavelengths.
// A wavelength index at or above spot.wavelength_capacity selects all wavelengths.
#pragma once

// Fills spot.fit_matrices from the normalised sums of every defined wavelength.
void opd_fit_normal_equations();
// The lateral shift at the focus shift dz (a singular system gives 0, 0).
void opd_fit_reference_xy(int w, double* dy, double* dx, double dz);
// The shift in all three directions; a singular system gives zeros and shows -2451.
void opd_fit_reference_xyz(int w, double* dy, double* dx, double* dz);
// The reference point of a wavefront report by mode (0 to 3 print their heading; 0, 1, 10,
// 13 fit x and y at dz; 2 and 11 fit x, y and z; 3 and others keep the caller's values),
// then the configuration note.
void choose_reference_point(int mode, int w, double* dy, double* dx, double* dz);
// Image-space index at wavelength w, as the trace's path difference uses it.
double spot_image_index(int w);
