// The heading of an analysis picture: the lens title with the wavelength, the field point and
// focus shift, the distance of the image point, the values the picture's kind adds, and the
// unit-square plot area with its frame; for the wavefront pictures also their peak-to-valley
// and RMS values.
#pragma once

// Draws the heading into the strip above 0.88 of the current viewport and leaves the world
// window on the plot area below it. dz the focus shift, dy and dx the shift of the reference
// point, value the picture's principal number, n the label index (its meaning by the running
// command's group).
void analysis_label_block(double dz, double dy, double dx, double value, int n);

// A focus shift as the evaluation frame of the image sees it (times its last rotation
// element while the frame is applied), and a frame value back as the heading shows it.
double frame_dz(double dz);
double heading_dz(double dz);

// Peak-to-valley and RMS of the wavefront of wavelength index w (0-based) at the focus shift
// and reference-point shifts; dx and dy come back as the heading shows them.
struct wavefront_statistics {
    double peak_to_valley = 0, rms = 0;
};
wavefront_statistics wavefront_stats(int w, double dz, double* dy, double* dx);
