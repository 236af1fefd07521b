// The read-out of a traced ray's polarization as an ellipse: intensity, degree of
// polarization, ellipticity, orientation (degrees: 0 along the surface's y direction across
// the ray, 90 along the other) and handedness (+1, -1, or 0 for linear light).
#pragma once

#include "polar/trace/polarization_state.h"

struct ray_record;

struct polarization_ellipse {
    double intensity = 0, degree = 0, ellipticity = 0, orientation = 0, handedness = 0;
};

// The ellipse of a Stokes vector whose x frame vector makes the angle alpha (radians) with
// the reference direction across the ray.
polarization_ellipse ellipse_of_stokes(const double stokes[4], double alpha);

// The ellipse of the ray at its current surface.
polarization_ellipse ray_polarization_ellipse(const polarization_state& st, const ray_record* ray);

// One line of the ray listing: six blanks and the five values (handedness as a signed label).
void print_ray_polarization(const polarization_state& st, const ray_record* ray);
