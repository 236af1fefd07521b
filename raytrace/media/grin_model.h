// The gradient-index model: the index of the medium after a surface at a point of the
// surface's frame, for the thirteen model types, and the step-scaled vector n grad n that the
// ray integration needs. Coordinates in lens units, wavelengths in micrometres.
#pragma once

#include <cstdint>

struct grin_record;
struct ray_record;

// Layout of the coefficient list: type 11 holds GRA1..4, GRB1..4, GRC1..4, GRD1..4, then
// GNZ0..11; type 13 holds GNZ0..11 from the start (grin_kind, lens/grin_storage.h).
namespace grin_list {
enum : int {
    dispersion_first = 0,  // GRA1; GRB1 at 4, GRC1 at 8, GRD1 at 12
    axial_type11 = 16,     // GNZ0 of type 11
    axial_type13 = 0,      // GNZ0 of type 13
    axial_terms = 12,      // GNZ0 .. GNZ11
    type11_length = 28,
    type13_length = 12,
};
}  // namespace grin_list

// The point (x, y, z of the surface's frame) taken into the medium's own placed frame (a no-op
// unless the record is placed). rotate false leaves out the rotation.
void grin_point_to_medium(const grin_record& g, double* x, double* y, double* z, bool rotate);

// The index of the model at a point of the medium frame for wavelength row w and base index
// n0. The user types give n0 here (their procedure is called by the forms below).
double grin_model_index(const grin_record& g, int w, double n0, double x, double y, double z);

// n at the point of the medium frame and the components of h n grad n there (in the medium
// frame). The user types give n0 and a zero vector.
double grin_model_gradient(const grin_record& g, int w, double n0, double h, double x, double y,
                           double z, double out[3]);

// The ray form: the index of surface s's record at a point of s's frame (medium placement
// applied) for the ray's wavelength and base index n0; user types call their procedure with
// first set as given. Without a record n0.
double grin_index_for_ray(int s, const ray_record* ray, double n0, double x, double y, double z,
                          int first);

// Index of the medium after surface s at (x, y, z of its frame), wavelength row w (0-based).
// Without a gradient record the surface's own index at w; always 0.
int grin_index_at_point(int s, int w, double x, double y, double z, double* n);

// For the medium of the ray (the record of surface medium_entry, base index rnr[wvn]): n at
// the point into the ray's nloc, and h n grad n into g (zero without a record).
void grin_gradient(double h, double x, double y, double z, double g[3], ray_record* ray);

// The word of the user gradient-index procedures: set to -1 by a failed evaluation; the trace
// turns a nonzero value into a failed ray after the propagation.
extern int32_t grin_user_error;
