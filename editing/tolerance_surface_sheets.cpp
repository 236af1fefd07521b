// The surface and element tolerance sheets. Opening gives every surface a record, so the
// cells show the class defaults the runs will use; closing without keep frees the records
// that still hold nothing but defaults (unless the other sheet is open), so that an opening
// alone leaves the lens as it was.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <span>
#include <vector>

#include "editing/lens_sheet.h"
#include "editing/tolerance_sheets.h"
#include "lens/lens_data.h"
#include "lens/lens_file_services.h"
#include "lens/tolerance_services.h"
#include "lens/update.h"
#include "numeric/memory.h"
#include "output/sheet_cells.h"
#include "runtime/column_number.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/result_codes.h"
#include "runtime/service_tables.h"
#include "runtime/text_output.h"
#include "tolerance/data/tolerance_listings.h"
#include "tolerance/data/tolerance_records.h"
#include "messages/runtime_tables.h"
#include "messages/tolerance.h"

// Prints the tolerance records of the surfaces as two spreadsheets and writes edits back into
// them. Each callback first offers its event to shared_sheet_event, which either answers it,
// changes rows so that a refill must follow, or leaves it to the callback. Cell numbers lead to
// record fields through tol_cell_field, and to a coupled field through tol_cell_partner while
// lens.txyc is on. A written field has its change-table entry cleared and its surface loses its
// sensitivities. Rows are surface numbers from 1 to lens.imsnbr, the last being the image.
// tol_sheets keeps the layout, the kept marks and the clipboards between events.
tol_sheet_states tol_sheets;

