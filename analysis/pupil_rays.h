// The vignetted pupil of the current field point on the reference sphere in image space, and
// the ray through a given point of it: the exit-pupil sampling of the image analyses.
//
// Both routines need the reference ray of the field point traced; they read it and the lens,
// trace their own rays (silently, apertures as the general conditions stand) and change
// nothing but their outputs. Sphere coordinates are x and y of the point where a ray meets the
// reference sphere, measured from the point where the reference ray meets it; in an afocal
// system they are the ray's x and y on the image surface.
#pragma once

// Centre (yc, xc), the larger half extent H and the full extents of the vignetted pupil of
// wavelength index w: four scans inward from the edges of the entrance pupil along the axes
// (the first ray that passes, extrapolated to the full aperture) and 72 rim rays (the left
// scan and the rim are left out, and the x range mirrored, for a lens symmetric about the y-z
// plane and a field point on it). 0, or msg_pupil_edge_without_ray with nothing written.
int pupil_limits(int w, double* yc, double* xc, double* H, double* height, double* width);

// The fractional entrance-pupil coordinates (fy, fx) of the ray of wavelength w that meets the
// reference sphere at (py, px), by a Newton search from ((py - yc)/H, (px - xc)/H) and, when
// that fails, from the pupil centre; g is the amplitude of the ray on the sphere relative to
// the entrance pupil. 0 when found; 1 when not (fy, fx the first guess, g 1).
int trace_pupil_ray(int w, double py, double px, double yc, double xc, double H, double* fy,
                    double* fx, double* g);

// The ends of the pupil's two axes for wavelength w: the rays through the fractional pupil
// points (0, 1), (0, -1), (1, 0) and (-1, 0), or, on a half axis whose end is stopped, its
// outermost ray that passes (found by halving the step between a ray that passes and one that
// does not). ends[i] holds {y, x} of end i in that order: in a focal system the ray's direction
// less its part along the reference ray (the sines of its angles to the reference ray, whose
// largest is the numerical aperture of the real marginal ray), in an afocal one its sphere
// coordinates. False when some half axis lets no ray through.
bool pupil_axis_ends(int w, double ends[4][2]);
