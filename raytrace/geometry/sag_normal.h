// Sag and unit normal of every surface shape at a transverse point of the surface's own frame.
#pragma once

#include <cstdint>

struct surface_record;

struct sag_normal_result {
    double x, y;        // the point asked for
    double z;           // the sag there (after an interferogram deformation: the deformed z)
    double nx, ny, nz;  // unit normal, (0, 0, 1) at the vertex of a plane
    int32_t outside;    // 1 when the point is outside the surface's domain or evaluation failed
};

void surface_sag_normal(const surface_record* s, double x, double y, sag_normal_result* r);

// Shape of the surface without any interferogram deformation: sag z and an unnormalised
// normal (nx, ny, nz) with nz = 1 except for a user-defined sag. Returns 0 when the sag is
// real at the point, sag_outside for the cases surface_sag_normal reports as outside, and
// sag_rim when a conic, biconic or toric sweep has no real sag there (z is then the rim value).
enum : int { sag_ok = 0, sag_outside = 1, sag_rim = 2 };
int surface_shape_eval(const surface_record* s, double x, double y, double* z, double* nx,
                       double* ny, double* nz);

// Interferogram deformation of the surface at (x, y): along-normal d and slopes gx, gy in lens
// units. 0 when evaluated, 1 when no value exists there (all three are then 0).
int interferogram_deformation(const surface_record* s, double x, double y, double* d, double* gx,
                              double* gy);

// The interferogram data at (x, y) in waves of the data wavelength (value and slopes per lens
// unit, the record's own scale applied). 0 when found, 1 when the point lies outside the data
// (or a sample it needs is missing, or the record is degenerate); all three are then 0. A
// record without a radius of its own takes unset_radius (0: none).
struct interferogram_record;
int interferogram_value(const interferogram_record* ir, double x, double y, double* d, double* gx,
                        double* gy, double unset_radius = 0.0);

// Add a deformation to a filled result (the point moves along the normal unless keep_point).
void apply_surface_deformation(sag_normal_result* r, double d, double gx, double gy,
                               int keep_point);
