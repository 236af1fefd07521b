// Image-quality reports of the current spot diagram: the RMS spot size at a focus shift or at
// its best focus, and the wavefront error with the Strehl ratio of one wavelength or of all
// wavelengths about a chosen reference point.
#pragma once

// Modes: 0 the focus shift dz; 1 the focus of least RMS radius, 2 of least x size, 3 of
// least y size. A best-focus mode whose slope variance is 0 keeps dz = 0 with a note.
void print_spot_size(int mode, double dz);
// Message -2444 and dz when |dz| > 1e-40 in a focal system.
void print_focus_shift(double dz);
// The wavefront line of wavelength k about the point of reference mode `mode` (0 the best
// lateral point at dz plus the offsets, 1 the best lateral point at dz, 2 the best point in
// x, y and z, 3 the given point).
void print_wavefront_line(int mode, int k, double dy, double dx, double dz);
// The weighted RMS over all wavelengths and the polychromatic Strehl ratio.
void print_poly_wavefront_line(int mode, double dy, double dx, double dz);

// The commands: 0, the failure of ensure_spot_diagram, or -9998.
int spot_size_cmd();
int wavefront_cmd();
int poly_wavefront_cmd();
