// Optical transfer functions of the current spot diagram: the geometric one from the ray
// intercepts, the diffraction one as the autocorrelation of the pupil function sampled by
// the rays (rows of the pupil grid interpolated piecewise-quadratically), and the
// transfer-function command that lists either.
#pragma once

#include <vector>

constexpr int transfer_function_slot = 265;

// Output modes of the computations.
enum : int {
    otf_store_modulus = 0,  // modulus in out1
    otf_print = 1,          // a table
    otf_store_complex = 2,  // real part in out1, imaginary part in out2
    otf_store_polar = 3,    // modulus in out1, phase in degrees in out2
};

// The number of frequencies 0, step, ... up to the maximum: floor(max / step + 0.5) + 1.
int otf_frequency_count(double maximum, double step);

// The frequency range a listing takes when the maximum is left out (|max| < 1e-40): from the
// base cut-off and the spot size in the direction (0 x, 1 y) at focus shift s; a step left
// out is a tenth of the maximum.
void otf_default_range(int direction, double base, double s, double* maximum, double* step);

// Geometric transfer function of wavelength k (-1 all) in direction 0 x / 1 y at focus shift
// s. Print mode lists the table with the diffraction limit beside it; other modes fill
// modulus (and phase in mode 3) with M values. 0.
int geometric_mtf(int mode, int direction, int k, double maximum, double step, double s,
                  std::vector<double>* modulus, std::vector<double>* phase);

// Diffraction transfer function of wavelength k with the reference point moved by (dy, dx)
// and the focus shift s. out1/out2 by mode; *cutoff the cut-off frequency. 0.
int diffraction_otf_wavelength(int mode, int direction, int k, double maximum, double step,
                               double dy, double dx, double s, std::vector<double>* out1,
                               std::vector<double>* out2, double* cutoff);
// The same summed over the wavelengths with rays and positive weight; *cutoff the largest.
int diffraction_otf_polychromatic(int mode, int direction, double maximum, double step, double dy,
                                  double dx, double s, std::vector<double>* out1,
                                  std::vector<double>* out2, double* cutoff);

// The command: [0] form (0 against frequency, 1 through focus), [1] all wavelengths, [2]
// wavelength number, [3] direction, [4] maximum frequency, [5] step, [6] focus shift.
int transfer_function_cmd();
