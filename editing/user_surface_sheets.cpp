// The sheets of the surfaces whose optics a user procedure computes: the user-defined surface
// (a ray-trace or a sag procedure) and the eikonal surface. Both show the procedure name, the
// coefficient count and the coefficients; the launcher takes the snapshot and makes the
// record before the sheet opens.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "editing/lens_sheet.h"
#include "editing/special_sheets.h"
#include "lens/editing_services.h"
#include "lens/lens_data.h"
#include "lens/lens_file_services.h"
#include "lens/procedure_binding.h"
#include "lens/special_data.h"
#include "lens/surface_extras.h"
#include "lens/update.h"
#include "numeric/memory.h"
#include "runtime/arguments.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/text_output.h"
#include "runtime/result_codes.h"
#include "runtime/service_tables.h"
#include "messages/lens.h"
#include "messages/lens_entry_2.h"
#include "messages/user_surface_sheets.h"
#include "output/sheet_cells.h"

// Buttons of the user surface and eikonal sheets.
namespace user_surface_cell {
// These numbers come back as item codes in SHEET_HAND_BACK events. The eikonal callback compares
// with the literals 937 and 938, so a change here must be made there too.
constexpr int delete_user_surface = 916;
constexpr int delete_eikonal = 937;
constexpr int eikonal_kind = 938;
}  // namespace user_surface_cell

namespace {

}  // namespace

// The suspended word of these two tells a sheet that comes back after being covered from a fresh
// opening. The prepare functions and the close events depend on it.
special_sheet_words user_surface_sheet;
special_sheet_words eikonal_sheet;

namespace {

// Keys of the lens snapshots. Saving, the close request and the close of one sheet must all use
// the same key, and the two sheets need different ones.
constexpr int snapshot_user_surface = -1479;
constexpr int snapshot_eikonal = -1519;
// Number of doubles the fixed array ei holds. It bounds the count typed in the sheet and the rows
// that are read, shown or written.
constexpr int eikonal_most = static_cast<int>(sizeof(eikonal_record::ei) / sizeof(double));
// The launcher made the record of the sheet for this opening, on a surface that had none.
bool user_record_made = false;
// Set only after the new record has passed the lens update, and cleared on a final close. A
// suspended sheet keeps it, so the record is still known as made by the launcher when the sheet
// returns.
bool eikonal_made = false;
// The coefficient count of a record the launcher makes.
constexpr int made_count = 10;

// The flag set here is the one the entry commands test before echoing, so commands run from the
// sheet stay silent.
void open_common()
{
    flag_set(flag::editor_drives_entry);
    push_call_context('L');
}

void edit_text_of(sheet_event* e, const char* text)
{
    // Without a text buffer in the event nothing is written. The size passed includes the
    // terminator, so at most SHEET_TEXT_MAX characters arrive.
    if (char* out = sheet_event_text(e)) std::snprintf(out, SHEET_TEXT_MAX + 1, "%s", text);
}

void edit_int_of(sheet_event* e, int v)
{
    if (char* out = sheet_event_text(e)) std::snprintf(out, SHEET_TEXT_MAX + 1, "%d", v);
}

void edit_real_of(sheet_event* e, double v) { edit_text_of(e, format_real(v, 2, 0)); }

void name_cell(int item, int word, const char* name)
{
    // The name is padded or cut to exactly 23 characters, the longest text a 24-byte name field
    // holds, so the cell keeps its width whatever the name.
    set_line_attribute(CELL_TEXT_2 | item, word);
    print_formatted("%-23.23s", name);
    print_text("@\n");
}

void count_cell(int item, int s, int n)
{
    set_line_attribute(item, s);
    print_formatted(" %3d ", n);
    print_text("@\n");
}

// Copies a typed procedure name into a name field of 24 bytes, cut to 23 characters.
void store_name(char (&field)[24], const char* text)
{
    // A null text is stored as an empty name, which the callers treat as no procedure.
    std::snprintf(field, sizeof field, "%.23s", text ? text : "");
}

// The user-defined surface record the launcher made for this opening goes again while it is
// as it was made: ten zero coefficients and no procedure. On leaving with Esc and on
// closing. 0, or the failure of the lens update.
int drop_made_user_surface(int s)
{
    user_surface_record* u = surfaces[s].user_surface;
    // Both the flag and the contents must agree: a record that was there before the opening is
    // kept even if it looks untouched, and so is a made one whose count was changed.
    if (!user_record_made || !u || u->count != made_count || u->proc_name[0] != '\0') return 0;
    // ut counts from 1, so the ten coefficients are ut[1] to ut[10]. One value other than zero
    // keeps the record.
    for (int i = 1; i <= u->count; ++i)
        if (u->ut[i] != 0.0) return 0;
    // The procedure is unbound while the record still exists; the pointer is then cleared so that
    // the update does not meet freed memory.
    unbind_user_surface_proc(u);
    mem_free(surfaces[s].user_surface);
    surfaces[s].user_surface = nullptr;
    lens.lens_changed = 1;
    return special_sheet_update();
}

// Frees the eikonal record of s and updates the lens. 0, or the update's failure.
int drop_eikonal(int s)
{
    // The caller must know that the surface has an eikonal, as the pointer is not tested here. Any
    // copy of the pointer held by the caller is dead afterwards.
    unbind_eikonal_proc(surfaces[s].eikonal_data);
    mem_free(surfaces[s].eikonal_data);
    surfaces[s].eikonal_data = nullptr;
    lens.lens_changed = 1;
    return special_sheet_update();
}

// The eikonal the launcher made for this opening goes again on leaving with Esc while it is
// as it was made: kind 0, ten zero coefficients and no procedure.
int drop_made_eikonal(int s)
{
    const eikonal_record* k = surfaces[s].eikonal_data;
    if (!eikonal_made || !k || k->kind != 0 || k->count != made_count || k->proc_name[0] != '\0')
        return 0;
    // Unlike ut, ei counts from 0, so the ten coefficients are ei[0] to ei[9].
    for (int i = 0; i < made_count; ++i)
        if (k->ei[i] != 0.0) return 0;
    return drop_eikonal(s);
}

}  // namespace

