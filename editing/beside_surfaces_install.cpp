/*
 * Connects the entry commands for the data beside the surfaces to the command table, and holds the
 * table of outside services those commands may call. The service table starts with every entry
 * null, and a second function lists the entries still unfilled.
 */
#include "editing/beside_surfaces_entry.h"
#include "editing/tolerance_sheets.h"
#include "editing/element_sheets.h"
#include "runtime/dispatch.h"
#include "runtime/service_tables.h"
#include "defs/element_drawing.h"
#include "defs/lens_entry_3.h"

entry_extra_services entry_extra_service;

// The entries are named by hand, so a new member of the struct must be added to this list or its
// absence goes unreported.
void entry_extra_services_empty(std::vector<std::string>& out)
{
    VK_LIST_EMPTY(out, entry_extra_service, VK_ENTRY(bind_operand_function),
                  VK_ENTRY(selected_catalog), VK_ENTRY(catalog_window_open));
}

// Slot and handler carry the same name in each row, which makes a wrong pairing easy to spot. A
// new handler needs its own row here. The tolerance and element sheets register through their own
// install functions.
void beside_surfaces_entry_install()
{
    command_table_install(slot::operating_conditions_cmd, operating_conditions_cmd);
    command_table_install(slot::polarization_conditions_cmd, polarization_conditions_cmd);
    command_table_install(slot::optimisation_conditions_cmd, optimisation_conditions_cmd);
    command_table_install(slot::spot_setup_cmd, spot_setup_cmd);
    command_table_install(slot::surface_tolerance_cmd, surface_tolerance_cmd);
    command_table_install(slot::tol_default_row_cmd, tol_default_row_cmd);
    command_table_install(slot::tol_default_flag_cmd, tol_default_flag_cmd);
    command_table_install(slot::user_group_tolerance_cmd, user_group_tolerance_cmd);
    tol_sheets_install();
    command_table_install(slot::reverse_surfaces_cmd, reverse_surfaces_cmd);
    command_table_install(slot::invert_surfaces_cmd, invert_surfaces_cmd);
    command_table_install(slot::lens_array_cmd, lens_array_cmd);
    command_table_install(slot::surface_group_cmd, surface_group_cmd);
    command_table_install(slot::group_entry_cmd, group_entry_cmd);
    command_table_install(slot::lens_catalog_insert_cmd, lens_catalog_insert_cmd);
    command_table_install(slot::drawing_defaults_cmd, drawing_defaults_cmd);
    command_table_install(slot::drawing_record_cmd, drawing_record_cmd);
    command_table_install(slot::drawing_records_clear_cmd, drawing_records_clear_cmd);
    element_sheets_install();
}
