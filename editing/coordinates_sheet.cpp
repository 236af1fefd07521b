// The coordinates sheet of the current surface: its decentres, tilts and tilt offsets, the
// decentre/tilt order, the coordinate pickup, the global reference, the bend, the coordinate
// return and bcr. Showing the sheet changes no data; what the surface's place rules out (a
// pickup inside a non-sequential group, a bend that is no longer allowed, a return where
// none may be) is cleared after an edit.
#include <cmath>
#include <cstdio>

#include "editing/lens_entry.h"
#include "editing/lens_sheet.h"
#include "editing/special_sheets.h"
#include "lens/editing_services.h"
#include "lens/lens_data.h"
#include "lens/lens_file_services.h"
#include "lens/special_data.h"
#include "lens/surface_extras.h"
#include "numeric/memory.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/text_output.h"
#include "runtime/service_tables.h"
#include "messages/coordinates_sheet.h"
#include "defs/lens_entry.h"
#include "output/sheet_cells.h"

namespace {

}  // namespace

// Draws a surface's coordinate data as editable cells and buttons and takes the edits back through
// an event callback, working on the surface that cursnbr names. Filling the sheet makes sure the
// surface has a decentre record, and the display function then writes the page from it. An edit
// either writes a field directly or runs a lens command; both end in rebuild, which clears what
// the surface may not have, updates the lens and draws the page again. The changed word of the
// sheet is set from whether a record was there before the fill, and it decides on closing whether
// an unedited record is dropped.
special_sheet_words coordinates_sheet;

namespace {

// The same number goes to the save on filling and to both closing calls, so the lens is compared
// with the state it had when the sheet opened.
constexpr int snapshot_coordinates = -1483;

// The surface that enters the group does not count as a member: it lies in front of the group, so
// its pickup and global reference stay its own.
bool group_member(const surface_record& r)
{
    return r.grptype == group_kind::nonsequential && r.grpcode != group_position::enters;
}

// The reference surface of the coordinates: the group's first surface for a member of a
// non-sequential group, else the surface of the global-coordinate record, else 0.
int reference_surface(int s)
{
    const surface_record& r = surfaces[s];
    // Group membership wins over a global record. The result 0 doubles as "no reference", so a
    // global record that names surface 0 reads the same as having none.
    if (group_member(r)) return group_first_surface(s);
    return r.global_coords ? r.global_coords->pickup_source : 0;
}

// The result is below 0 for a negated pickup, above 0 for a plain one and 0 for none. Surface 0
// and group members give 0 whatever sign their record still holds, so their values show as
// editable cells.
int pickup_kind(int s)
{
    const surface_record& r = surfaces[s];
    if (s == 0 || group_member(r) || !r.decenter) return 0;
    return r.decenter->pickup_sign;
}

// A bend needs an inner surface outside a non-sequential group, with a decentre record in the
// unreversed order, no coordinate return and no tilt offsets. Here even the surface that enters a
// group is refused, unlike in group_member. The offsets are compared with 1e-40 instead of 0, so
// an offset of 0.001 already rules the bend out.
bool bend_allowed(int s)
{
    const surface_record& r = surfaces[s];
    const decenter_record* d = r.decenter;
    return s >= 1 && s < lens.imsnbr && r.grptype != group_kind::nonsequential && d &&
           d->dt >= decenter_mode::decentre_then_tilt && !r.return_coords &&
           std::fabs(d->tox) < 1e-40 && std::fabs(d->toy) < 1e-40 && std::fabs(d->toz) < 1e-40;
}

// Inside a non-sequential group the surface that leaves it is the one that may return. Elsewhere
// the object surface, the image surface and a bent surface may not, so a bend and a return exclude
// each other from both sides.
bool return_allowed(int s)
{
    const surface_record& r = surfaces[s];
    if (r.grptype == group_kind::nonsequential) return r.grpcode == group_position::leaves;
    return r.ben != 1 && s != 0 && s != lens.imsnbr;
}

// A cell code, greyed (with what follows on the row) when disabled.
int cell_code(int code, bool disabled)
{
    if (!disabled) return code;
    set_line_attribute(SHEET_GREYED, 0);
    // The mask keeps the item number and drops the rest of the code, such as the button bit,
    // before the grey bit is added.
    return (code & SHEET_ITEM_MASK) | SHEET_GREYED;
}

void toggle(int item, int word, bool on, bool disabled)
{
    set_line_attribute(cell_code(CELL_BUTTON | item, disabled), word);
    // Both answers are three characters wide, so the rest of the row does not shift when the
    // button flips.
    print_formatted(" %s ", on ? "Yes" : " No");
    print_text("@");
}

// A coordinate value: a cell, or a plain number when the coordinates are picked up.
void value(int item, int s, double v, bool picked, bool disabled = false)
{
    if (picked) {
        print_real(v);
    } else {
        print_value_cell(cell_code(item, disabled), s, v);
        print_text("@");
    }
    print_text(" ");
}

// Ties the item codes of the nine coordinate cells to their fields. Reading the current value and
// storing a typed one both go through here, so a cell cannot show one field and write another.
// Callers must test for null, which is what other items give.
double* datum(decenter_record& d, int item)
{
    switch (item) {
    case 876: return &d.dcx;
    case 877: return &d.dcy;
    case 878: return &d.dcz;
    case 879: return &d.tla;
    case 880: return &d.tlb;
    case 881: return &d.tlc;
    case 888: return &d.tox;
    case 889: return &d.toy;
    case 890: return &d.toz;
    default: return nullptr;
    }
}

// After an edit: what the surface's place rules out is cleared.
void clear_ruled_out(int s)
{
    surface_record& r = surfaces[s];
    // The record itself stays, with its values; clearing the pickup turns them into the surface's
    // own.
    if ((s == 0 || group_member(r)) && r.decenter) {
        r.decenter->pickup_sign = 0;
        r.decenter->pickup_source = 0;
    }
    // The bend is settled before the return, and the order matters. If a surface has both,
    // bend_allowed is false because of the return, ben becomes 0, and return_allowed then accepts
    // the return: the return wins. The other way round the return would be freed and the bend
    // kept.
    if (reference_surface(s) == 0 && !bend_allowed(s)) r.ben = 0;
    if (!return_allowed(s) && r.return_coords) {
        mem_free(r.return_coords);
        // A null pointer is how the rest of the code knows that there is no return, so it must not
        // be left pointing at freed memory.
        r.return_coords = nullptr;
    }
}

// The rebuild after an event that ran commands or changed data: the lens update unless a
// command failed; the sheet closes once the surface has no coordinates left.
int rebuild(int s, int r)
{
    // After a failed command nothing is cleared or updated, and the result is passed on without
    // redrawing the page. The check for a missing record below still runs in that case.
    if (r == 0) {
        clear_ruled_out(s);
        lens.lens_changed = 1;
        r = sheet_lens_update();
    }
    // The remove button can take the record away. The display would then have nothing to draw, so
    // the sheet is closed instead.
    if (!surfaces[s].decenter) {
        call_if(lens_sheet_service.close);
        return r;
    }
    if (r == 0) {
        // The old page is ended before the new one is written, and sheet_end_fill completes it.
        call_if(lens_sheet_service.end_spreadsheet);
        coordinates_sheet_display();
        sheet_end_fill();
    }
    return r;
}

}  // namespace

