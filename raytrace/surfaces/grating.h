// Linear grating: rulings along x spaced gsp apart in y on the surface, any order, in
// transmission or on a mirror.
#pragma once

struct ray_record;
struct surface_record;

// Bends the ray standing on the surface by the vector grating equation and adds the grating's
// path; err -3142 for an evanescent order or a normal without an axial component.
void grating_trace(const surface_record* s, ray_record* ray);
