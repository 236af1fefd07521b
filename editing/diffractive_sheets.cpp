// The diffractive surface sheet (phase polynomials, Zernike phases, user-defined phase), the
// hologram sheet (two construction points) and the grating sheet of the current surface.
// A record a sheet made for itself and left untouched and empty is removed on closing.
#include "editing/diffractive_sheets.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "editing/entry_common.h"
#include "editing/lens_entry.h"
#include "editing/lens_sheet.h"
#include "lens/command_echo.h"
#include "lens/editing_services.h"
#include "lens/lens_data.h"
#include "lens/lens_file_services.h"
#include "lens/procedure_binding.h"
#include "lens/special_data.h"
#include "lens/update.h"
#include "numeric/memory.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/text_output.h"
#include "runtime/result_codes.h"
#include "runtime/service_tables.h"
#include "messages/lens.h"
#include "messages/lens_entry_2.h"
#include "messages/sheet_labels.h"
#include "messages/special_sheets.h"
#include "defs/lens_entry_2b.h"
#include "output/sheet_cells.h"

// Buttons of the diffractive and hologram sheets.
namespace diffractive_cell {
// Shows and edits the diffractive, hologram and grating data of the current surface in three
// sheets built alike: a display function writes the cells, and a callback stores a value by its
// item code and then has the page drawn again. They differ in where their data comes from. The
// diffractive record is made by diffractive_sheet_prepare before the sheet is filled, the hologram
// record is made by the fill itself, and the grating data are plain fields of the surface.
// Snapshots let an opening be compared with the lens as it was, and the changed words keep an
// edited record from being dropped on closing.
constexpr int remove_data = 908;     // removes the diffractive or Zernike data
constexpr int close_hologram = 901;  // the hologram sheet's closing button
}  // namespace diffractive_cell

namespace {

}  // namespace

special_sheet_words diffractive_sheet;
special_sheet_words hologram_sheet;
special_sheet_words grating_sheet;

namespace {

// The three sheets use separate snapshot numbers, so one sheet's snapshot is not mistaken for
// another's.
constexpr int snapshot_diffractive = -1480;
constexpr int snapshot_hologram = -1476;
constexpr int snapshot_grating = -1533;
// The diffractive record the launcher made for this opening, on a surface that had none.
special_made_record made_diffractive;

// The lens update after a change of the record: the lens counts as changed.
int update_changed()
{
    lens.lens_changed = 1;
    return special_sheet_update();
}

void real_text(sheet_event* e, double v)
{
    // An event without a text buffer is passed over.
    if (char* out = sheet_event_text(e)) std::snprintf(out, 256, "%s", format_real(v, 2, 0));
}

void int_text(sheet_event* e, int v)
{
    if (char* out = sheet_event_text(e)) std::snprintf(out, 256, "%d", v);
}

void int_cell(int code, int s, int v)
{
    set_line_attribute(code, s);
    print_formatted(" %3d ", v);
    print_text("@");
}

void real_cell(int code, int s, double v)
{
    print_value_cell(code, s, v);
    print_text("@");
}

// ---- Diffractive surface ----

const char* kind_name(int kind)
{
    // The place in this table is the kind number stored in the record's doe field; the other
    // functions here test those numbers directly.
    static const char* const names[7] = {"DOE DFR", "DOE DFX", "DOE DRA", "DOE DXA",
                                         "ZOE ZRR", "ZOE ZRX", "DOE UDF"};
    return kind >= 0 && kind < 7 ? names[kind] : "DOE";
}

bool zernike(int kind) { return kind == 4 || kind == 5; }

// The coefficient cells of the three families have different item codes, which lets
// diffractive_value refuse a value that comes from a cell of another family.
int coefficient_item(int kind) { return zernike(kind) ? 990 : kind == 6 ? 994 : 984; }

bool coefficient_cell(int item) { return item == 984 || item == 990 || item == 994; }

// A record without coefficients counts as all zero.
bool all_zero(const diffractive_record& r)
{
    for (int i = 0; i < r.user_count; ++i)
        if (r.user[i] != 0.0) return false;
    return true;
}

void free_diffractive(surface_record& sr)
{
    if (!sr.diffractive) return;
    // The procedure is unbound while the record still exists, because unbinding works on the
    // record.
    unbind_doe_proc(sr.diffractive);
    mem_free(sr.diffractive);
    sr.diffractive = nullptr;
}

// The record the launcher made for this opening goes again while nobody edited it: no edit
// in the sheet, only zero coefficients, and the order, kco and kdp words it shares with the
// grating as the making left them (they go back to the grating's values). On leaving with
// Esc and on closing. 0, or the failure of the lens update.
int drop_made_diffractive(int s)
{
    surface_record& sr = surfaces[s];
    // One failed condition is enough to keep the record, and that is not an error: the result is
    // 0.
    if (diffractive_sheet.changed != 0 || !sr.diffractive || !all_zero(*sr.diffractive) ||
        !special_made_untouched(made_diffractive, s))
        return 0;
    free_diffractive(sr);
    return special_made_dropped(made_diffractive, s);
}

void print_label(const coefficient_label& l)
{
    // The count says how many numbers the message takes, so just that many are passed.
    if (l.count == 1) print_message(l.message, l.a);
    else if (l.count == 2) print_message(l.message, l.a, l.b);
    else print_message(l.message, l.a, l.b, l.c);
    print_text("  ");
}

}  // namespace

