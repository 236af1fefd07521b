// The Spread Function windows of the point spread function summed directly over the spot rays
// at a focus shift about the best reference point: a stack of profiles seen obliquely with
// hidden lines removed (commands 1418 and 1419), and a map of it on a square grid (command
// 3680) that writes its size, scale, peak and centroid back into output arguments.
#pragma once

// Handler slot 295. Arguments: profiles along y (0) or x, all wavelengths, wavelength number,
// full width (0 automatic), profiles, focus shift, height scale. 0 or a negative message
// number.
int spread_function_profiles_window();
// Handler slot 296. Arguments: display (0 colour, 1 grey, 2 relief), grid order, all
// wavelengths, wavelength number, in/out full width, grid size, focus shift, height-scale mode
// (0 the peak, 1 one, 2 argument 8), in/out height scale; out: peak, its two position values,
// the centroid's x and y. 0 or a negative message number.
int spread_function_map_window();

// Largest profile count of the stack.
constexpr int max_spread_profiles = 1024;
