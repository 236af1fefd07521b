// Linear grating: rulings along x spaced gsp apart in y on the surface, any order, in
// transmission or on a mirror.
#pragma once

#include <cmath>

struct ray_record;
struct surface_record;

// Bends the ray standing on the surface by the vector grating equation and adds the grating's
// path; err -3142 for an evanescent order or a normal without an axial component.
void grating_trace(const surface_record* s, ray_record* ray);

// Period of the rulings along the surface at a point of normal N (any length, Nz > 0). The
// rulings are the planes y = j gsp, so the phase m lambda y / gsp that the grating adds to the
// path has the tangential gradient (m lambda / gsp) sqrt(1 - ny^2), ny the y component of the
// unit normal; the period is gsp / sqrt(1 - ny^2) = gsp sqrt(Ny^2 / (Nx^2 + Nz^2) + 1). With
// Nx = 0 the root of Nz^2 is Nz exactly, so meridional points keep the value sqrt((Ny/Nz)^2 + 1).
inline double grating_period(double gsp, double Nx, double Ny, double Nz)
{
    const double t = std::sqrt(Nz * Nz + Nx * Nx);
    return std::sqrt((Ny / t) * (Ny / t) + 1.0) * gsp;
}
