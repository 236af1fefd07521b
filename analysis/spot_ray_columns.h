// The image evaluation of the spot rays of one block, column by column: what the grid trace
// stores of each ray (its place relative to the reference ray, path difference, reference-sphere
// crossing), worked out for all rays of the block in loops that the compiler turns into vector
// code. Each value is formed with the operations, in the order, of the single-ray evaluation
// (ray_image_relative_eval, then the crossing of reference_sphere_crossing), so that every
// instruction set gives the same bits.
#pragma once

#include "raytrace/batch_kernel.h"

// What the rays of a block that reached the image bring, in the image frame of the reference ray.
struct spot_image_columns {
    double x[batch::lanes], y[batch::lanes], z[batch::lanes];  // position at the image
    double k[batch::lanes], l[batch::lanes], m[batch::lanes];  // direction cosines
    double pth[batch::lanes], step[batch::lanes];              // optical path and last step
    double n[batch::lanes];    // index before the image at the ray's wavelength (1 if none)
    double wgt[batch::lanes];  // ray weight
    double eff[batch::lanes];  // product of diffraction efficiencies
    double g[batch::lanes];    // amplitude factor of the pupil mapping
};

// The values stored for each ray.
struct spot_eval_columns {
    double dx[batch::lanes], dy[batch::lanes], dz[batch::lanes];  // ray minus reference ray
    double xs[batch::lanes], ys[batch::lanes];                    // tangent differences
    double opd[batch::lanes];
    double amplitude[batch::lanes], transmission[batch::lanes];  // apodisation not applied
    double path_to_last_surface[batch::lanes];
    double sphere_x[batch::lanes], sphere_y[batch::lanes], sphere_z[batch::lanes];
    double opd_dx[batch::lanes], opd_dy[batch::lanes], opd_dz[batch::lanes];
    double outside[batch::lanes];  // 1: the image point lies outside the reference sphere
    double beside[batch::lanes];   // 1: the line passes beside the reference sphere (wrsp on)
};

// The reference ray and the lens settings the evaluation reads, taken once per grid.
struct spot_eval_constants {
    double c[3], d[3];  // reference ray at the image: point and direction
    double pth;         // its optical path
    double rs;          // reference-sphere radius
    double v[3];        // sphere vertex c - rs d
    double a_w;         // amplitude of the wavelength
    bool focal;         // not afocal
    bool wrsp;          // the reference sphere is on
    bool transmission;  // diffraction efficiencies enter (sdde)
};

// The constants of the current reference ray and lens, for rays of wavelength weight weight_w.
spot_eval_constants spot_eval_constants_now(double weight_w);

// Evaluates the first count rays of in into out.
void evaluate_spot_columns(const spot_image_columns& in, int count, const spot_eval_constants& c,
                           spot_eval_columns& out);

struct spot_ray_sums;
// Adds the first count rays of e (amplitudes with their apodisation) to sums; the lanes up to
// the next multiple of eight are overwritten. dde: the diffraction-efficiency amplitudes weigh
// the moments. The grid extent is left to the caller.
void sum_spot_columns(spot_eval_columns& e, int count, bool dde, spot_ray_sums& sums);
