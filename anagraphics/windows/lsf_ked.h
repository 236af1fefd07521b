// The LSF/KED window (commands 1460 and 1461): the line spread function and the knife-edge
// distribution of the image along x and y, geometrical from the spot rays or by diffraction
// from an FFT point spread function.
#pragma once

// Handler slot 327.
int lsf_ked_window();
