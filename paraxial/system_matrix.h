// First-order behaviour of a run of surfaces as one 2x2 matrix, for either section and any
// wavelength. A paraxial ray is (y, w) with w = -n u; a surface acts as w' = w + P y, a
// transfer as y' = y - T w. For an ordinary range det M = 1 and the focal length is
// N(last) / C.
#pragma once

// Per-surface arrays indexed by surface number, "Max_surfaces" long, shared by their users:
// signed index behind the surface (negative after an odd number of reflections), refraction
// term, and reduced thickness to the next surface of the sequence. Null until first built.
extern double* paraxial_index_array;
extern double* paraxial_power_array;
extern double* paraxial_thickness_array;

// Section 0 = x, any other value = y; wavelength = 0-based row. 0, or -10 when an array
// cannot be allocated (the arrays already allocated stay).
int paraxial_surface_arrays(int section, int wavelength);

// Builds the arrays, then multiplies surfaces first..last; first > last gives the unit matrix.
int paraxial_system_matrix(int section, int wavelength, int first, int last, double* A, double* B,
                           double* C, double* D);

// The gradient medium that a transfer leaves behind: a radial gradient goes on behind a
// mirror inside it.
struct paraxial_transfer_state {
    bool radial = false;
    double k = 0.0, g = 0.0, n = 1.0;
};
// Multiplies M = [A B; C D] from the left by the transfer behind surface s (with the arrays
// built for section and wavelength row w): the reduced thickness, or the shears of a radial
// gradient-index segment.
void paraxial_transfer_step(int section, int w, int s, paraxial_transfer_state& state, double& A,
                            double& B, double& C, double& D);

// Releases the three arrays (the owners of the sheets and listings that use them).
void paraxial_arrays_free();
