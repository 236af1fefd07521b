/*
 * Runs two editable sheets, one for the spot-diagram settings of the lens and one for the field
 * point and wavelength. Opening a sheet registers a callback, and its first fill saves a
 * checkpoint before printing the rows. Edits go straight into the live settings, clear the
 * validity flags of results that depend on them and print the rows again, so the sheet shows what
 * was stored. Closing settles the checkpoint, unless the sheet is only covered by another one, in
 * which case it stays for the reopening. The sheet layer and the checkpoints are reached through
 * service tables whose entries may be empty.
 */
#include "analysis/spot_sheets.h"

#include "analysis/spot_data.h"
#include "lens/condition_records.h"
#include "lens/lens_file_services.h"
#include "lens/optimisation_services.h"
#include "lens/surface_record.h"
#include "raytrace/evaluation/aiming.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/service_tables.h"
#include "runtime/text_output.h"
#include "runtime/dispatch.h"
#include "runtime/result_codes.h"
#include "messages/spot.h"

#include <cstdio>
#include <cstring>

namespace {

}  // namespace

// All entries start null, and the opening commands test begin before they register a sheet.
analysis_sheet_services analysis_sheet_service;

void analysis_sheet_services_empty(std::vector<std::string>& out)
{
    VK_LIST_EMPTY(out, analysis_sheet_service, VK_ENTRY(begin), VK_ENTRY(set_flag), VK_ENTRY(clear),
                  VK_ENTRY(end_block));
}

namespace {

// A nonzero result is passed on by the callbacks, which then leave the sheet as it was printed.
int execute_line(const char* text) { return execute_command_string(text, 0); }

// The text a cell shows for editing, into the event's buffer.
void cell_text(sheet_event* e, const char* text)
{
    // The event's buffer must hold at least 256 bytes; longer text is cut and still ends in a
    // null. An event without a buffer is ignored.
    if (e->value.text) std::snprintf(const_cast<char*>(e->value.text), 256, "%s", text);
}

// The order matters: the old rows are emptied before the new ones are printed, and the block is
// ended last. A first fill prints without this clearing step.
void refill(int (*rows)())
{
    call_if(analysis_sheet_service.clear);
    rows();
    call_or(analysis_sheet_service.end_block, 0);
}

void snapshot_save(int n) { call_if(lens_file_service.snapshot_save, n); }
// With no checkpoint service the answer is 1.
int snapshot_unchanged(int n) { return call_or(lens_file_service.snapshot_unchanged, 1, n); }
void snapshot_restore(int n, int mode) { call_if(lens_file_service.snapshot_restore, n, mode); }

// ---- the set-up sheet ----

uint8_t spot_sheet_from_cmd = 0;
// Set while another sheet covers this one, so that the next fill keeps the first checkpoint.
int spot_sheet_reopen = 0;
// Set by a close request that goes ahead and reset by the close itself; it stops that close from
// running the spot diagram.
int spot_sheet_cancelled = 0;

// Gives callers a block they can use without a null test. When the lens has no record they share
// one static block, so values written there last between calls but belong to no lens.
spot_setup_block& setup_record()
{
    static spot_setup_block none{};
    return lens.spot_setup_record ? *lens.spot_setup_record : none;
}

// The group code returns as the item code when a choice is made, with the chosen item, 0 for off
// or 1 for on, as its value.
void print_switch_row(int label, int group, int on)
{
    print_message(label);
    print_choice_item(group, 0, on == 0, msg_off_spot);
    print_blanks(2);
    print_choice_item(group, 1, on != 0, msg_on_spot);
    print_formatted("@\n");
}

// The attribute is set after the label and just before the number, so that the cell code goes with
// the value.
void print_value_row(int label, int code, double value)
{
    print_message(label);
    set_line_attribute(code, 0);
    print_real(value);
    print_formatted("@\n");
}

// ---- the field-point sheet ----

int field_sheet_reopen = 0;

// Gives 0 without a table, which makes this the one bound to test before field_points is indexed.
int field_point_count() { return field_points ? fptmax : 0; }

// The caller must have checked i against field_point_count. The record stays untouched, as its
// values are copied into the current field point.
void copy_field_point(int i)
{
    const field_point_record& p = field_points[i];
    trr_fby = p.fby;
    trr_fbx = p.fbx;
    trr_fbz = p.fbz;
    trr_fxrf = p.fxrf;
    trr_fyrf = p.fyrf;
}

// The reference ray and what is computed from it depend on the field point and wavelength, so all
// four flags go together; one left set would let an old result be reused.
void field_values_changed()
{
    flag_clear(flag::reference_ray_valid);
    flag_clear(flag::spot_diagram_valid);
    flag_clear(flag::spot_results_valid);
    flag_clear(flag::image_map_valid);
}

}  // namespace

