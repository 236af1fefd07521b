// Program start-up and exit.
#include "app/startup.h"

#include "app/abort_poll.h"
#include "app/toolbars.h"
#include "app/shell_commands.h"
#include "app/edit_window_commands.h"
#include "app/graphics_commands.h"
#include "app/movies.h"
#include "app/plot_commands.h"
#include "app/spline_commands.h"
#include "runtime/qdl_print.h"
#include "app/slider_commands.h"
#include "app/source_compile.h"
#include "output/graphics_context.h"

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "app/annealing_window_services.h"
#include "app/catalog_view_services.h"
#include "app/command_line.h"
#include "app/front_end.h"
#include "app/data_exchange_services.h"
#include "app/dialog_services.h"
#include "app/graphic_window_services.h"
#include "app/history.h"
#include "app/main_loop.h"
#include "app/prefs_access.h"
#include "app/prefs_commands.h"
#include "app/prefs_ini.h"
#include "app/prefs_store.h"
#include "app/window_framework.h"
#include "app/window_show.h"
#include "lens/glass_catalog.h"
#include "lens/glass_listing.h"
#include "lens/lens_data.h"
#include "lens/surface_record.h"
#include "lensfile/file_commands.h"
#include "numeric/work_state.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "runtime/arguments.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/message_table.h"
#include "runtime/messages.h"
#include "runtime/qdl_bytecode.h"
#include "runtime/service_tables.h"
#include "runtime/startup.h"
#include "runtime/table_files.h"
#include "runtime/result_codes.h"
#include "messages/app.h"
#include "messages/reliability.h"
#include "messages/runtime_tables.h"
#include "defs/app.h"

char root_dir[260] = {};
char data_dir[260] = {};
char public_dir[300] = {};
char help_name[82] = {};
int platform_id = 2;  // the one platform of this system
int batch_flag = 0;
unsigned surface_clipboard_format = 0;
int preferences_save_failed = 0;
int start_lens_failed = 0;

namespace {

const char* text_of(int message)
{
    const char* t = message_text(message);
    return t ? t : "";
}

void numeric_error_box(int message) { show_error(message); }

// The tables could not be allocated for the limits of the ini file: this run uses the
// table defaults of the limits named; the ini file keeps the user's values (the next start
// tries them again, and set_size_limits can change them). False when the defaults are
// already in use.
bool size_limits_fall_back(std::initializer_list<int> limits)
{
    bool changed = false;
    for (const int n : limits) {
        const int fallback = std::atoi(pref_keys[n].default_text);
        if (pref_int(n) == fallback) continue;
        pref_store_int(n, fallback);
        prefs_keep_file_value(n);
        changed = true;
    }
    return changed;
}

int prompt_hook(const char* prompt, char* answer, const char* default_text, int flags)
{
    return prompt_argument_loop(prompt, answer, default_text, flags);
}

int create_window_hook(void* instance, const char* command_line)
{
    create_main_window(command_line, reinterpret_cast<std::uintptr_t>(instance));
    return frame_state.frame ? 0 : msg_table_not_opened;
}

}  // namespace

void app_hooks_install()
{
    // the main window comes with a splash, which a box shown before the main loop closes first
    fill_given(dispatch_service, {.exit = app_exit_hook, .create_main_window = create_window_hook});
    fill_given(message_output_service, {.splash_close = splash_close});
    prefs_commands_install();
    command_table_install(slot::history_cmd, history_cmd);
    shell_commands_install();
    slider_commands_install();
    graphics_commands_install();
    source_compile_install();
    edit_window_commands_install();
    movies_install();
    spline_commands_install();
    plot_commands_install();
    fill_given(print_input_service, {.command_box_text = [](const char* text) {
                   if (text && text[0]) command_line_set_text(text);
                   else command_line_clear();
               }});
    fill_given(argument_prompt_service, {.prompt = prompt_hook,
                                         .history_append = history_append_argument,
                                         .prompt_label_reset = prompt_label_reset});
    abort_poll_install();
    numeric_error_hook = numeric_error_box;
    window_show_install();
    glass_commands_install();
}

