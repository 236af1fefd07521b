// Lens item codes: one number of a surface's data that the optimiser, the sliders, the
// tolerance compensators and the annealing engine may vary, named by (code 1..121, sub-index,
// surface). Everything outside the lens data reads and writes such a number only through
// lens_item_get and lens_item_set; the list filter of the variable command keeps the codes
// that apply to a surface.
#pragma once

struct variable_record;

// Lowest and highest lens item code.
constexpr int lens_item_first = 1;
constexpr int lens_item_last = 121;

// Element of an asphere's user coefficients that order number s of family code 24..27
// addresses on an asphere of the kind, or -1 (no such coefficient: wrong kind or parity).
int family_element(int code, int kind, int s);

// The value of lens item (code, sub_index) of surface in the current configuration. Unknown
// codes read 0; an absent record reads its neutral value (code 5: 1.5, code 6: 1.0, else 0);
// nothing is changed.
double lens_item_get(int code, int surface, int sub_index);

// Stores value in the record's value, then writes it to the lens item the record
// names. While a configuration above 1 is current, items of special-data records are written
// into the configuration item of the record's configuration (and into the lens when that
// configuration is current). Never allocates a record and reports nothing: 1 when a value was
// written somewhere, 0 when nothing was (unknown code, absent record or item, no element).
// The caller runs the lens update afterwards.
int lens_item_set(variable_record* variable, double value);

// 0 when the sub-index exists for the code on the surface, 1 when it does not.
int lens_item_check_index(int code, int sub_index, int surface);

// Writes value into the configuration item (config_code, surface, configuration, sub_index);
// 1 when the item exists and was written, 0 when there is none (nothing written).
int item_config_store(int config_code, int surface, int configuration, int sub_index, double value);

// True when lens item code applies to the surface (the rules of the variable command's list).
bool lens_item_applies(int code, int surface);

// Slot 88: selects the lens item list and removes the codes that do not apply to the surface
// of argument 3; 0, or msg_no_lens_item when none remains. While a lens file is read the list
// is left whole.
int variable_item_list_filter();

// Name of the list of lens item names (values: the codes).
constexpr const char* lens_item_list_name = "lens_items";

// Installs the list filter and the item accessor that the lens update applies variables
// through.
void lens_items_install();
