// Image-space evaluation of a ray that reached the image surface.
#pragma once

#include <cstdint>

struct ray_record;

// The reference ray's image frame: origin, rotation (row by row) and its form (0 none, 1 y-z
// rotation only, 2 general).
struct image_frame_record {
    double origin[3];
    double matrix[9];
    uint8_t form;
};

// Derivatives of position x, y, z and direction K, L, M with respect to one start coordinate.
struct ray_differential {
    double dx, dy, dz, dk, dl, dm;
};
// With respect to fx, fy, fbx and fby, of the last reference ray evaluated (object records in
// mode 6 only).
enum : int { diff_fx = 0, diff_fy = 1, diff_fbx = 2, diff_fby = 3 };
extern ray_differential ray_differentials[4];

// Set when a ray passes outside the reference sphere; callers clear it before a batch.
extern uint8_t ref_sphere_missed;

// Modes 0, 6 and 7: pupil derivatives and focus positions about the ray from two neighbouring
// rays (mode 6 also the object derivatives); ref is handed to the neighbours' start.
void ray_image_focus_eval(ray_record* ray, const ray_record* ref);
// Modes 2, 4 and 5: the ray relative to reference_ray, with the reference-sphere term when asked.
void ray_image_relative_eval(ray_record* ray, int reference_sphere);
// The same relative to ref (a copy of the reference ray of the ray's field point, taken while
// it was current): the form that blocks of rays of several field points run on the pool with.
void ray_image_relative_eval_from(ray_record* ray, int reference_sphere, const ray_record& ref);
// The first part of it: a ray at the image carried into the reference ray's image frame when
// the image is evaluated on its curved surface (else left as it is).
void ray_to_image_frame(ray_record* ray);
// A ray at the image carried into the image frame f: its position less the frame's origin,
// then its position, direction, normal (made unit) and wave vector turned by the frame.
void ray_to_frame(ray_record* ray, const image_frame_record* f);

// Rotate three doubles in place by a frame (form 2 full, 1 y-z only, 0 nothing).
void frame_rotate_point(const image_frame_record* frame, double* x, double* y, double* z);

// The differential road of plain lenses (spheres, conics and planes, with decentres, tilts,
// bends, skips, mirrors and coordinate returns): one surface step that carries the
// ray_differentials along analytically and writes the image results at the image surface.
void differential_surface_step(ray_record* ray);
// The differentials of a ray that has just been started.
void differential_start(ray_record* ray);
// Move one differential onto the current intersection.
void differential_transfer(const ray_record* ray, ray_differential* d);
// Apply a refraction or reflection to one differential (c1, k1: curvature and curvature times
// conic constant, each times Gamma; mu the index ratio; s the new direction dotted with the normal).
void differential_refract(const ray_record* ray, ray_differential* d, double c1, double k1,
                          double mu, double s);
