// The one lens in memory: the surface records, the lens-wide data, the wavelength and
// configuration-item tables, and the per-surface side tables of configuration copies.
// Surfaces are addressed by number (0 object .. lens.imsnbr image); no pointer to a
// record is kept across a call that may insert or delete surfaces.
#pragma once
#include <cstdint>

#include "lens/special_data.h"
#include "lens/surface_extras.h"

// Medium kinds (surface_record::gltyp, and nsq_medium_kind in the same values).
namespace medium_kind {
enum : uint8_t {
    table_glass = 0,            // tabulated indices, copied when interpolation failed
    air = 1,                    // air (normally the catalog record "AIR")
    catalog_glass = 2,          // glass of a catalog
    model_glass = 3,            // model glass (index and dispersion), or its fallback copy
    mirror = 4,                 // reflecting surface: the medium before the mirror continues
    pickup = 5,                 // the medium of surface glpksn
    table_glass_matched = 6,    // tabulated indices, interpolated at the system wavelengths
    element_model_glass = 7,    // model glass of an element taken from a catalog
    element_catalog_glass = 9,  // catalog glass of an element taken from a catalog
    element_air = 10,           // air inside an element taken from a catalog
    tolerancing_array = 20,     // index array filled by sensitivity tolerancing
    undecided = 99,             // nsq_medium_kind only: not yet decided for the current ray
};
}  // namespace medium_kind

// Surface types (surface_record::srftyp), recomputed by every lens update.
namespace surface_type {
enum : int16_t {
    plane = 0,
    sphere = 1,
    cylinder = 3,  // toric with one section plane
    conic = 4,
    polynomial_asphere = 5,  // also an interferogram deformation
    toric = 6,
    based_asphere = 8,  // asphere with its own base (asphere kinds 6, 7, 8 and 101)
    spline = 9,         // spline profile
    user_sag = 10,      // user-defined sag
};
}  // namespace surface_type

// Curvature kinds (surface_record::cvtyp): plain values, pickups and paraxial solves.
namespace curvature_kind {
enum : uint8_t {
    none = 0,
    pickup_plus = 1,               // cv of surface cvpksn plus cvdat
    pickup_minus = 2,              // cvdat minus cv of surface cvpksn
    marginal_angle_solve = 3,      // marginal-ray slope after the surface becomes cvdat
    chief_angle_solve = 4,         // chief-ray slope after the surface becomes cvdat
    element_bound = 6,             // held by an element taken from a catalog
    test_glass = 7,                // radius fitted to a test glass
    marginal_incidence_solve = 8,  // marginal-ray incidence angle becomes cvdat
    chief_incidence_solve = 9,     // chief-ray incidence angle becomes cvdat
    marginal_aplanatic_solve = 10,
    chief_aplanatic_solve = 11,
    spline_pair_first = 13,   // first surface of a solved spline pair
    spline_pair_second = 14,  // second surface of a solved spline pair
};
}  // namespace curvature_kind

// Thickness kinds (surface_record::thtyp).
namespace thickness_kind {
enum : uint8_t {
    none = 0,
    pickup_plus = 1,            // th of surface thpksn1 plus thdat
    pickup_minus = 2,           // thdat minus th of surface thpksn1
    distance_pickup_plus = 3,   // thdat plus the axial distance from thpksn1 to thpksn2
    distance_pickup_minus = 4,  // thdat minus that distance
    marginal_height_solve = 5,  // the marginal ray meets the next surface at height thdat
    chief_height_solve = 6,     // the chief ray meets the next surface at height thdat
    element_bound = 8,          // held by an element taken from a catalog
    edge_solve = 9,             // edge thickness thdat2 at height thdat (or ap)
};
}  // namespace thickness_kind

// Aperture kinds (surface_record::aptyp).
namespace aperture_kind {
enum : uint8_t {
    solved = 0,         // the lens update sets the aperture from the rays
    given = 1,          // the aperture is entered
    pickup = 2,         // ap of surface appksn
    element_bound = 7,  // held by an element taken from a catalog
};
}  // namespace aperture_kind

// Group kinds (surface_record::grptype) and positions in the group (grpcode).
namespace group_kind {
enum : uint8_t { none = 0, nonsequential = 1, element = 2, element_group = 3, paraxial = 4 };
}
namespace group_position {
enum : uint8_t { none = 0, enters = 1, member = 2, leaves = 3 };
}

