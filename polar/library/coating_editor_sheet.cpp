/*
 * Shows the edited coating as a spreadsheet and turns sheet events into changes of that coating.
 * coating_sheet_cmd opens the window with coating_editor_sheet as its handler; the handler fills
 * the sheet, passes typed values to value_entered, buttons and choices to activated and row
 * operations to library_rows_event, then has coating_editor_rows print the sheet again from the
 * changed state. The state is the global coating_editor, shared with the layer commands, so rows
 * already there when the sheet opens are kept. Closing offers to save, then frees the rows; an
 * empty row vector therefore means a closed editor.
 */
#include "polar/library/coating_editor_sheet.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "editing/lens_sheet.h"
#include "numeric/memory.h"
#include "output/sheet_cells.h"
#include "polar/library/coating_catalogue.h"
#include "polar/library/coating_editor.h"
#include "polar/library/coating_files.h"
#include "polar/trace/coating_record.h"
#include "polar/library/library_sheet_prompts.h"
#include "polar/library/library_sheet_rows.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/result_codes.h"
#include "runtime/service_tables.h"
#include "runtime/text_output.h"
#include "messages/coating_library.h"
#include "messages/lens_entry.h"
#include "messages/polarization.h"
#include "messages/runtime_tables.h"

namespace {

constexpr int help_topic = 1059, sheet_rows = 11, sheet_columns = 8;

// The layer commands' numbers, which are also the sheet's items.
enum : int { item_name = 1493, item_reference = 1496, item_thickness = 1497, item_material = 1499 };
// Choice items: the thickness conventions are 0 to 3, the layer orders 20 and 21.
enum : int { choice_material_layer = 10, choice_fixed_layer = 11 };

constexpr int cell_button = 0x6000, cell_inactive = 0x8000, cell_text = 0x1800;
constexpr int cell_prompting = 0x4000, cell_row_number = 0x6800;

coating_editor_state& ed = coating_editor;
// The row clipboard handed to library_rows_event. It outlasts loading or starting another coating,
// so layers can be carried from one coating to another, and it is emptied when the sheet closes.
std::vector<coating_editor_row> clip;

library_sheet_table<coating_editor_row> table()
{
    return {ed.rows, ed.layer_count, coating_editor_row_step, coating_editor_empty_row()};
}

// Row numbers count from 0. The bound is the layer count, not the size of rows, which also holds
// spare empty rows: with 1 layer in 25 rows, only row 0 is valid.
bool valid_layer(int row) { return row >= 0 && row < ed.layer_count; }

void set_name(const char* text)
{
    std::snprintf(ed.name, sizeof ed.name, "%s",
                  library_name(text ? text : "", coating_record_name_length).c_str());
}

// A new coating in the rows the editor has: blank name, the defaults, every row empty.
int start_new(bool keep_name = false)
{
    if (!keep_name) set_name("");
    coating_editor_defaults();
    std::fill(ed.rows.begin(), ed.rows.end(), coating_editor_empty_row());
    return coating_editor_grow(coating_editor_row_step) ? 0 : msg_no_memory;
}

// The row becomes a material layer of the named material when the library holds it.
int set_material(coating_editor_row& row, const char* text)
{
    const std::string name = library_name(text ? text : "", film_material_name_length);
    // The check comes before the first change, so an unknown material leaves the row's kind and
    // name as they were.
    if (!coating_editor_material_exists(name)) return fail(msg_material_not_found, name.c_str());
    row.kind = coating_layer_kind::material;
    std::snprintf(row.material, sizeof row.material, "%s", name.c_str());
    return 0;
}

double event_number(const sheet_event& e)
{
    // Text gives NAN, which value_entered drops with its isfinite test.
    return e.value_kind == VALUE_INT ? e.value.i : e.value_kind == VALUE_DOUBLE ? e.value.d : NAN;
}

// Input that does not fit the cell is ignored with result 0, not an error, so the handler prints
// the sheet again and the stored value reappears.
int value_entered(const sheet_event& e, int item)
{
    if (item == item_name) {
        if (e.value_kind == VALUE_TEXT) set_name(e.value.text);
        return 0;
    }
    if (item == item_material) {
        if (e.value_kind != VALUE_TEXT || !valid_layer(e.first_row)) return 0;
        return set_material(ed.rows[static_cast<size_t>(e.first_row)], e.value.text);
    }
    const double v = event_number(e);
    if (!std::isfinite(v)) return 0;
    if (item == item_reference) {
        // Zero is no wavelength and leaves the old one; -0.55 is stored as 0.55.
        if (std::fabs(v) > 0) ed.reference_wavelength = std::fabs(v);
        return 0;
    }
    if (!valid_layer(e.first_row)) return 0;
    coating_editor_row& row = ed.rows[static_cast<size_t>(e.first_row)];
    // Thicknesses and indices are magnitudes; an extinction keeps its sign.
    if (item == item_thickness) row.thickness = std::fabs(v);
    else if (item == coating_sheet_item::index) row.n = std::fabs(v);
    else if (item == coating_sheet_item::extinction) row.k = v;
    return 0;
}

int load()
{
    std::string typed;
    if (const int r = library_sheet_prompt_name(coating_library_name_command, typed); r != 0)
        return r;
    const std::string name = library_name(typed.c_str(), coating_record_name_length);
    const int r = coating_editor_load(name.c_str(), false);
    if (r == msg_coating_not_found) return fail(msg_coating_not_found, typed.c_str());
    return r;
}

int remove_from_library()
{
    std::string typed;
    if (const int r = library_sheet_prompt_name(coating_library_name_command, typed); r != 0)
        return r;
    const std::string name = library_name(typed.c_str(), coating_record_name_length);
    // Mode 2 deletes by name and needs no record. The coating in the editor is not touched, even
    // when it has the same name, and can still be saved.
    if (const int r = save_coating(2, nullptr, name.c_str()); r != 0)
        return r == msg_coating_not_found ? fail(msg_coating_not_found, name.c_str()) : r;
    return 0;
}

int activated(const sheet_event& e, int item)
{
    coating_editor_row* row =
        valid_layer(e.first_row) ? &ed.rows[static_cast<size_t>(e.first_row)] : nullptr;
    switch (item) {
    case coating_sheet_item::save: return coating_editor_save();
    case coating_sheet_item::load: return load();
    case coating_sheet_item::fresh: return start_new();
    case coating_sheet_item::remove: return remove_from_library();
    case item_reference: {
        double w = 0;
        if (library_sheet_choose_wavelength(ed.reference_wavelength, &w))
            ed.reference_wavelength = w;
        return 0;
    }
    case thickness_convention::optical:
    case thickness_convention::quarter_waves:
    case thickness_convention::micrometres:
    case thickness_convention::full_waves: ed.thickness_convention = item; return 0;
    case layer_order::incidence_to_substrate:
    case layer_order::substrate_to_incidence: ed.layer_order = item; return 0;
    case choice_material_layer:
        // Changing the kind leaves material, n and k in the row, so changing back brings the
        // former values up again.
        if (row) row->kind = coating_layer_kind::material;
        return 0;
    case choice_fixed_layer:
        if (row) row->kind = coating_layer_kind::fixed_index;
        return 0;
    case item_material: {
        if (!row) return 0;
        std::string typed;
        if (const int r = library_sheet_prompt_name(film_material_name_command, typed); r != 0)
            return r;
        return set_material(*row, typed.c_str());
    }
    default: return 0;
    }
}

int open_sheet()
{
    // Rows are there when the layer commands already have a coating open; it is shown as it
    // stands. Otherwise a new one is started.
    if (ed.rows.empty())
        if (const int r = start_new(); r != 0) return r;
    // The flag may still be set from an earlier sheet, whose clipboard close_sheet emptied, so it
    // is matched to the clipboard here.
    if (clip.empty()) flag_clear(flag::row_clipboard_filled);
    else flag_set(flag::row_clipboard_filled);
    flag_set(coating_sheet_flag);
    call_if(lens_sheet_service.set_columns, sheet_columns);
    coating_editor_rows();
    return call_or(lens_sheet_service.end_output_block, 0);
}

int close_sheet(int sub_code)
{
    // SHEET_COVERED ends nothing: the state, the flag and the clipboard stay.
    if (sub_code == SHEET_COVERED) return 0;
    // The tests run left to right: the question is asked only for SHEET_CLOSED and only when there
    // is something to save. Saving must come before coating_editor_free, which empties the rows
    // that are written.
    if (sub_code == SHEET_CLOSED && coating_editor_savable() &&
        library_sheet_ask_save(msg_save_coating_question))
        if (const int r = coating_editor_save(); r != 0) report_error(r);
    flag_clear(coating_sheet_flag);
    coating_editor_free();
    clip.clear();
    clip.shrink_to_fit();
    status_message(0);
    return 0;
}

void button(int item, int message, bool active)
{
    set_line_attribute((active ? cell_button : cell_inactive) | item, 0);
    print_message(message);
}

void cell_text_for_edit(sheet_event* event, int item)
{
    char* out = sheet_event_text(event);
    if (!out) return;
    const int row = event->first_row;
    const coating_editor_row* r = valid_layer(row) ? &ed.rows[static_cast<size_t>(row)] : nullptr;
    const auto number = [&](double v) {
        std::snprintf(out, SHEET_TEXT_MAX + 1, "%s", format_real(v, 2, 0));
    };
    // Name and wavelength belong to no layer, so they are answered before the test for a valid
    // row; the layer items after it may use r.
    if (item == item_name) std::snprintf(out, SHEET_TEXT_MAX + 1, "%s", ed.name);
    else if (item == item_reference) number(ed.reference_wavelength);
    else if (!r) return;
    else if (item == item_material) std::snprintf(out, SHEET_TEXT_MAX + 1, "%s", r->material);
    else if (item == item_thickness) number(r->thickness);
    else if (item == coating_sheet_item::index) number(r->n);
    else if (item == coating_sheet_item::extinction) number(r->k);
}

}  // namespace

