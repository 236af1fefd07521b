// The stacked-profile picture of a point spread function grid that the spread-function report
// page draws in each of its panels. The picture belongs to the FFT point-spread waterfall
// window; until that window fills this entry the page shows each panel's title, height bar
// and energy curve without the picture.
#pragma once

// (grid, spacing, normalisation, all wavelengths, wavelength index, N, window count k, rows
// 1: the curves are rows of the grid) -> 0 or a failure. Null: no picture.
extern int (*psf_waterfall_plot_entry)(double** grid, double spacing, double normalisation, int all,
                                       int wavelength, int N, int k, int rows);
