// Vector refraction into the medium after a surface, reflection at mirrors and total internal
// reflection where a surface allows it.
#pragma once

struct ray_record;
struct surface_record;

// Turn a ray that stands on the surface (normal, nn and cosi already in the ray).
void refract_or_reflect(const surface_record* s, ray_record* ray);