// Works the order back from the number of terms. For kind 0, with even powers, 6 terms give
// 2*(6-1) = 10. For kinds 1 and 3, whose terms fill a triangle, 66 terms give (sqrt(529)-3)/2 =
// 10. For kind 2, 11 terms give 10. The Zernike kinds count from the coefficients instead, and the
// user-defined kind shows their plain number.
int diffractive_order_shown(const diffractive_record& r)
{
    const int w = r.working_count, n = r.user_count;
    switch (r.doe) {
    case 0: return 2 * (w - 1);
    case 1:
    case 3: return int(std::floor((std::sqrt(8.0 * w + 1.0) - 3.0) / 2.0));
    case 2: return w - 1;
    case 4:
    case 5: return n - 1;
    default: return n;
    }
}

coefficient_label diffractive_coefficient_label(int kind, int i)
{
    // Finds the row k and the place j of term i in a triangle whose rows hold 1, 2, 3 and so on
    // terms. For i = 4 the root is about 5.74, so k = 2 and j = 4-3 = 1, and the label shows the
    // exponents 1 and 1. For i = 5, j is 2 and the exponents are 0 and 2. Kinds 1 and 3 are the
    // ones that use it.
    const int k = int(std::floor((std::sqrt(8.0 * i + 1.0) - 1.0) / 2.0));
    const int j = i - k * (k + 1) / 2;
    switch (kind) {
    // Kind 0 has even powers, so term 3 is labelled with the exponent 6, where kind 2 would show
    // 3.
    case 0: return {-577, i, 2 * i, 0, 2};
    case 2: return {-1046, i, i, 0, 2};
    case 1: return {-578, i, k - j, j, 3};
    case 3: return {-1047, i, k - j, j, 3};
    case 6: return {-1231, i, 0, 0, 1};
    default: return {-811, i, 0, 0, 1};
    }
}

