// The default rays of the lens drawing: every ray fan of the drawing conditions traced
// through the lens and drawn over the last lens drawing on the current device.
#pragma once

int draw_default_rays();
// One fan: object point (xf, fp) in fractions, nrays from pmin to pmax along the pupil
// (x when x_fan), offset across it, at the 0-based wavelength.
void draw_ray_fan(double fp, double xf, int nrays, double pmin, double pmax, double offset,
                  int wavelength, int x_fan);
// The fan as the default rays draw it: on the screen over the last drawing's window (in the
// solid view into its OpenGL list), on a file device directly.
void draw_ray_fan_on_device(double fp, double xf, int nrays, double pmin, double pmax,
                            double offset, int wavelength, int x_fan);
