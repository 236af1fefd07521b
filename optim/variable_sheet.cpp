/*
 * Shows the optimisation variables as a spreadsheet and turns its events into changes of the
 * variable table. The callback sends each event to a helper, and after an edit it writes the rows
 * again from the table. Typed names, the item chooser and the recheck after a new surface or
 * configuration all pass through variable_item_choose, which refuses duplicates and sets the
 * starting bounds. Rows stay contiguous from 0 to variable_last, and varnbr is kept at
 * variable_last + 2. Reading a value selects the row's configuration, so configuration 1 has to be
 * selected again afterwards.
 */
#include "optim/variable_sheet.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lens/condition_records.h"
#include "lens/config_select.h"
#include "lens/lens_data.h"
#include "lens/update.h"
#include "optim/item_access.h"
#include "optim/lens_items.h"
#include "optim/opt_blocks.h"
#include "optim/opt_sheet_frame.h"
#include "optim/opt_tables.h"
#include "optim/variable_edit.h"
#include "runtime/arguments.h"
#include "runtime/command_args.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/lists.h"
#include "runtime/messages.h"
#include "runtime/name_index.h"
#include "runtime/preferences.h"
#include "runtime/qdl_calls.h"
#include "runtime/service_tables.h"
#include "runtime/text_output.h"
#include "runtime/value_integer.h"
#include "runtime/result_codes.h"
#include "messages/lens_items.h"
#include "messages/optimisation.h"
#include "messages/optimisation_list_sheets.h"
#include "defs/optimisation_list_sheets.h"

variable_sheet_services variable_sheet_service;

void variable_sheet_services_empty(std::vector<std::string>& out)
{
    VK_LIST_EMPTY(out, variable_sheet_service, VK_ENTRY(surface_sheet_refresh));
}

