// Contour maps of a function sampled on a regular nx x ny grid (row i holds ny samples),
// drawn into the current graphic window. Levels are found by marching over the cells with
// bilinear interpolation; the segments of a level are joined into polylines and drawn as
// smooth curves. Samples of magnitude 1e20 or more leave holes.
#pragma once

#include <cstdint>
#include <vector>

struct contour_point {
    double x = 0, y = 0;
};

// One polyline of a level; closed when its first and last points are the same crossing.
struct contour_polyline {
    std::vector<contour_point> points;
    bool closed = false;
};

// 0; msg_map_grid_size for a grid below 2 x 2 or one whose cells overflow the counts; -10 when
// the arrays cannot be allocated.
int gr_surface_plot(const double* const* rows, int nx, int ny, int n_levels, double z_min,
                    double z_max, int log_scale, int styled, int legend, int title_message,
                    int given_levels, const double* levels);

// The polylines of one level in plot coordinates (the longer axis spans -1..1);
// msg_map_grid_size for a grid that cannot be marched.
int contour_level_polylines(const double* const* rows, int nx, int ny, double level,
                            double tolerance, int log_scale, std::vector<contour_polyline>* out);

// The segments of one bilinear cell (corners c1 at (0, 0), c2 at (1, 0), c3 at (0, 1), c4
// at (1, 1)) as (u0, v0, u1, v1) in cell units.
struct contour_cell_segment {
    double u0, v0, u1, v1;
};
std::vector<contour_cell_segment> contour_cell_segments(double c1, double c2, double c3, double c4,
                                                        double level, double tolerance);

// Draws one polyline as the contour map draws it: pen (|k| mod 8) + 1, line style |k| when
// styled.
void contour_draw_polyline(const std::vector<contour_point>& p, int k, int styled);
