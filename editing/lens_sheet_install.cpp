// The handlers of the surface sheet and the lens-wide sheets in the command table.
#include "editing/lens_sheet.h"
#include "runtime/dispatch.h"

void lens_sheet_install()
{
    command_table_install(handler_slot::surface_sheet, surface_spreadsheet_cmd);
    command_table_install(handler_slot::lens_sheet_open, lens_sheet_open_cmd);
    command_table_install(handler_slot::wavelength_sheet, wavelength_sheet_cmd);
    command_table_install(handler_slot::cell_option, cell_option_cmd);
}
