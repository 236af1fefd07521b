// The reference ray of a diffraction cache row and the reductions of its traced grid: the
// row's own copy of what the aiming does for the program's reference ray, so that rows of many
// field points coexist.
#pragma once

#include <climits>
#include <cstdint>
#include <vector>

#include "raytrace/image_eval.h"
#include "raytrace/ray_record.h"

struct grid_point;

// Aims and traces the row's reference ray for the object point (ox, oy, oz) and the pupil
// target (px, py) at wavelength w, with its reference sphere, image frame and, with the
// rim-ray aiming, the unvignetted pupil of every wavelength. The ray's status (0, a ray-trace
// code, -3147, -3194) or -10.
int reference_ray_setup(int row, double ox, double oy, double oz, double px, double py, int w,
                        int field_point);
// reference_ray_setup for the row's field point f of the optimiser's field-point table, with
// its object point and stop target; -2, the field point missing or undefined, else its result.
int field_point_reference_setup(int row, int f);

// A row's reference ray with what it owns (the pupil bounds of every wavelength and the image
// frame), kept while the ray is aimed again in a lens changed for a moment and put back, with
// those contents, when the keeper goes.
class row_reference_kept {
public:
    explicit row_reference_kept(int row);
    ~row_reference_kept();
    row_reference_kept(const row_reference_kept&) = delete;
    row_reference_kept& operator=(const row_reference_kept&) = delete;

private:
    int row_;
    ray_record ray_;
    std::vector<double> bounds_;
    image_frame_record frame_{};
};

// The per-wavelength fit sums of the row's grid.
void wavelength_fit_sums_build(int row);
// The cut-off frequencies and grid half widths of every wavelength with points.
void pupil_extent_measure(int row);

// What the fit sums and the pupil extents of one wavelength are made of, taken point by point in
// the order the points are stored: the same sums in the same order wherever they are taken.
struct grid_point_sums {
    double fit[11] = {};  // o, a, b, c, a^2, b^2, a b, a c, c b, a o, b o (a, b, c: dir_diff)
    int imin = INT_MAX, imax = INT_MIN, jmin = INT_MAX, jmax = INT_MIN;
    double xmin = 1e300, xmax = -1e300, ymin = 1e300, ymax = -1e300;
    int count = 0;
};

// The turn of a tilted image plane about its vertex that the extents are measured in (cosine c,
// sine s).
struct image_turn {
    bool tilted = false;
    double c = 1.0, s = 0.0;
};

// The turn of row's image, with the global frames brought up to date first.
image_turn image_turn_of(int row);

// The sums come in parts that share no sum, so that each can be taken on a thread of its own:
// o, a, b, c; a^2, b^2, a b; a c, c b, a o, b o; the extents with the count of points.
constexpr int grid_sums_parts = 4;

// Takes the points pts[0 .. n) into part `part` of the sums of their wavelength, in order; with
// keep given, only those whose keep byte is set.
void grid_point_sums_add(grid_point_sums& g, const grid_point* pts, const uint8_t* keep, int n,
                         const image_turn& turn, int part);

// The cut-off frequencies along x and y of wavelength w of row r whose points' extents are
// those of g.
struct diffraction_cache_record;
void grid_cutoff_frequencies(const diffraction_cache_record& r, int w, const grid_point_sums& g,
                             double* fx, double* fy);

// The fit sums and the extents of every wavelength (both of the above, as they would leave the
// row one after the other): from each[w] for every wavelength when each is given (sums over
// the row's points as they are stored), else in one pass over the threads.
void grid_reductions_build(int row, const grid_point_sums* each = nullptr);
// The refractive index of the image space at wavelength w, by magnitude.
double image_space_index(int w);
