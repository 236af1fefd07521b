// Special-data records that hang off a surface record: aspheres, diffractive and
// holographic surfaces, decentre/tilt data, special apertures, user-defined surfaces,
// spline surfaces and interferogram data, with the operations that create and resize them.
#pragma once
#include <cstdint>

// Asphere kinds (asphere_record::asp); the lens-file keyword "ASP ..." in each comment.
namespace asphere_kind {
enum : uint8_t {
    plain = 0,                  // no extra terms
    even_radial = 1,            // "ASR": even powers of the radius
    xy_polynomial = 2,          // "ASX": polynomial in x and y
    radial_series = 3,          // "ISR": power series in the radius
    toric_x = 4,                // "TRX": series along x (toric 2)
    toric_y = 5,                // "TRY": series along y (toric 1)
    biconic = 6,                // "BIC": biconic base with x-y pair terms
    radial_series_no_base = 7,  // "CNR": radial series, curvatures and conics cleared
    xy_series_no_base = 8,      // "CNX": x-y pair series, curvatures and conics cleared
    radial_zernike = 9,         // "ZSR": radial Zernike terms expanded to a polynomial
    fringe_zernike = 10,        // "ZSX": fringe Zernike terms expanded to a polynomial
    radial_all_powers = 11,     // "ARA": every power of the radius
    xy_polynomial_abs = 12,     // "AXA": polynomial in |x| and |y|
    numbered = 101,             // "ASP 101": biconic base; sub_kind names the coefficient rule
};
}  // namespace asphere_kind

// Diffractive kinds (diffractive_record::doe); the lens-file keyword in each comment.
namespace diffractive_kind {
enum : uint8_t {
    even_radial = 0,        // "DOE DFR": even powers of the radius
    xy_polynomial = 1,      // "DOE DFX": polynomial in x and y
    radial_all_powers = 2,  // "DOE DRA"
    xy_polynomial_abs = 3,  // "DOE DXA"
    radial_zernike = 4,     // "ZOE ZRR": radial Zernike terms
    fringe_zernike = 5,     // "ZOE ZRX": fringe Zernike terms
    user_phase = 6,         // "DOE UDF": phase from a user procedure
};
}  // namespace diffractive_kind

// Kinds of a user-defined surface (user_surface_record::ustyp).
namespace user_surface_kind {
enum : uint8_t {
    traces_ray = 1,    // the procedure traces the ray (also every value other than 2)
    supplies_sag = 2,  // the procedure supplies the sag
};
}  // namespace user_surface_kind

// Shapes of a special aperture (special_aperture_entry::atp).
namespace aperture_shape {
enum : uint8_t { ellipse = 1, rectangle = 2, triangle = 3, quadrilateral = 4 };
}

// Kinds of a spline record (spline_record::kind).
namespace spline_kind {
enum : uint8_t {
    solved_profile = 13,  // rotationally symmetric profile of heights and slopes
    point_surface = 14,   // z(x, y) through rows of equal abcx
};
}  // namespace spline_kind

// Asphere record: one allocation holding the header, then the working coefficients,
// then the user coefficients.
struct asphere_record {
    int16_t working_count;  // number of working coefficients
    int16_t user_count;     // number of user coefficients
    int16_t sub_kind;       // kind 101: the kind whose coefficient rule applies; else 0
    uint8_t asp;            // asphere kind (0..12, 101)
    uint8_t refresh;        // 1: user coefficients changed, working ones must be expanded
    double* working;        // working coefficients (behind the header)
    double* user;           // user coefficients (behind the working coefficients)
};

// Diffractive record: one allocation like the asphere record.
struct diffractive_record {
    int16_t working_count;
    int16_t user_count;
    int16_t dfcsn;  // source surface of a diffractive pickup; 0 none
    uint8_t doe;    // diffractive kind (0..6)
    uint8_t refresh;
    uint8_t zrt;         // Zernike option of the Zernike kinds
    char proc_name[27];  // "proc[lib]" of the phase procedure of kind 6
    void* module;        // binding of the phase procedure: module handle
    void* procedure;     // and procedure pointer
    double dwv;          // design wavelength, micrometres
    double* working;
    double* user;
};