int spot_setup_rows()
{
    const spot_setup_block& s = setup_record();
    if (spot_sheet_from_cmd) set_sheet_context(-1024, msg_spot_diagram_set_up_ok);
    else set_sheet_context(-1025, msg_spot_diagram_set_up);
    print_value_row(msg_aperture_divisions_spot,
                    static_cast<int>(spot_row::sdad) + CELL_CLICK_NUMBER, s.sdad);
    print_switch_row(msg_all_wavelengths_spot, spot_row::sdpc, s.sdpc);
    // The row code is sdas but the stored switch is sdaz; the callback pairs the two in the same
    // way.
    print_switch_row(msg_gaussian_apodisation, spot_row::sdas, s.sdaz);
    // The widths are shown but skipped by the cursor while there is no apodisation.
    const int greyed = s.sdaz ? 0 : SHEET_GREYED;
    print_value_row(msg_gaussian_width_x, spot_row::sdgx + greyed, s.sdgx);
    print_value_row(msg_gaussian_width_y, spot_row::sdgy + greyed, s.sdgy);
    print_switch_row(msg_spot_plot_option, spot_row::sdsa, s.sdsa);
    print_switch_row(msg_grid_over_vignetted_pupil, spot_row::sdis, s.sdis);
    print_switch_row(msg_diffraction_efficiency_weights, spot_row::sdde, s.sdde);
    print_value_row(msg_largest_p_v_diffraction, spot_row::sdms, s.sdms);
    print_value_row(msg_through_focus_frequency, spot_row::sdtf, s.sdtf);
    return 0;
}

int spot_setup_sheet_cmd()
{
    // The sheet opens only with a valid reference ray, so a failed retrace ends the command before
    // any sheet state changes.
    if (!flag_test(flag::reference_ray_valid)) {
        const int r = retrace_stored_ray();
        if (r != 0) return r;
    }
    if (!analysis_sheet_service.begin) return not_available("The spot-diagram set-up sheet");
    // Set before begin, so that a fill made during the opening already prints the right context.
    spot_sheet_from_cmd = 1;
    // The height of 10 matches the rows that spot_setup_rows prints, so a row added there needs a
    // change here.
    const int r = analysis_sheet_service.begin(spot_setup_sheet, 10, 0);
    if (r != 0) {
        // Left set, this would make a later close act as if the command had opened the sheet.
        spot_sheet_from_cmd = 0;
        return r;
    }
    call_if(analysis_sheet_service.set_flag);
    status_message(msg_set_conditions_spot_diagram_pupil);
    return 0;
}

