// The reference ray of a diffraction cache row and the reductions of its traced grid: the
// row's own copy of what the aiming does for the program's reference ray, so that rows of many
// field points coexist.
#pragma once

// Aims and traces the row's reference ray for the object point (ox, oy, oz) and the pupil
// target (px, py) at wavelength w, with its reference sphere, image frame and, with the
// rim-ray aiming, the unvignetted pupil of every wavelength. The ray's status (0, a ray-trace
// code, -3147, -3194) or -10.
int reference_ray_setup(int row, double ox, double oy, double oz, double px, double py, int w,
                        int field_point);
// The per-wavelength fit sums of the row's grid.
void wavelength_fit_sums_build(int row);
// The cut-off frequencies and grid half widths of every wavelength with points.
void pupil_extent_measure(int row);
// Both of the above in one pass over the threads, as they would leave the row one after the
// other.
void grid_reductions_build(int row);
// The refractive index of the image space at wavelength w, by magnitude.
double image_space_index(int w);