struct hologram_record {
    uint8_t hv1;
    uint8_t hv2;
    int32_t hor;           // diffraction order
    double hwv;            // construction wavelength, micrometres
    double hx1, hy1, hz1;  // first construction point
    double hx2, hy2, hz2;  // second construction point
};

// Decentre/tilt modes (decenter_record::dt): the order in which the decentres and the tilts
// take a ray into the surface's frame. Any negative mode is the reversed order.
namespace decenter_mode {
enum : int32_t {
    tilt_then_decentre = -1,  // reversed: tilted first, then decentred
    unset = 0,                // not yet set: the lens update makes it decentre_then_tilt
    decentre_then_tilt = 1,
};
}  // namespace decenter_mode

// Decentre/tilt record; also the layout of the return-coordinates record (pickup slot
// holds `rco`) and of the global-coordinates record (pickup slot holds `gc`).
struct decenter_record {
    double dcx, dcy, dcz;   // decentres, lens units
    double tla, tlb, tlc;   // tilt angles, degrees
    double tox, toy, toz;   // offsets of the point the surface is tilted about
    double shift[3];        // translation that tilting about the offset point adds
    double rotation[9];     // rotation matrix from the tilts, row-major
    int32_t dt;             // decenter_mode; negative: reverse order
    int16_t pickup_source;  // surface whose values are taken over; 0 none (rco, gc)
    int16_t pickup_sign;    // -1 takes the negated values; 0 none
    uint8_t rotation_kind;  // 0 identity, 1 about x only, 2 general
    uint8_t bcr;
    uint8_t tilt_about_offset;  // 1 when the offsets take part
};

// One entry of a surface's special-aperture array; entry k carries the letter 'A' + k.
struct special_aperture_entry {
    double ay1, ay2, avy3, avy4;  // y values (ay1/ay2 are also avy1/avy2)
    double ax1, ax2, avx3, avx4;  // x values (ax1/ax2 are also avx1/avx2)
    double aan;                   // rotation of an ellipse or rectangle, degrees
    int16_t pickup_surface;       // surface whose entry this one copies; 0 none
    uint8_t atp;                  // 1 ellipse, 2 rectangle, 3 triangle, 4 quadrilateral
    uint8_t aac;                  // aperture action
    uint8_t winding;              // triangle/quadrilateral orientation (lens update)
    char letter;                  // 'A' + index
    uint8_t agn;                  // aperture group
    char pickup_letter;           // letter of the source entry; blank when none
};

// User-defined surface record: header and n + 1 doubles in one allocation; the
// coefficients are ut[1] .. ut[n].
struct user_surface_record {
    int16_t count;       // number of coefficients
    char proc_name[24];  // "proc[lib]" or a compiled command-language function
    uint8_t ustyp;       // 2: the procedure supplies the sag; else it traces the ray
    void* module;        // binding: module handle,
    void* sag_proc;      // sag procedure
    void* trace_proc;    // and ray-trace procedure
    double* ut;          // n + 1 doubles behind the header
};

// Spline record of n + 1 points. Kind 13 is a solved rotationally symmetric profile,
// kind 14 a point surface z(x, y) laid through rows of equal abcx.
struct spline_record {
    union {
        double* sh;
        double* abcy;
    };  // array 1: heights / coordinate along a row
    union {
        double* ss;
        double* row_m2;
    };  // array 2: slopes / row second derivatives
    union {
        double* curvature;
        double* abcx;
    };  // array 3: curvatures / row coordinate
    union {
        double* sag;
        double* abcz;
    };                    // array 4: sags / sag values
    int32_t point_count;  // n + 1
    double* sorted_x;     // sorted copies of kind 14
    double* sorted_y;
    double* sorted_z;
    int32_t row_count;   // 0 until fitted
    int32_t* row_start;  // first point of each row, -1 until fitted
    double* eval_x;      // per row: row coordinate,
    double* eval_value;  // row spline value,
    double* eval_slope;  // and its slope at the requested y
    double* work1;       // fit work arrays
    double* work2;
    int32_t eval_count;  // rows evaluated by the last evaluation
    uint8_t refit;       // 1 when the data changed
    uint8_t kind;        // 13 or 14
};

