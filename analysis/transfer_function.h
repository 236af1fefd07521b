// Optical transfer functions of the current spot diagram: the geometric one from the ray
// intercepts, the diffraction one as the autocorrelation of the pupil function sampled by
// the rays (rows of the pupil grid interpolated piecewise-quadratically), and the
// transfer-function command that lists either.
#pragma once

#include <string>
#include <vector>

// Output modes of the computations.
enum : int {
    otf_store_modulus = 0,  // modulus in out1
    otf_print = 1,          // a table
    otf_store_complex = 2,  // real part in out1, imaginary part in out2
    otf_store_polar = 3,    // modulus in out1, phase in degrees in out2
};

// The number of frequencies 0, step, ... up to the maximum: floor(max / step + 0.5) + 1.
int otf_frequency_count(double maximum, double step);

// The slope at zero frequency of samples spaced step: the one-sided difference of the first
// two, three or four samples; 0 for fewer than two.
double otf_zero_frequency_slope(const std::vector<double>& v, double step);

// The image-space aperture (n sin u) of wavelength index k from the spot's Airy radius
// 0.60984 lambda / (n NA); 1.0 when that is not within 1e-40 .. 1e40.
double spot_working_aperture(int k);

// The frequency range a listing takes when the maximum is left out (|max| < 1e-40): from the
// base cut-off and the spot size in the direction (0 x, 1 y) at focus shift s; a step left
// out is a tenth of the maximum.
void otf_default_range(int direction, double base, double s, double* maximum, double* step);

// Geometric transfer function of wavelength k (-1 all) in direction 0 x / 1 y at focus shift
// s. Print mode lists the table with the diffraction limit beside it; other modes fill
// modulus (and phase in mode 3) with M values. 0.
int geometric_mtf(int mode, int direction, int k, double maximum, double step, double s,
                  std::vector<double>* modulus, std::vector<double>* phase);

// A diffraction transfer function asked: its mode, the direction (0 x, 1 y), the wavelength
// index k (of one wavelength), the frequencies 0, step, .. up to the maximum, the reference
// point moved by (dy, dx) and the focus shift s.
struct otf_request {
    int mode = otf_store_modulus;
    int direction = 0;
    int k = 0;
    double maximum = 0.0, step = 0.0;
    double dy = 0.0, dx = 0.0;
    double s = 0.0;
};

// Diffraction transfer function of wavelength k. out1/out2 by mode (store-modulus: out2
// receives one value, the modulus's slope at zero frequency; store-complex leaves the slopes of
// the real and the imaginary part at zero frequency in otf_zero_slope_re and
// otf_zero_slope_im); *cutoff the cut-off frequency. 0, or -10 when the work arrays do not fit.
int diffraction_otf_wavelength(const otf_request& request, std::vector<double>* out1,
                               std::vector<double>* out2, double* cutoff);
// The same summed over the wavelengths with rays and non-zero weight (k unused); *cutoff the
// largest. 0, or -9998 with the failure of a wavelength reported.
int diffraction_otf_polychromatic(const otf_request& request, std::vector<double>* out1,
                                  std::vector<double>* out2, double* cutoff);

// The slopes (per cycle/mm) of the real and the imaginary part at zero frequency left by the
// last store-complex call of diffraction_otf_wavelength.
extern double otf_zero_slope_re, otf_zero_slope_im;

// The transfer function at one frequency over focus shifts -a, -a + step, .. a (N + 1 =
// floor(2a / step + 0.5) + 1 values): geometric (-1 all wavelengths) or diffraction about
// the best lateral point at each shift. Print lists the rows; values the moduli. The count
// is capped at max_focus_points.
constexpr int max_focus_points = 10000;
int through_focus_otf(bool print, bool polychromatic, bool diffraction, int direction, int k,
                      double frequency, double a, double step, std::vector<double>* values);

// The command: [0] form (0 against frequency, 1 through focus), [1] all wavelengths, [2]
// wavelength number, [3] direction, [4] maximum frequency, [5] step, [6] focus shift; through
// focus [7] the frequency, [8] the half-range of the focus shift, [9] its step.
int transfer_function_cmd();

// Calls into the analysis graphics (linked above).
struct otf_plot_services {
    // A round plot scale near v (kind 1 the frequency axis, 3 the focus axis). Null: v
    // itself is taken.
    double (*nice_plot_scale)(double v, int kind) = nullptr;
};
extern otf_plot_services otf_plot_service;
// Adds "otf_plot_service.<entry>" to out for every empty entry.
void otf_plot_services_empty(std::vector<std::string>& out);
