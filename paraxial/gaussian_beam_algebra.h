// The generally astigmatic Gaussian beam along a real ray: a complex symmetric 2x2 beam matrix
// Q in a local frame riding on the central ray (real part -1/R, imaginary part
// -lambda/(pi n w^2) on its principal axes), carried by the 4x4 ray transfer matrix of the
// parabasal rays, and the printed quantities derived from it. Index 0 is the local x axis, 1
// the local y axis. One instance of module state, set up and released by the skew-ray beam
// command; not re-entrant.
#pragma once

#include "numeric/complex.h"

// Qxx, Qyy and the off-diagonal ratio T: Qxy = T (Qyy - Qxx) / 2. T = +-1e10 marks principal
// axes at -+45 degrees, where the diagonal slots of a propagated state hold the two principal
// values.
struct beam_state {
    complex qxx{0, 0}, qyy{0, 0}, t{0, 0};
};

// The matrices the command owns: the cumulative transfer matrix from the object and its copies
// saved after the last footprint (mode 0) and outgoing (mode 1) step; 4x4 row-pointer
// matrices ordered x, y, n slope x, n slope y.
struct beam_matrices {
    double** m = nullptr;
    double** saved[2] = {nullptr, nullptr};
};
extern beam_matrices beam_transfer;

// Wavelength in micrometres and the index of the object medium that the algebra uses; set by
// the command before beam_from_input.
void beam_set_medium(double lambda_um, double n_object);

// Sets the object beam and both saved states from the y (w1, R1) and x (w2, R2) sections at
// orientation theta (degrees); R = 0 is a plane wavefront. Gives the waist radius and waist
// distance of both input sections. With at_infinity the input holds a distance D along the
// central ray from its start, and the object beam is carried back over D.
int beam_from_input(double w1, double R1, double w2, double R2, double theta, double m2,
                    double* w01, double* z1, double* w02, double* z2, int at_infinity, double D);
// The object beam as beam_from_input set it.
const beam_state& beam_object();

// The beam behind the current surface in the frame of mode 0 (surface normal) or 1 (outgoing
// ray) from the object beam and the cumulative matrix; 0, or the result of the incremental
// step when the cumulative matrix images the object point.
int beam_propagate(int mode, double n, complex* qxx, complex* qyy, complex* t);
// The same from the state and matrix saved after the previous step of the mode; 0, 1 when the
// step is singular, or the factoring result (1, -1). Nothing is written on failure.
int beam_propagate_incremental(int mode, double n, complex* qxx, complex* qyy, complex* t);
// Footprint on the surface: semi-axes and the orientation phi (degrees) of the x semi-axis.
int beam_footprint(double n, double m2, double* size_x, double* size_y, double* phi);
// Principal wavefront radii after the surface and their orientation psi (degrees); waist radii
// and distances of both principal sections, -1 radii when the beam has no waists.
int beam_waist_and_curvature(double n, double m2, double* R_x, double* R_y, double* psi,
                             double* w0_x, double* z_x, double* w0_y, double* z_y);
