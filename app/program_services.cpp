#include "app/program_services.h"

#include "anneal/asa_commands.h"
#include "app/history.h"
#include "app/prefs_access.h"
#include "app/annealing_window_services.h"
#include "app/catalog_view.h"
#include "app/catalog_view_services.h"
#include "app/lens_catalog_window.h"
#include "app/data_exchange_services.h"
#include "app/dialog_services.h"
#include "app/file_chooser.h"
#include "app/menus.h"
#include "app/graphic_keys.h"
#include "app/graphic_menu_flags.h"
#include "app/toolbar_strips.h"
#include "paraxial/status_values.h"
#include "app/snapshot.h"
#include "app/status_bar.h"
#include "app/tip_of_day.h"
#include "runtime/menu_items.h"
#include "runtime/message_table.h"
#include "app/graphic_output_windows.h"
#include "app/output_popups.h"
#include "app/graphic_window_services.h"
#include "app/message_line.h"
#include "app/edit_window_commands.h"
#include "app/help_files.h"
#include "app/help_services.h"
#include "app/menu_services.h"
#include "app/message_window_services.h"
#include "app/shell_commands.h"
#include "app/slider_services.h"
#include "app/sliders.h"
#include "app/source_compile_services.h"
#include "app/about_box.h"
#include "app/command_dialog_window.h"
#include "app/command_form_sheet.h"
#include "app/prompt_dialog.h"
#include "app/spreadsheet_levels.h"
#include "app/spreadsheet_services.h"
#include "app/text_selection_services.h"
#include "app/startup.h"
#include "editing/config_items.h"
#include "editing/lens_entry.h"
#include "editing/beside_surfaces_entry.h"
#include "editing/lens_begin_end.h"
#include "editing/lens_sheet.h"
#include "lens/analysis_services.h"
#include "lens/coating_services.h"
#include "lens/editing_services.h"
#include "lens/global_table.h"
#include "lens/lens_file_services.h"
#include "lensfile/change_check.h"
#include "lensfile/file_commands.h"
#include "lensfile/import.h"
#include "lensfile/install.h"
#include "lensfile/section_writer.h"
#include "lensfile/lens_catalog.h"
#include "lensfile/lens_reader.h"
#include "lensfile/test_glass.h"
#include "lens/global_variable_services.h"
#include "lens/optimisation_services.h"
#include "optim/external_operands.h"
#include "optim/ei_data.h"
#include "optim/install.h"
#include "optim/error_function.h"
#include "anagraphics/install.h"
#include "diffops/install.h"
#include "optim/opt_sheet_frame.h"
#include "optim/opt_blocks.h"
#include "optim/opt_conditions.h"
#include "optim/opt_sections.h"
#include "optim/opt_tables.h"
#include "optim/variable_sheet.h"
#include "lensfile/lens_file_io.h"
#include "lensfile/lens_reader.h"
#include "lens/procedure_binding.h"
#include "lens/tolerance_services.h"
#include "lens/surface_texts.h"
#include "lens/update.h"
#include "analysis/extended_image.h"
#include "analysis/spot_data.h"
#include "analysis/spot_install.h"
#include "drawing/install.h"
#include "polar/install.h"
#include "raytrace/evaluation/polarization_services.h"
#include "analysis/spot_sheets.h"
#include "analysis/spot_store.h"
#include "analysis/spot_trace.h"
#include "analysis/transfer_function.h"
#include "optim/lens_items.h"
#include "app/window_framework.h"
#include "app/window_show.h"
#include "output/graphic_mouse.h"
#include "output/sheet_cells.h"
#include "output/graphic_windows.h"
#include "output/graphics_context.h"
#include "raytrace/update_trace_bridge.h"
#include "runtime/user_database_commands.h"
#include "app/dde_server.h"
#include "app/user_database_sheet.h"
#include "paraxial/first_order.h"
#include "raytrace/evaluation/operand_rays.h"
#include "raytrace/geometry/manufacturing_lists.h"
#include "paraxial/gradient_media.h"
#include "paraxial/lens_listing.h"
#include "paraxial/lens_scaling.h"
#include "paraxial/paraxial_sheets.h"
#include "paraxial/operand_chain_services.h"
#include "paraxial/setup_values.h"
#include "raytrace/evaluation/aiming.h"
#include "raytrace/evaluation/ray_commands.h"
#include "raytrace/media/grin_user.h"
#include "raytrace/surfaces/eikonal_surface.h"
#include "raytrace/surfaces/procedure_binders.h"
#include "raytrace/user_surface_call.h"
#include "optim/asa_engine.h"
#include "output/text_window.h"
#include "output/window_slots.h"
#include "runtime/command_form.h"
#include "runtime/command_record.h"
#include "runtime/command_texts.h"
#include "runtime/dispatch.h"
#include "runtime/preferences.h"
#include "runtime/command_help.h"
#include "runtime/qdl_files.h"
#include "runtime/qdl_strings.h"
#include "runtime/script_sections.h"
#include "runtime/measured_data.h"
#include "runtime/qdl_print.h"
#include "runtime/service_tables.h"
#include "runtime/text_output.h"
#include "tolerance/install.h"
#include "tolerance/tolerance_records.h"