namespace {

constexpr int help_topic = 1031;
// Commands typed into the sheet that touch variables set this bit of the effect word.
constexpr int refresh_mask = 2;
// The argument symbol whose list offers the lens items that apply to a surface.
constexpr const char* item_symbol_name = "variable_sheet_item";

opt_sheet_checkpoint checkpoint{variables_checkpoint};
int saved_configuration = 1;
// Holds copies of whole records, not row numbers, so later edits of the table do not change them.
// It outlives the sheet, and pasting empties it.
std::vector<variable_record> clipboard;

opt_conditions_record& conditions()
{
    // A shared static record stands in when the lens has none, so the callers need no pointer
    // test.
    static opt_conditions_record none{};
    return lens.opt_conditions ? *lens.opt_conditions : none;
}

bool empty_row(int i) { return variable_table[i].item_code == 0; }

// The media and the air marks that the bounds and the surface tests read are those of the
// last lens update: a lens changed since then (typed lens data) is brought up to date first.
void lens_up_to_date()
{
    if (lens.lens_changed || lens.media_changed) lens_update(nullptr);
}

// Finds the row with exactly this item, surface and configuration, leaving out row skip; -1
// compares every row. Configurations compare as plain numbers, so 0 and 1 do not match each other.
int find_variable(int code, int sub, int surface, int configuration, int skip)
{
    for (int k = 0; variable_table && k <= variable_last; k++) {
        const variable_record& v = variable_table[k];
        if (k != skip && v.item_code == code && v.sub_index == sub && v.surface == surface &&
            v.configuration == configuration)
            return k;
    }
    return -1;
}

// Equal bounds, such as 0 and 0, count as no bounds. The value is not compared here, so -1 is
// never the result.
void set_bound_state(variable_record& v) { v.bound_state = v.lower < v.upper ? 1 : 0; }

// Makes room when the table is full; 0 or -2870.
int ensure_room()
{
    // Has to succeed before open_row, which writes one row past the present end without testing
    // the capacity.
    if (variable_last < variable_capacity - 1) return 0;
    return variable_table_grow();
}

// Opens row p (0..variable_last + 1) by moving the later rows up.
void open_row(int p)
{
    // Row p still holds its old contents after the shift, so the caller must fill or reset it.
    // With p at the old variable_last + 1 nothing moves and the row is an append.
    variable_last++;
    for (int k = variable_last; k > p; k--) variable_table[k] = variable_table[k - 1];
    varnbr++;
}

void remove_row(int p)
{
    for (int k = p; k < variable_last; k++) variable_table[k] = variable_table[k + 1];
    variable_last--;
    varnbr--;
}

// The rows of a row event, cut to the table.
void event_rows(const sheet_event& e, int* first, int* last)
{
    // an empty table (a typed command may have emptied it) gives an empty range
    if (variable_last + 1 <= 0) {
        *first = 0;
        *last = -1;
        return;
    }
    int count = 0;
    // With five rows, a range of four rows from row 3 would end at 6 and is cut to 3..4.
    opt_sheet_range(e, first, &count);
    *first = std::min(*first, variable_last);
    *last = std::min(*first + count - 1, variable_last);
}

// The value of the row's item in its configuration; configuration 1 is current afterwards.
double item_value(variable_record& v)
{
    // An empty row gives 0 without a change of configuration, as there is no item to read.
    if (v.item_code == 0) return 0.0;
    config_select(v.configuration, nullptr);
    v.value = opt_item_get(v.item_code, v.surface, v.sub_index);
    config_select(1, nullptr);
    return v.value;
}

// The symbol of the item chooser, looked up once.
int item_symbol()
{
    static int n = -2;
    // -2 means not looked up yet and -1 not found. Both outcomes are kept, so the symbol table is
    // searched once.
    if (n == -2) {
        n = -1;
        for (int k = 0; k < symbol_count(); k++)
            if (std::strcmp(symbol_name(k), item_symbol_name) == 0) n = k;
    }
    return n;
}

// The item code of a typed name: a name of the surface's item list, else a number (code, or
// code x 1000 + sub-index). 0 or -2867 / -2930.
int typed_item(const char* text, int surface, int* code)
{
    const int r = variable_item_list_filter();
    if (r != 0) return r;
    if (current_list_count <= 0) return msg_no_lens_item;
    int index = -1;
    if (const char* value = list_match_word(text, &index)) {
        *code = std::atoi(value);
        return 0;
    }
    // the names the variable lines write for items without a key of their own
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    // The whole text must be a number: 12x is refused because end stops at the x.
    if (end != text && *end == '\0' && n >= lens_item_first && n < 1000000) {
        // 12003 stands for item 12 with sub-index 3. Only the item is tested here; the caller gets
        // the full 12003 and variable_item_choose splits it and checks the sub-index.
        const int item = n > 1000 ? static_cast<int>(n / 1000) : static_cast<int>(n);
        if (item <= lens_item_last && lens_item_applies(item, surface)) {
            *code = static_cast<int>(n);
            return 0;
        }
    }
    return msg_not_a_surface_item;
}

// Runs the item choice with the row's surface and configuration in the third and fourth
// argument slots, where the item list's provider reads them; the running command's arguments
// are put back afterwards.
struct argument_frame {
    // These initialisers run before the constructor body, so they save the running command's list
    // and count before the body replaces them.
    value_record** saved_list = dispatcher.arg_list;
    int saved_count = dispatcher.arg_count;
    argument_frame(int surface, int configuration)
    {
        value_record** frame = args_scratch_frame();
        // All five slots are written, so nothing left in the scratch frame from an earlier use
        // reaches the list's provider.
        for (int k = 0; k < 5; k++) {
            frame[k]->kind = value_kind::integer;
            frame[k]->given = 1;
            frame[k]->int_value = 0;
        }
        frame[2]->int_value = surface;
        frame[3]->int_value = configuration;
        dispatcher.arg_list = frame;
        dispatcher.arg_count = 5;
    }
    ~argument_frame()
    {
        dispatcher.arg_list = saved_list;
        dispatcher.arg_count = saved_count;
    }
    // A copy would put the saved arguments back a second time when it is destroyed.
    argument_frame(const argument_frame&) = delete;
    argument_frame& operator=(const argument_frame&) = delete;
};

int chosen_item(int event, const variable_record& v, const char* text, int* code)
{
    const argument_frame frame(v.surface, v.configuration);
    // A hand-back event asks through the item chooser; the other events match the given text, with
    // null taken as an empty name. The code is stored only on success.
    if (event != SHEET_HAND_BACK) return typed_item(text ? text : "", v.surface, code);
    const int n = item_symbol();
    if (n < 0) return msg_no_lens_item;
    value_record value;
    char answer[ARGUMENT_TEXT_SIZE] = "";
    const int r = prompt_argument(n, value, answer);
    if (r != 0) return r;
    *code = value_integer(value);
    return 0;
}

void head_value(int label, int code, double x)
{
    print_message(label);
    set_line_attribute(code, 0);
    print_real(x);
}

void button(int code, int label)
{
    set_line_attribute(CELL_BUTTON | code, 0);
    print_message(label);
}

int refill() { return opt_sheet_refill(variables_rows); }

// Event 3: the text a cell gives for editing.
int format_cell(sheet_event* e)
{
    const int i = e->first_row;
    const opt_conditions_record& o = conditions();
    char text[32];
    // The four thickness limits in the sheet's head belong to no row, so they are answered before
    // the row number is tested.
    switch (e->item_code & SHEET_ITEM_MASK) {
    case var_cell::omna: opt_sheet_cell_text(e, format_real(o.omna, 2, 0)); return 0;
    case var_cell::omxa: opt_sheet_cell_text(e, format_real(o.omxa, 2, 0)); return 0;
    case var_cell::omng: opt_sheet_cell_text(e, format_real(o.omng, 2, 0)); return 0;
    case var_cell::omxg: opt_sheet_cell_text(e, format_real(o.omxg, 2, 0)); return 0;
    default: break;
    }
    // A cell outside the present rows gets no text and is not an error.
    if (!variable_table || i < 0 || i > variable_last) return 0;
    variable_record& v = variable_table[i];
    switch (e->item_code & SHEET_ITEM_MASK) {
    case var_cell::surface:
        std::snprintf(text, sizeof text, "%d", v.surface);
        opt_sheet_cell_text(e, text);
        break;
    case var_cell::configuration:
        std::snprintf(text, sizeof text, "%d", v.configuration);
        opt_sheet_cell_text(e, text);
        break;
    case var_cell::name: opt_sheet_cell_text(e, v.name); break;
    case var_cell::lower: opt_sheet_cell_text(e, format_real(v.lower, 2, 0)); break;
    case var_cell::upper: opt_sheet_cell_text(e, format_real(v.upper, 2, 0)); break;
    case var_cell::damping_weight:
        opt_sheet_cell_text(e, format_real(v.damping_weight, 2, 0));
        break;
    case var_cell::increment: opt_sheet_cell_text(e, format_real(v.increment, 2, 0)); break;
    // Read from the lens at this moment; the value stored in the record may date from the last
    // fill.
    case var_cell::value: opt_sheet_cell_text(e, format_real(item_value(v), 2, 0)); break;
    default: break;
    }
    return 0;
}

// A new surface or configuration of row i: its item is checked again there, and the row
// loses an item that does not apply.
void recheck_item(int i)
{
    variable_record& v = variable_table[i];
    if (v.item_code == 0) return;
    char name[sizeof v.name + 1];
    std::snprintf(name, sizeof name, "%s", v.name);
    // When the same item is still valid the choice returns early and leaves bounds and increment
    // alone. It fails when the item does not apply at the new place or another row already has it
    // there.
    if (variable_item_choose(SHEET_VALUE_CHANGED, i, name) == 0) return;
    v.item_code = v.sub_index = 0;
    std::snprintf(v.name, sizeof v.name, "?");
    v.increment = 0.0;
}

int value_entered(sheet_event* e)
{
    const int code = e->item_code & SHEET_ITEM_MASK;
    const double x = opt_sheet_value(*e);
    opt_conditions_record& o = conditions();
    switch (code) {
    case var_cell::omna: o.omna = x; return 0;
    case var_cell::omxa: o.omxa = x; return 0;
    case var_cell::omng: o.omng = x; return 0;
    case var_cell::omxg: o.omxg = x; return 0;
    default: break;
    }
    const int i = e->first_row;
    if (!variable_table || i < 0 || i > variable_last) return 0;
    variable_record& v = variable_table[i];
    switch (code) {
    case var_cell::value:
    case var_cell::lower:
    case var_cell::upper:
    case var_cell::damping_weight:
    case var_cell::increment:
        // an empty row has no item to write; the field setter's failure is not reported
        if (code == var_cell::value && v.item_code == 0) return 0;
        // The cell codes of these five columns are also the variable_field codes, so the code is
        // passed on as it is.
        variable_set_field(i, code, x);
        return 0;
    case var_cell::name:
        return variable_item_choose(SHEET_VALUE_CHANGED, i,
                                    e->value_kind == VALUE_TEXT ? e->value.text : "");
    case var_cell::surface:
    case var_cell::configuration: {
        // a number outside the range (or no number at all) is refused before it is cut
        if (code == var_cell::surface && !(x >= 0 && x <= lens.imsnbr)) {
            return fail(msg_variable_surface_range, lens.imsnbr);
        }
        if (code == var_cell::configuration && !(x >= 0 && x <= lens.maxcfg)) {
            return fail(msg_variable_configuration_range, lens.maxcfg);
        }
        // Fractions are dropped after the range test: 3.7 becomes 3, while 10.5 with a highest
        // number of 10 has already been refused.
        const int n = static_cast<int>(x);
        (code == var_cell::surface ? v.surface : v.configuration) = static_cast<int16_t>(n);
        recheck_item(i);
        // Thickness limits depend on the medium after the surface and on the mirrors before it, so
        // a new surface replaces the bounds, typed ones included. A new configuration keeps them.
        if (code == var_cell::surface && v.item_code == lens_item::thickness)
            default_thickness_bounds(v.surface, &v.lower, &v.upper);
        if (v.item_code != 0) set_bound_state(v);
        return 0;
    }
    default: return 0;
    }
}

int insert_rows(const sheet_event& e)
{
    if (ensure_room() != 0) return msg_variables_full;
    int first = 0, last = 0;
    event_rows(e, &first, &last);
    // For selected rows 2..3 the new row is 2 when sub_code is 0 and 4 otherwise. An empty table
    // gives 0 either way.
    const int p = std::clamp(e.sub_code != 0 ? last + 1 : first, 0, variable_last + 1);
    open_row(p);
    variable_reset(p);
    return 0;
}

int copy_rows(const sheet_event& e)
{
    clipboard.clear();
    int first = 0, last = 0;
    event_rows(e, &first, &last);
    // The end pointer is one past the last row, so the empty range 0..-1 copies nothing.
    clipboard.assign(variable_table + first, variable_table + last + 1);
    flag_set(opt_list_flag::clipboard);
    return 0;
}

void delete_rows(const sheet_event& e)
{
    int first = 0, last = 0;
    event_rows(e, &first, &last);
    for (int n = last - first + 1; n > 0; n--) {
        // The last remaining row is reset, not removed, so the sheet keeps a row to type into.
        // Deleting all of three rows removes two and resets the third.
        if (variable_last == 0) {
            variable_reset(0);
            break;
        }
        // The same index serves each pass, because the later rows move down into it.
        remove_row(first);
    }
}

int paste_rows(const sheet_event& e)
{
    // Every row goes in at this one place, taken from the back of the clipboard, so a, b, c are
    // inserted as c, b, a and end up in their copied order.
    const int at = std::clamp(e.first_row, 0, variable_last + 1);
    while (!clipboard.empty()) {
        // Rows pasted so far stay in the table, and those not yet taken stay on the clipboard with
        // its flag still set.
        if (ensure_room() != 0) return msg_variables_full;
        const variable_record c = clipboard.back();
        clipboard.pop_back();
        // A variable that the table already has is dropped from the clipboard without a message.
        if (find_variable(c.item_code, c.sub_index, c.surface, c.configuration, -1) >= 0) continue;
        open_row(at);
        variable_table[at] = c;
    }
    flag_clear(opt_list_flag::clipboard);
    return 0;
}

void reverse_rows(const sheet_event& e)
{
    int first = 0, last = 0;
    event_rows(e, &first, &last);
    std::reverse(variable_table + first, variable_table + last + 1);
}

int hand_back(sheet_event* e)
{
    switch (e->item_code & SHEET_ITEM_MASK) {
    case var_cell::name:
        if (e->first_row < 0 || e->first_row > variable_last) return 0;
        return variable_item_choose(SHEET_HAND_BACK, e->first_row, nullptr);
    case var_cell::add_curvatures:
    case var_cell::add_thicknesses:
    case var_cell::add_air_spaces: return add_surface_variables(e->item_code & SHEET_ITEM_MASK);
    default: return 0;
    }
}

const opt_list_sheet sheet{opt_list_flag::variables_open,
                           opt_flag::variable_block,
                           'v',
                           opt_close_code::variables,
                           4,
                           variables_rows,
                           variables_purge_undefined};

int open_sheet()
{
    // The configuration is saved only when a checkpoint is opened here; a fill that opens none
    // keeps the number saved before.
    if (opt_checkpoint_open(checkpoint)) saved_configuration = lens.cfg;
    // An empty table gets one undefined row, so that there is a cell to type into.
    if (variable_last < 0) {
        variable_last = 0;
        varnbr = 2;
        variable_reset(0);
    }
    return opt_list_sheet_fill(sheet, !clipboard.empty());
}

int close_sheet(int close_code)
{
    // The configuration saved at opening comes back only when the frame's close returns true.
    if (opt_list_sheet_close(sheet, checkpoint, close_code))
        config_select(saved_configuration, nullptr);
    return 0;
}

}  // namespace

