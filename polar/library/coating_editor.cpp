/*
 * Edits one coating at a time in the global coating_editor and moves it to and from the coating
 * library. coating_edit_cmd starts a new or stored coating, the layer commands choose the current
 * row, coating_editor_set_cmd changes its fields or those of the whole coating, and
 * coating_editor_close offers to save and then clears the state. The rows vector is working space
 * that grows in steps, while layer_count says how many rows are in use. Layers count from 0 in the
 * state and from 1 in commands and messages.
 */
#include "polar/library/coating_editor.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "lens/command_echo.h"
#include "numeric/memory.h"
#include "polar/library/coating_catalogue.h"
#include "polar/library/coating_files.h"
#include "polar/trace/coating_record.h"
#include "polar/library/coating_table.h"
#include "polar/library/library_sheet_prompts.h"
#include "runtime/command_args.h"
#include "runtime/arguments.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/preferences.h"
#include "runtime/result_codes.h"
#include "runtime/text_output.h"
#include "messages/coating_library.h"
#include "messages/lens_entry.h"
#include "messages/polarization.h"
#include "messages/runtime_tables.h"

coating_editor_state coating_editor;

namespace {

constexpr int pref_default_wavelength = 2;  // "Wavelength_default_", index 0
constexpr char context_letter = 'm';

// The numbers must stay contiguous, because coating_editor_set_cmd accepts the range from set_name
// to set_material.
enum : int {
    set_name = 1493,
    set_convention = 1494,
    set_order = 1495,
    set_reference = 1496,
    set_thickness = 1497,
    set_index = 1498,
    set_material = 1499,
};

coating_editor_row empty_row() { return coating_editor_empty_row(); }
bool grow_rows(size_t n) { return coating_editor_grow(n); }
void set_defaults() { coating_editor_defaults(); }

// The current layer (from 1) in the status bar and in the text output.
void report_layer(int n)
{
    status_message(msg_layer_status, n);
    print_message(msg_layer, n);
}

// library_name returns a string of its own, so text may be coating_editor.name itself, as happens
// when coating_edit_cmd loads a record.
void set_editor_name(const char* text)
{
    std::snprintf(coating_editor.name, sizeof coating_editor.name, "%s",
                  library_name(text, coating_record_name_length).c_str());
}

// A library record read into the editor's rows.
void take_record(const coating_record& c)
{
    coating_editor.reference_wavelength = c.reference_wavelength;
    coating_editor.thickness_convention = c.thickness_convention;
    coating_editor.layer_order = c.layer_order;
    // A record without layers still gives one blank row to edit.
    const int count = std::max(1, c.layer_count());
    // Rounds up to a multiple of the step with at least one spare row: with a step of 10, 9 layers
    // give 10 rows and 10 layers give 20.
    const size_t capacity =
        ((static_cast<size_t>(count) + coating_editor_row_step) / coating_editor_row_step) *
        coating_editor_row_step;
    // Every old row is overwritten with a blank one. The vector never becomes shorter here, so a
    // current_layer that was in range stays in range.
    coating_editor.rows.assign(std::max(capacity, coating_editor.rows.size()), empty_row());
    coating_editor.layer_count = count;
    for (int i = 0; i < c.layer_count(); ++i) {
        const coating_layer& l = c.layers[i];
        coating_editor_row& r = coating_editor.rows[i];
        r.kind = l.kind;
        r.thickness = l.thickness;
        if (l.kind == coating_layer_kind::fixed_index) {
            // Only the first entry of the index data is taken; without data the layer gets n = 1
            // and k = 0.
            r.n = l.data_n.empty() ? 1.0 : l.data_n[0];
            r.k = l.data_k.empty() ? 0.0 : l.data_k[0];
        } else {
            std::snprintf(r.material, sizeof r.material, "%s",
                          library_name(l.material, film_material_name_length).c_str());
        }
    }
}

// Both conditions are needed: the flag marks an open editing session, and the rows guarantee that
// there is something to index.
bool editing() { return flag_test(coating_editor_flag) && !coating_editor.rows.empty(); }

void close_editor() { coating_editor_free(); }

bool material_exists(const std::string& name) { return coating_editor_material_exists(name); }

}  // namespace

