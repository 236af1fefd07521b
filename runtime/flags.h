// Condition flags (128 bits of program state) and the enable conditions over them. The
// conditions are evaluated eagerly whenever a flag changes, so asking whether a command is
// enabled is a byte test.
//
// Condition block: C little-endian i16 offsets from the block start, then the records. A
// record: byte 0 current result; bytes 1-2 refusal code c = (signed) byte 1 x 64 + byte 2
// - 65; from byte 3 the expression. Expression: operand = ['~'] (flag byte b: flag b - 1 |
// '|' sub-expression closing-byte); operators 'y' (and, binds tighter) and 'z' (or); any
// other byte where an operator is expected ends the (sub-)expression.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

inline constexpr uint8_t cond_negation_byte = 0x7E;  // '~'
inline constexpr uint8_t cond_group_byte = 0x7C;     // '|'
inline constexpr uint8_t cond_and_byte = 'y';
inline constexpr uint8_t cond_or_byte = 'z';
inline constexpr int cond_none = 255;

// The condition flags by number. The run time owns the table; the flags of the optics
// subsystems are listed here too so that every flag has exactly one name.
namespace flag {
enum : int {
    graphic_window_current = 0,      // a graphic window is the current output window
    edit_window_shown = 1,           // the edit window is shown
    spreadsheet_shown = 2,           // a spreadsheet level is shown in the spreadsheet window
    row_range_mode = 3,              // row-range selection mode of the spreadsheet
    text_has_lines = 4,              // the active text window holds lines
    picture_present = 5,             // the current graphic window holds a picture
    slider_window_open = 6,          // the slider window is open
    output_suppressed = 7,           // display, log and echo off while a window's command reruns
    movie_active = 8,                // a graphic movie is being recorded, played or stepped
    legacy_platform = 9,             // the platform is one of the old single-user systems
    edit_can_undo = 11,              // the edit control can undo
    surface_sheet_open = 12,         // the surface sheet is open: the sheet popup offers its rows
    sheet_rows_fixed = 13,           // the shown sheet's rows cannot be inserted or deleted
    started = 14,                    // set once at start-up
    group_selected = 15,             // the sheet's selection begins a group
    row_clipboard_filled = 16,       // the shown sheet's row clipboard holds rows to paste
    sheet_mode_1 = 17,               // the shown spreadsheet level has mode 1
    window_command_text = 18,        // the current graphic window has a command text, unlocked
    window_command_number = 19,      // the current graphic window has a command to re-run, unlocked
    database_loaded = 20,            // a user database is loaded
    database_sheet_open = 21,        // the user database's spreadsheet is open
    text_selection = 22,             // the active text window has a selection
    command_dialog_open = 23,        // a command dialog is open
    lens_entered = 24,               // a lens has been entered
    lens_file_named = 26,            // a lens file is named (the frame caption shows its title)
    lens_entry = 28,                 // lens-entry mode: the paraxial data are not available
    editor_drives_entry = 29,        // a spreadsheet edit or a snapshot restore drives lens entry
    spot_set_sheet_open = 34,        // the spot-diagram set sheet is open
    user_ray_trace_running = 36,     // a user ray-trace command runs for a surface
    reference_ray_valid = 43,        // the reference ray of the aiming (the lens set-up) is valid
    spot_diagram_valid = 44,         // the spot diagram is valid
    spot_results_valid = 45,         // results derived from the spot diagram are valid
    image_map_valid = 46,            // the image-evaluation map is valid
    lens_drawing_made = 47,          // a lens drawing has been made
    group_entry = 50,                // a group is being entered
    nonsequential_group_entry = 51,  // the group being entered is non-sequential
    edit_window_file = 52,           // the edit window holds a named file
    tolerance_sheet_open = 54,       // the surface tolerance sheet is open
    settings_sheet_checkpoint = 55,  // a settings sheet holding a lens checkpoint is open
    reading_lens_file = 57,          // the lines of a lens or command file run as commands
    opt_variables_exist = 59,        // optimisation variables exist
    opt_operands_exist = 60,         // optimisation operands exist
    opt_field_points_or_rays = 61,   // optimisation field points or rays exist
    config_items_exist = 62,         // configuration items exist
    drawing_defaults_sheet = 64,     // the element drawing defaults sheet is open
    element_sheet = 65,              // the element drawing sheet is open
    sasd_nonzero = 66,               // the lens-wide value sasd is not 0
    sensitivity_results = 69,        // aberration-sensitivity results are available
    surface_command_running = 70,    // a surface-prefixed command runs: errors are shown at once
    first_configuration = 71,        // configuration 1 is current
    special_sheet_open = 72,         // a special-data sheet is open over the surface sheet
    extended_aperture_aiming = 73,   // extended-aperture ray aiming
    lens_catalog_loaded = 74,        // a lens catalog is loaded
    lens_dependent_result = 75,      // a further result that the lens update invalidates
    diffraction_operands = 76,       // a diffraction-operand evaluation is running
    snapshot_restoring = 80,         // a lens snapshot is being restored
    element_tolerance_sheet_open = 81,  // the element tolerance sheet is open
    update_running = 82,                // a lens update is running
    opt_field_points_exist = 83,        // optimisation field points exist
    tolerance_item_sheet_open = 84,     // the tolerance item sheet is open
    spot_sets_exist = 85,               // spot-diagram sets exist
    measured_data_open = 86,            // a measured-data file is open
    element_in_air = 88,                // the lens has at least one element surrounded by air
    window_handler_running = 87,        // a handler runs for a window command or a report page
    field_point_sheet_open = 89,        // the field-point sheet of the analyses is open
};
}  // namespace flag

extern uint8_t flag_bits[16];

// Set after every full evaluation; the menu and toolbar code clears it when it refreshes.
extern bool conditions_changed;

int flag_test(int n);
void flag_set(int n);
void flag_clear(int n);

// Installs a condition block (from the definitions table); false when an offset or an
// expression runs outside the block. The records are kept across reloads.
bool cond_install(std::vector<uint8_t> block, int count);
int cond_count();

// Evaluates every condition and stores each result in its byte 0.
void cond_eval_all();

// Precedence-climbing evaluator over the expression cursor (see cond_eval_bytes).
int cond_eval(int min_precedence);

// Evaluates one expression from its first byte; used by cond_eval_all and by tests.
int cond_eval_bytes(std::span<const uint8_t> expression);

// -1 when condition n is currently false; 0 when true or n >= 255.
int cond_disabled(int n);

// Refusal code of a call made while condition n is false (0 when n has no record).
int cond_refusal_code(int n);

// The two bytes that encode a refusal code.
void cond_encode_refusal(int code, uint8_t* byte1, uint8_t* byte2);
