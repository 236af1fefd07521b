// Pieces of the sag evaluation shared by the files of the geometry code.
#pragma once

// A sag term with its negated slopes; d is the radial slope factor (dz/dr)/r of the radial
// asphere kinds (0 for the others).
struct asphere_part {
    double za = 0, nx = 0, ny = 0, d = 0;
};

// x-y polynomial whose coefficient of X^i Y^j stands at (i+j)(i+j+1)/2 + j.
void xy_polynomial(const double* c, int n, double X, double Y, asphere_part& out);
