// The reference ray of a fan's first wavelength and the colour correction that refers the
// optical path of a ray at another wavelength to that wavelength's reference sphere (or plane
// wave in afocal image space). The ray-fan listing and the ray-fan pictures share them.
#pragma once

struct ray_record;

// Image values of the reference ray traced at the first wavelength.
struct first_wavelength_reference {
    double x0 = 0, y0 = 0, z0 = 0, k0 = 0, l0 = 0, m0 = 1, t0x = 0, t0y = 0;
    double r0 = 0, c0[3] = {0, 0, 0}, inv_r0 = 0;
};

// The values of the reference ray as it has just been traced at the first wavelength.
first_wavelength_reference first_wavelength_reference_of(const ray_record& ref);
// Makes wav the current wavelength and retraces the reference ray, its image point and direction
// expressed in the image frame while the image is evaluated in one.
void retrace_at_wavelength_in_frame(int wav);
// The correction for ray, with n_w the image-space index at its wavelength; reference_ray
// holds the reference ray of that wavelength.
double colour_correction(const first_wavelength_reference& f, const ray_record& ray, double n_w);
