// Fills the lens data's table of lens-file services (lens/lens_file_services.h).
#pragma once

void lensfile_install();
