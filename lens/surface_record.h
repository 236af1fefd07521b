// The one lens in memory: the surface records, the lens-wide data, the wavelength and
// configuration-item tables, and the per-surface side tables of configuration copies.
// Surfaces are addressed by number (0 object .. lens.imsnbr image); no pointer to a
// record is kept across a call that may insert or delete surfaces.
#pragma once
#include <cstdint>

#include "lens/special_data.h"
#include "lens/surface_extras.h"

struct surface_record {
    double cv;        // curvature; 0 plane
    double cc;        // conic constant
    double cvx;       // x-z curvature of a toric surface
    double ccx;       // x-z conic constant
    double cvdat;     // value of the curvature solve or pickup
    double th;        // axial thickness to the next surface (object distance at 0)
    double thdat;     // first value of the thickness solve or pickup
    double thdat2;    // second value (thickness kind 9)
    double ap;        // aperture radius, always >= 0
    double tce;       // thermal expansion of the medium after the surface
    double par_ya;    // paraxial marginal height (lens update)
    double par_ua;    // paraxial marginal slope after the surface (lens update)
    double par_yb;    // paraxial chief height (lens update)
    double par_ub;    // paraxial chief slope after the surface (lens update)
    double vertex_z;  // axial vertex position (lens update)
    double gsp;       // grating spacing
    union {
        double gdp;
        double kdp;
    };
    double fcv;                 // Fresnel base curvature
    double fcc;                 // Fresnel base conic
    double global_frame[3][4];  // rotation rows with vertex coordinate (ray trace)

    char* note_text;                            // owned
    char* coating_name;                         // owned
    double* rn;                                 // shared: index per wavelength
    double* nsq_rn;                             // shared
    double* table_glass_values;                 // shared
    double* catalog_transmittance;              // shared
    double* itn;                                // owned: internal transmittance
    double* nsq_itn;                            // shared
    special_aperture_entry* special_apertures;  // owned, numsap entries
    asphere_record* asphere;                    // owned
    diffractive_record* diffractive;            // owned
    hologram_record* hologram;                  // owned
    decenter_record* decenter;                  // owned
    user_surface_record* user_surface;          // owned
    grin_record* grin;                          // owned
    tolerance_record* tolerances;               // owned
    element_drawing_record* element_drawing;    // owned
    eikonal_record* eikonal_data;               // owned
    decenter_record* return_coords;             // owned; pickup slot holds rco
    decenter_record* global_coords;             // owned; pickup slot holds gc
    lens_array_record* lens_array;              // owned
    group_record* group;                        // owned
    boundary_record* boundary;                  // owned
    spline_record* spline;                      // owned
    profile_record* profile;                    // owned
    jones_record* jones;                        // owned
    coating_record* coating;                    // shared
    struct luf_record* luf_record;              // owned
    interferogram_record* interferogram;        // owned
    birefringence_record* birefringence;        // owned

    union {
        int32_t gor;
        int32_t dor;
    };  // grating / diffraction order
    union {
        int32_t gbo;
        int32_t kco;
    };
    int32_t skp;  // skip target; 0 none

    int16_t srftyp;   // status word of the lens update
    int16_t glpksn;   // source of a medium pickup
    int16_t cvpksn;   // source of a curvature pickup
    int16_t thpksn1;  // first source of a thickness pickup or solve
    int16_t thpksn2;  // second source
    int16_t numsap;   // number of special-aperture entries
    int16_t appksn;   // source of an aperture pickup
    int16_t ldp;

    uint8_t ben;    // bend flag of the coordinate data
    uint8_t gltyp;  // medium kind after the surface
    uint8_t nsq_medium_kind;
    uint8_t cvtyp;       // curvature solve/pickup kind
    uint8_t toric;       // 0 rotationally symmetric, 1 and 2 toric kinds
    uint8_t thtyp;       // thickness solve/pickup kind
    uint8_t aptyp;       // 0 solved, 1 given, 2 pickup
    uint8_t array_mark;  // 1 starts a lens array, 2 ends it
    uint8_t grptype;     // 0 none, 1 non-sequential, 2 element, 3 element group, 4 paraxial
    uint8_t grpcode;     // 1 enters, 2 member, 3 leaves
    uint8_t eli;
    uint8_t apchk;
    uint8_t frame_rotated;
    uint8_t frn;
    uint8_t asi;
    uint8_t tir;
    uint8_t rod;
    uint8_t drw;
    uint8_t nsq_act_ord, nsq_con_ord, nsq_act_ref, nsq_con_ref, nsq_gsn_ord, nsq_gsn_ref;
    uint8_t nsq_hit_count;
    uint8_t nsq_hnb_ord, nsq_hnb_ref;
    uint8_t cv_is_variable;
    uint8_t th_is_variable;
    uint8_t medium_var_bits;
    uint8_t air_after;
    uint8_t sheet_marks[4];
    char glass_name[11];   // 10 characters, upper case, blank-padded, NUL-terminated
    char group_label[12];  // 11 characters
};

