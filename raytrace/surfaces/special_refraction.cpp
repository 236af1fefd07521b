/*
 * Sends the ray to the tracer of the first special kind the surface carries; a surface with none
 * leaves the ray unchanged.
 */
#include "raytrace/surfaces/special_refraction.h"

#include "raytrace/surfaces/doe.h"
#include "raytrace/surfaces/grating.h"
#include "raytrace/surfaces/hologram.h"
#include "raytrace/surfaces/perfect_lens.h"

void refract_special(const surface_record* s, ray_record* ray)
{
    if (s->gsp != 0.0) grating_trace(s, ray);
    else if (s->diffractive) doe_trace(s, ray);
    else if (s->hologram) hoe_trace(s, ray);
    else if (s->profile) perfect_lens_trace(s, ray);
}
