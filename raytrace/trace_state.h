// Trace state shared by several routines of the ray trace (one computation thread).
#pragma once

#include <cstdint>

// Set while the aiming traces the reference ray itself.
extern uint8_t tracing_reference;
// Set by the ray start when the differential trace may carry the ray (plain lenses).
extern uint8_t differential_trace_flag;
// The lens-wide object values written by the ray start.
extern double object_distance_reciprocal;
extern double object_point[3];
extern double object_normal[3];
