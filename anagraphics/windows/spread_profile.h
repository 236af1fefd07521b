// The Spread Function profile window (command 1420): two cross-sections of the point spread
// function through the image point, along y and along x, from the spot diagram's rays or the
// direct image-point evaluation; and the heading, frame and axes it shares with the LSF/KED
// window.
#pragma once

// Handler slot 297.
int spread_profile_window();

// The heading and the frame of a profile plot whose x axis runs from -half_width to
// +half_width and whose y axis from 0 to top; leaves the world window on the plot area. mode
// 1 all wavelengths (spot mode), w the wavelength index, kind the curves of the LSF/KED window.
void profile_panel(double half_width, double top, double focus, int command, int mode, int w,
                   int kind, bool direct);
