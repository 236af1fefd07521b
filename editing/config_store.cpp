// The configuration item store: searches, order, deletion, and the stores that change a lens
// value while a configuration other than 1 is current.
#include "editing/config_items.h"

#include <cmath>
#include <cstring>

#include "lens/lens_data.h"
#include "lens/media_used_glass.h"
#include "lens/optimisation_services.h"
#include "numeric/memory.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/preferences.h"
#include "runtime/result_codes.h"
#include "messages/configurations.h"
#include "messages/lens.h"

// Keeps a table of configuration items; an item made here records the lens value that a store
// displaced. A store checks the configuration number, searches for an existing item, tests the
// capacity, writes the new value straight into the lens, and appends an item with the old value
// only when the search missed. The items in use lie from 0 up to lens.config_item_count, and the
// table is sorted by configuration after an append. Sorting and deletion both move items, so an
// index held by a caller is good only until the next of these.
uint8_t lens_edit_marker = 0;
uint8_t config_changed_marker = 0;
int config_editor_error_count = 0;
uint8_t opt_data_entry = 0;

namespace {

bool field_code(int code)
{
    return code >= config_code::field_first && code <= config_code::field_last;
}
bool aperture_code(int code)
{
    return code >= config_code::aperture_first && code <= config_code::aperture_last;
}

bool table_full() { return lens.config_item_count >= max_config_items(); }

// Accepts 1 to config_max_number, both included. On failure the numbers are already formatted into
// the message, so callers return result_message_in_buffer and not a message code.
bool configuration_valid(int configuration)
{
    if (configuration >= 1 && configuration <= config_max_number) return true;
    format_message(msg_config_number_range, configuration, config_max_number);
    return false;
}

// Appends an item after the capacity test of the caller; the new item's index.
int append_item(int code, int surface, int configuration, int sub_index, int16_t kind)
{
    // The returned index holds only until the next sort. The stores therefore fill in the value
    // first and call appended() afterwards.
    const int k = lens.config_item_count++;
    config_item& it = config_items[k];
    it = config_item{};
    it.item_code = code;
    it.surface = surface;
    it.configuration = configuration;
    it.sub_index = sub_index;
    it.value_kind = kind;
    return k;
}

// What every append of a store does after the value is in place.
void appended()
{
    sort_config_items();
    flag_set(flag::config_items_exist);
    lens_edit_marker = 1;
}

// Any number other than 1 and 2 gives obh. The numbers run parallel to the codes in field_slot:
// specification 1 and code 1243 + 1 = 1244 both lead to ang.
double field_value(int spec)
{
    switch (spec) {
    case 1: return lens.ang;
    case 2: return lens.gih;
    default: return lens.obh;
    }
}

// Specification 3 and code 1247 + 3 = 1250 both lead to nap. A change here must be matched in
// aperture_slot, or the specification kept in an item would name a different quantity than the
// code does.
double aperture_value(int spec)
{
    switch (spec) {
    case 1: return lens.nao;
    case 2: return lens.puk;
    case 3: return lens.nap;
    case 4: return lens.fno;
    default: return lens.ebr;
    }
}

// 1243 falls to the default, obh; the one caller admits only 1243 to 1245.
double* field_slot(int code)
{
    switch (code) {
    case 1244: return &lens.ang;
    case 1245: return &lens.gih;
    default: return &lens.obh;
    }
}

double* aperture_slot(int code)
{
    switch (code) {
    case 1248: return &lens.nao;
    case 1249: return &lens.puk;
    case 1250: return &lens.nap;
    case 1251: return &lens.fno;
    default: return &lens.ebr;
    }
}

// The lens double that a per-surface or per-wavelength store writes; null when the
// arguments name none.
double* index_slot(int surface, int sub)
{
    // A sub index of 1000 or more packs a used glass with a wavelength row: 2003 gives glass 2,
    // row 3. The null tests come before the address is formed, because a glass may have no rn
    // array.
    if (sub >= 1000) {
        const int g = sub / 1000, w = sub % 1000;
        if (g < 0 || g >= used_glass_count || w >= max_wavelengths()) return nullptr;
        used_glass_record& u = used_glasses[static_cast<size_t>(g)];
        return u.rn ? &u.rn[w] : nullptr;
    }
    // Below 1000 the index counts into the surface's own table of six values, 0 to 5.
    surface_record& s = surfaces[surface];
    if (!s.table_glass_values || sub < 0 || sub >= 6) return nullptr;
    return &s.table_glass_values[sub];
}

}  // namespace

