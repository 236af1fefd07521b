/*
 * Runs the spreadsheet in which one film material is edited, loaded, saved and deleted. The window
 * calls film_material_sheet with events; these change the editor state, and film_material_rows
 * then prints the whole sheet again from that state. The rows vector may be longer than the
 * material: row_count says how many rows belong to it, and an empty vector means that no material
 * is open. The library file changes only through save_film_material, on a save, on a delete or
 * when the user agrees to save at closing.
 */
#include "polar/library/film_material_sheet.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "editing/lens_sheet.h"
#include "lens/surface_record.h"
#include "numeric/memory.h"
#include "output/sheet_cells.h"
#include "polar/library/library_sheet_prompts.h"
#include "polar/library/library_sheet_rows.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/result_codes.h"
#include "runtime/service_tables.h"
#include "runtime/text_output.h"
#include "messages/coating_library.h"
#include "messages/polarization.h"
#include "messages/runtime_tables.h"
#include "defs/coating_library.h"

film_material_editor_state film_material_editor;

namespace {

constexpr int help_topic = 1058;
// The question asked before a material that could be saved is closed.
// The prompt of a material name, whose list is the library's material names.
constexpr int material_name_command = cmd::film_material_prompt;

constexpr int cell_button = 0x6000, cell_inactive = 0x8000, cell_text = 0x1800;
constexpr int cell_prompting = 0x4000, cell_row_number = 0x6800;

film_material_editor_state& ed = film_material_editor;

// At least 1, so that the first allocation makes the rows vector non-empty, which is the mark of
// an open material.
std::size_t grow_step() { return static_cast<std::size_t>(std::max(max_wavelengths(), 1)); }

library_sheet_table<film_row> table() { return {ed.rows, ed.row_count, grow_step(), film_row{}}; }

void blank_name()
{
    std::memset(ed.name, ' ', 10);
    ed.name[10] = 0;
}

void set_name(const char* text)
{
    // Names are kept in the library's form, cut or padded to ten characters and in upper case:
    // "sio2" becomes "SIO2" with six blanks. A null text gives a blank name.
    std::snprintf(ed.name, sizeof ed.name, "%s",
                  library_name(text ? text : "", film_material_name_length).c_str());
}

bool name_blank() { return library_name(ed.name, 10) == std::string(10, ' '); }

// A material that a save would write: a name, and a first row with a wavelength and an index.
bool savable()
{
    // Only the first row is tested; rows further down with a zero wavelength or index are dropped
    // when the material is written.
    return !name_blank() && ed.row_count > 0 && ed.rows[0][0] != 0.0 && ed.rows[0][1] != 0.0;
}

int save()
{
    // A copy is passed because writing sorts the rows and drops some; the sheet keeps them as
    // typed. Spare rows beyond row_count are not copied.
    std::vector<film_row> rows(ed.rows.begin(), ed.rows.begin() + ed.row_count);
    return save_film_material(1, ed.name, rows);
}

void clear_rows()
{
    std::fill(ed.rows.begin(), ed.rows.end(), film_row{});
    // One empty row stays, so that there is a row to type into. The storage is kept, since an
    // empty vector would mean a closed sheet.
    ed.row_count = 1;
}

// Reads the named material of the library into the sheet; -9998 with message -2744 when it
// is not there.
int load(const std::string& typed)
{
    const std::string name = library_name(typed.c_str(), film_material_name_length);
    std::FILE* f = std::fopen(coating_library_path(film_material_file_name).c_str(), "r");
    // An unopened file also gives 0 here, so the one test below covers a missing file and a
    // missing material.
    const int m = find_film_material(name.c_str(), f);
    if (m <= 0) {
        if (f) std::fclose(f);
        return fail(msg_material_not_found, typed.c_str());
    }
    // The test leaves at least one spare row after the material. With 12 rows allocated, a step of
    // 12 and m = 12, the vector grows to 24. Growing comes before the name and rows are touched,
    // so a failure keeps the sheet's contents.
    if (ed.rows.size() <= static_cast<std::size_t>(m)) {
        try {
            ed.rows.resize(static_cast<std::size_t>(m) + grow_step());
        } catch (const std::bad_alloc&) {
            std::fclose(f);
            return msg_no_memory;
        }
    }
    set_name(name.c_str());
    // Zeroing first matters for short lines: a value that sscanf does not find stays 0 instead of
    // showing the previous material's.
    std::fill(ed.rows.begin(), ed.rows.end(), film_row{});
    ed.row_count = m;
    library_line line;
    for (int i = 0; i < m && read_library_line(f, line); ++i) {
        film_row& r = ed.rows[static_cast<std::size_t>(i)];
        std::sscanf(line.text.c_str(), "%lg %lg %lg", &r[0], &r[1], &r[2]);
    }
    std::fclose(f);
    return 0;
}

int remove_from_library()
{
    std::string typed;
    if (const int r = library_sheet_prompt_name(material_name_command, typed); r != 0) return r;
    const std::string name = library_name(typed.c_str(), film_material_name_length);
    std::vector<film_row> none;
    // The plain "not found" code is turned into a message with the name; other codes pass through.
    // The material shown in the sheet is not changed by the deletion.
    if (const int r = save_film_material(2, name.c_str(), none); r != 0)
        return r == msg_material_not_found ? fail(msg_material_not_found, name.c_str()) : r;
    return 0;
}

bool valid_row(int row) { return row >= 0 && row < ed.row_count; }

int activated(const sheet_event& e, int item)
{
    switch (item) {
    case film_material_item::save: return save();
    case film_material_item::load: {
        std::string typed;
        if (const int r = library_sheet_prompt_name(material_name_command, typed); r != 0) return r;
        return load(typed);
    }
    case film_material_item::fresh:
        // Starts an empty material at once, without a question and without touching the library.
        blank_name();
        clear_rows();
        return 0;
    case film_material_item::remove: return remove_from_library();
    case film_material_item::wavelength: {
        if (!valid_row(e.first_row)) return 0;
        double w = 0;
        film_row& r = ed.rows[static_cast<std::size_t>(e.first_row)];
        // The cell changes only when the chooser reports a choice.
        if (library_sheet_choose_wavelength(r[0], &w)) r[0] = w;
        return 0;
    }
    default: return 0;
    }
}

double* row_value(int item, int row)
{
    // The item codes from wavelength to extinction must be consecutive, as their distance from
    // wavelength is the column: wavelength gives 0, index 1, extinction 2. Rows outside row_count
    // give null.
    if (!valid_row(row) || item < film_material_item::wavelength ||
        item > film_material_item::extinction)
        return nullptr;
    return &ed.rows[static_cast<std::size_t>(row)][item - film_material_item::wavelength];
}

void value_entered(const sheet_event& e, int item)
{
    if (item == film_material_item::name) {
        if (e.value_kind == VALUE_TEXT) set_name(e.value.text);
        return;
    }
    double* x = row_value(item, e.first_row);
    if (!x) return;
    // A value that is neither integer nor double becomes NAN, which the finite test below rejects
    // together with infinities, so the cell keeps its old number.
    const double v = e.value_kind == VALUE_INT      ? e.value.i
                     : e.value_kind == VALUE_DOUBLE ? e.value.d
                                                    : NAN;
    if (std::isfinite(v)) *x = v;
}

int open_sheet()
{
    // A fill event for a sheet that already has rows skips this block and shows the current edits
    // again.
    if (ed.rows.empty()) {
        try {
            ed.rows.assign(grow_step(), film_row{});
        } catch (const std::bad_alloc&) {
            return msg_no_memory;
        }
        blank_name();
        ed.row_count = 1;
    }
    if (ed.clip.empty()) flag_clear(flag::row_clipboard_filled);
    else flag_set(flag::row_clipboard_filled);
    flag_set(film_material_sheet_flag);
    call_if(lens_sheet_service.set_columns, 3);
    film_material_rows();
    return call_or(lens_sheet_service.end_output_block, 0);
}

int close_sheet(int sub_code)
{
    // A covered sheet keeps its state, so the edits are there when it is filled again.
    if (sub_code == SHEET_COVERED) return 0;
    // The question comes only on a real close with something to save. A failed save is reported
    // and the closing goes on.
    if (sub_code == SHEET_CLOSED && !ed.rows.empty() && savable() &&
        library_sheet_ask_save(msg_save_material_question))
        if (const int r = save(); r != 0) report_error(r);
    flag_clear(film_material_sheet_flag);
    // The whole state is replaced, copied rows included. The emptied rows vector makes later cell
    // events return early.
    ed = film_material_editor_state{};
    blank_name();
    status_message(0);
    return 0;
}

void button(int item, int message, bool active)
{
    // The item code shares one word with the bits for the kind of cell, and the attribute is set
    // before the text it applies to.
    set_line_attribute((active ? cell_button : cell_inactive) | item, 0);
    print_message(message);
}

}  // namespace