// Gives the starting bounds of the thickness after surface s from the air or glass limits. For the
// image surface or a number out of range both stay 0, which means no bounds.
void default_thickness_bounds(int s, double* lower, double* upper)
{
    *lower = *upper = 0.0;
    lens_up_to_date();
    if (s >= lens.imsnbr || s < 0) return;
    int reflections = 0;
    // Counts the reflections up to and including surface s, since its own reflection already turns
    // the light in the space after it.
    for (int k = 1; k <= s; k++)
        if (surfaces[k].gltyp == medium_kind::mirror || surfaces[k].tir) reflections++;
    const opt_conditions_record& o = conditions();
    const bool air = surfaces[s].air_after != 0;
    const double lo = air ? o.omna : o.omng, hi = air ? o.omxa : o.omxg;
    // After an odd number of reflections the light runs backwards and thicknesses are negative, so
    // the limits change sign and places: 0.5 and 100 become -100 and -0.5.
    if (reflections % 2 == 0) {
        *lower = lo;
        *upper = hi;
    } else {
        *lower = -hi;
        *upper = -lo;
    }
}

// Makes row i undefined: no item, surface 1, no bounds, damping weight 1. The fields value and
// chain_next keep what they held.
void variable_reset(int i)
{
    variable_record& v = variable_table[i];
    v.item_code = v.sub_index = v.configuration = v.bound_state = 0;
    v.surface = 1;
    std::snprintf(v.name, sizeof v.name, "?");
    v.lower = v.upper = v.increment = v.violation = 0.0;
    v.damping_weight = 1.0;
}

