// Two listings of manufacturing data: the zone radii of a rotationally symmetric diffractive
// surface, and for every surface the nearest test glass with five rankings of how much moving
// its radius to that glass matters.
#pragma once

#include <string>
#include <vector>

// Message numbers of the two listings.
constexpr int msg_zone_no_diffractive =
    -2691;  // surface %d has no diffractive record of kind 0, 2, 4
constexpr int zone_levels_max = 100000;

// Arguments: layout (0 one zone a line, else ten a line), surface, phase step in waves,
// smallest radius, largest radius (0: the aperture radius).
int doe_zone_radii_cmd();
// No arguments: every surface with its test glass and five ranks (also into the output-value
// ring: R, the test glass and the ranks A to E, a rank of 0 meaning none).
int test_glass_ranking_cmd();

// Zone boundaries of a diffractive phase, the computation behind doe_zone_radii_cmd: the radii
// (ascending, from 0) where the phase c0 + c1 u + ... + c(n-1) u^(n-1) (u = r^2 for kinds 0 and 4,
// u = r for kind 2; lens units) passes whole multiples of step design wavelengths lambda0 (lens
// units), up to r_max. 0, or -10 when memory runs out; *capped is set when the levels ran over
// zone_levels_max.
int diffractive_zone_radii(const double* c, int n, int kind, double lambda0, double step,
                           double r_max, std::vector<double>& radii, int* capped);

// Nearest radius of a test-glass list (magnitudes x 10000 in millimetres, ascending) to the
// magnitude of r (millimetres), with r's sign; 0 when the list has fewer than two radii or r lies
// more than the last spacing beyond the largest one.
double nearest_test_glass(const std::vector<int>& list, double r);
// The test glass on the other side of r from its nearest one rt (see test_glass_ranking_cmd), 0
// when the list ends there.
double other_side_test_glass(const std::vector<int>& list, double r, double rt);

// What the listings use from above the ray trace.
struct manufacturing_services {
    // The test-glass list: radii x 10000 in millimetres (either sign). Null: no list, so the
    // ranking refuses with msg_test_glass_too_few.
    const std::vector<int>* (*test_glass_radii)() = nullptr;
};
extern manufacturing_services manufacturing_service;
// Adds "manufacturing.<entry>" to out for every empty entry.
void manufacturing_services_empty(std::vector<std::string>& out);

void manufacturing_commands_install();
