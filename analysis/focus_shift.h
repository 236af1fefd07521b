// The focus shift: the image surface moved to the paraxial focus or to the best focus of
// the spot diagram (smallest geometric spot or smallest wavefront variance), on axis or
// averaged over the ray-set field points, at the current or at all wavelengths.
#pragma once

// Command handler (argument: the method 100 to 108). 0, the lens update's result or a
// negative message number.
int focus_shift_cmd();
// The shift of the on-axis spot; 0 or the failure of the spot diagram.
int focus_on_axis(double* shift, bool wavefront, bool polychromatic);
// The weighted mean shift over the ray-set field points of the current configuration; 0.
int focus_over_field_points(double* shift, bool wavefront, bool polychromatic);
