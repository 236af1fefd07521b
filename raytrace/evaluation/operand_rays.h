// The real rays of the optimiser's ray-based operands: each ray of a ray set that some operand
// component asks for is traced once, with the reference ray of its field point, and the
// components waiting at the evaluation cursor take their quantities from it surface by surface.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "paraxial/operand_chain_services.h"
#include "raytrace/image_eval.h"

struct ray_record;

// Component kind of a quantity of a ray-set ray, and its sub-codes by group.
constexpr int operand_kind_ray = 5;
namespace ray_operand {
enum : int {
    first_global = 17,  // 17..30 need the global frames
    last_global = 30,
    first_polarization = 33,  // 33..37
    last_polarization = 37,
    first_relative_only = 38,  // 38..45 relative road only
    first_aimed_only = 46,     // 46..61 aimed road only
    first_object_derivative = 52,
    last_object_derivative = 59,
    distortion = 60,
    pupil_curvature = 61,
    pupil_opd = 42,
    pupil_path = 43,
    sine_condition = 45,
};
}  // namespace ray_operand

// What the rays need of the optimiser beyond the evaluation cursor (paraxial/operand_chain_services.h).
namespace operand_need {
enum : int {
    global_frames = 1,       // some component has a sub-code 17..30
    axial_chief_ray = 2,     // some component of wavelength w has a sub-code 43, 60 or 61
    object_derivatives = 3,  // some component has a sub-code 52..59
    polarization = 4,        // some component of the ray has a sub-code 33..37
};
}  // namespace operand_need

// The evaluation cursor is the one of paraxial/operand_chain_services.h, which is linked above the ray
// trace: its four calls come through the first entries.
struct operand_ray_services {
    // The component at the cursor; 0, or -1 at the end of the chain. Null: -1 (no chain).
    int (*cursor_component)(paraxial_component_view* out) = nullptr;
    // Index of the component at the cursor, -1 at the end. Null: -1.
    int (*cursor_index)() = nullptr;
    // Stores the value of the component at the cursor (served clears its failed mark, else it
    // is set). Null: nothing.
    void (*cursor_store)(double value, bool served) = nullptr;
    // Moves the cursor on along the chain. Null: nothing (the rays stop at once).
    void (*next_component)() = nullptr;
    // Ray r of the ray sets: its pupil coordinates and aiming kind (1: aimed at the stop).
    // 0, or -1 when there is no such ray. Null: -1, so every kind-5 component gets 1e20.
    int (*rayset_ray)(int r, double* fy, double* fx, int* aiming) = nullptr;
    // The same without counting the ray as traced: the look ahead of the batched trace.
    // Null: -1 (every ray is traced on its own).
    int (*rayset_ray_peek)(int r, double* fy, double* fx, int* aiming) = nullptr;
    // Puts the cursor on the component of index i (an index that cursor_index gave); the look
    // ahead returns there. Null: nothing, and there is no look ahead.
    void (*set_cursor)(int i) = nullptr;
    // 1 when some kind-5 component of the current configuration has the need (operand_need) at
    // wavelength w (-1: any). Null: 1 for the global frames and the axial chief ray (traced
    // whenever the wavelength changes), 0 for the others (the component at the cursor decides).
    int (*wants)(int need, int w) = nullptr;
    // The two pupil values of sub-code 42 into the auxiliary record of the component at the
    // cursor. Null: nothing.
    void (*store_pupil_values)(double a, double b) = nullptr;
    // The kind-5 components from the cursor on, as the walk reaches them, up to the first of
    // another kind: their views and indices, and one index more (the component after them, -1
    // at the end). The cursor stays where it stood. Null: the cursor walks them and returns.
    void (*cursor_run)(std::vector<paraxial_component_view>& views,
                       std::vector<int>& indices) = nullptr;
    // Stores n values at the components indices[0..n) (failed[i]: not served), as cursor_store
    // at each, and puts the cursor on indices[n]. Null: set_cursor and cursor_store.
    void (*store_run)(const int* indices, const double* values, const uint8_t* failed,
                      int n) = nullptr;
};
extern operand_ray_services operand_ray_service;
// The cursor calls through the table, or what the null entries say.
int ray_cursor_component(paraxial_component_view* out);
int ray_cursor_index();
void ray_cursor_store(double value, bool served);
void ray_cursor_next();
void ray_cursor_run(std::vector<paraxial_component_view>& views, std::vector<int>& indices);
void ray_cursor_store_run(const int* indices, const double* values, const uint8_t* failed, int n);
// Adds "operand_rays.<entry>" to out for every empty entry.
void operand_ray_services_empty(std::vector<std::string>& out);

// The chief ray of a field point at wavelength 0 and what is derived from it, one row per
// ray-set field point.
struct operand_reference_row {
    double image[3];      // chief ray at the image
    double dir[3];        // K, L, M there
    double tangent[2];    // K/M, L/M (0 when |M| < 1e-40)
    double vertex[3];     // where the reference sphere meets the chief ray
    double radius;        // reference-sphere radius (1e-40 afocal or failed)
    double inv_radius;    // 0 when |radius| < 1e-40
    double ep[3];         // entrance-pupil point when the field point's entrance map is on
    double xp_origin[3];  // exit-pupil frame when its exit map is on
    double xp_matrix[9];
    int32_t valid;  // filled in the current pass
    uint8_t xp_form;
    image_frame_record frame;  // the reference ray's image frame (curved image evaluation)
};
extern operand_reference_row* operand_reference_cache;
extern int operand_reference_capacity;
extern operand_reference_row operand_reference_current;

// The chief ray of the axial object point at the image, for one wavelength.
struct axial_chief_ray_block {
    double k, l, m, x, y, z;
    ray_differential d_fbx, d_fby;  // object derivatives
    int32_t err;                    // its status: sub-codes 43, 60 and 61 fail with it
};
extern axial_chief_ray_block axial_chief_ray;
extern double axial_pupil_slope;
// ((NF w + f) NR + r + MW) MS for the ray being traced: a component belongs to it at surface s
// when its derived index is this plus s.
extern int32_t ray_operand_base;
// The derived index of a kind-5 component (s counted back from the image when 0 or below).
int ray_operand_index(int w, int f, int r, int s);
// The same with the preferences Max_surfaces (MS) and Max_wavelengths (MW) given.
int ray_operand_index(int w, int f, int r, int s, int MS, int MW);

// Traces the rays of the run of kind-5 components at the cursor (current configuration, lens up
// to date); the cursor ends on the first component of another kind. No memory for the reference
// cache: message -10 is shown and the cursor stays where it was.
void trace_operand_rays();
void trace_operand_ray_relative(ray_record* ray);
void trace_operand_ray_aimed(ray_record* ray, int reference_mode, int evaluate, int trace_mode,
                             int field_point, int is_reference);

// The collectors, called after every surface of a relative (mode 5) or aimed (mode 0, 6) ray.
void collect_ray_operands_relative(ray_record* ray);
void collect_ray_operands_aimed(ray_record* ray);
// Whether the collector of a relative ray at the image takes sub-code k from the ray's record
// and its reference alone (no other ray, no state of the walk), so that the quantity may be
// taken where the ray is traced, on any thread.
inline bool record_only_quantity(int k)
{
    return (k >= 0 && k <= 16) || (k >= ray_operand::first_relative_only && k <= 41) || k == 44 ||
           k >= ray_operand::first_aimed_only;
}
// That quantity as the collector takes it, with ref and row the reference of the ray; failed
// when the ray failed (the value is then 1e20).
double record_only_value(ray_record* ray, int k, const ray_record& ref,
                         const operand_reference_row& row, bool* failed);
