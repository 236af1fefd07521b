// The spot-diagram computation: the spot-diagram command with its summary, the silent
// recomputation through which every reader obtains a valid spot, and the sums that follow
// every trace (moments, per-wavelength sums, pupil extents, Airy radius and cut-off
// frequencies, wavefront error of the reference wavelength).
#pragma once

#include <string>
#include "defs/spot.h"

// Handler slot of the spot-diagram command (commands 1372 and 1384).
constexpr int cmd_spot_diagram = cmd::spot_diagram;
constexpr int cmd_spot_diagram_vignetted = cmd::spot_diagram_vignetted;

// The command: options from its arguments or from the set-up record, the summary printed,
// flag 44 set on success. 0, or -9998 with the failure formatted.
int spot_diagram_cmd();
// The spot of the current field point from the set-up record alone, printing nothing; the
// running command and its arguments are kept. 0, or -9998 with the failure formatted.
int ensure_spot_diagram();
// Means, fits, extents and wavefront of the spot from the sums the grid trace formed; called
// right after a successful trace.
void compute_spot_sums();
// The summary blocks of one value per wavelength.
void print_wavelength_weights();
void print_ray_counts();
// The squared Gaussian width in pupil units of width g (the set-up's units); linear is the
// case of a pupil coordinate proportional to the entrance-pupil height.
double spot_gauss_width2(double g, bool linear);
// The upper-cased label of value v in the value list `list`.
std::string spot_list_label(const char* list, int v);
