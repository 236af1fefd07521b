// The launcher of the special-data spreadsheets of the current surface, the protocol they
// share, and the surface note and conic/toric sheets.
#include "editing/special_sheets.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "editing/diffractive_sheets.h"
#include "editing/entry_common.h"
#include "editing/lens_entry.h"
#include "editing/lens_sheet.h"
#include "lens/editing_services.h"
#include "lens/grin_storage.h"
#include "lens/lens_data.h"
#include "lens/lens_file_services.h"
#include "lens/special_data.h"
#include "lens/surface_extras.h"
#include "lens/update.h"
#include "numeric/memory.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/service_tables.h"
#include "runtime/text_output.h"
#include "runtime/result_codes.h"
#include "messages/coating_sheet.h"
#include "messages/coordinates_sheet.h"
#include "messages/grin_sheet.h"
#include "messages/lens.h"
#include "messages/profile_sheet.h"
#include "messages/special_sheets.h"
#include "messages/user_surface_sheets.h"
#include "defs/lens_sheet.h"
#include "defs/lens_entry.h"
#include "output/sheet_cells.h"

// The note sheet's erase button.
namespace note_cell {
// The callback of the note sheet compares the event's item with the literal 929, so this value and
// that test must change together.
constexpr int erase_note = 929;
}  // namespace note_cell

namespace {

}  // namespace

special_sheet_words note_sheet;
special_sheet_words conic_sheet;
// Tells a cylinder from a toric form whose X-Z curvature is still zero, which the surface fields
// alone cannot do. It is 1 while the toric choice is in force; each fill of the conic sheet
// derives it again and the three form choices set it.
int conic_toric_mode = 0;

namespace {

// Snapshot names of the sheets.
constexpr int snapshot_note = -1510;
// Opening, close request and close must all pass the same name, or a cancel would look for a
// snapshot that was saved under another one.
constexpr int snapshot_conic = -1472;

// The asphere kind of each aspheric-type sheet type, from type 10.
constexpr int asphere_kinds[13] = {0, 1, 2, 11, 12, 3, 4, 5, 6, 7, 8, 9, 10};

// The -1 for a surface without an asphere record equals no entry of the kind table, so callers can
// compare kinds without testing the pointer first.
int asphere_kind_of(int s) { return surfaces[s].asphere ? surfaces[s].asphere->asp : -1; }

// These are the gaps in the numbering of special_type. Type 5 is not among them: it passes this
// test, but no sheet is listed for it, so the launcher reports it as not available.
bool none_type(int t) { return t == 1 || t == 8 || t == 23 || t == 26 || t == 36 || t == 54; }

void real_edit_text(sheet_event* e, double v)
{
    // The event's text buffer must have room for 256 bytes, terminator included; an event without
    // a buffer is passed over.
    if (char* out = sheet_event_text(e)) std::snprintf(out, 256, "%s", format_real(v, 2, 0));
}

}  // namespace

// ---- Common protocol of the special-data sheets ----

void special_sheet_open(special_sheet_words& w, int snapshot, bool existed)
{
    // A sheet coming back from a nested level still has suspended set, so it keeps its first
    // snapshot and its changed word. Saving again here would make the edits done before the nested
    // level part of the state that a cancel returns to.
    if (!w.suspended) {
        if (snapshot != 0 && lens_file_service.snapshot_save)
            lens_file_service.snapshot_save(snapshot);
        w.changed = existed ? 1 : 0;
    }
    // Done on every fill, including the return from a nested level, and therefore outside the test
    // above.
    flag_set(flag::editor_drives_entry);
    push_call_context('L');
}

int special_sheet_close_request(int snapshot)
{
    return call_or(lens_file_service.snapshot_unchanged, 1, snapshot);
}

void special_sheet_close(special_sheet_words& w, int snapshot, int reason)
{
    // The word is written on each close, so it describes only the latest one. Being covered leaves
    // the snapshot untouched for the next opening; any other reason ends its use.
    w.suspended = reason == SHEET_COVERED ? 1 : 0;
    // The service is called for an ordinary close as well as for a cancel; the second argument is
    // 1 only when the sheet was abandoned.
    if (!w.suspended && lens_file_service.snapshot_restore)
        lens_file_service.snapshot_restore(snapshot, reason == SHEET_CLOSE_ABANDONED ? 1 : 0);
}

