// One surface of the polarization trace: after trace_to_next_surface has moved the ray onto
// the next surface, the s and p coefficients of that surface (with its coating, its layer
// uniformity, the absorption of the medium crossed, the allowed direction of an extraordinary
// ray and the surface's polarization element) advance the ray's accumulated Jones matrix
// (amplitudes) and its Stokes vector (energy-normalised Mueller matrix); the ray's frame
// becomes the surface's s and p vectors.
#pragma once

#include <cstdint>

#include "polar/trace/polarization_state.h"

struct ray_record;

// The step for the surface the ray has just reached. absorption: the parameters' switch for
// the internal transmittance of the media. Normalises the ray's stored normal in place.
void surface_jones_matrix(polarization_state& st, ray_record* ray, uint8_t absorption);

// The Mueller matrix of a Jones matrix, in the Stokes convention of the trace
// (S1 = |Ex|^2 - |Ey|^2, S2 = 2 Re(conj(Ex) Ey), S3 = 2 Im(conj(Ex) Ey)).
void mueller_from_jones(const jones_matrix& w, double m[4][4]);

// The fraction of a 5 mm internal transmittance tau over a path of the given length in lens
// units: tau^(0.2 length uni), 0 when that power is not positive.
double internal_transmittance_over(double tau, double length);
// The medium the ray crossed in its last step, by the surface that ends it: the surface reached
// (with its member offset inside a non-sequential group), or the one after it for a wall event
// of a rod (the rod's own medium).
int crossed_medium_index(const ray_record* ray);
// The internal transmittance of the medium the ray crossed in its last step to reach surface
// s (the medium after the last surface before s that is not a mirror); 1 without data.
double medium_transmittance_to(const ray_record* ray, int s);
