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

void lens_entry_services_empty(std::vector<std::string>& out)
{
    VK_LIST_EMPTY(out, config_store_service, VK_ENTRY(select), VK_ENTRY(store_item),
                  VK_ENTRY(store_glass), VK_ENTRY(ensure_weights));
    VK_LIST_EMPTY(out, entry_coating_service, VK_ENTRY(coating_exists),
                  VK_ENTRY(polarization_sheet));
}

void lens_entry_install()
{
    register_service_listers({lens_entry_services_empty, config_editor_services_empty,
                              lens_sheet_services_empty, entry_extra_services_empty});
    command_table_install(handler_slot::surface_advance, surface_advance_cmd);
    command_table_install(handler_slot::surface_data, surface_data_cmd);
    command_table_install(handler_slot::medium, medium_cmd);
    command_table_install(handler_slot::glass_nearest, glass_nearest_cmd);
    command_table_install(handler_slot::pickup, pickup_cmd);
    command_table_install(handler_slot::solve, solve_cmd);
    command_table_install(handler_slot::toric, toric_cmd);
    command_table_install(handler_slot::coordinate_data, coordinate_data_cmd);
    command_table_install(handler_slot::surface_drawing, surface_drawing_cmd);
    command_table_install(handler_slot::asphere_coef, asphere_coef_cmd);
    command_table_install(handler_slot::hoe_data, hoe_data_cmd);
    command_table_install(handler_slot::special_aperture, special_aperture_cmd);
    command_table_install(handler_slot::nonsequential_group, nonsequential_group_cmd);
    command_table_install(handler_slot::lens_data, lens_data_cmd);
    command_table_install(handler_slot::wavelength, wavelength_cmd);
    command_table_install(handler_slot::asphere_type, asphere_type_cmd);
    command_table_install(handler_slot::diffractive_type, diffractive_type_cmd);
    command_table_install(handler_slot::user_surface, user_surface_cmd);
    command_table_install(handler_slot::interferogram_list, interferogram_file_list);
    command_table_install(handler_slot::spline_pair, spline_pair_cmd);
    command_table_install(handler_slot::spline_profile, spline_profile_cmd);
    command_table_install(handler_slot::perfect_lens, pfl_pfm_cmd);
    command_table_install(handler_slot::eikonal, eikonal_cmd);
    command_table_install(handler_slot::jones_matrix, jones_matrix_cmd);
    command_table_install(handler_slot::coating_layers, luf_data_cmd);
    command_table_install(handler_slot::interferogram, interferogram_cmd);
    command_table_install(handler_slot::internal_transmittance, internal_transmittance_cmd);
    command_table_install(handler_slot::extra_glass, extra_glass_cmd);
    command_table_install(handler_slot::surface_first, surface_first_cmd);
    command_table_install(handler_slot::surface_second, surface_second_cmd);
    command_table_install(handler_slot::surface_glass, surface_glass_cmd);
    command_table_install(handler_slot::surface_four_arg, surface_four_arg_cmd);
    command_table_install(handler_slot::surface_pickup, surface_pickup_cmd);
    command_table_install(handler_slot::surface_eikonal, surface_eikonal_cmd);
    command_table_install(handler_slot::drawing_conditions, drawing_conditions_cmd);
    command_table_install(handler_slot::image_eval, image_eval_cmd);
    fill_given(listing_service, {.image_eval_defaults = image_eval_defaults});
    grin_commands_install();
    beside_surfaces_entry_install();

    fill_given(editing_service, {.clear_curvature_pickup = entry_clear_curvature_pickup,
                                 .clear_thickness_pickup = entry_clear_thickness_pickup,
                                 .clear_aperture_pickup = entry_clear_aperture_pickup,
                                 .clear_thickness_solve = entry_clear_thickness_solve,
                                 .drop_null_coordinates = entry_drop_null_coordinates,
                                 .profile_data_free = entry_profile_data_free});
    // the operand function entered or read binds its extension-library procedure
    fill_given(entry_extra_service, {.bind_operand_function = bind_operand_function});
}
