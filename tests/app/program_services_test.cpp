// What the assembled program does not provide: the service-table entries that are still
// empty once every subsystem has installed its services. Each piece of work that fills an
// entry removes it from the list below.
#include "app/program_services.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

const std::vector<std::string> expected_empty = {
    "update_services.ode_surface_pair",
    "update_services.distance_between_surface_points",
    "preference_change.spot_arrays_alloc",
    "preference_change.spot_arrays_resize",
    "preference_change.recent_file_set",
    "entry_coatings.coating_exists",
    "optimiser.apply_curvature_param",
    "optimiser.apply_thickness_param",
    "optimiser.set_variable_item",
    "item_access.get",
    "item_access.check_index",
    "analyses.spot_setup_size",
    "analyses.spot_setup_defaults",
    "analyses.image_eval_params_free",
    "analyses.diffraction_cache_free",
    "coatings.load_lens_coatings",
    "coatings.coating_index_tables",
    "coatings.polarization_params_free",
    "tolerancing.default_block_free",
    "tolerancing.change_buffers_free",
    "tolerancing.change_tables_free",
    "tolerancing.sensitivities_free",
    "tolerancing.image_quality_free",
    "tolerancing.default_block_init",
    "tolerancing.defaults_convert_angles",
    "tolerancing.change_entry_clear",
    "tolerancing.sens_invalidate",
    "entry_extra.bind_operand_function",
    "entry_extra.selected_catalog",
    "entry_extra.catalog_window_open",
    "listing_hooks.print_coating_definition",
    "listing_hooks.image_eval_defaults",
    "listing_hooks.polarization_defaults",
    "listing_hooks.tol_defaults",
    "sheet_command_service.request_update",
    "file_command_ui.choose_file",
    "file_command_ui.edit_window_close",
    // the parts above the window framework, none of which is built yet
    "graphic_window_service.lens_drawing_init",
    "graphic_window_service.key_zoom",
    "graphic_window_service.menu_flags_update",
    "graphic_window_service.batch_limit",
    "menu_service.bar_create",
    "menu_service.run_command",
    "menu_service.command_text",
    "menu_service.edit_command_text",
    "menu_service.states_update",
    "menu_service.toolbar_build",
    "menu_service.status_bar_update",
    "menu_service.status_bar_hook_call",
    "menu_service.status_bar_show",
    "slider_service.scroll",
    "slider_service.show_value",
    "slider_service.clear_all",
    "dialog_service.command_dialog_proc",
    "dialog_service.compiled_dialog_proc",
    "dialog_service.tip_of_day_proc",
    "dialog_service.tip_window_show",
    "dialog_service.command_ok",
    "dialog_service.file_chooser_labels",
    "help_service.show",
    "help_service.context_of_command",
    "help_service.close_all",
    "catalog_view_service.create",
    "catalog_view_service.click",
    "lens_catalog_window.show_list",
    "data_exchange_service.server_start",
    "data_exchange_service.server_stop",
    "data_exchange_service.globaldata_register",
    "annealing_window_service.create",
    "annealing_window_service.destroy",
    "source_compile_service.compile",
};

TEST(ProgramServices, EmptyEntriesAreTheKnownGaps)
{
    program_services_install();
    const std::vector<std::string> empty = program_empty_service_entries();
    std::printf("%zu empty service entries:\n", empty.size());
    for (const std::string& e : empty) std::printf("  %s\n", e.c_str());
    EXPECT_EQ(empty, expected_empty);
}

}  // namespace
