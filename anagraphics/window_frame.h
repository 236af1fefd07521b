// The frame every analysis window shares: the window commands that choose between the text
// listing of an analysis and its graphic window, the road every graphic handler takes before
// and after it draws (window, lock, data, ownership, regeneration record, title), the
// regeneration text, and the whole-window test.
#pragma once

#include <string>

#include "runtime/definitions.h"

// Handler slots of the analysis windows.
namespace anagraphics_slot {
enum : int {
    ray_analysis = 289,            // ray_analysis_window: commands 1409, 1410
    field_curves = 290,            // field_curves_window: command 1411
    distortion = 291,              // distortion_window: command 1412
    lateral_color = 292,           // lateral_color_window: command 1413
    longitudinal = 293,            // longitudinal_aberration_window: command 1414
    energy_transfer = 294,         // energy_transfer_window: commands 1415 to 1417
    spread_profiles = 295,         // spread_function_profiles_window: commands 1418, 1419
    spread_map = 296,              // spread_function_map_window: command 3680
    spread_profile = 297,          // spread_profile_window: command 1420
    spot_display = 298,            // spot_display_window: command 1421
    lsf_ked = 327,                 // lsf_ked_window: commands 1460, 1461
    psf_map = 324,                 // psf_map_window: command 3681
    psf_waterfall = 325,           // psf_waterfall_window: command 1456
    diffraction_energy = 326,      // diffraction_energy_window: commands 1458, 1459
    ray_analysis_cmd = 309,        // ray_analysis_window_cmd: command 1434
    spot_diagram_cmd = 310,        // spot_diagram_window_cmd: command 1435
    spread_function_cmd = 311,     // spread_function_window_cmd: command 1436
    transfer_function_cmd = 312,   // transfer_function_window_cmd: command 1437
    wavefront_cmd = 313,           // wavefront_window_cmd: command 1438
    geometric_lsf_cmd = 328,       // geometric_lsf_window_cmd: command 1462
    diffraction_lsf_cmd = 329,     // diffraction_lsf_window_cmd: command 1463
    geometric_energy_cmd = 330,    // geometric_energy_window_cmd: command 1464
    diffraction_energy_cmd = 331,  // diffraction_energy_window_cmd: command 1465
    reference_ray_trace = 224,     // the reference-ray listing serves ref_ray_trace (1428)
    wavefront_export = 299,        // wavefront_int_export: command 3920
    wavefront = 300,               // wavefront_window: commands 1422, 1423
    spot_forms = 83,               // analysis_spot_forms: the forms of 1435
    transfer_forms = 84,           // analysis_transfer_forms: the forms of 1437
    geometric_lsf_forms = 85,      // analysis_geometric_lsf_forms: the forms of 1462
    diffraction_lsf_forms = 68,    // analysis_diffraction_lsf_forms: the forms of 1463
    geometric_energy_forms = 82,   // analysis_geometric_energy_forms: the forms of 1464
};
}  // namespace anagraphics_slot

// Command numbers of the analysis windows.
namespace anagraphics_command {
enum : int {
    ray_fan_listing = 1317,
    spot_listing = 1376,
    spot_summary = 1395,
    ray_intercepts = 1409,
    opd_fans = 1410,
    field_curves = 1411,
    distortion = 1412,
    lateral_color = 1413,
    longitudinal = 1414,
    radial_energy = 1415,
    square_energy = 1416,
    transfer_function = 1417,
    spread_profiles = 1418,
    spread_function = 1419,
    spread_profile = 1420,
    spot_display = 1421,
    wavefront_map = 1422,
    wavefront = 1423,
    wavefront_export = 3920,
    ray_analysis_window = 1434,
    spot_diagram_window = 1435,
    spread_function_window = 1436,
    transfer_function_window = 1437,
    wavefront_window = 1438,
    psf_waterfall = 1456,
    spread_map = 3680,
    psf_map = 3681,
    geometric_lsf_ked = 1460,
    diffraction_lsf_ked = 1461,
    geometric_lsf_window = 1462,
    diffraction_lsf_window = 1463,
    geometric_energy_window = 1464,
    diffraction_energy_window = 1465,
};
}  // namespace anagraphics_command

// What a graphic handler learns before it draws: whether it owns the window (then the text of
// the running command, taken before any argument changed, regenerates it).
struct analysis_road {
    bool owns = false;
    std::string command_text;
};

// A graphic window to draw into (graphic window 1 opened when none is the target) that is not
// locked: 0, -10 or -220.
int analysis_window_target();
// Steps before the picture: a graphic window to draw into, the lock (-220), a valid reference
// ray and (with spot) a valid spot diagram, the ownership and the command text (only for a
// handler that regenerates its window: regenerates false leaves it empty). 0 or the failure,
// returned unchanged.
int analysis_road_begin(analysis_road& road, bool spot, bool regenerates = true);
// After the picture: when the handler owns the window, its regeneration record (count value
// records, those with given == 1 kept) and its title.
void analysis_road_finish(const analysis_road& road, int command, int count, value_record* records,
                          const char* title);

// Value records of a regeneration record; kept ones have given == 1.
value_record int_record(int v, bool kept);
value_record real_record(double v, bool kept);

// The regeneration text: the reference ray as it is now, the command, the one-shot scale and
// the tail that restores the reference ray of the variables.
std::string window_regen_text(const std::string& command_text, double graphics_scale);
// Stores the text, the window command and its value records in the current graphic window.
void set_window_regen_command(const std::string& command_text, int command, int count,
                              value_record* records);
// True when the current viewport is the whole window and Graphics_autoclear is on.
bool whole_window_autoclear();

// Argument i of the running command: left out of a captured command text; set to an int.
void arg_leave_out(int i);
void arg_set_int(int i, int v);
// An output argument: v into the double variable that argument i names (a double array of
// one element or more); anything else gets nothing, with a note naming the argument.
void arg_output(int i, double v);
// An in and out argument's input: the value of the double variable it names, else its value.
double arg_in_out(int i);

// Window commands.
int ray_analysis_window_cmd();
int spot_diagram_window_cmd();
int spread_function_window_cmd();
int transfer_function_window_cmd();
int wavefront_window_cmd();
int geometric_lsf_window_cmd();
int diffraction_lsf_window_cmd();
int geometric_energy_window_cmd();
int diffraction_energy_window_cmd();

// stp gsca v: sets Graphics_scale for the next picture.
int set_parameter_cmd();

// Largest ray count of a fan; a larger `fanr` is capped with a note.
constexpr int max_fan_rays = 2001;
