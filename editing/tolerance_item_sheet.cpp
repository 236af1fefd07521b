// The sheet of the user tolerance items: one row per item, its kind, its surfaces, its values
// and its pivot. Rows of no kind exist only while the sheet is open; closing removes them
// and puts the surfaces in order. The change tables and the sensitivities are kept by item
// index, so every edit clears the results of the rows it writes.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "editing/lens_sheet.h"
#include "editing/tolerance_sheets.h"
#include "lens/global_variable_services.h"
#include "lens/lens_data.h"
#include "lens/lens_file_services.h"
#include "lens/tolerance_services.h"
#include "output/sheet_cells.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/result_codes.h"
#include "runtime/service_tables.h"
#include "runtime/text_output.h"
#include "tolerance/data/tolerance_items.h"
#include "tolerance/data/tolerance_listings.h"
#include "tolerance/data/tolerance_records.h"
#include "messages/tolerance.h"

namespace {

// Shows the user tolerance items as a spreadsheet and writes edits straight into
// user_tolerance_table. tol_item_sheet opens the window with tol_item_sheet_callback, which the
// window then calls with an event for each fill, edit, row command and close. Row numbers in
// events are item indices from 0, while the printed label is the index plus 1. An edit changes the
// table, clears the results kept under that index and leaves the switch by break, so that the end
// of the callback resizes the global data and prints the sheet again. The clipboard and the kept
// mark live in tol_sheets and survive a covered close.
constexpr double tiny = 1e-40;

constexpr int help_item_sheet = 1065;

// Cells of a row (their value is the item index).
namespace item_cell {
enum : int {
    kind = 1,  // a button: the kind is chosen
    first_surface = 2,
    last_surface = 3,
    dcy = 4,
    dcx = 5,
    dcz = 6,
    tla = 7,
    tlb = 8,
    tlc = 9,
    pivot_surface = 10,
    toy = 11,
    tox = 12,
    toz = 13,
};
}  // namespace item_cell

// Any kind outside 1..4 gets the default text, so a row whose kind is still to be chosen has a
// button to press.
int kind_message(int kind)
{
    switch (kind) {
    case 1: return msg_udc;
    case 2: return msg_ush;
    case 3: return msg_utl;
    case 4: return msg_ubr;
    default: return msg_3487;
    }
}

void mark_stale_iq() { lens.tolerance_change_marks[tol_stale::iq] = 1; }

// Clears the change-table entries of item codes 21 + the given columns of item i.
void clear_columns(int i, std::initializer_list<int> columns)
{
    for (const int c : columns) tol_change_entry_clear(tol_change_user_column + c, i);
}

// For changes that replace the whole record at index i: all six columns go stale together with the
// sensitivities.
void clear_all(int i)
{
    clear_columns(i, {0, 1, 2, 3, 4, 5});
    tol_sens_invalidate_surface(i);
}

// Returns a pointer into the record, or nullptr for a cell that holds no real value. Callers try
// integer_field first; the two functions share no cell, so a cell finds at most one field.
double* value_field(user_tolerance_record& u, int cell)
{
    switch (cell) {
    case item_cell::dcy: return &u.ugt_dcy;
    case item_cell::dcx: return &u.ugt_dcx;
    case item_cell::dcz: return &u.ugt_dcz;
    case item_cell::tla: return &u.ugt_tla;
    case item_cell::tlb: return &u.ugt_tlb;
    case item_cell::tlc: return &u.ugt_tlc;
    case item_cell::toy: return &u.ugt_toy;
    case item_cell::tox: return &u.ugt_tox;
    case item_cell::toz: return &u.ugt_toz;
    default: return nullptr;
    }
}

int32_t* integer_field(user_tolerance_record& u, int cell)
{
    switch (cell) {
    case item_cell::first_surface: return &u.ugt_fsn;
    case item_cell::last_surface: return &u.ugt_lsn;
    case item_cell::pivot_surface: return &u.ugt_tosn;
    default: return nullptr;
    }
}

// The change-table columns (item code - 21) that an edit of the cell makes stale.
void clear_for_cell(int i, int cell)
{
    switch (cell) {
    case item_cell::first_surface:
    case item_cell::last_surface: clear_columns(i, {0, 1, 2, 3, 4, 5}); break;
    case item_cell::dcy:
    case item_cell::dcx: clear_columns(i, {0, 1}); break;
    case item_cell::dcz: clear_columns(i, {2}); break;
    case item_cell::tla:
    case item_cell::tlb: clear_columns(i, {3, 4}); break;
    case item_cell::tlc: clear_columns(i, {5}); break;
    default: clear_columns(i, {3, 4, 5}); break;
    }
}

void value_cell(int cell, int i, double v)
{
    set_line_attribute(cell, i);
    print_real(v);
}

// Keeps the bars in line with the filled rows: n = 3 prints three blank fields with two bars
// between them, as the toy, tox and toz cells do.
void blank_fields(int n)
{
    for (int k = 0; k < n; ++k) {
        if (k) print_text("|");
        print_blanks(11);
    }
}

// Removes the rows first..last; the only row left is reset instead.
void delete_rows(int first, int last)
{
    // Runs from the last row down, because a deletion moves up the rows behind it. Deleting 1..3
    // removes 3, then 2, then 1, and the indices still to come stay right.
    for (int i = last; i >= first; --i) {
        if (i < 0 || i >= numugt) continue;
        if (numugt > 1) {
            tol_item_delete(i);
        } else {
            // The open sheet needs a row to choose a kind in. With three items and 0..2 selected,
            // 2 and 1 are deleted and 0 is reset.
            tol_item_reset(i);
            clear_all(i);
        }
    }
    mark_stale_iq();
}

// The clipboard takes copies of the records, so the deletion that follows in a cut does not touch
// them. An earlier content is replaced, not added to.
void copy_rows(int first, int last)
{
    tol_sheets.item_clipboard.clear();
    for (int i = std::max(first, 0); i <= last && i < numugt; ++i)
        tol_sheets.item_clipboard.push_back(user_tolerance_table[i]);
    flag_set(flag::row_clipboard_filled);
}

int insert_at(int i)
{
    if (const int r = tol_item_insert(i); r != 0) return r;
    mark_stale_iq();
    return 0;
}

// The sign of the answer carries the mode and its magnitude the kind: 3 gives kind 3 with mode 1,
// -3 gives kind 3 with mode 2. A magnitude outside 1..4 becomes kind 1, so 7 is stored as 1. A
// failed or cancelled prompt leaves the record as it was and still returns 0.
int choose_kind(int i)
{
    user_tolerance_record& u = user_tolerance_table[i];
    int answer = 0;
    const int fallback = u.ugt_type >= 1 && u.ugt_type <= 4 ? u.ugt_type : 1;
    if (const int r = tol_sheet_prompt_int(tol_prompt::item_kind, fallback, &answer); r != 0)
        return 0;
    const int magnitude = std::abs(answer);
    u.ugt_type = magnitude >= 1 && magnitude <= 4 ? magnitude : 1;
    u.mode = answer < 0 ? 2 : 1;
    clear_all(i);
    mark_stale_iq();
    return 0;
}

// Writes one typed value into the field of the cell, then clears just the columns that depend on
// it. The pointer lookups decide which kind of field it is.
void store_value(int i, int cell, const sheet_event& e)
{
    user_tolerance_record& u = user_tolerance_table[i];
    const double v = e.value_kind == VALUE_INT ? e.value.i : e.value.d;
    // A real typed into a surface cell loses its fraction, 3.9 becoming 3. The clamp to 1e9 either
    // way comes before the cast, since a larger value would not fit an int32_t.
    if (int32_t* n = integer_field(u, cell)) {
        *n = e.value_kind == VALUE_INT ? e.value.i : static_cast<int32_t>(std::clamp(v, -1e9, 1e9));
        mark_stale_iq();
    } else if (double* x = value_field(u, cell)) {
        // Tested before the value is overwritten: the mark is needed when a field that was nil
        // gets a value. Changing 0.1 to 0.2 does not set it here.
        if (std::fabs(*x) < tiny) mark_stale_iq();
        *x = v;
        // The coupling runs one way: an edit of dcy or tla also writes dcx or tlb, but an edit of
        // dcx or tlb leaves its partner alone.
        if (lens.txyc && cell == item_cell::dcy) u.ugt_dcx = v;
        if (lens.txyc && cell == item_cell::tla) u.ugt_tlb = v;
        // Of the real fields this reaches toy, tox and toz, which set the mark whatever they held
        // before. The pivot surface itself is an integer and was handled above.
        if (cell >= item_cell::pivot_surface) mark_stale_iq();
    } else {
        return;
    }
    clear_for_cell(i, cell);
    tol_sens_invalidate_surface(i);
}

// The records change places but the result tables stay under their indices, so both places are
// cleared. For rows 2..6 the swaps are 2 with 6 and 3 with 5; row 4 stays and keeps its results.
void reverse_rows(int first, int last)
{
    for (int a = first, b = last; a < b; ++a, --b) {
        std::swap(user_tolerance_table[a], user_tolerance_table[b]);
        clear_all(a);
        clear_all(b);
    }
    mark_stale_iq();
}

int paste_rows(int row)
{
    // An index equal to numugt is allowed and appends. The index then rises with each record, so
    // the pasted rows keep the order of the clipboard.
    int i = std::clamp(row, 0, numugt);
    for (const user_tolerance_record& c : tol_sheets.item_clipboard) {
        if (const int r = tol_item_insert(i); r != 0) return r;
        user_tolerance_table[i] = c;
        clear_all(i);
        ++i;
    }
    mark_stale_iq();
    return 0;
}

// What closing leaves: only items of a kind, their surfaces in order.
void close_items()
{
    // Backwards for the same reason as in delete_rows. Unlike there, the table may end up empty;
    // the next fill then makes a starting row again.
    for (int i = numugt - 1; i >= 0; --i) {
        const int k = user_tolerance_table[i].ugt_type;
        if (k < 1 || k > 4) tol_item_delete(i);
    }
    tol_items_normalise();
    globaldata_resize();
}

}  // namespace

