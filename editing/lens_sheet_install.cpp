// The handlers of the surface sheet and the lens-wide sheets in the command table.
#include "analysis/spot_data.h"
#include "editing/lens_sheet.h"
#include "editing/special_sheets.h"
#include "optim/variable_sheet.h"
#include "paraxial/paraxial_sheets.h"
#include "runtime/dispatch.h"
#include "runtime/service_tables.h"
#include "defs/lens_sheet.h"
#include "defs/program_slots.h"

// Connects the surface sheet, the lens-wide sheets and the option menus to the rest of the
// program. Handlers go into the command table under their slots, and the special sheets add theirs
// through their own installer. Service entries are then filled so that the paraxial sheets, the
// variables sheet and the spot diagram can reach the surface sheet.
void lens_sheet_install()
{
    // Every handler here has the same signature, so the compiler accepts one placed under the
    // wrong slot; the two names on a line must agree.
    command_table_install(slot::surface_spreadsheet_cmd, surface_spreadsheet_cmd);
    command_table_install(slot::lens_sheet_open_cmd, lens_sheet_open_cmd);
    command_table_install(slot::wavelength_sheet_cmd, wavelength_sheet_cmd);
    command_table_install(slot::cell_option_cmd, cell_option_cmd);
    command_table_install(slot::curvature_menu_list, curvature_menu_list);
    command_table_install(slot::curvature_menu_list_b, curvature_menu_list_b);
    command_table_install(slot::curvature_menu_list_c, curvature_menu_list_c);
    command_table_install(slot::thickness_menu_list, thickness_menu_list);
    command_table_install(slot::thickness_menu_list_b, thickness_menu_list_b);
    command_table_install(slot::thickness_focus_menu_list, thickness_focus_menu_list);
    command_table_install(slot::thickness_focus_menu_list_b, thickness_focus_menu_list_b);
    command_table_install(slot::variable_menu_list, variable_menu_list);
    command_table_install(slot::aperture_menu_list, aperture_menu_list);
    command_table_install(slot::medium_menu_list, medium_menu_list);
    command_table_install(slot::medium_menu_list_b, medium_menu_list_b);
    command_table_install(slot::medium_menu_list_c, medium_menu_list_c);
    command_table_install(slot::special_data_menu_list, special_data_menu_list);
    command_table_install(slot::lens_data_menu_marks, lens_data_menu_marks);
    command_table_install(slot::pruned_choice_list, pruned_choice_list);
    special_sheets_install();
    // the paraxial sheets edit the lens through the surface sheet's callback; the surface
    // sheet shows the variables that the variables sheet adds and the spot diagram's changes
    fill_given(paraxial_sheet_service, {.lens_edit_callback = lens_edit_callback});
    // The lambda supplies the argument 0, which leaves the reopen_catalog request off, and drops
    // the refresh's result code. It captures nothing, so it can serve as a plain function pointer.
    fill_given(variable_sheet_service,
               {.surface_sheet_refresh = [] { surface_spreadsheet_refresh(0); }});
    fill_given(spot_service, {.surface_sheet_refresh = [] { surface_spreadsheet_refresh(0); }});
}