// Prints the whole sheet from the state. Each set_line_attribute marks the text printed after it
// with an item and a row, and those come back in the events, so attribute and text must stay
// paired and in this order.
void coating_editor_rows()
{
    set_sheet_context(-help_topic, msg_coating_editor_sheet_title);
    button(coating_sheet_item::save, msg_coating_editor_sheet_save, coating_editor_savable());
    print_blanks(1);
    button(coating_sheet_item::load, msg_coating_editor_sheet_load, true);
    print_blanks(1);
    button(coating_sheet_item::fresh, msg_coating_editor_sheet_new, true);
    print_blanks(1);
    button(coating_sheet_item::remove, msg_coating_editor_sheet_delete, true);
    print_text("@\n");
    print_message(msg_coating_editor_sheet_name);
    set_line_attribute(cell_text | item_name, 0);
    print_padded(ed.name, coating_record_name_length, 0);
    print_text("@\n");
    print_message(msg_reference);
    set_line_attribute(cell_prompting | item_reference, 0);
    print_real(ed.reference_wavelength);
    print_message(msg_coating_editor_sheet_micrometres);
    print_text("@\n");
    const auto convention = [](int c, int message) {
        print_choice_item(c, 0, ed.thickness_convention == c, message);
    };
    print_message(msg_convention);
    print_newline();
    print_blanks(2);
    convention(thickness_convention::quarter_waves, msg_quarter_waves);
    print_blanks(2);
    convention(thickness_convention::full_waves, msg_full_waves);
    print_newline();
    print_blanks(2);
    convention(thickness_convention::optical, msg_optical);
    print_blanks(8);
    convention(thickness_convention::micrometres, msg_microns);
    print_text("@\n");
    print_message(msg_coating_editor_sheet_order);
    // Tested as not substrate_to_incidence, so exactly one of the two orders is marked even if the
    // stored value is neither; write_coating_record decides the same way.
    print_choice_item(layer_order::incidence_to_substrate, 0,
                      ed.layer_order != layer_order::substrate_to_incidence, msg_incidence_first);
    print_blanks(2);
    print_choice_item(layer_order::substrate_to_incidence, 0,
                      ed.layer_order == layer_order::substrate_to_incidence, msg_substrate_first);
    print_text("@\n");
    print_message(msg_coating_editor_sheet_columns);
    const int count = std::min<int>(ed.layer_count, static_cast<int>(ed.rows.size()));
    for (int i = 0; i < count; ++i) {
        const coating_editor_row& r = ed.rows[static_cast<size_t>(i)];
        const bool fixed = r.kind == coating_layer_kind::fixed_index;
        print_blanks(2);
        set_line_attribute(cell_row_number, i);
        print_formatted(" %3d ", i + 1);
        print_blanks(3);
        set_line_attribute(item_thickness, i);
        print_real(r.thickness);
        print_blanks(5);
        print_choice_item(choice_material_layer, i, !fixed, 0);
        print_blanks(3);
        // A fixed-index layer makes the material cell inactive and the n and k cells editable; a
        // material layer does the reverse. The unused values are printed all the same.
        set_line_attribute((fixed ? cell_inactive : cell_prompting) | item_material, i);
        print_padded(r.material, film_material_name_length, 0);
        print_blanks(6);
        print_choice_item(choice_fixed_layer, i, fixed, 0);
        print_blanks(3);
        set_line_attribute((fixed ? 0 : cell_inactive) | coating_sheet_item::index, i);
        print_real(r.n);
        print_blanks(4);
        set_line_attribute((fixed ? 0 : cell_inactive) | coating_sheet_item::extinction, i);
        print_real(r.k);
        print_newline();
    }
}

