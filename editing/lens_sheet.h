// The surface data spreadsheet and the small lens-wide spreadsheets (wavelengths, notes,
// operating conditions, configuration weights, the spline pair, the glass list and the
// per-wavelength medium sheets): their state, their printing, their callbacks and the
// option-menu list providers of the surface sheet's buttons.
//
// The sheets are levels of the spreadsheet framework, which is linked above lens entry; the
// framework calls they need go through lens_sheet_service, filled by the program's assembly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "editing/element_drawing.h"
#include "lens/surface_record.h"
#include "output/sheet_cells.h"
#include "defs/lens_sheet.h"
#include "defs/sheet_rows.h"

// Preferences the sheets read.
namespace sheet_pref {
enum : int {
    wavelength_default = 2,
    weight_default = 3,
    curvature_mode = 64,  // "Spreadsheet_curvature_mode"
    config_graphics_update = 135,
    surface_labels = 101,  // "Surface_labels"
};
}  // namespace sheet_pref

// The spreadsheet framework and the windows above lens entry.
struct lens_sheet_services {
    // Registers a sheet level with its callback; 0 or a negative message number. Null: the
    // sheet cannot be shown (result_not_available).
    int (*begin)(sheet_callback callback, int rows, int mode) = nullptr;
    // The level being registered shows its frame flag. Null: nothing.
    void (*set_flag)() = nullptr;
    // The starting cell of the level being registered. Null: nothing.
    void (*set_cursor)(int cell, int row, int activate) = nullptr;
    // Frozen heading lines of the open level; the number taken. Null: 0.
    int (*set_columns)(int n) = nullptr;
    // Closes the open level after its callback has returned. Null: nothing.
    void (*close)() = nullptr;
    // Empties the open level before it is printed again. Null: nothing.
    void (*end_spreadsheet)() = nullptr;
    // Ends a fill of the open level; 0 or a negative message number. Null: 0.
    int (*end_output_block)() = nullptr;
    // The framework's sheet-refresh word after a command typed in a sheet (0: the command
    // left the sheet alone). Null: 1 (the sheet is printed again).
    int (*refresh_word)() = nullptr;
    // Draws the lens into graphic window 33 for the edit callback; 0 or the failure to open
    // the window. Null: not available (no drawing is made).
    int (*draw_lens_window)() = nullptr;
    // Opens the drawing-conditions spreadsheet; 0 or a negative message number. Null: not
    // available.
    int (*drawing_conditions_sheet_open)() = nullptr;
    // Closes graphic window n. Null: nothing.
    void (*graphic_window_close)(int n) = nullptr;
    // The test-glass radii (radius x 10000, ascending); their count. Null: none.
    int (*test_glass_radii)(const int** radii) = nullptr;
    // Reopens the lens catalog listing; 0 or a negative message number. Null: 0.
    int (*lens_catalog_window_open)() = nullptr;
    // 0 when a line is a lens-entry command that a lens file may hold, with the line as it
    // runs in `runnable` (a pasted piece runs only then). Null: every pasted piece but a new
    // surface is refused.
    int (*lens_entry_line_prepare)(const char* line, std::string& runnable) = nullptr;
    // Draws the element whose first surface is n, with its element data, into the element
    // drawing window; 0 or a negative message number. Null: not available (nothing drawn).
    int (*element_drawing_draw)(int n, const element_data* data) = nullptr;
    // The number of sheet levels open or registered to open (a line typed in a sheet may open
    // one over it). Null: 0.
    int (*level_count)() = nullptr;
};
extern lens_sheet_services lens_sheet_service;
// Adds "lens_sheet_service.<entry>" to out for every empty entry.
void lens_sheet_services_empty(std::vector<std::string>& out);

// The writable edit-text buffer (256 bytes) of an event 3; null for other events.
inline char* sheet_event_text(sheet_event* e)
{
    return e->event_code == SHEET_CELL_CURRENT ? const_cast<char*>(e->value.text) : nullptr;
}

// The command whose argument symbols the sheets prompt with: 0 a source surface, 1 a
// catalog number, 2 a glass name, 3 a refractive index, 4 an Abbe number, 5 an index at
// wavelength 2, 6 a wavelength, 7 a number of a list choice.
constexpr int lse_prompt_command = cmd::lse_prompts;

// The lens update after an edit in a sheet: 0, or -9998 with the failure formatted with the
// surface where the update stopped.
int sheet_lens_update();
// Ends a fill of the open sheet (0 without a framework).
int sheet_end_fill();

// ---- Surface data spreadsheet ----