namespace {

constexpr double tiny = 1e-40;

// Messages of the sheets.
constexpr int help_surface_sheet = 1021;
constexpr int help_element_sheet = 1063;

constexpr int click_cell = CELL_CLICK_NUMBER;  // cell attribute: 16384 + cell number

// The change-table code of each surface-sheet item, cleared with the item's column.
constexpr int surface_items[] = {tol_field::spt, tol_field::irt, tol_field::rdt, tol_field::tht,
                                 tol_field::rnt, tol_field::dct, tol_field::tlt, tol_field::cct,
                                 tol_field::dzt, tol_field::vnt, tol_field::dxt, tol_field::tbt,
                                 tol_field::tct};
// Shares no field with surface_items. As a paste writes just the listed fields, pasting in one
// sheet leaves the tolerances of the other untouched.
constexpr int element_items[] = {tol_field::cdx, tol_field::cdy, tol_field::caa,
                                 tol_field::cab, tol_field::cca, tol_field::ccb};

// Angles show 2 digits in units 2 and 3 and 4 digits in the others.
int angle_digits() { return lens.ttun == 2 || lens.ttun == 3 ? 2 : 4; }

// A surface without index data counts as followed by index 1.0.
double index_after(int s) { return surfaces[s].rn ? surfaces[s].rn[0] : 1.0; }

void mark_stale_iq() { lens.tolerance_change_marks[tol_stale::iq] = 1; }

// A value cell of the surface sheet: cell 16384 + the entry command, its row the surface.
void value_cell(int cell, int s, double v, int width, int digits)
{
    set_line_attribute(click_cell + cell, s);
    print_column_number(v, width, digits, 1);
}

void read_only(double v, int width, int digits) { print_column_number(v, width, digits, 1); }

// The records show the defaults they currently take.
void apply_defaults()
{
    // Indexed by surface number, with places 0..imsnbr-1. The image surface has no place, which is
    // why the loop stops before it. The minimum of 1 keeps the array from being empty.
    std::vector<int> marks(std::max(lens.imsnbr, 1));
    mark_lens_elements(marks.data(), lens.imsnbr);
    for (int s = 1; s < lens.imsnbr; ++s)
        if (surfaces[s].tolerances) tol_record_apply_class_defaults(s, marks.data());
}

// Every surface 1..imsnbr gets a record; -10 when memory runs out.
int ensure_records()
{
    for (int s = 1; s <= lens.imsnbr; ++s)
        if (!tol_record_ensure(s)) return msg_no_memory;
    return 0;
}

// Ends either sheet. The caller passes its own snapshot, kept mark, flag and clipboard, and the
// flag of the other sheet, whose cells may still rely on the records.
int close_sheet(const sheet_event& e, int snapshot, int* kept, int own_flag, int other_flag,
                std::vector<tolerance_record>& clipboard)
{
    // A covered sheet comes back, so its records stay. They also stay while the other sheet is
    // open, since dropping them would take the records from under its cells.
    if (e.sub_code < SHEET_COVERED && !flag_test(other_flag)) tol_records_drop_default_only();
    // Emptied on a covered close too, unlike the clipboard of the item sheet; the next fill clears
    // the filled flag to match.
    clipboard.clear();
    clipboard.shrink_to_fit();
    *kept = e.sub_code == SHEET_COVERED;
    // A covered close leaves the checkpoint in place and the sheet marked open, so a later cancel
    // still goes back to the state before the first opening.
    if (!*kept) {
        call_if(lens_file_service.snapshot_restore, snapshot,
                e.sub_code == SHEET_CLOSE_ABANDONED ? 1 : 0);
        flag_clear(own_flag);
    }
    flag_clear(flag::sheet_rows_fixed);
    return 0;
}

// Event 3: the value of a cell with its mode.
void cell_information(sheet_event* e, const tolerance_record* r, int field)
{
    char* out = sheet_event_text(e);
    if (!out || !r || field < 0) return;
    const double v = r->values[field];
    // A value this low stands for none: the cell gets neither text nor a mode message.
    if (v <= -1e40) return;
    std::snprintf(out, SHEET_TEXT_MAX + 1, "%s", format_real(v, 2, 0));
    const int mode = r->modes[field];
    status_message(mode == tol_mode::set    ? msg_mode_set
                   : mode == tol_mode::held ? msg_mode_held
                                            : msg_mode_default);
}

// The value typed into field f of surface s and, with txyc, into its partner. Fields with a
// class default take mode 1 when they had none.
void store_value(int s, int cell, double v, bool mode_rule_all)
{
    tolerance_record* r = surfaces[s].tolerances;
    if (!r) return;
    // The second entry is -1 without the coupling and is skipped, so one loop serves both cases.
    // Both fields receive the same value.
    for (const int f : {tol_cell_field(cell), lens.txyc ? tol_cell_partner(cell) : -1}) {
        if (f < 0) continue;
        // Must look at the old value, before the next line replaces it: the mark is set when a nil
        // field is written.
        if (std::fabs(r->values[f]) < tiny) mark_stale_iq();
        r->values[f] = v;
        // The surface sheet passes true and the element sheet false. With false, caa and cab keep
        // the mode they have when a value is typed.
        const bool takes_mode = mode_rule_all || (f != tol_field::caa && f != tol_field::cab);
        // A mode chosen earlier survives: a held field stays held when its value is edited.
        if (takes_mode && r->modes[f] == tol_mode::by_default) r->modes[f] = tol_mode::set;
        tol_change_entry_clear(f, s);
    }
    tol_sens_invalidate_surface(s);
}

// Event 4 on an item cell: the mode asked for the item (and its partner with txyc). A
// cancelled prompt changes nothing.
int choose_mode(int s, int cell, bool without_default)
{
    tolerance_record* r = surfaces[s].tolerances;
    const int f = tol_cell_field(cell);
    if (!r || f < 0) return 0;
    int answer = 0;
    // The first prompt is for fields whose own value counts because no class default exists for
    // them. The current mode is offered as the default answer.
    const int k = without_default ? tol_prompt::mode_no_default : tol_prompt::mode_with_default;
    if (const int p = tol_sheet_prompt_int(k, r->modes[f], &answer); p != 0) return p;
    // Answers other than 1 and 2 give mode 0.
    const uint8_t mode = answer == 1 ? tol_mode::set : answer == 2 ? tol_mode::held : 0;
    for (const int g : {f, lens.txyc ? tol_cell_partner(cell) : -1}) {
        if (g < 0) continue;
        // The value itself is not changed by a new mode; a nil one still sets the mark.
        if (std::fabs(r->values[g]) < tiny) mark_stale_iq();
        r->modes[g] = mode;
        tol_change_entry_clear(g, s);
    }
    tol_sens_invalidate_surface(s);
    return 0;
}

// Copies the given fields of surfaces first..last into the clipboard.
void copy_rows(int first, int last, std::vector<tolerance_record>& clipboard)
{
    clipboard.clear();
    for (int s = first; s <= last; ++s)
        if (const tolerance_record* r = surfaces[s].tolerances) clipboard.push_back(*r);
}

// Pastes the given fields of the clipboard into the surfaces from `row` on.
void paste_rows(int row, const std::vector<tolerance_record>& clipboard, const int* fields, int n)
{
    // Row 0 or below starts at surface 1.
    int s = std::max(row, 1);
    for (const tolerance_record& c : clipboard) {
        // Records that would fall behind the last surface are dropped: three pasted from surface
        // imsnbr - 1 fill two surfaces.
        if (s > lens.imsnbr) break;
        if (tolerance_record* r = surfaces[s].tolerances) {
            for (int k = 0; k < n; ++k) {
                r->values[fields[k]] = c.values[fields[k]];
                r->modes[fields[k]] = c.modes[fields[k]];
                tol_change_entry_clear(fields[k], s);
            }
            tol_sens_invalidate_surface(s);
        }
        // Moves on even when the surface has no record, so the following clipboard records still
        // land on the surfaces they line up with.
        ++s;
    }
    mark_stale_iq();
}

// The class defaults read the media of the lens as it is: a lens just typed in holds its
// indices and solved values only after an update.
void lens_current()
{
    if (lens.lens_changed) lens_update(nullptr);
}

int surface_sheet_rows()
{
    // Ten surfaces ask for 28 lines with two per surface and for 17 with one. The larger addition
    // goes with the second heading line of that layout.
    return tol_sheets.surface_two_lines ? 2 * lens.imsnbr + 8 : lens.imsnbr + 7;
}

void set_surface_columns()
{
    call_if(lens_sheet_service.set_columns, tol_sheets.surface_two_lines ? 2 : 1);
}

// Items whose mode a reset makes 1: their mode prompt offers set and held only.
bool without_class_default(int f)
{
    return f == tol_field::rdt || f == tol_field::cct || f == tol_field::dzt ||
           f == tol_field::tct || f == tol_field::caa || f == tol_field::cab;
}

// A new test wavelength: the fringe and irregularity changes and the sensitivities of every
// surface go stale.
void set_test_wavelength(double w)
{
    // The sign is dropped before storing, so -0.5 becomes 0.5.
    lens.twl = std::fabs(w);
    for (int k = 1; k <= lens.imsnbr; ++k) {
        tol_change_entry_clear(tol_field::spt, k);
        tol_change_entry_clear(tol_field::irt, k);
        tol_sens_invalidate_surface(k);
    }
    mark_stale_iq();
}

// What tells the surface sheet from the element sheet in the events they take alike.
struct tol_row_sheet {
    int snapshot;  // the snapshot of the lens the sheet keeps while it is open
    int* kept;     // the sheet was last closed with keep
    // The first is set while this sheet is open; the second tells close_sheet whether the other
    // sheet still needs the records.
    int own_flag, other_flag;
    std::vector<tolerance_record>* clipboard;
    std::span<const int> items;  // the change-table codes a paste clears
    // A function, because the surface sheet picks its columns from the layout in force at the time
    // of the call.
    void (*set_columns)();
    void (*fill)();
};

// How one of the events both sheets take alike went.
enum class shared_event {
    other,     // not such an event: the sheet's own
    answered,  // *answer is the callback's answer
    changed,   // the rows changed: the sheet is filled again
};

// The events both sheets take alike: filling, closing, the row commands and a typed command.
shared_event shared_sheet_event(const tol_row_sheet& sheet, sheet_event& e, int* answer)
{
    switch (e.event_code) {
    case SHEET_FILL: {
        // Saved before ensure_records adds anything, so the checkpoint holds the lens without the
        // records made for showing. After a covered close the earlier checkpoint still stands and
        // is not replaced.
        if (!*sheet.kept) call_if(lens_file_service.snapshot_save, sheet.snapshot);
        // Without memory for the records the fill ends here: nothing is printed and the sheet is
        // not marked open.
        if (const int r = ensure_records(); r != 0) {
            *answer = r;
            return shared_event::answered;
        }
        sheet.set_columns();
        sheet.fill();
        flag_set(sheet.own_flag);
        flag_set(flag::sheet_rows_fixed);
        flag_clear(flag::row_clipboard_filled);
        *answer = sheet_end_fill();
        return shared_event::answered;
    }
    case SHEET_CLOSE_REQUEST:
        *answer = call_or(lens_file_service.snapshot_unchanged, 1, sheet.snapshot);
        return shared_event::answered;
    case SHEET_CLOSE:
        *answer = close_sheet(e, sheet.snapshot, sheet.kept, sheet.own_flag, sheet.other_flag,
                              *sheet.clipboard);
        return shared_event::answered;
    case SHEET_ROW_INSERT:
    case SHEET_ROW_DELETE:
    // Rows stand for the surfaces of the lens, so their number and order cannot be changed from
    // here; the event is answered with a message code.
    case SHEET_ROW_REVERSE: *answer = msg_tol_rows_fixed; return shared_event::answered;
    case SHEET_ROW_CUT:
    // A cut does the same as a copy: the rows stay, and so do their values.
    case SHEET_ROW_COPY: {
        int first = 1, last = 1;
        tol_sheet_rows(e, lens.imsnbr, &first, &last);
        copy_rows(first, last, *sheet.clipboard);
        flag_set(flag::row_clipboard_filled);
        return shared_event::changed;
    }
    case SHEET_ROW_PASTE:
        // The item list serves twice, as the fields to copy and as the change-table codes to
        // clear.
        paste_rows(e.first_row, *sheet.clipboard, sheet.items.data(), int(sheet.items.size()));
        return shared_event::changed;
    case SHEET_COMMAND_LINE:
        *answer = tol_sheet_typed_command(e, 1, sheet.fill);
        return shared_event::answered;
    default: return shared_event::other;
    }
}

}  // namespace

