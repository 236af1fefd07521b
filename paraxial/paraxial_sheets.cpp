// What the two paraxial sheets share: their service table, the lens update and command runs
// of their events, and the installation of their commands.
#include "paraxial/paraxial_sheets.h"

#include "lens/lens_data.h"
#include "lens/update.h"
#include "runtime/service_tables.h"
#include "runtime/dispatch.h"
#include "runtime/messages.h"
#include "runtime/result_codes.h"
#include "defs/gaussian_beam.h"

paraxial_sheet_services paraxial_sheet_service{};

void paraxial_sheet_services_empty(std::vector<std::string>& out)
{
    VK_LIST_EMPTY(out, paraxial_sheet_service, VK_ENTRY(begin), VK_ENTRY(set_flag), VK_ENTRY(close),
                  VK_ENTRY(end_spreadsheet), VK_ENTRY(end_output_block), VK_ENTRY(select_window),
                  VK_ENTRY(window_locked), VK_ENTRY(slider_add), VK_ENTRY(slider_layout),
                  VK_ENTRY(set_double_preference), VK_ENTRY(sliders_clear),
                  VK_ENTRY(lens_edit_callback));
}

int paraxial_sheet_update()
{
    const int r = lens_update(nullptr);
    if (r == 0) return 0;
    return fail(r, lens.update_surface);
}

int paraxial_sheet_end_block() { return call_or(paraxial_sheet_service.end_output_block, 0); }

int paraxial_sheet_command(const char* text, bool* changed)
{
    // Only a command that changes the lens makes the sheet show itself again; a change that
    // was pending before it stays pending.
    const uint8_t pending = lens.lens_changed;
    lens.lens_changed = 0;
    const int r = execute_command_string(text ? text : "", 1);
    *changed = lens.lens_changed != 0;
    lens.lens_changed |= pending;
    return r;
}

void paraxial_sheets_install()
{
    command_table_install(slot::paraxial_setup_cmd, paraxial_setup_cmd);
    command_table_install(slot::gaussian_beam_cmd, gaussian_beam_cmd);
}