// Removes the rows without an item and returns their number. Unlike the sheet's row deletion it
// can leave the table with no rows at all.
int variables_purge_undefined()
{
    int removed = 0;
    for (int i = 0; variable_table && i <= variable_last;) {
        if (empty_row(i)) {
            remove_row(i);
            removed++;
        } else {
            i++;
        }
    }
    return removed;
}

// Gives row i the item typed or chosen. All the refusals come before the first write, so a failed
// choice leaves the row as it was.
int variable_item_choose(int event, int i, const char* text)
{
    variable_record& v = variable_table[i];
    int c = 0;
    const int r = chosen_item(event, v, text, &c);
    if (r != 0) return r;
    int code = c, sub = 0;
    // Codes from 1001 carry a sub-index: 12003 splits into item 12 and sub-index 3. Smaller ones
    // are plain items with sub-index 0.
    if (c >= 1001) {
        code = c / 1000;
        sub = c % 1000;
        if (lens_item_check_index(code, sub, v.surface) != 0) return msg_no_index;
    }
    if (find_variable(code, sub, v.surface, v.configuration, i) >= 0) return msg_duplicate;
    // Returning here keeps the bounds already typed when the same item is chosen again.
    if (v.item_code == code && v.sub_index == sub) return 0;
    v.item_code = static_cast<int16_t>(code);
    v.sub_index = static_cast<int16_t>(sub);
    std::snprintf(v.name, sizeof v.name, "%s", variable_item_key(code, sub).c_str());
    // Comes after the item is stored, so that the setter finds the new item when it replaces 0 by
    // the default increment. An increment that is not 0 is kept.
    if (v.increment == 0.0) variable_set_field(i, variable_field::increment, 0.0);
    // Bounds of the previous item mean nothing for the new one: a thickness takes the default
    // limits, any other item starts without bounds.
    if (code == lens_item::thickness) default_thickness_bounds(v.surface, &v.lower, &v.upper);
    else v.lower = v.upper = 0.0;
    set_bound_state(v);
    return 0;
}