// Sheet state (one surface sheet exists at a time).
struct surface_sheet_state {
    int32_t open = 0;       // the sheet is the active level (cleared by every close)
    uint8_t active = 0;     // from the open event until the final close
    int32_t suspended = 0;  // the last close was for a nested sheet
    uint8_t built = 0;      // displayed once since the open
    int32_t saved_config = 0;
    int32_t saved_config_count = 0;
    int32_t range_first = 0;  // row selection last reported to lens_edit_callback
    int32_t range_last = 0;
    uint8_t radius_mode = 1;  // 1 radii, 0 curvatures
    // The surface that the prompt names as the one a typed line acts on (-1: none named)
    int32_t prompt_row = -1;
};
extern surface_sheet_state srf_sheet;

// Snapshot keys of the sheets: numbers from the message range that name no message (the lens
// a typed command replaces is kept under its message, msg_lens_before_typed_command).
namespace sheet_snapshot {
enum : int {
    surface = -1471,
    wavelengths = -1477,
    index = -1482,
    aperture = -1485,
    notes = -1487,
    conditions = -1488,
    transmittance = -1536,
    weights = -1541,
    spline_pair = -1542,
    extra_glass = -1548,
};
}  // namespace sheet_snapshot

int surface_spreadsheet_cmd();  // slot 156
int surface_spreadsheet_refresh(int reopen_catalog);
// Prints the whole sheet. A surface line whose inputs (its surface data, the lens-wide data
// it shows, the number formats and the line width) are what they were when it was last
// printed is handed again as it was printed.
void surface_spreadsheet_display();
// Surface lines built since the program started (not handed again from the last display).
extern long surface_rows_formatted;
// Forgets the lines kept from the last display, so that the next one builds every line.
void surface_sheet_lines_forget();
int surface_spreadsheet_callback(sheet_event* event);
// The events past the open, cancel query and close: edit texts, test-glass steps, buttons,
// typed values, row operations and typed commands.
int surface_sheet_edit_event(sheet_event* event);
// Shows the surface sheet's prompt naming the surface that a typed line acts on (the current
// cell's row); again: also when the prompt named that row already.
void surface_sheet_prompt(int row, bool again);
// A pasted piece that is no lens-entry command ends the paste (s: the piece).
// The command whose argument is the factor of the surface scaling.
constexpr int scale_factor_command = cmd::sheet_scale_prompt;
void print_value_cell(int item_code, int value_word, double value);
void print_surface_heading();
void sheet_selection_range(const sheet_event& event, int* first, int* last);
// The description of the surface's special data (at most 255 characters): 1 when it holds a
// name, 0 when the surface has none.
int special_data_text(int surface, char text[256]);
int lens_edit_callback(int kind, int mode, int item);
// The heading's effective focal length from the lens update's paraxial values, and whether
// some surface holds data that the paraxial values leave out.
double surface_sheet_efl();
bool surface_sheet_not_paraxial();
// Whether the paraxial model leaves data of this surface out.
bool surface_not_paraxial(const surface_record& r);

// ---- Cell values and command texts ----

double command_cell_map(int item, int row);
int surface_cell_store(int item, int surface, double value);
std::string curvature_edit_text(int surface);
std::string thickness_edit_text(int surface);
std::string aperture_edit_text(int surface);
std::string medium_edit_text(int surface);
// The two lines of per-configuration values of a cell ("" when there are none).
void config_values_lines(int code, int surface, int row, std::string& first, std::string& second);
void config_values_note(int code, int surface, int row);
// Bounds of a thickness variable of surface s (air or glass pair, mirrored after an odd
// number of reflections).
void thickness_variable_bounds(int s, double* lower, double* upper);
// The command text that makes the curvature (item 1) or thickness (3) of s a variable.
std::string variable_command_text(int item, int choice, int s, int configuration);
int cell_option_cmd();  // slot 177
// Curvature choice 13: makes s and s + 1 the spline pair and opens its sheet.
int spline_pair_choice(int s);
// The medium choices of the option menu on surface s (the current surface).
int medium_options(int s, int n);
// Removes the refractive index and dispersion variables of surface s.
void remove_glass_variables(int s);

// ---- Special aperture sheet ----

extern int aperture_sheet_reopen;
// Aperture choice 6: the snapshot, one entry when the surface has none, the sheet.
int aperture_sheet_cmd();
int aperture_sheet_callback(sheet_event* event);
void aperture_sheet_display();
int special_aperture_orientation(const special_aperture_entry& e);

// ---- Test-glass radius stepping ----

