// The element drawing spreadsheets: the element sheet (record and material of one element),
// the surface sheet (one side record) and the lens-wide defaults sheet, each edited under a
// lens snapshot that Cancel restores; OK on the element sheet draws the element.
#include "editing/element_sheets.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "editing/lens_sheet.h"
#include "lens/lens_data.h"
#include "lens/lens_file_services.h"
#include "lens/surface_extras.h"
#include "lens/surface_record.h"
#include "lens/update.h"
#include "runtime/arguments.h"
#include "runtime/command_args.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/lists.h"
#include "runtime/messages.h"
#include "runtime/result_codes.h"
#include "runtime/service_tables.h"
#include "runtime/text_output.h"
#include "runtime/value_integer.h"
#include "messages/element_drawing.h"
#include "defs/element_drawing.h"

// Runs three spreadsheets over one element's drawing record and the lens-wide defaults block. Each
// has a callback that turns window events into work: fill prints the rows, a typed value or a list
// choice is written to the data and the rows are reprinted, and close settles the snapshot. The
// element sheet must open first, because the surface sheet takes its surface, side and
// lens-computed values from the shared state here; the defaults sheet also opens alone. Cell codes
// tie the parts together: the code printed with a cell is the one its later events carry, so
// printing, storing and text functions must agree on it.
element_sheet_state element_sheet;

