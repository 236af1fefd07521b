// The analysis windows' commands and the service entries they fill.
#include "anagraphics/install.h"

#include "anagraphics/energy_transfer.h"
#include "anagraphics/field_curves.h"
#include "anagraphics/intensity_map.h"
#include "anagraphics/intensity_map_draw.h"
#include "anagraphics/lsf_ked.h"
#include "anagraphics/plot_helpers.h"
#include "anagraphics/ray_analysis.h"
#include "anagraphics/slider_sheet.h"
#include "anagraphics/slider_table.h"
#include "anagraphics/spot_display.h"
#include "anagraphics/spread_profile.h"
#include "anagraphics/wavefront_export.h"
#include "anagraphics/wavefront_window.h"
#include "anagraphics/window_frame.h"
#include "analysis/transfer_function.h"
#include "runtime/dispatch.h"

void anagraphics_install()
{
    namespace slot = anagraphics_slot;
    command_table_install(slot::ray_analysis, ray_analysis_window);
    command_table_install(slot::field_curves, field_curves_window);
    command_table_install(slot::distortion, distortion_window);
    command_table_install(slot::lateral_color, lateral_color_window);
    command_table_install(slot::longitudinal, longitudinal_aberration_window);
    command_table_install(slot::energy_transfer, energy_transfer_window);
    command_table_install(slot::spot_display, spot_display_window);
    command_table_install(slot::lsf_ked, lsf_ked_window);
    command_table_install(slot::spread_profile, spread_profile_window);
    command_table_install(slot::wavefront_export, wavefront_int_export);
    command_table_install(slot::wavefront, wavefront_window);
    command_table_install(slot::ray_analysis_cmd, ray_analysis_window_cmd);
    command_table_install(slot::spot_diagram_cmd, spot_diagram_window_cmd);
    command_table_install(slot::spread_function_cmd, spread_function_window_cmd);
    command_table_install(slot::transfer_function_cmd, transfer_function_window_cmd);
    command_table_install(slot::wavefront_cmd, wavefront_window_cmd);
    command_table_install(slot::geometric_lsf_cmd, geometric_lsf_window_cmd);
    command_table_install(slot::diffraction_lsf_cmd, diffraction_lsf_window_cmd);
    command_table_install(slot::geometric_energy_cmd, geometric_energy_window_cmd);
    command_table_install(slot::diffraction_energy_cmd, diffraction_energy_window_cmd);
    command_table_install(map_slot::spot_map, spot_intensity_map);
    command_table_install(map_slot::fft_map, fft_intensity_map);
    command_table_install(map_slot::direct_map, direct_intensity_map);
    command_table_install(map_slot::compute_window, map_compute_window_cmd);
    command_table_install(map_slot::draw_levels, map_draw_levels);
    command_table_install(map_slot::draw_given, map_draw_given_levels);
    command_table_install(map_slot::draw_window, map_draw_window_cmd);
    slider_table_install();
    command_table_install(slider_slot::slider_window, cmd_slider_window);
    otf_plot_service.nice_plot_scale = nice_plot_scale;
}
