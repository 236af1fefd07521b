// The aspheric-type sheet of the current surface: the order of its record, the user
// coefficients in groups of five under their labels, the deletion of the record, and the
// removal of a record the launcher made when it is closed untouched and empty.
#include <cmath>
#include <cstdio>

#include "editing/entry_common.h"
#include "editing/lens_entry.h"
#include "editing/lens_sheet.h"
#include "editing/special_sheets.h"
#include "lens/editing_services.h"
#include "lens/lens_data.h"
#include "lens/lens_file_services.h"
#include "lens/special_data.h"
#include "lens/update.h"
#include "numeric/memory.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/text_output.h"
#include "runtime/service_tables.h"
#include "messages/lens_entry_2.h"
#include "messages/sheet_rows.h"
#include "messages/special_sheets.h"
#include "defs/lens_entry_2.h"
#include "output/sheet_cells.h"

// Buttons of the asphere sheets.
namespace asphere_cell {
constexpr int delete_aspheric_data = 904;
constexpr int delete_asphere = 919;
}  // namespace asphere_cell

namespace {

}  // namespace

special_sheet_words asphere_sheet;

namespace {

constexpr int snapshot_asphere = -1478;
// The record the launcher made for this opening, on a surface that had none.
special_made_record made_asphere;

const char* kind_name(int kind)
{
    switch (kind) {
    case 1: return "ASP ASR";
    case 2: return "ASP ASX";
    case 11: return "ASP ARA";
    case 12: return "ASP AXA";
    case 3: return "ASP ISR";
    case 4: return "ASP TRX";
    case 5: return "ASP TRY";
    case 6: return "ASP BIC";
    case 7: return "ASP CNR";
    case 8: return "ASP CNX";
    case 9: return "ASP ZSR";
    case 10: return "ASP ZSX";
    default: return "ASP";
    }
}

// The note after the order: radial kinds -1048, x-y kinds -1049, 0 none.
int kind_note(int kind)
{
    if (kind == 11 || kind == 3 || kind == 7) return msg_radial_terms;
    if (kind == 12 || kind == 4 || kind == 5 || kind == 6 || kind == 8) return msg_y_terms;
    return 0;
}

// Total degree k and y power j of x-y coefficient i: x^(k-j) y^j.
void xy_powers(int i, int* k, int* j)
{
    *k = int(std::floor((std::sqrt(8.0 * i + 1.0) - 1.0) / 2.0));
    *j = i - *k * (*k + 1) / 2;
}

coefficient_label bic_label(int i)
{
    const int m = i % 2 == 0 ? (i + 6) / 2 : (i + 5) / 2;
    static const int messages[4] = {msg_c_x, msg_c_y, msg_c_x_odd, msg_c_y_odd};
    return {messages[i % 4], m, m, 0, 2};
}

void print_label(const coefficient_label& l)
{
    if (l.count == 1) print_message(l.message, l.a);
    else if (l.count == 2) print_message(l.message, l.a, l.b);
    else print_message(l.message, l.a, l.b, l.c);
    print_text("  ");
}

// Coefficients first..n - 1 in groups of five: a label row, a value row, an empty row.
void coefficient_groups(const asphere_record& r, int first, bool zernike_note)
{
    const int n = r.user_count;
    for (int g = first; g < n; g += 5) {
        const int end = std::min(g + 5, n);
        for (int i = g; i < end; ++i) print_label(asphere_coefficient_label(r.asp, i));
        print_text("\n");
        for (int i = g; i < end; ++i) {
            print_value_cell(970, i, r.user[i]);
            print_text("@  ");
        }
        print_text("\n");
        if (zernike_note && end == n)
            print_message(lens.zrxr ? msg_zernike_table_has_y : msg_zernike_table_its_standard);
        print_text("\n");
    }
}

bool all_zero(const asphere_record& r)
{
    for (int i = 0; i < r.user_count; ++i)
        if (r.user[i] != 0.0) return false;
    return true;
}

// The record the launcher made for this opening goes again while nobody edited it: no edit
// in the sheet, only zero coefficients, and the surface's curvatures and toric state as the
// making left them (they go back to what they were before). Leaving the sheet with Esc and
// closing it both come here. 0, or the failure of the lens update.
int drop_made_asphere(int s)
{
    surface_record& sr = surfaces[s];
    if (asphere_sheet.changed != 0 || !sr.asphere || !all_zero(*sr.asphere) ||
        !special_made_untouched(made_asphere, s))
        return 0;
    mem_free(sr.asphere);
    sr.asphere = nullptr;
    return special_made_dropped(made_asphere, s);
}

}  // namespace

