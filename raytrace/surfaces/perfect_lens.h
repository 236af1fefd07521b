// Perfect lens: an ideal thin element of focal length pfl that images the conjugates of
// magnification pfm without aberration.
#pragma once

struct ray_record;
struct surface_record;

// The ray stands on the surface; it leaves with a new position on the surface plane, a new
// direction and the element's path added, or err -3141.
void perfect_lens_trace(const surface_record* s, ray_record* ray);
