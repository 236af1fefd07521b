/*
 * Prints the running command's arguments as rows of editable cells, taking each value straight
 * from its argument record. print_command_form clears the given marks, then for each argument runs
 * its list provider, if it has one, and hands the record to print_form_argument. That draws radio
 * buttons, a cell holding the chosen list item, or a plain field. The current list is shared state
 * that each provider call refills, so an argument's row must be printed before the next provider
 * runs. Printing can also write: a value that matches no item may be replaced by the first item's.
 */
#include "runtime/command_form.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/arguments.h"
#include "runtime/command_texts.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/lists.h"
#include "runtime/name_index.h"
#include "runtime/text_output.h"
#include "runtime/service_tables.h"

command_form_services command_form_service;

void command_form_services_empty(std::vector<std::string>& out)
{
    VK_LIST_EMPTY(out, command_form_service, VK_ENTRY(print_rows));
}

namespace {

// These bits are or'ed into the command number of a cell's code, so the number stays separable
// only while it is below 0x1000.
constexpr int KIND_LIST_VALUE = 0x7000;
constexpr int KIND_LIST_NUMBER = 0x4000;

// Providers of another type give false, so their argument is printed as a plain field.
bool list_valued(const symbol_record& r) { return (r.provider & VREF_TYPE_MASK) == 0x4000; }

// The item's value text without its flag prefix; null when the item has none.
const char* item_value(int k)
{
    // Names and values are separate vectors that may be shorter than current_list_count, and k may
    // be -1 for no match, so both bounds are checked.
    if (k < 0 || k >= int(list_item_values.size()) || !list_item_values[std::size_t(k)])
        return nullptr;
    return list_value_text(list_item_values[std::size_t(k)]);
}

const char* item_label(int k)
{
    if (k < 0 || k >= int(list_item_names.size()) || !list_item_names[std::size_t(k)]) return "";
    return list_item_label(list_item_names[std::size_t(k)]);
}

std::string padded(std::string s, int width)
{
    // Pads but never cuts: "ab" at width 4 gains two blanks, while a longer text comes back whole.
    if (int(s.size()) < width) s.append(std::size_t(width - int(s.size())), ' ');
    return s;
}

// The value of item k stored into the argument (the first item's when the value matches none).
void take_item_value(value_record& v, int k, bool text)
{
    const char* value = item_value(k);
    if (text) {
        // a text argument keeps its own buffer; only the length changes with the text
        if (v.pointer && v.count > 0) {
            const char* t = value ? value : item_label(k);
            const std::size_t room = v.count ? v.count : 1;
            std::snprintf(static_cast<char*>(v.pointer), room, "%s", k < 0 ? "" : t);
        }
        return;
    }
    // An item without a value text stands for its own index, so item 2 stores 2.
    if (v.kind == value_kind::real)
        v.real_value = k < 0 ? 0.0 : value ? std::strtod(value, nullptr) : double(k);
    else v.int_value = k < 0 ? 0 : value ? std::atoi(value) : k;
}

void row_text(int a, int b) { print_command_text(a, b, false); }

}  // namespace

int list_item_index(const value_record& v)
{
    for (int k = 0; k < current_list_count; ++k) {
        const char* value = item_value(k);
        if (v.kind == value_kind::text && v.count > 0 && v.pointer) {
            const char* text = static_cast<const char*>(v.pointer);
            if (std::strcmp(text, value ? value : item_label(k)) == 0) return k;
        } else if (v.kind == value_kind::real) {
            // A real matches only an item that has a value text, by exact equality: "0.5" matches
            // 0.5.
            if (value && std::strtod(value, nullptr) == v.real_value) return k;
        } else {
            // A character compares by its low byte, so 0x141 is looked up as 65.
            const int wanted = v.kind == value_kind::text || v.kind == value_kind::none
                                   ? (v.int_value & 0xFF)
                                   : v.int_value;
            if ((value ? std::atoi(value) : k) == wanted) return k;
        }
    }
    return -1;
}

