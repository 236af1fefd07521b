// The energy-distribution and transfer-function windows: the geometric encircled (1415 kind 0)
// and ensquared (1416) energy of the spot rays, the diffraction encircled energy (1415 kind 1),
// and the transfer function against frequency or through focus (1417), each a curve picture
// in the unit square under a heading strip.
#pragma once

#include "defs/analysis_windows.h"

namespace energy_transfer_command {
enum : int {
    radial_energy = cmd::plot_rad_energy_dist,
    square_energy = cmd::plot_sq_energy_dist,
    transfer_function = cmd::plot_mtf,
    diffraction_radial_energy = cmd::plot_diffraction_energy,
    diffraction_square_energy = cmd::plot_diffraction_sq_energy,
};
}  // namespace energy_transfer_command

// Handler slot 294: the three commands.
int energy_transfer_window();

// The heading, the plot area (-0.2 .. 1.15 by -0.2 .. 1.3 about the unit square), its axes,
// tick labels and axis titles for the running command; v the focus shift (the frequency for
// the through-focus transfer function).
void energy_transfer_frame(double v);

// The curves of the running command on the plot scale (largest radius, frequency or focus
// half-range) at v as above. 0 or a negative message number (-9998 with the message
// formatted).
int energy_transfer_curves(double scale, double v);