int special_sheet_update()
{
    // A failing update is reported with the surface at which lens.update_surface points, and the
    // code from fail goes back to the caller.
    if (const int u = lens_update(nullptr); u != 0) {
        return fail(u, lens.update_surface);
    }
    return 0;
}

int special_sheet_rebuild(void (*display)())
{
    // The update comes first so that the cells are printed from the updated lens. Its result is
    // kept until the end: the sheet is refilled even after a failed update, and the caller still
    // gets the failure.
    const int r = sheet_lens_update();
    call_if(lens_sheet_service.end_spreadsheet);
    display();
    sheet_end_fill();
    return r;
}

int special_sheet_typed(const sheet_event& e, void (*display)())
{
    // A missing text is run as an empty command. A failing command returns at once, leaving the
    // sheet as it was.
    const int r = execute_command_string(e.value.text ? e.value.text : "", 1);
    if (r != 0) return r;
    // A zero refresh word means that no refill is needed. Where that service is absent, the sheet
    // is always rebuilt.
    if (lens_sheet_service.refresh_word && lens_sheet_service.refresh_word() == 0) return 0;
    return special_sheet_rebuild(display);
}

special_side_fields special_side_fields_of(int s)
{
    const surface_record& r = surfaces[s];
    // The values are matched to the members by position, so their order must follow the
    // declaration of special_side_fields. Two exchanged curvatures or conics would still compile.
    return {r.cv, r.cc, r.cvx, r.ccx, r.gdp, r.gor, r.gbo, r.toric};
}

void special_made_begin(special_made_record& m, int s)
{
    // The record counts as not made until special_made_end names the surface, so a making that
    // fails in between leaves nothing to drop.
    m.surface = -1;
    m.before = special_side_fields_of(s);
}

void special_made_end(special_made_record& m, int s)
{
    m.surface = s;
    m.after = special_side_fields_of(s);
}

bool special_made_untouched(const special_made_record& m, int s)
{
    // Only values are compared, and exactly. If the making changed cc from 0 to -1, the surface is
    // untouched while cc is -1 and the other fields match; typing -0.5 ends that, and typing -1
    // again restores it.
    return m.surface == s && special_side_fields_of(s) == m.after;
}

int special_made_dropped(special_made_record& m, int s)
{
    // The caller must already have freed the record and asked special_made_untouched; neither is
    // tested here, and later edits of these fields would be overwritten.
    surface_record& r = surfaces[s];
    const special_side_fields& b = m.before;
    r.cv = b.cv;
    r.cc = b.cc;
    r.cvx = b.cvx;
    r.ccx = b.ccx;
    r.gdp = b.gdp;
    r.gor = b.gor;
    r.gbo = b.gbo;
    r.toric = static_cast<uint8_t>(b.toric);
    // Forgotten before the update, so that a failing update cannot lead to a second drop of the
    // same record.
    m.surface = -1;
    // The fields were written directly into the surface, so the change has to be marked by hand.
    lens.lens_changed = 1;
    return special_sheet_update();
}

int special_asphere_kind(int type)
{
    // The range test protects the table: types 10 to 22 give indices 0 to 12, its 13 entries. Type
    // 13, for example, reads index 3 and gives kind 11, while type 15 reads index 5 and gives kind
    // 3.
    return type >= special_type::polynomial_asphere && type <= special_type::asphere_last
               ? asphere_kinds[type - special_type::polynomial_asphere]
               : -1;
}

