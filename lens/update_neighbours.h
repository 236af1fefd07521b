// Calls of the lens update into code that other parts of the system own: the coordinate,
// pickup and polarization helpers, the reference-path test, the annealing hooks and the
// coating tables. Where an owner has not built one yet, lens/update_stand_ins.cpp holds a
// weak stand-in with the least behaviour the update relies on.
#pragma once
#include <cstdint>

struct surface_record;
struct jones_record;
struct variable_record;

int decenter_tilt_update(int s);                 // 0, -457 or -470
void return_coordinates_update(int s);
void special_aperture_pickup(int s, int j);
int curvature_pickup_apply(surface_record* source, surface_record* target);  // 0 or -405
int diffractive_pickup_apply(surface_record* source, surface_record* target, int source_number);
void jones_matrix_from_polar(jones_record* rec);
uint8_t ref_surface_path_simple();

int asa_apply_curvature_param(const double* parameters, surface_record* s);
int asa_apply_thickness_param(const double* parameters, surface_record* s);
int lens_item_set(variable_record* variable, double value);

int load_lens_coatings();
int coating_index_tables();
