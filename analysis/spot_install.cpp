/*
 * Wires the spot diagram into the rest of the program. One call to spot_diagram_install registers
 * the service listers, fills three service tables with function pointers, puts the command
 * handlers into their slots and then runs the installers of five neighbouring analyses. The spot
 * store table is defined here and gets its functions only in that call, so code that calls through
 * it needs the install to have run first. The lens reaches the set-up record and the release of
 * its image-evaluation parameters by the same route.
 */
#include "analysis/spot_install.h"

#include "analysis/extended_image.h"
#include "analysis/focus_shift.h"
#include "analysis/mode_coupling.h"
#include "analysis/psf_commands.h"
#include "analysis/pupil_integration.h"
#include "analysis/pupil_rays.h"
#include "analysis/relative_illumination.h"
#include "analysis/spot_compute.h"
#include "analysis/raytrace_benchmark.h"
#include "analysis/spot_data.h"
#include "analysis/spot_energy.h"
#include "analysis/transfer_function.h"
#include "analysis/zernike_fit.h"
#include "analysis/spot_list_providers.h"
#include "analysis/spot_listing.h"
#include "analysis/spot_points.h"
#include "analysis/spot_reports.h"
#include "analysis/spot_store.h"
#include "analysis/spot_trace.h"
#include "analysis/spot_translators.h"
#include "analysis/spot_sheets.h"
#include "lens/analysis_services.h"
#include "lens/surface_record.h"
#include "numeric/memory.h"
#include "runtime/dispatch.h"
#include "runtime/service_tables.h"
#include "defs/program_slots.h"
#include "defs/raytrace_benchmark.h"
#include "defs/spot.h"
#include "defs/spot_energy.h"
#include "defs/spot_listing.h"
#include "defs/spot_reports.h"
#include "defs/spot_translators.h"
#include "defs/transfer_function.h"
#include "defs/zernike.h"

// Starts value-initialised; its entries are filled in by spot_diagram_install.
spot_store_services spot_store_service{};

namespace {

// The image-evaluation parameters go with the lens.
void image_eval_params_release()
{
    // The pointer is cleared right after the free, so a later reader of the lens cannot pick up
    // the released block.
    mem_free(lens.image_eval_params);
    lens.image_eval_params = nullptr;
}

}  // namespace

// Names the same seven entries that spot_diagram_install fills; an entry added to one list belongs
// in the other too, or this lister will not cover it.
void spot_store_services_empty(std::vector<std::string>& out)
{
    VK_LIST_EMPTY(out, spot_store_service, VK_ENTRY(ray_point), VK_ENTRY(geometric_mtf),
                  VK_ENTRY(diffraction_otf_wavelength), VK_ENTRY(diffraction_otf_polychromatic),
                  VK_ENTRY(geometric_energy_distribution), VK_ENTRY(diffraction_encircled_energy),
                  VK_ENTRY(through_focus_otf));
}

void spot_diagram_install()
{
    register_service_listers({spot_services_empty, analysis_sheet_services_empty,
                              pupil_search_services_empty, otf_plot_services_empty,
                              spot_store_services_empty, extended_image_services_empty});
    // Designated initialisers must keep the order in which the members are declared, so a new
    // entry goes in at its declared place.
    fill_given(spot_store_service, {.ray_point = spot_ray_point,
                                    .geometric_mtf = geometric_mtf,
                                    .diffraction_otf_wavelength = diffraction_otf_wavelength,
                                    .diffraction_otf_polychromatic = diffraction_otf_polychromatic,
                                    .geometric_energy_distribution = geometric_energy_distribution,
                                    .diffraction_encircled_energy = diffraction_encircled_energy,
                                    .through_focus_otf = through_focus_otf});
    fill_given(pupil_search_service,
               {.pupil_limits = pupil_limits, .trace_pupil_ray = trace_pupil_ray});
    // The release function is local to this file and can be reached from outside only through this
    // pointer.
    fill_given(analysis_service, {.spot_setup_size = spot_setup_record_size,
                                  .spot_setup_defaults = spot_setup_record_defaults,
                                  .image_eval_params_free = image_eval_params_release});
    // Slot and handler are paired by hand, name for name; the slot alone decides where a handler
    // is entered.
    command_table_install(slot::spot_diagram_cmd, spot_diagram_cmd);
    command_table_install(slot::focus_shift_cmd, focus_shift_cmd);
    command_table_install(slot::spot_setup_sheet_cmd, spot_setup_sheet_cmd);
    command_table_install(slot::field_point_sheet_cmd, field_point_sheet_cmd);
    command_table_install(slot::spot_size_cmd, spot_size_cmd);
    command_table_install(slot::wavefront_cmd, wavefront_cmd);
    command_table_install(slot::poly_wavefront_cmd, poly_wavefront_cmd);
    command_table_install(slot::spot_intensity_cmd, spot_intensity_cmd);
    command_table_install(slot::spot_listing_cmd, spot_listing_cmd);
    command_table_install(slot::spot_summary_cmd, spot_summary_cmd);
    command_table_install(slot::zernike_fit_cmd, zernike_fit_cmd);
    command_table_install(slot::transfer_function_cmd, transfer_function_cmd);
    command_table_install(slot::geometric_energy_cmd, geometric_energy_cmd);
    command_table_install(slot::cmd_raytrace_speed, cmd_raytrace_speed);
    command_table_install(slot::spot_size_focus_cmd, spot_size_focus_cmd);
    command_table_install(slot::wavefront_analysis_cmd, wavefront_analysis_cmd);
    command_table_install(slot::cmd_raytrace_score, cmd_raytrace_score);
    command_table_install(slot::diffraction_encircled_energy_cmd, diffraction_encircled_energy_cmd);
    // The argument-list providers go into the same table as the commands, under slots of their
    // own.
    command_table_install(slot::list_provider_symbol_800, list_provider_symbol_800);
    command_table_install(slot::list_provider_symbol_807, list_provider_symbol_807);
    command_table_install(slot::list_provider_symbol_410, list_provider_symbol_410);
    command_table_install(slot::zernike_fit_poly_cmd, zernike_fit_poly_cmd);
    // These analyses bring their own installers, so a caller of spot_diagram_install need not call
    // them separately.
    psf_commands_install();
    pupil_integration_install();
    extended_image_install();
    mode_coupling_install();
    relative_illumination_install();
}