int special_sheet_rows(int t, int s)
{
    // The surface index is checked before the first access to surfaces[s]. A sheet that prints
    // more or fewer lines needs its count changed here as well.
    if (t < 0 || t > special_type::last || none_type(t) || !surface_index_valid(s)) return 0;
    const surface_record& r = surfaces[s];
    switch (t) {
    case special_type::note: return 4;
    case special_type::controls: return 11;
    case special_type::array_regular:
    case special_type::array_tabular:
        // A missing array record is counted like type 1. Otherwise there is one row per channel
        // plus five, up to 24: 10 channels give 15 rows, and both 19 and 30 give 24.
        if (!r.lens_array || r.lens_array->ary_typ == 1) return 7;
        return std::min(r.lens_array->ary_numchn + 5, 24);
    case special_type::coordinates: return 15;
    case special_type::paraxial_profile: return 6;
    case special_type::conic_toric: {
        const int k = asphere_kind_of(s);
        // The eighth row is the X-Z conic constant, which conic_sheet_display prints for the same
        // two kinds.
        return k == 4 || k == 6 ? 8 : 7;
    }
    case special_type::polynomial_asphere: return 10;
    case special_type::spline_profile: {
        const int p = r.spline ? r.spline->point_count : 0;
        // Points go two to a block of four rows, with an odd last point taking a block of its own:
        // 5 points make 3 blocks and 15 rows.
        return (p / 2 + p % 2) * 4 + 3;
    }
    case special_type::point_profile: return (r.spline ? r.spline->point_count : 0) + 5;
    case special_type::grating: return 6;
    case special_type::hologram: return 14;
    case special_type::coating: return 15;
    case special_type::jones: return 7;
    case special_type::eikonal: {
        const int n = r.eikonal_data ? r.eikonal_data->count : 0;
        // Each group of five coefficients takes three rows: 5 coefficients give 9 rows and 6 give
        // 12. An empty record has a count of its own, 6.
        return n <= 0 ? 6 : ((n - 1) / 5 + 3) * 3;
    }
    case special_type::nonsequential_actions: return 11;
    case special_type::user_ray:
    case special_type::user_sag: {
        const int n = r.user_surface ? r.user_surface->count : 0;
        return n <= 0 ? 5 : ((n - 1) / 5) * 3 + 8;
    }
    case special_type::interferogram: return 10;
    default: break;
    }
    if (t >= special_type::asphere_first && t <= special_type::asphere_last) {
        const int n = r.asphere ? r.asphere->user_count : 0;
        const int k = asphere_kind_of(s);
        // Kinds 7 and 8 leave two and four of their coefficients out of the groups of five. With 7
        // coefficients, kind 7 has (5 / 5) * 3 + 10 = 13 rows.
        if (k == 7) return ((n - 2) / 5) * 3 + 10;
        if (k == 8) return ((n - 4) / 5) * 3 + 10;
        // Integer division truncates toward zero, so a count of 0 gives -1 / 5 = 0 and the 7 rows
        // of a single group, not a negative number of groups.
        return ((n - 1) / 5) * 3 + 7;
    }
    // This test must stay ahead of the next one, whose range 29 to 35 also contains types 33 and
    // 34.
    if (t >= special_type::zernike_diffractive_first &&
        t <= special_type::zernike_diffractive_last) {
        const int n = r.diffractive ? r.diffractive->user_count : 0;
        return ((n - 1) / 5 + 3) * 3;
    }
    if (t >= special_type::diffractive_first && t <= special_type::diffractive_last) {
        const int n = r.diffractive ? r.diffractive->user_count : 0;
        const int k = r.diffractive ? r.diffractive->doe : -1;
        // Three kinds have one more row. Six coefficients give 3 + 8 = 11 rows, or 12 for kind 2,
        // 3 or 6.
        return ((n - 1) / 5) * 3 + 8 + (k == 2 || k == 3 || k == 6 ? 1 : 0);
    }
    if (t >= special_type::grin_first && t <= special_type::grin_last) {
        const int k = r.grin ? r.grin->gdt : 0;
        const int w = lens.numw;
        int rows = 0;
        // The count follows lens.numw for some kinds, twice over for the first group. With numw 3
        // that group has 14 rows and the last branch 9, before the addition at the end.
        if (k == grin_kind::axial_radial || k == grin_kind::elliptical ||
            k == grin_kind::user_per_wavelength || k == grin_kind::sinusoidal ||
            k == grin_kind::tapered)
            rows = 2 * w + 8;
        else if (k == grin_kind::grid) rows = 18;
        else if (k == grin_kind::measured_profile) rows = 19;
        else if (k == grin_kind::user) {
            const int m = r.grin->coefficient_count;
            // Six coefficients fill two groups and give 11 rows; a record without coefficients
            // gives 5.
            rows = m > 0 ? ((m - 1) / 5) * 3 + 8 : 5;
        } else rows = w + 6;
        return rows + (k == 7 || k == 12 ? 0 : 4);
    }
    // Type 5 arrives here, since neither the switch nor a range covers it.
    return 0;
}