struct wavelength_row {
    double wavelength;  // vacuum wavelength, micrometres
    double weight;
};

struct config_item {
    int32_t item_code;
    int32_t surface;
    int32_t configuration;
    int32_t sub_index;
    int16_t value_kind;  // 1 integer, 2 double, 3 owned text; 2 for a record not in use
    union {
        double d;
        int32_t i;
        char* text;
    } value;
};

// One row of a side table: the configuration copy of one special-data record.
struct surface_side_row {
    void* copy;
    int16_t count;  // special-aperture table only: entry count of the copy
    uint8_t made;   // copy-made flag (asphere table: 1, 2, 3 record toric 0, 1, 2)
};

enum side_table_index {
    side_hologram,
    side_decenter,
    side_diffractive,
    side_asphere,
    side_special_apertures,
    side_user_surface,
    side_jones,
    side_interferogram,
    side_grin,
    side_spline,
    side_profile,
    side_table_count
};

struct drawing_ray_fan {
    double dlfp, dlxf, dlmn, dlmx, dlos;
    int32_t dlnr, dlwn, dlcf;
    uint8_t dlyf;
};

struct drawing_conditions_record {
    double dlid, dlfd, dlxs, dlys;
    drawing_ray_fan* fans;  // owned
    int32_t dlva, dlha, dlap, dlri, dlsp, dlrs;
    int32_t dlnf;  // ray fans in use
    int32_t fans_allocated;
    int32_t dlcv;
    int32_t dlfs;  // first drawn surface (renumbered)
    int32_t dlls;  // last drawn surface (renumbered)
    int32_t dlpp;
    uint8_t dlas, dlhr;
    uint8_t dlsr, dlsg, dlsb;
};

// Records of other subsystems reached through pointers in the lens-wide data.
struct opt_conditions_record;
struct spot_setup_block;
struct image_eval_params_record;
struct polarization_params_record;
struct tol_default_block_record;
struct config_weight_row;

struct lens_globals {
    // General operating conditions.
    double uni, obh, ang, gih, tem, pre, ebr, nao, puk, nap, fno, twl, sasd, xaba;
    uint8_t apspec, fldspec, afo, amo, warm, xarm, tele, lensym, rotsym, syms, wrsp, opdw, apck;
    uint8_t epxy, cslv, nolc, gprt, grck, htnu, zrxr, txyc, evza;
    int32_t raim, ttun, fanr, callback;

    // Counts and selections.
    int32_t imsnbr, ast, rfs, gcs, numw, wav, cfg, maxcfg, config_item_count, config_weight_count;

    // Texts.
    char lens_title[33];
    char designer_name[11];
    char system_notes[10][81];
    char lens_file_version[32];

    // Records of other subsystems (null until allocated).
    drawing_conditions_record* drawing_conditions;
    image_eval_params_record* image_eval_params;
    polarization_params_record* polarization_params;
    opt_conditions_record* opt_conditions;
    spot_setup_block* spot_setup_record;
    tol_default_block_record* tol_default_block;
    config_weight_row* config_weights;
    spline_pair_record* spline_pair;

    // State words.
    uint8_t lens_changed, lens_updated, media_changed, indices_changed;
    int32_t coatings_changed, lens_file_reading, old_lens_file;
    int32_t group_entry_first, group_entry_kind, group_entry_last;
    int32_t renumber_limit;  // boundary renumbering below this surface only (>= 1)

    // Derived values of the lens update.
    double marginal_height_1, x_marginal_height_1, chief_height_1, x_chief_height_1;
    double entrance_pupil_position, entrance_pupil_radius, exit_pupil_position, exit_pupil_radius;
    double previous_temperature;  // temperature before the last change (thermal expansion)
    uint8_t plain_lens, curved_image_eval, mirror_parity, global_coords_valid;
    int32_t update_surface, ray_aim_state, field_point_extras;
    uint8_t tolerance_change_marks[3];
    uint8_t diffraction_cache_stale;
};

// Element drawing defaults of the lens: zeroed by a new lens, filled by lens entry.
struct element_drawing_defaults_block {
    double d[6];
    int16_t e[6];
    int8_t b[3];
    uint8_t in_use;
    char t1[33];
    char t2[35];
};

// Global storage of the one lens.
extern lens_globals lens;
extern surface_record* surfaces;                                // max_surfaces() + 1 records
extern wavelength_row* wavelengths;                             // max_wavelengths() rows
extern config_item* config_items;                               // max_config_items() records
extern surface_side_row* surface_side_table[side_table_count];  // max_surfaces() + 1 rows each
extern element_drawing_defaults_block element_drawing_defaults;

// Sizes of the tables, from the preferences "Max_surfaces", "Max_wavelengths" and
// "Max_config_items", fixed when the lens is allocated.
int max_surfaces();
int max_wavelengths();
int max_config_items();

// True when n names an allocated surface record (0 .. max_surfaces()).
inline bool surface_index_valid(int n) { return surfaces && n >= 0 && n <= max_surfaces(); }
