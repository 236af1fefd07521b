// Two-dimensional intensity maps: a square grid of image intensities from the spot diagram,
// in the image plane or in a plane through focus, kept with its geometry and extremes for the
// contour and surface pictures drawn from it later.
#pragma once

#include <cstddef>
#include <vector>
#include "defs/intensity_maps.h"

// Command numbers of the intensity maps.
namespace map_command {
enum : int {
    spot_map = cmd::spot_intensity_map,
    direct_map = cmd::direct_intensity_map,
    fft_map = cmd::fft_intensity_map,
    draw_levels = cmd::map_draw_levels,
    draw_given = cmd::map_draw_given_levels,
    compute_window = cmd::map_compute_window,
    draw_window = cmd::map_draw_window,
};
}

constexpr int msg_map_heading_spot[3] = {-2357, -2358, -2359};
constexpr int msg_map_heading_direct[3] = {-2360, -2361, -2362};

constexpr int map_min_side = 2, map_max_side = 2048;

// The one map of the program. The grid is empty when there is no valid map.
struct intensity_map_record {
    double lateral_factor = 1.0;  // lens units per normalised lateral unit
    double axial_factor = 1.0;    // lens units per normalised axial unit
    double maximum = -1e20, minimum = 1e20;
    double half_width = 0;  // H, normalised units when normalised
    double focus = 0;
    int wavelength = 0;  // 0-based, or max_wavelengths() + 1 for all
    int n = 0;           // samples per side
    double x_shift = 0, y_shift = 0;
    int mode = 0;  // 0 x-y plane; 1 y-focus plane at x; 2 x-focus plane at y
    bool normalised = false;
    std::vector<double> grid;  // n x n, row j column i at grid[j * n + i]
    double at(int j, int i) const { return grid[std::size_t(j) * std::size_t(n) + std::size_t(i)]; }
};
extern intensity_map_record intensity_map;
// Threads of the map's rows; 0 the program's default (benchmarks set it).
extern int intensity_map_threads;

// Drops the grid and clears the valid flag.
void intensity_map_clear();
// The factors of an Airy radius (lens units) at wavelength lambda_um, image index n_img and
// lens unit unit_mm: lens units per normalised lateral and axial unit.
void map_factors(double airy_radius, double lambda_um, double n_img, double unit_mm,
                 double* lateral, double* axial);

// What a map from the spot diagram samples: mode, normalised units (modes 1 and 2), all
// wavelengths or the wavelength number (0 the reference), the full side (0 automatic), the
// samples per side, the focus shift and the fixed coordinate of modes 1 and 2.
struct spot_map_request {
    int mode = 0;
    bool normalised = false, all = false;
    int wavelength_number = 0;
    double side = 0;
    int n = 21;
    double focus = 0, fixed = 0;
};
// The map of a valid spot diagram with its report: 0, -10, -9998 (reported), or 0 with no map
// when the user stopped it.
int spot_map_compute(const spot_map_request& q);

// The map commands: 0, -220, -10, -9998 or the failure of the data they need.
int spot_intensity_map();
int fft_intensity_map();
int direct_intensity_map();
int map_compute_window_cmd();