void program_services_install()
{
    app_hooks_install();
    // the command texts print through the text output
    text_output_print_command_texts();
    dde_install();
    // The application's preference store and command history, as the libraries below it
    // reach them.
    prefs_install_services();
    history_install_services();
    command_help_install();
    qdl_files_install();
    qdl_strings_install();
    script_sections_install();
    measured_data_install();
    lens_catalog_commands_install();
    lens_catalog_window_install();
    help_files_install();
    // The command language's built-in variables: their table, the accessor hooks and the
    // binding of the lens-wide values at start-up.
    globaldata_install();
    data_exchange_service.globaldata_bind_lens = globaldata_bind_lens;
    uds_bind_globals();
    eik_bind_globals();
    ugr_bind_globals();
    reference_request_bind_globals();
    // the user database's texts and state, which the command language reads and sets
    globaldata_set_address(gv_dbcbfct, user_db.callback_function.text);
    globaldata_set_address(gv_dbtitle, user_db.title.text);
    globaldata_set_address(gv_dbenv, &user_db.state);
    globaldata_set_address(gv_command_argument_database, command_argument_database.text);
    globaldata_set_address(gv_database_argument_column, &database_argument_column);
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
    output_popups_install();
    spreadsheet_levels_install();
    command_form_sheet_install();
    command_dialog_install();
    about_box_install();
    prompt_dialog_install();
    // The paraxial set-up and Gaussian beam sheets open their levels here.
    paraxial_sheet_service.begin = spreadsheet_begin;
    paraxial_sheet_service.set_flag = spreadsheet_set_flag;
    paraxial_sheet_service.close = spreadsheet_close;
    paraxial_sheet_service.end_spreadsheet = end_spreadsheet;
    paraxial_sheet_service.end_output_block = spreadsheet_end_output_block;
    paraxial_sheet_service.select_window = [](int n) {
        return select_output_window(n, 0, 0, 0, 0);
    };
    paraxial_sheet_service.window_locked = gr_window_locked;
    paraxial_sheet_service.set_double_preference = [](int n, double v) { pref_set_double(n, v); };
    paraxial_sheet_service.slider_add = slider_add_value_slider;
    paraxial_sheet_service.slider_layout = slider_window_layout;
    paraxial_sheet_service.sliders_clear = slider_clear_all;
    text_selection_install();
    surface_texts_install();
    sheet_command_service.post = sheet_command;
    // a refresh asked for without a selection goes the same deferred way to the main loop
    sheet_command_service.request_update = [](int code, int argument) {
        sheet_command(code, argument);
        return 0;
    };
    message_line_install();
    // Lens entry: the lens-file keywords typed as commands.
    lens_entry_install();
    // Configuration data: the commands, the store and the weights.
    configuration_install();
    // The lens item codes: the accessor the lens update applies variables through, and the
    // item provider of the variable command.
    lens_items_install();
    optimisation_service.set_variable_item = lens_item_set;
    // The configuration editor's sheet.
    config_editor_sheet_service.begin = [](sheet_callback callback, int rows) {
        return spreadsheet_begin(callback, rows, 0);
    };
    config_editor_sheet_service.set_columns = spreadsheet_set_columns;
    config_editor_sheet_service.refill_begin = end_spreadsheet;
    config_editor_sheet_service.refill_end = spreadsheet_end_output_block;
    // The surface data spreadsheet and the lens-wide sheets, shown by the spreadsheet levels.
    lens_sheet_install();
    lens_sheet_service.begin = spreadsheet_begin;
    lens_sheet_service.set_flag = spreadsheet_set_flag;
    lens_sheet_service.set_cursor = spreadsheet_set_cursor;
    lens_sheet_service.set_columns = spreadsheet_set_columns;
    lens_sheet_service.close = spreadsheet_close;
    lens_sheet_service.end_spreadsheet = end_spreadsheet;
    lens_sheet_service.end_output_block = spreadsheet_end_output_block;
    lens_sheet_service.graphic_window_close = gr_window_close;
    lens_sheet_service.lens_catalog_window_open = lens_catalog_window_open;
    paraxial_sheet_service.lens_edit_callback = lens_edit_callback;
    lens_sheet_service.test_glass_radii = [](const int** radii) {
        *radii = test_glass_table.radius.data();
        return int(test_glass_table.radius.size());
    };
    // The optimiser: its tables, with their capacities stored back into the preferences.
    optimiser_install();
    asa_commands_install();
    opt_table_service.store_int_preference = [](int n, int value) { pref_store_int(n, value); };
    opt_block_service.config_item_from_variable = config_item_from_variable;
    opt_block_service.ensure_config_weights = ensure_config_weights;
    // the optimiser's list sheets and the interferogram editors
    opt_sheet_service.begin = spreadsheet_begin;
    opt_sheet_service.set_flag = spreadsheet_set_flag;
    opt_sheet_service.set_cursor = spreadsheet_set_cursor;
    opt_sheet_service.set_columns = spreadsheet_set_columns;
    opt_sheet_service.close = spreadsheet_close;
    opt_sheet_service.end_spreadsheet = end_spreadsheet;
    opt_sheet_service.end_output_block = spreadsheet_end_output_block;
    // the surface data sheet shows the variables that the variables sheet adds
    variable_sheet_service.surface_sheet_refresh = [] { surface_spreadsheet_refresh(0); };
    // the operand function entered or read binds its extension-library procedure
    entry_extra_service.bind_operand_function = bind_operand_function;
    // the optimisation sections of lens files: the blocks and their lines
    for (int slot :
         {opt_slot::variable_command, opt_slot::variable_standalone, opt_slot::ray_set_command,
          opt_slot::field_point_standalone, opt_slot::ray_standalone, opt_slot::operand_command,
          opt_slot::operand_standalone, opt_slot::spot_set_command, opt_slot::spot_set_standalone})
        lens_file_allow_handler_slot(slot);
    lens_file_allow_handler_slot(ei_xi_command_slot);
    lens_file_section_service.write_opt_sections = [] {
        if (lens_file_checksums.section != checksum_section_kind::none)
            lens_file_checksums.section = checksum_section_kind::optimisation;
        for (const std::string& line : opt_section_lines()) write_lens_line_long(line);
    };
    lens_file_section_service.opt_condition_text = opt_condition_name;
    lens_sheet_service.lens_entry_line_check = lens_file_line_check;
    // Lens files: the snapshots, the change question and the surface-data text for the code
    // below them, and the framework's yes/no/cancel box for their questions.
    lensfile_install();
    file_commands_install();
    open_start_lens_install();
    import_commands_install();
    // The test-glass list of the lens-catalog folder.
    preference_change_service.read_test_glass_file = read_test_glass_file;
    manufacturing_service.test_glass_radii = []() -> const std::vector<int>* {
        return &test_glass_table.radius;
    };
    // The lens catalog that start-up reads.
    catalog_view_service.read_lens_catalog = [](const char* name) { read_lens_catalog(name); };
    lens_file_ui_service.ask_yes_no_cancel = [](int message, const char* text, int keep) {
        return yes_no_cancel_box(message, keep, text);
    };
    user_database_sheet_install();
    // keeping the changes writes the database, deleting a column loses it: only a yes does
    user_database_service.ask_yes_no_cancel = [](int message, const char* text) {
        return yes_no_cancel_box(message, 1, text);
    };
    tolerance_install();
    // The spot diagram: its arrays at start-up and on a change of Max_spd_rays, its commands
    // and sheets, and what it stores through the preferences and the configuration items.
    spot_diagram_install();
    diffops_install();
    polar_install();
    drawing_install();
    anagraphics_install();
    // The set-up keys (SDAD ... SDDE) and the polarization parameters (PZDP ... PZDI) are
    // lens data: a lens file sets them again.
    lens_file_allow_handler_slot(handler_slot::spot_setup);
    lens_file_allow_handler_slot(handler_slot::polarization);
    // So are the optimisation conditions (OPDF ... OPIR, OPOC and the weight files): a lens
    // file that names a library for the operand function loads it only once the user allows.
    lens_file_allow_handler_slot(handler_slot::optimisation_conditions);
    preference_change_service.spot_arrays_alloc = spot_arrays_alloc;
    preference_change_service.spot_arrays_resize = spot_arrays_resize;
    spot_service.surface_sheet_refresh = [] { surface_spreadsheet_refresh(0); };
    spot_service.store_ray_capacity = [](int n) { pref_store_int(PREF_MAX_SPD_RAYS, n); };
    spot_service.store_config_item = [](int code, int surface, int cfg, double value) {
        return store_config_item(code, surface, cfg, 0, value);
    };
    analysis_sheet_service.begin = spreadsheet_begin;
    analysis_sheet_service.set_flag = spreadsheet_set_flag;
    analysis_sheet_service.clear = end_spreadsheet;
    analysis_sheet_service.end_block = spreadsheet_end_output_block;
    // The file chooser of the file commands, of the user database and its folder buttons.
    file_command_service.choose_file = [](int mode, const char* pattern, const char* folder,
                                          std::string& out) {
        return file_pattern_choose(mode, pattern, folder, out);
    };
    // The import dialog's chooser: the importable types, starting in the current folder.
    import_dialog_service.choose = [](int* type, std::string& path) {
        const char* current = preference_text(PREF_CURRENT_DIRECTORY);
        std::string directory = current ? current : "";
        path.clear();
        return file_types_choose(*type, chooser_open,
                                 {{1, "*.*"}, {2, "*.len"}, {3, "*.seq"}, {4, "*.zmx"}},
                                 {{1, "Keyword lens files (*.*),*.*"},
                                  {2, "Lens files (*.len),*.len"},
                                  {3, "Sequence files (*.seq),*.seq"},
                                  {4, "Lens files of the .zmx form (*.zmx),*.zmx"}},
                                 "Import a lens file", directory, path);
    };
    user_database_service.choose_file = [](int save, int title, const char* folder,
                                           const char* name, std::string& chosen) {
        int type = 1;
        std::string directory = folder ? folder : "";
        chosen = name ? name : "";
        const int r = file_types_choose(type, save ? chooser_save : chooser_open, {{1, "*.cdb"}},
                                        {{1, "Databases (*.cdb),*.cdb"}}, message_text(title),
                                        directory, chosen);
        return r == msg_chooser_cancelled ? -9999 : r;
    };
    dialog_service.file_chooser_labels = directory_labels_set;
    // The menu bars, their accelerators and menu commands (also the toolbar buttons').
    menu_service.bar_create = menu_bar_create;
    menu_service.run_command = run_menu_command;
    menu_service.command_text = menu_command_text;
    menu_service.edit_command_text = edit_menu_command_text;
    menu_service.states_update = menu_states_update;
    menu_service.rebuild = rebuild_menus;
    dialog_service.command_ok = menu_command_ok;
    preference_change_service.recent_file_set = [](int k, const char* text) {
        menu_recent_file_set(k, text);
    };
    menu_service.translate_keys = [](const plat_msg* msg) {
        if (!msg) return 0;
        snapshot_key(*msg);  // Alt+F11 and Alt+F12 also go on to the menus
        return translate_accelerators(*msg);
    };
    run_menu_command_hook = run_menu_command;
    // The toolbar buttons on the strips, the condition flags of the current graphic window.
    menu_service.toolbar_build = toolbar_build;
    // The catalog preview (slot 40) and the lens catalog's list in it.
    catalog_view_install();
    toolbar_strips_install();
    graphic_window_service.menu_flags_update = gr_menu_flags_update;
    // The status bar's texts and parts with the paraxial values of the current lens.
    status_bar_install();
    status_bar_service.paraxial_value = paraxial_status_value;
    status_bar_service.last_surface = paraxial_status_last_surface;
    graphic_window_service.key_zoom = gr_window_key_zoom;
    tip_of_day_install();
    // The file commands' edit window.
    file_command_service.edit_window_text = [] { return edit_window_text(); };
    file_command_service.edit_window_clear = [] { edit_window_clear(); };
    file_command_service.edit_window_caption = [](const char* text) {
        set_window_captions(nullptr, text);
    };
    file_command_service.edit_window_close = [] { window_slot_show(0, SLOT_EDIT); };
}

