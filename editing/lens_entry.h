// Lens entry: the commands that set the data of the current surface (curvature, thickness,
// media, apertures, pickups and solves, decentres, drawing switches), the current surface
// itself and the growth of the lens, and the removal of pickups and solves.
#pragma once

#include <cstdint>
#include <string>
#include <vector>
#include "defs/lens_entry.h"

// Command numbers that the handlers switch on by name.
namespace entry_command {
enum : int {
    nxt = cmd::nxt,
    cv = cmd::cv,
    rd = cmd::rd,
    th = cmd::th,
    ap = cmd::ap,
    apf = cmd::apf,
    ast = cmd::ast,
    medium = cmd::gla,
    medium_fixed = cmd::glf,
    air = cmd::air,
    whole_surface = cmd::surface_line,
    pk = cmd::pk,
    et_one_value = cmd::et_height,
    et = cmd::et,
};
}  // namespace entry_command

// Group-entry state that lens entry keeps besides the lens's own words (the group start,
// type and entry state live in lens.group_entry_first, _kind and _last).
extern int lens_file_surface_offset;

// The field angle in radians of a field angle given in degrees; 0 is kept a little above
// zero so that the chief ray keeps a direction (as the field-angle command takes it).
double field_angle_from_degrees(double degrees);

// The current surface (cursnbr) and the growth of the lens. 0, or msg_lens_full when n lies
// above "Max_surfaces" (nothing changes, nothing is printed).
int set_current_surface(int n);
void current_surface_announce();
void group_entry_close();
const char* group_type_label(int type, int upper);

// Removal of pickups and solves: the values each configuration held are kept as
// configuration items first; when they cannot be kept the entry stays.
void entry_clear_curvature_pickup(int n);
void entry_clear_curvature_solve(int n);
void entry_clear_thickness_pickup(int n);
void entry_clear_thickness_solve(int n);
void entry_clear_aperture_pickup(int n);
// 0 when the values of every configuration are kept (or there is one configuration).
int config_keep_curvature(int n);
int config_keep_thickness(int n);
int config_keep_aperture(int n);

// The configuration store and selection, which are built apart from lens entry.
struct config_store_services {
    // Makes configuration n current and updates the lens. Null: nothing can be kept.
    int (*select)(int n) = nullptr;
    // Stores a double item (code, surface, configuration, value); 0 or a negative message
    // number (-990 table full). Null: nothing can be kept.
    int (*store_item)(int code, int surface, int configuration, double value) = nullptr;
    // Stores a medium of a surface for a configuration (code 1268). Null: refused.
    int (*store_glass)(int surface, int configuration, int kind, const char* name) = nullptr;
    // Grows the configuration weights to one row per configuration. Null: nothing.
    void (*ensure_weights)() = nullptr;
};
extern config_store_services config_store_service;

// The coating library, which is built apart from lens entry.
struct entry_coating_services {
    // Whether the coating library holds the named coating. Null: every name is taken, so
    // that a lens keeps its coating names while the library is not there.
    int (*coating_exists)(const char* name) = nullptr;
    // Opens the polarization-parameter sheet; 0 or a message number. Null: not available.
    int (*polarization_sheet)() = nullptr;
};
extern entry_coating_services entry_coating_service;
// A surface's coating name holds at most this many characters (upper case, blank-padded).
constexpr int coating_name_length = 32;
// The name as the library and the sheet take it: upper case, cut or blank-padded to the field.
void coating_name_padded(const char* text, char out[coating_name_length + 1]);
// Whether the library knows the coating: the name is given to it upper case and blank-padded
// to the field.
bool coating_known(const char* name);
// The layer data of a surface's coating as a new record holds them: kind 0, no thicknesses,
// a table of 1 and fifteen zeros.
struct luf_record;
luf_record luf_record_initial();

// Adds "config_store.<entry>" and "entry_coatings.<entry>" to out for every empty entry.
void lens_entry_services_empty(std::vector<std::string>& out);

// Toric data: the x curvature or x conic (after removing a curvature pickup; the surface
// becomes toric unless its asphere is of kind 6), and their removal.
void surface_set_cvx(int n, double x);
void surface_set_ccx(int n, double x);
void surface_clear_toric(int n);

// Coordinate data.
void surface_reset_coordinates(int n);
int surface_ensure_coordinates(int n);
void entry_drop_null_coordinates(int n, int update);
int coordinate_pickup_check(int strict);
// After a lens is read, inserted, imported or entered: the thickness of each non-sequential
// group's entry surface moves into the z decentre of the group's exit surface, every other
// surface of the group getting a decentre record. 0 or -503.
int group_thickness_to_decenter();

// The nearest catalog glass to the indices of surface n: fills the 10-character name, or
// leaves it as given when no glass qualifies.
void glass_find_nearest(int n, int all, int catalog, char name[11]);
// Replaces a medium given by indices or a model by the nearest catalog glass, after asking.
int glass_fix_model(int n, int catalog);

// Command handlers.
int surface_advance_cmd();
int nonsequential_group_cmd();
int pickup_cmd();
int solve_cmd();
int surface_data_cmd();
int asphere_coef_cmd();
int toric_cmd();
int hoe_data_cmd();
int surface_drawing_cmd();
int medium_cmd();
int glass_nearest_cmd();
int special_aperture_cmd();
int coordinate_data_cmd();
int lens_data_cmd();
int wavelength_cmd();
int asphere_type_cmd();
int diffractive_type_cmd();
int user_surface_cmd();
// Fills the current list with the ".int" files of the folder Int_file_directory (the data
// folder when it is empty), key and label both the file name; 0.
int interferogram_file_list();
int eikonal_cmd();
int spline_profile_cmd();
int pfl_pfm_cmd();
int jones_matrix_cmd();
int luf_data_cmd();
int spline_pair_cmd();
int interferogram_cmd();
int internal_transmittance_cmd();
int extra_glass_cmd();
// Surface-prefixed commands: the base command (the running command's name without its "_x"
// suffix) run with the named surface current; the lens is updated after a success. A
// surface outside 0..Max_surfaces is refused with msg_lens_full and nothing runs.
int surface_first_cmd();
int surface_second_cmd();
int surface_glass_cmd();
int surface_four_arg_cmd();
int surface_pickup_cmd();
int surface_eikonal_cmd();
int drawing_conditions_cmd();
// Grows the drawing conditions' fan array to n fans (the new ones zeroed, with dlwn and
// dlyf 1); 0, or -10 with the array unchanged.
struct drawing_conditions_record;
int drawing_fans_grow(drawing_conditions_record& d, int n);
int image_eval_cmd();
// Frees a spline record with all its arrays (the lens's profile_data_free).
struct spline_record;
void entry_profile_data_free(spline_record* rec);

// Completes the per-wavelength coefficients of the gradient-index medium after surface s:
// a coefficient left at 0 for a wavelength takes the first wavelength's value, or, with
// four wavelengths or more, the law A/L^2 + B through the second and third.
void grin_fill_wavelength_coefs(int s);

// Puts the handlers into the command table, fills the lens's editing services and binds an
// entered operand function to its extension-library procedure.
void lens_entry_install();
