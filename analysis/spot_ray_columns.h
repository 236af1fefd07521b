// The image evaluation of the spot rays of one block, column by column: what the grid trace
// stores of each ray (its place relative to the reference ray, path difference, reference-sphere
// crossing), worked out for all rays of the block in loops that the compiler turns into vector
// code. Each value is formed with the operations, in the order, of the single-ray evaluation
// (ray_image_relative_eval, then the crossing of reference_sphere_crossing), so that every
// instruction set gives the same bits.
#pragma once

#include <cstdint>

#include "raytrace/batch_kernel.h"

// What the rays of a block that reached the image bring, in the image frame of the reference
// ray, column by column: ray i's values are x[i], y[i], ...
struct spot_image_view {
    const double *x, *y, *z;   // position at the image
    const double *k, *l, *m;   // direction cosines
    const double *pth, *step;  // optical path and last step
    const double* n;           // index before the image at the ray's wavelength (1 if none)
    const double* wgt;         // ray weight
    const double* eff;         // product of diffraction efficiencies
    const double* g;           // amplitude factor of the pupil mapping
};

// The same values gathered into columns of their own.
struct spot_image_columns {
    double x[batch::lanes], y[batch::lanes], z[batch::lanes];
    double k[batch::lanes], l[batch::lanes], m[batch::lanes];
    double pth[batch::lanes], step[batch::lanes];
    double n[batch::lanes];
    double wgt[batch::lanes];
    double eff[batch::lanes];
    double g[batch::lanes];
    spot_image_view view() const { return {x, y, z, k, l, m, pth, step, n, wgt, eff, g}; }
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

// What the evaluation of a block reports of its rays.
constexpr int spot_ray_beside_sphere = 1;   // a ray passed beside the reference sphere
constexpr int spot_ray_outside_sphere = 2;  // a ray ended outside it

// Evaluates the first count rays of in into out (which shares no memory with in); returns the
// spot_ray_ flags of the rays.
int evaluate_spot_columns(const spot_image_view& in, int count, const spot_eval_constants& c,
                          spot_eval_columns& out);
inline int evaluate_spot_columns(const spot_image_columns& in, int count,
                                 const spot_eval_constants& c, spot_eval_columns& out)
{
    return evaluate_spot_columns(in.view(), count, c, out);
}

// The path differences alone of the first count rays of in (x, y, z, k, l, m, pth and n read),
// as evaluate_spot_columns forms them, with outside[i] 1 where a ray's image point lies outside
// the reference sphere; returns 1 when a ray did, else 0.
int spot_path_differences(const spot_image_view& in, int count, const spot_eval_constants& c,
                          double* opd, double* outside);

// Whether each of the first count rays of a traced block reached the image surface in the
// kernel's columns, without error.
bool spot_block_at_image(const batch::ray_columns& b, int count, int image_surface);

struct spot_ray_sums;
// Adds the first count rays of e (amplitudes with their apodisation) to sums; the lanes up to
// the next multiple of eight are overwritten. dde: the diffraction-efficiency amplitudes weigh
// the moments. The grid extent is left to the caller.
void sum_spot_columns(spot_eval_columns& e, int count, bool dde, spot_ray_sums& sums);

struct spot_ray_record;
// Writes the first count rays of e as the table's records from `to` on: ray j's values from the
// columns, its grid sample from grid_words[j] (grid_x in the low half, grid_y in the high half,
// as the record holds the two), the wavelength w, the padding after it zero. Nothing after the
// count-th record is touched.
void write_spot_records(const spot_eval_columns& e, const int64_t* grid_words, int w, int count,
                        spot_ray_record* to);
