// The Wavefront window (commands 1422 and 1423): the wavefront of one wavelength over the
// pupil as a map of one character per spot ray, its value in steps of a contour interval.
#pragma once

// Handler slot 300: form 0 the number map; the surface picture is not built yet.
int wavefront_window();
// The number map of the running command's arguments. 0 or a negative message number.
int wavefront_number_map();

// The character of a wavefront k contour intervals from the reference: the digit 0 + k at
// and above it, the letters A, B, .. below it, never past the character range.
char wavefront_character(int k);
