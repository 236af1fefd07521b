// Further pictures of the Ray Analysis window, each one panel with the analysed quantity
// across and a normalised field or pupil coordinate up: the field curves (1411), the
// percentage distortion (1412), the lateral colour (1413) and the longitudinal aberration
// (1414), with their shared header and panel.
#pragma once

int field_curves_window();             // command 1411
int distortion_window();               // command 1412
int lateral_color_window();            // command 1413
int longitudinal_aberration_window();  // command 1414

// The header and the panel of these pictures; the world window is left on the panel.
void field_plot_header(int command, int wavelength_mode);