void diffractive_sheet_display()
{
    const int s = cursnbr;
    const surface_record& sr = surfaces[s];
    const diffractive_record* r = sr.diffractive;
    const int kind = r ? r->doe : 0;
    if (zernike(kind)) set_sheet_context(1011, -823);
    else set_sheet_context(kind == 6 ? 1068 : 1010, -738);
    print_surface_heading();
    print_text("\n");
    // Without a record the page consists of its heading.
    if (!r) return;
    if (zernike(kind)) print_message(msg_zernike_surface_coefficients_zernike);
    print_text("\n");
    print_formatted("%s ", kind_name(kind));
    // The cell shows the order and not the number of terms. Typing a new order makes the record
    // again for that order.
    int_cell(983, s, diffractive_order_shown(*r));
    print_blanks(5);
    print_message(msg_order_label);
    // The order, like kco and kdp below, is read from the surface and not from the diffractive
    // record.
    int_cell(957, s, sr.dor);
    print_blanks(5);
    print_message(msg_design_wavelength_label);
    real_cell(985, s, r->dwv);
    print_text("\n");
    if (kind == 2 || kind == 3) {
        print_message(kind == 2 ? msg_radial_terms : msg_y_terms);
        print_text("\n");
    }
    print_blanks(6);
    print_message(msg_kco_label);
    int_cell(988, s, sr.kco);
    print_message(msg_kdp_label);
    real_cell(987, s, sr.kdp);
    print_text("\n");
    if (zernike(kind)) {
        print_message(msg_zernike_rotation_label);
        set_line_attribute(CELL_BUTTON | cmd::zrt, s);
        if (r->zrt) print_formatted("  %s ", "On");
        else print_formatted(" %s ", "Off");
        print_text("@\n");
    }
    if (kind == 6) {
        print_message(msg_procedure_label);
        char name[24];
        // The name is padded or cut to 23 characters, so the cell has the same width for a short
        // name, a long one or none.
        std::snprintf(name, sizeof name, "%-23.23s", r->proc_name);
        set_line_attribute(CELL_TEXT | cmd::udn, s);
        print_text(name);
        print_text("@\n");
    }
    const int n = r->user_count;
    const int item = coefficient_item(kind);
    // Coefficients go five to a block, a line of labels above a line of cells: 12 of them give
    // blocks of 5, 5 and 2.
    for (int g = 0; g < n; g += 5) {
        const int end = std::min(g + 5, n);
        for (int i = g; i < end; ++i) print_label(diffractive_coefficient_label(kind, i));
        print_text("\n");
        for (int i = g; i < end; ++i) {
            // The word of the cell is the coefficient's index and not the surface number. It comes
            // back as first_row when the cell is edited.
            print_value_cell(item, i, r->user[i]);
            print_text("@  ");
        }
        print_text("\n");
        // The remark on the table follows the last block; with no coefficients it is not printed.
        if (kind == 5 && end == n)
            print_message(lens.zrxr ? msg_zernike_table_has_y : msg_zernike_table_its_standard);
        print_text("\n");
    }
    set_line_attribute(CELL_BUTTON | diffractive_cell::remove_data, 0);
    print_message(zernike(kind) ? msg_remove_zernike_data : msg_remove_diffractive_data);
}

namespace {

// Event 5 of the diffractive sheet: 0, a failure, or 1 when nothing was stored.
int diffractive_value(const sheet_event& e, int s)
{
    surface_record& sr = surfaces[s];
    diffractive_record& r = *sr.diffractive;
    const bool real = e.value_kind == VALUE_DOUBLE, integer = e.value_kind == VALUE_INT;
    switch (e.item_code) {
    case 984:
    case 990:
    case 994:
        // The index is checked against the present count, and the item against the present kind,
        // so a value meant for an earlier page cannot land in the wrong place.
        if (!real || e.first_row < 0 || e.first_row >= r.user_count ||
            e.item_code != coefficient_item(r.doe))
            return 1;
        r.user[e.first_row] = e.value.d;
        return 0;
    case 985:
        // Written as a negated comparison so that a value that is not a number is refused along
        // with 0 and negative ones.
        if (!real || !(e.value.d > 0.0)) return 1;
        r.dwv = e.value.d;
        return 0;
    case 957:
        if (!integer) return 1;
        sr.dor = e.value.i;
        return 0;
    case 988:
        // A kco of 0 is refused here, whereas the kdp below may be 0.
        if (!integer || e.value.i == 0) return 1;
        sr.kco = e.value.i;
        return 0;
    case 987:
        if (!real || !(e.value.d >= 0.0)) return 1;
        sr.kdp = e.value.d;
        return 0;
    case 993: {
        if (e.value_kind != VALUE_TEXT || r.doe != 6) return 1;
        // the name is cut to its field before it is bound
        std::snprintf(r.proc_name, sizeof r.proc_name, "%s", e.value.text ? e.value.text : "");
        if (bind_doe_proc(&r) != 0) {
            // The message is formatted before the name is cleared, since it quotes the name.
            format_message(msg_diffractive_type_unbound, r.proc_name);
            r.proc_name[0] = '\0';
            return result_message_in_buffer;
        }
        return 0;
    }
    case 983:
        if (!integer || e.value.i < 0) return 1;
        // The kind stays and the order changes. The record may be replaced by this call, so the
        // reference r must not be used after it.
        return surface_make_diffractive(s, r.doe, e.value.i);
    default: return 1;
    }
}

}  // namespace

