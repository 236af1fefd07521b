// Lens entry of the data beside the surfaces: the operating conditions, the order of a run of
// surfaces, lens arrays and surface groups, the tolerances and the element drawing data.
#pragma once

#include <string>
#include <vector>

struct opt_conditions_record;

// The subsystems above lens entry that these commands reach.
struct entry_extra_services {
    // Binds the operand function named in the conditions; 0 when bound. Null: the name is
    // kept and bound when the optimiser runs.
    int (*bind_operand_function)(opt_conditions_record* conditions) = nullptr;
    // The name of the selected lens catalog, or null when none is selected. Null: none.
    const char* (*selected_catalog)() = nullptr;
    // Opens the catalog selection window over the catalog file at path, whose element is
    // inserted at the current surface; 0 or a negative message number. Null: -427.
    int (*catalog_window_open)(const char* path) = nullptr;
};
extern entry_extra_services entry_extra_service;
// Adds "entry_extra.<entry>" to out for every empty entry.
void entry_extra_services_empty(std::vector<std::string>& out);

// Ray-aiming, reference-position, angle-unit and symmetry texts of the echoes.
const char* aim_mode_text(int raim);
const char* reference_position_text(int wrsp);
const char* angle_unit_text(int ttun);
const char* symmetry_text(int syms);

// Surface order.
// 0 when a..b can be reversed, else the message number; *surface the surface it concerns
// (-1 when the message takes none).
int reverse_range_check(int a, int b, int* surface);
void surfaces_reverse(int a, int b);
void surfaces_invert(int a, int b);

// Lens arrays and groups.
int array_end_set(int n);
void array_remove(int c);
int surface_group_create(int kind, int a, int b);

// Command handlers.
int surface_tolerance_cmd();
int operating_conditions_cmd();
int reverse_surfaces_cmd();
int invert_surfaces_cmd();
int lens_catalog_insert_cmd();
int surface_group_cmd();
int polarization_conditions_cmd();
int optimisation_conditions_cmd();
int spot_setup_cmd();
int drawing_records_clear_cmd();
int tol_default_row_cmd();
int tol_default_flag_cmd();
int user_group_tolerance_cmd();
int drawing_defaults_cmd();
int drawing_record_cmd();
int group_entry_cmd();
int lens_array_cmd();

// Puts these handlers into the command table.
void beside_surfaces_entry_install();
