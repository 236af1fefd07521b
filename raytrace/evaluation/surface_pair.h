// A solved surface pair: two neighbouring surfaces whose profiles are integrated along the
// axial pencil so that every ray from the object point leaves the pair along its image-side
// ray through the axial image point, and the trace of a ray between any two surfaces.
#pragma once

struct ray_record;

// Profiles of surfaces n and n+1 from the lens's pair record. 0; -10 when memory runs out;
// -3611 for a profile that is not monotonic; -9998 with the message formatted when a ray fails
// (its status with the surface it reached), the corrector does not converge, the point count is
// below 4 or the pair does not lie between the object and the image surface. Only a success
// changes the surfaces: their aspheric records are freed, their profiles hold the points and
// their curvatures the vertex estimate.
int ode_surface_pair(int n);

// Trace the ray from its point (x, y, z; z 0 means on the surface) and direction in the frame
// of surface a to surface b, backwards when b < a; err tells the outcome.
void trace_between_surfaces(ray_record* ray, int a, int b);

// Rays traced per derivative evaluation of the last computed pair (the pencil's cost).
extern int ode_pair_rays_per_evaluation;
