// The command language's plots of gridded data in the current graphic window: a contour map
// (levels spaced evenly or taken from an array) and an OpenGL false-colour map.
#pragma once

// contour_plot (given, log, styled, grid, n, lo, hi, levels, legend title): the grid (rows x
// columns, doubles); given 0 spaces n levels from lo to hi, otherwise the levels are the
// first n values of the array levels (at most its length); legend title -1 draws no legend,
// else the legend under that title message (0 none).
int contour_plot_command();
// colour_map_plot (grid, log, lo, hi, palette, smooth, labels): the grid as a flat
// false-colour map inside an OpenGL list whose view leaves room for the scale when labels
// are drawn.
int colour_map_plot_command();
void plot_commands_install();
