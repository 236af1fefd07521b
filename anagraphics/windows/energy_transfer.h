// The energy-distribution and transfer-function windows: the geometric encircled (1415 kind 0)
// and ensquared (1416) energy of the spot rays, the diffraction encircled energy (1415 kind 1),
// and the transfer function against frequency or through focus (1417), each a curve picture
// in the unit square under a heading strip.
#pragma once

namespace energy_transfer_command {
enum : int {
    radial_energy = 1415,
    square_energy = 1416,
    transfer_function = 1417,
    diffraction_radial_energy = 1458,
    diffraction_square_energy = 1459,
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
