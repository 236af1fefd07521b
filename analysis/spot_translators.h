// Commands that take an older argument form of the spot analyses, rewrite it into the form
// of the spot-size, wavefront or Zernike command, record the rewritten command in the
// history and run it.
#pragma once

// [0] focus kind (0 the given shift, else a best focus), [1] best-focus kind (0 least y, 1
// least x, 2 least radius), [2] focus shift.
int spot_size_focus_cmd();
// [0] analysis (1 wavefront, 2 Zernike), [1] reference mode 0 .. 3, [2] y, [3] x and [4]
// focus shifts, [5] all wavelengths, [6] wavelength number, [7] highest Zernike term.
int wavefront_analysis_cmd();
