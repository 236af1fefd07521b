// The point spread function of the current field point by FFT of the sampled pupil function.
//
// The pupil is sampled on a regular grid (in the entrance pupil, or on the reference sphere in
// image space when the set-up's `sdis` is on), each sample the complex amplitude of one traced
// ray (its transmission, the Gaussian apodisation of the set-up, its path difference as the
// phase), placed in the middle of an N x N complex array and transformed; the squared modulus
// of every wavelength is added with the weight W / lambda^2 on one common image grid (the pupil
// of each wavelength takes a number of samples proportional to n / lambda) and the sum is
// normalised so that the same pupil with every phase zero peaks at 1.0.
//
// The grid: N x N doubles as row pointers; element [r][c] lies at x = (c - N/2) dx,
// y = (N/2 - r) dx from the reference ray's image point (radians in afocal mode).
// The pupil samples are traced on all cores; every sum is formed in grid order, so the
// grids do not depend on the number of threads.
#pragma once

#include "numeric/complex.h"

// The power-of-two FFT grid for a requested number of samples: 16 below 32, otherwise the
// largest power of two not above n up to 4096, and 64 for 8192 or more.
int fft_grid_size(int n);

// Negates every element [r][c] of an n x n block with r + c odd: with it before and after the
// FFT the zero frequency sits at [n/2][n/2]. Nothing for n < 2.
void fft_checkerboard(complex* a, int n);

// The N x N point spread function into psf (rows of N doubles), its sample spacing and, when
// `sdde` is on, the mean diffraction efficiency of the wavelengths (1.0 otherwise).
// polychromatic: every wavelength of positive weight; otherwise wavelength index `wavelength`.
// P pupil samples across the larger pupil extent of the reference wavelength (P < N).
// With the polarization trace on, every wavelength goes through psf_polarized; condition flag
// 44 is cleared, and ray_exit_fields (N x N rows) is made for the call and released after it.
// 0, -10, the failure of the pupil search (-2477), msg_pupil_beyond_grid (-9998 formatted), or
// -9998 with the text of -10 when ray_exit_fields cannot be had. The reference ray must be
// current.
int compute_psf_fft(double** psf, double* spacing, double* mean_efficiency, int polychromatic,
                    int wavelength, int N, int P);

// Fills the N x N buffer with an nx x ny grid regular in the fractional entrance-pupil
// coordinates of wavelength index w (zero elsewhere); amplitude_sum the sum of the sample
// amplitudes (the square root of the zero-phase peak), mean_efficiency the mean diffraction
// efficiency of the rays (1.0 when `sdde` is off). 0 or -10.
int psf_pupil_direct(complex* buffer, double* amplitude_sum, double* mean_efficiency, int w, int N,
                     int nx, int ny);

// The same on an n x n grid regular on the reference sphere, n = floor(2 radius / step + 0.5),
// about the pupil centre (y_centre, x_centre) that pupil_limits gave. 0, -10 or
// msg_pupil_beyond_grid (-9998 formatted) when n is N or more; n = 0 leaves the buffer zero.
int psf_pupil_image_space(complex* buffer, double* amplitude_sum, double* mean_efficiency, int* n,
                          double step, double y_centre, double x_centre, double radius, int w,
                          int N);

// The polarized intensity of wavelength index w into the N x N grid out (zeroed first): with
// `sdis` n x n samples on the reference sphere as psf_pupil_image_space takes them, otherwise
// nx x ny in the entrance pupil, the whole grid without the symmetry shortcut; each sample's
// exit fields (ray_exit_fields, one row per grid cell, N x N rows, set up for the field point)
// transformed one component at a time, 3 for a fully polarized beam, else 6 weighted by the
// degree of polarization. amplitude_sum is the root of the zero-phase peak; n the sample count
// across (ny without `sdis`). 0, -10, or (-9998 formatted) msg_psf_polarized_fields_short for a
// missing or short field table or msg_pupil_beyond_grid.
int psf_polarized(double** out, double* amplitude_sum, double* mean_efficiency, int* n, double step,
                  double y_centre, double x_centre, double radius, int wavelength, int N, int nx,
                  int ny);

struct ray_record;
// The ray of wavelength w from the current field point through the fractional pupil point
// (fx, fy), traced to the image surface in the spot mode (apertures as the lens has them), not
// yet evaluated there.
ray_record psf_field_ray(int w, double fy, double fx);
// A ray of the reference ray's field point at pupil (fx, fy), wavelength w, started at the
// object in the given trace mode and not traced further.
ray_record reference_field_ray_start(int w, double fy, double fx, int mode);

// Absolute image-space index at wavelength index w (a mirror image space has it negative).
double psf_image_index(int w);
// Wavelength in micrometres of wavelength index w.
double psf_wavelength(int w);
// pupil_limits of wavelength w silently and with the apertures open, as the samplers use it.
int psf_pupil_limits(int w, double* yc, double* xc, double* radius, double* height, double* width);
