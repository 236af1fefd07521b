// The gradient-index sheet: the medium that follows the current surface, by its kind: the
// integration step, the per-wavelength coefficients, the parameters of the analytic kinds,
// the coefficient tables of the grid and matrix kinds, the procedure of the user kinds and
// the medium's own coordinates. The launcher takes the snapshot and makes the record.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "editing/grin_commands.h"
#include "editing/lens_entry.h"
#include "editing/lens_sheet.h"
#include "editing/special_sheets.h"
#include "lens/editing_services.h"
#include "lens/grin_storage.h"
#include "lens/lens_data.h"
#include "lens/lens_file_services.h"
#include "lens/procedure_binding.h"
#include "lens/special_data.h"
#include "lens/surface_extras.h"
#include "lens/update.h"
#include "runtime/arguments.h"
#include "runtime/definitions.h"
#include "runtime/messages.h"
#include "runtime/text_output.h"
#include "runtime/service_tables.h"
#include "messages/grin_sheet.h"
#include "messages/runtime_tables.h"
#include "defs/grin.h"
#include "output/sheet_cells.h"

namespace {

}  // namespace

// State shared by the whole sheet: value_changed raises its changed flag, drop_made_medium reads
// that flag to decide whether an untouched record may go, and its suspended flag makes
// grin_sheet_prepare and the close event keep what an earlier opening set up.
special_sheet_words grin_sheet;