// Toric states (surface_record::toric).
namespace toric_kind {
enum : uint8_t {
    none = 0,       // rotationally symmetric
    y_profile = 1,  // profile in y (cv, cc), x section curvature cvx; a cylinder when cvx is 0
    x_profile = 2,  // profile in x (cvx, ccx), y section curvature cv; a cylinder when cv is 0
};
}  // namespace toric_kind

// Lens-array brackets (surface_record::array_mark).
namespace array_bracket {
enum : uint8_t { none = 0, starts = 1, ends = 2 };
}

// Aperture checking (surface_record::apchk).
namespace aperture_check {
enum : uint8_t {
    off = 0,
    on = 1,           // the aperture is checked
    update_mark = 2,  // transient mark that the lens update sets and clears
};
}  // namespace aperture_check

struct tolerance_record;  // a surface's tolerances (tolerance/data/tolerance_record.h)

struct surface_record {
    double cv;        // curvature, 1/lens unit; 0 plane
    double cc;        // conic constant
    double cvx;       // curvature of the x-z section of a toric surface, 1/lens unit
    double ccx;       // conic constant of the x-z section
    double cvdat;     // value of the curvature solve or pickup (per cvtyp)
    double th;        // axial thickness to the next surface, lens units (object distance at 0)
    double thdat;     // first value of the thickness solve or pickup (per thtyp)
    double thdat2;    // second value: edge thickness of thickness kind 9, lens units
    double ap;        // aperture radius (semi-diameter), lens units, always >= 0
    double tce;       // thermal expansion of the medium after the surface, 1e-7 per degree C
    double par_ya;    // paraxial marginal-ray height, lens units (lens update)
    double par_ua;    // paraxial marginal-ray slope after the surface (lens update)
    double par_yb;    // paraxial chief-ray height, lens units (lens update)
    double par_ub;    // paraxial chief-ray slope after the surface (lens update)
    double vertex_z;  // axial vertex position from surface 1, lens units (lens update)
    double gsp;       // grating spacing (key "GSP")
    union {
        double gdp;  // grating value of the key "GDP"
        double kdp;  // the same field as the diffractive value of the key "KDP"
    };
    double fcv;                 // curvature of the Fresnel base surface, 1/lens unit
    double fcc;                 // conic constant of the Fresnel base surface
    double global_frame[3][4];  // global frame: rotation row and vertex coordinate (ray trace)

    char* note_text;                            // owned: surface note, up to 80 characters
    char* coating_name;                         // owned: multilayer coating name
    double* rn;                                 // shared: index of the medium per wavelength
    double* nsq_rn;                             // shared: index array of the non-sequential trace
    double* table_glass_values;                 // shared: values of a table or model glass
    double* catalog_transmittance;              // shared: catalog glass transmittance
    double* itn;                                // owned: internal transmittance per wavelength
    double* nsq_itn;                            // shared: transmittance of the medium taken
    special_aperture_entry* special_apertures;  // owned: numsap entries
    asphere_record* asphere;                    // owned
    diffractive_record* diffractive;            // owned
    hologram_record* hologram;                  // owned
    decenter_record* decenter;                  // owned: decentres and tilts
    user_surface_record* user_surface;          // owned
    grin_record* grin;                          // owned: gradient-index medium after the surface
    tolerance_record* tolerances;               // owned
    element_drawing_record* element_drawing;    // owned
    eikonal_record* eikonal_data;               // owned
    decenter_record* return_coords;             // owned; pickup slot holds rco
    decenter_record* global_coords;             // owned; pickup slot holds gc
    lens_array_record* lens_array;              // owned
    group_record* group;                        // owned: non-sequential group data
    boundary_record* boundary;                  // owned: vertices and faces
    spline_record* spline;                      // owned
    profile_record* profile;                    // owned: profile fit
    jones_record* jones;                        // owned: polarization element
    coating_record* coating;                    // shared: the loaded coating named above
    struct luf_record* luf_record;              // owned: keys "LUF" and "LT"
    interferogram_record* interferogram;        // owned
    birefringence_record* birefringence;        // owned: crystal axis and indices

    union {
        int32_t gor;  // grating diffraction order
        int32_t dor;  // the same field as the order of a diffractive surface
    };
    union {
        int32_t gbo;  // grating value of the key "GBO"
        int32_t kco;  // the same field as the diffractive value of the key "KCO"
    };
    int32_t skp;  // skip target: the traces continue at this surface; 0 none

    int16_t srftyp;   // surface type (surface_type), set by the lens update
    int16_t glpksn;   // source surface of a medium pickup
    int16_t cvpksn;   // source surface of a curvature pickup
    int16_t thpksn1;  // first source surface of a thickness pickup or solve
    int16_t thpksn2;  // second source surface
    int16_t numsap;   // number of special-aperture entries
    int16_t appksn;   // source surface of an aperture pickup
    int16_t ldp;      // value of the key "LDP"