void tol_records_drop_default_only()
{
    // Checks the fields of both sheets, because they share one record. It goes when each field
    // passes the test for its group.
    for (int s = 1; s <= lens.imsnbr; ++s) {
        tolerance_record* r = surfaces[s].tolerances;
        if (!r) continue;
        bool defaults_only = true;
        // These fields have no class default, so a record may go only if their values are exactly
        // 0.
        for (const int f : {tol_field::rdt, tol_field::cct, tol_field::dzt, tol_field::tct,
                            tol_field::caa, tol_field::cab})
            defaults_only = defaults_only && r->values[f] == 0.0;
        // For the fields with a class default the mode decides and the value is ignored, since
        // apply_defaults may have filled it in. A spt of 3 still in mode by_default does not keep
        // the record.
        for (const int f :
             {tol_field::spt, tol_field::irt, tol_field::tht, tol_field::rnt, tol_field::tlt,
              tol_field::dct, tol_field::vnt, tol_field::dxt, tol_field::tbt, tol_field::cdx,
              tol_field::cdy, tol_field::cca, tol_field::ccb})
            defaults_only = defaults_only && r->modes[f] == tol_mode::by_default;
        if (!defaults_only) continue;
        mem_free(r);
        // The other functions test this pointer before they use a record, so it must not go on
        // pointing at freed memory.
        surfaces[s].tolerances = nullptr;
    }
}

