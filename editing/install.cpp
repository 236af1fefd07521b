/*
 * Connects the lens entry commands and helper functions to the runtime's command and service
 * tables, through which they are reached by slot or table entry instead of by a direct call. One
 * installation function fills the command slots, runs the installers of two neighbouring groups
 * and hands functions to the listing, editing and extra entry services. It also registers the
 * listers that report service entries of this area that are still empty. Code that calls through
 * these slots or entries needs the installation to have run first.
 */
#include "editing/grin_commands.h"
#include "editing/lens_entry.h"
#include "editing/beside_surfaces_entry.h"
#include "lens/editing_services.h"
#include "lens/image_eval_record.h"
#include "optim/external_operands.h"
#include "paraxial/lens_listing.h"
#include "runtime/dispatch.h"
#include "runtime/service_tables.h"
#include "editing/config_items.h"
#include "editing/lens_sheet.h"
#include "defs/lens_entry.h"
#include "defs/lens_entry_2.h"
#include "defs/lens_entry_2b.h"

// Covers two tables only; the other listers registered below answer for theirs. A new entry of
// either table is reported only when it is named here as well.
void lens_entry_services_empty(std::vector<std::string>& out)
{
    VK_LIST_EMPTY(out, config_store_service, VK_ENTRY(select), VK_ENTRY(store_item),
                  VK_ENTRY(store_glass), VK_ENTRY(ensure_weights));
    VK_LIST_EMPTY(out, entry_coating_service, VK_ENTRY(coating_exists),
                  VK_ENTRY(polarization_sheet));
}

void lens_entry_install()
{
    // The listers are handed over as functions, not as results, so a report made later reflects
    // what has been installed by then.
    register_service_listers({lens_entry_services_empty, config_editor_services_empty,
                              lens_sheet_services_empty, entry_extra_services_empty});
    // Each line pairs a slot with the handler of the same name, so a wrong pairing shows at once.
    // A new command needs its line here before its slot leads anywhere.
    command_table_install(slot::surface_advance_cmd, surface_advance_cmd);
    command_table_install(slot::surface_data_cmd, surface_data_cmd);
    command_table_install(slot::medium_cmd, medium_cmd);
    command_table_install(slot::glass_nearest_cmd, glass_nearest_cmd);
    command_table_install(slot::pickup_cmd, pickup_cmd);
    command_table_install(slot::solve_cmd, solve_cmd);
    command_table_install(slot::toric_cmd, toric_cmd);
    command_table_install(slot::coordinate_data_cmd, coordinate_data_cmd);
    command_table_install(slot::surface_drawing_cmd, surface_drawing_cmd);
    command_table_install(slot::asphere_coef_cmd, asphere_coef_cmd);
    command_table_install(slot::hoe_data_cmd, hoe_data_cmd);
    command_table_install(slot::special_aperture_cmd, special_aperture_cmd);
    command_table_install(slot::nonsequential_group_cmd, nonsequential_group_cmd);
    command_table_install(slot::lens_data_cmd, lens_data_cmd);
    command_table_install(slot::wavelength_cmd, wavelength_cmd);
    command_table_install(slot::asphere_type_cmd, asphere_type_cmd);
    command_table_install(slot::diffractive_type_cmd, diffractive_type_cmd);
    command_table_install(slot::user_surface_cmd, user_surface_cmd);
    command_table_install(slot::interferogram_file_list, interferogram_file_list);
    command_table_install(slot::spline_pair_cmd, spline_pair_cmd);
    command_table_install(slot::spline_profile_cmd, spline_profile_cmd);
    command_table_install(slot::pfl_pfm_cmd, pfl_pfm_cmd);
    command_table_install(slot::eikonal_cmd, eikonal_cmd);
    command_table_install(slot::jones_matrix_cmd, jones_matrix_cmd);
    command_table_install(slot::luf_data_cmd, luf_data_cmd);
    command_table_install(slot::interferogram_cmd, interferogram_cmd);
    command_table_install(slot::internal_transmittance_cmd, internal_transmittance_cmd);
    command_table_install(slot::extra_glass_cmd, extra_glass_cmd);
    command_table_install(slot::surface_first_cmd, surface_first_cmd);
    command_table_install(slot::surface_second_cmd, surface_second_cmd);
    command_table_install(slot::surface_glass_cmd, surface_glass_cmd);
    command_table_install(slot::surface_four_arg_cmd, surface_four_arg_cmd);
    command_table_install(slot::surface_pickup_cmd, surface_pickup_cmd);
    command_table_install(slot::surface_eikonal_cmd, surface_eikonal_cmd);
    command_table_install(slot::drawing_conditions_cmd, drawing_conditions_cmd);
    command_table_install(slot::image_eval_cmd, image_eval_cmd);
    // The temporary table names a single entry; the members not named in it hold their default
    // values.
    fill_given(listing_service, {.image_eval_defaults = image_eval_defaults});
    // These two installers are run from here, so a caller of lens_entry_install need not know of
    // them.
    grin_commands_install();
    beside_surfaces_entry_install();

    // Designated initialisers must follow the order in which the members are declared, so moving a
    // member in the service's declaration means moving its line here too, or this no longer
    // compiles.
    fill_given(editing_service, {.clear_curvature_pickup = entry_clear_curvature_pickup,
                                 .clear_thickness_pickup = entry_clear_thickness_pickup,
                                 .clear_aperture_pickup = entry_clear_aperture_pickup,
                                 .clear_thickness_solve = entry_clear_thickness_solve,
                                 .drop_null_coordinates = entry_drop_null_coordinates,
                                 .profile_data_free = entry_profile_data_free});
    // the operand function entered or read binds its extension-library procedure
    fill_given(entry_extra_service, {.bind_operand_function = bind_operand_function});
}