void print_form_argument(int command, int i, value_record& value, bool text, bool list,
                         bool list_symbol, int max_length)
{
    value_record* v = &value;
    // The cell code packs the argument and the row: argument 2 gives (18 << 10) + 999 = 19431.
    const int group_value = ((i + 16) << 10) + FORM_VALUE_ROW;
    if (list && !text && current_list_count < 10) {
        // a short list of choices: one radio button per item
        int width = 4;
        for (int k = 0; k < current_list_count; ++k)
            width = std::max(width, int(std::strlen(item_label(k))));
        // With no match this is -1 and no button is shown as chosen.
        const int chosen = list_item_index(*v);
        row_text(i, 92);
        for (int k = 0; k < current_list_count; ++k) {
            const char* name =
                k < int(list_item_names.size()) ? list_item_names[std::size_t(k)] : nullptr;
            // A first item whose name starts with '@' gets no button when others follow; k still
            // counts it, so the remaining cells keep their true list index.
            if (k == 0 && current_list_count >= 2 && name && name[0] == '@') continue;
            print_blanks(1);
            const std::string label = padded(item_label(k), width);
            print_choice_item_text(command, k, i, k == chosen ? 1 : 0, label.c_str());
            row_text(i, k);
        }
        row_text(i, 93);
        print_newline();
        return;
    }
    row_text(i, 92);
    if (list) {
        int k = list_item_index(*v);
        // The first item is stored in the record as well as shown, so the cell and the argument
        // agree.
        if (k < 0) {
            take_item_value(*v, 0, text);
            k = 0;
        }
        int width = 4;
        for (int n = 0; n < current_list_count; ++n)
            width = std::max(width, int(std::strlen(item_label(n))));
        if (text) width = std::max(width, max_length);
        print_attributed_text(unsigned(command | KIND_LIST_VALUE), group_value,
                              padded(item_label(k), width).c_str());
    } else {
        char field[ARGUMENT_TEXT_SIZE + 16];
        const unsigned code = unsigned(command | (list_symbol ? KIND_LIST_NUMBER : 0));
        if (text) {
            const int width = max_length > 0 ? max_length : FORM_FIELD_WIDTH;
            const char* t = v->pointer && v->count > 0 ? static_cast<const char*>(v->pointer) : "";
            std::snprintf(field, sizeof field, "%s", padded(t, std::min(width, 255)).c_str());
        } else if (v->kind == value_kind::real) {
            std::snprintf(field, sizeof field, "%s",
                          padded(format_real(v->real_value, 0, 0), FORM_FIELD_WIDTH).c_str());
        } else if (v->kind == value_kind::integer) {
            // Five digits and six blanks make up FORM_FIELD_WIDTH, as do three and eight for a
            // character below.
            std::snprintf(field, sizeof field, "%5d      ", v->int_value);
        } else {
            std::snprintf(field, sizeof field, "%3d        ", v->int_value & 0xFF);
        }
        print_attributed_text(code, group_value, field);
    }
    print_blanks(1);
    row_text(i, 93);
    print_newline();
}

void print_command_form()
{
    const int command = dispatcher.current_command;
    if (!dispatcher.arg_list || command < 0) return;
    const bool has_record = read_command_record(command) >= 0;
    if (has_record) {
        row_text('[', ']');
        if (command_record_find('[', ']')) print_newline();
    }
    // Cleared for all arguments before any row is printed, as the loop below can stop early.
    for (int i = 0; i < dispatcher.arg_count; ++i)
        if (dispatcher.arg_list[i]) dispatcher.arg_list[i]->given = 0;
    for (int i = 0; i < dispatcher.arg_count; ++i) {
        value_record* v = dispatcher.arg_list[i];
        const int symbol = command_arg_symbol(command, i);
        if (!v || symbol < 0 || symbol >= int(rt_defs.symbols.size())) continue;
        const symbol_record& r = rt_defs.symbols[std::size_t(symbol)];
        // an argument that is never asked for and has no default ends the form
        if (r.default_mode == 2 && (r.default_ref & VREF_TYPE_MASK) == VREF_NONE) break;
        // The order matters: call_symbol fills the current list, and only then does its count
        // apply. A failed or empty provider leaves a plain field.
        const bool list = list_valued(r) && call_symbol(symbol) == 0 && current_list_count > 0;
        const bool text = (r.kind & 0x30) != 0 || v->kind == value_kind::text;
        print_form_argument(command, i, *v, text, list, list_valued(r),
                            text ? symbol_max_length(symbol) : 0);
    }
    // Reached even when the loop broke off, so the added rows follow a shortened form too.
    call_if(command_form_service.print_rows);
}