// ---- Surface sheet ----

int tol_surface_sheet()
{
    // Must come before begin, since the fills read glass, index and curvature data from the lens.
    lens_current();
    if (!lens_sheet_service.begin) return not_available("the spreadsheet window");
    const int r = lens_sheet_service.begin(tol_surface_sheet_callback, surface_sheet_rows(), 1);
    if (r == 0) status_message(msg_surface_status);
    return r;
}

void tol_surface_sheet_fill()
{
    // Done at each fill, so that an edit that changes a mode or the lens shows the resulting
    // defaults at once.
    apply_defaults();
    set_sheet_context(-help_surface_sheet, msg_surface_title);
    const bool two = tol_sheets.surface_two_lines != 0;
    if (two) {
        print_message(msg_surface_heading_1);
        print_message(msg_surface_heading_2);
    } else {
        print_message(msg_surface_heading_one_line);
    }
    // Gathered while the rows are printed, so that the notes below appear just for the markers
    // that occur.
    bool class_2 = false, class_3 = false;
    const int tilt = angle_digits();
    for (int s = 1; s <= lens.imsnbr; ++s) {
        const surface_record& sr = surfaces[s];
        const tolerance_record* rec = sr.tolerances;
        // Stands in for a missing record, so the row prints zeros instead of reading through a
        // null pointer.
        tolerance_record zero{};
        const tolerance_record& r = rec ? *rec : zero;
        const double* v = r.values;
        const bool image = s == lens.imsnbr;
        set_line_attribute(tol_cell::row_label, s);
        print_formatted("%3d", s);
        print_text("|");
        // Shows the radius, the reciprocal of the curvature: 0.02 prints as 50. A flat surface
        // prints 0, which avoids the division.
        read_only(sr.cv != 0.0 ? 1.0 / sr.cv : 0.0, 8, 3);
        print_text("|");
        value_cell(1022, s, v[tol_field::rdt], 6, 4);
        print_text("|");
        for (const int f : {tol_field::spt, tol_field::irt}) {
            value_cell(f == tol_field::spt ? 1020 : 1021, s, v[f], 5, 2);
            const char m = tol_fringe_marker(s, r, f);
            // A blank takes the place of a missing marker and keeps the column one character wide.
            print_formatted("%c", m ? m : ' ');
            class_2 = class_2 || m == '*';
            class_3 = class_3 || m == '#';
            print_text("|");
        }
        read_only(sr.th, 7, 3);
        print_text("|");
        value_cell(1018, s, v[tol_field::tht], 6, 4);
        print_text("|");
        // Nothing follows the image, so it has no glass name and no rnt cell; the blanks of 10 and
        // 6 match the widths printed for the other surfaces.
        if (image) {
            print_blanks(10);
            print_text("|");
            print_blanks(6);
        } else {
            print_padded(sr.glass_name, 10, 1);
            print_text("|");
            value_cell(1023, s, v[tol_field::rnt], 6, 4);
        }
        print_text("|");
        value_cell(1019, s, v[tol_field::dct], 6, 4);
        print_text("|");
        value_cell(1024, s, v[tol_field::tlt], 6, tilt);
        if (two) {
            print_text("@\n");
            // Three blanks stand under the surface number, so the bars of the second line meet
            // those of the first.
            print_text("   |");
            read_only(sr.cc, 8, 3);
            print_text("|");
            value_cell(1025, s, v[tol_field::cct], 6, 4);
            // The two empty fields lie under the spt and irt columns, which have no counterpart on
            // the second line.
            print_text("|      |      |");
            value_cell(1030, s, v[tol_field::tct], 7, tilt);
            print_text("|");
            if (image) print_blanks(6);
            else value_cell(1026, s, v[tol_field::dzt], 6, 4);
            print_text("|");
            print_blanks(10);
            print_text("|");
            if (image) print_blanks(6);
            else value_cell(1027, s, v[tol_field::vnt], 6, 4);
            print_text("|");
            value_cell(1028, s, v[tol_field::dxt], 6, 4);
            print_text("|");
            value_cell(1029, s, v[tol_field::tbt], 6, tilt);
        }
        // A different row end follows a surface with index 1.0 behind it, so the rows of separate
        // glass groups can be told apart. The image row takes the plain one.
        print_text(!image && index_after(s) == 1.0 ? "@@\n" : "@\n");
    }
    print_message(msg_test_wavelength);
    // The wavelength belongs to no surface, so it is printed with row 0; the callback therefore
    // tests for this cell before it looks at row_ok.
    set_line_attribute(click_cell + tol_cell::test_wavelength, 0);
    print_real(lens.twl);
    print_text("@\n");
    print_message(msg_surface_note);
    if (class_2) print_message(msg_marker_class_2);
    if (class_3) print_message(msg_marker_class_3);
    print_blanks(2);
    print_angle_unit_note();
    print_message(msg_layout);
    // The two choices carry 1 and 0, which come back as the event's value and become the new
    // layout.
    print_choice_item(tol_cell::layout, 1, two, msg_layout_two_lines);
    print_blanks(2);
    print_choice_item(tol_cell::layout, 0, !two, msg_layout_one_line);
    print_text("@\n");
}

