// The FFT point-spread map window: the central part of the point spread function by FFT as a
// map of coloured or grey cells or as an oblique relief, under the analysis heading, with its
// normalisation, width, peak and centroid written back into its output arguments.
#pragma once

// Handler slot 324 (command 3681). Arguments: picture (0 colour, 1 grey, 2 relief), grid order,
// all wavelengths, wavelength number, FFT grid, pupil samples, normalisation mode (0 the grid's
// largest value, 1 one, 2 argument 7), in/out normalisation, samples shown, in/out width; out:
// peak, its x and y position, the centroid's x and y. 0 or a negative message number.
int psf_map_window();