int tol_item_sheet()
{
    if (!lens_sheet_service.begin) return not_available("the spreadsheet window");
    // Two lines more than the item rows: 5 items ask for 7. An empty table asks for 3, as the fill
    // adds one row to it.
    const int rows = numugt > 0 ? numugt + 2 : 3;
    const int r = lens_sheet_service.begin(tol_item_sheet_callback, rows, 1);
    if (r == 0) status_message(msg_tolerance_item_sheet_status);
    return r;
}

void tol_item_sheet_fill()
{
    set_sheet_context(-help_item_sheet, msg_tolerance_item_sheet_title);
    print_message(msg_tolerance_item_sheet_heading);
    for (int i = 0; i < numugt; ++i) {
        user_tolerance_record& u = user_tolerance_table[i];
        // A kind out of range is written back as 0, so that the button text and the branches below
        // agree on a row without a kind.
        if (u.ugt_type < 0 || u.ugt_type > 4) u.ugt_type = 0;
        const int k = u.ugt_type;
        set_line_attribute(tol_cell::row_label, i);
        print_formatted("%3d", i + 1);
        print_text("|");
        set_line_attribute(CELL_BUTTON + int(item_cell::kind), i);
        print_message(kind_message(k));
        print_text("|");
        // A row without a kind has its button as the one active cell; the blanks keep the width of
        // the two surface numbers.
        if (k) {
            set_line_attribute(item_cell::first_surface, i);
            print_formatted("%3d", u.ugt_fsn);
            print_text("|");
            set_line_attribute(item_cell::last_surface, i);
            print_formatted("%3d", u.ugt_lsn);
        } else {
            print_text("   |   ");
        }
        print_text("|");
        // The first value column is shared by the kinds: dcy, dcz, tla or tlc, depending on k.
        // Since each is printed under its own cell number, an edit finds the right field without
        // asking for the kind.
        switch (k) {
        case 1: value_cell(item_cell::dcy, i, u.ugt_dcy); break;
        case 2: value_cell(item_cell::dcz, i, u.ugt_dcz); break;
        case 3: value_cell(item_cell::tla, i, u.ugt_tla); break;
        case 4: value_cell(item_cell::tlc, i, u.ugt_tlc); break;
        default: print_blanks(11); break;
        }
        print_text("|");
        // The second value column is used by kinds 1 and 3, which have a pair of values.
        if (k == 1) value_cell(item_cell::dcx, i, u.ugt_dcx);
        else if (k == 3) value_cell(item_cell::tlb, i, u.ugt_tlb);
        else print_blanks(11);
        print_text("|");
        if (k == 3 || k == 4) {
            set_line_attribute(item_cell::pivot_surface, i);
            print_formatted("%4d", u.ugt_tosn);
            print_text("|");
            value_cell(item_cell::toy, i, u.ugt_toy);
            print_text("|");
            value_cell(item_cell::tox, i, u.ugt_tox);
            print_text("|");
            value_cell(item_cell::toz, i, u.ugt_toz);
        } else {
            print_blanks(4);
            print_text("|");
            blank_fields(3);
        }
        print_text("@\n");
    }
    print_angle_unit_note();
}