int add_surface_variables(int code)
{
    if (code < var_cell::add_curvatures || code > var_cell::add_air_spaces) return 0;
    // Allocated here too, because the line command calls this function without doing so itself.
    if (alloc_opt_tables(opt_table_code::variables) != 0) return msg_variables_full;
    lens_up_to_date();
    const int image = lens.imsnbr;
    auto exists = [](int item, int s, int configuration) {
        return find_variable(item, 0, s, configuration, -1) >= 0;
    };
    int result = 0;
    auto issue = [&result](int s, int item, double lower, double upper) {
        // a new variable goes before an empty row that ends the table
        const bool empty_end = variable_last >= 0 && empty_row(variable_last);
        // Row numbers count from 1 here. With five rows the new one is number 5 when the last row
        // is empty, which pushes that row down, and 6 otherwise.
        const int n = variable_last + (empty_end ? 1 : 2);
        const int was = preference_flag(PREF_OUTPUT_SWITCH);
        // With output off the inserted lines are not listed; the user's setting is put back
        // straight after.
        preference_set_flag(PREF_OUTPUT_SWITCH, 0);
        result = variable_insert_line(n, s, 0, item, 0, lower, upper, 1.0, 0.0);
        preference_set_flag(PREF_OUTPUT_SWITCH, was);
    };
    if (code == var_cell::add_curvatures) {
        // Surface 0 and the image surface are left out, and so is a surface whose cvtyp is not 0.
        for (int s = 1; s <= image - 1; s++) {
            const surface_record& here = surfaces[s];
            const surface_record& before = surfaces[s - 1];
            if (here.cvtyp != 0) continue;
            // a surface between equal media bends no ray unless it reflects
            if (here.rn && before.rn && here.rn[0] == before.rn[0] &&
                here.gltyp != medium_kind::mirror)
                continue;
            if (exists(lens_item::curvature, s, 0)) continue;
            issue(s, lens_item::curvature, 0.0, 0.0);
        }
        return result;
    }
    for (int s = 1; s <= image; s++) {
        const surface_record& here = surfaces[s];
        if (code == var_cell::add_air_spaces && !here.air_after) continue;
        if (here.thtyp != 0 || exists(lens_item::thickness, s, 0)) continue;
        // The image surface is passed over when the space before it already varies, in
        // configuration 0 or 1. As the loop goes upward, a variable just added for that space
        // counts as well.
        if (s == image &&
            (exists(lens_item::thickness, s - 1, 0) || exists(lens_item::thickness, s - 1, 1)))
            continue;
        double lower = 0.0, upper = 0.0;
        default_thickness_bounds(s, &lower, &upper);
        issue(s, lens_item::thickness, lower, upper);
    }
    return result;
}

