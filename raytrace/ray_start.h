// Starting a ray at the object surface.
#pragma once

struct ray_record;
namespace batch {
struct ray_columns;
}

// The start: object point from the fractional object coordinates (on a curved object surface if
// need be), the pupil point by the aiming regime (paraxial target on the tangent plane of surface
// 1, entrance-pupil sphere, telecentric, numerical-aperture source or the wide-angle backward
// aim), the ray placed on the tangent plane of surface 1 with its optical path referred to the
// sphere about the object point through the vertex (the plane for an object at infinity).
// ref replaces reference_ray as the source of reference pupil coordinates and pupil maps.
void start_ray_at_object(ray_record* ray, const ray_record* ref);

// Puts start into each of the count records of rays: the records of a block of rays before
// their pupil coordinates are set and they are started. Faster than assigning the records one by
// one, which compiles to a string move per record.
void fill_ray_records(ray_record* rays, int count, const ray_record& start);

// start_ray_at_object for each of count rays; a run of rays from the same object point in the
// same mode shares the part of the start that does not depend on the pupil point.
void start_rays_at_object(ray_record* rays, int count, const ray_record* ref);

// What the paraxial-plane start of one ray shares with every other ray from the same object
// point in the same trace mode: the object point (out of the object surface's frame), the
// object distance and its reciprocal, whether the single-ray listing runs, and the source of
// reference pupil coordinates.
struct plane_road {
    double p[3], th0, d, u;
    bool listing;
    const ray_record* ref;
};

// Starts lead as start_ray_at_object does and says whether every other ray that differs from it
// only in its pupil point takes the paraxial-plane start from the same object point, with
// nothing of its record but its position, direction, step and paths differing:
// start_columns_on_road then gives those, and road holds what they are made from.
bool start_lead_ray(ray_record* lead, const ray_record* ref, plane_road* road);

// The starts of rays like lead (started by start_lead_ray) at the pupil points
// (fx[i * stride], fy[i * stride]) into lanes first .. count - 1 of b: position, direction,
// step and paths, and every other column as lane 0 (lead's lane) holds it.
void start_columns_on_road(const plane_road& road, const ray_record& lead, const double* fx,
                           const double* fy, int stride, int first, int count,
                           batch::ray_columns& b);

// The extended-aperture start: pupil coordinates are angles (xaba degrees at full aperture)
// about the object surface normal; the ray starts at the object point.
void start_ray_extended_aperture(ray_record* ray, const ray_record* ref);

// Whether start_ray_at_object may run on several threads at once for the lens as it stands: it
// reaches shared state only in the wide-angle aiming (which walks the lens backwards) and on a
// user-defined object surface.
bool ray_start_thread_safe();

// Start from an absolute object-side position (fbx, fby, fbz) and direction (fx, fy, ep_y).
void start_ray_explicit(ray_record* ray);

// Angle of (x, y) in radians, quadrant-correct; a y of exactly 0 gives 0.
double atan2_safe(double y, double x);

// The unit direction whose x-z and y-z projections make the angles ax and ay with the axis,
// extended to backward directions beyond 90 degrees.
void angles_to_direction_cosines(double ax, double ay, double* k, double* l, double* m);
