// Uniaxial birefringent media: refraction and reflection in wave-vector form at a surface where
// a crystal is involved (the surface carries crystal data, or the ray is a wave of a crystal).
// The tangential part of the wave vector is kept and the normal part solves the dispersion
// equation of the outgoing wave: |k'|^2 = n'^2 for an ordinary or isotropic wave, and
// |k'|^2 + d (a.k')^2 = ne^2 with d = (ne^2 - no^2) / no^2 for the extraordinary wave.
#pragma once

struct ray_record;
struct surface_record;

// Refracts or reflects the ray standing on s (normal, nn and cosi in the ray) into the medium
// after s. ordinary_only 1 makes an extraordinary wave leave as an ordinary one. The phase
// arguments are those of an interferogram lookup (all zero without one). A failure is
// reported through set_ray_error and leaves the ray's direction and wave data as they were.
void refract_crystal(const surface_record* s, ray_record* ray, int ordinary_only, int phase_given,
                     double phase, double dphase_dx, double dphase_dy);

// The same step when the medium behind s is that of surface j (its index array, gradient-index
// and crystal data; s keeps the medium kind, tir and the diffraction data). Failures are
// stored in err without a report.
void refract_crystal_into(const surface_record* s, ray_record* ray, int j, int phase_given,
                          double phase, double dphase_dx, double dphase_dy);

// The ray direction (energy flow) of an extraordinary wave of unit wave normal u in a crystal
// of indices no, ne and unit axis a.
void extraordinary_ray_direction(const double u[3], double no, double ne, const double a[3],
                                 double K[3]);
