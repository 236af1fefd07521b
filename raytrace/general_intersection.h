// Iterative intersection of a ray with the surfaces that have no closed form (aspheres, torics,
// splines, Fresnel facets, user-defined surfaces), and the bracketing fallback.
#pragma once

struct ray_record;
struct surface_record;

// Newton walk along the ray from its current point (the start the dispatch chose) onto the
// surface; c is the working curvature, c2 the second curvature (0 unless toric or biconic), kc
// the conic term. On return the ray stands on the surface with step, normal, nn and cosi set
// and err 0, or err is -3141, or (inside a non-sequential group) +3141 for a point behind the
// ray or off the surface.
void intersect_general_surface(const surface_record* s, ray_record* ray, double c, double c2,
                               double kc);

// Widen [lo, hi] (distances along the ray from its position) until the ray crosses the surface
// between them; 1 when F(lo) and F(hi) have opposite signs, else 0.
int bracket_surface_root(const surface_record* s, const ray_record* ray, double* lo, double* hi);

// Safeguarded Newton-bisection on [lo, hi]: 0 with step, unit normal, nn = 1 and cosi set (the
// position is not moved), or -3141.
int refine_surface_root(const surface_record* s, ray_record* ray, double lo, double hi,
                        double tolerance);