namespace {

// Or-ed into a cell code when the cell is printed; the event functions strip such bits with
// SHEET_ITEM_MASK before they compare codes.
constexpr int greyed = SHEET_GREYED;
constexpr int list_cell = CELL_BUTTON;  // a cell that offers a list of choices, or a button

// Cells of the element sheet.
enum : int {
    cell_date = 1,
    cell_title = 2,
    cell_part = 3,
    cell_diameter = 4,
    cell_tol_plus = 5,
    cell_stress = 6,
    cell_bubble_count = 7,
    cell_bubble_size = 8,
    cell_inhomogeneity = 9,
    cell_striae = 10,
    // The codes 11 and 12 also serve as the side number: element_choice stores the clicked code in
    // element_sheet.side, and the side functions compare it with literal 11 and 12. Renumbering
    // these two cells means changing those comparisons too.
    cell_left = 11,
    cell_right = 12,
    cell_scale = 14,
    cell_setting1 = 15,
    cell_setting2 = 16,
    cell_delete = 17,
    cell_tol_minus = 18,
    cell_defaults = 19,
    cell_datum = 20,
};
// Cells of the surface sheet.
enum : int {
    // Numbering carries on from the element sheet, so a code belongs to a single sheet.
    cell_chamfer_min = 21,
    cell_chamfer_max = 22,
    cell_test = 24,
    cell_setting5 = 25,
    cell_setting3 = 26,
    cell_setting4 = 27,
    cell_coating = 28,
    cell_laser = 29,
    cell_rotational = 30,
    cell_rms_t = 31,
    cell_rms_i = 32,
    cell_rms_a = 33,
    cell_imperfection_count = 34,
    cell_imperfection_size = 35,
    cell_coating_count = 36,
    cell_coating_size = 37,
    cell_scratch_count = 38,
    cell_scratch_size = 39,
    cell_edge_chip = 40,
};
// Cells of the defaults sheet: the six reals, the six integers, the three bytes, two texts.
enum : int {
    // Each group must stay contiguous, since the array index is the cell code minus the group's
    // first code: cell 43 is real 2 and cell 51 is integer 4.
    cell_default_real = 41,     // 41..46: D1..D6
    cell_default_int = 47,      // 47..52: I1..I6
    cell_default_byte = 53,     // 53..55: B1..B3
    cell_default_coating = 56,  // T1
    cell_default_laser = 57,    // T2
};

// Indexed by a scale code from 0, no scale, to 5. The printing code bounds the index before it
// reads the table.
const char* const scale_texts[6] = {"  -  ", " 0.5 ", "  1  ", "  2  ", "  5  ", " 10  "};

template <std::size_t N>
void store_text(char (&field)[N], const char* text, std::size_t limit)
{
    // The shortest of the text, the limit and the room in the field wins, so the terminator fits.
    // A 40-character title with limit 35 keeps its first 35 characters, and a null text stores an
    // empty string.
    const std::size_t n = std::min({std::strlen(text ? text : ""), limit, N - 1});
    std::memcpy(field, text ? text : "", n);
    field[n] = '\0';
}

// Clamping comes before the cast because converting an out-of-range double to an unsigned integer
// is undefined. 70000 becomes 65535, -3 becomes 0, and 2.9 is cut to 2.
uint16_t u16(double v) { return static_cast<uint16_t>(std::clamp(v, 0.0, 65535.0)); }
// Same rule for byte fields: 300 becomes 255.
uint8_t u8(double v) { return static_cast<uint8_t>(std::clamp(v, 0.0, 255.0)); }

element_drawing_record* record()
{
    // Looked up on each call instead of being kept, so that after the delete button has freed the
    // record the callers get null and stop, not an old pointer.
    const int n = element_sheet.surface;
    return surface_index_valid(n) ? surfaces[n].element_drawing : nullptr;
}

bool reflective()
{
    // Kinds 2 and 3 both count as reflective, and one such side is enough.
    return element_sheet.data.left.kind >= 2 || element_sheet.data.right.kind >= 2;
}
int element_kind()
{
    const element_data& d = element_sheet.data;
    // Kind 3 on either side takes precedence over kind 2. Cemented sides do not matter here: left
    // 1 and right 0 give 0.
    return d.right.kind == 3 || d.left.kind == 3 ? 3 : reflective() ? 2 : 0;
}

// A wavelength in nm with two decimals, trailing zeros dropped ("632.8", "1000").
std::string wavelength_text(double nm)
{
    char buf[32];
    // The fixed two decimals guarantee a point, which stops the stripping of zeros: 1000 goes from
    // "1000.00" to "1000." and then "1000". Without the point the zeros of the number itself would
    // be lost.
    std::snprintf(buf, sizeof buf, "%.2f", nm);
    std::string t = buf;
    while (!t.empty() && t.back() == '0') t.pop_back();
    if (!t.empty() && t.back() == '.') t.pop_back();
    return t;
}

void real_cell(int code, double v)
{
    // The code may already carry the greyed or list bits; they pass through unchanged.
    set_line_attribute(code, 0);
    print_formatted(" %s ", format_real(v, 2, 0));
}

void int_cell(int code, const char* format, int v)
{
    set_line_attribute(code, 0);
    print_formatted(format, v);
}

void text_cell(int code, const char* text, int width)
{
    // CELL_TEXT marks the cell as one that takes text. The width only pads the printout; the
    // length that can be stored is set by the store_text call for the same cell, and the two
    // numbers are kept equal.
    set_line_attribute(CELL_TEXT | code, 0);
    print_padded(text, width, 0);
}

void button(int code, int message)
{
    set_line_attribute(list_cell | code, 0);
    print_message(message);
}

void class_cell(int code, int v)
{
    // A class of 0 means none given and shows as a dash.
    set_line_attribute(list_cell | code, 0);
    if (v) print_formatted(" %d ", v);
    else print_text(" - ");
}

// The list of argument k of the prompt command, with the current value as its default;
// 0 with the chosen value, or the prompt's result (-9999 cancelled).
int choose(int k, double current, double* out)
{
    // The list number doubles as the argument's position in the prompt command, so the
    // element_list constants must follow that command's argument order.
    const int symbol = command_arg_symbol(element_prompt_command, k);
    value_record v{};
    // Only the size list holds real values. Passed as an integer, a size of 0.16 would become 0.
    if (k == element_list_size) {
        v.kind = value_kind::real;
        v.real_value = current;
    } else {
        v.kind = value_kind::integer;
        v.int_value = int(current);
    }
    // The default has to be set before the prompt runs, so that the list opens on the value now in
    // the record.
    argument_set_default(symbol, v);
    char text[ARGUMENT_TEXT_SIZE] = {};
    // On a nonzero result *out is left alone, so a cancelled list cannot change the caller's
    // value.
    if (const int r = prompt_argument(symbol, v, text); r != 0) return r;
    *out = v.kind == value_kind::real ? v.real_value : value_integer(v);
    return 0;
}

double event_number(const sheet_event& e)
{
    // Events with text or no value give 0. The value functions call this before they know the
    // cell, so it has to accept text events as well.
    return e.value_kind == VALUE_INT ? e.value.i : e.value_kind == VALUE_DOUBLE ? e.value.d : 0.0;
}

const char* event_text(const sheet_event& e)
{
    // Never null, so the result can go straight to store_text or to the command interpreter.
    return e.value_kind == VALUE_TEXT && e.value.text ? e.value.text : "";
}

void format_cell_text(sheet_event* e, double v, bool integer)
{
    char* out = sheet_event_text(e);
    // An event without a text buffer is skipped.
    if (!out) return;
    if (integer) std::snprintf(out, 256, "%d", int(v));
    else std::snprintf(out, 256, "%s", format_real(v, 2, 0));
}

void format_cell_string(sheet_event* e, const char* text)
{
    // Longer text is cut at 255 characters and still terminated.
    if (char* out = sheet_event_text(e)) std::snprintf(out, 256, "%s", text);
}

// Closing a sheet: set aside under a nested sheet, or its snapshot restored (Cancel) or
// dropped. True when the sheet really closed.
bool close_sheet(const sheet_event& e, bool& aside, int snapshot)
{
    // A covered sheet will come back, so its snapshot must survive. The flag is written on every
    // close and tells the next opening whether a snapshot is still held.
    aside = e.sub_code == SHEET_COVERED;
    if (aside) return false;
    // The last argument is 1 to put the saved lens back and 0 to discard the snapshot and keep the
    // edits.
    call_if(lens_file_service.snapshot_restore, snapshot,
            e.sub_code == SHEET_CLOSE_ABANDONED ? 1 : 0);
    return true;
}

void open_snapshot(bool aside, int snapshot)
{
    // A sheet returning from under a nested one keeps its first snapshot. Saving again would
    // capture edits already made, and Cancel could no longer undo them.
    if (!aside) call_if(lens_file_service.snapshot_save, snapshot);
}

int reprint(void (*rows)())
{
    // The old rows are ended before new ones are printed. The fill events have no earlier rows to
    // end and so do not go through this function.
    call_if(lens_sheet_service.end_spreadsheet);
    rows();
    return call_or(lens_sheet_service.end_output_block, 0);
}

int typed_command(const sheet_event& e, void (*rows)())
{
    // A failing command returns its code without a reprint. After a successful one the rows are
    // printed again, because the command may have changed what they show.
    if (const int r = execute_command_string(event_text(e), 0); r != 0) return r;
    return reprint(rows);
}

// ---- element sheet ----

void element_rows()
{
    const element_drawing_record* r = record();
    if (!r) return;
    const element_data& d = element_sheet.data;
    // Read once for the whole sheet: kind picks the heading and the greyed surface button, while
    // reflective() decides whether the material cells are greyed.
    const int kind = element_kind();
    const int grey_material = reflective() ? greyed : 0;
    set_sheet_context(0, msg_element_drawing);
    // 1: the surfaces and the thickness
    if (kind >= 2) print_formatted("Reflective Element Surface %d", d.left.surface);
    else print_formatted("Element Surfaces %d - %d@", d.left.surface, d.right.surface);
    print_message(msg_thickness_label);
    // format_real keeps one buffer: each number is copied before the next is formatted
    const std::string thickness = format_real(d.centre_thickness, 2, 0);
    print_formatted("%s  +/- %s\n", thickness.c_str(), format_real(d.thickness_tol, 2, 0));
    // 2: the material, the part number
    {
        print_message(msg_material);
        char buf[160];
        // A wavelength with a known spectral letter is named by that letter; any other is written
        // out, so that 1000 nm without a letter would read "n(1000 nm)".
        if (const char* letter = spectral_line_letter(d.wavelength_nm)) {
            std::snprintf(buf, sizeof buf, "%s  n %s %.6f +/- %.6f", d.glass_text, letter, d.index,
                          d.index_tol);
        } else {
            std::snprintf(buf, sizeof buf, "%s  n(%s nm) %.6f +/- %.6f", d.glass_text,
                          wavelength_text(d.wavelength_nm).c_str(), d.index, d.index_tol);
        }
        print_text_plain(buf);
        print_text("   Part ");
        text_cell(cell_part, r->part_number, 15);
        print_newline();
    }
    // 3: the title and the datum axis
    print_message(msg_title_label);
    text_cell(cell_title, r->title, 35);
    print_text(" Datum Axis ");
    set_line_attribute(list_cell | cell_datum, 0);
    // Fixed to 14 characters so that the cell keeps its width whichever of the three texts is
    // shown.
    print_formatted(" %-14s", r->datum_axis == 1   ? "Left surface"
                              : r->datum_axis == 2 ? "Right surface"
                                                   : "None");
    print_newline();
    // 4: the diameter and its tolerances
    print_message(msg_diameter_label);
    real_cell(cell_diameter, r->diameter);
    print_text("   + ");
    real_cell(cell_tol_plus, r->diameter_tol_plus);
    print_text("   - ");
    real_cell(cell_tol_minus, r->diameter_tol_minus);
    print_newline();
    // 5: the scale and the date
    print_message(msg_scale);
    set_line_attribute(list_cell | cell_scale, 0);
    // Codes above 5 show the last text instead of reading past the table.
    print_text(scale_texts[std::min<int>(r->scale_code, 5)]);
    print_text("   Date ");
    text_cell(cell_date, r->date, 15);
    print_newline();
    // 6: the two settings, greyed without a scale
    const int grey_scale = r->scale_code == 0 ? greyed : 0;
    print_message(msg_920);
    print_message(msg_setting_1);
    // Greying is part of the code at print time, so choosing a scale frees these cells only
    // through the reprint that follows the choice.
    int_cell(cell_setting1 | grey_scale, "%5d", r->setting1);
    print_message(msg_setting_2);
    int_cell(cell_setting2 | grey_scale, "%5d", r->setting2);
    print_newline();
    // 7 to 9: the material codes, greyed for mirrors
    print_message(msg_0_stress_birefringence);
    // Printed by hand, not with int_cell, because the cell opens a list and shows 0 as a dash.
    set_line_attribute(list_cell | grey_material | cell_stress, 0);
    if (r->stress_birefringence) print_formatted(" %d ", r->stress_birefringence);
    else print_text(" - ");
    print_newline();
    print_message(msg_1_bubbles_inclusions);
    print_message(msg_n);
    int_cell(cell_bubble_count | grey_material, "%5d", r->bubble_count);
    print_message(msg_x);
    set_line_attribute(list_cell | grey_material | cell_bubble_size, 0);
    print_formatted(" %s ", format_real(r->bubble_size, 2, 0));
    print_newline();
    print_message(msg_2_inhomogeneity_striae);
    print_message(msg_classes);
    class_cell(cell_inhomogeneity | grey_material, r->inhomogeneity_class);
    print_message(msg_885);
    class_cell(cell_striae | grey_material, r->striae_class);
    print_text("@\n");
    // 10: the buttons
    button(cell_delete, msg_delete_drawing_element_drawing);
    print_blanks(2);
    // Kind 3 greys this button and kind 2 greys the right one, so a reflective element offers one
    // surface sheet and other elements offer two.
    button(cell_left | (kind == 3 ? greyed : 0), msg_left_surface);
    print_blanks(2);
    button(cell_right | (kind == 2 ? greyed : 0), msg_right_surface);
    print_blanks(2);
    button(cell_defaults, msg_defaults_button);
    print_newline();
}

int element_value(const sheet_event& e)
{
    // A nonzero return is a message code that refuses the value; the callback passes it on and
    // does not reprint.
    element_drawing_record* r = record();
    if (!r) return 0;
    const double v = event_number(e);
    switch (e.item_code & SHEET_ITEM_MASK) {
    // The limits 15 and 35 match the widths at which element_rows prints these texts, so nothing
    // is stored that the sheet would not show.
    case cell_date: store_text(r->date, event_text(e), 15); break;
    case cell_title: store_text(r->title, event_text(e), 35); break;
    case cell_part: store_text(r->part_number, event_text(e), 15); break;
    case cell_diameter: {
        const element_data& d = element_sheet.data;
        // The drawn diameter must cover the clear diameter of both sides. With 20 on the left and
        // 24 on the right, 22 is refused and 24 is accepted; a refused value leaves the record as
        // it was.
        if (v < d.left.clear_diameter || v < d.right.clear_diameter)
            return msg_diameter_below_clear;
        r->diameter = v;
        break;
    }
    case cell_tol_plus: r->diameter_tol_plus = v; break;
    case cell_tol_minus: r->diameter_tol_minus = v; break;
    // Counts and settings are 16-bit fields, so typed numbers are clamped by u16.
    case cell_bubble_count: r->bubble_count = u16(v); break;
    case cell_setting1: r->setting1 = u16(v); break;
    case cell_setting2: r->setting2 = u16(v); break;
    default: break;
    }
    return 0;
}

int element_choice(const sheet_event& e)
{
    element_drawing_record* r = record();
    if (!r) return 0;
    // The buttons are handled in the switch; cells that open a list fall through to the table
    // below it.
    const int cell = e.item_code & SHEET_ITEM_MASK;
    switch (cell) {
    case cell_defaults: return drawing_settings_sheet_open();
    case cell_left:
    case cell_right:
        // Must be set before the surface sheet begins, since that sheet finds out which side to
        // show and edit from this field alone.
        element_sheet.side = cell;
        return call_or_not_available(lens_sheet_service.begin, "the spreadsheet window",
                                     drawing_surface_sheet_callback, 18, 0);
    case cell_delete: {
        const std::string surfaces_text = std::to_string(element_sheet.data.left.surface) + " - " +
                                          std::to_string(element_sheet.data.right.surface);
        // Any nonzero answer keeps the record and says so.
        if (ask_question(msg_delete_drawing, surfaces_text) != 0) {
            show_error(msg_nothing_deleted);
            return 0;
        }
        // Freed before the sheet is closed, so that the close event finds no record and does not
        // open a drawing of an element that has just been deleted.
        drawing_record_free(surfaces[element_sheet.surface]);
        call_if(lens_sheet_service.close);
        return 0;
    }
    default: break;
    }
    // Pairs each list cell with its prompt list. A cell not in the table leaves the record
    // untouched.
    struct {
        int cell, list;
    } const lists[] = {{cell_stress, element_list_stress},
                       {cell_bubble_size, element_list_size},
                       {cell_inhomogeneity, element_list_inhomogeneity},
                       {cell_striae, element_list_striae},
                       {cell_scale, element_list_scale},
                       {cell_datum, element_list_datum_axis}};
    for (const auto& l : lists) {
        if (l.cell != cell) continue;
        // The value now stored becomes the list's default. The integer fields widen to double
        // here, so one choose call serves integer and real lists.
        const double current = cell == cell_stress          ? r->stress_birefringence
                               : cell == cell_bubble_size   ? r->bubble_size
                               : cell == cell_inhomogeneity ? r->inhomogeneity_class
                               : cell == cell_striae        ? r->striae_class
                               : cell == cell_scale         ? r->scale_code
                                                            : r->datum_axis;
        double v = current;
        // Cancelling is not an error: -9999 turns into 0 and the field keeps its value. Other
        // codes go back to the window.
        if (const int p = choose(l.list, current, &v); p != 0) return p == -9999 ? 0 : p;
        switch (cell) {
        case cell_stress: r->stress_birefringence = u16(v); break;
        case cell_bubble_size: r->bubble_size = v; break;
        case cell_inhomogeneity: r->inhomogeneity_class = u8(v); break;
        case cell_striae: r->striae_class = u8(v); break;
        // Limited to 5 before the narrowing, so that a stored code always has a text in
        // scale_texts.
        case cell_scale: r->scale_code = u8(std::min(v, 5.0)); break;
        default: r->datum_axis = u8(v); break;
        }
    }
    return 0;
}

void element_cell_text(sheet_event* e)
{
    const element_drawing_record* r = record();
    if (!r) return;
    // Supplies the editable text for cells that are typed into. The cells that open a list are
    // absent because they are not edited as text.
    switch (e->item_code & SHEET_ITEM_MASK) {
    case cell_date: format_cell_string(e, r->date); break;
    case cell_title: format_cell_string(e, r->title); break;
    case cell_part: format_cell_string(e, r->part_number); break;
    case cell_diameter: format_cell_text(e, r->diameter, false); break;
    case cell_tol_plus: format_cell_text(e, r->diameter_tol_plus, false); break;
    case cell_tol_minus: format_cell_text(e, r->diameter_tol_minus, false); break;
    // Counts and settings are formatted as whole numbers, the dimensions above as reals.
    case cell_bubble_count: format_cell_text(e, r->bubble_count, true); break;
    case cell_setting1: format_cell_text(e, r->setting1, true); break;
    case cell_setting2: format_cell_text(e, r->setting2, true); break;
    default: break;
    }
}

// ---- surface sheet ----

void surface_rows()
{
    // Two sources meet on this sheet: s is the editable side record, while sum holds values
    // computed from the lens, which are printed but cannot be changed here.
    const element_drawing_side* s = element_sheet_side_record(element_sheet.side);
    if (!s) return;
    const element_side_summary& sum = element_sheet_summary(element_sheet.side);
    set_sheet_context(0, msg_element_drawing_surface);
    print_formatted("%s Surface %d@\n", element_sheet.side == 11 ? "Left" : "Right", sum.surface);
    print_text("Protective chamfer ");
    real_cell(cell_chamfer_min, s->chamfer_min);
    print_text(" to ");
    real_cell(cell_chamfer_max, s->chamfer_max);
    print_newline();
    print_text("3/ Rotational irregularity ");
    real_cell(cell_rotational, s->rotational_irregularity);
    // Copied because the same statement formats a second number into format_real's single buffer.
    const std::string fringes = format_real(sum.fringes, 2, 0);
    print_formatted("  (fringes %s, irregularity %s)\n", fringes.c_str(),
                    format_real(sum.irregularity, 2, 0));
    print_text("   RMSt ");
    real_cell(cell_rms_t, s->rms_total);
    print_text(" RMSi ");
    real_cell(cell_rms_i, s->rms_irregularity);
    print_text(" RMSa ");
    real_cell(cell_rms_a, s->rms_asymmetric);
    print_text("@\n");
    print_text("5/ Imperfections N ");
    int_cell(cell_imperfection_count, "%5d", s->imperfection_count);
    print_text(" x ");
    // This size and the coating size come from the size list; the scratch and edge chip sizes
    // below are typed freely.
    set_line_attribute(list_cell | cell_imperfection_size, 0);
    print_formatted(" %s \n", format_real(s->imperfection_size, 2, 0));
    print_text("   Coating      C N ");
    int_cell(cell_coating_count, "%5d", s->coating_imperfection_count);
    print_text(" x ");
    set_line_attribute(list_cell | cell_coating_size, 0);
    print_formatted(" %s \n", format_real(s->coating_imperfection_size, 2, 0));
    print_text("   Long scratches L N ");
    int_cell(cell_scratch_count, "%5d", s->long_scratch_count);
    print_text(" x ");
    real_cell(cell_scratch_size, s->long_scratch_size);
    print_newline();
    print_text("   Edge chips E ");
    real_cell(cell_edge_chip, s->edge_chip_size);
    print_text("@\n");
    print_text("Test ");
    set_line_attribute(list_cell | cell_test, 0);
    // The field holds a digit character, not a number: '3' prints as P3, and 0 means no test is
    // given.
    if (s->test_character) print_formatted(" P%c ", s->test_character);
    else print_text(" P  ");
    print_text("  Setting 5 ");
    set_line_attribute(list_cell | cell_setting5, 0);
    print_text(scale_texts[std::min<int>(s->setting5, 5)]);
    // Settings 3 and 4 depend on setting 5 in the way settings 1 and 2 depend on the scale on the
    // element sheet: they are greyed while it is 0.
    const int grey = s->setting5 == 0 ? greyed : 0;
    print_text("  Settings ");
    int_cell(cell_setting3 | grey, "%5d", s->setting3);
    int_cell(cell_setting4 | grey, "%5d", s->setting4);
    print_text("@\n");
    print_text("Coating ");
    text_cell(cell_coating, s->coating, 32);
    print_newline();
    print_text("6/ Laser damage ");
    text_cell(cell_laser, s->laser_damage, 32);
    print_newline();
}

int surface_value(const sheet_event& e)
{
    // The side record is found again for each event, so edits go to whichever side was picked last
    // on the element sheet.
    element_drawing_side* s = element_sheet_side_record(element_sheet.side);
    if (!s) return 0;
    const double v = event_number(e);
    switch (e.item_code & SHEET_ITEM_MASK) {
    case cell_chamfer_min: s->chamfer_min = v; break;
    case cell_chamfer_max: s->chamfer_max = v; break;
    case cell_rotational:
        // The rotational part may not exceed the irregularity the lens gives this surface. With
        // 0.5 there, 0.6 is refused and 0.5 is accepted; the check precedes the store, so a
        // refusal changes nothing.
        if (v > element_sheet_summary(element_sheet.side).irregularity)
            return msg_irregularity_too_large;
        s->rotational_irregularity = v;
        break;
    case cell_rms_t: s->rms_total = v; break;
    case cell_rms_i: s->rms_irregularity = v; break;
    case cell_rms_a: s->rms_asymmetric = v; break;
    case cell_imperfection_count: s->imperfection_count = u16(v); break;
    case cell_coating_count: s->coating_imperfection_count = u16(v); break;
    case cell_scratch_count: s->long_scratch_count = u16(v); break;
    case cell_scratch_size: s->long_scratch_size = v; break;
    case cell_edge_chip: s->edge_chip_size = v; break;
    case cell_setting3: s->setting3 = u16(v); break;
    case cell_setting4: s->setting4 = u16(v); break;
    // The limit of 32 equals the printed width of both text cells.
    case cell_coating: store_text(s->coating, event_text(e), 32); break;
    case cell_laser: store_text(s->laser_damage, event_text(e), 32); break;
    default: break;
    }
    return 0;
}

int surface_choice(const sheet_event& e)
{
    element_drawing_side* s = element_sheet_side_record(element_sheet.side);
    if (!s) return 0;
    const int cell = e.item_code & SHEET_ITEM_MASK;
    // v receives a choice and is copied to the record only when choose returns 0, so each case
    // leaves its field unchanged on cancel or error.
    double v = 0;
    int r = 0;
    switch (cell) {
    case cell_imperfection_size:
        if ((r = choose(element_list_size, s->imperfection_size, &v)) == 0)
            s->imperfection_size = v;
        break;
    case cell_coating_size:
        if ((r = choose(element_list_size, s->coating_imperfection_size, &v)) == 0)
            s->coating_imperfection_size = v;
        break;
    case cell_test:
        // The list works with numbers and the record with digit characters, so '3' is offered as 3
        // and a choice of 3 is stored as '3'. A choice below 1 clears the field to 0.
        if ((r = choose(element_list_test_character,
                        s->test_character ? s->test_character - '0' : 0, &v)) == 0)
            s->test_character = v >= 1 ? u8('0' + v) : 0;
        break;
    case cell_setting5:
        if ((r = choose(element_list_scale, s->setting5, &v)) == 0) s->setting5 = u8(v);
        break;
    default: break;
    }
    // As on the element sheet, a cancelled list counts as success.
    return r == -9999 ? 0 : r;
}

void surface_cell_text(sheet_event* e)
{
    const element_drawing_side* s = element_sheet_side_record(element_sheet.side);
    if (!s) return;
    // Covers the typed cells only; the two size lists, the test and setting 5 are chosen, not
    // typed.
    switch (e->item_code & SHEET_ITEM_MASK) {
    case cell_chamfer_min: format_cell_text(e, s->chamfer_min, false); break;
    case cell_chamfer_max: format_cell_text(e, s->chamfer_max, false); break;
    case cell_rotational: format_cell_text(e, s->rotational_irregularity, false); break;
    case cell_rms_t: format_cell_text(e, s->rms_total, false); break;
    case cell_rms_i: format_cell_text(e, s->rms_irregularity, false); break;
    case cell_rms_a: format_cell_text(e, s->rms_asymmetric, false); break;
    case cell_imperfection_count: format_cell_text(e, s->imperfection_count, true); break;
    case cell_coating_count: format_cell_text(e, s->coating_imperfection_count, true); break;
    case cell_scratch_count: format_cell_text(e, s->long_scratch_count, true); break;
    case cell_scratch_size: format_cell_text(e, s->long_scratch_size, false); break;
    case cell_edge_chip: format_cell_text(e, s->edge_chip_size, false); break;
    case cell_setting3: format_cell_text(e, s->setting3, true); break;
    case cell_setting4: format_cell_text(e, s->setting4, true); break;
    case cell_coating: format_cell_string(e, s->coating); break;
    case cell_laser: format_cell_string(e, s->laser_damage); break;
    default: break;
    }
}

// ---- defaults sheet ----

void defaults_rows()
{
    // Edits the block shared by the whole lens, so this sheet needs no surface and prints even
    // when no element has a record.
    const element_drawing_defaults_block& d = element_drawing_defaults;
    set_sheet_context(0, msg_element_drawing_defaults);
    print_message(msg_defaults_title);
    print_message(msg_lens_wide);
    print_text("@\n");
    print_message(msg_scale);
    // The byte cells are not printed in code order: offset 1 is the scale, offset 0 the test
    // character and offset 2 setting 5.
    set_line_attribute(list_cell | (cell_default_byte + 1), 0);
    // Bounded at both ends because these bytes are stored signed, whereas the record's codes need
    // only the upper bound.
    print_text(scale_texts[std::clamp<int>(d.b[1], 0, 5)]);
    print_message(msg_setting_1);
    // Integers 0 and 1 are the element's settings, 2 and 3 the imperfection and scratch counts,
    // and 4 and 5 the surface settings. None of them is greyed when the scale is 0.
    int_cell(cell_default_int, "%5d", d.e[0]);
    print_message(msg_setting_2);
    int_cell(cell_default_int + 1, "%5d", d.e[1]);
    print_text("@\n");
    print_text("Test ");
    set_line_attribute(list_cell | cell_default_byte, 0);
    if (d.b[0]) print_formatted(" P%c ", d.b[0]);
    else print_text(" P  ");
    print_text("  Setting 5 ");
    set_line_attribute(list_cell | (cell_default_byte + 2), 0);
    print_text(scale_texts[std::clamp<int>(d.b[2], 0, 5)]);
    print_text("  Settings ");
    int_cell(cell_default_int + 4, "%5d", d.e[4]);
    int_cell(cell_default_int + 5, "%5d", d.e[5]);
    print_newline();
    print_text("Coating imperfections C ");
    int_cell(cell_default_int + 2, "%5d", d.e[2]);
    print_text(" x ");
    // The six reals run in print order: coating imperfection size, scratch size, edge chip, then
    // the three RMS values.
    real_cell(cell_default_real, d.d[0]);
    print_newline();
    print_text("Long scratches L ");
    int_cell(cell_default_int + 3, "%5d", d.e[3]);
    print_text(" x ");
    real_cell(cell_default_real + 1, d.d[1]);
    print_newline();
    print_text("Edge chips E ");
    real_cell(cell_default_real + 2, d.d[2]);
    print_newline();
    print_text("RMSt ");
    real_cell(cell_default_real + 3, d.d[3]);
    print_text(" RMSi ");
    real_cell(cell_default_real + 4, d.d[4]);
    print_text(" RMSa ");
    real_cell(cell_default_real + 5, d.d[5]);
    print_text("@\n");
    print_text("Coating ");
    text_cell(cell_default_coating, d.t1, 32);
    print_newline();
    print_text("6/ Laser damage ");
    text_cell(cell_default_laser, d.t2, 32);
    print_newline();
}

int defaults_value(const sheet_event& e)
{
    element_drawing_defaults_block& d = element_drawing_defaults;
    const int cell = e.item_code & SHEET_ITEM_MASK;
    const double v = event_number(e);
    // The range test also guards the array: cells 41 to 46 map to indexes 0 to 5.
    if (cell >= cell_default_real && cell < cell_default_real + 6) {
        d.d[cell - cell_default_real] = v;
    } else if (cell >= cell_default_int && cell < cell_default_int + 6) {
        // The integers are signed 16-bit, so 40000 is stored as 32767 and -40000 as -32768.
        d.e[cell - cell_default_int] = static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
    } else if (cell == cell_default_coating) {
        store_text(d.t1, event_text(e), 32);
    } else if (cell == cell_default_laser) {
        store_text(d.t2, event_text(e), 32);
    } else {
        // Leaves early so that an event from a cell that holds no typed value does not mark the
        // defaults as in use.
        return 0;
    }
    // Reached only after a value has been stored.
    d.in_use = 1;
    return 0;
}

int defaults_choice(const sheet_event& e)
{
    element_drawing_defaults_block& d = element_drawing_defaults;
    // Cells 53, 54 and 55 give 0, 1 and 2. Any other cell falls outside that range and is ignored.
    const int k = (e.item_code & SHEET_ITEM_MASK) - cell_default_byte;
    if (k < 0 || k > 2) return 0;
    double v = 0;
    // Byte 0 is a digit character and is turned into its number for the list; the other two are
    // plain scale codes.
    const double current = k == 0 ? (d.b[0] ? d.b[0] - '0' : 0) : d.b[k];
    const int r = choose(k == 0 ? element_list_test_character : element_list_scale, current, &v);
    if (r != 0) return r == -9999 ? 0 : r;
    // The reverse step: for the test, a choice of 3 is stored as the character '3' and 0 as no
    // test. The scale codes are stored as they are.
    d.b[k] = static_cast<int8_t>(k == 0 ? (v >= 1 ? '0' + int(v) : 0) : int(v));
    d.in_use = 1;
    return 0;
}

void defaults_cell_text(sheet_event* e)
{
    const element_drawing_defaults_block& d = element_drawing_defaults;
    const int cell = e->item_code & SHEET_ITEM_MASK;
    // Uses the same cell ranges as defaults_value, so the text offered for editing comes from the
    // element a new value will overwrite.
    if (cell >= cell_default_real && cell < cell_default_real + 6)
        format_cell_text(e, d.d[cell - cell_default_real], false);
    else if (cell >= cell_default_int && cell < cell_default_int + 6)
        format_cell_text(e, d.e[cell - cell_default_int], true);
    else if (cell == cell_default_coating) format_cell_string(e, d.t1);
    else if (cell == cell_default_laser) format_cell_string(e, d.t2);
}

}  // namespace

