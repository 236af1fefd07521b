// The graphic window of the extended-object image: the image profiles of the bar target along
// y and along x (analysis/extended_image.h) as spline curves with markers over the outline of
// the ideal bars, in a tick-marked frame under a heading that names the kind of imaging.
#pragma once

// The handler: the running command's arguments are the polychromatic flag, the wavelength
// number and the focus shift; command 1433 draws the incoherent image, any other the
// partially coherent one. 0, -220 (locked), -10, or the failure of the reference ray.
int extended_image_window();

// The picture; 0, -10, or the failure of the image curve's spline.
int extended_image_plot();

// The ideal bar target of the image-evaluation parameters in plot coordinates, for the plot's
// half width X and value range Y.
void bar_object_outline(double X, double Y);

// The value range of the plot for a peak: the first of 1.2, 1.4, .., 2.2 that holds it, else
// 2.4.
double extended_image_value_range(double peak);

// The marker rule of a curve of n samples: sample i carries a marker every n / 4 samples from
// `offset`; below 4 samples, every sample.
bool extended_image_marker_at(int i, int n, int offset);
