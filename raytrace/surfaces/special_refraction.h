// The turn of a ray at a surface whose special data replace the plain refraction: a grating,
// a diffractive surface, a hologram or a perfect lens, tested in that order.
#pragma once

#include <cstdint>

#include "lens/surface_record.h"

struct ray_record;

// One test for the four kinds, cheap enough for the innermost loop of the plain trace.
inline bool has_special_refraction(const surface_record* s)
{
    return s->gsp != 0.0 ||
           (reinterpret_cast<uintptr_t>(s->diffractive) | reinterpret_cast<uintptr_t>(s->hologram) |
            reinterpret_cast<uintptr_t>(s->profile)) != 0;
}

// Turns the ray standing on the surface (normal, nn and cosi in the ray) by the first of the
// four kinds the surface carries; a failure is stored in err.
void refract_special(const surface_record* s, ray_record* ray);
