// The text commands of the FFT point spread function: the diffraction energy table with the
// moments, peak and widths, the geometric and diffraction line spread and knife edge, the
// transfer function of the FFT PSF and the PSF and field array listings.
#pragma once

#include <initializer_list>
#include <string>
#include "defs/psf.h"

// Handler slots.

// Command numbers the handlers tell apart or dispatch to.
constexpr int cmd_diffraction_encircled_fft =
    cmd::diffraction_energy_fft;  // 1397 the ensquared energy
constexpr int cmd_diffraction_ensquared_fft = cmd::diffraction_ensquared_fft;
constexpr int cmd_psf_array_listing = cmd::psf_array;
constexpr int cmd_field_array_listing = cmd::field_array;

// Limits of the tables the arguments ask for.
constexpr int max_psf_energy_rows = 10000;
constexpr int max_lsf_rows = 10000;
constexpr int max_lsf_bins = 100001;
constexpr int max_fft_otf_rows = 10001;

// The handlers: 0, or a negative message number (-10, -9998 with the text formatted).
int diffraction_energy_cmd();
int geometric_lsf_cmd();
int diffraction_lsf_cmd();
int fft_otf_listing_cmd();
int psf_array_listing_cmd();
int field_array_listing_cmd();
int array_listing_dispatch();

// The wavelength index of a PSF command: the reference ray's unless number is 1 .. numw.
int psf_command_wavelength(int number);

// When the image of wavelength index w (all wavelengths when poly) is wider than the PSF array
// of N samples spaced `spacing` from P pupil samples, so that it wraps round into every value
// of the array: the notice the listings print, naming the sizes that would hold it; "" when
// the array holds it.
std::string psf_wrap_notice(bool poly, int w, int N, int P, double spacing);

// Makes the running command's arguments those at positions `from` of its list, in that order
// (a position beyond the list gives a left-out argument): the dispatchers' rewrite.
void select_command_arguments(std::initializer_list<int> from);

// Sets the handlers into the command table.
void psf_commands_install();
