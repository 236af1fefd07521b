// Fills the lens data's table of lens-file services (lens/lens_file_services.h) and the
// lens-file entries of the surface sheet and the manufacturing lists.
#pragma once

void lensfile_install();
// Lens files write the optimiser's sections and read the lines of the optimiser's, the
// set-up's and the polarization's handler slots.
void lens_file_optimisation_install();
