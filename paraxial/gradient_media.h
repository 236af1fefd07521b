// What the paraxial code reads of a gradient-index medium: the radial and axial terms at one
// wavelength, the index on the axis, and the reduced length through an axial gradient.
#pragma once

#include <string>
#include <vector>

#include "raytrace/media/grin_model.h"  // grin_index_at_point

// Paraxial terms of the gradient medium after a surface at one wavelength.
struct grin_paraxial_terms {
    int type = 0;                 // gdt 1..13; 0 no gradient record
    double nr1 = 0.0;             // first radial coefficient: n = n0 + nr1 r^2 + ...
    double nz[4] = {};            // axial coefficients nz1..nz4: n = n0 + nz1 z + ... + nz4 z^4
    double nrx = 1.0, nry = 1.0;  // section factors of type 3
};

// Reads the terms of surface s at wavelength row w. The record's eight per-wavelength rows
// are nr1..nr4 then nz1..nz4. Returns the type (0 without a gradient record).
int grin_terms_at(int s, int w, grin_paraxial_terms* out);

// Radial gradient types (nr1 gives a quadratic term) and axial gradient types.
bool grin_radial_type(int type);
bool grin_axial_type(int type);

// Linear and quadratic term of the parabola n0 + b z + c z^2 through n0, n(t/2) and n(t).
void grin_parabola(double n0, double n_half, double n_end, double t, double* b, double* c);

// The axial polynomial n0 + nz1 z + .. + nz4 z^4 over 0..t as n0 + b z + c z^2: its own two
// terms when nz3 and nz4 are zero, else the parabola through z = 0, t/2 and t; n_end = n(t).
void grin_axial_fit(const grin_paraxial_terms& terms, double n0, double t, double* b, double* c,
                    double* n_end);

// Integral of dz / (n0 + b z + c z^2) over 0..t.
double grin_axial_integral(double n0, double b, double c, double t);

// One ray over t through the radial gradient of quadratic term a (n = n0 + a r^2) and
// constant g = sqrt(2 |a / n0|): a sine path for a < 0, a hyperbolic one (its argument kept
// within -500..500) for a >= 0.
void grin_radial_transfer(double a, double g, double t, double& y, double& u);

// Gives the lens update's own paraxial pass (wavelength 1) the same gradient terms and
// index function as the paraxial trace; called once by the program start.
void grin_terms_for_update();
