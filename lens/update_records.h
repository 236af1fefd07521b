// Helpers that the lens update applies to single surfaces: the decentre/tilt record with
// its pickup and rotation, the return-coordinates record, special-aperture pickups, the
// curvature and diffractive pickups, and the Jones matrix of a polarization element.
#pragma once

struct surface_record;
struct jones_record;

// 0, msg_global_coords_no_memory or msg_coordinate_reference_invalid.
int decenter_tilt_update(int s);
void return_coordinates_update(int s);
void special_aperture_pickup(int s, int j);
// 0 or msg_pickup_no_memory.
int curvature_pickup_apply(const surface_record& source, surface_record& target);
int diffractive_pickup_apply(const surface_record& source, surface_record& target,
                             int source_number);
void jones_matrix_from_polar(jones_record* rec);
