// Interferogram data at a surface in the ray trace: a transmission filter that scales the
// ray's weight, or a wavefront added at the surface (its value to the optical path, its slopes
// to the direction). The surface role, a deformation of the surface, is part of the surface's
// shape and is met by the intersection itself.
#pragma once

struct ray_record;
struct surface_record;

// Looks the ray's point up in the surface's interferogram record. 1 for a wavefront found
// there, with its value (waves) and slopes (waves per lens unit); 0 otherwise, after the
// filter has scaled the weight. A point outside the data fails the ray (-3148) when its
// apertures are checked and is left alone otherwise.
int interferogram_apply(const surface_record* s, ray_record* ray, double* value, double* slope_x,
                        double* slope_y);

// Refracts the ray standing on s into the medium after it, adding the wavefront of value and
// slopes; a failure (-3143) is reported through set_ray_error.
void interferogram_phase_refract(const surface_record* s, ray_record* ray, double value,
                                 double slope_x, double slope_y);

// The turn of a ray at a surface with interferogram data: the lookup, then the surface's own
// turn with the wavefront where there is one.
void refract_at_interferogram_surface(const surface_record* s, ray_record* ray);