// ---- The launcher ----

namespace {

// One sheet serves an inclusive range of types. The prepare function gets the type as well,
// because the callback alone does not tell which type of the range was asked for.
struct sheet_entry {
    int first_type, last_type;
    sheet_callback callback;
    int prompt;
    bool framed;
    // Makes the record the sheet edits: 0 open, 1 open nothing, or a failure. Null: none.
    int (*prepare)(int type, int s);
};

const sheet_entry* sheet_of(int t)
{
    // The ranges do not overlap, so the order of the entries has no effect. Type 35 has an entry
    // apart from 29 to 32 because types 33 and 34 between them use another prompt.
    static const sheet_entry sheets[] = {
        {special_type::note, special_type::note, note_sheet_callback,
         msg_surface_note_type_note_surface, false, nullptr},
        {special_type::conic_toric, special_type::conic_toric, conic_sheet_callback,
         msg_conic_toric_data_type_value, true, nullptr},
        {special_type::paraxial_profile, special_type::paraxial_profile,
         paraxial_lens_sheet_callback, msg_paraxial_lens_type_focal_length, true, nullptr},
        {special_type::controls, special_type::controls, surface_controls_callback,
         msg_surface_controls_click_switch_type, true, nullptr},
        {special_type::interferogram, special_type::interferogram, interferogram_sheet_callback,
         msg_interferogram_type_choose_file_then, true, nullptr},
        {special_type::nonsequential_actions, special_type::nonsequential_actions,
         nonsequential_sheet_callback, msg_non_sequential_actions_type_value, true, nullptr},
        {special_type::array_regular, special_type::array_tabular, lens_array_sheet_callback,
         msg_lens_array_type_values_array, false, lens_array_sheet_prepare},
        {special_type::polynomial_asphere, special_type::polynomial_asphere,
         polynomial_sheet_callback, msg_polynomial_asphere_type_deformation_coeffic, true,
         polynomial_sheet_prepare},
        {special_type::jones, special_type::jones, jones_sheet_callback,
         msg_jones_matrix_type_amplitudes_0, false, nullptr},
        {special_type::coating, special_type::coating, coating_sheet_callback,
         msg_coating_type_choose_coating_name, true, nullptr},
        {special_type::asphere_first, special_type::asphere_last, asphere_sheet_callback,
         msg_aspheric_data_type_order_coefficient, false, asphere_sheet_prepare},
        {special_type::eikonal, special_type::eikonal, eikonal_sheet_callback,
         msg_eikonal_surface_data, false, eikonal_sheet_prepare},
        {special_type::user_ray, special_type::user_sag, user_surface_sheet_callback,
         msg_user_defined_surface_data, false, user_surface_sheet_prepare},
        {special_type::grating, special_type::grating, grating_sheet_callback, -1327, true,
         nullptr},
        {special_type::hologram, special_type::hologram, hologram_sheet_callback, -1328, false,
         nullptr},
        {special_type::diffractive_first, special_type::zernike_diffractive_first - 1,
         diffractive_sheet_callback, -1329, false, diffractive_sheet_prepare},
        {special_type::zernike_diffractive_first, special_type::zernike_diffractive_last,
         diffractive_sheet_callback, -1330, false, diffractive_sheet_prepare},
        {special_type::diffractive_last, special_type::diffractive_last, diffractive_sheet_callback,
         -1329, false, diffractive_sheet_prepare},
        {special_type::coordinates, special_type::coordinates, coordinates_sheet_callback,
         msg_coordinates_type_decentres_tilts_click, false, nullptr},
        {special_type::spline_profile, special_type::point_profile, profile_sheet_callback,
         msg_profile_type_heights_sags_points, false, profile_sheet_prepare},
        {special_type::grin_first, special_type::grin_last, grin_sheet_callback,
         msg_gradient_index_medium_type_coefficients, false, grin_sheet_prepare},
    };
    for (const sheet_entry& e : sheets)
        if (t >= e.first_type && t <= e.last_type) return &e;
    return nullptr;
}

}  // namespace