// The value after a Down (9), Up (10) or snap (any other code) on the list of n radii
// (radius x 10000, ascending).
double test_glass_step(double value, int code, const int* list, int n);
void test_glass_radius_snap(sheet_event* event);

// ---- Glass list ----

struct glass_list_state {
    int32_t catalog = 0;
    uint8_t for_extra = 0;  // closing hands the glass to the extra glass sheet
    int32_t choice = -1;    // glass chosen for the extra glass sheet
    int32_t sort = 0;       // 0 catalog order, 1 index, 2 Abbe number (kept between lists)
    int32_t count = 0;
    std::vector<int16_t> order;  // display order, from open to close
    int32_t cursor = 0;
};
extern glass_list_state glass_list;
int glass_list_rows(int glass_count);
// Opens the glass list of a catalog (for the medium, or for the extra glass); the starting
// cell on the named glass when start_name is not null.
int glass_list_open(int catalog, int for_extra, const char* start_name);
int glass_list_sheet_callback(sheet_event* event);
void glass_list_display();
double glass_sort_value(int glass, int catalog, int sort);
// Sorts order (16-bit glass indices) by key ascending with a heap sort; the comparison
// never answers "equal", so equal keys may come in either order.
void heap_sort_glass_order(std::vector<int16_t>& order, const std::vector<double>& key);
// Abbe number of the three indices (n1 - 1) / (n2 - n3), 0 when n2 and n3 agree to 1e-40.
double abbe_from_indices(double n1, double n2, double n3);

// ---- Medium sheets: model glass, refractive indices, transmittances, extra glass ----

// Medium choice 3: a model glass typed in.
int model_glass_choice(int s);
struct medium_sheet_state {
    int32_t index_reopen = 0;
    int32_t transmittance_reopen = 0;
    int32_t transmittance_kept = 0;
    int32_t extra_reopen = 0;
    int32_t extra_kept = 0;
    uint8_t extra_pending = 0;
};
extern medium_sheet_state medium_sheets;
int surface_index_sheet_callback(sheet_event* event);
int surface_option_sheet_callback_a(sheet_event* event);
int surface_option_sheet_callback_b(sheet_event* event);
void surface_index_sheet_display();
void surface_option_sheet_display_a(int kept);
void surface_option_sheet_display_b(int kept);

// ---- Wavelength sheet ----

struct wavelength_sheet_state {
    std::vector<wavelength_row> clip;
    int32_t reopen = 0;
    int32_t index_media = 0;
};
extern wavelength_sheet_state wl_sheet;
int wavelength_sheet_cmd();  // slot 158
// Asks for the wavelength of row `row` (default: the spectral line at the row's wavelength,
// else the e line) and stores its magnitude when above 0, in every configuration when asked;
// a wavelength outside 0.24-2.4 is warned about. 0, or the prompt's result.
int prompt_row_wavelength(int row, bool every_configuration);
int wavelength_sheet_callback(sheet_event* event);
void wavelength_sheet_display();

// ---- Notes, operating conditions, configuration weights ----

int notes_sheet_cmd();
int notes_sheet_callback(sheet_event* event);
int conditions_sheet_cmd();
int conditions_sheet_callback(sheet_event* event);
// The optimisation conditions sheet (the launcher's sheet 3).
int opt_conditions_sheet_cmd();
int opt_conditions_sheet_callback(sheet_event* event);
int config_weights_sheet_cmd();
int config_weights_sheet_callback(sheet_event* event);
int lens_sheet_open_cmd();  // slot 157

// ---- Option-menu list providers ----

// The choice that a provider found to stand for the surface's present state; -1 none.
extern int option_menu_default;
int curvature_menu_list();          // slot 62
int curvature_menu_list_b();        // slot 79
int curvature_menu_list_c();        // slot 69
int thickness_menu_list();          // slot 87
int thickness_menu_list_b();        // slot 81
int thickness_focus_menu_list();    // slot 70
int thickness_focus_menu_list_b();  // slot 56
int variable_menu_list();           // slot 57
int aperture_menu_list();           // slot 59
int medium_menu_list();             // slot 67
int medium_menu_list_b();           // slot 80
int medium_menu_list_c();           // slot 61
int special_data_menu_list();       // slot 86
int lens_data_menu_marks();         // slot 74
int pruned_choice_list();           // slot 77

// ---- Spline pair ----

// The dependent value of each side of the spline pair brought up to date.
void spline_pair_dependents();
int spline_pair_sheet_cmd();
int spline_pair_sheet_callback(sheet_event* event);

// Installs the handlers of the sheets and fills the surface sheet's entries of the paraxial
// sheets, the variables sheet and the spot diagram.
void lens_sheet_install();
