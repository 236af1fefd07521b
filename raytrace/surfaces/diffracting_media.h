// The media on the two sides of a diffracting or perfect-lens surface: the medium the ray
// goes into (the group side inside a non-sequential group, the medium surface of the trace
// order in the backward trace) and the two indices at the ray's wavelength.
#pragma once

#include "lens/surface_record.h"
#include "raytrace/ray_record.h"

struct side_media {
    int kind;             // medium kind after the surface (medium_kind)
    const double* index;  // index array of the new medium
    const void* medium;   // its medium record
    double n_in, n_out;   // indices before and after the surface at the ray's wavelength
};

// Chooses the new medium and the two indices; the ray is not changed.
side_media diffracting_media(const surface_record* s, const ray_record* ray);