element_drawing_side* element_sheet_side_record(int side)
{
    // Null when the surface has no record, which callers take as nothing to show or edit.
    element_drawing_record* r = record();
    if (!r) return nullptr;
    // the summary of the first surface edits the first side record (a negative thickness
    // swaps the summaries, never the records)
    return element_sheet_summary(side).surface == element_sheet.surface ? r->first_side
                                                                        : r->second_side;
}

const element_side_summary& element_sheet_summary(int side)
{
    // Any side other than 12 means the left. The summaries are only current after
    // element_data_collect has run for the surface.
    return side == 12 ? element_sheet.data.right : element_sheet.data.left;
}

int drawing_surface_list()
{
    // Static so that the character pointers handed to the list below stay valid after the function
    // returns.
    static std::vector<std::string> names;
    // The list is emptied before anything can fail, so an error return leaves no surfaces from an
    // earlier call on offer.
    current_list_count = 0;
    list_item_names.clear();
    list_item_values.clear();
    names.clear();
    // which surfaces start an element depends on the media the lens update gives them
    if (const int r = lens_update(nullptr); r != 0) return r;
    // Surface 0 and surface imsnbr are left out, the same range element_drawing_cmd accepts.
    for (int n = 1; n < lens.imsnbr; ++n)
        if (drawing_surface_eligible(n)) names.push_back(std::to_string(n));
    if (names.empty()) return msg_no_drawing_surface;
    // A second pass, because the pointers may be taken only once names has stopped growing: a
    // reallocation would move the strings and leave earlier pointers dangling.
    for (const std::string& n : names) {
        list_item_names.push_back(n.c_str());
        list_item_values.push_back(n.c_str());
    }
    current_list_count = static_cast<int>(names.size());
    value_record v{};
    v.kind = value_kind::integer;
    // The first eligible surface becomes the default; names is known not to be empty here.
    v.int_value = std::stoi(names.front());
    argument_set_default(command_arg_symbol(3880, 0), v);
    return 0;
}

