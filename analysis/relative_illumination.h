// Relative illumination: the light collected at the current field point as a fraction of the
// light collected on axis, by counting the rays of a grid regular on the reference sphere in
// image space (the exit pupil) or from the projected solid angle that three edge rays span.
#pragma once

#include "defs/psf.h"

// Commands: the exit-pupil grid at the field point and over a field scan, then the edge rays.
constexpr int cmd_rel_illum_grid = cmd::relative_illumination;
constexpr int cmd_rel_illum_grid_scan = cmd::relative_illumination_scan;
constexpr int cmd_rel_illum_edge = cmd::relative_illumination_edge;
constexpr int cmd_rel_illum_edge_scan = cmd::relative_illumination_edge_scan;
constexpr int max_rel_illum_points = 10000;
// The grid's divisions: at most as many as a spot diagram takes (the grid of the largest
// fits in well under 1 GiB).
constexpr double max_rel_illum_divisions = 2048.0;

class user_stop;

// Weighted count of the exit-pupil grid rays of D divisions that reach the image: every
// wavelength of positive weight (poly) or wavelength index w. The axial pass stores each
// wavelength's pupil radius in radii; the field pass keeps that spacing. Traced on all cores;
// with stop, the user may stop it between blocks of rays (stop then says so and the count is
// partial).
double pupil_grid_light(double D, int poly, int w, int axial_pass, double* radii,
                        user_stop* stop = nullptr);
// Weighted edge-ray measure of the beam's projected solid angle.
double edge_ray_light(int poly, int w);
// The relative illumination of the current field point (0 when the axis collects nothing);
// stop as for pupil_grid_light.
double rel_illum_ratio(double D, int poly, int w, int edge_method, user_stop* stop = nullptr);
// The relative illumination at count field values from first to last along y (axis 0) or
// x (1) into out (count doubles); 0, -10 or 101 (stopped by the user).
int rel_illum_scan(int edge_method, double D, int poly, int w, int axis, double first, double last,
                   int count, double* values, double* out);

int rel_illum_cmd();
int rel_illum_scan_cmd();
int rel_illum_dispatch();
void relative_illumination_install();
