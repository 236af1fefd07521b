// Operations on the one lens: allocation, new lens, clearing and copying surface
// records, the editing setters, insertion and deletion of surfaces, and groups.
#pragma once
#include <cstdint>

#include "lens/surface_record.h"

// ---- Allocation and new lens ----
// The field angle of a new lens and the least angle a field of 0 takes (radians): 1e-6 rad as
// the lens file writes it, 0.0000572957795 degrees, so that a lens saved and read back keeps
// it exactly and the object height derived from it.
constexpr double least_field_angle = 0.0000572957795 * 0.017453292519943295;
int lens_alloc();  // once at start-up: 0, or -10
void lens_new();
// The new lenses begun in this run (each lens_new, as every read of a lens file starts one):
// what was computed for a lens before the last one was for another lens, not an edit of it.
extern unsigned long lens_new_count;
void surface_clear(int n);
void surface_clear_pointers(int n);
void surface_free_data(int n);
void surface_copy(int a, int b);  // record a over record b, pointers included
void default_wavelengths();
void drawing_conditions_reset();
void lens_conditions_reset();
void default_field_points();
void config_items_clear();
// Gives the configuration-item table room for count items: the first items are kept, those
// past a smaller count are dropped, new ones are cleared. 0, or with the table as it was: the
// formatted msg_count_below_one for a count below 1, msg_lens_tables_missing before the lens
// tables are made, msg_no_memory when the new table cannot be allocated.
int config_items_resize(int count);
void used_glass_release_tables();
void side_row_free_copy(int table, int n);  // frees the configuration copy of row n
void lens_storage_release();                // frees the whole lens storage (end of run, tests)

// Glass name into the surface's fixed field: first ten characters, upper case, padded.
void glass_name_store(char out[11], const char* name);

// ---- Editing primitives ----
void surface_set_curvature_solve(int s, int kind, int source, double value, double curvature);
void surface_set_thickness_solve(int s, int kind, int source1, int source2, double value1,
                                 double value2, double thickness);
void surface_set_conic(int s, double conic);
void surface_set_aperture(int s, int kind, int source, double radius);
int surface_set_glass(int s, int kind, const char* name, int source);
// Lays the table glass of that padded name on the points (wavelength in micrometres, index) in
// place of its values at the lens's wavelengths; the lens's wavelengths then take the
// interpolation of those points. 0, or -1 when no such table glass exists or there are no
// points or more than the table holds.
int table_glass_set_points(const char* padded_name, const double* wavelengths_um,
                           const double* indices, int count);
void surface_set_asphere_coef(int s, int order, double coefficient);
uint8_t variable_find_cv(int s, int* index);
uint8_t variable_find_th(int s, int* index);
uint8_t variable_find_glass(int s, int* index);

// ---- Insertion, deletion and groups ----
// Both refuse a surface number outside the lens (msg_surface_out_of_range) or an insertion
// that would pass "Max_surfaces" (msg_too_many_surfaces): the message is formatted into the
// message buffer and the result is -9998. Otherwise 0.
int surface_insert(int n);
int surface_delete(int n);
void boundary_renumber(int n, uint8_t deleting);
int group_first_surface(int n);
int group_last_surface(int n);
void group_dissolve(int n);
void group_selection_clear();
int array_end_surface(int n);
int surfaces_unreferenced_check(int a, int b);
int wavelengths_save_restore(uint8_t restore);

// ---- Lens without surfaces ----
// A listing or trace needs a surface between the object (0) and the image: 0 when the lens
// has one, else message -505 is prepared in the message buffer and the result is -9998.
int lens_surfaces_check();