int tol_item_sheet_callback(sheet_event* event)
{
    sheet_event& e = *event;
    // The mask leaves the bare cell number, so the kind button compares equal to item_cell::kind
    // although it was printed with CELL_BUTTON added.
    const int cell = e.item_code & SHEET_ITEM_MASK;
    const int i = e.first_row;
    const bool row_ok = i >= 0 && i < numugt;
    int first = 0, last = 0;
    tol_sheet_rows(e, numugt - 1, &first, &last);
    // Cases that change the table end with break and reach the refill at the bottom; those that
    // return leave the printed sheet as it is.
    switch (e.event_code) {
    case SHEET_FILL:
        // Comes before the starting row is written: with no items and no capacity, 0 >= 0 makes
        // room for index 0.
        if (numugt >= user_tolerance_capacity)
            if (const int r = tol_items_grow(); r != 0) return r;
        // The checkpoint precedes the starting row, so a cancelled sheet does not leave that row
        // behind.
        if (!tol_sheets.item_kept)
            call_if(lens_file_service.snapshot_save, msg_tolerance_item_sheet);
        // an empty table shows one row to choose a kind in
        if (numugt == 0) {
            tol_item_reset(0);
            numugt = 1;
            globaldata_resize();
        }
        flag_set(flag::tolerance_item_sheet_open);
        // The clipboard may have outlived a covered close, so the flag is set from its actual
        // content.
        if (tol_sheets.item_clipboard.empty()) flag_clear(flag::row_clipboard_filled);
        else flag_set(flag::row_clipboard_filled);
        call_if(lens_sheet_service.set_columns, 1);
        tol_item_sheet_fill();
        return sheet_end_fill();
    case SHEET_CLOSE_REQUEST:
        return call_or(lens_file_service.snapshot_unchanged, 1, msg_tolerance_item_sheet);
    case SHEET_CLOSE:
        // The rows are tidied before the checkpoint is dealt with: an accepted sheet leaves the
        // tidied table, while an abandoned one still has the checkpoint read back over it.
        close_items();
        tol_sheets.item_kept = e.sub_code == SHEET_COVERED;
        if (!tol_sheets.item_kept) {
            call_if(lens_file_service.snapshot_restore, msg_tolerance_item_sheet,
                    e.sub_code == SHEET_CLOSE_ABANDONED ? 1 : 0);
            flag_clear(flag::tolerance_item_sheet_open);
            tol_sheets.item_clipboard.clear();
            tol_sheets.item_clipboard.shrink_to_fit();
        }
        return 0;
    case SHEET_CELL_CURRENT: {
        char* out = sheet_event_text(event);
        if (!row_ok) return 0;
        user_tolerance_record& u = user_tolerance_table[i];
        // The kind button has no text to edit; its mode goes to the status line instead.
        if (cell == item_cell::kind) {
            if (u.ugt_type >= 1 && u.ugt_type <= 4)
                status_message(u.mode == 1   ? msg_mode_set
                               : u.mode == 2 ? msg_mode_held
                                             : msg_mode_default);
        } else if (const int32_t* n = integer_field(u, cell); n && out) {
            std::snprintf(out, SHEET_TEXT_MAX + 1, "%d", *n);
        } else if (const double* x = value_field(u, cell); x && out) {
            std::snprintf(out, SHEET_TEXT_MAX + 1, "%s", format_real(*x, 2, 0));
        }
        return 0;
    }
    case SHEET_ROW_INSERT:
        // With rows 2..4 selected, sub_code 0 inserts at 2 and any other value at 5, behind the
        // selection.
        if (const int r = insert_at(e.sub_code == 0 ? first : last + 1); r != 0) return r;
        break;
    case SHEET_ROW_DELETE: delete_rows(first, last); break;
    case SHEET_ROW_CUT:
        // The copy must come first, or the deleted records would be lost to the clipboard.
        copy_rows(first, last);
        delete_rows(first, last);
        break;
    case SHEET_ROW_COPY: copy_rows(first, last); break;
    case SHEET_ROW_REVERSE: reverse_rows(first, last); break;
    case SHEET_ROW_PASTE:
        if (const int r = paste_rows(i); r != 0) return r;
        break;
    case SHEET_HAND_BACK:
        if (cell != item_cell::kind || !row_ok) return 0;
        choose_kind(i);
        tol_sens_invalidate_surface(i);
        break;
    case SHEET_VALUE_CHANGED:
        if (!row_ok) return 0;
        store_value(i, cell, e);
        break;
    case SHEET_COMMAND_LINE: {
        const int r = execute_command_string(e.value.text, 1);
        // The command may have changed the items, so the global data is resized even when the
        // sheet is not printed again.
        globaldata_resize();
        if (r != 0 || (lens_sheet_service.refresh_word && lens_sheet_service.refresh_word() == 0))
            return r;
        break;
    }
    default: return 0;
    }
    globaldata_resize();
    return tol_sheet_refill(tol_item_sheet_fill);
}