std::vector<std::string> program_empty_service_entries()
{
    std::vector<std::string> out;
    lens_update_services_empty(out);
    status_bar_services_empty(out);
    manufacturing_services_empty(out);
    operand_ray_services_empty(out);
    ray_polarization_services_empty(out);
    preference_services_empty(out);
    command_record_services_empty(out);
    preference_change_services_empty(out);
    procedure_binding_services_empty(out);
    editing_services_empty(out);
    lens_entry_services_empty(out);
    config_editor_services_empty(out);
    lens_sheet_services_empty(out);
    optimisation_services_empty(out);
    optimiser_services_empty(out);
    diffraction_operand_services_empty(out);
    analysis_services_empty(out);
    coating_services_empty(out);
    tolerance_services_empty(out);
    entry_extra_services_empty(out);
    global_variable_services_empty(out);
    operand_chain_services_empty(out);
    setup_config_services_empty(out);
    scaling_services_empty(out);
    paraxial_sheet_services_empty(out);
    lens_file_services_empty(out);
    lens_file_section_services_empty(out);
    lens_file_ui_services_empty(out);
    listing_services_empty(out);
    sheet_command_services_empty(out);
    file_command_services_empty(out);
    user_database_services_empty(out);
    import_dialog_services_empty(out);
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
    spot_services_empty(out);
    analysis_sheet_services_empty(out);
    pupil_search_services_empty(out);
    shell_services_empty(out);
    edit_dialog_services_empty(out);
    print_input_services_empty(out);
    command_help_services_empty(out);
    otf_plot_services_empty(out);
    spot_store_services_empty(out);
    extended_image_services_empty(out);
    // the older tables of the run time, the output layer and the annealing engine
    dispatch_services_empty(out);
    command_text_services_empty(out);
    command_form_services_empty(out);
    frame_output_sink_empty(out);
    text_sheet_services_empty(out);
    sheet_level_services_empty(out);
    window_framework_services_empty(out);
    graphic_mouse_services_empty(out);
    asa_services_empty(out);
    return out;
}