int data_directory_prepare(const char* path)
{
    if (!plat_make_folders(path)) {
        show_error(msg_data_folder_cannot_created_written, path);
        return -1;
    }
    return 0;
}

namespace {

// The folders that settings name and the program writes into (interferograms, the command
// texts) are there before the first file is written to them; one that cannot be made is
// reported by the writer that needs it.
void setting_folders_prepare()
{
    for (int n : {PREF_INT_FILE_DIRECTORY, PREF_CURRENT_TEXT_DIRECTORY})
        if (const char* folder = pref_address(n); folder && *folder) plat_make_folders(folder);
}

}  // namespace

int app_initialise(int batch, int argc, char** argv)
{
    platform_id = 2;
    std::snprintf(public_dir, sizeof public_dir, "%s%c%s", root_dir, plat_separator,
                  text_of(msg_public));
    if (prefs_layout() != 0) return msg_prefs_layout_failed;
    std::setlocale(LC_TIME, "");

    std::snprintf(ini_path, sizeof ini_path, "%s%cvesk.ini", data_dir, plat_separator);
    // the read pass needs the data directory for the default of Int_file_directory
    pref_set_string(PREF_DATA_DIRECTORY, data_dir);
    prefs_read(ini_path);

    char path[600];
    if (!pref_address(PREF_CURRENT_TEXT_DIRECTORY)[0]) {
        std::snprintf(path, sizeof path, "%s%cqdl", data_dir, plat_separator);
        pref_set_string(PREF_CURRENT_TEXT_DIRECTORY, path);
    }
    if (!pref_address(PREF_CURRENT_DIRECTORY)[0]) {
        std::snprintf(path, sizeof path, "%s%clen", public_dir, plat_separator);
        pref_set_string(PREF_CURRENT_DIRECTORY, path);
    }

    deferred_max_surfaces = pref_int(PREF_MAX_SURFACES);
    deferred_max_wavelengths = pref_int(PREF_MAX_WAVELENGTHS);
    config_item_capacity = pref_int(PREF_MAX_CONFIG_ITEMS);
    spot_array_capacity = pref_int(PREF_MAX_SPD_RAYS);

    pref_set_flag(PREF_REVERT_ENABLE, 1);
    pref_set_flag(PREF_OUTPUT_SWITCH, 1);
    pref_set_flag(PREF_DEBUG, 0);
    pref_set_flag(PREF_OUTPUT_LOG, 0);
    pref_set_flag(PREF_OUTPUT_TEXT, batch ? 0 : 1);
    batch_flag = batch ? 1 : 0;

    pref_set_string(PREF_DATA_DIRECTORY, data_dir);
    pref_set_string(PREF_PRIVATE_DIRECTORY, data_dir);
    pref_set_string(PREF_PUBLIC_DIRECTORY, public_dir);
    pref_set_string(PREF_TEMP_DIRECTORY, amo_temp_dir().c_str());
    {
        const std::string options = pref_address(PREF_COMPILER_OPTIONS);
        pref_set_string(PREF_COMPILER_OPTIONS, options.c_str());
    }
    pref_set_string(PREF_EDIT_FILE, "");
    setting_folders_prepare();

    if (lens_alloc() != 0) {
        if (!size_limits_fall_back(
                {PREF_MAX_SURFACES, PREF_MAX_WAVELENGTHS, PREF_MAX_CONFIG_ITEMS}) ||
            lens_alloc() != 0)
            return msg_lens_tables_failed;
        config_item_capacity = pref_int(PREF_MAX_CONFIG_ITEMS);
        show_error(msg_lens_tables_cannot_allocated_size);
    }
    // the first new lens: object, one plane surface and the image, with the default
    // wavelengths and aperture
    lens_new();
    if (call_or(preference_change_service.spot_arrays_alloc, 0) != 0) {
        if (!size_limits_fall_back({PREF_MAX_SPD_RAYS}) ||
            call_or(preference_change_service.spot_arrays_alloc, 0) != 0)
            return msg_spot_arrays_failed;
        spot_array_capacity = pref_int(PREF_MAX_SPD_RAYS);
        show_error(msg_lens_tables_cannot_allocated_size);
    }
    if (call_or(graphic_window_service.lens_drawing_init, 0) != 0)
        return msg_drawing_buffers_failed;
    // From here on the size limits belong to the open lens and its arrays: the surface and
    // wavelength limits wait for the next start, the spot and item tables are resized.
    limits_locked = 1;

    pref_set_string(PREF_VERSION_NUMBER, program_version);
    flag_set(flag::started);
    call_if(data_exchange_service.globaldata_bind_lens);
    surface_clipboard_format = plat_register_window_message("VESK Surface Data");
    // The glass catalogs were loaded by the lens allocation above.

    start_lens_flag = pref_flag(PREF_LENS_AUTO_OPEN) ? 1 : 0;
    if (lens_named_in_arguments(argc, argv)) start_lens_flag = 1;

    if (batch) {
        call_if(catalog_view_service.read_lens_catalog, "mg_pos");
        flag_clear(flag::lens_file_named);
        return 0;
    }

    static const int mirrors[][2] = {{38, 2},  {39, 3},  {40, 4},  {36, 5},  {53, 6},
                                     {52, 7},  {57, 8},  {60, 11}, {59, 10}, {65, 12},
                                     {69, 13}, {70, 14}, {72, 16}, {74, 18}, {102, 19}};
    for (const auto& m : mirrors) pref_flag_apply(m[0], m[1], pref_flag(m[0]));

    for (int slot = 0; slot < 41; ++slot) {
        window_slot_set_placement(slot, pref_int(15, slot, 0), pref_int(15, slot, 1),
                                  pref_int(15, slot, 2), pref_int(15, slot, 3),
                                  pref_int(15, slot, 4), pref_int(15, slot, 5),
                                  pref_int(15, slot, 6));
        // a window placed by nobody yet shows the standard toolbar its preference turns on
        constexpr int pref_show_toolbar = 52, pref_show_graphics_toolbar = 106;
        bool stored = false;
        for (int k = 0; k < 7; ++k) stored = stored || pref_int(15, slot, k) != 0;
        const int standard =
            slot == SLOT_FRAME && pref_flag(pref_show_toolbar) ? frame_standard_toolbar
            : (slot == SLOT_TEXT_1 || slot == SLOT_TEXT_2) && pref_flag(pref_show_graphics_toolbar)
                ? text_standard_toolbar
            : slot >= SLOT_GRAPHIC_FIRST && slot < SLOT_AUTODRAW &&
                    pref_flag(pref_show_graphics_toolbar)
                ? graphic_standard_toolbar
                : 0;
        if (!stored && standard) window_slots[slot].toolbars[0] = std::int8_t(standard);
    }

    const std::string print_file =
        output_file_path(pref_address(PREF_PRINT_FILE), pref_address(PREF_PRIVATE_DIRECTORY));
    const std::string plot_file =
        output_file_path(pref_address(PREF_PLOT_FILE), pref_address(PREF_PRIVATE_DIRECTORY));
    printer_setup(0, pref_int(PREF_PRINT_DESTINATION), print_file.c_str(),
                  pref_int(PREF_PLOT_DESTINATION), plot_file.c_str());

    int pens[256];
    for (int k = 0; k < 256; ++k) pens[k] = pref_int(PREF_PEN_SEQUENCE, k);
    gr_set_pen_sequence(pens, 256);
    gr_set_plot_pen_width(pref_int(PREF_PEN_WIDTH));

    call_if(catalog_view_service.read_lens_catalog, "mg_pos");
    flag_clear(flag::lens_file_named);
    return 0;
}

