// The handlers of the surface sheet and the lens-wide sheets in the command table.
#include "analysis/spot_data.h"
#include "editing/lens_sheet.h"
#include "editing/special_sheets.h"
#include "optim/variable_sheet.h"
#include "paraxial/paraxial_sheets.h"
#include "runtime/dispatch.h"
#include "runtime/service_tables.h"

void lens_sheet_install()
{
    command_table_install(handler_slot::surface_sheet, surface_spreadsheet_cmd);
    command_table_install(handler_slot::lens_sheet_open, lens_sheet_open_cmd);
    command_table_install(handler_slot::wavelength_sheet, wavelength_sheet_cmd);
    command_table_install(handler_slot::cell_option, cell_option_cmd);
    command_table_install(handler_slot::menu_curvature, curvature_menu_list);
    command_table_install(handler_slot::menu_curvature_b, curvature_menu_list_b);
    command_table_install(handler_slot::menu_curvature_c, curvature_menu_list_c);
    command_table_install(handler_slot::menu_thickness, thickness_menu_list);
    command_table_install(handler_slot::menu_thickness_b, thickness_menu_list_b);
    command_table_install(handler_slot::menu_thickness_focus, thickness_focus_menu_list);
    command_table_install(handler_slot::menu_thickness_focus_b, thickness_focus_menu_list_b);
    command_table_install(handler_slot::menu_variable, variable_menu_list);
    command_table_install(handler_slot::menu_aperture, aperture_menu_list);
    command_table_install(handler_slot::menu_medium, medium_menu_list);
    command_table_install(handler_slot::menu_medium_b, medium_menu_list_b);
    command_table_install(handler_slot::menu_medium_c, medium_menu_list_c);
    command_table_install(handler_slot::menu_special_data, special_data_menu_list);
    command_table_install(handler_slot::lens_data_menu, lens_data_menu_marks);
    command_table_install(handler_slot::pruned_choices, pruned_choice_list);
    special_sheets_install();
    // the paraxial sheets edit the lens through the surface sheet's callback; the surface
    // sheet shows the variables that the variables sheet adds and the spot diagram's changes
    fill_given(paraxial_sheet_service, {.lens_edit_callback = lens_edit_callback});
    fill_given(variable_sheet_service,
               {.surface_sheet_refresh = [] { surface_spreadsheet_refresh(0); }});
    fill_given(spot_service, {.surface_sheet_refresh = [] { surface_spreadsheet_refresh(0); }});
}
