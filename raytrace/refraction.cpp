/*
 * Out-of-line entry to the inline refraction, for callers outside the surface dispatch.
 */
#include "raytrace/refraction.h"

#include "raytrace/refraction_inline.h"

void refract_or_reflect(const surface_record* s, ray_record* ray)
{
    refract_or_reflect_inline(s, ray);
}