int diffractive_sheet_callback(sheet_event* event)
{
    const sheet_event& e = *event;
    const int s = cursnbr;
    surface_record& sr = surfaces[s];
    switch (e.event_code) {
    case SHEET_FILL:
        // The snapshot was already taken by diffractive_sheet_prepare, so 0 is passed in place of
        // its number. A record which that function made for this surface is not reported as one
        // that was there before.
        special_sheet_open(diffractive_sheet, 0, sr.diffractive && made_diffractive.surface != s);
        diffractive_sheet_display();
        return sheet_end_fill();
    case SHEET_CLOSE_REQUEST:
        // the record made for this opening and never edited is no change of the lens
        drop_made_diffractive(s);
        return special_sheet_close_request(snapshot_diffractive);
    case SHEET_CLOSE: {
        const int r = e.sub_code < SHEET_COVERED ? drop_made_diffractive(s) : 0;
        special_sheet_close(diffractive_sheet, snapshot_diffractive, e.sub_code);
        // A suspended sheet keeps the note of the record it made, so the record can still be
        // dropped at the final closing.
        if (!diffractive_sheet.suspended) made_diffractive.surface = -1;
        return r;
    }
    case SHEET_CELL_CURRENT: {
        const diffractive_record* r = sr.diffractive;
        if (!r) return 0;
        const int i = e.first_row;
        if (coefficient_cell(e.item_code)) {
            // The index is tested because it comes from the event and may lie outside the present
            // coefficients.
            if (i >= 0 && i < r->user_count) real_text(event, r->user[i]);
        } else if (e.item_code == 985) {
            real_text(event, r->dwv);
        } else if (e.item_code == 987) {
            real_text(event, sr.kdp);
        } else if (e.item_code == 957 || e.item_code == 988) {
            int_text(event, e.item_code == 957 ? sr.dor : sr.kco);
        } else if (e.item_code == 993) {
            if (char* out = sheet_event_text(event)) std::snprintf(out, 256, "%s", r->proc_name);
        } else if (e.item_code == 983) {
            int_text(event, diffractive_order_shown(*r));
        }
        return 0;
    }
    case SHEET_HAND_BACK:
        // Removing the data also clears the three words on the surface. The sheet has nothing left
        // to show, so it closes instead of being drawn again.
        if (e.item_code == 908) {
            free_diffractive(sr);
            sr.dor = sr.kco = 0;
            sr.kdp = 0.0;
            lens.lens_changed = 1;
            call_if(lens_sheet_service.close);
            return 0;
        }
        if (e.item_code == 992 && sr.diffractive) {
            sr.diffractive->zrt = sr.diffractive->zrt ? 0 : 1;
            lens.lens_changed = 1;
        }
        return special_sheet_rebuild(diffractive_sheet_display);
    case SHEET_VALUE_CHANGED: {
        // With no record there is nowhere to store the value, so the page is just drawn again.
        if (!sr.diffractive) return special_sheet_rebuild(diffractive_sheet_display);
        const int r = diffractive_value(e, s);
        // The pointer is read again from the surface because a new order may have replaced the
        // record. The refresh word is set on the record that is there now.
        if (sr.diffractive) sr.diffractive->refresh = 1;
        diffractive_sheet.changed = 1;
        lens.lens_changed = 1;
        // Failures below 0 are passed on at once. The result 1, for a refused value, falls through
        // to the redraw, which replaces the typed text by the stored value.
        if (r < 0) return r;
        return special_sheet_rebuild(diffractive_sheet_display);
    }
    case SHEET_COMMAND_LINE: return special_sheet_typed(e, diffractive_sheet_display);
    default: return 0;
    }
}

