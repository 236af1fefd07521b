// What the assembled program does not provide: the service-table entries that are still
// empty once every subsystem has installed its services. Each piece of work that fills an
// entry removes it from the list below.
#include "app/program_services.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

const std::vector<std::string> expected_empty = {
    "entry_coatings.coating_exists",
    "lens_sheet_service.refresh_word",
    "lens_sheet_service.draw_lens_window",
    "lens_sheet_service.lens_catalog_window_open",
    "opt_sheet_service.refresh_word",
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
    "scaling_service.scale_field_points",
    "paraxial_sheets.lens_edit_callback",
    "listing_hooks.print_coating_definition",
    "listing_hooks.image_eval_defaults",
    "listing_hooks.polarization_defaults",
    "listing_hooks.tol_defaults",
    "sheet_command_service.request_update",
    // the parts above the window framework, none of which is built yet
    "graphic_window_service.lens_drawing_init",
    "graphic_window_service.batch_limit",
    "spot_service.surface_sheet_refresh",
    "otf_plot_service.nice_plot_scale",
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