// Scans from the front and stops at the first hit. With match_sub_index zero the sub index is
// ignored, which suits items whose sub index holds a former type that the caller does not know.
// After a miss *index equals the item count, one past the last item, so it must not be used to
// read an item.
bool config_item_find(int code, int surface, int configuration, int sub_index, int* index,
                      int match_sub_index)
{
    for (int k = 0; k < lens.config_item_count; k++) {
        const config_item& it = config_items[k];
        if (it.item_code == code && it.surface == surface && it.configuration == configuration &&
            (!match_sub_index || it.sub_index == sub_index)) {
            *index = k;
            return true;
        }
    }
    *index = lens.config_item_count;
    return false;
}

// Finds an item of a family in which one code can stand in for another: 1 means the code itself, 2
// one of the alternates, 0 nothing. The first item in table order that fits either way ends the
// scan. The surface is not compared, and an alternate of 0 is an unused place that matches
// nothing.
int config_item_find_group(int code, int alt1, int alt2, int alt3, int alt4, int configuration,
                           int* index)
{
    for (int k = 0; k < lens.config_item_count; k++) {
        const config_item& it = config_items[k];
        if (it.configuration != configuration) continue;
        const int c = it.item_code;
        if (c == code) {
            *index = k;
            return 1;
        }
        if (c != 0 && (c == alt1 || c == alt2 || c == alt3 || c == alt4)) {
            *index = k;
            return 2;
        }
    }
    *index = lens.config_item_count;
    return 0;
}

// Works like config_item_find_group, but each code counts only together with its own type in
// sub_index. An item with the right code and another type is passed over.
int config_item_find_typed_group(int code, int type, int code2, int type2, int code3, int type3,
                                 int code4, int type4, int code5, int type5, int configuration,
                                 int* index)
{
    const int codes[4] = {code2, code3, code4, code5};
    const int types[4] = {type2, type3, type4, type5};
    for (int k = 0; k < lens.config_item_count; k++) {
        const config_item& it = config_items[k];
        if (it.configuration != configuration) continue;
        if (it.item_code == code && it.sub_index == type) {
            *index = k;
            return 1;
        }
        for (int a = 0; a < 4; a++) {
            if (codes[a] != 0 && it.item_code == codes[a] && it.sub_index == types[a]) {
                *index = k;
                return 2;
            }
        }
    }
    *index = lens.config_item_count;
    return 0;
}

// A shell sort on the configuration number alone. Because of the long strides, items of equal
// configuration may change their relative order, so callers must not rely on it.
void sort_config_items()
{
    const int n = lens.config_item_count;
    if (n < 2) return;
    // The strides are 1, 4, 13, 40 and so on. For 5 items h climbs to 13, and the division at the
    // top of the loop then gives passes with strides 4 and 1. The last pass is a plain insertion
    // sort, which completes the order.
    int h = 1;
    while (h <= n) h = 3 * h + 1;
    do {
        h /= 3;
        for (int i = h; i < n; i++) {
            const config_item lifted = config_items[i];
            int j = i;
            while (j >= h && config_items[j - h].configuration > lifted.configuration) {
                config_items[j] = config_items[j - h];
                j -= h;
            }
            config_items[j] = lifted;
        }
    } while (h > 1);
}

// Removes one item, together with the text it owns, and closes the gap. An index outside the table
// is ignored without a message.
void config_item_delete(int index)
{
    if (index < 0 || index >= lens.config_item_count) return;
    const bool quiet = flag_test(flag::editor_drives_entry) != 0;
    const int output = preference_flag(PREF_OUTPUT_SWITCH);
    if (quiet) preference_set_flag(PREF_OUTPUT_SWITCH, 0);
    // The printout needs the item intact, so it comes before the text is freed and the slot
    // overwritten. The output switch is off just for this call when the editor drives the entry.
    config_item_print_deletion(index);
    if (quiet) preference_set_flag(PREF_OUTPUT_SWITCH, output);
    config_item& gone = config_items[index];
    // Copied now because gone is a reference to the slot: after the shift below it would show the
    // following item.
    const int code = gone.item_code, surface = gone.surface;
    if (gone.value_kind == config_value_kind::text) mem_free(gone.value.text);
    for (int k = index; k + 1 < lens.config_item_count; k++) config_items[k] = config_items[k + 1];
    lens.config_item_count--;
    // After the shift the old last slot still duplicates an item, including any text pointer.
    // Blanking it leaves one owner for that text block.
    config_items[lens.config_item_count] = config_item{};
    config_shadow_prune(code, surface);
    lens_edit_marker = 1;
}

