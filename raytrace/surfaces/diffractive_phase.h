// The diffractive phase at a point of a surface (grating, hologram or diffractive surface, in
// that order) with the local grating periods, and its command.
#pragma once

// Phase in waves of the surface's order, and the local periods along y and x (lens units; 0
// where the phase does not vary). Every result is 0 for a surface without diffracting data or
// whose user phase failed. Returns 0.
int diffractive_phase_at(int surface, double y, double x, double* phase, double* period_y,
                         double* period_x);

// Command handler (slot 336): surface, y, x; prints the surface, a heading and one line of
// y, x, phase, period y, period x. A surface outside the lens is refused with a message.
int diffractive_phase_cmd();

// Puts the command into its handler slot.
void diffractive_phase_command_install();
