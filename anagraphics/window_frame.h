// The frame every analysis window shares: the window commands that choose between the text
// listing of an analysis and its graphic window, the road every graphic handler takes before
// and after it draws (window, lock, data, ownership, regeneration record, title), the
// regeneration text, and the whole-window test.
#pragma once

#include <string>

#include "runtime/definitions.h"
#include "defs/analysis_windows.h"
#include "defs/raytrace.h"
#include "defs/spot_listing.h"

// Command numbers of the analysis windows.
namespace anagraphics_command {
enum : int {
    ray_fan_listing = cmd::ray_fan,
    spot_listing = cmd::spot_listing,
    spot_summary = cmd::spot_summary,
    ray_intercepts = cmd::plot_ray_intercepts,
    opd_fans = cmd::plot_opd_fans,
    field_curves = cmd::plot_field_curves,
    distortion = cmd::plot_distortion,
    lateral_color = cmd::plot_lateral_color,
    longitudinal = cmd::plot_longitudinal,
    radial_energy = cmd::plot_rad_energy_dist,
    square_energy = cmd::plot_sq_energy_dist,
    transfer_function = cmd::plot_mtf,
    spread_profiles = cmd::plot_spread_function,
    spread_function = cmd::spread_function_picture,
    spread_profile = cmd::plot_spread_profiles,
    spot_display = cmd::plot_spot_diagram,
    wavefront_map = cmd::plot_wavefront,
    wavefront = cmd::wavefront_picture,
    wavefront_export = cmd::wavefront_map,
    ray_analysis_window = cmd::ray_analysis_window,
    spot_diagram_window = cmd::spot_diagram_window,
    spread_function_window = cmd::spread_function_window,
    transfer_function_window = cmd::transfer_function_window,
    wavefront_window = cmd::wavefront_window,
    psf_waterfall = cmd::plot_psf_waterfall,
    spread_map = cmd::spread_function_map,
    psf_map = cmd::psf_map,
    geometric_lsf_ked = cmd::plot_geometric_lsf,
    diffraction_lsf_ked = cmd::plot_diffraction_lsf,
    geometric_lsf_window = cmd::geometric_lsf_window,
    diffraction_lsf_window = cmd::diffraction_lsf_window,
    geometric_energy_window = cmd::geometric_energy_window,
    diffraction_energy_window = cmd::diffraction_energy_window,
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