namespace {

// The one key under which the snapshot is saved, restored and closed; all those calls must use the
// same number or leaving the sheet would not find its own snapshot.
constexpr int snapshot_grin = -1484;
// Magnitudes up to this count as zero where a reciprocal is formed or a reference wavelength is
// accepted, which keeps 1/svp from dividing by zero.
constexpr double tiny = 1e-40;
constexpr double pi = 3.14159265358979323846;

// Whether the surface had its medium before the launcher made one: a medium the sheet made
// for itself and left empty and unchanged is removed again on closing.
bool medium_existed = false;

// The kinds the sheet types 37 to 49 make, with their coefficient counts.
struct made_kind {
    int kind, count;
};
// Indexed by the sheet type less special_type::grin_first, so the order of entries must follow the
// order of the sheet types. With 37 as the first type, type 40 takes index 3 and makes kind 11
// with 28 coefficients.
constexpr made_kind kinds_of_types[13] = {{1, 0}, {2, 0}, {10, 0}, {11, 28}, {13, 12},
                                          {3, 0}, {8, 0}, {9, 0},  {4, 0},   {5, 0},
                                          {6, 0}, {7, 0}, {12, 10}};

// Looks up by the kind stored in the record, not by the sheet type, whose order differs. Kinds 7
// and 12 share topic 1057; a kind outside 1 to 13 gives 0.
int help_topic(int k)
{
    static const int topics[] = {1047, 1048, 1051, 1054, 1055, 1056, 1057,
                                 1052, 1053, 1049, 1050, 1057, 1072};
    return k >= 1 && k <= 13 ? topics[k - 1] : 0;
}

// Read from the surface at each call because the record can be freed while the sheet is open; the
// result may be null.
grin_record* medium() { return surfaces[cursnbr].grin; }

// The stored datum of a number cell (value word: wavelength from 0 or coefficient index);
// null when the cell names nothing this record holds. 1/svp and svf in degrees are shown
// values and have no datum.
double* datum(grin_record& g, int item, int word)
{
    // Bounds the column in the wavelength tables, so that a bad value word gives null instead of
    // an address outside a row.
    const int columns = max_wavelengths();
    auto table = [&](int row, int column) -> double* {
        if (!g.wavelength_tables || column < 0 || column >= columns) return nullptr;
        return &g.wavelength_tables[row][column];
    };
    auto list = [&](int i) -> double* {
        return g.coefficients && i >= 0 && i < g.coefficient_count ? &g.coefficients[i] : nullptr;
    };
    switch (item) {
    case 914: return &g.dth;
    case 928: return &g.gwv;
    case 930: return &g.gmz;
    case 931: return &g.goz;
    case 940: return &g.gdx;
    case 941: return &g.gdy;
    case 942: return &g.gdz;
    case 943: return &g.gta;
    case 944: return &g.gtb;
    case 945: return &g.gtc;
    case 1046: return &g.nrx;
    case 1047: return &g.nry;
    case 1048: return &g.sgc;
    case 1049: return &g.sva;
    case 1052: return &g.tas;
    case 1053: return &g.tao;
    // The grid kind keeps its 16 dispersion coefficients at the front of the list, so its axial
    // terms begin at entry 16: word 3 is entry 19, and words 0 to 11 end at entry 27, the last of
    // 28. For other kinds the word is the entry itself.
    case 929: return list((g.gdt == grin_kind::grid ? 16 : 0) + word);
    case 1063: return list(word);
    default: break;
    }
    // Axial items use table rows 4 to 7 and radial items 919 to 922 use rows 0 to 3, so 916 is row
    // 5 and 920 is row 1. The user items 1055 to 1062 cover the same rows 0 to 7 in order. A word
    // at or past lens.numw has no datum.
    if (item >= 915 && item <= 918) return word < lens.numw ? table(4 + item - 915, word) : nullptr;
    if (item >= 919 && item <= 922) return word < lens.numw ? table(item - 919, word) : nullptr;
    if (item >= 1055 && item <= 1062) return word < lens.numw ? table(item - 1055, word) : nullptr;
    // Four items of four coefficients lie one after another in the list, with the word counted
    // from 1: item 925 with word 3 is entry 4 * 1 + 3 - 1 = 6.
    if (item >= 924 && item <= 927)
        return g.gdt == grin_kind::grid && word >= 1 && word <= 4
                   ? list(4 * (item - 924) + word - 1)
                   : nullptr;
    // Rows 0 to 2 are limited by the first term count and rows 3 to 5 by the second. The word
    // counts terms from 1 while table columns count from 0, hence the subtraction.
    if (item >= 933 && item <= 938) {
        const int row = item - 933;
        const int count = row < 3 ? g.term_counts[0] : g.term_counts[1];
        return word >= 1 && word <= count ? table(row, word - 1) : nullptr;
    }
    return nullptr;
}

// The value a number cell shows: the datum, or 1/svp (0 for a plane) and svf in degrees.
bool shown_value(grin_record& g, int item, int word, double& v)
{
    // The record holds svp itself, so a stored 0.02 is shown as 50; store_real does the reverse
    // when a value is typed.
    if (item == 1050) {
        v = std::fabs(g.svp) <= tiny ? 0.0 : 1.0 / g.svp;
        return true;
    }
    if (item == 1051) {
        v = g.svf * 180.0 / pi;
        return true;
    }
    // Without a datum v is left untouched and the result is false, so callers set v before the
    // call.
    const double* d = datum(g, item, word);
    if (d) v = *d;
    return d != nullptr;
}

// Draws one number cell whose item code and word are what datum decodes again when the cell is
// edited. A cell without a datum shows 0, since v starts there. The attribute bits, such as
// greying, are combined with the item code.
void cell(grin_record& g, int item, int word, int attribute = 0)
{
    double v = 0.0;
    shown_value(g, item, word, v);
    print_value_cell(item | attribute, word, v);
    print_text("@ ");
}

// One row per wavelength: its number, the wavelength and the cells of the items.
void wavelength_rows(grin_record& g, int first_item, int items)
{
    // The word passed to the cells is the wavelength index from 0, as datum expects, while the
    // printed number counts from 1.
    for (int w = 0; w < lens.numw; ++w) {
        print_formatted("%3d ", w + 1);
        print_real(wavelengths[w].wavelength);
        print_text("  ");
        for (int i = 0; i < items; ++i) cell(g, first_item + i, w);
        print_text("\n");
    }
}

void labelled_cells(grin_record& g, int label, int item, int first, int last)
{
    print_message(label);
    print_text("\n");
    for (int i = first; i <= last; ++i) cell(g, item, i);
    print_text("\n");
}

void kind_parameters(grin_record& g, int s)
{
    // The items drawn here are single fields of the record, for which datum ignores the word, so
    // the surface number can fill that place.
    auto labelled = [&](int label, int item) {
        print_text("  ");
        print_message(label);
        cell(g, item, s);
    };
    switch (g.gdt) {
    case grin_kind::elliptical:
        labelled(msg_nrx, 1046);
        labelled(msg_nry, 1047);
        break;
    case grin_kind::spherical:
    case grin_kind::maxwell_fisheye:
    case grin_kind::luneburg: labelled(msg_sgc, 1048); break;
    case grin_kind::sinusoidal:
        labelled(msg_sva, 1049);
        labelled(msg_1_svp, 1050);
        labelled(msg_svf_degrees, 1051);
        break;
    case grin_kind::tapered:
        labelled(msg_tas, 1052);
        labelled(msg_tao, 1053);
        break;
    case grin_kind::user_per_wavelength:
    case grin_kind::user:
        print_text("  ");
        print_message(msg_procedure);
        set_line_attribute(CELL_TEXT_2 | 1054, s);
        // Padded and cut to 23 characters, the length a stored name can have, so the cell keeps
        // its width whatever the name.
        print_formatted("%-23.23s", g.proc_name);
        print_text("@");
        break;
    default: break;
    }
}

void coordinate_rows(grin_record& g, int s)
{
    // Without a placement of its own the medium follows the surface coordinates, so the headings
    // and values below are greyed while the mode button stays active.
    const int greyed = g.placed ? 0 : SHEET_GREYED;
    print_message(msg_own_coordinates_medium);
    set_line_attribute(CELL_BUTTON | 939, s);
    print_message(!g.placed  ? msg_none_surface_coordinates
                  : g.gt < 0 ? msg_tilts_reverse_order
                             : msg_tilts_order_b_c);
    print_text("@\n");
    if (greyed) set_line_attribute(SHEET_GREYED, 0);
    for (int m : {msg_gdx, msg_gdy, msg_gdz, msg_gta, msg_gtb, msg_gtc}) print_message(m);
    print_text("\n");
    // The items 940 to 945 run in the same order as the headings printed above them; changing one
    // order requires changing the other.
    for (int item = 940; item <= 945; ++item) cell(g, item, s, greyed);
    print_text("\n");
}

// A medium is empty when every coefficient its kind reads is 0.
bool medium_empty(const grin_record& g)
{
    // A missing table counts as all zero, and just the columns of the wavelengths in use are
    // examined.
    auto rows_zero = [&](int rows) {
        if (!g.wavelength_tables) return true;
        for (int r = 0; r < rows; ++r)
            for (int w = 0; w < lens.numw; ++w)
                if (std::fabs(g.wavelength_tables[r][w]) > 0.0) return false;
        return true;
    };
    // The smaller of the kind's length and the real list length is used, so a shorter list is
    // never read past its end.
    auto list_zero = [&](int n) {
        for (int i = 0; i < std::min(n, g.coefficient_count); ++i)
            if (g.coefficients && std::fabs(g.coefficients[i]) > 0.0) return false;
        return true;
    };
    switch (g.gdt) {
    case grin_kind::wood_lens:
    case grin_kind::maxwell_fisheye:
    case grin_kind::luneburg: return rows_zero(1);
    case grin_kind::grid: return list_zero(28);
    case grin_kind::measured_profile: return list_zero(12);
    // The user kinds are not called empty here, because a procedure may need no coefficients;
    // drop_made_medium applies its own test to them when the sheet is abandoned.
    case grin_kind::user_per_wavelength:
    case grin_kind::user: return false;
    case grin_kind::spherical:
    case grin_kind::selfoc: return rows_zero(4);
    case grin_kind::axial_radial:
    case grin_kind::elliptical:
    case grin_kind::sinusoidal:
    case grin_kind::tapered: return rows_zero(8);
    default: return false;
    }
}

// Removes the record and marks the lens as changed; both callers follow it with
// special_sheet_update so that the lens is recomputed without the medium.
void free_medium(int s)
{
    grin_record_free(surfaces[s].grin);
    lens.lens_changed = 1;
}

// The medium the launcher made for this opening goes again while nobody edited it and it
// holds nothing. A user kind (7, 12) holds nothing while it names no procedure and has only
// zero coefficients; closing the sheet keeps it all the same, as the user may name the
// procedure later, while leaving with Esc (keep_user_kinds false) abandons it too.
// 0, or the failure of the lens update.
int drop_made_medium(int s, bool keep_user_kinds)
{
    const grin_record* g = surfaces[s].grin;
    // Any of three conditions keeps the record: an edit was made, the medium was there before the
    // sheet opened, or there is no record to remove.
    if (grin_sheet.changed != 0 || medium_existed || !g) return 0;
    const bool user_kind = g->gdt == grin_kind::user_per_wavelength || g->gdt == grin_kind::user;
    bool empty = medium_empty(*g);
    // medium_empty answers false for a user kind, so its verdict is replaced here: a missing name
    // makes the medium empty, and one nonzero coefficient in the list makes it count as filled
    // again.
    if (user_kind && !keep_user_kinds) {
        empty = g->proc_name[0] == '\0';
        for (int i = 0; i < g->coefficient_count; ++i)
            if (g->coefficients && g->coefficients[i] != 0.0) empty = false;
    }
    if (!empty) return 0;
    free_medium(s);
    return special_sheet_update();
}

// Copies at most SHEET_TEXT_MAX characters plus the terminator into the event's text buffer, and
// does nothing when the event supplies no buffer.
void edit_text_of(sheet_event* e, const char* text)
{
    if (char* out = sheet_event_text(e)) std::snprintf(out, SHEET_TEXT_MAX + 1, "%s", text);
}

// The coordinate mode prompt: -1 or 1 give the medium its own coordinates with that tilt
// order, 0 takes them away and resets the placement.
int prompt_coordinates(grin_record& g)
{
    const int symbol = command_arg_symbol(grin_coordinate_mode_command, 0);
    value_record v{};
    v.kind = value_kind::integer;
    // The current state is offered as the default: the stored tilt order when the medium is
    // placed, otherwise 0.
    v.int_value = g.placed ? g.gt : 0;
    argument_set_default(symbol, v);
    char text[ARGUMENT_TEXT_SIZE] = {};
    // A nonzero result of the prompt goes back to the caller before anything in the record has
    // been touched.
    if (const int p = prompt_argument(symbol, v, text); p != 0) return p;
    const double answer = v.kind == value_kind::real ? v.real_value : v.int_value;
    if (answer != 0.0) {
        // Only the sign of the answer counts, so 3 is stored as 1 and -2 as -1.
        g.gt = answer < 0.0 ? -1 : 1;
        g.placed = 1;
    } else {
        grin_reset_placement(g);
    }
    lens.lens_changed = 1;
    return 0;
}

// Stores a typed real; values outside a parameter's range leave it as it was.
void store_real(grin_record& g, int item, int word, double v)
{
    switch (item) {
    // The integration step is kept positive: a typed -0.5 is stored as 0.5.
    case 914: g.dth = std::fabs(v); return;
    case 928:
        // A zero or negative reference wavelength is ignored and the previous one stays.
        if (v > tiny) g.gwv = v;
        return;
    case 1046:
    case 1047:
        if (v >= 0.0) (item == 1046 ? g.nrx : g.nry) = v;
        return;
    case 1049:
        if (std::fabs(v) <= 1.0) g.sva = v;
        return;
    // Inverse of the value shown: typing 50 stores 0.02, and typing 0 stores 0, which stands for a
    // plane.
    case 1050: g.svp = std::fabs(v) <= tiny ? 0.0 : 1.0 / v; return;
    case 1051:
        // Typed in degrees and stored in radians, so 90 becomes about 1.5708; an angle beyond 360
        // either way is ignored.
        if (std::fabs(v) <= 360.0) g.svf = v * pi / 180.0;
        return;
    case 1053:
        if (v >= -1.0) g.tao = v;
        return;
    default:
        // The remaining items go straight to the field or coefficient that datum finds; a cell
        // without a datum drops the value.
        if (double* d = datum(g, item, word)) *d = v;
        return;
    }
}

// Applies one edited cell to the record by item code: the coefficient count, the procedure name,
// or a number through store_real. Both change flags are set before the value is examined, so an
// ignored entry also counts as an edit and drop_made_medium then keeps the record. A nonzero
// result stops the callback from rebuilding the sheet.
int value_changed(const sheet_event& e, int s)
{
    grin_record* g = surfaces[s].grin;
    if (!g) return 0;
    grin_sheet.changed = 1;
    lens.lens_changed = 1;
    if (e.item_code == 913) {
        if (e.value_kind != VALUE_INT || e.value.i < 0) return 0;
        return grin_user_coef_resize(s, e.value.i);
    }
    if (e.item_code == 1054) {
        if (e.value_kind != VALUE_TEXT) return 0;
        unbind_grin_proc(g);
        if (const int r = grin_procedure_name_set(*g, e.value.text); r != 0) return r;
        // An empty name is accepted and simply leaves the medium without a procedure. A name that
        // cannot be bound is cleared, so the record does not keep the name of a procedure it could
        // not reach.
        if (g->proc_name[0] != '\0' && bind_grin_proc(g) != 0) {
            g->proc_name[0] = '\0';
            return msg_grin_bind_failed;
        }
        return 0;
    }
    if (e.value_kind == VALUE_DOUBLE) store_real(*g, e.item_code, e.first_row, e.value.d);
    else if (e.value_kind == VALUE_INT) store_real(*g, e.item_code, e.first_row, e.value.i);
    return 0;
}

}  // namespace