int element_drawing_cmd()
{
    // The update has to precede the eligibility test, which relies on its results.
    if (const int r = lens_update(nullptr); r != 0) return r;
    const int n = arg_integer(0, 0);
    // The range is tested first, so the eligibility function is not asked about a surface outside
    // the lens interior.
    if (n < 1 || n >= lens.imsnbr || !drawing_surface_eligible(n)) return msg_no_drawing_surface;
    return element_drawing_sheet_open(n);
}

int element_drawing_sheet_open(int n)
{
    // Saved before the record is created, so that Cancel also takes away a record this call adds.
    // The caller must pass a valid surface, as n is used as an index without a check.
    open_snapshot(element_sheet.element_aside, snapshot_element_sheet);
    element_sheet.element_aside = false;
    surface_record& s = surfaces[n];
    // Noted before drawing_record_ensure, after which a new record and an old one look alike.
    const bool existed = s.element_drawing != nullptr;
    const double before = existed ? s.element_drawing->diameter : 0.0;
    if (const int r = drawing_record_ensure(s); r != 0) {
        // Nothing was opened, so the snapshot just taken is restored at once and not left behind.
        call_if(lens_file_service.snapshot_restore, snapshot_element_sheet, 1);
        return r;
    }
    element_sheet.surface = n;
    element_sheet.side = 11;
    // Besides filling the data, this raises the record's diameter to the outer diameter when it is
    // smaller; both branches below depend on that.
    element_data_collect(n, &element_sheet.data);
    // A new record starts at diameter 0, so only now does half the diameter give a usable radius
    // for the size class. An old record keeps its values, and growth is noted for a message:
    // stored 20 with outer diameter 25 becomes 25 and sets the flag.
    if (!existed) drawing_defaults_by_size(*s.element_drawing, s.element_drawing->diameter / 2);
    else element_sheet.diameter_enlarged = s.element_drawing->diameter > before;
    call_if(lens_sheet_service.set_cursor, cell_diameter, 0, 0);
    return call_or_not_available(lens_sheet_service.begin, "the spreadsheet window",
                                 drawing_sheet_callback, 12, 0);
}

