// The Spot Display window: the current spot diagram as marker symbols in the unit-square plot
// area of the analysis heading, with the Airy disc of the reference wavelength when asked.
#pragma once

// Handler of command 1421 (arguments: point kind, markers, focus shift, scale).
int spot_display_window();

// The largest |x| and |y| of the spot rays at the focus shift, points taken with the kind of
// spot_ray_point; 0 without rays.
double spot_extent(int kind, double focus);
