// The analysis windows' commands and the service entries they fill.
#include "anagraphics/install.h"

#include "anagraphics/diffraction_energy.h"
#include "anagraphics/energy_transfer.h"
#include "anagraphics/extended_image_window.h"
#include "anagraphics/field_curves.h"
#include "anagraphics/form_lists.h"
#include "anagraphics/intensity_map.h"
#include "anagraphics/intensity_map_draw.h"
#include "anagraphics/lsf_ked.h"
#include "anagraphics/monte_carlo_plot.h"
#include "anagraphics/plot_helpers.h"
#include "anagraphics/psf_map.h"
#include "anagraphics/psf_waterfall.h"
#include "anagraphics/ray_analysis.h"
#include "anagraphics/report_driver.h"
#include "anagraphics/report_pages.h"
#include "anagraphics/slider_sheet.h"
#include "anagraphics/slider_table.h"
#include "anagraphics/spot_display.h"
#include "anagraphics/spread_function.h"
#include "anagraphics/spread_profile.h"
#include "anagraphics/wavefront_export.h"
#include "anagraphics/wavefront_window.h"
#include "anagraphics/window_frame.h"
#include "analysis/extended_image.h"
#include "analysis/transfer_function.h"
#include "runtime/dispatch.h"
#include "tolerance/montecarlo/monte_carlo.h"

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
    command_table_install(slot::spread_profiles, spread_function_profiles_window);
    command_table_install(slot::spread_map, spread_function_map_window);
    command_table_install(slot::psf_map, psf_map_window);
    command_table_install(slot::psf_waterfall, psf_waterfall_window);
    command_table_install(slot::diffraction_energy, diffraction_energy_window);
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
    command_table_install(slot::spot_forms, spot_forms_provider);
    command_table_install(slot::transfer_forms, transfer_forms_provider);
    command_table_install(slot::geometric_lsf_forms, geometric_lsf_forms_provider);
    command_table_install(slot::diffraction_lsf_forms, diffraction_lsf_forms_provider);
    command_table_install(slot::geometric_energy_forms, geometric_energy_forms_provider);
    command_table_install(report_slot::wavefront_panels, report_wavefront_panels);
    command_table_install(report_slot::psf_panels, report_psf_panels);
    command_table_install(report_slot::wavefront_page, report_wavefront_page);
    command_table_install(report_slot::ray_trace_page, report_ray_trace_page);
    command_table_install(report_slot::spot_page, report_spot_page);
    command_table_install(report_slot::mtf_page, report_mtf_page);
    command_table_install(report_slot::psf_page, report_psf_page);
    command_table_install(report_slot::graphics_driver, report_graphics_driver);
    command_table_install(map_slot::spot_map, spot_intensity_map);
    command_table_install(map_slot::fft_map, fft_intensity_map);
    command_table_install(map_slot::direct_map, direct_intensity_map);
    command_table_install(map_slot::compute_window, map_compute_window_cmd);
    command_table_install(map_slot::draw_levels, map_draw_levels);
    command_table_install(map_slot::draw_given, map_draw_given_levels);
    command_table_install(map_slot::draw_window, map_draw_window_cmd);
    slider_table_install();
    command_table_install(slider_slot::slider_window, cmd_slider_window);
    command_table_install(extended_image_window_slot::window, extended_image_window);
    extended_image_service.window = extended_image_window;
    otf_plot_service.nice_plot_scale = nice_plot_scale;
    mc_plot_service.draw = mc_plot_draw;
}