void film_material_rows()
{
    set_sheet_context(-help_topic, msg_film_material_sheet_title);
    button(film_material_item::save, msg_film_material_sheet_save, savable());
    print_blanks(1);
    button(film_material_item::load, msg_film_material_sheet_load, true);
    print_blanks(1);
    button(film_material_item::fresh, msg_film_material_sheet_new, true);
    print_blanks(1);
    button(film_material_item::remove, msg_film_material_sheet_delete, true);
    print_text("@\n");
    print_message(msg_film_material_sheet_name);
    set_line_attribute(cell_text | 0x64, 0);
    print_padded(ed.name, 10, 0);
    print_message(msg_name_after);
    print_text("@\n");
    print_message(msg_film_material_sheet_heading);
    for (int i = 0; i < ed.row_count; ++i) {
        const film_row& r = ed.rows[static_cast<std::size_t>(i)];
        print_blanks(5);
        // The attribute carries the row counted from 0, as row_value uses it, while the number
        // shown starts at 1.
        set_line_attribute(cell_row_number, i);
        print_formatted(" %2d ", i + 1);
        print_blanks(5);
        set_line_attribute(cell_prompting | film_material_item::wavelength, i);
        print_real(r[0]);
        print_blanks(5);
        set_line_attribute(film_material_item::index, i);
        print_real(r[1]);
        print_blanks(5);
        set_line_attribute(film_material_item::extinction, i);
        print_real(r[2]);
        print_newline();
    }
}

