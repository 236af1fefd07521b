// The envelope plot of the Gaussian beam sheet: the beam of the current section along the
// axis with the surfaces, and the position slider that reads the beam radius at a point.
#pragma once

#include <vector>

// One plotted segment: from axial position start, length, and the beam leaving its surface
// (waist radius, waist distance along the plot's direction, wavelength term in the medium).
struct beam_plot_segment {
    int surface;
    double start, length;
    double w0[2], z[2];
    double k;
};

// The segments of the plot from the current beam record, kept for the slider; w_first receives
// the beam radii of both solutions at the first plotted surface, ymax the largest radius
// plotted. 0 or the error of the system matrix.
int gaussian_beam_plot_segments(double w_first[2], double* length, double* ymax);
const std::vector<beam_plot_segment>& gaussian_beam_plotted();
// Beam radius of each solution at axial position p of the plot (the last segment before the
// image beyond its end); w2 is 0 with one solution. 0.
int gaussian_beam_radius_at(double p, double* w1, double* w2);

// Draws the plot into the current graphic window; w1, w2 the start radii. 0, or the error of
// the system matrix; nothing happens while no graphic window is current.
int gaussian_beam_plot(double* w1, double* w2);
// The position slider of the plot in its own window; 0 or the error of adding the slider.
int gaussian_beam_position_slider(double w1, double w2);
int gaussian_beam_position_callback(double position);
// Plots for sheet button 861: destination 1 the beam's own window 32 with the slider, 0 the
// current graphic window.
int gaussian_beam_plot_button(int destination);
// Forgets the segments of the last plot (the sheet closes).
void gaussian_beam_plot_free();
