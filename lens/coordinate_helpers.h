// Helpers that the lens update applies to single surfaces: the decentre/tilt record with
// its pickup and rotation, the return-coordinates record, special-aperture pickups, the
// curvature and diffractive pickups, and the Jones matrix of a polarization element.
#pragma once

struct surface_record;
struct jones_record;

int decenter_tilt_update(int s);  // 0, -457 or -470
void return_coordinates_update(int s);
void special_aperture_pickup(int s, int j);
int curvature_pickup_apply(const surface_record& source, surface_record& target);  // 0 or -405
int diffractive_pickup_apply(const surface_record& source, surface_record& target,
                             int source_number);
void jones_matrix_from_polar(jones_record* rec);