// ---- User-defined surface ----

int user_surface_sheet_prepare(int type, int s)
{
    // Takes the snapshot before the record is made, so that the snapshot shows the lens without
    // it. Returns 0 when the surface has a record for the sheet to show and 1 when none could be
    // made. A suspended sheet keeps its first snapshot and its flag.
    surface_record& sr = surfaces[s];
    if (!user_surface_sheet.suspended && lens_file_service.snapshot_save)
        lens_file_service.snapshot_save(snapshot_user_surface);
    if (!user_surface_sheet.suspended) user_record_made = false;
    if (!sr.user_surface) {
        // The type only matters for a new record. An existing one keeps its own kind, and the
        // display follows that kind, not the type.
        const int kind = type == special_type::user_sag ? user_surface_kind::supplies_sag
                                                        : user_surface_kind::traces_ray;
        if (const int r = surface_make_user_record(s, made_count, kind);
            r != 0 && r != result_message_in_buffer)
            format_message(r, s);
        special_sheet_update();
        // The pointer is the test of success: a failure above has only formatted its message and
        // does not end the function.
        if (!user_surface_sheet.suspended) user_record_made = sr.user_surface != nullptr;
    }
    if (sr.user_surface) return 0;
    call_if(lens_file_service.snapshot_restore, snapshot_user_surface, 0);
    return 1;
}

