// The pupil function's rays of one traced block, column by column: each ray's point on the
// reference sphere (or the plane of an afocal image), its phase and its amplitude, worked out
// for all rays of the block in loops that the compiler turns into vector code. Each value is
// formed with the operations, in the order, of the single-ray evaluation, so that every
// instruction set gives the same bits.
#pragma once

#include "raytrace/batch_kernel.h"

// What the rays of a block bring, column by column: ray i's values are x[i], y[i], ...
struct pupil_ray_view {
    const double *x, *y, *z;  // position at the image
    const double *k, *l, *m;  // direction cosines
    const double* opd;        // path difference
    const double* wgt;        // ray weight; null when every ray keeps its start weight of 1
    const double* eff;        // product of diffraction efficiencies; null when all are 1
    const double* a;          // amplitude factor of the grid point
};

// The reference ray and the settings the evaluation reads, taken once per pupil function.
struct pupil_ray_constants {
    double c[3], d[3];  // reference ray at the image: point and direction
    double v[3];        // vertex of the reference sphere, c - R d
    double R;           // reference-sphere radius
    double n_image;     // image-space index
    double defocus;     // focus shift along the reference ray
    double sphere_a;    // coefficient of the shift's sphere term
    double k;           // phase per unit of path
    bool focal;         // not afocal
    bool shift;         // a focus shift is applied (focal only)
    bool sphere_term;   // the shift by the sphere term (wrsp on), else by the directions
    bool dde;           // diffraction efficiencies enter (sdde)
};

// What the evaluation gives of each ray.
struct pupil_ray_columns {
    double X[batch::lanes], Y[batch::lanes];  // point on the sphere relative to its vertex
    double phase[batch::lanes];               // path difference times k, not reduced
    double amplitude[batch::lanes];
    double valued[batch::lanes];  // 0 for a ray of negative weight, whose grid value stays 0
    double beside[batch::lanes];  // 1: the ray's line passed beside the reference sphere
};

// Evaluates the first count rays of in into out (which shares no memory with in). A line that
// passes beside the reference sphere is taken at its closest approach.
void pupil_ray_values(const pupil_ray_view& in, int count, const pupil_ray_constants& c,
                      pupil_ray_columns& out);