int spot_setup_sheet(sheet_event* e)
{
    spot_setup_block& s = setup_record();
    // Any event that reaches the end of the switch discards the spot diagram unless its case says
    // otherwise, and that includes a command line.
    bool keeps_spot = false;
    switch (e->event_code) {
    case SHEET_FILL:
        // A sheet that returns after being covered must not save again, or cancelling would go
        // back only to the edits made before it was covered.
        if (spot_sheet_reopen == 0) snapshot_save(spot_setup_checkpoint);
        flag_set(flag::settings_sheet_checkpoint);
        spot_setup_rows();
        return call_or(analysis_sheet_service.end_block, 0);
    case SHEET_CLOSE_REQUEST: {
        const int r = snapshot_unchanged(spot_setup_checkpoint);
        // This abort leaves before the cancelled mark is set, so a later close can still run the
        // spot diagram.
        if (r == result_silent_abort) return result_silent_abort;
        spot_sheet_cancelled = 1;
        return r;
    }
    case SHEET_CLOSE: {
        const int c = e->sub_code;
        int result = 0;
        spot_sheet_reopen = c == SHEET_COVERED;
        if (c != SHEET_COVERED) {
            // Mode 1 goes with an abandoned sheet and mode 0 with every other final close; a
            // covered sheet keeps its checkpoint.
            snapshot_restore(spot_setup_checkpoint, c == SHEET_CLOSE_ABANDONED ? 1 : 0);
            flag_clear(flag::settings_sheet_checkpoint);
        }
        // Runs after the checkpoint is settled, so the command works with the final settings, and
        // before spot_sheet_from_cmd is cleared, since the test reads it.
        if (c == SHEET_CLOSED && spot_sheet_from_cmd && !spot_sheet_cancelled)
            result = execute_line("spd");
        if (c != SHEET_COVERED) spot_sheet_from_cmd = 0;
        spot_sheet_cancelled = 0;
        return result;
    }
    case SHEET_CELL_CURRENT: {
        // Only the number rows have text to edit; for the switch rows v stays null and the buffer
        // is left alone.
        double* v = nullptr;
        switch (e->item_code) {
        case spot_row::sdad: v = &s.sdad; break;
        case spot_row::sdgx: v = &s.sdgx; break;
        case spot_row::sdgy: v = &s.sdgy; break;
        case spot_row::sdms: v = &s.sdms; break;
        case spot_row::sdtf: v = &s.sdtf; break;
        default: break;
        }
        if (v) cell_text(e, format_real(*v, 2, 0));
        return 0;
    }
    case SHEET_HAND_BACK: {
        uint8_t* flag = nullptr;
        switch (e->item_code) {
        case spot_row::sdpc: flag = &s.sdpc; break;
        case spot_row::sdas: flag = &s.sdaz; break;
        case spot_row::sdsa: flag = &s.sdsa; break;
        case spot_row::sdis: flag = &s.sdis; break;
        case spot_row::sdde: flag = &s.sdde; break;
        default: break;
        }
        // Only the value 1 switches on; any other value switches off.
        if (flag) *flag = e->value.i == 1 ? 1 : 0;
        // The plot option leaves the traced rays as they are, so the diagram stays valid.
        keeps_spot = e->item_code == spot_row::sdsa;
        break;
    }
    case SHEET_VALUE_CHANGED: {
        // The value arrives as an integer or a double, and the kind says which member may be read.
        const double x = e->value_kind == VALUE_INT ? e->value.i : e->value.d;
        const int code = e->item_code;
        keeps_spot = code == spot_row::sdms || code == spot_row::sdtf;
        // Zero, negative and NaN entries are dropped, and the refill puts the old number back. The
        // spot flags are still cleared for such an entry, except in the two rows named above.
        if (x > 0.0) {
            switch (code) {
            case spot_row::sdad:
                // Only the divisions that the grid trace can lay out are taken.
                if (spot_divisions_valid(x)) s.sdad = x;
                break;
            case spot_row::sdgx: s.sdgx = x; break;
            case spot_row::sdgy: s.sdgy = x; break;
            case spot_row::sdms: s.sdms = x; break;
            case spot_row::sdtf: s.sdtf = x; break;
            default: break;
            }
        }
        break;
    }
    case SHEET_COMMAND_LINE:
        if (const int r = execute_line(e->value.text ? e->value.text : ""); r != 0) return r;
        break;
    default: break;
    }
    if (!keeps_spot) {
        flag_clear(flag::spot_diagram_valid);
        flag_clear(flag::spot_results_valid);
    }
    refill(spot_setup_rows);
    return 0;
}

int field_point_rows()
{
    // Typed coordinates and ray-set points exclude each other, so the group not in use is printed
    // greyed.
    const bool from_set = trr_fds == 1;
    const int ro = from_set ? SHEET_GREYED : 0;
    set_sheet_context(-1071, msg_field_point);
    print_blanks(7);
    print_message(msg_field_point_from);
    print_choice_item(field_cell::source, 0, !from_set, msg_typed_coordinates);
    print_blanks(2);
    print_choice_item(field_cell::source, 1, from_set, msg_ray_set_field_point);
    print_formatted("@\n");
    print_blanks(21);
    if (from_set) set_line_attribute(SHEET_GREYED, 0);
    print_message(msg_fractional_object_point);
    print_newline();
    print_blanks(14);
    const double values[3] = {trr_fby, trr_fbx, trr_fbz};
    const int labels[3] = {msg_fby, msg_fbx, msg_fbz};
    for (int k = 0; k < 3; ++k) {
        // The codes fby, fbx and fbz are consecutive, so k = 2 gives cell 4; the values and labels
        // arrays must keep that order.
        set_line_attribute((field_cell::fby + k) | ro, 0);
        print_real(values[k]);
        if (from_set) set_line_attribute(SHEET_GREYED, 0);
        print_message(labels[k]);
    }
    print_formatted("@\n");
    const int n = field_point_count();
    if (n > 0) {
        print_blanks(15);
        if (!from_set) set_line_attribute(SHEET_GREYED, 0);
        print_message(msg_ray_set_field_points);
        print_newline();
        for (int i = 0; i < n; ++i) {
            print_blanks(18);
            // trr_fpt counts from 1 and i from 0, so trr_fpt = 3 marks the row with i = 2.
            print_choice_item(field_cell::point | (from_set ? 0 : SHEET_GREYED), i,
                              i == trr_fpt - 1, 0);
            print_blanks(3);
            print_int(i + 1);
            const field_point_record& p = field_points[i];
            for (double value : {p.fby, p.fbx, p.fbz}) {
                print_blanks(1);
                if (!from_set) set_line_attribute(SHEET_GREYED, i);
                print_real(value);
            }
            print_formatted(i == n - 1 ? "@\n" : "\n");
        }
    }
    print_blanks(lens.numw >= 100 ? 18 : 19);
    print_message(msg_spot_sheets_wavelength);
    set_line_attribute(field_cell::wavelength, 0);
    // The width follows the number of wavelengths, not the current one: with 12 wavelengths, wav =
    // 4 prints as a 5 padded to two places. From 100 on, one leading blank is dropped above to
    // make room.
    print_formatted(lens.numw < 10 ? " %1d " : lens.numw < 100 ? " %2d " : " %3d ", lens.wav + 1);
    print_message(msg_spot_sheets_micrometres,
                  format_real(wavelengths ? wavelengths[lens.wav].wavelength : 0.0, 6, 2));
    print_formatted("@\n");
    return 0;
}