// Runs before the sheet is drawn: it saves the snapshot, notes whether a medium exists, and makes
// one of the requested kind if not. The type must lie in the range kinds_of_types covers, as it is
// used as an index without a check. Returns 0 or the code of the step that failed.
int grin_sheet_prepare(int type, int s)
{
    surface_record& sr = surfaces[s];
    // Saved before a record is made, so that restoring it leads back to the surface without the
    // new medium.
    if (!grin_sheet.suspended && lens_file_service.snapshot_save)
        lens_file_service.snapshot_save(snapshot_grin);
    // On return from a suspension the earlier snapshot and medium_existed still apply; setting the
    // flag again would mistake a medium made by this sheet for one that was there before.
    if (grin_sheet.suspended) return 0;
    medium_existed = sr.grin != nullptr;
    if (sr.grin) return 0;
    const made_kind made = kinds_of_types[type - special_type::grin_first];
    // Puts the lens back to the snapshot and passes the failure code through, so a failed opening
    // leaves no half-made medium.
    auto fail = [](int r) {
        call_if(lens_file_service.snapshot_restore, snapshot_grin, 0);
        return r;
    };
    surface_make_grin(s, made.kind, made.count);
    if (!sr.grin) return fail(msg_no_memory);  // the record could not be allocated
    // The matrix kind starts with six terms of each polynomial.
    if (made.kind == grin_kind::measured_profile) {
        // Needed as a separate step because surface_make_grin is given no term counts; when it
        // fails the new record is freed before the snapshot is restored.
        if (const int r = grin_matrix_counts_set(*sr.grin, 6, 6); r != 0) {
            grin_record_free(sr.grin);
            return fail(r);
        }
    }
    lens.lens_changed = 1;
    if (const int u = special_sheet_update(); u != 0) return fail(u);
    return 0;
}