// Drops the whole table, freeing text blocks on the way. Unlike config_item_delete it prints
// nothing, prunes nothing and leaves lens_edit_marker alone.
void config_items_empty()
{
    for (int k = 0; k < lens.config_item_count; k++) {
        if (config_items[k].value_kind == config_value_kind::text)
            mem_free(config_items[k].value.text);
        config_items[k] = config_item{};
    }
    lens.config_item_count = 0;
}

int store_config_item(int code, int surface, int configuration, int type, double value)
{
    if (!configuration_valid(configuration)) return result_message_in_buffer;
    // Codes in this range skip the surface test.
    const bool lens_wide = code >= config_code::field_first && code <= 1266;
    if (!lens_wide && !surface_index_valid(surface)) return msg_invalid_item;
    int index = 0, found = 0;
    if (field_code(code)) {
        // The field codes exclude one another within a configuration, so an item under any of them
        // is reused and no second one is added.
        found = config_item_find_group(code, 1243, 1244, 1245, 0, configuration, &index);
    } else if (aperture_code(code)) {
        found = config_item_find_group(code, 1247, 1248, 1249, 1250, configuration, &index);
        // The group search takes four alternates, and the aperture family has five codes, so 1251
        // needs a second call.
        if (!found) found = config_item_find_group(code, 1251, 0, 0, 0, configuration, &index);
    } else {
        // For these three codes the item's sub index holds the former type while the argument is
        // the new one. Comparing them could miss the item and append a second one for the same
        // surface and configuration.
        const bool keyed = code != config_code::curvature && code != config_code::thickness &&
                           code != config_code::aperture;
        found = config_item_find(code, surface, configuration, type, &index, keyed) ? 1 : 0;
    }
    // The capacity comes first, so that a full table leaves the lens as it was.
    if (!found && table_full()) {
        show_error(msg_configuration_item_table_full);
        return msg_configuration_item_table_full;
    }
    double kept = 0.0;
    int kept_sub = type;
    switch (code) {
    case config_code::curvature: {
        surface_record& s = surfaces[surface];
        // Value and type are saved as a pair before either is overwritten. The cases below follow
        // the same order.
        kept = s.cv, kept_sub = s.cvtyp;
        s.cv = value;
        s.cvtyp = static_cast<uint8_t>(type);
        break;
    }
    case config_code::thickness: {
        surface_record& s = surfaces[surface];
        kept = s.th, kept_sub = s.thtyp;
        s.th = value;
        s.thtyp = static_cast<uint8_t>(type);
        break;
    }
    case config_code::aperture: {
        surface_record& s = surfaces[surface];
        kept = s.ap, kept_sub = s.aptyp;
        s.ap = value;
        s.aptyp = static_cast<uint8_t>(type);
        break;
    }
    case 1243:
    case 1244:
    case 1245:
        // What is kept is the quantity in force before, which may differ from the one being
        // written. With fldspec 1 and ang 20, storing code 1245, type 2, value 5 keeps 20 with sub
        // index 1, then sets gih to 5 and fldspec to 2.
        kept = field_value(lens.fldspec), kept_sub = lens.fldspec;
        *field_slot(code) = value;
        lens.fldspec = static_cast<uint8_t>(type);
        break;
    case 1247:
    case 1248:
    case 1249:
    case 1250:
    case 1251:
        kept = aperture_value(lens.apspec), kept_sub = lens.apspec;
        *aperture_slot(code) = value;
        lens.apspec = static_cast<uint8_t>(type);
        break;
    case config_code::wavelength:
    case config_code::weight: {
        // Here type is a row of the wavelength table, not a kind, and it stays the item's sub
        // index so that each row has its own item.
        if (!wavelengths || type < 0 || type >= max_wavelengths()) return msg_invalid_item;
        double& slot = code == config_code::wavelength ? wavelengths[type].wavelength
                                                       : wavelengths[type].weight;
        kept = slot, kept_sub = type;
        slot = value;
        break;
    }
    case config_code::index: {
        double* slot = index_slot(surface, type);
        if (!slot) return msg_invalid_item;
        // a used glass's row keeps the glass number (1000 g + row), so that the item is found
        // and applied to that glass again
        kept = *slot, kept_sub = type;
        *slot = value;
        break;
    }
    default: return msg_invalid_item;
    }
    if (found == 2) {
        // a related item of the group keeps configuration 1's field type under the new code
        config_items[index].item_code = code;
    } else if (!found) {
        const int k = append_item(code, surface, configuration, kept_sub, config_value_kind::real);
        config_items[k].value.d = kept;
        appended();
    }
    // Runs for a reused item as well, and this call is also what sets lens.lens_changed.
    ensure_config_weights();
    return 0;
}