int special_data_sheet()
{
    const int t = arg_integer(0);
    // Types that open nothing are a quiet success, decided before the surface or the window is
    // looked at.
    if (t < 0 || t > special_type::last || none_type(t)) return 0;
    const sheet_entry* sheet = sheet_of(t);
    // A kind whose sheet is not part of this program opens nothing and changes nothing.
    if (!sheet) return not_available("the special-data sheet of this kind");
    const int s = cursnbr;
    if (!surface_index_valid(s)) return 0;
    // Tested before prepare runs, so that no record is made for a sheet that cannot be shown.
    if (!lens_sheet_service.begin) return not_available("the spreadsheet window");
    // The snapshot is written from an updated lens, as every comparison with it is made after
    // an update: typed data not yet updated would otherwise count as a change of the sheet.
    // A failing update shows in the sheet's own updates.
    lens_update(nullptr);
    if (sheet->prepare) {
        // Prepare must precede the row count below, which reads the record's own counts. Its
        // result 1 means that nothing is to be opened, which is a success for the caller; any
        // other nonzero result is passed on as a failure.
        if (const int r = sheet->prepare(t, s); r != 0) return r == 1 ? 0 : r;
    }
    if (const int r = lens_sheet_service.begin(sheet->callback, special_sheet_rows(t, s), 0);
        r != 0)
        return r;
    status_message(sheet->prompt);
    // The cursor starts on item 871, the cell whose text the note callback handles.
    if (t == special_type::note && lens_sheet_service.set_cursor)
        lens_sheet_service.set_cursor(0x0800 | 871, s, 0);
    if (t == special_type::coating && lens_sheet_service.set_cursor)
        lens_sheet_service.set_cursor(0x4000 | 1087, s, 0);
    // The array is read only now, because prepare may have made or changed it. The two array types
    // share one table entry with framed false, so the flag depends on the record and not on the
    // type asked for.
    const bool regular_array =
        (t == special_type::array_regular || t == special_type::array_tabular) &&
        surfaces[s].lens_array && surfaces[s].lens_array->ary_typ == 1;
    if ((sheet->framed || regular_array) && lens_sheet_service.set_flag)
        lens_sheet_service.set_flag();
    return 0;
}

// ---- Surface note ----

void note_sheet_display()
{
    const int s = cursnbr;
    set_sheet_context(1001, msg_surface_note_special_sheets);
    print_surface_heading();
    print_text("\n");
    print_message(msg_note_up_80_characters);
    char line[81];
    const char* note = surfaces[s].note_text ? surfaces[s].note_text : "";
    // The format both pads and cuts, so the cell is always 80 characters wide; with the terminator
    // that fills the 81 bytes exactly.
    std::snprintf(line, sizeof line, "%-80.80s", note);
    set_line_attribute(CELL_TEXT | cmd::not_cmd, s);
    print_formatted("%s", line);
    print_text("@\n");
    set_line_attribute(CELL_BUTTON | note_cell::erase_note, s);
    print_message(msg_erase_note);
}

