// Starting a ray at the object surface.
#pragma once

struct ray_record;

// The common start: object point from the fractional object coordinates, the ray aimed at the
// paraxial target on the tangent plane of surface 1 and started there, with its optical path
// referred to the sphere about the object point through the vertex of surface 1.
void start_ray_at_object(ray_record* ray, const ray_record* ref);

// Start from an absolute object-side position (fbx, fby, fbz) and direction (fx, fy, ep_y).
void start_ray_explicit(ray_record* ray);
