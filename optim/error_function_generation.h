// Default error-function generation: wavelength samples by a Gauss rule over a band, field
// samples along the field y axis, pupil ray sets by quadrature in the radius (or a square
// grid), and the groups of operands that measure the weighted RMS of the transverse ray
// errors or the optical path difference over the pupil for every field point.
#pragma once

#include <string>
#include <vector>

#include "optim/error_function_generation_quadrature.h"

// Largest counts the commands accept; larger ones are refused before anything is allocated.
namespace errgen_limit {
enum : int { rings = 100, spokes = 360, samples = 200, configurations = 1000 };
constexpr double grid_density = 400.0;
}  // namespace errgen_limit

// ---- Colour coordinate of a wavelength (micrometres): 0.4 maps to -1, 0.7 to +1 ----
double wavelength_to_color_coordinate(double lambda);
double color_coordinate_to_wavelength(double t);
double color_coordinate_jacobian(double t);  // d lambda / d t
// Set by every colour sampling: 1 when the band lies within 0.4 .. 0.7, else 0.
extern int color_mapping_active;

// ---- Weight hooks handed to the quadrature rules ----
// Each uses the user's weight function of the optimisation conditions when one is named, and
// its default weight (0.5, r, the Jacobian or 1) when none is named or the call fails.
double field_weight_squared(double u);  // field rule in the squared height
double pupil_weight_squared(double u);  // pupil rule in the squared radius
double pupil_weight_radial(double r);   // pupil rule in the radius
double color_weight(double x);          // colour rule, in colour coordinate or wavelength

// The user weight functions, by the index of their name in the optimisation conditions.
namespace weight_function {
enum : int { field = 0, pupil = 1, color = 2 };
}
// The name of weight function which, "" when none is named.
const char* weight_function_name(int which);
// Compiles the named function of which (once per command run) and runs it at x: 0 when no
// function is named or the call succeeded (*value then holds its value), -1 when the name is
// not a plain identifier, or the failure of the compile or the run.
int weight_function_call(int which, double x, double* value);

// Enters an operand at position (the end of the table for the generator) with its name:
// 0, the failure of the definition parser or the insertion, or -3760 (message formatted,
// -9998) for a name longer than the name field, which is refused rather than cut.
int define_named_operand(int position, const char* text, int mode, double weight,
                         double constraint_value, const char* name);

// ---- The commands ----
// Colour sampling (slot 244): arguments n, lower and upper end of the band (micrometres).
int wavelength_samples();
// Field sampling (slot 245): arguments n, method (1 Gauss, 2 Radau, 3 Lobatto, 5 equal area,
// 6 equal height), number of configurations, append, mirror, run command 1342 afterwards.
int field_samples();
// The generator (slot 243): the 19 arguments of error_function_request.
int generate_error_function_cmd();

struct error_function_request {
    int field_method = 0;  // 0 use the field points that exist; 1, 2, 3, 5, 6 sample
    int field_samples = 1;
    int mirror = 0;
    int pupil_method = 1;  // 1 Gauss, 2 Radau, 3 Lobatto, 4 square grid
    double grid_density = 10.0;
    int ignore_symmetry = 0;
    int rings_on_axis = 3;
    int rings_off_axis = 3;
    int spokes = 4;           // over half the pupil
    int spokes_on_axis = 1;   // nonzero: spokes start on the y axis
    int path_difference = 0;  // 0 transverse ray errors, else optical path difference
    int color_mode = 0;       // 0 wavelength 1, 1 all wavelengths, 2 with chromatic groups
    double color_factor = 1.0;
    int configurations = 1;
    int distortion = 0;
    double distortion_limit = 1.0;  // percent
    int edge_thickness = 0;
    double edge_minimum = 0.0;
    int append = 0;
};
// Runs the generation; 0 or a negative message number (-9998 when it was formatted).
int generate_error_function(const error_function_request& r);

// The field-point and ray numbers (from 1) that the operand groups read, and how the ray set
// was laid out; filled by the pupil sampling, read by the operand generation.
struct errgen_ray_sets {
    int first_field = 0;     // first field point processed by the run (0-based)
    int on_axis_first = -1;  // first ray of the on-axis set (0-based), -1 none
    int on_axis_count = 0;
    int off_axis_first = -1;
    int off_axis_count = 0;
    int on_axis_kind = 0;  // errgen_set kind of the on-axis set
    int off_axis_kind = 0;
    bool plane_symmetry = false;
    bool emptied_operands = false;
    std::vector<double> spoke_factor;  // per ray of the table: the share of its spoke
};
namespace errgen_set {
enum : int { full = 1, half = 2, radial = 3, grid = 4 };
}
// Writes the operand groups of the run (the generation's last step).
int generate_error_operands(const error_function_request& r, const errgen_ray_sets& sets);

// ---- Rows and blocks the generation writes ----
// Opens the ray-set block (tables for code 1343 allocated first): 0 or the allocation's
// result.
int errgen_ray_block_open();
// Appends a field point on the y axis (pupil window -1..1, no interferogram data), or a ray:
// 0 or the insertion's message number.
int errgen_append_field_point(double fby, double weight, int configuration, int tag);
int errgen_append_ray(double fy, double fx, double weight, int kind);
// Closes the block of code, formats message (with no arguments) and returns -9998.
int errgen_close_with_message(int code, int message);
// Whether configuration c is skipped: more than one configuration is covered and its row of
// the configuration weights is marked inactive.
bool errgen_configuration_skipped(int c, int configurations);
// The weight of configuration c: 1 unless more than one is covered and its row exists.
double errgen_configuration_weight(int c, int configurations);
// Forgets the compiled weight-function calls (each command compiles its functions anew).
void weight_functions_forget();
// Whether the "Debug" preference is on.
bool errgen_debug();

void error_function_generation_install();
