// Moving a ray into and out of a surface's decentred and tilted frame, and the choice of a
// lens-array channel at the array's first surface.
#pragma once

struct decenter_record;
struct ray_record;
struct surface_record;

// Rotate a point or direction by the transposed rotation of the record (its rotation kind below
// 2 turns only y and z). No offset is added.
void dt_rotate_point(const decenter_record* dt, double* px, double* py, double* pz);

// Rotate one vector by the record's rotation R (kind 1: y and z only).
void tilt_rotate_vector(const decenter_record* dt, double* px, double* py, double* pz);

// Into the record's local frame: decentre before or after the tilt by the order word, the tilt
// turning about the tilt origin. The position, the direction and (wave kinds 2, 4, 6) the wave
// normal move together. The differential flag is kept for the differential trace, whose
// neighbouring rays are carried by that trace itself.
void apply_decenter_tilt(const decenter_record* dt, ray_record* ray, int with_differentials);

// Out of the record's frame: rotate back by R transposed, then add the decentre.
void undo_decenter_tilt(const decenter_record* dt, ray_record* ray, int with_differentials);

// Rotation by R alone; a null record does nothing.
void apply_tilt_only(const decenter_record* dt, ray_record* ray, int with_differentials);

// Take a point of the object surface's decentred frame out to the frame before it (the object
// point of the ray start): decentre first for a negative order, rotate back, pivot, decentre last
// for a positive order.
void dt_point_out_of_frame(const decenter_record* dt, double* px, double* py, double* pz);

// Choose the lens-array channel nearest to the ray on the array surface and store its frame in
// the ray's cofs, cmat and cmode.
void select_array_channel(const surface_record* s, ray_record* ray);
