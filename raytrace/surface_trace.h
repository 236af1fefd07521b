// Carrying one ray across one surface: into the surface frame, intersection, optical path,
// apertures and the turn of the direction.
#pragma once

#include <cstdint>

struct ray_record;
struct surface_record;

// Set by the group walk around a call whose ray is already in the member's local frame.
extern uint8_t skip_member_decentre;

// On entry the ray is in the frame of the surface's vertex before the surface's own decentre and
// tilt; on return it is in the surface's local frame, on the surface, with its direction after
// the surface, or err holds a code. ref replaces reference_ray for the exit-pupil map.
void trace_surface(const surface_record* s, ray_record* ray, const ray_record* ref);

// The refraction half of the dispatch for a ray already standing on the surface.
void refract_at_surface(const surface_record* s, ray_record* ray);
