// The polished side wall of a rod: the glass after a surface with the rod flag is bounded by a
// cylinder (the aperture radius, or the surface's one transmitting ellipse), where a ray may
// leave by refraction or be totally reflected back before it reaches the next surface.
#pragma once

#include <cstdint>

struct ray_record;

// Rod states (ray_record::rod_state).
namespace rod_phase {
enum : int16_t {
    none = 0,      // no wall event pending
    crossed = -1,  // the ray has just crossed the rod surface
    inside = 1,    // inside the rod, the wall is traced
    left = 2,      // the ray left the rod through the wall
};
}  // namespace rod_phase

// One wall event of the ray inside the rod that begins at its current surface. A nonzero
// rod_state afterwards means a wall event took place and the step is done for now.
void rod_wall_step(ray_record* ray);
