// The wavefront of one wavelength of the spot diagram about a reference point: the value of a
// spot ray, the pupil's aspect, and the rays sampled onto a square grid for the wavefront map,
// its interferogram file and the wavefront panels.
#pragma once

struct spot_ray_record;

// The reference of the wavefront values of wavelength index w: the lateral shift (x, y) and
// the focus shift f (in the frame of the trace), the reference-sphere terms and the piston of
// the wavelength against the spot diagram's.
struct wavefront_reference {
    int w = 0;
    double x = 0, y = 0, f = 0;
    double ni = 1;
    bool sphere = false;
    double q = 0, C = 0;
    double piston = 0;
};

// The reference for w at the shift (x, y) and focus f: on the reference sphere the shift moves
// with the focus (x and y come back adjusted), and another wavelength than the spot diagram's
// takes its chief ray's path as piston.
wavefront_reference wavefront_reference_at(int w, double x, double y, double f);
// The wavefront of a spot ray about the reference, in lens units.
double wavefront_value(const spot_ray_record& r, const wavefront_reference& ref);
// The factor from lens units to the display unit: waves when `opdw` is on, else 1.
double wavefront_display_factor(int w);
// Widens (lo, hi) to hold 0 when the lens has clipping apertures or diffractive surfaces.
void wavefront_zero_rule(double* lo, double* hi);

// The pupil's aspect (x extent over y extent of the spot's pupil grid against the cut-off
// frequencies) of wavelength w when the spot is traced on the entrance pupil; false when it is
// not defined there.
bool wavefront_pupil_aspect(int w, double* q);

// The rays of wavelength w on an n x n grid, rows offset .. offset + n - 1 of rows (cells
// without a ray keep their values). mode 0 the best lateral shift at focus *f, 1 the best
// shift and focus, 2 the shift (*x, *y). Out: the extremes (lens units), the shift and focus
// used, the peak-to-valley and RMS (display unit) and the aspect (1 unless it differs by
// more than 0.01). 0. The extremes and the RMS also take the rays of the rows and columns the
// spot's grid adds to reach the rim, which lie beyond the n cells.
int wavefront_grid(int w, int n, int mode, int offset, double** rows, double* min, double* max,
                   double* x, double* y, double* f, double* pv, double* aspect, double* rms);
