// Diffractive surfaces: the phase of the kinds 0 to 6 with its gradient, and the trace that
// bends a ray by the local grating of that phase.
#pragma once

struct ray_record;
struct surface_record;

// Phase (optical path at the design wavelength, lens units) and its gradient at (x, y) of
// surface sfc, divided by the construction order when that exceeds 1. z is the point's sag
// (handed to a user phase). 0, or -1 when a user phase failed.
int doe_phase(const surface_record* s, int sfc, double x, double y, double z, double* phase,
              double* gx, double* gy);

// Bends the ray standing on the surface and adds the phase's path; err -3143 when the phase
// fails or the diffracted direction cannot be formed.
void doe_trace(const surface_record* s, ray_record* ray);