int note_sheet_callback(sheet_event* event)
{
    const sheet_event& e = *event;
    const int s = cursnbr;
    surface_record& r = surfaces[s];
    switch (e.event_code) {
    case SHEET_FILL:
        special_sheet_open(note_sheet, snapshot_note, r.note_text != nullptr);
        note_sheet_display();
        return sheet_end_fill();
    case SHEET_CLOSE_REQUEST: return special_sheet_close_request(snapshot_note);
    case SHEET_CLOSE:
        // Typing an empty text leaves an allocated but empty note. It is turned into a null
        // pointer here, so that the next opening does not take it for existing data.
        if (r.note_text && r.note_text[0] == '\0') {
            mem_free(r.note_text);
            r.note_text = nullptr;
        }
        special_sheet_close(note_sheet, snapshot_note, e.sub_code);
        return 0;
    case SHEET_CELL_CURRENT:
        // The editor gets the stored text without the padding of the display. Without a note the
        // event's text is left as it is.
        if (char* out = sheet_event_text(event); out && e.item_code == 871 && r.note_text)
            std::snprintf(out, 256, "%s", r.note_text);
        return 0;
    case SHEET_HAND_BACK:
        if (e.item_code == 929 && r.note_text) {
            mem_free(r.note_text);
            r.note_text = nullptr;
            note_sheet.changed = 1;
        }
        return special_sheet_rebuild(note_sheet_display);
    case SHEET_VALUE_CHANGED:
        if (e.item_code == 871 && e.value_kind == VALUE_TEXT) {
            if (!r.note_text) {
                // Room for 80 characters and the terminator, allocated once and reused by later
                // edits. On failure the surface still has no note and nothing is marked as
                // changed.
                r.note_text = static_cast<char*>(mem_alloc_array(81, 1));
                if (!r.note_text) {
                    return fail(msg_lens_no_memory);
                }
            }
            // the first 80 characters
            std::snprintf(r.note_text, 81, "%s", e.value.text ? e.value.text : "");
            note_sheet.changed = 1;
            lens.lens_changed = 1;
        }
        // The refill shows the note as it was stored, cut to 80 characters if more were typed.
        return special_sheet_rebuild(note_sheet_display);
    case SHEET_COMMAND_LINE: return special_sheet_typed(e, note_sheet_display);
    default: return 0;
    }
}

// ---- Conic and toric ----

namespace {

int conic_name_message(double cc)
{
    // The tests go upward and rely on their order: -0.5 fails the first two and is a prolate
    // ellipsoid. The paraboloid and the sphere need exactly -1 and 0, so -1.0001 is already a
    // hyperboloid, and positive values reach the last line.
    if (cc < -1.0) return msg_hyperboloid;
    if (cc == -1.0) return msg_paraboloid;
    if (cc < 0.0) return msg_prolate_ellipsoid;
    if (cc == 0.0) return msg_sphere;
    return msg_oblate_ellipsoid;
}

bool toric_asphere(int s)
{
    const int k = asphere_kind_of(s);
    return k == 4 || k == 5 || k == 6;
}

void free_toric_asphere(int s)
{
    // Other asphere kinds are left alone, so changing to a symmetric or cylindrical form removes
    // only a record of kind 4, 5 or 6.
    if (!toric_asphere(s)) return;
    mem_free(surfaces[s].asphere);
    // The pointer is tested wherever the kind is asked for, so it must be cleared together with
    // the memory.
    surfaces[s].asphere = nullptr;
    lens.lens_changed = 1;
}

}  // namespace

void conic_sheet_display()
{
    const int s = cursnbr;
    const surface_record& r = surfaces[s];
    const int k = asphere_kind_of(s);
    set_sheet_context(1002, msg_conic_toric_data);
    print_surface_heading();
    print_text("\n");
    print_formatted("%s  ", "Conic constant:    ");
    print_value_cell(835, s, r.cc);
    print_text("@\n");
    print_message(msg_surface_form);
    print_message(conic_name_message(r.cc));
    print_text("\n");
    print_message(msg_form);
    // With a curvature bound to an element, the forms not in force are greyed. The form in force
    // is printed without the flag, so it stays readable as the current choice.
    const int locked = r.cvtyp == curvature_kind::element_bound ? SHEET_GREYED : 0;
    const bool symmetric = r.toric == 0 && r.srftyp != 8;
    print_choice_item(932 | (symmetric ? 0 : locked), s, symmetric ? 1 : 0,
                      msg_rotationally_symmetric);
    // With cvx 0 the mode decides: 0 marks the cylinder, and 1, after the toric choice was picked,
    // leaves it unmarked.
    const bool cylinder = r.toric != 0 && r.cvx == 0.0 && conic_toric_mode == 0;
    print_choice_item(933 | (cylinder ? 0 : locked), s, cylinder ? 1 : 0, msg_cylindrical);
    const int toric_label = k == 6 ? msg_biconic : msg_toric;
    bool toric = r.toric != 0 && r.cvx != 0.0;
    int toric_code = 934;
    if (!toric) {
        if (conic_toric_mode == 0 && toric_label == -640) toric_code |= locked;
        else toric = true;
    }
    print_choice_item(toric_code, s, toric ? 1 : 0, toric_label);
    print_text("\n");
    // The curvature cell is open only for a toric form, and never for a bound curvature. The
    // attribute below greys the label, while the flag in the item code greys the value.
    const bool curvature_enabled = toric && r.cvtyp != curvature_kind::element_bound;
    if (!curvature_enabled) set_line_attribute(SHEET_GREYED, 0);
    print_formatted("%s  ", k == 4 || k == 6 ? "X-Z curvature:     " : "Toric curvature:   ");
    print_value_cell(872 | (curvature_enabled ? 0 : SHEET_GREYED), s, r.cvx);
    print_text("@\n");
    if (k == 4 || k == 6) {
        print_formatted("%s  ", "X-Z conic constant:");
        print_value_cell(1040, s, r.ccx);
        print_text("@\n");
    }
}

