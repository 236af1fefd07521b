// The trace of the pupil grid of one spot diagram into the spot data set.
#pragma once

// Message numbers of the grid trace.
constexpr int msg_spot_table_full = -2430;     // the ray table is full and cannot grow
constexpr int msg_spot_no_ray = -2431;         // no ray of the grid reached the image
constexpr int msg_spot_sphere_missed = -3170;  // a ray passed outside the reference sphere

// Traces the square grid of cell centres over the entrance pupil of the current field point
// (with the wide-angle aiming: the rings of spot_rings)
// (spot.aperture_divisions, spot.symmetric, spot.polychromatic, spot.reference_wavelength,
// spot.apodise with its widths set by the caller) and stores the rays that reach the image,
// wavelength after wavelength in grid order. The rays of one wavelength go through the
// batched trace on all cores; starts, evaluation and storage run on the calling thread in
// table order, so the spot does not depend on the number of threads.
// 0, msg_spot_table_full (the rays that fitted are kept), msg_spot_no_ray or
// msg_spot_sphere_missed.
int trace_spot_grid();