// Runs before the sheet is filled and sees to it that the surface has a record of the wanted
// family. The snapshot comes first, so that both a failure here and a later cancel can go back to
// the lens without the new record.
int diffractive_sheet_prepare(int type, int s)
{
    surface_record& sr = surfaces[s];
    if (!diffractive_sheet.suspended && lens_file_service.snapshot_save)
        lens_file_service.snapshot_save(snapshot_diffractive);
    // A sheet that comes back from being suspended keeps its note of the record made earlier, as
    // it keeps its snapshot.
    if (!diffractive_sheet.suspended) made_diffractive.surface = -1;
    const bool zernike_type = type == 33 || type == 34;
    const int have = sr.diffractive ? sr.diffractive->doe : -1;
    // A record of the same family is kept even if its exact kind is another one: asking for type
    // 35 on a surface that holds kind 0 opens the sheet on kind 0. A Zernike record is replaced
    // when another family is asked for, and the other way round.
    if (have >= 0 && zernike(have) == zernike_type) return 0;
    // only a record on a surface that had none is the sheet's own: one that replaced another
    // kind is a change that stays unless the sheet is cancelled
    special_made_begin(made_diffractive, s);
    // Types map to kinds by their distance from 29, so type 31 gives kind 2; type 35 is kind 6 and
    // the two Zernike types are set below. A new record starts with order 10, or with 5 or 15 for
    // the Zernike types.
    int kind = type == 35 ? 6 : type - 29, order = 10;
    if (zernike_type) {
        kind = type == 33 ? 4 : 5;
        order = type == 33 ? 5 : 15;
    }
    int r = surface_make_diffractive(s, kind, order);
    if (r == 0) r = update_changed();
    if (r != 0) {
        // The record may already exist when the lens update fails, so the whole lens is put back
        // and not just the pointer cleared.
        call_if(lens_file_service.snapshot_restore, snapshot_diffractive, 0);
        return r;
    }
    if (have < 0) special_made_end(made_diffractive, s);
    return 0;
}

// ---- Hologram ----

void hologram_sheet_display()
{
    const int s = cursnbr;
    const hologram_record* h = surfaces[s].hologram;
    set_sheet_context(1009, -737);
    print_surface_heading();
    print_text("\n");
    if (!h) return;
    echo_command_name("%s     ", 960);
    int_cell(960, s, h->hor);
    print_blanks(10);
    echo_command_name("%s    ", 961);
    real_cell(961, s, h->hwv);
    print_text("\n\n");
    for (int p = 0; p < 2; ++p) {
        // The cells of the two points follow a fixed numbering: 958 and 959 for the buttons, 962
        // to 964 for the first point's coordinates and 965 to 967 for the second's. The table in
        // hologram_real depends on it.
        const int toggle = 958 + p, first = p == 0 ? 962 : 965;
        const double v[3] = {p == 0 ? h->hx1 : h->hx2, p == 0 ? h->hy1 : h->hy2,
                             p == 0 ? h->hz1 : h->hz2};
        print_message(msg_construction_point, p + 1);
        print_text("\n");
        echo_command_name(" %s ", toggle);
        set_line_attribute(CELL_BUTTON | toggle, s);
        // Both words are padded to nine characters, so the button keeps its width.
        print_formatted("%s", (p == 0 ? h->hv1 : h->hv2) == 1 ? " Virtual " : "   Real  ");
        print_text("@\n");
        print_message(msg_point_coordinates, p + 1, p + 1, p + 1);
        print_text("\n | ");
        for (int k = 0; k < 3; ++k) {
            real_cell(first + k, s, v[k]);
            print_text(" | ");
        }
        print_text("\n\n");
    }
    set_line_attribute(CELL_BUTTON | diffractive_cell::close_hologram, 0);
    print_message(msg_hologram_closing);
}