void coordinates_sheet_display()
{
    const int s = cursnbr;
    const surface_record& r = surfaces[s];
    if (!r.decenter) return;
    const decenter_record& d = *r.decenter;
    const int g = reference_surface(s);
    const int kind = pickup_kind(s);
    const bool picked = kind != 0;
    const bool bent = r.ben == 1;
    set_sheet_context(1003, msg_decentres_tilts_coordinate_return);
    print_surface_heading();
    print_text("\n");

    print_message(g != 0 ? msg_order_group_coordinates : msg_decentre_tilt_order);
    if (!picked) toggle(875, s, d.dt < 0, false);
    print_message(g != 0
                      ? (d.dt < 0 ? msg_reversed_relative_reference_surface
                                  : msg_decentres_then_tilts_relative)
                      : (d.dt < 0 ? msg_decentres_after_tilts_reversed : msg_decentres_then_tilts));
    print_text("\n");
    if (g == 0) {
        print_message(msg_coordinates_surface_before);
    } else {
        print_text("|");
        // The blanks and digits fill seven columns whatever the number, which keeps the bars in
        // line: 7 gives 3+1+3, 42 gives 3+2+2, 123 gives 2+3+2 and 1234 gives 2+4+1.
        print_blanks(g < 100 ? 3 : 2);
        print_message(msg_coordinates_surface);
        const int digits = g < 10 ? 1 : g < 100 ? 2 : g < 1000 ? 3 : 4;
        print_formatted("%*d", digits, g);
        print_blanks(digits == 1 ? 3 : digits == 4 ? 1 : 2);
        print_text("|");
    }
    print_text("\n");
    print_message(g == 0 ? msg_decentre_y_decentre_z : msg_reference_y_reference_z);
    print_text("\n");
    value(876, s, d.dcx, picked);
    value(877, s, d.dcy, picked);
    value(878, s, d.dcz, picked);
    print_text("\n");
    print_message(msg_tilts_about_vertex);
    // A bend requires zero offsets, so the offset headings here and the three offset cells below
    // are greyed while the surface is bent.
    if (bent) set_line_attribute(SHEET_GREYED, 0);
    print_message(msg_about_offset_point);
    print_text("\n");
    print_message(msg_tilt_tilt_b_y);
    if (bent) set_line_attribute(SHEET_GREYED, 0);
    print_message(msg_offset_y_offset_z);
    print_text("\n");
    value(879, s, d.tla, picked);
    value(880, s, d.tlb, picked);
    value(881, s, d.tlc, picked);
    value(888, s, d.tox, picked, bent);
    value(889, s, d.toy, picked, bent);
    value(890, s, d.toz, picked, bent);
    print_text("\n\n");

    print_message(msg_coordinate_pickup);
    print_blanks(5);
    const int pickup_message = kind < 0    ? msg_picked_up_negated
                               : kind == 0 ? msg_none_coordinates_sheet
                                           : msg_picked_up_coordinates_sheet;
    // The button appears just where clear_ruled_out would let a pickup stand; elsewhere the state
    // is plain text.
    if (s != 0 && !group_member(r)) {
        set_line_attribute(CELL_BUTTON | 914, s);
        print_message(pickup_message);
        print_text("@");
    } else {
        print_message(pickup_message);
    }
    if (picked) {
        print_message(msg_coordinates_sheet_from_surface);
        print_formatted("%3d", d.pickup_source);
    }
    print_text("\n");

    print_message(msg_global_coordinates);
    print_blanks(5);
    // The global reference has a button from surface 2 on, and not together with a pickup, a group
    // membership or a bend.
    if (s > 1 && !picked && !group_member(r) && !bent) {
        set_line_attribute(CELL_BUTTON | 915, s);
        print_message(g == 0 ? msg_coordinates_sheet_none : msg_referred);
        print_text("@");
    } else {
        print_message(g == 0 ? msg_coordinates_sheet_none : msg_referred);
    }
    if (g == 0) {
        print_blanks(6);
        print_message(msg_bend);
        // Where a bend is not allowed its state is still shown, but as plain text that cannot be
        // clicked.
        if (bend_allowed(s)) toggle(964, s, bent, false);
        else print_formatted(" %s ", bent ? "Yes" : " No");
    } else {
        print_message(msg_coordinates_sheet_surface);
        print_formatted("%3d", g);
    }
    print_text("\n");

    const bool may_return = return_allowed(s);
    if (!may_return) set_line_attribute(SHEET_GREYED, 0);
    print_formatted("%s ", "Coordinate return:");
    // The button carries 0 as its word, while the surface number cell below carries s. The
    // callback gives a current value for item 882 when the row is s.
    toggle(882, 0, r.return_coords != nullptr, !may_return);
    if (r.return_coords && may_return) {
        print_formatted("   %s  ", "Return to surface:");
        const int to = r.return_coords->pickup_source;
        set_line_attribute(CELL_NUMBER | cmd::rco, s);
        print_formatted(" %3d ", to);
        print_text("@");
        // A return to the surface itself is a valid setting, so it gets a remark of its own.
        if (to == s) print_formatted(" %s", "(untilted coordinates)");
    }
    print_text("\n");

    const bool edge = s == 0 || s == lens.imsnbr;
    if (edge) set_line_attribute(SHEET_GREYED, 0);
    print_message(msg_back_coordinates_before_tilt);
    toggle(886, s, d.bcr == 1, edge);
    print_text("\n");
    set_line_attribute(CELL_BUTTON | 909, 0);
    print_message(msg_remove_coordinate_data_this);
    print_text("\n");
}

