// Holographic surfaces: the interference pattern of two point sources recorded at a
// construction wavelength.
#pragma once

struct hologram_record;
struct ray_record;
struct surface_record;

// Hologram phase as optical path (lens units) at the point p, computed without cancellation.
double hologram_phase(const hologram_record* h, const double p[3]);

// Bends the ray standing on the surface by the local grating of the pattern, scaled to the
// ray's wavelength and the order, and adds the phase's path; err -3141 on failure.
void hoe_trace(const surface_record* s, ray_record* ray);
