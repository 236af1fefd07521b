// The point spread function grids of the spread-function windows: by FFT of the pupil, with
// the wavelength, grid size, pupil samples and shown samples that the windows' arguments ask
// for, and summed directly over the spot rays on a square grid of the image plane.
#pragma once

#include <memory>
#include <vector>

// An FFT point spread function of N x N samples.
struct fft_psf_grid {
    bool all = false;  // every wavelength of the lens
    int w = 0;         // the wavelength index (the reference ray's when all)
    int N = 0;         // grid size
    int P = 0;         // pupil samples across the grid
    int k = 0;         // samples shown about the centre (odd, 1 .. N - 1)
    double spacing = 0, efficiency = 1;
    std::unique_ptr<double[]> cells;  // N x N, every sample written by the FFT
    std::vector<double*> rows;
};

// The sizes and the wavelength of the arguments: all_wavelengths 1 with two wavelengths or
// more takes them all; number 1 .. numw one wavelength, others the reference ray's; the grid of
// the requested samples; pupil samples below 1 or from N on N/2; k below 1 or from N on N - 1,
// an even k one less.
void fft_psf_rules(fft_psf_grid& g, int all_wavelengths, int number, int samples, int pupil,
                   int shown);
// The grid computed for the reference ray as it stands: 0, -10 or the failure of the FFT.
int fft_psf_compute(fft_psf_grid& g);
// The shown samples narrowed to a width (lens units) above 1e-40: at most |width / spacing|
// rounded, plus 1, and odd.
int fft_psf_narrowed(const fft_psf_grid& g, double width);
// The largest value of the central k x k samples, or of the whole grid for k = N.
double fft_psf_largest(const fft_psf_grid& g, int k);

// The intensity summed over the spot rays of wavelength index w (past the last: all
// wavelengths) at focus f on n x n points: cell [j][i] at x = rx + h (-1 + 2i/n),
// y = ry + h (-1 + 2j/n). Rows are computed on `threads` threads (0: the default); the result
// does not depend on their number.
void spot_psf_grid(double** rows, int n, int w, double h, double rx, double ry, double f,
                   int threads);

// The thread count of the direct point spread grids (0: the default of the analyses).
extern int spot_psf_threads;

// The picture of a point spread grid of n x n from 0 to top: display 0 the colour map, 1 the
// grey map, 2 the relief (height top / 3), each with its orientation marks (the height value
// with `digits` digits) when the axes are on; other displays draw nothing. Then the update.
// 0 or the failure of the drawing routine (nothing more drawn).
int psf_grid_picture(int display, int order, int n, double** grid, double top, int digits);