void user_surface_sheet_display()
{
    // Reads the record anew from the current surface each time, because changing the count or
    // deleting may have replaced or freed it since the last display.
    const user_surface_record* u = surfaces[cursnbr].user_surface;
    if (!u) return;
    const bool sag = u->ustyp == user_surface_kind::supplies_sag;
    set_sheet_context(sag ? 1062 : 1014, msg_user_defined_surface);
    print_surface_heading();
    print_message(sag ? msg_sag_procedure : msg_ray_trace_procedure);
    print_text("     ");
    print_message(msg_user_surface_sheets_coefficients);
    // The count cell has item code 1065 for a sag procedure and 1064 for a ray trace. The callback
    // accepts both.
    count_cell(sag ? 1065 : 1064, cursnbr, u->count);
    print_formatted("%s ", sag ? "Surface sag command:" : "Ray trace command:");
    name_cell(1066, cursnbr, u->proc_name);
    print_text("\n");
    // The start is moved to ut[1], so row i shows coefficient i + 1. The padding switches at i =
    // 9, where the label becomes 10 and takes a second digit.
    special_coefficient_groups(u->count, 1068, u->ut + 1, [](int i) {
        print_text(i < 9 ? "     " : "    ");
        print_message(msg_coefficient_report, i + 1);
        print_text("     |");
    });
    set_line_attribute(CELL_BUTTON | user_surface_cell::delete_user_surface, 0);
    print_message(sag ? msg_delete_user_defined_sag : msg_delete_user_defined_surface);
}

// Works on the record of the current surface, which may be missing, so the events that use it test
// u first. After a cell change the sheet is normally rebuilt, so a value that was not accepted is
// replaced on screen by the stored one.
int user_surface_sheet_callback(sheet_event* event)
{
    const sheet_event& e = *event;
    const int s = cursnbr;
    surface_record& sr = surfaces[s];
    user_surface_record* u = sr.user_surface;
    switch (e.event_code) {
    case SHEET_FILL:
        open_common();
        user_surface_sheet_display();
        return sheet_end_fill();
    case SHEET_CLOSE_REQUEST:
        // the record made for this opening and never edited is no change of the lens
        drop_made_user_surface(s);
        return special_sheet_close_request(snapshot_user_surface);
    case SHEET_CLOSE: {
        // A covered sheet will come back and keeps its record; other closes may drop it. This has
        // to run before user_record_made is cleared below, since the drop depends on that flag.
        const int r = e.sub_code < SHEET_COVERED ? drop_made_user_surface(s) : 0;
        special_sheet_close(user_surface_sheet, snapshot_user_surface, e.sub_code);
        if (!user_surface_sheet.suspended) user_record_made = false;
        return r;
    }
    case SHEET_CELL_CURRENT:
        if (!u) return 0;
        // Rows count from 0 and coefficients from 1, so row 0 reads ut[1] and the last row, count
        // - 1, reads ut[count].
        if (e.item_code == 1068 && e.first_row >= 0 && e.first_row < u->count)
            edit_real_of(event, u->ut[e.first_row + 1]);
        else if (e.item_code == 1066) edit_text_of(event, u->proc_name);
        else if (e.item_code == 1064 || e.item_code == 1065) edit_int_of(event, u->count);
        return 0;
    case SHEET_HAND_BACK: {
        // The item code is not looked at: a hand-back in this sheet deletes the record. Without a
        // record the lens is still updated and the sheet closed.
        if (u) {
            unbind_user_surface_proc(u);
            mem_free(sr.user_surface);
            sr.user_surface = nullptr;
            lens.lens_changed = 1;
        }
        const int r = special_sheet_update();
        call_if(lens_sheet_service.close);
        return r;
    }
    case SHEET_VALUE_CHANGED:
        if (!u) return special_sheet_rebuild(user_surface_sheet_display);
        if (e.item_code == 1068 && e.value_kind == VALUE_DOUBLE && e.first_row >= 0 &&
            e.first_row < u->count) {
            u->ut[e.first_row + 1] = e.value.d;
            lens.lens_changed = 1;
        } else if (e.item_code == 1066 && e.value_kind == VALUE_TEXT) {
            // The old procedure is released while its name is still in the record; only then is
            // the new name stored and bound.
            unbind_user_surface_proc(u);
            store_name(u->proc_name, e.value.text);
            lens.lens_changed = 1;
            if (u->proc_name[0] != '\0' && bind_user_surface_proc(u) != 0) {
                // The message needs the rejected name, so it is formatted before the name is
                // blanked. This path returns without rebuilding the sheet.
                format_message(msg_null_record, u->proc_name);
                u->proc_name[0] = '\0';
                return result_message_in_buffer;
            }
        } else if ((e.item_code == 1064 || e.item_code == 1065) && e.value_kind == VALUE_INT &&
                   e.value.i >= 0) {
            // The record's own kind is passed on, so a new count does not turn a sag into a ray
            // trace. u is not used after this call; the rebuild looks the record up again.
            if (const int r = surface_make_user_record(s, e.value.i, u->ustyp); r != 0) return r;
        }
        return special_sheet_rebuild(user_surface_sheet_display);
    case SHEET_COMMAND_LINE: return special_sheet_typed(e, user_surface_sheet_display);
    default: return 0;
    }
}

