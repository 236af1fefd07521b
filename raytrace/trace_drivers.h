// Entry points that trace one ray from the object to the image surface.
#pragma once

struct ray_record;

// Start the ray at the object, carry it to the image surface and evaluate it by its mode.
void trace_ray_to_image(ray_record* ray);
// The same with an explicit reference record in place of reference_ray.
void trace_ray_to_image_ex(ray_record* ray, const ray_record* ref);
// Carry a ray that already stands at its start (for instance after start_ray_explicit) to the
// image surface; no evaluation.
void trace_ray_from_start(ray_record* ray, const ray_record* ref);
