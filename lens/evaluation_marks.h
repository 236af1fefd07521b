// Marks that the evaluations above the lens data keep per lens and that a new lens resets:
// they live with the lens so that the reset needs no call upwards.
#pragma once

// Set when the Gaussian beam data of the paraxial code must be computed again.
extern int gaussian_beam_recompute_mark;

// The reference-ray request the ray-trace commands keep for regeneration: the field index,
// five coordinates and a final integer, and which stored reference rays are valid (one mark
// per kind, 0 none). A new lens clears the marks; an import puts the whole request back to
// these starting values.
struct stored_ref_ray_request {
    int field = 0;
    double coordinates[5] = {0.0, 0.0, 0.0, 0.0, 0.0};
    int last = 1;
    int marks[2] = {0, 0};
};
extern stored_ref_ray_request stored_ref_ray_args;