// Integer counterpart of store_config_item, restricted to rfs and ast. The two are linked, because
// storing ast can move rfs along with it.
int store_config_int_item(int code, int surface, int configuration, int sub_index, int value)
{
    if (!configuration_valid(configuration)) return result_message_in_buffer;
    if (code != config_code::rfs && code != config_code::ast) return msg_invalid_item;
    int index = 0;
    const bool found = config_item_find(code, surface, configuration, sub_index, &index, 1);
    if (!found && table_full()) {
        show_error(msg_configuration_item_table_full);
        return msg_configuration_item_table_full;
    }
    int kept = 0;
    if (code == config_code::rfs) {
        kept = lens.rfs;
        // An ast store may already have moved lens.rfs. With rfs and ast both 4, storing ast 6
        // makes both 6 and keeps 4 in the ast item. A later rfs store must then keep that 4 and
        // not the 6 now in the lens.
        int stop = 0;
        if (config_item_find(config_code::ast, surface, configuration, sub_index, &stop, 1) &&
            config_items[stop].value_kind == config_value_kind::integer)
            kept = config_items[stop].value.i;
        lens.rfs = value;
    } else {
        kept = lens.ast;
        // Compared before lens.ast changes, since afterwards the equality would be lost. rfs
        // follows only while it equals ast.
        if (lens.rfs == lens.ast) lens.rfs = value;
        lens.ast = value;
    }
    if (!found) {
        const int k =
            append_item(code, surface, configuration, sub_index, config_value_kind::integer);
        config_items[k].value.i = kept;
        appended();
    }
    ensure_config_weights();
    return 0;
}

// Swaps a glass name and medium kind into the surface. The displaced name goes into a block owned
// by the item, and the displaced kind into its sub index.
int store_config_glass_item(int code, int surface, int configuration, int medium_kind,
                            const char* name)
{
    if (!configuration_valid(configuration)) return result_message_in_buffer;
    if (code != config_code::glass || !surface_index_valid(surface) || !name)
        return msg_invalid_item;
    int index = 0;
    // The sub index holds the former medium kind, so it is left out of the search.
    const bool found = config_item_find(code, surface, configuration, 0, &index, 0);
    if (!found && table_full()) {
        show_error(msg_configuration_item_table_full);
        return msg_configuration_item_table_full;
    }
    surface_record& s = surfaces[surface];
    char kept_name[sizeof s.glass_name] = {};
    // Copying one byte less than the field leaves the final zero of kept_name in place, so the
    // copy is always terminated.
    std::memcpy(kept_name, s.glass_name, sizeof kept_name - 1);
    const int kept_kind = s.gltyp;
    // the whole 10-character field, cut after the tenth character
    std::memset(s.glass_name, 0, sizeof s.glass_name);
    std::strncpy(s.glass_name, name, sizeof s.glass_name - 1);
    s.gltyp = static_cast<uint8_t>(medium_kind);
    lens.media_changed = 1;
    if (!found) {
        const int k = append_item(code, surface, configuration, kept_kind, config_value_kind::text);
        char* block = static_cast<char*>(mem_alloc_array(1, sizeof s.glass_name));
        if (!block) show_error(msg_lens_no_memory);
        else std::memcpy(block, kept_name, sizeof s.glass_name);
        config_items[k].value.text = block;
        appended();
    }
    ensure_config_weights();
    return 0;
}

// Removes the items and variables that belong to configuration n. Those of higher configurations
// keep their numbers.
void config_delete_configuration(int n)
{
    if (lens.config_item_count > 0) {
        sort_config_items();
        for (int k = lens.config_item_count - 1; k >= 0; k--)
            if (config_items[k].configuration == n) config_item_delete(k);
        if (lens.config_item_count > 0) sort_config_items();
    }
    if (variable_table) {
        // last_variable is the index of the last record, not a count. Going downwards means a
        // removal shifts only records already examined: for configurations 1, 2, 2, 3 and n = 2,
        // index 2 goes first, then index 1, leaving 1, 3.
        for (int k = last_variable; k >= 0; k--) {
            if (variable_table[k].configuration != n) continue;
            for (int j = k; j < last_variable; j++) variable_table[j] = variable_table[j + 1];
            variable_table[last_variable].surface = 0;
            variable_table[last_variable].configuration = 0;
            last_variable--;
            // varnbr never drops below 1 here, even when the last variable goes.
            if (varnbr > 1) varnbr--;
        }
        sort_variables();
    }
    lens_edit_marker = 1;
}

int config_highest_item_configuration()
{
    // Starting from 1 makes an empty table answer 1.
    int highest = 1;
    for (int k = 0; k < lens.config_item_count; k++)
        if (config_items[k].configuration > highest) highest = config_items[k].configuration;
    return highest;
}
