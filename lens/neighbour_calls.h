// What the lens data model calls in the rest of the system (preferences, the command
// run time, the ray trace, lens entry, optimisation, analyses, tolerancing). Where the
// owning subsystem is not built yet, lens/neighbour_calls.cpp holds stand-ins with the
// least behaviour the lens code relies on; they are weak symbols, so the owner's own
// definition replaces them at link time without further change.
#pragma once
#include <cstdint>

#include "runtime/definitions.h"  // value_record, args_scratch_frame
#include "runtime/dispatch.h"     // current_command, arg_list, execute_command_string
#include "runtime/flags.h"
#include "runtime/messages.h"    // show_error, format_message, message_buffer
#include "runtime/name_index.h"  // symbol_find_word

struct diffractive_record;
struct user_surface_record;
struct grin_record;
struct eikonal_record;

// ---- Preferences (start-up subsystem) ----
int pref_int(int n, int i = 0,
             int j = 0);               // 9 Max_surfaces, 10 Max_wavelengths, 32 Max_config_items
double pref_double(int n, int i = 0);  // 2 Wavelength_default_i, 3 Weight_default_i
int pref_flag(int n);                  // 37 text-output switch
int pref_set_flag(int n, int value);
int pref_set_string(int n, const char* text);  // 42 Lens_file
const char* pref_address(int n, int i = 0);    // 35 Designer

// ---- Command run time ----
const char* program_version_text();

// ---- Ray trace ----
int bind_user_surface_proc(user_surface_record* rec);
int bind_doe_proc(diffractive_record* rec);
void unbind_doe_proc(diffractive_record* rec);
void unbind_grin_proc(grin_record* rec);
void unbind_user_surface_proc(user_surface_record* rec);
void unbind_eikonal_proc(eikonal_record* rec);
extern int stored_ref_ray_marks[2];

// ---- Paraxial optics ----
extern int gaussian_beam_recompute_mark;

// ---- Lens entry ----
extern int cursnbr;
void surface_clear_curvature_pickup(int n);
void surface_clear_thickness_pickup(int n);
void surface_clear_aperture_pickup(int n);
void surface_clear_thickness_solve(int n);
void surface_drop_null_coordinates(int n, int update);
struct spline_record;
void profile_data_free(spline_record* rec);  // a spline record with all its arrays
void surface_free_profile(int n);            // frees the spline record of surface n

// ---- Optimisation ----
struct variable_record {
    double lower;
    double upper;
    double increment;
    double shown_value;
    double current_value;
    int16_t item_code;  // 0 free; 1 curvature, 3 thickness, 5/6 model glass
    int16_t sub_index;
    int16_t surface;
    int16_t configuration;  // 0 every configuration
    int16_t next;           // chain sorted by configuration and surface; -1 end
    char name[12];
};
extern variable_record* variable_table;
extern int variable_capacity;
extern int last_variable;  // -1 when empty
extern int varnbr;

struct operand_component {
    int16_t kind;      // kind 11 holds no surface
    int16_t sub_code;  // kind 1 above 121: second surface held
    int16_t second_surface;
    int16_t surface;
};
extern operand_component* operand_components;  // two per operand
extern int oprmax;
extern int oprnbr;
extern int operand_plan_stale;
extern int operand_plan_valid;

struct field_point_record {
    double coords[5];
    double extra[5];
    int32_t words[2];
    void* data[2];
};
extern field_point_record* field_points;
extern int field_point_capacity;
extern int fptmax, fptnbr, raymax, raynbr, sdsnbr, last_spot_set;

struct opt_conditions_record;
int opt_conditions_size();
void opt_conditions_reset();
int alloc_opt_tables(int code);
int rayset_insert(int kind, int position);
void opt_data_changed(int code, int flag);
void opt_state_flags_update();
void operand_eval_plan();
void sort_variables();

// ---- Spot diagrams and analyses ----
int spot_setup_size();
void spot_setup_defaults();
void image_eval_params_free();
void diffraction_cache_free();
void polarization_params_free();

// ---- Tolerancing ----
struct user_tolerance_record {
    int32_t ugt_type, mode, ugt_fsn, ugt_lsn, ugt_tosn;
    double ugt_dcx, ugt_dcy, ugt_dcz, ugt_tla, ugt_tlb, ugt_tlc, ugt_tox, ugt_toy, ugt_toz;
};
extern user_tolerance_record* user_tolerance_table;
extern int numugt;
extern int user_tolerance_capacity;
void tol_default_block_free();
void tol_change_buffers_free();
void tol_change_tables_free();
void tol_sens_free();
void tol_iq2_free();

// ---- Configurations ----
void config_weights_free();

// ---- Global variables ----
void globaldata_resize();

// Glass catalogs, media, the update's paraxial pass and the rotation builder have their
// real definitions in this library (the rotation builder is the ray trace's pure geometry,
// compiled into the lens library because the lens update needs it below the ray trace).
#include "lens/glass_catalog.h"
#include "lens/media_used_glass.h"
#include "lens/update.h"
#include "raytrace/geometry/rotation.h"

// ---- Global variable table ----
void globaldata_raise_as_dimension(int count);  // second dimension of `as` at least count
// The transfer buffers of the variables `lid` and `des` take copies of the lens title and
// the designer's name.
void globaldata_copy_lens_texts(const char* lens_title, const char* designer_name);
