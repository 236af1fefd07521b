// Interferogram data at a surface in the ray trace: a transmission filter that scales the
// ray's weight, or a wavefront added at the surface (its value to the optical path, its slopes
// to the direction). The surface role, a deformation of the surface, is part of the surface's
// shape and is met by the intersection itself.
//
// A field point of the ray sets may carry the same kind of data at the entrance pupil (EI) and
// at the exit pupil (XI) of the system; its rays meet them on the pupil planes of its
// reference ray.
#pragma once

#include <cstdint>

struct interferogram_record;
struct ray_record;
struct surface_record;

// Looks the ray's point up in interferogram data: the surface's record when both flags are 0,
// else the entrance (EI) or exit (XI) record of ray-set field point `field_point` (a number out
// of range stands for the field point of the current reference ray; data that cannot be found,
// or that describe a surface, do nothing). 1 for a wavefront found there, with its value (waves)
// and slopes (waves per lens unit); 0 otherwise, after the filter has scaled the weight. A point
// outside the data fails the ray (-3148) when its apertures are checked and is left alone
// otherwise.
int interferogram_apply(const surface_record* s, ray_record* ray, double* value, double* slope_x,
                        double* slope_y, int entrance = 0, int exit = 0, int field_point = -1);

// Refracts the ray standing on s into the medium after it, adding the wavefront of value and
// slopes; a failure (-3143) is reported through set_ray_error. With s null the ray stands on a
// pupil plane (normal set by the caller) and keeps its medium.
void interferogram_phase_refract(const surface_record* s, ray_record* ray, double value,
                                 double slope_x, double slope_y);

// The entrance (exit false) or exit data of ray-set field point f, or null; a number out of
// range stands for the field point of the current reference ray.
const interferogram_record* field_point_pupil_data(bool exit, int f);

// The pupil-map byte (ray_record::ep_map, xp_map) that data give a reference ray: 0 none,
// 2 a filter (the rays' amplitudes vary), 1 other data.
uint8_t pupil_map_mode(const interferogram_record* r);

// Gives the reference ray the pupil-map bytes of ray-set field point f (0 for none).
void set_field_point_pupil_maps(ray_record* ref, int f);

// The field point whose pupil data the rays traced against ref meet: the field point of the
// current reference ray for reference_ray (ref null), else the one ref names in medium_entry.
int pupil_map_field_point(const ray_record* ref);

// The entrance-pupil data of the ray's field point, applied where the ray crosses the
// entrance-pupil plane of ref (null: reference_ray). The ray stands on that plane afterwards,
// with the path to it added.
void apply_entrance_pupil_map(ray_record* ray, const ray_record* ref);

// The exit-pupil data of the ray's field point, applied to a ray that has reached the image
// surface s: the ray is carried to the exit pupil of ref (null: reference_ray), turned there
// and traced onto s again.
void apply_exit_pupil_map(const surface_record* s, ray_record* ray, const ray_record* ref);

// Set on this thread while apply_exit_pupil_map traces a ray from the exit pupil onto the image
// surface again; the ray is then in the surface's frame already.
extern thread_local constinit uint8_t exit_map_retrace;

// The turn of a ray at a surface with interferogram data: the lookup, then the surface's own
// turn with the wavefront where there is one.
void refract_at_interferogram_surface(const surface_record* s, ray_record* ray);