// Draws the sheet from the live record, both on opening and at every rebuild after an edit, and
// draws nothing without a medium. The kind decides which blocks appear, and the item codes and
// words printed here must match those that datum, value_changed and the callback understand.
void grin_sheet_display()
{
    const int s = cursnbr;
    grin_record* gp = medium();
    if (!gp) return;
    grin_record& g = *gp;
    set_sheet_context(help_topic(g.gdt), msg_gradient_index_medium);
    print_surface_heading();
    print_text("\n");
    if (g.gdt == grin_kind::user) {
        print_formatted("%s ", grin_type_name(grin_kind::user));
        set_line_attribute(CELL_NUMBER | cmd::gdt, 12);
        print_formatted(" %3d ", g.coefficient_count);
        print_text("@  ");
    } else {
        print_formatted("%-18s", grin_type_name(g.gdt));
    }
    print_message(msg_step);
    cell(g, 914, s);
    if (g.gdt == grin_kind::grid || g.gdt == grin_kind::measured_profile) {
        print_message(msg_reference_wavelength);
        cell(g, 928, s);
        print_text("\n");
        print_blanks(13);
        print_message(msg_gmz);
        cell(g, 930, s);
        print_message(msg_goz);
        cell(g, 931, s);
    }
    kind_parameters(g, s);
    print_text("\n");
    const int k = g.gdt;
    // Four kinds have axial coefficients and get this block as well as the radial one below;
    // spherical and selfoc media get the radial block alone.
    if (k == grin_kind::axial_radial || k == grin_kind::elliptical || k == grin_kind::sinusoidal ||
        k == grin_kind::tapered) {
        print_message(msg_axial_coefficients_nz1_nz4);
        print_text("\n");
        wavelength_rows(g, 915, 4);
    }
    if (k == grin_kind::axial_radial || k == grin_kind::elliptical || k == grin_kind::spherical ||
        k == grin_kind::sinusoidal || k == grin_kind::tapered || k == grin_kind::selfoc) {
        print_message(msg_radial_coefficients_nr1_nr4);
        print_text("\n");
        wavelength_rows(g, 919, 4);
    } else if (k == grin_kind::wood_lens || k == grin_kind::maxwell_fisheye ||
               k == grin_kind::luneburg) {
        print_message(msg_radial_coefficient_nr1_wavelength);
        print_text("\n");
        wavelength_rows(g, 919, 1);
    }
    if (k == grin_kind::user_per_wavelength) {
        print_message(msg_user_values_ug1_ug4);
        print_text("\n");
        wavelength_rows(g, 1055, 4);
        print_message(msg_user_values_ug5_ug8);
        print_text("\n");
        wavelength_rows(g, 1059, 4);
    }
    if (k == grin_kind::user && g.coefficients)
        special_coefficient_groups(g.coefficient_count, 1063, g.coefficients, [](int i) {
            print_text("     ");
            print_message(msg_ugr, i);
            print_text("     |");
        });
    if (k == grin_kind::grid || k == grin_kind::measured_profile) {
        // Twelve axial coefficients are split over two lines of six; datum adds the offset of 16
        // for the grid kind, so the words are 0 to 11 for both kinds.
        labelled_cells(g, msg_axial_coefficients_gnz0_gnz5, 929, 0, 5);
        labelled_cells(g, msg_axial_coefficients_gnz6_gnz11, 929, 6, 11);
    }
    if (k == grin_kind::grid) {
        print_message(msg_dispersion_coefficients_gra_grb);
        print_text("\n");
        for (int i = 1; i <= 4; ++i) {
            print_formatted("%2d ", i);
            for (int item = 924; item <= 927; ++item) cell(g, item, i);
            print_text("\n");
        }
    }
    if (k == grin_kind::measured_profile) {
        print_message(msg_grin_sheet_term);
        // The heading runs to the larger term count, while a row below stops at its own: with
        // counts 6 and 4 it numbers 1 to 6 and the last three rows end after 4 cells.
        for (int i = 1; i <= std::max(g.term_counts[0], g.term_counts[1]); ++i)
            print_formatted("%12d ", i);
        print_text("\n");
        for (int row = 0; row < 6; ++row) {
            // The label numbers go down by one per row, so the six messages must stay consecutive
            // and in this order.
            print_message(msg_grin_sheet_ska - row);
            const int count = row < 3 ? g.term_counts[0] : g.term_counts[1];
            for (int i = 1; i <= count; ++i) cell(g, 933 + row, i);
            print_text("\n");
        }
    }
    if (k != grin_kind::user_per_wavelength && k != grin_kind::user) coordinate_rows(g, s);
    set_line_attribute(CELL_BUTTON | 910, 0);
    print_message(msg_delete_gradient_index_medium);
    print_text("\n");
}

