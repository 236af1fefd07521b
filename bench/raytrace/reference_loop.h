// The yardstick of the batched trace: the plainest structure-of-arrays loop over spherical
// surfaces (transfer, intersection, refraction; no status, no aperture, no path bookkeeping
// beyond the optical path), compiled for the widest vector unit. What the batched kernel does
// on top of it (masks for misses and total reflection, apertures, conics, the chromatic path)
// is what its rate is measured against.
#pragma once

struct reference_surface {
    double c;   // curvature
    double t;   // distance from the previous vertex
    double mu;  // index ratio n1 / n2
    double n;   // index before the surface (optical path)
};

struct reference_columns {
    static constexpr int lanes = 64;
    alignas(64) double x[lanes], y[lanes], z[lanes], k[lanes], l[lanes], m[lanes], pth[lanes];
};

// False when the processor lacks the instruction set the loop is built for.
bool reference_loop_supported();
void reference_loop_trace(reference_columns& b, const reference_surface* s, int count);
// The same loop compiled without fused multiply-adds, as the batched kernel is.
void reference_loop_trace_uncontracted(reference_columns& b, const reference_surface* s, int count);