// ---- Eikonal ----

int eikonal_sheet_prepare(int, int s)
{
    // An existing eikonal is shown as it is. A new one starts as kind 0 with ten zero coefficients
    // and must pass the lens update before the sheet may open; a non-zero result tells the
    // launcher that it failed.
    surface_record& sr = surfaces[s];
    if (!eikonal_sheet.suspended && lens_file_service.snapshot_save)
        lens_file_service.snapshot_save(snapshot_eikonal);
    if (!eikonal_sheet.suspended) eikonal_made = false;
    if (sr.eikonal_data) return 0;
    auto* r = static_cast<eikonal_record*>(mem_alloc_array(1, sizeof(eikonal_record)));
    if (!r) {
        call_if(lens_file_service.snapshot_restore, snapshot_eikonal, 0);
        return fail(msg_lens_no_memory);
    }
    *r = eikonal_record{};
    r->count = made_count;
    sr.eikonal_data = r;
    lens.lens_changed = 1;
    if (const int u = special_sheet_update(); u != 0) {
        call_if(lens_file_service.snapshot_restore, snapshot_eikonal, 0);
        return u;
    }
    if (!eikonal_sheet.suspended) eikonal_made = true;
    return 0;
}

void eikonal_sheet_display()
{
    const eikonal_record* k = surfaces[cursnbr].eikonal_data;
    if (!k) return;
    set_sheet_context(1013, msg_eikonal_surface);
    print_surface_heading();
    print_text("\n");
    print_message(msg_eikonal_kind);
    set_line_attribute(CELL_BUTTON | user_surface_cell::eikonal_kind, 0);
    switch (k->kind) {
    case 0: print_formatted("    %s    ", "Point"); break;
    case 1: print_formatted(" %s ", "Point-Angle"); break;
    case 2: print_formatted("    %s    ", "Angle"); break;
    case 3: print_formatted(" %s ", "Angle-Point"); break;
    default: break;
    }
    print_text("@     ");
    print_message(msg_user_surface_sheets_coefficients);
    count_cell(1075, cursnbr, k->count);
    print_message(msg_eikonal_procedure);
    char name[24];
    std::snprintf(name, sizeof name, "%.23s", k->proc_name);
    name_cell(939, 0, name);
    print_text("\n");
    // The count is clamped to the array size, so a larger count in the record cannot make the
    // display read past ei. Labels start at 0 here, so the padding switches at i = 10.
    special_coefficient_groups(std::clamp(k->count, 0, eikonal_most), 1077, k->ei, [](int i) {
        print_text(i < 10 ? "      " : "     ");
        print_message(msg_ei, i);
        print_text("    |");
    });
    set_line_attribute(CELL_BUTTON | user_surface_cell::delete_eikonal, 0);
    print_message(msg_delete_eikonal);
}

