// The configuration item store: the one table of items that record how each configuration
// above 1 differs from configuration 1, its searches and order, the stores that change a lens
// value while another configuration is current, the configuration weights, the commands that
// enter items and their listing lines.
//
// Swap rule: the lens always holds the current configuration. While configuration 1 is
// current an item of configuration n holds n's value; while n is current it holds
// configuration 1's value. The item commands write items directly (configuration entry makes
// configuration 1 current first); code that changes a lens value while n > 1 is current goes
// through the stores, which write the lens and keep the replaced value as the item.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "output/sheet_cells.h"

struct config_item;
struct variable_record;

// Condition flags of configuration entry.
namespace config_flag {
enum : int {
    entry_open = 48,     // configuration entry is open
    editor_replay = 49,  // the configuration editor replays its rows
};
}  // namespace config_flag

// Configuration item codes that the store and the commands treat specially.
namespace config_code {
enum : int {
    curvature = 1103,
    radius = 1104,
    thickness = 1106,
    aperture = 1108,
    cvx = 1156,
    field_first = 1243,  // obh; 1244 ang, 1245 gih
    field_last = 1245,
    aperture_first = 1247,  // ebr; 1248 nao, 1249 puk, 1250 nap, 1251 fno
    aperture_last = 1251,
    rfs = 1252,
    ast = 1254,
    afo = 1256,
    warm = 1257,
    tele = 1258,
    xarm = 1259,
    raim = 1260,
    wavelength = 1265,
    weight = 1266,
    index = 1267,
    glass = 1268,
    first = 1103,
    last = 1302,
};
}  // namespace config_code

// The largest configuration number the item commands and the stores accept.
constexpr int config_max_number = 999;

// Set to 1 whenever configuration data are added or deleted; image-quality tolerancing reads
// and clears it.
extern uint8_t lens_edit_marker;
// Set to 1 by the selection commands; the surface data spreadsheet reads it.
extern uint8_t config_changed_marker;
// Failures of the item commands counted while the editor replays its rows.
extern int config_editor_error_count;
// The optimiser's data-entry byte, cleared when configuration entry ends.
extern uint8_t opt_data_entry;

// ---- Store ----
// True when an item of (code, surface, configuration[, sub_index]) exists; index is its
// position, else config_item_count.
bool config_item_find(int code, int surface, int configuration, int sub_index, int* index,
                      int match_sub_index);
// 0 none, 1 an item of code, 2 an item of one of the alternatives (0 = unused), over the
// items of the configuration only.
int config_item_find_group(int code, int alt1, int alt2, int alt3, int alt4, int configuration,
                           int* index);
// The same for (code, sub-index) pairs.
int config_item_find_typed_group(int code, int type, int code2, int type2, int code3, int type3,
                                 int code4, int type4, int code5, int type5, int configuration,
                                 int* index);
// Sorts the items by configuration, ascending (Shell sort with the gaps 1, 4, 13, ...).
void sort_config_items();
// Prints the deletion line, removes the item and moves the later ones down.
void config_item_delete(int index);
// Frees the text of every item and empties the table.
void config_items_empty();
// Stores: write the lens value of the current configuration and keep the replaced value as
// the item of that configuration when it has none. 0, or -990 when the table is full (shown;
// the table and the lens are then unchanged), or -3970 for a configuration out of range.
int store_config_item(int code, int surface, int configuration, int type_or_sub_index,
                      double value);
int store_config_int_item(int code, int surface, int configuration, int sub_index, int value);
int store_config_glass_item(int code, int surface, int configuration, int medium_kind,
                            const char* name);
// Deletes every item and every optimisation variable of configuration n.
void config_delete_configuration(int n);
// Largest configuration of any item, at least 1.
int config_highest_item_configuration();

// ---- Codes, weights, variables ----
// Configuration item code of a lens item code, or -1.
int item_to_config_code(int lens_item_code);
// Adds the item that lets a variable of a configuration above 1 act; 0 or -990.
int config_item_from_variable(const variable_record& record);
// Grows the weight table to a row for every configuration up to maxcfg (error -10 shown).
void ensure_config_weights();
// Adds 10 rows of weight 1 and active 1; 0 or -10 (the old table kept).
int config_weights_grow();
void config_weights_release();