int drawing_settings_sheet_open()
{
    // No snapshot is taken here; the callback does that on the fill event.
    return call_or_not_available(lens_sheet_service.begin, "the spreadsheet window",
                                 drawing_settings_sheet_callback, 13, 0);
}

int drawing_sheet_callback(sheet_event* e)
{
    switch (e->event_code) {
    case SHEET_FILL:
        // Cleared before the message is shown, so that it appears once and not on later fills.
        if (element_sheet.diameter_enlarged) {
            element_sheet.diameter_enlarged = false;
            show_error(msg_diameter_enlarged);
        }
        // Unlike the other two sheets, this one saves no snapshot on fill:
        // element_drawing_sheet_open has done so before touching the record.
        flag_set(flag::element_sheet);
        element_rows();
        return call_or(lens_sheet_service.end_output_block, 0);
    case SHEET_CLOSE_REQUEST:
        return call_or(lens_file_service.snapshot_unchanged, 1, snapshot_element_sheet);
    case SHEET_CLOSE: {
        // A sheet that is only covered keeps its flag and opens no drawing.
        if (!close_sheet(*e, element_sheet.element_aside, snapshot_element_sheet)) return 0;
        flag_clear(flag::element_sheet);
        // The drawing follows OK only, and only while the record exists: Cancel has a different
        // sub code, and the delete button leaves no record to draw.
        if (e->sub_code == SHEET_CLOSED && record())
            return call_or_not_available(lens_sheet_service.element_drawing_draw,
                                         "the element drawing window", element_sheet.surface,
                                         &element_sheet.data);
        return 0;
    }
    case SHEET_CELL_CURRENT: element_cell_text(e); return 0;
    case SHEET_VALUE_CHANGED:
        // A refusal goes back without a reprint, since nothing in the record changed.
        if (const int r = element_value(*e); r != 0) return r;
        return reprint(element_rows);
    case SHEET_HAND_BACK: {
        if (const int r = element_choice(*e); r != 0) return r;
        // After the delete button the record is gone and the sheet has been asked to close, so its
        // rows must not be printed again.
        return record() ? reprint(element_rows) : 0;
    }
    case SHEET_COMMAND_LINE: return typed_command(*e, element_rows);
    default: return 0;
    }
}

