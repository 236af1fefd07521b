// The channels of a drawn lens array: one frame per channel (its centre on the array's first
// surface and its rotation), in the form the ray trace gives a ray inside a channel, so that
// the drawing carries the array's surfaces into each channel with ray_point_to_global.
#pragma once

#include <vector>

#include "raytrace/ray_record.h"

struct surface_record;

// True when surface s starts a lens array whose record asks for its channels to be drawn.
bool drawn_array_start(int s);
// The surface that ends the array that s starts (s itself when no end follows).
int drawn_array_end(int s);
// The half sizes of the grid of the array that starts at surface r: the larger magnitudes of
// the x and of the y limits of its single clear edge, else |ap| for both.
void array_half_sizes(const surface_record& r, double* ax, double* ay);
// The frames of the channels of the array that s starts: a regular grid (type 1) within the
// array's clear edge or aperture radius, turned to the surface normal at each centre, or the
// listed channels that are switched on (type 2) with their tilts; channels whose centre the
// special apertures block are left out. Other types give none.
std::vector<ray_record> lens_array_channel_frames(int s);
// A direction of surface t carried through the channel frame into global coordinates.
void channel_dir_to_global(const ray_record& frame, const double* local, int t, double* out);
