// Connects the lens update to the ray trace. vk_raytrace links vk_lens, so the lens library
// cannot name ray-trace functions; a program (or test) that links vk_raytrace includes this
// header in one place and calls lens_update_use_ray_trace() once at start-up.
#pragma once

#include "lens/update.h"
#include "raytrace/aiming_scale.h"
#include "raytrace/evaluation/surface_pair.h"
#include "raytrace/geometry/geometry_commands.h"
#include "raytrace/geometry/global_coords.h"
#include "raytrace/geometry/sag_normal.h"
#include "raytrace/trace_plan.h"

inline void lens_update_use_ray_trace()
{
    lens_update_service.surface_sag = [](const surface_record* s, double x, double y, double* z) {
        sag_normal_result r{};
        surface_sag_normal(s, x, y, &r);
        *z = r.z;
        return r.outside ? 1 : 0;
    };
    lens_update_service.compute_global_coordinates = compute_global_coordinates;
    lens_update_service.trace_marginal_ray_on_update = trace_marginal_ray_on_update;
    lens_update_service.surface_decenter_tilt_from_global = surface_decenter_tilt_from_global;
    lens_update_service.invalidate_trace_plans = trace_plan_invalidate;
    lens_update_service.ode_surface_pair = ode_surface_pair;
    lens_update_service.distance_between_surface_points = [](int s1, int s2, double y1, double y2,
                                                             double x1, double x2, double* sag1,
                                                             double* sag2, double* distance) {
        double dx, dy, dz;
        return distance_between_surface_points(s1, s2, y1, y2, x1, x2, sag1, sag2, &dx, &dy, &dz,
                                               distance);
    };
}