// Lens kinds of the solved spline pair (spline_pair_record::mode).
namespace spline_pair_mode {
enum : int32_t { afocal = 0, focal = 1 };
}

// Lens-wide set-up of the solved spline pair.
struct spline_pair_record {
    double beam_radius;         // ebr when the pair was set up
    double numerical_aperture;  // nao when the pair was set up
    double value1;
    double value2;
    int32_t finite_object;  // 1 when |th of surface 0| <= 9.9e7
    int32_t mode;           // spline_pair_mode
    int32_t point_count;    // n + 1
};

struct interferogram_record {
    double data_wavelength;  // file key "WVL"; -1 when the file gives none
    double data_scale;       // file key "XSC"
    double ita;
    double itr;  // normalisation radius of the data
    double itx, ity;
    double scale_size;  // data value that stands for one wave ("SSZ")
    double its;
    int32_t** grid;        // two-dimensional array of samples (grid kinds)
    double* file_coefs;    // Zernike coefficients as read
    double* poly_coefs;    // x-y polynomial coefficients computed from them
    int32_t data_kind;     // 0 grid, 1 one row/column, 2 radial, 3 fringe, 4 standard
    int32_t counts[2];     // grid size or coefficient counts
    int32_t data_meaning;  // 0 surface deformation, 1 wavefront, 2 intensity filter
    int32_t itm;
    int32_t no_data;  // sample value of a missing sample ("NDA")
    uint8_t nnb;      // 1 when the file gave "NNB"
    char note[81];
    char file_name[260];
};

// Coefficient counts of an asphere or diffractive kind for a requested order.
struct coefficient_counts {
    int user;
    int working;
    int sub_kind;
    bool known;       // false: the kind is not one of the table
    int limit_order;  // > 0 when the order was beyond the kind's limit (the limit)
};
coefficient_counts asphere_counts(int kind, int order);
coefficient_counts diffractive_counts(int kind, int order);
int fringe_term_count(int n);  // T(n) of the 37-entry table, n clamped to 0..36

int surface_make_asphere(int s, int kind, int n);
int surface_make_diffractive(int s, int kind, int n);
void hoe_record_defaults(int s);
int surface_make_user_record(int s, int n, int kind);
int surface_make_spline(int s, int n);
spline_record* spline_record_alloc(int n);
void spline_record_free(spline_record* rec);
int surface_spline_resize(int s, int n);
int spline_pair_setup(int s, int n, int command_code);
// The member of each side's pair (height and aperture) that follows from the given one: the
// object side from the object distance and index, the image side from the last two thicknesses
// and the index before the image. Nothing without the record or a lens.
void spline_pair_object_side(spline_pair_record& p);
void spline_pair_image_side(spline_pair_record& p);
int surface_make_interferogram(int s);
// Gives surface s a decentre record when it has none: no decentre, no tilt (identity
// rotation), decentred then tilted, so that the lens is the same until a value is set.
int surface_make_decenter(int s);
// A record's values cleared as surface_make_decenter leaves them.
void decenter_record_reset(decenter_record& d);
void interferogram_record_free(interferogram_record* rec);

// Allocation of the one-block records (header plus coefficients).
asphere_record* asphere_record_alloc(int working_count, int user_count);
diffractive_record* diffractive_record_alloc(int working_count, int user_count);
user_surface_record* user_surface_record_alloc(int n);