int field_point_sheet_cmd()
{
    if (!analysis_sheet_service.begin) return not_available("The field-point sheet");
    const int n = field_point_count();
    // Four rows are fixed: the source, the heading, the coordinates and the wavelength. Ray-set
    // points add a heading and a row each, so 3 points make 8.
    const int r = analysis_sheet_service.begin(field_point_sheet, n == 0 ? 4 : n + 5, 0);
    if (r != 0) return r;
    call_if(analysis_sheet_service.set_flag);
    status_message(msg_choose_field_point_analyses_wavelength);
    return 0;
}

int field_point_sheet(sheet_event* e)
{
    switch (e->event_code) {
    case SHEET_FILL:
        if (!field_sheet_reopen) snapshot_save(field_point_checkpoint);
        flag_set(flag::field_point_sheet_open);
        field_point_rows();
        return call_or(analysis_sheet_service.end_block, 0);
    // Unlike the set-up sheet, no cancelled mark is needed, because closing this sheet runs no
    // command.
    case SHEET_CLOSE_REQUEST: return snapshot_unchanged(field_point_checkpoint);
    case SHEET_CLOSE: {
        const int c = e->sub_code;
        field_sheet_reopen = c == SHEET_COVERED;
        if (c != SHEET_COVERED) {
            snapshot_restore(field_point_checkpoint, c == SHEET_CLOSE_ABANDONED ? 1 : 0);
            flag_clear(flag::field_point_sheet_open);
        }
        return 0;
    }
    case SHEET_CELL_CURRENT: {
        char text[64];
        switch (e->item_code) {
        case field_cell::fby: cell_text(e, format_real(trr_fby, 2, 0)); break;
        case field_cell::fbx: cell_text(e, format_real(trr_fbx, 2, 0)); break;
        case field_cell::fbz: cell_text(e, format_real(trr_fbz, 2, 0)); break;
        case field_cell::wavelength:
            std::snprintf(text, sizeof text, "%d", lens.wav + 1);
            cell_text(e, text);
            break;
        default: break;
        }
        return 0;
    }
    case SHEET_HAND_BACK: {
        const int v = e->value.i;
        bool changed = false;
        if (e->item_code == field_cell::source && v == 0 && trr_fds == 1) {
            trr_fds = 0;
            // The coordinates of the last ray-set point stay as a starting value for typing; only
            // trr_fxrf and trr_fyrf return to 0.
            trr_fxrf = trr_fyrf = 0.0;
            changed = true;
        } else if (e->item_code == field_cell::source && v == 1 && trr_fds != 1 &&
                   trr_fpt - 1 >= 0 && trr_fpt - 1 < field_point_count()) {
            // Reached only when trr_fpt names an existing point, so the copy stays inside the
            // table; otherwise the choice is ignored and the refill shows the old source.
            trr_fds = 1;
            copy_field_point(trr_fpt - 1);
            changed = true;
        } else if (e->item_code == field_cell::point && v >= 0 && v < field_point_count()) {
            // Picking a point stores its number and coordinates but leaves the source switch
            // trr_fds alone.
            trr_fpt = v + 1;
            copy_field_point(v);
            changed = true;
        }
        // Choosing the source already in use changes nothing and keeps the computed results.
        if (changed) field_values_changed();
        break;
    }
    case SHEET_VALUE_CHANGED: {
        const double x = e->value_kind == VALUE_INT ? e->value.i : e->value.d;
        bool changed = true;
        switch (e->item_code) {
        case field_cell::fby: trr_fby = x; break;
        case field_cell::fbx: trr_fbx = x; break;
        case field_cell::fbz: trr_fbz = x; break;
        case field_cell::wavelength: {
            // A fraction is cut off, so 2.9 selects wavelength 2, stored as wav = 1. Numbers
            // outside 1 to numw leave the wavelength and the results alone, while coordinates are
            // taken without a range test.
            const int n = static_cast<int>(x);
            changed = n >= 1 && n <= lens.numw;
            if (changed) lens.wav = n - 1;
            break;
        }
        default: changed = false; break;
        }
        if (changed) field_values_changed();
        break;
    }
    case SHEET_COMMAND_LINE:
        if (const int r = execute_line(e->value.text ? e->value.text : ""); r != 0) return r;
        break;
    default: break;
    }
    refill(field_point_rows);
    return 0;
}