int win_main(int argc, char** argv, int show_command)
{
    // 2-4: the root directory, the data directory, both published in the environment
    std::snprintf(root_dir, sizeof root_dir, "%s", plat_program_dir().c_str());
    std::string default_data = std::string(root_dir) + plat_separator + "private";
    char section[40];
    std::snprintf(section, sizeof section, "%s %s", product_name, program_version);
    std::string data = plat_profile_get(section, "VKDATA", default_data);
    // A data directory given by the caller's environment wins (child processes, tests).
    if (const char* given = plat_getenv("VKDATA"); given && given[0]) data = given;
    std::snprintf(data_dir, sizeof data_dir, "%s", data.c_str());
    plat_setenv("VKROOT", root_dir);
    plat_setenv("VKDATA", data_dir);

    // The run time with the main window and the splash.
    std::string command_line;
    for (int k = 1; k < argc; ++k) {
        if (k > 1) command_line += ' ';
        command_line += argv[k];
    }
    program_title = product_name;
    const int rc = runtime_startup(command_line.c_str(), nullptr, 1);
    if (rc != 0) {
        if (rc == msg_table_not_opened)
            ok_cancel_box("%s", "Can't open a required file.\nPlease contact Quenlor.");
        else if (rc == msg_environment_missing)
            ok_cancel_box("%s", "Can't find environment definitions.\nPlease contact Quenlor.");
        else ok_cancel_box("Initialization error %d.\nPlease contact Quenlor.", rc);
        return 0;
    }
    data_directory_prepare(data_dir);
    toggle_list_init();

    // 6-8
    if (const int dde = call_or(data_exchange_service.server_start, 0, "zivozor", 1); dde != 0)
        return dde;
    call_if(data_exchange_service.globaldata_register);
    std::snprintf(help_name, sizeof help_name, "%s", "_veskhelp");

    // 9-13
    if (const int init = app_initialise(0, argc, argv); init != 0) {
        splash_close();
        show_error(init);
        return 0;
    }
    if (register_window_classes() != 0) return 0;
    // the main window with its output windows exists: output and messages go to them now
    runtime_ready = 1;
    front_end_windows_ready();
    call_if(dialog_service.file_chooser_labels, text_of(msg_folders), "P&rivate",
            pref_address(PREF_PRIVATE_DIRECTORY), "P&ublic", pref_address(PREF_PUBLIC_DIRECTORY));
    set_window_captions(text_of(msg_no_lens_file), text_of(msg_no_file));
    if (const int children = call_or(catalog_view_service.create, 0, 4000, 16, 15, 3, 5, 60);
        children != 0) {
        splash_close();
        show_error(children);
        return 0;
    }
    // 14-15
    if (const int asa = call_or(annealing_window_service.create, 0, 0, nullptr); asa != 0) {
        splash_close();
        show_error(asa);
        return 0;
    }
    open_start_lens(argc, argv);
    main_loop(show_command);
    call_if(annealing_window_service.destroy);
    return 1;
}

int app_exit_hook()
{
    if (const int r = exit_lens_check(); result_is_reported(r)) return r;
    // the print and plot settings in use are written by prefs_write itself
    for (int slot = 0; slot < 41; ++slot) {
        int v[7] = {};
        window_slot_placement(slot, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]);
        for (int k = 0; k < 7; ++k) pref_store_int(PREF_WINDOW_GEOMETRY, v[k], slot, k);
    }
    limits_locked = 0;
    pref_store_int(PREF_MAX_SURFACES, deferred_max_surfaces);
    pref_store_int(PREF_MAX_WAVELENGTHS, deferred_max_wavelengths);
    if (prefs_write(ini_path) != 0) {
        show_error(msg_prefs_not_saved, ini_path, ini_commit_failure());
        preferences_save_failed = 1;
    }
    return 0;
}