// Serves the sheet's events on the current surface: filling and closing, supplying the text of a
// cell about to be edited, the two buttons, and storing new values. Edits and the coordinate
// button end in a rebuild, because a change can alter the number of cells or their greying.
int grin_sheet_callback(sheet_event* event)
{
    const sheet_event& e = *event;
    const int s = cursnbr;
    surface_record& sr = surfaces[s];
    switch (e.event_code) {
    case SHEET_FILL:
        // the snapshot was taken by the launcher
        special_sheet_open(grin_sheet, 0, medium_existed);
        grin_sheet_display();
        return sheet_end_fill();
    case SHEET_CLOSE_REQUEST:
        // the medium made for this opening and never edited is no change of the lens
        drop_made_medium(s, false);
        return special_sheet_close_request(snapshot_grin);
    case SHEET_CLOSE: {
        int r = 0;
        // For the sub codes from SHEET_COVERED upward the medium is left exactly as it is.
        // Otherwise the unused record goes first, and coefficients are completed just for a record
        // that remains: with four wavelengths and only the first value given as 1.5, the other
        // three become 1.5 too.
        if (e.sub_code < SHEET_COVERED) {
            r = drop_made_medium(s, true);
            if (sr.grin) grin_fill_wavelength_coefs(s);
        }
        special_sheet_close(grin_sheet, snapshot_grin, e.sub_code);
        // Kept through a suspension because grin_sheet_prepare returns early then and would not
        // set it again.
        if (!grin_sheet.suspended) medium_existed = false;
        return r;
    }
    case SHEET_CELL_CURRENT: {
        grin_record* g = sr.grin;
        if (!g) return 0;
        // The delete and coordinate buttons hold no value, so there is no text to supply.
        if (e.item_code == 910 || e.item_code == 939) return 0;
        if (e.item_code == 1054) {
            edit_text_of(event, g->proc_name);
        } else if (e.item_code == 913) {
            if (char* out = sheet_event_text(event))
                std::snprintf(out, SHEET_TEXT_MAX + 1, "%d", g->coefficient_count);
        } else {
            double v = 0.0;
            // Goes through shown_value so that the text to edit is in the units of the cell, such
            // as degrees for svf, and matches what store_real converts back.
            if (shown_value(*g, e.item_code, e.first_row, v))
                edit_text_of(event, format_real(v, 2, 0));
        }
        return 0;
    }
    case SHEET_HAND_BACK:
        if (!sr.grin) return 0;
        // Deleting ends with closing the sheet instead of a rebuild, as no medium is left to draw;
        // the close is requested even when the update fails, and its code is returned.
        if (e.item_code == 910) {
            free_medium(s);
            const int r = special_sheet_update();
            call_if(lens_sheet_service.close);
            return r;
        }
        if (e.item_code == 939) {
            if (const int p = prompt_coordinates(*sr.grin); p != 0) return p;
        }
        return special_sheet_rebuild(grin_sheet_display);
    case SHEET_VALUE_CHANGED:
        if (const int r = value_changed(e, s); r != 0) return r;
        return special_sheet_rebuild(grin_sheet_display);
    case SHEET_COMMAND_LINE: return special_sheet_typed(e, grin_sheet_display);
    default: return 0;
    }
}
