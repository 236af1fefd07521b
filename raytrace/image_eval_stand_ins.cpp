// Stand-ins for the image-space evaluation until it is built: they leave the image results as
// the trace left them. Weak, so the real evaluation replaces them at link time.
#include "raytrace/image_eval.h"

__attribute__((weak)) void ray_image_focus_eval(ray_record*, const ray_record*) {}
__attribute__((weak)) void ray_image_relative_eval(ray_record*, int) {}
