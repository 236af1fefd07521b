/*
 * Moves a ray from surface to surface until it stands on the image surface or its err becomes
 * nonzero, then evaluates it by its mode. The start must come first, because it sets the
 * differential flag that chooses the stepping loop.
 */
#include "raytrace/trace_drivers.h"

#include "lens/surface_record.h"
#include "raytrace/image_eval.h"
#include "raytrace/ray_record.h"
#include "raytrace/ray_start.h"
#include "raytrace/surface_step.h"
#include "raytrace/trace_state.h"

void trace_ray_from_start(ray_record* ray, const ray_record* ref)
{
    while (ray->err == 0 && ray->sfc < lens.imsnbr) trace_to_next_surface(ray, ref);
}

void trace_ray_to_image_ex(ray_record* ray, const ray_record* ref)
{
    start_ray_at_object(ray, ref);
    const int mode = ray->mode;
    if ((mode == trace_mode::reference || mode == trace_mode::reference_derivatives ||
         mode == trace_mode::reference_aimed) &&
        differential_trace_flag) {
        // Plain lens: the differentials travel with the ray and the step writes the results.
        while (ray->err == 0 && ray->sfc < lens.imsnbr) differential_surface_step(ray);
        return;
    }
    trace_ray_from_start(ray, ref);
    // A ray that failed on the way is returned with its err and gets no image evaluation.
    if (ray->err != 0) return;
    switch (ray->mode) {
    case trace_mode::reference:
    case trace_mode::reference_derivatives:
    case trace_mode::reference_aimed: ray_image_focus_eval(ray, ref); break;
    case trace_mode::relative:
    case trace_mode::spot:
    case trace_mode::operand: ray_image_relative_eval(ray, 1); break;
    // Other modes end with the ray on the image surface and no evaluation.
    default: break;
    }
}

void trace_ray_to_image(ray_record* ray) { trace_ray_to_image_ex(ray, nullptr); }