int coating_sheet_cmd()
{
    if (const int r = call_or_not_available(lens_sheet_service.begin, "the spreadsheet window",
                                            coating_editor_sheet, sheet_rows, 1);
        r != 0)
        return r;
    call_if(lens_sheet_service.set_flag);
    status_message(msg_coating_editor_sheet_status);
    return 0;
}

int coating_editor_sheet(sheet_event* event)
{
    sheet_event& e = *event;
    const int item = e.item_code & SHEET_ITEM_MASK;
    switch (e.event_code) {
    case SHEET_FILL: return open_sheet();
    case SHEET_CLOSE_REQUEST: return 1;
    case SHEET_CLOSE: return close_sheet(e.sub_code);
    default: break;
    }
    // Must come after SHEET_FILL, which makes the rows, and SHEET_CLOSE, which cleans up even
    // without them. The layer commands can close the editor while the sheet is open, and the cases
    // below index the rows.
    if (ed.rows.empty()) return 0;  // the editor was closed under the sheet
    // The layer touched in the sheet becomes the one the layer commands act on. A typed command is
    // excluded, so it works on the layer chosen before it.
    if (valid_layer(e.first_row) && e.event_code != SHEET_COMMAND_LINE)
        ed.current_layer = e.first_row;
    int r = 0;
    switch (e.event_code) {
    case SHEET_CELL_CURRENT: cell_text_for_edit(event, item); return 0;
    case SHEET_COMMAND_LINE: return execute_command_string(e.value.text, 0);
    case SHEET_VALUE_CHANGED: r = value_entered(e, item); break;
    case SHEET_HAND_BACK: r = activated(e, item); break;
    default: {
        library_sheet_table<coating_editor_row> t = table();
        r = library_rows_event(t, e, clip);
        if (r == 1) return 0;  // no event of this sheet
        if (!clip.empty()) flag_set(flag::row_clipboard_filled);
        // Row operations can remove the current layer. With current layer 4 and 3 layers left it
        // becomes 2; with none left the upper bound is held at 0, since clamp needs a lower bound
        // not above the upper.
        ed.current_layer = std::clamp(ed.current_layer, 0, std::max(ed.layer_count - 1, 0));
        break;
    }
    }
    if (r != 0) return r;
    return library_sheet_refill(coating_editor_rows);
}