int tol_surface_sheet_callback(sheet_event* event)
{
    sheet_event& e = *event;
    const int item = e.item_code & SHEET_ITEM_MASK;
    const int s = e.first_row;
    const bool row_ok = s >= 1 && s <= lens.imsnbr;
    // Read before the event is handled, so that the end of the function can tell whether the
    // layout changed.
    const bool layout_before = tol_sheets.surface_two_lines != 0;
    // Built once; it holds addresses inside tol_sheets, so it stays valid while the states behind
    // them change.
    static const tol_row_sheet sheet = {
        msg_tolerance_sheet,           &tol_sheets.surface_kept,
        flag::tolerance_sheet_open,    flag::element_tolerance_sheet_open,
        &tol_sheets.surface_clipboard, surface_items,
        set_surface_columns,           tol_surface_sheet_fill};
    int answer = 0;
    const shared_event shared = shared_sheet_event(sheet, e, &answer);
    if (shared == shared_event::answered) return answer;
    // A result of changed skips this block and goes straight to the refill below.
    if (shared == shared_event::other) {
        switch (e.event_code) {
        case SHEET_CELL_CURRENT:
            if (item == tol_cell::test_wavelength) {
                if (char* out = sheet_event_text(event))
                    std::snprintf(out, SHEET_TEXT_MAX + 1, "%s", format_real(lens.twl, 2, 0));
            } else if (row_ok) {
                cell_information(event, surfaces[s].tolerances, tol_cell_field(item));
            }
            return 0;
        case SHEET_VALUE_CHANGED: {
            const double v = e.value_kind == VALUE_INT ? e.value.i : e.value.d;
            if (item == tol_cell::test_wavelength) {
                set_test_wavelength(v);
            } else if (tol_cell_field(item) >= 0) {
                // a row outside the lens is no surface: it changes nothing
                if (!row_ok) return 0;
                store_value(s, item, v, true);
            }
            break;
        }
        case SHEET_HAND_BACK:
            if (item == tol_cell::test_wavelength) {
                double w = lens.twl;
                if (const int r =
                        tol_sheet_prompt_double(tol_prompt::test_wavelength, lens.twl, &w);
                    r != 0)
                    return 0;
                // Reached when the prompt succeeded; a cancelled one returns above with the
                // wavelength and the sheet as they were.
                set_test_wavelength(w);
            } else if (item == tol_cell::layout) {
                tol_sheets.surface_two_lines = e.value_kind == VALUE_INT && e.value.i != 0 ? 1 : 0;
            } else if (const int f = tol_cell_field(item); f >= 0 && row_ok) {
                // A cancelled mode prompt is answered with 0, where the element sheet passes on
                // the prompt's code.
                if (choose_mode(s, item, without_class_default(f)) != 0) return 0;
            } else {
                return 0;
            }
            break;
        default: return 0;
        }
    }
    // Written out here instead of calling tol_sheet_refill, because the columns must be set
    // between ending the old block and printing the new one.
    call_if(lens_sheet_service.end_spreadsheet);
    set_surface_columns();
    // Changing the layout moves the surfaces to other lines, so the cursor goes back to the label
    // of surface 1.
    if ((tol_sheets.surface_two_lines != 0) != layout_before)
        call_if(lens_sheet_service.set_cursor, tol_cell::row_label, 1, 0);
    tol_surface_sheet_fill();
    return sheet_end_fill();
}

