// The aiming scale state that the lens update resets through a marginal ray after every change.
#pragma once

#include <cstdint>

extern uint8_t aim_scale_valid;
extern uint8_t wide_cache_invalid;
extern double aim_scale_xx, aim_scale_yy, aim_scale_xy, aim_scale_yx;

// Trace the paraxial-slope marginal ray from the axial object point to the stop, set the stop's
// free aperture from it and the aiming scale factors (1.0 when the ray fails).
void trace_marginal_ray_on_update();

// The aiming scale state without a trace.
void reset_aiming_scale();
