/*
 * Connects the polarization and coating code to the rest of the program by filling service tables
 * with functions and installing commands in their slots. polar_install does this in one pass and
 * has to run before those services or slots are used. The ray services all work on the one global
 * command_polarization, so setup, ray start, surface steps and readout see the same state. Small
 * adapters translate between the service signatures and the functions behind them, and the
 * polarization parameters are looked up in the lens at call time.
 */
#include "polar/install.h"

#include "editing/lens_entry.h"
#include "lens/coating_services.h"
#include "lens/condition_records.h"
#include "lens/lens_data.h"
#include "lens/surface_record.h"
#include "numeric/memory.h"
#include "paraxial/lens_listing.h"
#include "polar/library/coating_catalogue.h"
#include "polar/library/coating_editor.h"
#include "polar/library/coating_editor_sheet.h"
#include "polar/library/coating_files.h"
#include "polar/coating_performance.h"
#include "polar/library/coating_listing.h"
#include "polar/library/coating_table.h"
#include "polar/trace/ellipse.h"
#include "polar/library/film_material_sheet.h"
#include "polar/trace/polarization_params.h"
#include "polar/polarization_sheet.h"
#include "polar/trace/surface_jones.h"
#include "polar/transmission_analysis.h"
#include "raytrace/evaluation/polarization_services.h"
#include "runtime/dispatch.h"
#include "runtime/service_tables.h"
#include "defs/coating_library.h"
#include "defs/polarization.h"

// Shared by every lambda installed below, so two traces must not use these services at the same
// time.
polarization_state command_polarization;

namespace {

// The pointer is cleared because absorption and the coating listing take null to mean that the
// lens has no polarization parameters.
void free_params()
{
    mem_free(lens.polarization_params);
    lens.polarization_params = nullptr;
}

// Adapts the pointer of the service table to a function that takes a reference; null is ignored.
void defaults(polarization_params_record* p)
{
    if (p) polarization_params_defaults(*p);
}

// Read anew at each surface step, so a change of parameters or of lens takes effect without
// another install. A lens without parameters gives 0.
uint8_t absorption() { return lens.polarization_params ? lens.polarization_params->pzit : 0; }

}  // namespace

void polar_install()
{
    fill_given(coating_service, {.load_lens_coatings = load_lens_coating_table,
                                 .coating_index_tables = coating_table_indices,
                                 .polarization_params_free = free_params});
    fill_given(entry_coating_service, {.coating_exists = coating_exists,
                                       .polarization_sheet = polarization_params_sheet_open});
    fill_given(listing_service, {.print_coating_definition = print_coating_definition,
                                 .polarization_defaults = defaults});
    // The lambdas capture nothing, which lets them serve as plain function pointers; the state
    // they need is reached through the global instead.
    fill_given(
        ray_polarization_service,
        {.setup = [] { return polarization_trace_setup(command_polarization); },
         .setup_ray =
             [](int w, double x, double y, double z) {
                 return polarization_trace_setup_ray(command_polarization, w, x, y, z);
             },
         .ray_start =
             [](const ray_record* r) { return polarization_ray_start(command_polarization, r); },
         .surface_step =
             [](ray_record* r) { surface_jones_matrix(command_polarization, r, absorption()); },
         .print = [](const ray_record* r) { print_ray_polarization(command_polarization, r); },
         .ellipse =
             [](const ray_record* r, double out[5]) {
                 const polarization_ellipse e = ray_polarization_ellipse(command_polarization, r);
                 // The caller supplies room for five doubles and depends on this order: intensity,
                 // degree, ellipticity, orientation, handedness.
                 out[0] = e.intensity, out[1] = e.degree, out[2] = e.ellipticity;
                 out[3] = e.orientation, out[4] = e.handedness;
             },
         .intensity = [] { return command_polarization.stokes[0]; }});
    // Each slot gets the function of the same name. A command that is added needs both its slot
    // and a line here to be reachable through the table.
    command_table_install(slot::save_surface_coating_cmd, save_surface_coating_cmd);
    command_table_install(slot::film_material_names, film_material_names);
    command_table_install(slot::coating_names, coating_names);
    command_table_install(slot::film_material_list_cmd, film_material_list_cmd);
    command_table_install(slot::coating_list_cmd, coating_list_cmd);
    command_table_install(slot::film_material_editor_cmd, film_material_editor_cmd);
    command_table_install(slot::coating_edit_cmd, coating_edit_cmd);
    command_table_install(slot::coating_sheet_cmd, coating_sheet_cmd);
    command_table_install(slot::coating_next_layer_cmd, coating_next_layer_cmd);
    command_table_install(slot::coating_goto_layer_cmd, coating_goto_layer_cmd);
    command_table_install(slot::coating_editor_set_cmd, coating_editor_set_cmd);
    command_table_install(slot::coating_editor_close, coating_editor_close);
    command_table_install(slot::coating_performance_cmd, coating_performance_cmd);
    command_table_install(slot::polarization_analysis_cmd, polarization_analysis_cmd);
}