// ---- Shadows: the special-data records that configurations above 1 use ----
// Side table of the family of a configuration item code, or -1 (no special data).
int config_family(int code);
// Validity of a new item for the surface; makes the family's shadow record when the item
// needs one (a failed allocation shows -10 and makes the item invalid).
bool config_item_prepare(int code, int surface);      // doubles, gradient-index doubles
bool config_item_prepare_int(int code, int surface);  // integers
bool config_item_prepare_coef(int code, int surface, int number);  // numbered coefficients
bool config_item_prepare_letter(int surface, int letter);          // special apertures (A = 0)
bool config_item_prepare_name(int code, int surface);              // names
// Releases the shadow of code's family on the surface when no item of the family is left
// for it (a shadow in service while its configuration is current stays).
void config_shadow_prune(int code, int surface);
// Releases every shadow of every surface before the image (all configuration data cleared).
void config_shadows_release_all();
// Zero-fills the coefficients of a new asphere or diffractive shadow (the blocks come
// uncleared).
template <class Record>
void config_clear_coefficients(Record* r)
{
    if (!r) return;
    for (int k = 0; k < r->working_count; k++) r->working[k] = 0.0;
    for (int k = 0; k < r->user_count; k++) r->user[k] = 0.0;
}

// ---- Listing lines ----
// The command name of a code, upper case (the name of an item in listings and lens files).
std::string config_command_name(int code);
void config_item_print(int index);
void config_item_print_wavelength(int index);
void config_item_print_coefficient(int index);
void config_item_print_deletion(int index);
// The listing line of one stored item (the configuration listing calls it per item).
void config_item_print_line(const config_item& item);
// The value that a word of an integer item names, as the sheet shows it or the lens file's
// configuration section writes it ("afocal", "Tel", "OFF"); -1 when it names none.
int config_item_word_value(int code, const char* word);
// The value of the choice whose word an integer item is listed and written with (a RAIM item
// of 9 is listed and written as CRR, which is 1); v itself for an item without words.
int config_item_listed_value(int code, int v);

// ---- Commands ----
int configuration_edit_cmd();
int config_list_cmd();
int config_select_cmd();
int config_end_cmd();
int config_weight_cmd();
int config_item_surface_cmd();
int config_item_int_cmd();
int config_item_spec_cmd();
int config_item_lens_int_cmd();
int config_item_glass_cmd();
int config_item_coef_cmd();
int config_item_name_cmd();
int config_item_grin_cmd();
int config_item_letter_cmd();
int config_item_wavelength_cmd();
// Type commands: one integer item per (code, surface, configuration) that shapes the shadow.
int config_diffractive_type_cmd();
int config_asphere_type_cmd();
int config_aperture_count_cmd();
int config_spline_points_cmd();
int config_user_surface_cmd();
int config_interferogram_cmd();
int config_grin_type_cmd();

// ---- Editor ----
// One row of the configuration editor: an item as the sheet shows and edits it (the code of
// the item, the sub-index as stored, the value in the unit of its command line).
struct config_editor_row {
    int code = 0;  // 0 until an item is chosen
    int surface = 1;
    int configuration = 2;
    int sub = 0;
    int kind = 2;  // config_value_kind
    double d = 0.0;
    int i = 0;
    std::string text;
};
// The cells of a row (the sheet's item numbers of the cells; the row is the cell's value).
namespace config_editor_cell {
enum : int { item = 1, surface = 2, configuration = 3, sub_index = 4, value = 5 };
}
// Event codes of the row operations.
namespace config_editor_event {
enum : int { insert = 1, remove = 2, reverse = 12, cut = 13, copy = 14, paste = 15 };
}
// The spreadsheet services the editor calls (the application fills them). A null entry: the
// sheet is not opened (begin), its heading is not frozen (set_columns), the fill goes to the
// current output without a refill (refill_begin, refill_end).
struct config_editor_sheet_services {
    int (*begin)(sheet_callback callback, int rows) = nullptr;
    int (*set_columns)(int n) = nullptr;
    void (*refill_begin)() = nullptr;
    int (*refill_end)() = nullptr;
};
extern config_editor_sheet_services config_editor_sheet_service;
// Adds "config_editor_sheet.<entry>" to out for every empty entry.
void config_editor_services_empty(std::vector<std::string>& out);
// Builds the rows from the items (mode 1 clears the items first) and opens the sheet.
int config_editor_open(int mode);
int config_editor_cmd();  // slot 161
// Slot 201: one item without the sheet: configuration, item code (or 1000 code + sub-index),
// delete flag, surface, number value, text value; the line it builds runs inside an entry of
// its own. Configuration 1 stays current.
int config_item_by_list_cmd();
int config_editor_callback(sheet_event* event);
const std::vector<config_editor_row>& config_editor_rows();

// Installs the commands and fills the service entries that the store serves, also those of
// the optimiser's blocks and the spot diagram.
void configuration_install();
// Installs the family, wavelength and type commands (part of configuration_install).
void config_family_commands_install();