    uint8_t ben;              // bend flag of the coordinate data
    uint8_t gltyp;            // medium kind after the surface (medium_kind)
    uint8_t nsq_medium_kind;  // medium kind behind nsq_rn (medium_kind)
    uint8_t cvtyp;            // curvature solve or pickup kind (curvature_kind)
    uint8_t toric;            // 0 rotationally symmetric, 1 and 2 toric kinds
    uint8_t thtyp;            // thickness solve or pickup kind (thickness_kind)
    uint8_t aptyp;            // aperture kind (aperture_kind)
    uint8_t array_mark;       // 1 starts a lens array, 2 ends it, 0 none
    uint8_t grptype;          // group kind (group_kind)
    uint8_t grpcode;          // position within the group (group_position)
    uint8_t eli;              // value of the key "ELI"
    uint8_t apchk;            // 0 no check, 1 aperture checked, 2 transient mark of the update
    uint8_t frame_rotated;    // nonzero when the rotation of global_frame is not the identity
    uint8_t frn;              // Fresnel flag
    uint8_t asi;              // alternate-intersection flag
    uint8_t tir;              // total-internal-reflection flag
    uint8_t rod;              // rod (light pipe) flag
    uint8_t drw;              // drawing mode: off, aperture, on
    uint8_t nsq_act_ord;      // non-sequential ordering byte (key "NAC ORD")
    uint8_t nsq_con_ord;      // non-sequential ordering byte
    uint8_t nsq_act_ref;      // non-sequential reference byte (key "NAC REF")
    uint8_t nsq_con_ref;      // non-sequential reference byte
    uint8_t nsq_gsn_ord;      // ordering group-surface number, at most the group size
    uint8_t nsq_gsn_ref;      // reference group-surface number, at most the group size
    uint8_t nsq_hit_count;    // hits of the current ray inside its non-sequential group
    uint8_t nsq_hnb_ord;      // hit-number ordering condition
    uint8_t nsq_hnb_ref;      // hit-number reference condition
    uint8_t cv_is_variable;   // 1 when a curvature variable applies (lens update)
    uint8_t th_is_variable;   // 1 when a thickness variable applies (lens update)
    uint8_t medium_var_bits;  // 1 model index variable, 2 model dispersion variable
    uint8_t air_after;        // 1 when the medium after the surface is air (lens update)
    uint8_t sheet_marks[4];   // marks of the surface data spreadsheet
    char glass_name[11];      // 10 characters, upper case, blank-padded, NUL-terminated
    char group_label[12];     // 11 characters (key "LMN")
};

struct wavelength_row {
    double wavelength;  // vacuum wavelength, micrometres
    double weight;      // weight of the wavelength in evaluations
};

// Kinds of a configuration item's value (config_item::value_kind).
namespace config_value_kind {
enum : int16_t {
    integer = 1,  // value.i
    real = 2,     // value.d; also every record not in use
    text = 3,     // value.text, owned
};
}  // namespace config_value_kind

struct config_item {
    int32_t item_code;      // what the item changes
    int32_t surface;        // surface it applies to
    int32_t configuration;  // configuration number, 1-based
    int32_t sub_index;      // index within the item (coefficient, wavelength ...)
    int16_t value_kind;     // kind of the value (config_value_kind)
    union {
        double d;
        int32_t i;
        char* text;
    } value;  // the value of the item in that configuration
};