// ---- Element sheet ----

int tol_element_sheet()
{
    lens_current();
    std::vector<int> marks(std::max(lens.imsnbr, 1));
    // The sheet has rows for elements alone, so a lens without one gets a message and no window
    // opens.
    if (mark_lens_elements(marks.data(), lens.imsnbr) == 0)
        return msg_tolerance_listings_no_element;
    if (!lens_sheet_service.begin) return not_available("the spreadsheet window");
    // The row count is an upper limit: the fill skips surfaces that neither begin nor end an
    // element.
    const int r = lens_sheet_service.begin(tol_element_sheet_callback, lens.imsnbr + 2, 1);
    if (r == 0) status_message(msg_element_status);
    return r;
}

void tol_element_sheet_fill()
{
    apply_defaults();
    std::vector<int> marks(std::max(lens.imsnbr, 1));
    mark_lens_elements(marks.data(), lens.imsnbr);
    set_sheet_context(-help_element_sheet, msg_element_title);
    print_message(msg_element_heading_1);
    print_message(msg_element_heading_2);
    auto cell = [](int c, int s, double v) {
        set_line_attribute(click_cell + c, s);
        print_real(v);
    };
    // Stops before the image, for which marks has no place.
    for (int s = 1; s < lens.imsnbr; ++s) {
        const int m = marks[s];
        // An element gives one row for its first and one for its last surface; surfaces with
        // another mark are left out.
        if (m != element_mark::first && m != element_mark::last) continue;
        const tolerance_record* rec = surfaces[s].tolerances;
        // Declared outside the expression below, so that v still points at a living record for the
        // rest of the row.
        tolerance_record zero{};
        const double* v = (rec ? *rec : zero).values;
        set_line_attribute(tol_cell::row_label, s);
        print_formatted(" %3d ", s);
        print_text("||");
        // The cdy and cdx tolerances are shown once per element, on its first row. The last row
        // has blanks of the same width, so it offers no cell for them.
        if (m == element_mark::first) {
            cell(1032, s, v[tol_field::cdy]);
            print_text("|");
            cell(1031, s, v[tol_field::cdx]);
        } else {
            print_blanks(11);
            print_text("|");
            print_blanks(11);
        }
        print_text("||");
        cell(1035, s, v[tol_field::caa]);
        print_text("|");
        cell(1036, s, v[tol_field::cab]);
        print_text("||");
        cell(1033, s, v[tol_field::cca]);
        print_text("|");
        cell(1034, s, v[tol_field::ccb]);
        // The longer row end comes after the last surface and sets the elements apart.
        print_text(m == element_mark::first ? "@\n" : "@@\n");
    }
    print_angle_unit_note();
}

