// The one-dimensional image of an extended bar target (the lens's image-evaluation
// parameters) by Fourier optics on n points: incoherent, by the optical transfer function, or
// partially coherent after Hopkins, a sum over pairs of object frequencies weighted by
// transmission cross-coefficients that sum over the points of an effective source in the
// pupil.
//
// The pupil function of the current field point is sampled on a square grid of
// (n/2 + 1) x (n/2 + 1) points across the entrance pupil; one grid cell is one frequency bin
// of the image transform, so the pupil radius is R = n/4 cells, the coherent cut-off n/4 bins
// and the incoherent one n/2. The image samples are spaced so that the grid spans half the
// bins: twice as fine as the coherent cut-off asks.
#pragma once

#include "numeric/complex.h"
#include "defs/pupil_integration.h"

#include <cstdint>
#include <string>
#include <vector>

// Handler slots.

// Command numbers the chooser hands over to.
constexpr int cmd_partially_coherent_image = cmd::partially_coherent_image;
constexpr int cmd_incoherent_image = cmd::incoherent_image;
constexpr int cmd_partially_coherent_window = cmd::partially_coherent_image_window;
constexpr int cmd_incoherent_window = cmd::incoherent_image_window;
// The chooser's own number: the graphic window regenerates through it.
constexpr int cmd_extended_image_chooser = cmd::extended_image;

constexpr int max_image_points = 10001;

struct extended_image_state {
    int n = 64;
    std::vector<complex> pupil;  // (n/2 + 1)^2, row i with the pupil y, column j with x
    std::vector<complex> object, image;
    double x_step = 0, y_step = 0, step = 0;
    // The source: box, centre, radii, weights.
    int x_lo = 0, x_hi = 0, y_lo = 0, y_hi = 0;
    double cx = 0, cy = 0, rs2 = 0, rin2 = 0;
    uint8_t annular = 0, gaussian = 0;
    double gx = 0, gy = 0;
    double weight_normaliser = 1;
    double object_energy = 0;
    uint8_t pattern_does_not_fit = 0;
    int bar_count_drawn = 0;
};
extern extended_image_state extended_image;

// n from `pcip`: a power of two from 8 to 2048; 64 for 0 or less and for 4096 or more.
int extended_image_grid_size(int pcip);

// The pupil function of wavelength index w at a focus shift along the reference ray, and the
// image sample steps in x and y. 0 (also when no ray passes), or -9998 with message -10.
int extended_image_pupil(int w, double defocus);

// The source of the partially coherent image from `pcsg`, `pcxs`, `pcys`, `pcia`, `pcgx`,
// `pcgy`; that of the incoherent image (a disc of twice the pupil). 0.
int partial_coherence_source();
int incoherent_source();
// The number of source points (a weight of 0 counts), for the tests.
int source_point_count();

// TCC of the frequency pair ((f1x, f1y), (f2x, f2y)) in cells, not normalised.
complex transmission_cross_coefficient(int f1x, int f1y, int f2x, int f2y);

// The bar target of the current step into the object array (the choice by the parameters),
// intensities when `intensity`, else complex amplitudes.
void bar_target(bool store_count, bool intensity);

// The image from the object spectrum, along x or y: 0, or 101 when stopped.
int pc_image_spectrum(int along_x);
int incoherent_image_spectrum(int along_x);

// For the graphic window: the grid, the primary wavelength's pupil at the focus shift and the
// source (incoherent or partially coherent); the count of positions (n + 1) and their spacing
// (the finer of the two steps). 0, or -9998 with message -10 (nothing kept).
int extended_image_wavelength(int* count, double* spacing, double defocus, bool incoherent);
// Then the image profiles along x and along y at the count positions j spacing - x0
// (x0 = ((count - 1) / 2) spacing, returned as the half range) for the 1-based wavelength
// number (the primary outside the table), or for 0 the weighted sum over the wavelengths of
// positive weight, with their largest value. Frees the grid's object and image. 0, 101 when
// stopped, -9998 with msg_extended_image_not_ready when the object and image arrays are not
// made or the count is below 1, or the failure of a spline.
int extended_image_polychromatic(int number, int count, double spacing, double* positions,
                                 double* profile_x, double* profile_y, double* maximum,
                                 double* half_range, double defocus, bool incoherent);

// The handlers.
int cmd_partially_coherent_image_table();
int cmd_incoherent_image_table();
int cmd_extended_image();

// The graphic window of the extended image, which the graphics provide.
struct extended_image_services {
    // Draws the two profiles of command 1432 (partially coherent) or 1433 (incoherent) from
    // the running command's arguments: polychromatic flag, wavelength number, focus shift.
    // 0 or a negative message number (-220 a locked window). Null: not available (-3900).
    int (*window)() = nullptr;
};
extern extended_image_services extended_image_service;
// Adds "extended_image_service.<entry>" to out for every empty entry.
void extended_image_services_empty(std::vector<std::string>& out);

// The commands.
void extended_image_install();
