// Energy distributions of the current spot diagram: the geometric encircled or ensquared
// energy of the ray intercepts, and the diffraction encircled energy of the point intensity
// sampled on a square around a centre.
#pragma once

#include <vector>
#include "defs/spot_energy.h"

constexpr int cmd_geometric_encircled = cmd::encircled_energy;  // 1378 lists the ensquared energy
constexpr int max_energy_steps = 10000;
constexpr int max_energy_samples = 2048;  // samples per side of the diffraction square

// The radius (circular) or full width (square) that holds each fraction 1/n, 2/n, .. 1 of
// the geometric energy at focus shift s; radii[0] = 0. Print lists the table. The sorted ray
// radii (half widths for the square) and their cumulative weights come back in ray_radii and
// ray_weights when asked, N + 1 entries each from (0, 0).
int geometric_energy_distribution(bool print, int n, bool circular, double s,
                                  std::vector<double>* radii,
                                  std::vector<double>* ray_radii = nullptr,
                                  std::vector<double>* ray_weights = nullptr);

// What a sampled square held: the fraction of the image's energy inside it, the distance at
// which the ray grid's images repeat (1e30 for none) and the centre it was taken about.
struct energy_square_fit {
    double held = 0.0, period = 1e30, centre_x = 0.0, centre_y = 0.0;
};

// What a diffraction encircled energy samples: the point intensity on n x n cells of a square
// of side diameter about a centre, at a focus shift.
struct diffraction_energy_request {
    bool print = false;         // list the table
    int centre = 0;             // 0 the given point (x0, y0), 1 the same, 2 the intensity centroid
    double diameter = 0.0;      // the square's side
    int n = 0;                  // cells per side (even); the circles step by diameter / n
    int k = 0;                  // wavelength index, the polychromatic index for all wavelengths
    double x0 = 0.0, y0 = 0.0;  // the given centre
    double s = 0.0;             // focus shift
};

// The cumulative fraction of the image's energy inside the circles of radius k h (k = 0 ..
// n/2, h = diameter / n) about the request's centre. The whole energy is that of the pupil,
// the point intensity integrated over one period of the ray lattice's images (for rays on no
// lattice, the energy inside the square). 0, or msg_dark_square when nothing is lit.
int diffraction_encircled_energy(const diffraction_energy_request& request,
                                 std::vector<double>* energies);
// The same; fit receives what the square held.
int diffraction_encircled_energy_fit(const diffraction_energy_request& request,
                                     std::vector<double>* energies, energy_square_fit* fit);

// The diameter of the square about (cx, cy) that holds the image of wavelength index k (the
// polychromatic index for all rays) at focus shift s: the rays' reach in x and y, widened by
// the diffraction of five Airy radii across.
double spot_energy_diameter(int k, double cx, double cy, double s);

// The commands: 0, the failure of ensure_spot_diagram, or -9998.
int geometric_energy_cmd();
int diffraction_encircled_energy_cmd();