int eikonal_sheet_callback(sheet_event* event)
{
    const sheet_event& e = *event;
    const int s = cursnbr;
    surface_record& sr = surfaces[s];
    eikonal_record* k = sr.eikonal_data;
    // Rows that may be read or written, at most the array size and 0 without a record. The row
    // tests below use it in place of the stored count.
    const int n = k ? std::clamp(k->count, 0, eikonal_most) : 0;
    switch (e.event_code) {
    case SHEET_FILL:
        open_common();
        eikonal_sheet_display();
        return sheet_end_fill();
    case SHEET_CLOSE_REQUEST:
        // the eikonal made for this opening and never edited is no change of the lens
        drop_made_eikonal(s);
        return special_sheet_close_request(snapshot_eikonal);
    case SHEET_CLOSE: {
        // an eikonal without a procedure is not kept, whoever made it; a covered sheet keeps it
        const int r =
            e.sub_code < SHEET_COVERED && k && k->proc_name[0] == '\0' ? drop_eikonal(s) : 0;
        special_sheet_close(eikonal_sheet, snapshot_eikonal, e.sub_code);
        if (!eikonal_sheet.suspended) eikonal_made = false;
        return r;
    }
    case SHEET_CELL_CURRENT:
        if (!k) return 0;
        if (e.item_code == 939) edit_text_of(event, k->proc_name);
        else if (e.item_code == 1077 && e.first_row >= 0 && e.first_row < n)
            edit_real_of(event, k->ei[e.first_row]);
        else if (e.item_code == 1075) edit_int_of(event, k->count);
        return 0;
    case SHEET_HAND_BACK:
        if (!k) return 0;
        // Clearing the pointer before the close matters: the close event then finds no eikonal and
        // does not try to drop it a second time.
        if (e.item_code == 937) {
            unbind_eikonal_proc(k);
            mem_free(sr.eikonal_data);
            sr.eikonal_data = nullptr;
            lens.lens_changed = 1;
            call_if(lens_sheet_service.close);
            return 0;
        }
        // The prompt offers the present kind as its default. A prompt that returns non-zero leaves
        // the kind alone, and an answer outside 0 to 3 is ignored, so the display's four names
        // cover what can be chosen here.
        if (e.item_code == 938) {
            const int symbol = command_arg_symbol(eikonal_kind_command, 0);
            value_record v{};
            v.kind = value_kind::integer;
            v.int_value = k->kind;
            argument_set_default(symbol, v);
            char text[ARGUMENT_TEXT_SIZE] = {};
            if (const int p = prompt_argument(symbol, v, text); p != 0) return p;
            if (v.int_value >= 0 && v.int_value <= 3) {
                k->kind = static_cast<uint8_t>(v.int_value);
                lens.lens_changed = 1;
            }
        }
        return special_sheet_rebuild(eikonal_sheet_display);
    case SHEET_VALUE_CHANGED:
        if (!k) return special_sheet_rebuild(eikonal_sheet_display);
        if (e.item_code == 939 && e.value_kind == VALUE_TEXT) {
            // Same order as for the user surface: unbind under the old name, store, bind, and
            // blank the name if binding fails. The field size limits the copy to 23 characters and
            // a terminator.
            unbind_eikonal_proc(k);
            std::snprintf(k->proc_name, sizeof k->proc_name, "%.24s",
                          e.value.text ? e.value.text : "");
            lens.lens_changed = 1;
            if (k->proc_name[0] != '\0' && bind_eikonal_proc(k) != 0) {
                format_message(msg_eikonal_unbound, k->proc_name);
                k->proc_name[0] = '\0';
                return result_message_in_buffer;
            }
        } else if (e.item_code == 1077 && e.value_kind == VALUE_DOUBLE && e.first_row >= 0 &&
                   e.first_row < n) {
            k->ei[e.first_row] = e.value.d;
            lens.lens_changed = 1;
        } else if (e.item_code == 1075 && e.value_kind == VALUE_INT && e.value.i >= 0 &&
                   e.value.i <= eikonal_most) {
            // the coefficients live in the record: the new count keeps the first ones and
            // clears those it adds or drops
            for (int i = e.value.i; i < eikonal_most; ++i) k->ei[i] = 0.0;
            k->count = e.value.i;
            lens.lens_changed = 1;
        }
        return special_sheet_rebuild(eikonal_sheet_display);
    case SHEET_COMMAND_LINE: return special_sheet_typed(e, eikonal_sheet_display);
    default: return 0;
    }
}
