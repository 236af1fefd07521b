#include "app/program_services.h"

#include "app/history.h"
#include "app/prefs_access.h"
#include "app/annealing_window_services.h"
#include "app/catalog_view_services.h"
#include "app/data_exchange_services.h"
#include "app/dialog_services.h"
#include "app/graphic_output_windows.h"
#include "app/graphic_window_services.h"
#include "app/message_line.h"
#include "app/help_services.h"
#include "app/menu_services.h"
#include "app/message_window_services.h"
#include "app/slider_services.h"
#include "app/source_compile_services.h"
#include "app/command_form_sheet.h"
#include "app/spreadsheet_levels.h"
#include "app/spreadsheet_services.h"
#include "app/text_selection_services.h"
#include "app/startup.h"
#include "editing/config_items.h"
#include "editing/lens_entry.h"
#include "editing/lens_entry_extra.h"
#include "editing/lens_begin_end.h"
#include "lens/analysis_link.h"
#include "lens/coating_link.h"
#include "lens/editing_link.h"
#include "lens/global_table.h"
#include "lens/lens_file_link.h"
#include "lensfile/change_check.h"
#include "lensfile/file_commands.h"
#include "lensfile/install.h"
#include "lensfile/section_writer.h"
#include "lensfile/lens_catalog.h"
#include "lensfile/test_glass.h"
#include "lens/global_variable_link.h"
#include "lens/optimisation_link.h"
#include "optim/install.h"
#include "optim/opt_blocks.h"
#include "optim/opt_conditions.h"
#include "optim/opt_sections.h"
#include "optim/opt_tables.h"
#include "lensfile/lens_file_io.h"
#include "lensfile/lens_reader.h"
#include "lens/procedure_binding.h"
#include "lens/tolerance_link.h"
#include "lens/surface_texts.h"
#include "lens/update.h"
#include "app/window_framework.h"
#include "app/window_show.h"
#include "output/graphic_mouse.h"
#include "output/sheet_cells.h"
#include "output/graphic_windows.h"
#include "output/graphics_context.h"
#include "lens/update_trace_bridge.h"
#include "paraxial/first_order.h"
#include "paraxial/gradient_media.h"
#include "paraxial/lens_listing.h"
#include "paraxial/operand_link.h"
#include "paraxial/setup_values.h"
#include "raytrace/evaluation/ray_commands.h"
#include "raytrace/media/grin_user.h"
#include "raytrace/surfaces/eikonal_surface.h"
#include "raytrace/surfaces/procedure_binders.h"
#include "raytrace/user_surface_call.h"
#include "runtime/command_record.h"
#include "runtime/preferences.h"
#include "runtime/command_help.h"
#include "runtime/service_tables.h"
#include "tolerance/tolerance_records.h"

