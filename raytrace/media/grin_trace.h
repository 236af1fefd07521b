// Rays in gradient-index media: the entry at the surface where a medium begins, the numerical
// integration of the ray equation through the medium to the next surface, and the exit there.
#pragma once

struct ray_record;
struct surface_record;

// The incident index of the most recent entry, one per thread as the rays of one trace run on
// several threads; the special surfaces read it while a ray goes from one gradient medium
// straight into another (medium_state 2).
extern thread_local constinit double saved_incident_index;

// The ray, standing on surface s (normal, nn and cosi in the ray), enters the gradient medium
// after s: the index at the point is found, the surface turns the ray into it, and the ray is
// marked as inside the medium (medium_state 1, medium_entry s). A failure is in err and leaves
// the state as it was. The wavefront arguments are those of an interferogram lookup made just
// before (all zero without one).
void grin_enter(const surface_record* s, ray_record* ray, int wavefront, double value,
                double slope_x, double slope_y);

// The group form of the entry: the ray at group surface hit enters the gradient medium of the
// group member surface number member (its record at the point carried into that member's frame).
void grin_enter_group(const surface_record* hit, ray_record* ray, int member);

// Refraction at a group surface of a ray inside a gradient medium; action 1 (the medium of
// another member) does not enter the surface's own gradient medium.
void grin_exit_group(const surface_record* s, ray_record* ray, int action);

// The entry used by the backward trace: the ray at s enters the gradient medium of surface m
// (the medium surface of the trace order), its record at the point carried into m's frame.
// Failures are stored in err without a report.
void grin_enter_backward(const surface_record* s, ray_record* ray, int m, int wavefront = 0,
                         double value = 0.0, double slope_x = 0.0, double slope_y = 0.0);

// Carries a ray inside a gradient medium (medium_state not 0) from its position through the
// medium of surface medium_entry to surface s and makes the exit there: the refraction into
// the medium after s, a reflection, or the entry into a further gradient medium. The ray
// arrives in the frame of s's vertex before s's own decentre and tilt; it leaves in s's local
// frame. Failures are in err (stored directly or reported).
void grin_propagate(const surface_record* s, ray_record* ray);

// The surface dispatch's part: propagation to s, the medium left behind where the ray goes on
// in a homogeneous medium, and the report of a failure.
void grin_propagate_step(const surface_record* s, ray_record* ray);