// One row of a side table: the configuration copy of one special-data record.
struct surface_side_row {
    void* copy;     // configuration copy of the record, null when none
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

// One default ray fan of the lens drawing; each field is also the variable of its name.
struct drawing_ray_fan {
    double dlfp;   // fractional object height y of the fan's field point
    double dlxf;   // fractional object height x
    double dlmn;   // first fractional pupil coordinate along the fan
    double dlmx;   // last one (the two are swapped when dlmx < dlmn)
    double dlos;   // fractional pupil coordinate across the fan (its offset)
    int32_t dlnr;  // number of rays; a fan of fewer than 1 is not drawn
    int32_t dlwn;  // wavelength number 1..numw; another value: the current wavelength
    int32_t dlcf;  // configuration it is drawn in; 0 every configuration
    uint8_t dlyf;  // nonzero: the rays vary in pupil y (offset in x); 0: in pupil x
};

// The most points a general profile of the lens drawing takes (the drawing files of the
// largest lens stay far below 1 GiB).
constexpr int max_profile_points = 10000;

// Lens drawing conditions: how lenses are drawn; a field dl.. is also the variable of its name.
struct drawing_conditions_record {
    double dlid;             // lead-in length before the first surface, lens units; 0 automatic
    double dlfd;             // lead-out length after the last surface, lens units; 0 automatic
    double dlxs;             // horizontal shift of the picture's centre, lens units
    double dlys;             // vertical shift of the picture's centre, lens units
    drawing_ray_fan* fans;   // owned: fans_allocated entries
    int32_t dlva;            // first view angle of the 3-D views, degrees
    int32_t dlha;            // second view angle of the 3-D views, degrees
    int32_t dlap;            // portion of a round surface a 3-D view shows (1..4)
    int32_t dlri;            // rings of the 3-D mesh; automatic below 1
    int32_t dlsp;            // spokes per quadrant of the 3-D mesh; automatic below 1
    int32_t dlrs;            // where rays end: 1 equal optical path, 2 last surface drawn,
                             // 3 image surface, else a plane at the lead-out length
    int32_t dlnf;            // ray fans in use
    int32_t fans_allocated;  // entries of the fan array
    int32_t dlcv;            // CAD projection: 0 global, 1 by the view, 2 by the view, z 0
    int32_t dlfs;            // first drawn surface (renumbered)
    int32_t dlls;            // last drawn surface (renumbered)
    int32_t dlpp;            // points drawn per general profile (2 to max_profile_points)
    uint8_t dlas;            // 1: the 2-D views mark the aperture stop, rays start there
    uint8_t dlhr;            // 1: the 2-D views hatch reflecting surfaces
    uint8_t dlsr;            // drawing colour: red
    uint8_t dlsg;            // drawing colour: green
    uint8_t dlsb;            // drawing colour: blue
};

// Records of other subsystems reached through pointers in the lens-wide data.
struct opt_conditions_record;
struct spot_setup_block;
struct image_eval_params_record;
struct polarization_params_record;
struct tol_default_block_record;
struct config_weight_row;

// Ray-aiming modes (lens_globals::raim).
namespace aim_mode {
enum : int32_t {
    paraxial_pupil = 0,     // "RAIM Enp": through the paraxial entrance pupil, no aiming
    stop = 1,               // default: rays aimed at the aperture stop
    pupil_bounds = 2,       // "RAIM Rrr": pupil coordinates mapped onto the unvignetted pupil
    wide_angle = 3,         // "RAIM Wrm": wide-angle start
    extended_aperture = 4,  // "RAIM Xrm"
    telecentric = 5,        // "RAIM Tel": telecentric object
};
}  // namespace aim_mode

// The aperture quantity that is given (lens_globals::apspec).
namespace aperture_spec {
enum : uint8_t { ebr = 0, nao = 1, puk = 2, nap = 3, fno = 4 };
}
// The field quantity that is given (lens_globals::fldspec).
namespace field_spec {
enum : uint8_t { obh = 0, ang = 1, gih = 2 };
}

struct lens_globals {
    // General operating conditions.
    double uni;        // millimetres per lens unit
    double obh;        // object height, lens units
    double ang;        // field angle, radians
    double gih;        // paraxial image height, lens units
    double tem;        // temperature, degrees C
    double pre;        // air pressure, atmospheres
    double ebr;        // entrance beam radius, lens units
    double nao;        // object-space numerical aperture
    double puk;        // image-space paraxial marginal-ray slope
    double nap;        // image-space numerical aperture
    double fno;        // working f-number
    double twl;        // wavelength of the key "TWL", micrometres
    double sasd;       // value of the key "SASD"
    double xaba;       // value of the key "XABA", degrees
    uint8_t apspec;    // aperture given as 0 ebr, 1 nao, 2 puk, 3 nap, 4 fno
    uint8_t fldspec;   // field given as 0 obh, 1 ang, 2 gih
    uint8_t afo;       // afocal mode
    uint8_t amo;       // afocal output mode: 0 none, 1 angles, 2 unconverted
    uint8_t warm;      // wide-angle aiming mark (lens update, with raim)
    uint8_t xarm;      // extended-aperture aiming mark (lens update, with raim)
    uint8_t tele;      // telecentric-object mark (lens update, with raim)
    uint8_t lensym;    // lens symmetric (lens update)
    uint8_t rotsym;    // lens rotationally symmetric (lens update)
    uint8_t syms;      // symmetry override: 0 automatic, 1 symmetric, 2 asymmetric
    uint8_t wrsp;      // 0 infinite, 1 default, 2 least-squares (key "WRSP")
    uint8_t opdw;      // 1 on, 0 "OPDW Off"
    uint8_t apck;      // aperture checking: 1 on, 0 off
    uint8_t epxy;      // switch "EPXY On"
    uint8_t cslv;      // switch "CSLV On": solves live in every configuration
    uint8_t nolc;      // switch "NOLC On"
    uint8_t gprt;      // switch "GPRT On"
    uint8_t grck;      // switch "GRCK On"
    uint8_t htnu;      // switch "HTNU On"
    uint8_t zrxr;      // switch "ZRXR On": x-y exchanged Zernike table
    uint8_t txyc;      // 1 on, 0 "TXYC Off"
    uint8_t evza;      // 1 "EVZA Rnv"
    int32_t raim;      // ray aiming: 0 pupil, 1 default, 2 real, 3 wide, 4 extended, 5 telecentric
    int32_t ttun;      // tilt unit: 0 degrees, 1 radians, 2 minutes, 3 seconds
    int32_t fanr;      // value of the key "FANR"
    int32_t callback;  // value of the key "CBK"

