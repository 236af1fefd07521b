// Trace state shared by several routines of the ray trace.
#pragma once

#include <cstdint>

#include "raytrace/ray_record.h"

// Set while the aiming traces the reference ray itself.
extern uint8_t tracing_reference;
// The state the last ray start left on this thread, read by the trace that follows it on the
// same thread; each thread of a parallel trace starts its own rays. They are constinit, so
// other files read them directly, without a call to a thread-local initialisation first.
// Set by the ray start when the differential trace may carry the ray (plain lenses).
extern thread_local constinit uint8_t differential_trace_flag;
// The object values of the start.
extern thread_local constinit double object_distance_reciprocal;
extern thread_local constinit double object_point[3];
extern thread_local constinit double object_normal[3];

// Opening of every surface step, forward or backward: a medium left pending by the last step
// becomes the plain one, and a ray of the two transient kinds goes back to the ordinary kind.
inline void settle_pending_ray_state(ray_record* ray)
{
    if (ray->medium_state == propagation_state::finished) {
        ray->medium_state = 0;
        if (ray->kind == wave_kind::isotropic) ray->medium_entry = 0;
    }
    if (ray->kind == wave_kind::left_crystal ||
        ray->kind == wave_kind::left_crystal_extraordinary) {
        ray->kind = wave_kind::isotropic;
        if (ray->medium_state == 0) ray->medium_entry = 0;
    }
}
