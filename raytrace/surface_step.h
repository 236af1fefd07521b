// One step of a ray: from the surface it stands at to the next surface it meets.
#pragma once

struct ray_record;

// Advance the ray by one surface (following skip links, returns, bends and lens-array channels).
// ref replaces reference_ray for the entrance-pupil map and is passed to the surface dispatch.
void trace_to_next_surface(ray_record* ray, const ray_record* ref);