    // Counts and selections.
    int32_t imsnbr;               // number of the image surface
    int32_t ast;                  // aperture stop surface
    int32_t rfs;                  // reference surface
    int32_t gcs;                  // global-coordinate reference surface
    int32_t numw;                 // number of wavelengths in use
    int32_t wav;                  // current wavelength, 0-based
    int32_t cfg;                  // current configuration, 1-based
    int32_t maxcfg;               // highest configuration number in use
    int32_t config_item_count;    // configuration items in use
    int32_t config_weight_count;  // rows of the configuration weight table

    // Texts.
    char lens_title[33];         // lens identification, up to 32 characters
    char designer_name[11];      // designer, up to 10 characters
    char system_notes[10][81];   // ten note lines of up to 80 characters
    char lens_file_version[32];  // version text of the lens in memory

    // Records of other subsystems (null until allocated).
    drawing_conditions_record* drawing_conditions;    // lens drawing conditions
    image_eval_params_record* image_eval_params;      // image-evaluation parameters
    polarization_params_record* polarization_params;  // polarization parameters
    opt_conditions_record* opt_conditions;            // optimisation conditions
    spot_setup_block* spot_setup_record;              // spot-diagram set-up
    tol_default_block_record* tol_default_block;      // default tolerances
    config_weight_row* config_weights;                // config_weight_count rows
    spline_pair_record* spline_pair;                  // the solved spline pair

    // State words.
    uint8_t lens_changed;       // a change the lens update must process
    uint8_t lens_updated;       // set by the lens update and configuration selection
    uint8_t media_changed;      // the update must resolve the media again
    uint8_t indices_changed;    // the update must recompute the used-glass indices
    int32_t coatings_changed;   // the coatings must be resolved again
    int32_t lens_file_reading;  // 1 while a lens file is read
    int32_t old_lens_file;      // 1 when the file being read is of an old version
    int32_t group_entry_first;  // first surface of the group being entered; 0 none
    int32_t group_entry_kind;   // kind of the group being entered: 1, 2 or 3
    int32_t group_entry_last;   // last surface of that group, -1 while open
    int32_t renumber_limit;     // boundary renumbering below this surface only (>= 1)

    // Derived values of the lens update.
    double marginal_height_1;           // marginal-ray height at surface 1, lens units
    double x_marginal_height_1;         // x-section marginal-ray height at surface 1
    double chief_height_1;              // chief-ray height at surface 1, lens units
    double x_chief_height_1;            // x-section chief-ray height at surface 1
    double entrance_pupil_position;     // from surface 1, lens units (1e20 at infinity)
    double entrance_pupil_radius;       // lens units
    double exit_pupil_position;         // lens units (1e20 at infinity)
    double exit_pupil_radius;           // lens units
    double previous_temperature;        // temperature before the last change, degrees C
    uint8_t plain_lens;                 // 1 when no special surface data are present
    uint8_t curved_image_eval;          // 1 when the image is evaluated on its curved surface
    uint8_t mirror_parity;              // parity of the reflections
    uint8_t global_coords_valid;        // the global frames are up to date
    int32_t update_surface;             // surface at which the update stopped
    int32_t ray_aim_state;              // state of the reference-surface aiming
    int32_t field_point_extras;         // extra field-point data in use
    uint8_t tolerance_change_marks[3];  // the lens changed since the tolerancing engines ran
    uint8_t diffraction_cache_stale;    // the diffraction caches must be refreshed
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
