#include "editing/beside_surfaces_entry.h"
#include "editing/tolerance_sheets.h"
#include "editing/element_sheets.h"
#include "runtime/dispatch.h"
#include "runtime/service_tables.h"

entry_extra_services entry_extra_service;

void entry_extra_services_empty(std::vector<std::string>& out)
{
    VK_LIST_EMPTY(out, entry_extra_service, VK_ENTRY(bind_operand_function),
                  VK_ENTRY(selected_catalog), VK_ENTRY(catalog_window_open));
}

void beside_surfaces_entry_install()
{
    command_table_install(handler_slot::operating_conditions, operating_conditions_cmd);
    command_table_install(handler_slot::polarization, polarization_conditions_cmd);
    command_table_install(handler_slot::optimisation_conditions, optimisation_conditions_cmd);
    command_table_install(handler_slot::spot_setup, spot_setup_cmd);
    command_table_install(handler_slot::surface_tolerance, surface_tolerance_cmd);
    command_table_install(handler_slot::tol_default_row, tol_default_row_cmd);
    command_table_install(handler_slot::tol_default_flag, tol_default_flag_cmd);
    command_table_install(handler_slot::user_group_tolerance, user_group_tolerance_cmd);
    tol_sheets_install();
    command_table_install(handler_slot::reverse_surfaces, reverse_surfaces_cmd);
    command_table_install(handler_slot::invert_surfaces, invert_surfaces_cmd);
    command_table_install(handler_slot::lens_array, lens_array_cmd);
    command_table_install(handler_slot::surface_group, surface_group_cmd);
    command_table_install(handler_slot::group_entry, group_entry_cmd);
    command_table_install(handler_slot::catalog_insert, lens_catalog_insert_cmd);
    command_table_install(handler_slot::drawing_defaults, drawing_defaults_cmd);
    command_table_install(handler_slot::drawing_record, drawing_record_cmd);
    command_table_install(handler_slot::drawing_records_clear, drawing_records_clear_cmd);
    element_sheets_install();
}
