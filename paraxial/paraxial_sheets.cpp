// What the two paraxial sheets share: their service table, the lens update and command runs
// of their events, and the installation of their commands.
#include "paraxial/paraxial_sheets.h"

#include "lens/lens_data.h"
#include "lens/update.h"
#include "runtime/dispatch.h"
#include "runtime/messages.h"
#include "runtime/result_codes.h"

paraxial_sheet_services paraxial_sheets{};

void paraxial_sheet_services_empty(std::vector<std::string>& out)
{
    const paraxial_sheet_services& s = paraxial_sheets;
    if (!s.begin) out.emplace_back("paraxial_sheets.begin");
    if (!s.set_flag) out.emplace_back("paraxial_sheets.set_flag");
    if (!s.close) out.emplace_back("paraxial_sheets.close");
    if (!s.end_spreadsheet) out.emplace_back("paraxial_sheets.end_spreadsheet");
    if (!s.end_output_block) out.emplace_back("paraxial_sheets.end_output_block");
    if (!s.select_window) out.emplace_back("paraxial_sheets.select_window");
    if (!s.window_locked) out.emplace_back("paraxial_sheets.window_locked");
    if (!s.slider_add) out.emplace_back("paraxial_sheets.slider_add");
    if (!s.slider_layout) out.emplace_back("paraxial_sheets.slider_layout");
    if (!s.set_double_preference) out.emplace_back("paraxial_sheets.set_double_preference");
    if (!s.sliders_clear) out.emplace_back("paraxial_sheets.sliders_clear");
    if (!s.lens_edit_callback) out.emplace_back("paraxial_sheets.lens_edit_callback");
}

int paraxial_sheet_update()
{
    const int r = lens_update(nullptr);
    if (r == 0) return 0;
    return fail(r, lens.update_surface);
}

int paraxial_sheet_end_block()
{
    return paraxial_sheets.end_output_block ? paraxial_sheets.end_output_block() : 0;
}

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
    command_table_install(handler_slot::setup_sheet, paraxial_setup_cmd);
    command_table_install(handler_slot::beam_sheet, gaussian_beam_cmd);
}
