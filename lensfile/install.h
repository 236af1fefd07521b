// Fills the lens data's table of lens-file services (lens/lens_file_services.h), the lens
// files' optimisation sections, the handler slots whose lines a lens file may hold, and the
// lens-file entries of the surface sheet and the manufacturing lists.
#pragma once

void lensfile_install();
