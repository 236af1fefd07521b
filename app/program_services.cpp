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
#include "app/main_loop.h"
#include "app/menus.h"
#include "app/toolbar_strips.h"
#include "app/status_bar.h"
#include "app/tip_of_day.h"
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
#include "lens/global_variable_services.h"
#include "lens/optimisation_services.h"
#include "optim/install.h"
#include "optim/error_function.h"
#include "anagraphics/install.h"
#include "diffops/install.h"
#include "lens/procedure_binding.h"
#include "lens/tolerance_services.h"
#include "lens/surface_texts.h"
#include "lens/update.h"
#include "analysis/extended_image.h"
#include "analysis/spot_data.h"
#include "analysis/ray_jones.h"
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
#include "output/graphic_mouse.h"
#include "output/sheet_cells.h"
#include "output/graphic_windows.h"
#include "raytrace/update_trace_bridge.h"
#include "runtime/messages.h"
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
#include "runtime/text_output.h"
#include "tolerance/install.h"
#include "tolerance/iq/install.h"
#include "tolerance/montecarlo/monte_carlo.h"

void program_services_install()
{
    app_hooks_install();
    main_loop_install();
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
    // binding of the lens-wide values at start-up. The bindings need the table.
    globaldata_install();
    uds_bind_globals();
    eik_bind_globals();
    ugr_bind_globals();
    reference_request_bind_globals();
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
    // The graphics layer, window management, the graphic mouse and panning, and the message
    // line.
    graphics_windows_install();
    graphic_output_windows_install();
    graphic_mouse_install();
    output_popups_install();
    spreadsheet_levels_install();
    command_form_sheet_install();
    command_dialog_install();
    about_box_install();
    prompt_dialog_install();
    text_selection_install();
    surface_texts_install();
    message_line_install();
    // Lens entry: the lens-file keywords typed as commands.
    lens_entry_install();
    // Configuration data: the commands, the store and the weights.
    configuration_install();
    // The lens item codes: the accessor the lens update applies variables through, and the
    // item provider of the variable command.
    lens_items_install();
    // The surface data spreadsheet and the lens-wide sheets, shown by the spreadsheet levels.
    lens_sheet_install();
    // The optimiser: its tables, with their capacities stored back into the preferences.
    optimiser_install();
    asa_commands_install();
    lens_file_optimisation_install();
    // Lens files: the snapshots, the change question and the surface-data text for the code
    // below them.
    lensfile_install();
    file_commands_install();
    open_start_lens_install();
    import_commands_install();
    window_questions_install();
    user_database_sheet_install();
    tolerance_install();
    tolerance_iq_install();
    // The spot diagram: its arrays at start-up and on a change of Max_spd_rays, its commands
    // and sheets.
    spot_diagram_install();
    diffops_install();
    polar_install();
    drawing_install();
    anagraphics_install();
    // The file choosers, the menu bars and toolbars, the catalog preview (slot 40) and the
    // status bar.
    file_chooser_install();
    menus_install();
    catalog_view_install();
    toolbar_strips_install();
    status_bar_install();
    tip_of_day_install();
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
    pupil_polarization_services_empty(out);
    shell_services_empty(out);
    edit_dialog_services_empty(out);
    print_input_services_empty(out);
    command_help_services_empty(out);
    otf_plot_services_empty(out);
    mc_plot_services_empty(out);
    spot_store_services_empty(out);
    extended_image_services_empty(out);
    // the older tables of the run time, the output layer and the annealing engine
    dispatch_services_empty(out);
    command_text_services_empty(out);
    command_form_services_empty(out);
    message_line_services_empty(out);
    frame_output_sink_empty(out);
    text_sheet_services_empty(out);
    sheet_level_services_empty(out);
    window_framework_services_empty(out);
    graphic_mouse_services_empty(out);
    asa_services_empty(out);
    return out;
}