int drawing_surface_sheet_callback(sheet_event* e)
{
    switch (e->event_code) {
    case SHEET_FILL:
        // This sheet is begun directly from a button, so its first fill is where the snapshot is
        // taken, before any edit can arrive. It is separate from the element sheet's, so Cancel
        // here undoes only the edits made on this side.
        open_snapshot(element_sheet.surface_aside, snapshot_element_surface);
        element_sheet.surface_aside = false;
        surface_rows();
        return call_or(lens_sheet_service.end_output_block, 0);
    case SHEET_CLOSE_REQUEST:
        return call_or(lens_file_service.snapshot_unchanged, 1, snapshot_element_surface);
    case SHEET_CLOSE:
        // The result is not needed: this sheet has no flag to clear and nothing to do after
        // closing.
        close_sheet(*e, element_sheet.surface_aside, snapshot_element_surface);
        return 0;
    case SHEET_CELL_CURRENT: surface_cell_text(e); return 0;
    case SHEET_VALUE_CHANGED:
        if (const int r = surface_value(*e); r != 0) return r;
        return reprint(surface_rows);
    case SHEET_HAND_BACK:
        if (const int r = surface_choice(*e); r != 0) return r;
        return reprint(surface_rows);
    case SHEET_COMMAND_LINE: return typed_command(*e, surface_rows);
    default: return 0;
    }
}