coating_editor_row coating_editor_empty_row()
{
    coating_editor_row r;
    // An unset material is ten blanks and a terminator, the padded form that
    // coating_editor_row::empty compares with.
    std::memset(r.material, ' ', 10);
    r.material[10] = 0;
    return r;
}

// Only lengthens the vector, filling in blank rows. Running out of memory is reported as false and
// leaves the existing rows as they were. References to rows taken earlier may no longer hold after
// a call.
bool coating_editor_grow(size_t n)
{
    try {
        if (coating_editor.rows.size() < n) coating_editor.rows.resize(n, empty_row());
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Resets the settings and the layer position but neither the name nor the rows, which the caller
// has to prepare.
void coating_editor_defaults()
{
    coating_editor.thickness_convention = thickness_convention::quarter_waves;
    coating_editor.layer_order = layer_order::incidence_to_substrate;
    const double w = preference_double(pref_default_wavelength, 0);
    // A preference that is zero or negative is replaced by 0.58756.
    coating_editor.reference_wavelength = w > 0 ? w : 0.58756;
    coating_editor.current_layer = 0;
    coating_editor.layer_count = 1;
}

// Empty rows are what makes editing and coating_editor_savable answer false afterwards; the name
// goes back to 32 blanks, which counts as no name.
void coating_editor_free()
{
    coating_editor.rows.clear();
    coating_editor.rows.shrink_to_fit();
    coating_editor.layer_count = 0;
    coating_editor.current_layer = 0;
    std::memset(coating_editor.name, ' ', 32);
    coating_editor.name[32] = 0;
}

// Opens the library anew for each question, so materials saved in the meantime are seen. A library
// that cannot be opened counts as not holding the material.
bool coating_editor_material_exists(const std::string& name)
{
    std::FILE* f = std::fopen(coating_library_path(film_material_file_name).c_str(), "r");
    if (!f) return false;
    const int m = find_film_material(name.c_str(), f);
    std::fclose(f);
    return m > 0;
}

// Needs rows, a name that is not blank and some content in the first layer; later layers are not
// looked at. A fixed index layer must have n other than 0, while a material layer passes with
// either a material name or such an n.
bool coating_editor_savable()
{
    if (coating_editor.rows.empty() ||
        library_name(coating_editor.name, coating_record_name_length) ==
            std::string(coating_record_name_length, ' '))
        return false;
    const coating_editor_row& first = coating_editor.rows[0];
    if (first.kind == coating_layer_kind::fixed_index) return first.n != 0.0;
    return library_name(first.material, film_material_name_length) !=
               std::string(film_material_name_length, ' ') ||
           first.n != 0.0;
}

// Does not ask coating_editor_savable itself. Mode 1 of save_coating stores the record;
// coating_edit_cmd uses mode 2 to delete one.
int coating_editor_save()
{
    coating_record c;
    coating_editor_record(c);
    return save_coating(1, &c, nullptr);
}

// Name and rows change only after the whole record has been read, so a failed load leaves the
// editor's contents in place. With missing_is_new an absent entry or library returns 0 and changes
// nothing, which lets the caller go on with a new coating.
int coating_editor_load(const char* name, bool missing_is_new)
{
    std::FILE* f = std::fopen(coating_library_path(coating_file_name).c_str(), "r");
    const bool found = f && find_coating(name, f);
    int result = 0;
    if (found) {
        coating_record c;
        if (read_coating_record(f, nullptr, c, false)) {
            set_editor_name(name);
            take_record(c);
        } else {
            result = fail(msg_coating_not_found, name);
        }
    } else if (!missing_is_new) {
        result = msg_coating_not_found;
    }
    if (f) std::fclose(f);
    return result;
}

// Only a material row can be empty: once a fixed index is set the row counts as a layer, even with
// all its numbers at 0.
bool coating_editor_row::empty() const
{
    return kind == coating_layer_kind::material && thickness == 0.0 && n == 0.0 && k == 0.0 &&
           library_name(material, film_material_name_length) == std::string(10, ' ');
}

void coating_editor_record(coating_record& out)
{
    out = coating_record{};
    std::snprintf(out.name, sizeof out.name, "%s", coating_editor.name);
    out.reference_wavelength = coating_editor.reference_wavelength;
    out.thickness_convention = coating_editor.thickness_convention;
    out.layer_order = coating_editor.layer_order;
    // Limited to the rows that exist, so a larger layer_count cannot lead past the end of the
    // vector.
    const int count = std::min<int>(coating_editor.layer_count, coating_editor.rows.size());
    for (int i = 0; i < count; ++i) {
        const coating_editor_row& r = coating_editor.rows[i];
        // Blank rows are left out and the layers behind them move up: with rows 1 and 3 filled and
        // row 2 blank, the record has two layers.
        if (r.empty()) continue;
        coating_layer l;
        l.kind = r.kind;
        l.thickness = r.thickness;
        if (r.kind == coating_layer_kind::fixed_index) {
            l.data_n = {r.n};
            l.data_k = {r.k};
        } else {
            std::snprintf(l.material, sizeof l.material, "%s", r.material);
        }
        out.layers.push_back(std::move(l));
    }
}

// Action 2 deletes a library entry without touching the coating being edited; 0 starts a new
// coating and 1 loads one by name. Any other action does nothing and returns 0.
int coating_edit_cmd()
{
    const int action = arg_int(0);
    const char* typed = arg_text(1);
    if (action == 2) {
        const std::string name = library_name(typed, coating_record_name_length);
        // a library that cannot be rewritten says so; only a missing entry is "not found"
        if (const int r = save_coating(2, nullptr, name.c_str()); r != 0)
            return r == msg_coating_not_found ? fail(msg_coating_not_found, name.c_str()) : r;
        print_message(msg_coating_editor_deleted);
        return 0;
    }
    if (action != 0 && action != 1) return 0;
    set_editor_name(typed);
    // Defaults and blank rows come before the load, so a name that is not in the library starts as
    // a new coating with one blank layer.
    set_defaults();
    coating_editor.rows.clear();
    if (!grow_rows(coating_editor_row_step)) return msg_no_memory;
    const int result = action == 1 ? coating_editor_load(coating_editor.name, true) : 0;
    // The context is pushed only when no session is open. Starting another coating during a
    // session therefore adds no second level, and the single pop in coating_editor_close matches.
    if (!flag_test(coating_editor_flag)) push_call_context(context_letter);
    flag_set(coating_editor_flag);
    print_message(msg_editing, coating_editor.name);
    report_layer(coating_editor.current_layer + 1);
    // A load error is returned although the editor is now open, with the typed name and a blank
    // layer.
    return result;
}

int coating_next_layer_cmd()
{
    if (!editing()) return fail(msg_not_editing);
    // Counted from 0, so it has to stay below the limit: from current_layer 0 the command moves to
    // 1, raises layer_count to at least 2 and reports layer 2.
    const int next = coating_editor.current_layer + 1;
    if (next >= coating_editor_layer_limit)
        return fail(msg_layer_range, coating_editor_layer_limit);
    // The rows must exist before current_layer moves, because coating_editor_set_cmd indexes them
    // without a check of its own.
    if (static_cast<size_t>(next) >= coating_editor.rows.size() &&
        !grow_rows(coating_editor.rows.size() + coating_editor_row_step))
        return msg_no_memory;
    coating_editor.current_layer = next;
    if (coating_editor.layer_count <= next) coating_editor.layer_count = next + 1;
    report_layer(next + 1);
    return 0;
}

int coating_goto_layer_cmd()
{
    if (!editing()) return fail(msg_not_editing);
    const int n = arg_int(0);
    if (n < 1 || n > coating_editor_layer_limit)
        return fail(msg_layer_range, coating_editor_layer_limit);
    // Grows well past the target, so layer n - 1 always has a row and stepping on from it seldom
    // needs memory.
    if (coating_editor.rows.size() <= static_cast<size_t>(n) &&
        !grow_rows(static_cast<size_t>(n) + coating_editor_row_step))
        return msg_no_memory;
    coating_editor.current_layer = n - 1;
    // Jumping from layer 1 to layer 5 makes the count 5. The rows passed over stay blank, and
    // coating_editor_record skips them unless they are filled in.
    if (coating_editor.layer_count <= n - 1) coating_editor.layer_count = n;
    report_layer(n);
    return 0;
}

int coating_editor_set_cmd()
{
    // One function serves all seven setting commands and tells them apart by the number being
    // dispatched.
    const int command = dispatcher.current_command;
    if (command < set_name || command > set_material) return 0;
    if (!editing()) return fail(msg_not_editing);
    // In range because the layer commands grow the rows before they change current_layer.
    coating_editor_row& row = coating_editor.rows[coating_editor.current_layer];
    switch (command) {
    case set_name:
        set_editor_name(arg_text(0));
        echo_command_name("%s ", command);
        print_formatted("%s\n", coating_editor.name);
        break;
    case set_convention: {
        const int v = arg_int(0);
        coating_editor.thickness_convention = v;
        echo_command_name("%s ", command);
        print_message(v == 1   ? msg_quarter_waves_coating_library
                      : v == 2 ? msg_micrometres_coating_library
                      : v == 3 ? msg_full_waves_coating_library
                               : msg_optical_thickness);
        print_newline();
        break;
    }
    case set_order: {
        const int v = arg_int(0);
        coating_editor.layer_order = v;
        echo_command_name("%s ", command);
        print_message(v == layer_order::substrate_to_incidence ? msg_substrate_incidence_side
                                                               : msg_incidence_side_substrate);
        print_newline();
        break;
    }
    case set_reference:
        coating_editor.reference_wavelength = arg_real(0);
        echo_command_double("%s ", command, arg_real(0));
        break;
    case set_thickness:
        row.thickness = arg_real(0);
        echo_command_double("%s ", command, arg_real(0));
        break;
    case set_index:
        // Setting an index turns the layer into a fixed index one. A material name already in the
        // row stays there, but coating_editor_record does not copy it for this kind.
        row.kind = coating_layer_kind::fixed_index;
        row.n = arg_real(0);
        row.k = arg_real(1);
        echo_command_name("%s ", command);
        echo_double(row.n);
        echo_double_end(row.k);
        break;
    case set_material: {
        const std::string name = library_name(arg_text(0), film_material_name_length);
        // Checked before the row is touched, so an unknown material leaves the layer as it was.
        if (!material_exists(name)) return fail(msg_material_not_found, name.c_str());
        row.kind = coating_layer_kind::material;
        std::snprintf(row.material, sizeof row.material, "%s", name.c_str());
        echo_command_name("%s ", command);
        print_formatted("%s\n", row.material);
        break;
    }
    default: break;
    }
    return 0;
}

int coating_editor_close()
{
    echo_command_name("%s\n", dispatcher.current_command);
    // The flag is tested before it is cleared, so a close without an open session does not pop a
    // context that belongs to another command.
    if (flag_test(coating_editor_flag)) pop_call_context();
    flag_clear(coating_editor_flag);
    status_message(0);
    int result = 0;
    // The question is put only if there are rows, and the save has to come before close_editor,
    // which clears the rows and the name that the record is built from.
    if (!coating_editor.rows.empty() && library_sheet_ask_save(msg_save_coating_question))
        result = coating_editor_save();
    close_editor();
    return result;
}