void program_services_install()
{
    app_hooks_install();
    // The application's preference store and command history, as the libraries below it
    // reach them.
    prefs_install_services();
    history_install_services();
    command_help_install();
    // The command language's built-in variables: their table, the accessor hooks and the
    // binding of the lens-wide values at start-up.
    globaldata_install();
    data_exchange_service.globaldata_bind_lens = globaldata_bind_lens;
    uds_bind_globals();
    eik_bind_globals();
    ugr_bind_globals();
    // The optics subsystems above the lens data: their commands and the lens update's calls
    // into the ray trace and the gradient media.
    lens_update_use_ray_trace();
    grin_terms_for_update();
    raytrace_commands_install();
    // The binders of the surfaces' extension procedures, the diffractive phase command and
    // the extension-library commands.
    surface_procedures_install();
    paraxial_commands_install();
    lens_listing_commands_install();
    lens_editing_commands_install();
    // The graphics layer: its commands and the graphic windows' calls.
    graphics_windows_install();
    graphic_window_service.context_create = gr_context_create;
    graphic_window_service.paint = gr_window_paint;
    graphic_window_service.resized = gr_window_resized;
    graphic_window_service.zoom = gr_window_zoom;
    graphic_window_service.zoom_by = gr_window_zoom_by;
    graphics_use_palette(pen_colours, &pen_count);
    graphics_use_background_switch(&frame_switches.graphics_white_bkgnd);
    // Window management, the graphic mouse and panning, and the message line.
    graphic_output_windows_install();
    graphic_mouse_install();
    spreadsheet_levels_install();
    command_form_sheet_install();
    text_selection_install();
    surface_texts_install();
    sheet_command_service.post = sheet_command;
    message_line_install();
    // Lens entry: the lens-file keywords typed as commands.
    lens_entry_install();
    // Configuration data: the commands, the store and the weights.
    configuration_install();
    // The optimiser: its tables, with their capacities stored back into the preferences.
    optimiser_install();
    opt_tables_service.store_int_preference = [](int n, int value) { pref_store_int(n, value); };
    opt_blocks_service.config_item_from_variable = config_item_from_variable;
    opt_blocks_service.ensure_config_weights = ensure_config_weights;
    // the optimisation sections of lens files: the blocks and their lines
    for (int slot :
         {opt_slot::variable_command, opt_slot::variable_standalone, opt_slot::ray_set_command,
          opt_slot::field_point_standalone, opt_slot::ray_standalone, opt_slot::operand_command,
          opt_slot::operand_standalone, opt_slot::spot_set_command, opt_slot::spot_set_standalone})
        lens_file_allow_handler_slot(slot);
    lens_file_sections.write_opt_sections = [] {
        if (lens_file_checksums.section != checksum_section_kind::none)
            lens_file_checksums.section = checksum_section_kind::optimisation;
        for (const std::string& line : opt_section_lines()) write_lens_line_long(line);
    };
    lens_file_sections.opt_condition_text = opt_condition_name;
    // Lens files: the snapshots, the change question and the surface-data text for the code
    // below them, and the framework's yes/no/cancel box for their questions.
    lensfile_install();
    file_commands_install();
    // The test-glass list of the lens-catalog folder.
    preference_change.read_test_glass_file = read_test_glass_file;
    // The lens catalog that start-up reads.
    catalog_view_service.read_lens_catalog = [](const char* name) { read_lens_catalog(name); };
    lens_file_ui.ask_yes_no_cancel = [](int message, const char* text) {
        return yes_no_cancel_box(message, text);
    };
    tolerance_records_install();
    // The file commands' edit window (the chooser is not built yet).
    file_command_ui.edit_window_text = [] { return edit_window_text(); };
    file_command_ui.edit_window_clear = [] { edit_window_clear(); };
    file_command_ui.edit_window_caption = [](const char* text) {
        set_window_captions(nullptr, text);
    };
}

std::vector<std::string> program_empty_service_entries()
{
    std::vector<std::string> out;
    lens_update_services_empty(out);
    preference_access_empty(out);
    command_record_services_empty(out);
    preference_change_services_empty(out);
    procedure_binding_services_empty(out);
    editing_services_empty(out);
    lens_entry_services_empty(out);
    optimisation_services_empty(out);
    optimiser_services_empty(out);
    analysis_services_empty(out);
    coating_services_empty(out);
    tolerance_services_empty(out);
    entry_extra_services_empty(out);
    global_variable_services_empty(out);
    operand_chain_services_empty(out);
    setup_config_services_empty(out);
    lens_file_services_empty(out);
    lens_file_section_services_empty(out);
    lens_file_ui_services_empty(out);
    listing_services_empty(out);
    sheet_command_services_empty(out);
    file_command_services_empty(out);
    // the window framework's calls into the parts above it
    graphic_window_services_empty(out);
    menu_services_empty(out);
    spreadsheet_services_empty(out);
    text_selection_services_empty(out);
    slider_services_empty(out);
    dialog_services_empty(out);
    message_window_services_empty(out);
    help_services_empty(out);
    catalog_view_services_empty(out);
    lens_catalog_window_services_empty(out);
    data_exchange_services_empty(out);
    annealing_window_services_empty(out);
    source_compile_services_empty(out);
    return out;
}
