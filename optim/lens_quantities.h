// The optimiser's computed lens quantities (lens-data codes 122 to 127): edge and axial
// separations, and the power, focal length and magnifications of a surface range from a
// paraxial trace of its own at the first wavelength.
#pragma once

struct operand_component;

// The value of a lens-data component of sub-code 122..127 over the surface range it names
// (`wavelength_index` the first surface, `surface` the last); 0 for any other sub-code.
double computed_lens_quantity(const operand_component& c);
