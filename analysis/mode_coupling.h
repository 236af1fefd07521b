// Coupling of the light the lens focuses at the current field point into a mode (a Gaussian
// beam, the fundamental mode of a step-index fibre or a mode given by a command-language
// function): the complex image field by FFT of the pupil function, the mode sampled on the same
// grid and the normalised overlap integral of the two.
#pragma once

#include "numeric/complex.h"
#include "defs/psf.h"

constexpr int cmd_coupling_logged = cmd::coupling_efficiency_recorded;

// The N x N complex image field of wavelength index w (row r at Y = (N/2 - r) dx, column c at
// X = (c - N/2) dx), its spacing dx and the sum of the pupil sample amplitudes, with P samples
// across the pupil. 0, the failure of the pupil search or of the sampler (nothing computed).
int compute_image_field_fft(complex* field, double* spacing, int w, int N, int P,
                            double* amplitude_sum);

// sum A conj(B) / sqrt(sum |A|^2 sum |B|^2) over the samples of count but the first row and
// column of the N x N grids.
complex overlap_integral(const complex* A, const complex* B, int count, int N);

// The mode samplers: the whole N x N field at X = (c - N/2) dx - x0, Y = (N/2 - r) dx - y0,
// tilted by the angles alpha, beta (degrees) as a linear phase. 0, or the result of the last
// run of the user function.
int gaussian_mode_field(complex* field, double dx, double w0, double y0, double x0, double alpha,
                        double beta, int w, int N);
int fibre_mode_field(complex* field, double dx, double n_core, double n_clad, double a, double y0,
                     double x0, double alpha, double beta, int w, int N);
int user_mode_field(complex* field, const char* name, double dx, double y0, double x0, double alpha,
                    double beta, int w, int N);

// The fibre's V number and the U, W of its LP01 mode (Gloge's approximation of U).
struct fibre_numbers {
    double V, U, W;
};
fibre_numbers fibre_mode_numbers(double n_core, double n_clad, double a, double lambda_um);

// The handlers: 0 or a negative message number.
int coupling_cmd();
int coupling_cmd_logged();
void mode_coupling_install();
