// The Wavefront window (commands 1422 and 1423): the wavefront of one wavelength over the
// pupil as a map of one character per spot ray, its value in steps of a contour interval, or
// as an oblique stack of profiles along pupil lines traced ray by ray.
#pragma once

// Handler slot 300: form 0 the number map, others the surface picture.
int wavefront_window();
// The number map of the running command's arguments. 0 or a negative message number.
int wavefront_number_map();
// The surface picture of the running command's arguments: reference (1 best x, y and focus,
// 2 none, else best x and y), profiles along y (0) or x, wavelength number, height scale (0
// the peak-to-valley), focus shift, profiles. 0 or a negative message number.
int wavefront_surface_picture();

// The character of a wavefront k contour intervals from the reference: the digit 0 + k at
// and above it, the letters A, B, .. below it, never past the character range.
char wavefront_character(int k);
