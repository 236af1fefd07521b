// The paraxial values of the current lens that the status bar shows, by field kind.
#pragma once

// Field kinds 13 focal length, 14 F-number (0.5 / numerical aperture, 1e40 without one),
// 15 image-space numerical aperture, 16 lateral and 17 angular magnification, 18 Gaussian
// image height, 19 Petzval radius, 20 Lagrange invariant, 25 entrance pupil radius, 26
// distance from surface 1 to the entrance pupil, 27 exit pupil radius, 28 distance from the
// last surface to the exit pupil; at the current wavelength. False for another kind, without
// a lens, and for the focal values (13-16, 18) of an afocal lens.
bool paraxial_status_value(int kind, double* value);
// The last surface before the image.
int paraxial_status_last_surface();