namespace {

// The order and the wavelength are left out of the test, so a record with values in those two
// still counts as empty.
bool points_zero(const hologram_record& h)
{
    return h.hx1 == 0.0 && h.hy1 == 0.0 && h.hz1 == 0.0 && h.hx2 == 0.0 && h.hy2 == 0.0 &&
           h.hz2 == 0.0;
}

// The record the sheet made on opening goes again while nobody edited it and its points are
// all 0: on leaving with Esc and on closing. 0, or the failure of the lens update.
int drop_made_hologram(int s)
{
    surface_record& sr = surfaces[s];
    // An edit, a missing record or a coordinate other than 0 leaves things as they are and gives
    // 0.
    if (hologram_sheet.changed != 0 || !sr.hologram || !points_zero(*sr.hologram)) return 0;
    mem_free(sr.hologram);
    sr.hologram = nullptr;
    // The update runs after the record is gone, so the lens is worked out without the hologram.
    return update_changed();
}

// The order of the table must match the item codes from 961 up: item 965 gives index 4, which is
// hx2. Other items give null, which the callers also use to recognise a cell that is not a real
// number.
double* hologram_real(hologram_record& h, int item)
{
    double* const fields[7] = {&h.hwv, &h.hx1, &h.hy1, &h.hz1, &h.hx2, &h.hy2, &h.hz2};
    return item >= 961 && item <= 967 ? fields[item - 961] : nullptr;
}

}  // namespace

int hologram_sheet_callback(sheet_event* event)
{
    const sheet_event& e = *event;
    const int s = cursnbr;
    surface_record& sr = surfaces[s];
    switch (e.event_code) {
    case SHEET_FILL:
        // Whether a hologram was there has to be passed on before one is made below. Otherwise the
        // new record would look like an old one and would stay after an untouched opening.
        special_sheet_open(hologram_sheet, snapshot_hologram, sr.hologram != nullptr);
        if (!sr.hologram) {
            sr.hologram =
                static_cast<hologram_record*>(mem_alloc_array(1, sizeof(hologram_record)));
            if (!sr.hologram) {
                return fail(msg_lens_no_memory);
            }
            *sr.hologram = hologram_record{};
            // The defaults are set through the surface number, so the record must already hang on
            // the surface.
            hoe_record_defaults(s);
        }
        hologram_sheet_display();
        return sheet_end_fill();
    case SHEET_CLOSE_REQUEST:
        // the record made on opening and never edited is no change of the lens
        drop_made_hologram(s);
        return special_sheet_close_request(snapshot_hologram);
    case SHEET_CLOSE: {
        // Closing codes from SHEET_COVERED up leave the record in place.
        const int r = e.sub_code < SHEET_COVERED ? drop_made_hologram(s) : 0;
        special_sheet_close(hologram_sheet, snapshot_hologram, e.sub_code);
        return r;
    }
    case SHEET_CELL_CURRENT:
        // The three buttons have no text to edit, so they give no current value.
        if (!sr.hologram || e.item_code == 901 || e.item_code == 958 || e.item_code == 959)
            return 0;
        if (e.item_code == 960) int_text(event, sr.hologram->hor);
        else if (hologram_real(*sr.hologram, e.item_code))
            real_text(event, command_cell_map(e.item_code, s));
        return 0;
    case SHEET_HAND_BACK:
        // This button takes the hologram off the surface, whether or not it was edited, and the
        // sheet closes with it.
        if (e.item_code == 901) {
            mem_free(sr.hologram);
            sr.hologram = nullptr;
            lens.lens_changed = 1;
            call_if(lens_sheet_service.close);
            return 0;
        }
        if (sr.hologram && (e.item_code == 958 || e.item_code == 959)) {
            // Bound to the byte of the point whose button was pressed, so one line flips either
            // point between virtual (1) and real (0).
            uint8_t& v = e.item_code == 958 ? sr.hologram->hv1 : sr.hologram->hv2;
            v = v == 1 ? 0 : 1;
            lens.lens_changed = 1;
        }
        // From here on drop_made_hologram keeps the record, even if its points are still 0.
        hologram_sheet.changed = 1;
        return special_sheet_rebuild(hologram_sheet_display);
    case SHEET_VALUE_CHANGED:
        if (sr.hologram) {
            // The order takes a whole number and the other cells a real one. A value of the wrong
            // kind is not stored and does not mark the lens as changed.
            if (e.item_code == 960 && e.value_kind == VALUE_INT) {
                sr.hologram->hor = e.value.i;
                lens.lens_changed = 1;
            } else if (double* f = hologram_real(*sr.hologram, e.item_code);
                       f && e.value_kind == VALUE_DOUBLE) {
                *f = e.value.d;
                lens.lens_changed = 1;
            }
        }
        hologram_sheet.changed = 1;
        // The redraw also follows a value that was not stored, so the cell shows the stored one
        // again.
        return special_sheet_rebuild(hologram_sheet_display);
    case SHEET_COMMAND_LINE: return special_sheet_typed(e, hologram_sheet_display);
    default: return 0;
    }
}