int conic_sheet_callback(sheet_event* event)
{
    const sheet_event& e = *event;
    const int s = cursnbr;
    const surface_record& r = surfaces[s];
    switch (e.event_code) {
    case SHEET_FILL:
        // The conic constant belongs to the surface itself and no record is made for this sheet,
        // so it opens as having existing data.
        special_sheet_open(conic_sheet, snapshot_conic, true);
        // A toric surface with cvx 0 and no asphere of kind 4, 5 or 6 starts as a cylinder; a
        // nonzero cvx or such an asphere starts it as toric.
        conic_toric_mode = r.toric != 0 && (r.cvx != 0.0 || toric_asphere(s)) ? 1 : 0;
        conic_sheet_display();
        return sheet_end_fill();
    case SHEET_CLOSE_REQUEST: return special_sheet_close_request(snapshot_conic);
    case SHEET_CLOSE: special_sheet_close(conic_sheet, snapshot_conic, e.sub_code); return 0;
    case SHEET_CELL_CURRENT:
        // Items 932 to 934 are the form choices and have no number to edit.
        if (e.item_code < 932 || e.item_code > 934)
            real_edit_text(event, command_cell_map(e.item_code, s));
        return 0;
    case SHEET_HAND_BACK:
        if (e.item_code == 932) {
            surface_clear_toric(s);
            conic_toric_mode = 0;
            free_toric_asphere(s);
        } else if (e.item_code == 933) {
            surface_set_cvx(s, 0.0);
            conic_toric_mode = 0;
            free_toric_asphere(s);
        } else if (e.item_code == 934) {
            // The curvature is set to zero only when coming from another form. Picking toric again
            // on a surface that already is toric keeps its curvature.
            if (conic_toric_mode == 0) surface_set_cvx(s, 0.0);
            conic_toric_mode = 1;
        }
        return special_sheet_rebuild(conic_sheet_display);
    case SHEET_VALUE_CHANGED: {
        if (e.value_kind != VALUE_DOUBLE && e.value_kind != VALUE_INT) return 0;
        // A whole number may arrive as an integer, so it is converted; other value kinds were
        // turned away above without a refill.
        const double v = e.value_kind == VALUE_INT ? double(e.value.i) : e.value.d;
        if (e.item_code == 835) surface_set_conic(s, v);
        else if (e.item_code == 872) surface_set_cvx(s, v);
        else if (e.item_code == 1040) surface_set_ccx(s, v);
        lens.lens_changed = 1;
        return special_sheet_rebuild(conic_sheet_display);
    }
    case SHEET_COMMAND_LINE: return special_sheet_typed(e, conic_sheet_display);
    default: return 0;
    }
}

void special_sheets_install()
{
    // The launcher can be reached through its slot only after this has run; it takes the type from
    // argument 0 and the surface from cursnbr.
    command_table_install(slot::special_data_sheet, special_data_sheet);
}