void variable_number_cell(int code, int row, double x)
{
    print_formatted("|");
    set_line_attribute(code, row);
    print_real(x);
}

void variables_rows()
{
    set_sheet_context(help_topic, msg_variable_sheet_title);
    const opt_conditions_record& o = conditions();
    head_value(msg_head_air_min, var_cell::omna, o.omna);
    head_value(msg_head_air_max, var_cell::omxa, o.omxa);
    print_formatted("@\n");
    head_value(msg_head_glass_min, var_cell::omng, o.omng);
    head_value(msg_head_glass_max, var_cell::omxg, o.omxg);
    print_formatted("@\n");
    print_blanks(4);
    button(var_cell::add_curvatures, msg_button_curvatures);
    print_blanks(3);
    button(var_cell::add_thicknesses, msg_button_thicknesses);
    print_blanks(3);
    button(var_cell::add_air_spaces, msg_button_air_spaces);
    print_formatted("@@\n");
    print_message(msg_variable_sheet_columns);
    print_formatted("@\n");
    // The configuration column is greyed when the lens has no configuration items and at most one
    // configuration.
    const int configuration_ro = lens.config_item_count == 0 && lens.maxcfg <= 1 ? SHEET_GREYED : 0;
    const int damping_ro = o.opvd ? SHEET_GREYED : 0;
    for (int i = 0; variable_table && i <= variable_last; i++) {
        variable_record& v = variable_table[i];
        const int empty_ro = empty_row(i) ? SHEET_GREYED : 0;
        set_line_attribute(CELL_ROW_RANGE, i);
        print_formatted("%4d", i + 1);
        print_formatted("|");
        set_line_attribute(var_cell::surface, i);
        print_formatted("%4d", v.surface);
        print_formatted("|");
        set_line_attribute(var_cell::configuration | configuration_ro, i);
        print_formatted("%4d", v.configuration);
        print_formatted("|");
        set_line_attribute(int{CELL_CLICK_TEXT} | var_cell::name, i);
        // Short names are padded to five characters, so CV fills the column like a longer name,
        // which is written as it is.
        if (std::strlen(v.name) <= 4) print_formatted(" %-4s", v.name);
        else print_formatted("%s", v.name);
        variable_number_cell(var_cell::lower, i, v.lower);
        variable_number_cell(var_cell::upper, i, v.upper);
        variable_number_cell(var_cell::damping_weight | damping_ro, i, v.damping_weight);
        variable_number_cell(var_cell::increment | empty_ro, i, v.increment);
        // The value is read again from the lens for each row that has an item. Configuration 1 is
        // selected once after the loop, not after each row.
        if (!empty_ro) {
            config_select(v.configuration, nullptr);
            v.value = opt_item_get(v.item_code, v.surface, v.sub_index);
        }
        variable_number_cell(var_cell::value | empty_ro, i, empty_ro ? 0.0 : v.value);
        print_formatted("@\n");
    }
    config_select(1, nullptr);
}

