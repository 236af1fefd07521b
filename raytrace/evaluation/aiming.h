// Aiming rays at points of the aperture stop, and the reference (chief) ray of the current field
// point with everything derived from it.
#pragma once

#include <cstdint>

struct ray_record;

// The last reference-ray request: fractional object point, target on the stop (fractions of
// the stop's aperture radius), and the ray-set field point it came from.
extern double trr_fbx, trr_fby, trr_fbz, trr_fxrf, trr_fyrf;
extern int32_t trr_fds, trr_fpt;
// Binds the built-in variables trr_fbx .. trr_fpt to the request above.
void reference_request_bind_globals();
// Index of the ray-set field point of the current reference ray, -1 none.
extern int32_t current_rayset_field_point;

// Find the pupil coordinates at which the ray passes the point (fx, fy) times the stop radius
// (fx, fy as they stand on entry), starting from the guess (gx, gy); the ray is left at the stop.
// err: 0, -3147 (no convergence), the error of the trace, or 1 (wrong branch against ref).
void aim_ray_at_stop(ray_record* ray, int mode, double gx, double gy, int force,
                     const ray_record* ref);

// The Newton iteration that puts reference_ray on its stop target; 0 or -3147.
int aim_reference_at_stop(double fx_t, double fy_t, int mode);
// Aim and trace the reference ray and build its attachments; 0, msg_no_memory, msg_ray_aiming_failed
// or msg_pupil_not_bounded.
int aim_ray(double fx_t, double fy_t, int mode);
// Re-establish the reference ray from the stored request; 0 or a message number.
int retrace_stored_ray();
// Reference-sphere radius of the reference ray from its last trace (into ref_radius).
void reference_sphere_radius();
// Signed distance along the ray to its point nearest the axis (at most 9.9e7).
double ray_distance_to_axis_point(const ray_record* ray);