int tol_element_sheet_callback(sheet_event* event)
{
    sheet_event& e = *event;
    const int item = e.item_code & SHEET_ITEM_MASK;
    const int s = e.first_row;
    const bool row_ok = s >= 1 && s <= lens.imsnbr;
    // These are the cells the fill prints as values, cdx at 1031 to cab at 1036; events for other
    // cells change nothing.
    const bool element_cell = item >= 1031 && item <= 1036;
    static const tol_row_sheet sheet = {msg_element_tolerance_sheet,
                                        &tol_sheets.element_kept,
                                        flag::element_tolerance_sheet_open,
                                        flag::tolerance_sheet_open,
                                        &tol_sheets.element_clipboard,
                                        element_items,
                                        [] { call_if(lens_sheet_service.set_columns, 2); },
                                        tol_element_sheet_fill};
    int answer = 0;
    const shared_event shared = shared_sheet_event(sheet, e, &answer);
    if (shared == shared_event::answered) return answer;
    if (shared == shared_event::other) {
        switch (e.event_code) {
        case SHEET_CELL_CURRENT:
            if (element_cell && row_ok)
                cell_information(event, surfaces[s].tolerances, tol_cell_field(item));
            return 0;
        case SHEET_VALUE_CHANGED:
            if (!element_cell || !row_ok) return 0;
            // With false, typing a value into caa or cab does not turn a default mode into set.
            store_value(s, item, e.value_kind == VALUE_INT ? e.value.i : e.value.d, false);
            break;
        case SHEET_HAND_BACK: {
            if (!element_cell || !row_ok) return 0;
            const int f = tol_cell_field(item);
            // A failed or cancelled prompt returns its code at once, without printing the sheet
            // again.
            if (const int r = choose_mode(s, item, without_class_default(f)); r != 0) return r;
            break;
        }
        default: return 0;
        }
    }
    // The columns of this sheet do not depend on a layout, so the common refill is enough.
    return tol_sheet_refill(tol_element_sheet_fill);
}