// ---- Grating ----

void grating_sheet_display()
{
    const int s = cursnbr;
    const surface_record& sr = surfaces[s];
    const bool image = s == lens.imsnbr;
    // A spacing of exactly 0 stands for no grating, so the blaze order and the groove depth have
    // no meaning and are greyed. On the image surface the whole sheet is greyed.
    const bool no_spacing = image || sr.gsp == 0.0;
    set_sheet_context(1008, -1079);
    print_surface_heading();
    print_text("\n");
    struct row {
        const char* label;
        const char* format;
        int item;
        bool greyed;
        bool integer;
        // Whole numbers and reals share this field; the orders are turned back into int when their
        // cell is written.
        double value;
    };
    const row rows[4] = {
        {"Grating order:  ", "%s          ", 947, image, true, double(sr.gor)},
        {"Grating spacing:", "%s  ", 948, image, false, sr.gsp},
        {"Blaze order:    ", "%s          ", 950, no_spacing, true, double(sr.gbo)},
        {"Groove depth:   ", "%s  ", 949, no_spacing, false, sr.gdp},
    };
    for (const row& r : rows) {
        // The label and its cell are greyed separately: this call covers the label, and the code
        // below carries the grey bit for the cell.
        if (r.greyed) set_line_attribute(SHEET_GREYED, 0);
        print_formatted(r.format, r.label);
        const int code = r.item | (r.greyed ? SHEET_GREYED : 0);
        if (r.integer) int_cell(code, s, int(r.value));
        else real_cell(code, s, r.value);
        print_text("\n");
    }
}

int grating_sheet_callback(sheet_event* event)
{
    const sheet_event& e = *event;
    const int s = cursnbr;
    surface_record& sr = surfaces[s];
    switch (e.event_code) {
    case SHEET_FILL:
        // The grating has no record of its own that could be made on opening and dropped again, so
        // its data are reported as already there.
        special_sheet_open(grating_sheet, snapshot_grating, true);
        grating_sheet_display();
        return sheet_end_fill();
    case SHEET_CLOSE_REQUEST: return special_sheet_close_request(snapshot_grating);
    case SHEET_CLOSE: special_sheet_close(grating_sheet, snapshot_grating, e.sub_code); return 0;
    case SHEET_CELL_CURRENT:
        if (e.item_code == 948) real_text(event, command_cell_map(948, s));
        else if (e.item_code == 949) real_text(event, sr.gdp);
        else if ((e.item_code == 947 || e.item_code == 950) && e.first_row == s)
            int_text(event, special_int_value(e.item_code, s));
        return 0;
    case SHEET_VALUE_CHANGED: {
        // the image surface and, without a spacing, the blaze cells take nothing
        const bool image = s == lens.imsnbr;
        const bool blaze = e.item_code == 950 || e.item_code == 949;
        // Follows the greying of the display. With a spacing of 0 an order or a new spacing is
        // still taken but a groove depth is not; once the spacing is stored as 0.01, the redraw
        // opens the two blaze cells.
        if (!image && !(blaze && sr.gsp == 0.0)) {
            const bool integer = e.value_kind == VALUE_INT, real = e.value_kind == VALUE_DOUBLE;
            if (e.item_code == 947 && integer) sr.gor = e.value.i;
            else if (e.item_code == 950 && integer) sr.gbo = e.value.i;
            else if (e.item_code == 948 && real) sr.gsp = e.value.d;
            else if (e.item_code == 949 && real) sr.gdp = e.value.d;
            lens.lens_changed = 1;
        }
        return special_sheet_rebuild(grating_sheet_display);
    }
    // The sheet has no buttons that change data, so an event of this kind just draws the page
    // again.
    case SHEET_HAND_BACK: return special_sheet_rebuild(grating_sheet_display);
    case SHEET_COMMAND_LINE: return special_sheet_typed(e, grating_sheet_display);
    default: return 0;
    }
}