int film_material_editor_cmd()
{
    if (const int r = call_or_not_available(lens_sheet_service.begin, "the spreadsheet window",
                                            film_material_sheet, 9, 1);
        r != 0)
        return r;
    call_if(lens_sheet_service.set_flag);
    status_message(msg_film_material_sheet_status);
    return 0;
}

int film_material_sheet(sheet_event* event)
{
    sheet_event& e = *event;
    const int item = e.item_code & SHEET_ITEM_MASK;
    // These events are handled before the test for an open material: filling is what creates one,
    // and closing must clear the sheet flag even without one.
    switch (e.event_code) {
    case SHEET_FILL: return open_sheet();
    case SHEET_CLOSE_REQUEST: return 1;
    case SHEET_CLOSE: return close_sheet(e.sub_code);
    case SHEET_COMMAND_LINE: return execute_command_string(e.value.text, 0);
    default: break;
    }
    if (ed.rows.empty()) return 0;  // no material is open
    int r = 0;
    switch (e.event_code) {
    case SHEET_CELL_CURRENT: {
        char* out = sheet_event_text(event);
        if (!out) return 0;
        if (item == film_material_item::name) std::snprintf(out, SHEET_TEXT_MAX + 1, "%s", ed.name);
        else if (const double* x = row_value(item, e.first_row))
            std::snprintf(out, SHEET_TEXT_MAX + 1, "%s", format_real(*x, 2, 0));
        return 0;
    }
    case SHEET_VALUE_CHANGED: value_entered(e, item); break;
    case SHEET_HAND_BACK: r = activated(e, item); break;
    default: {
        library_sheet_table<film_row> t = table();
        r = library_rows_event(t, e, ed.clip);
        // Returned before the refill, as an event that is not handled here changed nothing to
        // print.
        if (r == 1) return 0;  // no event of this sheet
        if (!ed.clip.empty()) flag_set(flag::row_clipboard_filled);
        break;
    }
    }
    // A failed or cancelled action returns its code without printing the sheet again.
    if (r != 0) return r;
    return library_sheet_refill(film_material_rows);
}
