// The lens's polarization parameters: their defaults, and the record made on first need.
// The defaults are inline so that every layer that makes the record (lens entry, the
// condition listing, the trace) fills it alike from this one place.
#pragma once

#include "lens/condition_records.h"

// Degree 1, linear along the y vector of the chief-ray frame, every switch off but the one
// that keeps the field as projected onto a ray.
inline void polarization_params_defaults(polarization_params_record& p)
{
    p = polarization_params_record{};
    p.pzdp = 1.0;  // degree of polarization
    p.pzer = 0.0;  // axis ratio: linear
    p.pzea = 0.0;  // orientation: along the y vector
    p.pzlh = 0;    // handedness not reversed
    p.pzmf = 0;    // no default coating
    p.pzrt = 0;    // polarization not traced
    p.pzit = 0;    // media without absorption
    p.pzdi = 1;    // keep the projection at the start of a ray
}

// The lens's record, made with its defaults when it does not exist yet; null when it cannot
// be allocated.
polarization_params_record* polarization_params_ensure();
