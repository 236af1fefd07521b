// The wavefront map (command 3920): the wavefront of one wavelength sampled on an n x n pupil
// grid, drawn as a colour map, an oblique relief or an interferogram of fringes, its extremes,
// RMS, reference shift and focus returned in output arguments, and on request the grid
// written as an interferogram file (".int") into the interferogram folder.
#pragma once

#include <string>

// Handler slot 299.
int wavefront_int_export();

// The points across the grid for the count asked: even, at least 2, and at most 2048 (a
// larger count is named with the count used).
int wavefront_grid_points(int asked);

// The power of two (up to 2^15) that scales a grid of peak magnitude m into the file's
// integers: the largest with SSZ m below the no-data value 65535.
int interferogram_scale_size(double m);

// The interferogram file's text of an n x n grid (1e20 no data) of values in lens units,
// written in the display unit s (waves per lens unit, or 1) at wavelength lambda.
std::string interferogram_text(int n, double** grid, double s, double lambda);