int drawing_settings_sheet_callback(sheet_event* e)
{
    switch (e->event_code) {
    case SHEET_FILL:
        // Follows the surface sheet's pattern with a snapshot of its own, so it can lie over the
        // element sheet without disturbing that sheet's snapshot.
        open_snapshot(element_sheet.defaults_aside, snapshot_drawing_defaults);
        element_sheet.defaults_aside = false;
        flag_set(flag::drawing_defaults_sheet);
        defaults_rows();
        return call_or(lens_sheet_service.end_output_block, 0);
    case SHEET_CLOSE_REQUEST:
        return call_or(lens_file_service.snapshot_unchanged, 1, snapshot_drawing_defaults);
    case SHEET_CLOSE:
        // While the sheet is covered its flag stays set and the defaults are not yet marked as
        // accepted.
        if (!close_sheet(*e, element_sheet.defaults_aside, snapshot_drawing_defaults)) return 0;
        // OK marks the defaults as in use even when no cell was edited. After Cancel the mark
        // stays as the restored snapshot left it.
        if (e->sub_code == SHEET_CLOSED) element_drawing_defaults.in_use = 1;
        flag_clear(flag::drawing_defaults_sheet);
        return 0;
    case SHEET_CELL_CURRENT: defaults_cell_text(e); return 0;
    case SHEET_VALUE_CHANGED:
        if (const int r = defaults_value(*e); r != 0) return r;
        return reprint(defaults_rows);
    case SHEET_HAND_BACK:
        if (const int r = defaults_choice(*e); r != 0) return r;
        return reprint(defaults_rows);
    case SHEET_COMMAND_LINE: return typed_command(*e, defaults_rows);
    default: return 0;
    }
}

void element_sheets_install()
{
    // These three entry points are reached through their slots. The surface sheet has none,
    // because it needs a side picked on an open element sheet.
    command_table_install(slot::drawing_surface_list, drawing_surface_list);
    command_table_install(slot::element_drawing_cmd, element_drawing_cmd);
    command_table_install(slot::drawing_settings_sheet_open, drawing_settings_sheet_open);
}
