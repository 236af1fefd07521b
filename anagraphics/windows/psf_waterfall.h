// The FFT point-spread waterfall window: the point spread function by FFT drawn as a stack of
// its central rows (or columns) seen obliquely, hidden parts removed; and the picture itself,
// which the point spread function page draws too.
#pragma once

// Handler slot 325 (command 1456). Arguments: rows (1) or columns, all wavelengths, wavelength
// number, FFT grid, pupil samples, normalisation mode (0 one, 1 the central region's largest
// value, 2 argument 6), normalisation value, samples shown, width shown (above 1e-40 it limits
// the samples). 0 or a negative message number.
int psf_waterfall_window();

// The waterfall of the central k samples (k odd) of the N x N grid, heights divided by norm,
// under the heading; all: every wavelength, w the wavelength index; rows: the curves are rows
// of the grid, else columns; heights above ceiling (world units of the picture, whose window
// is -3000..27000 high) are drawn at it. 0, -220, -10, or -9998 after a spline failure was shown.
int psf_waterfall_plot(double** grid, double spacing, double norm, bool all, int w, int N, int k,
                       bool rows, double ceiling = 1e30);
