// What the image-quality tolerancing shares with the diffraction operands that it drives: the
// derivative step rule and the surface-slot count of its cache rows.
#pragma once

// The step of a derivative: the increment when it is not 0; otherwise 1e-9 for a value of
// magnitude up to 1e-6, else 0.001 times the value.
double deriv_step(double increment, double value);

// S: the larger of the image surface number + 1 and the tolerancing's own surface count, set
// by the engines before they build their cache table; rows hold 25 S tolerance slots.
extern int tol_surface_slot_count;
