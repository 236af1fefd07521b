// The frame every analysis window shares: the window commands that choose between the text
// listing of an analysis and its graphic window, the road every graphic handler takes before
// and after it draws (window, lock, data, ownership, regeneration record, title), the
// regeneration text, and the whole-window test.
#pragma once

#include <string>

#include "runtime/definitions.h"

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