coefficient_label asphere_coefficient_label(int kind, int i)
{
    int k = 0, j = 0;
    switch (kind) {
    case 1: return {-556, i, 2 * i, 0, 2};
    case 2: xy_powers(i, &k, &j); return {-557, i, k - j, j, 3};
    case 12: xy_powers(i, &k, &j); return {-1167, i, k - j, j, 3};
    case 11: return {-1166, i, i, 0, 2};
    case 3: return {-719, i + 3, i + 3, 0, 2};
    case 4: return {i % 2 == 0 ? -722 : -720, i + 3, i + 3, 0, 2};
    case 5: return {i % 2 == 0 ? -723 : -721, i + 3, i + 3, 0, 2};
    case 6: return bic_label(i);
    case 9:
    case 10: return {-1044, i, 0, 0, 1};
    case 7:
        if (i == 0) return {-724, 0, 0, 0, 0};
        return {-719, i + 2, i + 2, 0, 2};
    case 8:
        if (i < 3) return {i == 0 ? -724 : i == 2 ? -725 : -726, 0, 0, 0, 0};
        return bic_label(i - 3);
    default: return {-1044, i, 0, 0, 1};
    }
}

int asphere_order_shown(const asphere_record& r)
{
    const int n = r.user_count, w = r.working_count;
    auto xy_order = [](int count) {
        return int(std::floor((std::sqrt(8.0 * count + 1.0) - 3.0) / 2.0));
    };
    switch (r.asp) {
    case 1: return 2 * (w - 1);
    case 2:
    case 12: return xy_order(w);
    case 11: return w - 1;
    case 3: return n + 2;
    case 4:
    case 5: return n < 1 ? 0 : n + 2;
    case 6: return n < 1 ? 0 : (n - 4) / 2 + 4;
    case 7: return n < 2 ? 0 : n + 1;
    case 8: return n < 4 ? 0 : (n - 7) / 2 + 4;
    case 9:
    case 10: return n - 1;
    default: return 0;
    }
}

void asphere_sheet_display()
{
    const int s = cursnbr;
    set_sheet_context(1005, msg_aspheric_surface_data_special_sheets);
    print_surface_heading();
    print_text("\n");
    const asphere_record* r = surfaces[s].asphere;
    if (!r) return;
    if (r->asp == 9 || r->asp == 10) print_message(msg_zernike_surface_coefficients_zernike);
    else print_text("\n");
    print_formatted("%s ", kind_name(r->asp));
    set_line_attribute(CELL_NUMBER | cmd::asp, s);
    print_formatted(" %3d ", asphere_order_shown(*r));
    print_text("@");
    if (const int note = kind_note(r->asp)) {
        print_text("   ");
        print_message(note);
    } else {
        print_text("\n");
    }
    if (r->asp == 7 || r->asp == 8) {
        print_message(msg_conic);
        if (r->asp == 8) {
            print_message(msg_conic_2);
            print_message(msg_conic_y);
        }
        print_text("\n");
        static const int order8[3] = {0, 2, 1};
        for (int k = 0; k < (r->asp == 8 ? 3 : 1); ++k) {
            const int i = r->asp == 8 ? order8[k] : 0;
            if (i < r->user_count) {
                print_value_cell(970, i, r->user[i]);
                print_text("@  ");
            }
        }
        print_text("\n\n");
        coefficient_groups(*r, r->asp == 8 ? 3 : 1, false);
    } else {
        coefficient_groups(*r, 0, r->asp == 10);
    }
    set_line_attribute(CELL_BUTTON | asphere_cell::delete_aspheric_data, 0);
    print_message(msg_delete_aspheric_data);
}