int variables_sheet_cmd()
{
    const int r = alloc_opt_tables(opt_table_code::variables);
    if (r != 0) return r;
    if (!opt_sheet_service.begin) return not_available("The variables sheet");
    // Taken before argument 1 can empty the table: ten variables ask for 14 rows. A table that is
    // empty by then asks for 7.
    int rows = variable_last + 5;
    if (arg_integer(0, 0) == 1) {
        variable_last = -1;
        varnbr = 1;
    }
    if (variable_last < 0) rows = 7;
    const int b = opt_sheet_service.begin(variables_sheet_callback, rows, 1);
    if (b != 0) return b;
    call_if(opt_sheet_service.set_cursor, var_cell::surface, 0, 0);
    status_message(msg_variable_sheet_status);
    return 0;
}

// Opening, closing and cell text return at once. Edits leave the switch for the refill at the end,
// even a refused value, so the cell shows the table's contents again.
int variables_sheet_callback(sheet_event* e)
{
    int r = 0;
    switch (e->event_code) {
    case SHEET_FILL: return open_sheet();
    case SHEET_CLOSE_REQUEST: return opt_checkpoint_unchanged(checkpoint);
    case SHEET_CLOSE: return close_sheet(e->sub_code);
    case SHEET_CELL_CURRENT: return format_cell(e);
    case SHEET_HAND_BACK:
        r = hand_back(e);
        if (r != 0) return r;
        break;
    case SHEET_VALUE_CHANGED: r = value_entered(e); break;
    case SHEET_COMMAND_LINE:
        // Cleared first, so that the bit tested below can only come from this command.
        command_effect_word = 0;
        r = execute_command_string(e->value.text ? e->value.text : "", refresh_mask);
        // A command that failed or did not touch the variables leaves the sheet as it is.
        if (!(command_effect_word & refresh_mask) || r != 0) return r;
        break;
    case opt_sheet_event::insert:
        r = insert_rows(*e);
        if (r != 0) return r;
        break;
    case opt_sheet_event::copy: r = copy_rows(*e); break;
    case opt_sheet_event::cut:
        r = copy_rows(*e);
        // The rows are deleted only once they are on the clipboard.
        if (r == 0) delete_rows(*e);
        break;
    case opt_sheet_event::remove: delete_rows(*e); break;
    case opt_sheet_event::paste:
        if (!clipboard.empty()) r = paste_rows(*e);
        break;
    case opt_sheet_event::reverse: reverse_rows(*e); break;
    default: break;
    }
    const int end = refill();
    // An error from the edit takes precedence over one from the refill.
    return r != 0 ? r : end;
}

// Adds the variables inside a variable block of its own. The block is closed and the surface sheet
// refreshed even when the adding failed, and its result is returned last.
int add_surface_variables_cmd()
{
    const int r = alloc_opt_tables(opt_table_code::variables);
    if (r != 0) return r;
    opt_block_open(opt_flag::variable_block, 'v');
    const int result = add_surface_variables(arg_integer(0, 0));
    opt_block_close(opt_close_code::variables, 0);
    call_if(variable_sheet_service.surface_sheet_refresh);
    return result;
}

// Does the same adding without opening or closing a block and without refreshing the surface
// sheet.
int add_surface_variables_line_cmd() { return add_surface_variables(arg_integer(0, 0)); }

int variable_clipboard_size() { return static_cast<int>(clipboard.size()); }

void variable_sheet_install()
{
    command_table_install(slot::variables_sheet_cmd, variables_sheet_cmd);
    command_table_install(slot::add_surface_variables_cmd, add_surface_variables_cmd);
    command_table_install(slot::add_surface_variables_line_cmd, add_surface_variables_line_cmd);
}
