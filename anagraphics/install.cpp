// The analysis windows' commands and the service entries they fill.
#include "anagraphics/install.h"

#include "anagraphics/windows/diffraction_energy.h"
#include "anagraphics/windows/energy_transfer.h"
#include "anagraphics/windows/extended_image_window.h"
#include "anagraphics/windows/field_curves.h"
#include "anagraphics/form_lists.h"
#include "anagraphics/windows/intensity_map.h"
#include "anagraphics/windows/intensity_map_draw.h"
#include "anagraphics/windows/lsf_ked.h"
#include "anagraphics/windows/monte_carlo_plot.h"
#include "anagraphics/plot_helpers.h"
#include "anagraphics/windows/psf_map.h"
#include "anagraphics/windows/psf_waterfall.h"
#include "anagraphics/windows/ray_analysis.h"
#include "anagraphics/report/report_driver.h"
#include "anagraphics/report/report_pages.h"
#include "anagraphics/sliders/slider_sheet.h"
#include "anagraphics/sliders/slider_table.h"
#include "anagraphics/windows/spot_display.h"
#include "anagraphics/windows/spread_function.h"
#include "anagraphics/windows/spread_profile.h"
#include "anagraphics/windows/wavefront_export.h"
#include "anagraphics/windows/wavefront_window.h"
#include "anagraphics/window_frame.h"
#include "analysis/extended_image.h"
#include "analysis/transfer_function.h"
#include "runtime/dispatch.h"
#include "tolerance/montecarlo/monte_carlo.h"
#include "runtime/service_tables.h"
#include "defs/analysis_windows.h"
#include "defs/intensity_maps.h"
#include "defs/pupil_integration.h"
#include "defs/report_graphics.h"
#include "defs/slider_windows.h"

// Connects the windows, report pages, intensity maps and form-list providers to the rest of the
// program by pairing slots with functions. Nothing is computed or drawn here: the functions are
// handed over by address and do their work when they are called later. Most go into the command
// table, the slider table has an installer of its own, and three service records are filled at the
// end. No result of these calls is checked, and the function returns none, so a caller learns
// nothing here about an entry that was not taken.
void anagraphics_install()
{
    // In each direct call the slot and the handler bear the same name, so a row can be checked by
    // comparing its two arguments. A new handler needs its slot, its header above and a row here.
    command_table_install(slot::ray_analysis_window, ray_analysis_window);
    command_table_install(slot::field_curves_window, field_curves_window);
    command_table_install(slot::distortion_window, distortion_window);
    command_table_install(slot::lateral_color_window, lateral_color_window);
    command_table_install(slot::longitudinal_aberration_window, longitudinal_aberration_window);
    command_table_install(slot::energy_transfer_window, energy_transfer_window);
    command_table_install(slot::spot_display_window, spot_display_window);
    command_table_install(slot::spread_function_profiles_window, spread_function_profiles_window);
    command_table_install(slot::spread_function_map_window, spread_function_map_window);
    command_table_install(slot::psf_map_window, psf_map_window);
    command_table_install(slot::psf_waterfall_window, psf_waterfall_window);
    command_table_install(slot::diffraction_energy_window, diffraction_energy_window);
    command_table_install(slot::lsf_ked_window, lsf_ked_window);
    command_table_install(slot::spread_profile_window, spread_profile_window);
    command_table_install(slot::wavefront_int_export, wavefront_int_export);
    command_table_install(slot::wavefront_window, wavefront_window);
    // A slot ending in _cmd is separate from the one without it: ray_analysis_window,
    // wavefront_window and diffraction_energy_window each have both, with a different function
    // behind each.
    command_table_install(slot::ray_analysis_window_cmd, ray_analysis_window_cmd);
    command_table_install(slot::spot_diagram_window_cmd, spot_diagram_window_cmd);
    command_table_install(slot::spread_function_window_cmd, spread_function_window_cmd);
    command_table_install(slot::transfer_function_window_cmd, transfer_function_window_cmd);
    command_table_install(slot::wavefront_window_cmd, wavefront_window_cmd);
    command_table_install(slot::geometric_lsf_window_cmd, geometric_lsf_window_cmd);
    command_table_install(slot::diffraction_lsf_window_cmd, diffraction_lsf_window_cmd);
    command_table_install(slot::geometric_energy_window_cmd, geometric_energy_window_cmd);
    command_table_install(slot::diffraction_energy_window_cmd, diffraction_energy_window_cmd);
    // This provider returns 0 even when selecting its list fails, so the outcome shows in
    // current_list_count and not in the result. With a list that is not empty, the integer 1
    // becomes the default of argument symbol 1057.
    command_table_install(slot::spot_forms_provider, spot_forms_provider);
    // Unlike the other providers this one passes form 0, so it sets no default. For an afocal lens
    // it then lowers the count, for example from 3 to 1, without erasing items; an empty list
    // stays at 0.
    command_table_install(slot::transfer_forms_provider, transfer_forms_provider);
    command_table_install(slot::geometric_lsf_forms_provider, geometric_lsf_forms_provider);
    // Its symbols are 651 and 652, while the other providers use numbers from 1053 to 1063, so
    // they cannot be worked out from a common base.
    command_table_install(slot::diffraction_lsf_forms_provider, diffraction_lsf_forms_provider);
    command_table_install(slot::geometric_energy_forms_provider, geometric_energy_forms_provider);
    command_table_install(slot::report_wavefront_panels, report_wavefront_panels);
    command_table_install(slot::report_psf_panels, report_psf_panels);
    command_table_install(slot::report_wavefront_page, report_wavefront_page);
    command_table_install(slot::report_ray_trace_page, report_ray_trace_page);
    command_table_install(slot::report_spot_page, report_spot_page);
    command_table_install(slot::report_mtf_page, report_mtf_page);
    command_table_install(slot::report_psf_page, report_psf_page);
    command_table_install(slot::report_graphics_driver, report_graphics_driver);
    command_table_install(slot::spot_intensity_map, spot_intensity_map);
    command_table_install(slot::fft_intensity_map, fft_intensity_map);
    command_table_install(slot::direct_intensity_map, direct_intensity_map);
    command_table_install(slot::map_compute_window_cmd, map_compute_window_cmd);
    command_table_install(slot::map_draw_levels, map_draw_levels);
    command_table_install(slot::map_draw_given_levels, map_draw_given_levels);
    command_table_install(slot::map_draw_window_cmd, map_draw_window_cmd);
    // The only step that names no slot here; what it installs has to be looked up in the slider
    // table's own code.
    slider_table_install();
    command_table_install(slot::cmd_slider_window, cmd_slider_window);
    command_table_install(slot::extended_image_window, extended_image_window);
    // The same function was just given to a command slot, so a change to its signature must suit
    // both the table and this service. The initialiser names one member, and those left out take
    // their defaults.
    fill_given(extended_image_service, {.window = extended_image_window});
    fill_given(otf_plot_service, {.nice_plot_scale = nice_plot_scale});
    fill_given(mc_plot_service, {.draw = mc_plot_draw});
}