int coordinates_sheet_callback(sheet_event* event)
{
    const sheet_event& e = *event;
    const int s = cursnbr;
    surface_record& sr = surfaces[s];
    switch (e.event_code) {
    case SHEET_FILL: {
        // When the sheet comes back from being suspended, the first snapshot and the changed word
        // are kept, so edits made before still count.
        if (!coordinates_sheet.suspended) {
            call_if(lens_file_service.snapshot_save, snapshot_coordinates);
            // This must be read before the next call makes a record. A record that was already
            // there counts as changed and so is not dropped on closing, even if its values are all
            // 0.
            coordinates_sheet.changed = sr.decenter ? 1 : 0;
        }
        if (const int r = surface_ensure_coordinates(s); r != 0) return r;
        special_sheet_update();  // a failure is shown and the sheet opens all the same
        flag_set(flag::editor_drives_entry);
        push_call_context('L');
        coordinates_sheet_display();
        return sheet_end_fill();
    }
    case SHEET_CLOSE_REQUEST:
        // the record made on opening and never edited is no change of the lens: it goes
        // before the lens is compared with the snapshot taken when the sheet opened
        if (coordinates_sheet.changed == 0) entry_drop_null_coordinates(s, 1);
        return special_sheet_close_request(snapshot_coordinates);
    case SHEET_CLOSE:
        // Closing codes from SHEET_COVERED up leave the record in place.
        if (coordinates_sheet.changed == 0 && e.sub_code < SHEET_COVERED)
            entry_drop_null_coordinates(s, 1);
        special_sheet_close(coordinates_sheet, snapshot_coordinates, e.sub_code);
        return 0;
    case SHEET_CELL_CURRENT: {
        char* out = sheet_event_text(event);
        if (!out || !sr.decenter) return 0;
        if (e.item_code == 882 && e.first_row == s) {
            std::snprintf(out, SHEET_TEXT_MAX + 1, "%d", special_int_value(882, s));
        } else if (const double* d = datum(*sr.decenter, e.item_code)) {
            std::snprintf(out, SHEET_TEXT_MAX + 1, "%s", format_real(*d, 2, 0));
        }
        return 0;
    }
    case SHEET_HAND_BACK: {
        if (!sr.decenter) return 0;
        int r = 0;
        switch (e.item_code) {
        // Removal, pickup, global reference and return go through lens commands; bend, order and
        // bcr are single words that are flipped in place.
        case 909: r = execute_command_string("TDD", 0); break;
        case 914: r = execute_command_string("TDCPKPOPT", 0); break;
        case 915: r = execute_command_string("GCOORDOPT", 0); break;
        case 964: sr.ben = sr.ben == 1 ? 0 : 1; break;
        case 875:
            sr.decenter->dt = sr.decenter->dt < 0 ? decenter_mode::decentre_then_tilt
                                                  : decenter_mode::tilt_then_decentre;
            break;
        // The button removes an existing return and otherwise sets one.
        case 882: r = execute_command_string(sr.return_coords ? "RCD" : "RCO", 0); break;
        case 886: sr.decenter->bcr = sr.decenter->bcr == 1 ? 0 : 1; break;
        default: return 0;
        }
        // The return is held in return_coords and not in the decentre record, so its button leaves
        // the changed word alone.
        if (e.item_code != 882) coordinates_sheet.changed = 1;
        return rebuild(s, r);
    }
    case SHEET_VALUE_CHANGED: {
        if (!sr.decenter) return 0;
        coordinates_sheet.changed = 1;
        // Picked-up coordinates belong to their source surface, so the typed value is refused, and
        // the redraw puts the stored one back on the page.
        if (pickup_kind(s) != 0) {
            show_error(msg_picked_up);
            return rebuild(s, 0);
        }
        int r = 0;
        // A whole number is accepted for a coordinate too and stored as a real: typing 5 gives
        // 5.0.
        const bool number = e.value_kind == VALUE_DOUBLE || e.value_kind == VALUE_INT;
        const double v = e.value_kind == VALUE_INT ? e.value.i : e.value.d;
        if (e.item_code == 875 && e.value_kind == VALUE_INT) {
            // The sign decides the order: 0 or 1 gives decentres first, -1 gives tilts first.
            sr.decenter->dt = e.value.i >= 0 ? decenter_mode::decentre_then_tilt
                                             : decenter_mode::tilt_then_decentre;
        } else if (e.item_code == 882 && e.value_kind == VALUE_INT) {
            char text[32];
            std::snprintf(text, sizeof text, "RCO %d", e.value.i);
            r = execute_command_string(text, 0);
        } else if (double* d = datum(*sr.decenter, e.item_code); d && number) {
            *d = v;
        }
        return rebuild(s, r);
    }
    case SHEET_COMMAND_LINE: {
        const int r = execute_command_string(e.value.text ? e.value.text : "", 1);
        // A failed command leaves the page as it is.
        if (r != 0) return r;
        // A refresh word of 0 means there is nothing to redraw.
        if (lens_sheet_service.refresh_word && lens_sheet_service.refresh_word() == 0) return 0;
        return rebuild(s, 0);
    }
    default: return 0;
    }
}