int asphere_sheet_callback(sheet_event* event)
{
    const sheet_event& e = *event;
    const int s = cursnbr;
    surface_record& sr = surfaces[s];
    switch (e.event_code) {
    case SHEET_FILL:
        if (!asphere_sheet.suspended)
            asphere_sheet.changed = sr.asphere && made_asphere.surface != s ? 1 : 0;
        flag_set(flag::editor_drives_entry);
        push_call_context('L');
        asphere_sheet_display();
        return sheet_end_fill();
    case SHEET_CLOSE_REQUEST:
        // the record made for this opening and never edited is no change of the lens
        drop_made_asphere(s);
        return special_sheet_close_request(snapshot_asphere);
    case SHEET_CLOSE: {
        const int r = e.sub_code < SHEET_COVERED ? drop_made_asphere(s) : 0;
        special_sheet_close(asphere_sheet, snapshot_asphere, e.sub_code);
        if (!asphere_sheet.suspended) made_asphere.surface = -1;
        return r;
    }
    case SHEET_CELL_CURRENT: {
        char* out = sheet_event_text(event);
        if (!out || !sr.asphere) return 0;
        if (e.item_code == 969) std::snprintf(out, 256, "%d", asphere_order_shown(*sr.asphere));
        else if (e.item_code == 970 && e.first_row >= 0 && e.first_row < sr.asphere->user_count)
            std::snprintf(out, 256, "%s", format_real(sr.asphere->user[e.first_row], 2, 0));
        return 0;
    }
    case SHEET_HAND_BACK: {
        if (e.item_code != 904) return special_sheet_rebuild(asphere_sheet_display);
        if (sr.asphere) {
            const int k = sr.asphere->asp;
            if (k == 4 || k == 5 || k == 6) {
                sr.cvx = sr.ccx = 0.0;
                sr.toric = 0;
            }
            mem_free(sr.asphere);
            sr.asphere = nullptr;
            lens.lens_changed = 1;
        }
        const int r = special_sheet_update();
        call_if(lens_sheet_service.close);
        return r;
    }
    case SHEET_VALUE_CHANGED: {
        if (!sr.asphere) return special_sheet_rebuild(asphere_sheet_display);
        if (e.item_code == 969) {
            if (e.value_kind != VALUE_INT || e.value.i < 0)
                return special_sheet_rebuild(asphere_sheet_display);
            if (const int r = surface_make_asphere(s, sr.asphere->asp, e.value.i); r != 0) return r;
        } else if (e.item_code == 970) {
            // a value outside the record's coefficients changes nothing
            if (e.value_kind != VALUE_DOUBLE || e.first_row < 0 ||
                e.first_row >= sr.asphere->user_count)
                return special_sheet_rebuild(asphere_sheet_display);
            sr.asphere->user[e.first_row] = e.value.d;
        } else {
            return special_sheet_rebuild(asphere_sheet_display);
        }
        if (sr.asphere) sr.asphere->refresh = 1;
        asphere_sheet.changed = 1;
        lens.lens_changed = 1;
        return special_sheet_rebuild(asphere_sheet_display);
    }
    case SHEET_COMMAND_LINE: {
        const int r = execute_command_string(e.value.text ? e.value.text : "", 1);
        if (r != 0) return r;
        if (lens_sheet_service.refresh_word && lens_sheet_service.refresh_word() == 0) return 0;
        return special_sheet_rebuild(asphere_sheet_display);
    }
    default: return 0;
    }
}

// The launcher's preparation: the profile question, the snapshot, a record of the type's
// kind when the surface has none or a polynomial one. 0 to open the sheet, 1 to open
// nothing, or a failure.
int asphere_sheet_prepare(int type, int s)
{
    surface_record& sr = surfaces[s];
    if (sr.spline) {
        if (ask_question(msg_replace_profile, s) != 0) return 1;
        surface_free_profile(s);
    }
    if (!asphere_sheet.suspended && lens_file_service.snapshot_save)
        lens_file_service.snapshot_save(snapshot_asphere);
    if (!asphere_sheet.suspended) made_asphere.surface = -1;
    if (!sr.asphere || sr.asphere->asp == 0) {
        // only a record on a surface that had none is the sheet's own: one that replaced
        // polynomial data is a change that stays unless the sheet is cancelled
        const bool fresh = !sr.asphere;
        special_made_begin(made_asphere, s);
        const int kind = special_asphere_kind(type);
        const int order = kind == 9 ? 5 : kind == 10 ? 15 : 10;
        int r = surface_make_asphere(s, kind, order);
        if (r == 0) r = special_sheet_update();
        if (r != 0) {
            call_if(lens_file_service.snapshot_restore, snapshot_asphere, 0);
            return r;
        }
        if (fresh) special_made_end(made_asphere, s);
    }
    return 0;
}

// ---- Polynomial asphere (4th to 10th order) ----

special_sheet_words polynomial_sheet;

