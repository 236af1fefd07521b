// The one-page report graphics: each draws its panels by running command texts into viewports
// of one graphic window inside the report frame (anagraphics/report/report_frame.h).
#pragma once

#include "defs/report_graphics.h"

namespace report_command {
enum : int {
    through_focus_mtf_1 =
        cmd::report_tf_mtf_page,  // the through-focus forms of the transfer-function page
    through_focus_mtf_2 = cmd::through_focus_mtf_page,
};
}  // namespace report_command

// "WAVEFRONT ANALYSIS": wavefront maps and contour plots of three field points.
int report_wavefront_page();
// "RAY TRACE ANALYSIS": fans of three field points, the field curves, distortion and lateral
// colour panels and the lens drawing.
int report_ray_trace_page();
// "SPOT DIAGRAM ANALYSIS": spot diagrams, through-focus rows and radial energy.
int report_spot_page();
// "MODULATION TRANSFER FUNCTIONS" or the through-focus MTF of three field points.
int report_mtf_page();

// Rows of wavefront panels (false-colour maps with headings or relief pictures) for a list of
// field points, with their extremes, P-V and RMS values handed back.
int report_wavefront_panels();
// Rows of point-spread panels (colour or grey maps, relief pictures) by FFT or by direct
// summation, with the normalisation, window size, peaks, widths and centroids handed back.
int report_psf_panels();

// "POINT SPREAD FUNCTIONS": FFT spread functions of three field points and their encircled
// energy.
int report_psf_page();

// One row of count spot diagrams at focus shifts -range .. range across (x0 .. x1, y0 .. y1).
int through_focus_spots(double range, int count, double x0, double x1, double y0, double y1,
                        double width, int symbols);
// The focus-shift labels under the rows and the row scale bar.
void focus_shift_axis(double range, int count, double x0, double x1, double y0, double y1,
                      double width);
