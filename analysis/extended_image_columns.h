// The pupil function's rays of one traced block, column by column: each ray's point on the
// reference sphere (or the plane of an afocal image), its phase and its amplitude, worked out
// for all rays of the block in loops that the compiler turns into vector code. Each value is
// formed with the operations, in the order, of the single-ray evaluation, so that every
// instruction set gives the same bits.
#pragma once

#include <algorithm>

#include "raytrace/batch_kernel.h"

// What the rays of a block bring, column by column: ray i's values are x[i], y[i], ...
struct pupil_ray_view {
    const double *x, *y, *z;  // position at the image
    const double *k, *l, *m;  // direction cosines
    const double* opd;        // path difference
    const double* wgt;        // ray weight; null when every ray keeps its start weight of 1
    const double* eff;        // product of diffraction efficiencies; null when all are 1
    const double* a;          // amplitude factor of the grid point
    const double* xy;         // the grid point's pupil point, as (fx, fy) pairs
    const double* ok;         // 1 for a ray that reached the image, 0 for one that did not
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

// The extents of the rays that reached the image (their pupil points and their points on the
// sphere), and whether one of them passed beside the reference sphere.
struct pupil_ray_extent {
    double fx_max = -1e20, fy_max = -1e20, X_max = -1e20, Y_max = -1e20;
    double fx_min = 1e20, fy_min = 1e20, X_min = 1e20, Y_min = 1e20;
    bool missed = false;

    // Widens this extent by e.
    void add(const pupil_ray_extent& e)
    {
        missed = missed || e.missed;
        fx_max = std::max(fx_max, e.fx_max);
        fx_min = std::min(fx_min, e.fx_min);
        fy_max = std::max(fy_max, e.fy_max);
        fy_min = std::min(fy_min, e.fy_min);
        X_max = std::max(X_max, e.X_max);
        X_min = std::min(X_min, e.X_min);
        Y_max = std::max(Y_max, e.Y_max);
        Y_min = std::min(Y_min, e.Y_min);
    }
};

// What the evaluation gives of each ray, and its working columns.
struct pupil_ray_columns {
    double re[batch::lanes], im[batch::lanes];  // the grid value
    double valued[batch::lanes];  // 1 where the grid value is set: the ray reached the image
                                  // and its weight is not negative (else the value stays 0)
    double X[batch::lanes], Y[batch::lanes];  // point on the sphere relative to its vertex
    double phase[batch::lanes];               // path difference times k, not reduced
    double amplitude[batch::lanes], beside[batch::lanes];
    double sines[batch::lanes], cosines[batch::lanes];
    double fx[batch::lanes], fy[batch::lanes], use[batch::lanes];
};

// Evaluates the first count rays of in into out (which shares no memory with in), and widens
// e by those that reached the image. A line that passes beside the reference sphere is taken
// at its closest approach.
void pupil_ray_values(const pupil_ray_view& in, int count, const pupil_ray_constants& c,
                      pupil_ray_columns& out, pupil_ray_extent& e);