namespace {

constexpr int snapshot_polynomial = -1473;

bool polynomial_record(int s) { return surfaces[s].asphere && surfaces[s].asphere->asp == 0; }

// The kind-0 record the sheet made on opening goes again while nobody edited it and its
// four coefficients are 0: on leaving with Esc and on closing. 0, or the update's failure.
int drop_made_polynomial(int s)
{
    const asphere_record* a = surfaces[s].asphere;
    if (polynomial_sheet.changed != 0 || !polynomial_record(s) || a->user_count < 6 ||
        a->user[2] != 0.0 || a->user[3] != 0.0 || a->user[4] != 0.0 || a->user[5] != 0.0)
        return 0;
    mem_free(surfaces[s].asphere);
    surfaces[s].asphere = nullptr;
    lens.lens_changed = 1;
    return special_sheet_update();
}

int polynomial_rebuild()
{
    const int r = sheet_lens_update();
    call_if(lens_sheet_service.end_spreadsheet);
    polynomial_sheet_display();
    sheet_end_fill();
    return r;
}

}  // namespace

void polynomial_sheet_display()
{
    const int s = cursnbr;
    const asphere_record* r = surfaces[s].asphere;
    set_sheet_context(1004, msg_polynomial_asphere);
    print_surface_heading();
    print_text("\n");
    for (int k = 0; k < 4; ++k) {
        const int order = 4 + 2 * k;
        print_formatted(order < 10 ? " %d%s  " : "%d%s  ", order,
                        "th order deformation coefficient:");
        const double v = r && 2 + k < r->user_count ? r->user[2 + k] : 0.0;
        print_value_cell(909 + k, s, v);
        print_text("@\n");
        if (k < 3) print_text("\n");
    }
    set_line_attribute(CELL_BUTTON | asphere_cell::delete_asphere, 0);
    print_message(msg_delete_asphere);
}

int polynomial_sheet_callback(sheet_event* event)
{
    const sheet_event& e = *event;
    const int s = cursnbr;
    surface_record& sr = surfaces[s];
    switch (e.event_code) {
    case SHEET_FILL:
        if (!polynomial_sheet.suspended) {
            call_if(lens_file_service.snapshot_save, snapshot_polynomial);
            polynomial_sheet.changed = polynomial_record(s) ? 1 : 0;
        }
        flag_set(flag::editor_drives_entry);
        push_call_context('L');
        if (!polynomial_record(s)) {
            if (const int r = surface_make_asphere(s, 0, 0); r != 0) return r;
            special_sheet_update();
        }
        polynomial_sheet_display();
        return sheet_end_fill();
    case SHEET_CLOSE_REQUEST:
        // the record made on opening and never edited is no change of the lens
        drop_made_polynomial(s);
        return special_sheet_close_request(snapshot_polynomial);
    case SHEET_CLOSE: {
        const int r = e.sub_code < SHEET_COVERED ? drop_made_polynomial(s) : 0;
        special_sheet_close(polynomial_sheet, snapshot_polynomial, e.sub_code);
        return r;
    }
    case SHEET_CELL_CURRENT:
        if (char* out = sheet_event_text(event); out && e.item_code >= 909 && e.item_code <= 912)
            std::snprintf(out, 256, "%s", format_real(command_cell_map(e.item_code, s), 2, 0));
        return 0;
    case SHEET_HAND_BACK:
        mem_free(sr.asphere);
        sr.asphere = nullptr;
        lens.lens_changed = 1;
        lens_update(nullptr);
        call_if(lens_sheet_service.close);
        return 0;
    case SHEET_VALUE_CHANGED:
        if (e.item_code >= 909 && e.item_code <= 912 && e.value_kind == VALUE_DOUBLE)
            surface_set_asphere_coef(s, 4 + 2 * (e.item_code - 909), e.value.d);
        polynomial_sheet.changed = 1;
        return polynomial_rebuild();
    case SHEET_COMMAND_LINE: {
        const int r = execute_command_string(e.value.text ? e.value.text : "", 1);
        if (r != 0) return r;
        if (lens_sheet_service.refresh_word && lens_sheet_service.refresh_word() == 0) return 0;
        return polynomial_rebuild();
    }
    default: return 0;
    }
}

// The launcher's preparation: a profile, or aspheric data of another kind, is replaced only
// when the user agrees. 0 to open the sheet, 1 to open nothing.
int polynomial_sheet_prepare(int, int s)
{
    surface_record& sr = surfaces[s];
    if (sr.spline) {
        if (ask_question(msg_replace_profile, s) != 0) return 1;
        surface_free_profile(s);
    }
    if (sr.asphere && sr.asphere->asp != 0 &&
        ask_question(msg_special_sheets_replace_asphere, s) != 0)
        return 1;
    return 0;
}
