// Drawing and computing helpers that the analysis windows and report pages share: axes with
// ticks, a sampled curve drawn as a cubic spline with markers, the rounded plot scale, the
// marker of a wavelength, the largest ray-set field, a world window of equal axis scales, and
// the number texts of the pictures.
#pragma once

#include <string>
#include <vector>

// Both axes through the origin with ticks; s (tick spacing as a fraction) and t (tick
// half-length) of magnitude below 1e-40 mean 0.2 and 0.025.
void plot_axes(double x0, double x1, double y0, double y1, double s, double t);

// Second derivatives of a cubic spline through n samples spaced h, with clamped ends whose
// slopes are estimated from the samples; fail is set for n < 2 or without memory.
void spline_second_derivatives(int n, double h, bool* fail, const double* y, double* y2);

// Draws n samples y (abscissas x0 + k dx) as a spline with m points per interval, each value
// divided by divisor; orientation 0 value against abscissa, 1 swapped, 2 draws nothing and
// writes (n - 1) m + 1 values into extra. For 0 and 1 a non-null extra is the slope at the
// first sample. A marker symbol m != 0 is drawn every n / 4 samples (n / 2 when negative).
// 0, msg_spline_failed, or 1 when the polyline was drawn for want of memory.
int draw_sampled_curve(int n, double x0, double dx, int m, double divisor, int orientation,
                       int marker, const double* y, double* extra);

// A curve that draw_sampled_curve drew (orientation 0 or 1), with its samples as it was given
// them: the numbers behind a picture, to be read below pixel precision.
struct drawn_curve {
    double x0 = 0, dx = 0, divisor = 1;
    int orientation = 0, marker = 0;
    std::vector<double> y;
    int pen = 0;  // the pen it was drawn in
};
// While a list is set, every curve drawn is appended to it; null stops. The previous list.
std::vector<drawn_curve>* keep_drawn_curves(std::vector<drawn_curve>* into);

// The plot scale for a largest value: a user scale (Graphics_scale, served once unless mode
// is 10), else the value rounded in its decade: modes 1 and 10 to 2, 5 or 10, mode 3 to the
// nearest whole number, others down. Never below Graphics_minimum_scale; stored as
// Graphics_current_scale. A value that is not finite counts as 1e-40.
double nice_plot_scale(double value, int mode);

// Marker symbol of wavelength n (1 to 6 give 1, 3, 5, 2, 4, 6; others themselves).
int wavelength_marker(int n);

// True when a surface from 1 to the image has a special aperture or is in a non-sequential
// group.
bool lens_has_apertures_or_groups();

// True when a surface from 1 to the image has a special aperture other than a quadrilateral,
// or a diffractive surface of kind 4 or 5: its wavefront may be cut off.
bool lens_has_clipping_apertures_or_doe();

// Largest |fby| of the defined ray-set field points, never below 1.
double max_field_fraction();

// Sets the world window to the rectangle widened about its centre to the proportions of the
// current viewport (on a window whose height is 0.618034 of its width); keep is the
// keep-aspect flag. Nothing when x1 - x0 is not above 1e-40.
void set_aspect_world_window(double x0, double x1, double y0, double y1, int keep);

// Sets the world window (keep-aspect flag off) of the current viewport.
void world_window(double x0, double x1, double y0, double y1);
// Moves to (x, y) and sets the text alignment code and angle for the next text.
void text_at(double x, double y, int align, int angle = 0);
// The spot diagram's Airy radius of wavelength index w; 0 outside its wavelengths.
double spot_airy_radius(int w);

// A number as the pictures print it: format_real mode 3 with digits, "--" when not finite.
std::string plot_number(double v, int digits);

// The graphics preferences the pictures read (by name; 0 when the store lacks one).
double graphics_pref(const char* name);
void graphics_pref_set(const char* name, double v);
void graphics_pref_set_flag(const char* name, int v);
bool graphics_pref_on(const char* name);
