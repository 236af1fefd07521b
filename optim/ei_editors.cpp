// The entrance (EI) and exit (XI) interferogram editors of a field point: the file, scale,
// radius, centre, mirror and rotation of the record, and a button that deletes it. The
// editor opens on the field point the sheet's EI/XI button named; a record made for the
// editor and never given a file goes again when the editor closes.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "lens/lens_data.h"
#include "lens/optimisation_services.h"
#include "lens/update.h"
#include "numeric/memory.h"
#include "optim/ei_data.h"
#include "optim/field_point_sheet.h"
#include "optim/opt_sheet_frame.h"
#include "optim/opt_tables.h"
#include "runtime/arguments.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/messages.h"
#include "runtime/service_tables.h"
#include "runtime/text_output.h"
#include "runtime/result_codes.h"
#include "messages/optimisation_sheets.h"
#include "messages/runtime_tables.h"
#include "messages/special_sheets.h"

namespace {

// A typed radius below this in magnitude counts as zero.
constexpr double tiny = 1e-40;
constexpr int file_columns = 80;
constexpr int help_topic = 1069;

// What one editor keeps between sheet events. had_record is set while the sheet is filled and read
// when it closes, so the state has to outlive a single callback.
struct editor_state {
    bool exit;
    opt_sheet_checkpoint checkpoint;
    int head_message;
    bool had_record = false;  // the field point had this record when the editor opened
};
// Index 0 serves the entrance side and index 1 the exit side; the two callbacks at the end of the
// file rely on this order.
editor_state editors[2] = {{false, {-1546}, msg_entrance_interferogram_data},
                           {true, {-1547}, msg_exit_interferogram_data}};

// edited_field_point counts from 0, so with fptmax 3 the values 0, 1 and 2 pass. Code that indexes
// the field point's records checks this first.
bool point_valid()
{
    return field_point_table && edited_field_point >= 0 && edited_field_point < fptmax;
}

// Null means either no valid field point or a field point without this record; callers treat both
// alike.
ei_data_record* record_of(const editor_state& s)
{
    return point_valid() ? ei_record_of(edited_field_point, s.exit) : nullptr;
}

void print_number(int code, int ro, double value)
{
    set_line_attribute(code | ro, 0);
    print_real(value);
}

// Without a record the sheet ends after the file cell. With a record that has no file yet, the
// remaining rows are printed greyed, so a file has to be read before the other values can be
// edited.
void print_rows(const editor_state& s)
{
    const ei_data_record* r = record_of(s);
    set_sheet_context(-help_topic, msg_interferogram);
    print_message(msg_ei_editors_field_point);
    print_int(edited_field_point + 1);
    print_message(s.head_message);
    print_text("@\n@\n");
    print_message(msg_file);
    print_newline();
    const bool named = r && r->file_name[0];
    set_line_attribute(int(CELL_CLICK_TEXT) | int(ei_code::file), 0);
    print_text_plain(ei_file_cell_text(named ? r->file_name : "").c_str());
    print_text("@\n");
    if (!r) return;
    // This flag is or-ed into the attribute code of every cell below, the delete button included.
    const int ro = named ? 0 : SHEET_GREYED;
    print_message(msg_scale_its);
    print_number(ei_code::scale, ro, r->its);
    print_text("@\n");
    print_message(msg_ei_editors_radius);
    print_number(ei_code::radius, ro, r->itr);
    print_message(msg_centre);
    print_number(ei_code::x_offset, ro, r->itx);
    print_message(msg_y_centre);
    print_number(ei_code::y_offset, ro, r->ity);
    print_text("@\n");
    print_message(msg_mode);
    for (int m = 0; m < 3; m++) {
        if (m > 0) print_blanks(2);
        // The three label messages are numbered downwards, so choice m takes mirror_labels - m.
        print_choice_item(ei_code::mirror | ro, m, r->itm == m, ei_msg::mirror_labels - m);
    }
    print_text("@\n");
    print_message(msg_rotation_degrees);
    print_number(ei_code::rotation, ro, r->ita);
    print_text("@\n@\n");
    set_line_attribute(int(CELL_BUTTON) | int(ei_cell::remove) | ro, 0);
    print_message(msg_delete_interferogram);
    print_text("@\n");
}

// The prompt is found by its symbol name at run time; -1 tells read_file that no such symbol is
// defined.
int file_symbol()
{
    for (int n = 2; n < symbol_count(); ++n)
        if (const char* s = symbol_name(n); s && std::strcmp(s, "le_int_file") == 0) return n;
    return -1;
}

// Reads a file named by the user (typed into the cell, or asked for after a click).
int read_file(const editor_state& s, const char* typed)
{
    // A null pointer means that the user clicked and has to be asked. An empty string is a typed
    // answer and goes on to ei_file_read as an empty name.
    std::string name = typed ? typed : "";
    if (!typed) {
        const int symbol = file_symbol();
        if (symbol < 0) return not_available("The interferogram file prompt");
        value_record answer{};
        char text[ARGUMENT_TEXT_SIZE] = "";
        if (const int r = prompt_argument(symbol, answer, text); r != 0) return r;
        name = answer.kind == value_kind::text && answer.pointer
                   ? static_cast<const char*>(answer.pointer)
                   : text;
    }
    return ei_file_read(edited_field_point, s.exit, name.c_str());
}

// Gives the current cell its editable text. The file cell gets the whole stored name here, whereas
// print_rows shows the shortened and padded one.
void format_cell(const editor_state& s, sheet_event* e)
{
    const ei_data_record* r = record_of(s);
    if (!r) return;
    switch (e->item_code & SHEET_ITEM_MASK) {
    case ei_code::file: opt_sheet_cell_text(e, r->file_name); break;
    case ei_code::scale: opt_sheet_cell_text(e, format_real(r->its, 2, 0)); break;
    case ei_code::rotation: opt_sheet_cell_text(e, format_real(r->ita, 2, 0)); break;
    case ei_code::radius: opt_sheet_cell_text(e, format_real(r->itr, 2, 0)); break;
    case ei_code::x_offset: opt_sheet_cell_text(e, format_real(r->itx, 2, 0)); break;
    case ei_code::y_offset: opt_sheet_cell_text(e, format_real(r->ity, 2, 0)); break;
    default: break;
    }
}

// Only reading a file can return an error. A number that is not finite or lies outside its range
// is dropped without a message, and the redraw after it shows the old value again.
int value_entered(const editor_state& s, const sheet_event& e)
{
    const int code = e.item_code & SHEET_ITEM_MASK;
    if (code == ei_code::file)
        return read_file(s, e.value_kind == VALUE_TEXT && e.value.text ? e.value.text : "");
    ei_data_record* r = record_of(s);
    if (!r) return 0;
    const double v = opt_sheet_value(e);
    if (!std::isfinite(v)) return 0;
    switch (code) {
    case ei_code::scale: r->its = v; break;
    case ei_code::rotation:
        // The limits themselves are allowed: -180 and 180 are stored, 200 leaves the old angle.
        if (std::fabs(v) <= 180.0) r->ita = v;
        break;
    case ei_code::radius:
        // Zero is replaced at once by the pupil radius, so the record holds the actual number. A
        // negative radius changes nothing.
        if (std::fabs(v) < tiny) r->itr = ei_pupil_radius(s.exit);
        else if (v > 0.0) r->itr = v;
        break;
    case ei_code::x_offset: r->itx = v; break;
    case ei_code::y_offset: r->ity = v; break;
    default: break;
    }
    return 0;
}

// Events that may have changed data leave the switch by break and go through the lens update and a
// redraw; the others return directly. An error skips the redraw.
int callback(editor_state& s, sheet_event* e)
{
    if (!e) return 0;
    int result = 0;
    switch (e->event_code) {
    case SHEET_FILL:
        if (opt_checkpoint_open(s.checkpoint) && point_valid()) {
            // The reference is to the field point's own slot, so assigning the new record attaches
            // it there.
            ei_data_record*& r = ei_record_of(edited_field_point, s.exit);
            s.had_record = r != nullptr;
            // The rows need a record to show their values, so an empty one is made for the time
            // the editor is open.
            if (!r && !(r = ei_record_new())) return msg_no_memory;
        }
        print_rows(s);
        return call_or(opt_sheet_service.end_output_block, 0);
    case SHEET_CLOSE_REQUEST: return opt_checkpoint_unchanged(s.checkpoint);
    case SHEET_CLOSE:
        // A sheet that is merely covered keeps its record, even one without a file.
        if (e->sub_code != SHEET_COVERED && point_valid()) {
            ei_data_record*& r = ei_record_of(edited_field_point, s.exit);
            if (!s.had_record && r && !r->file_name[0]) field_point_record_free(r);
        }
        opt_checkpoint_close(s.checkpoint, e->sub_code);
        return 0;
    case SHEET_CELL_CURRENT: format_cell(s, e); return 0;
    case SHEET_HAND_BACK: {
        const int code = e->item_code & SHEET_ITEM_MASK;
        if (code == ei_cell::remove) {
            if (point_valid()) field_point_record_free(ei_record_of(edited_field_point, s.exit));
            call_if(opt_sheet_service.close);
            // Returning here avoids the redraw, which would print rows for a sheet that has just
            // been closed.
            return 0;
        }
        if (code == ei_code::mirror) {
            if (ei_data_record* r = record_of(s)) {
                const int m = e->value_kind == VALUE_INT ? e->value.i : 0;
                // Any value other than 1 or 2, or one that is not an integer, selects choice 0.
                r->itm = m == 1 || m == 2 ? m : 0;
            }
        } else if (code == ei_code::file) {
            result = read_file(s, nullptr);
        }
        break;
    }
    case SHEET_VALUE_CHANGED: result = value_entered(s, *e); break;
    case SHEET_COMMAND_LINE:
        result = execute_command_string(e->value.text ? e->value.text : "", 1);
        // When refresh_word gives 0 the sheet is not redrawn after the command. An empty service
        // entry counts as 1, so the redraw then goes ahead.
        if (call_or(opt_sheet_service.refresh_word, 1) == 0) return result;
        break;
    default: return 0;
    }
    if (result != 0) return result;
    // The lens is brought up to date before the rows are printed, so a failing update leaves the
    // sheet as it was.
    if (const int u = lens_update(nullptr); u != 0) {
        return fail(u, lens.update_surface);
    }
    call_if(opt_sheet_service.end_spreadsheet);
    print_rows(s);
    return call_or(opt_sheet_service.end_output_block, 0);
}

}  // namespace

// The result always has exactly 80 characters. A longer name first loses its directories, and if
// it is still too long it is cut to 77 characters plus three dots. A path of 90 characters ending
// in a 20-character file name becomes that name and 60 blanks.
std::string ei_file_cell_text(const char* name)
{
    std::string n = name ? name : "";
    if (static_cast<int>(n.size()) > file_columns) {
        const size_t cut = n.find_last_of("/\\");
        if (cut != std::string::npos) n = n.substr(cut + 1);
        if (static_cast<int>(n.size()) > file_columns) n = n.substr(0, file_columns - 3) + "...";
    }
    n.resize(file_columns, ' ');
    return n;
}

int ei_data_sheet_callback(sheet_event* e) { return callback(editors[0], e); }
int xi_data_sheet_callback(sheet_event* e) { return callback(editors[1], e); }
