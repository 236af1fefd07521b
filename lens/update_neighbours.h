// Calls of the lens update into subsystems that are not built yet: the annealing hooks and
// the coating tables. lens/update_stand_ins.cpp holds weak stand-ins with the least
// behaviour the update relies on; the owners' definitions replace them at link time.
#pragma once
#include <cstdint>

struct surface_record;
struct variable_record;

int asa_apply_curvature_param(const double* parameters, surface_record* s);
int asa_apply_thickness_param(const double* parameters, surface_record* s);
int lens_item_set(variable_record* variable, double value);

int load_lens_coatings();
int coating_index_tables();
