// Image-space evaluation of a ray that reached the image surface.
#pragma once

struct ray_record;

// Modes 0, 6 and 7: pupil derivatives and focus positions about the ray.
void ray_image_focus_eval(ray_record* ray, const ray_record* ref);
// Modes 2, 4 and 5: the ray relative to reference_ray, with the reference-sphere term when asked.
void ray_image_relative_eval(ray_record* ray, int reference_sphere);
