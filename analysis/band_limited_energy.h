// The energy of a window of a sampled spread function inside circles and squares about a
// point, integrated over the samples' band-limited interpolant: the trigonometric polynomial
// of period M (the grid size, or the next power of two) through the samples, zero outside the
// window. The intensity of an FFT spread function is such a polynomial, so the integral is
// that of the spread function itself; counting samples into rings one sample wide is not,
// and on the coarse grids the windows use (an Airy radius of 2.4 samples) it misses the Airy
// energy near the centre by 0.05.
#pragma once

#include <functional>
#include <span>
#include <vector>

#include "numeric/unwritten_vector.h"

struct window_spectrum {
    int M = 0;            // period of the interpolant in samples
    bool square = false;  // weights by frequency pair (squares), else by frequency radius
    double total = 0;     // sum of the window's samples
    // circles: the distinct frequency radii |k| (in 1 / M per sample), a list the set-up's
    // thread keeps until it sets up a spectrum of another size, and the summed real parts of
    // the shifted spectrum on each; squares: those real parts folded onto (|u|, |v|), u and
    // v 0 .. M/2, in rows of M/2 + 1.
    std::span<const double> radius;
    unwritten_vector<double> weight;  // every element written by the set-up
};

// The spectrum of the w x w window about the centre of the N x N grid psf (w as
// psf_window takes it), shifted so that (cx, cy) (samples from the grid centre, x to the
// right, y upwards) is the origin. 0, or -10 without memory.
// With centroid given, cx and cy are not read: the origin is the window's centroid, found in
// the pass that adds up its total (as window_centroid_sums adds) and left in centroid[0],
// centroid[1].
// beside, when given, is work of the caller's own in beside_parts parts (each on one thread),
// run as more parts of the set-up's loop of sums by frequency, after the centroid is found.
int window_spectrum_setup(window_spectrum& s, double** psf, int N, int w, double cx, double cy,
                          bool square, double* centroid = nullptr,
                          const std::function<void(int)>* beside = nullptr, int beside_parts = 0);

// The sums over rows and columns first .. last of the N x N grid psf, in the order of the
// grid: of the values into *S, of the values times their column and row about the grid centre
// (x to the right, y upwards) into *Sx and *Sy. Each sum is added to element by element in
// that order, whatever pass takes them.
void window_centroid_sums(double** psf, int N, int first, int last, double* S, double* Sx,
                          double* Sy);

// The energy inside the circle of radius r (or the square of half side r) about the origin,
// in units of one sample's value times a sample cell; its derivative in r when slope is set.
double window_energy_inside(const window_spectrum& s, double r, double* slope = nullptr);

// The energies inside the radii (half sides) r[0 .. n) at once, into energy[0 .. n) and, when
// slope is given, their derivatives: each the value window_energy_inside gives, to the bit, on
// any thread count. The sums of all of them go over the pool in one loop, so that a few radii
// keep every thread busy; beside, when given, runs as one more task of that loop.
void window_energies_inside(const window_spectrum& s, const double* r, int n, double* energy,
                            double* slope = nullptr, const std::function<void()>* beside = nullptr);
