// The drawing-conditions spreadsheet: lead lengths, view, surface range, 3-D mesh, colours,
// the CAD projection and the default ray fans, edited under a lens snapshot that Cancel
// restores.
#include "drawing/conditions_sheet.h"

#include <cmath>
#include <cstdio>

#include "editing/lens_entry.h"
#include "editing/lens_sheet.h"
#include "lens/global_variable_services.h"
#include "lens/lens_data.h"
#include "lens/lens_file_services.h"
#include "lens/surface_record.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/preferences.h"
#include "runtime/result_codes.h"
#include "runtime/service_tables.h"
#include "runtime/text_output.h"
#include "messages/drawing.h"
#include "defs/lens_entry_2b.h"
#include "output/sheet_cells.h"

namespace {

constexpr int snapshot_name = -1489;  // the sheet's lens snapshot
constexpr int list_cell = 0x6000;     // a cell that offers a list of choices
// True while the sheet is covered rather than closed. The next SHEET_FILL then saves no new
// snapshot, so a later cancel still goes back to the state at the first opening and not to the
// half-edited one.
bool kept_open = false;

// The item number ties the printed cell to its field: drawing_conditions_value and the
// SHEET_CELL_CURRENT case switch on the same number, so a renumbered cell must change in those
// places too.
void real_cell(int item, double v)
{
    set_line_attribute(item, 0);
    print_real(v);
}

// The row tells apart cells that share an item number; a fan's cells pass their index in dc->fans,
// and it comes back as the event's first_row.
void int_cell(int item, const char* format, int v, int row = 0)
{
    set_line_attribute(item, row);
    print_formatted(format, v);
}

// Both formats fill three characters up to 999, so what follows keeps its column: 7 gives " 7 ",
// 42 gives " 42" and 100 gives "100".
const char* small_format(int v) { return v < 100 ? " %-2d" : "%3d"; }
// Four characters wide for 0 to 9999, which keeps the fan table aligned: "  7 ", "123 ", "1234".
const char* fan_format(int v) { return v < 100 ? " %2d " : v < 1000 ? "%3d " : "%4d"; }

// The list bits are added for the print alone; the hand-back case of the sheet compares with the
// bare number, such as 648.
void list_choice(int item, int message)
{
    set_line_attribute(item + list_cell, 0);
    print_message(message);
}

// In this and the next two functions the code 0, like an unknown one, falls to the last text, and
// the codes run without gaps because next_choice steps through them by one.
int projection_text(int v)
{
    return v == 1 ? msg_rotated : v == 2 ? msg_rotated_flat : msg_lens_coordinates;
}
int portion_text(int v)
{
    return v == 1   ? msg_left_half
           : v == 2 ? msg_right_half
           : v == 3 ? msg_full
                    : msg_three_quarters;
}
// These codes steer the end of the rays in draw_ray_fan, where ends is compared with 1, 2 and 3; a
// new choice needs a branch there and a higher limit in the hand-back case.
int ends_text(int v)
{
    return v == 1   ? msg_equal_path
           : v == 2 ? msg_last_surface_drawing
           : v == 3 ? msg_image_surface_drawing
                    : msg_plane_drawing;
}

// The next choice of a list cell: 0 .. last, then 0 again.
int next_choice(int v, int last) { return v >= last || v < 0 ? 0 : v + 1; }

// The sheet is printed afresh as a whole, since one edit can change other cells: a new fan count
// changes the number of rows, and a first ray count may fill in the pupil limits.
int redraw()
{
    call_if(lens_sheet_service.end_spreadsheet);
    drawing_conditions_print();
    return call_or(lens_sheet_service.end_output_block, 0);
}

}  // namespace

// Prints the labels and cells in screen order from the current lens, without any state of its own,
// so it serves both the first fill and each redraw. Without drawing conditions it prints nothing.
void drawing_conditions_print()
{
    drawing_conditions_record* dc = lens.drawing_conditions;
    if (!dc) return;
    set_sheet_context(1029, msg_lens_drawing_conditions);
    print_message(msg_lead), real_cell(640, dc->dlid);
    print_message(msg_lead_out), real_cell(641, dc->dlfd);
    print_formatted("@\n");
    print_message(msg_horizontal_angle), int_cell(647, " %3d ", dc->dlha);
    print_message(msg_vertical_angle), int_cell(646, " %3d ", dc->dlva);
    print_formatted("@\n");
    print_message(msg_first_surface), int_cell(644, " %3d ", dc->dlfs);
    print_blanks(4);
    print_message(msg_2196), int_cell(645, " %3d ", dc->dlls);
    print_formatted("@\n");
    print_message(msg_horizontal_shift), real_cell(642, dc->dlxs);
    print_message(msg_vertical_shift), real_cell(643, dc->dlys);
    print_message(msg_cad_projection), list_choice(664, projection_text(dc->dlcv));
    print_formatted("@\n");
    print_message(msg_3_d_portion), list_choice(648, portion_text(dc->dlap));
    print_message(msg_rings), int_cell(649, small_format(dc->dlri), dc->dlri);
    print_message(msg_spokes), int_cell(651, small_format(dc->dlsp), dc->dlsp);
    print_message(msg_ray_ends), list_choice(652, ends_text(dc->dlrs));
    print_formatted("@\n");
    print_message(msg_mark_stop);
    // The two answers share one item number and differ in the row, 0 for no and 1 for yes; the
    // hand-back case stores row == 1.
    print_choice_item(662, 0, dc->dlas == 0, msg_no_3);
    print_blanks(1);
    print_choice_item(662, 1, dc->dlas != 0, msg_yes_drawing);
    print_blanks(8);
    print_message(msg_hatch_mirrors);
    print_choice_item(663, 0, dc->dlhr == 0, msg_no_3);
    print_blanks(1);
    print_choice_item(663, 1, dc->dlhr != 0, msg_yes_drawing);
    print_formatted("@\n");
    print_message(msg_red), int_cell(666, " %3d ", dc->dlsr);
    print_message(msg_green), int_cell(667, " %3d ", dc->dlsg);
    print_message(msg_blue), int_cell(668, " %3d ", dc->dlsb);
    print_formatted("@\n");
    print_message(msg_ray_fans), int_cell(650, small_format(dc->dlnf), dc->dlnf);
    print_message(msg_2224), int_cell(665, " %5d ", dc->dlpp);
    print_formatted("@\n");
    // With no fans the heading of the table is left out as well.
    if (dc->dlnf == 0 || !dc->fans) return;
    print_message(msg_obj_y_obj_x_rays);
    print_newline();
    // The count and the allocated size are separate fields, so the loop stops at the smaller: a
    // count of 5 with 3 allocated prints three rows.
    for (int i = 0; i < dc->dlnf && i < dc->fans_allocated; ++i) {
        const drawing_ray_fan& f = dc->fans[i];
        set_line_attribute(CELL_NUMBER | cmd::dlfp, i), print_real(f.dlfp), print_blanks(1);
        set_line_attribute(CELL_NUMBER | cmd::dlxf, i), print_real(f.dlxf), print_blanks(1);
        int_cell(658, fan_format(f.dlnr), f.dlnr, i), print_blanks(1);
        set_line_attribute(CELL_NUMBER | cmd::dlmn, i), print_real(f.dlmn), print_blanks(1);
        set_line_attribute(CELL_NUMBER | cmd::dlmx, i), print_real(f.dlmx), print_blanks(1);
        set_line_attribute(CELL_NUMBER | cmd::dlos, i), print_real(f.dlos), print_blanks(1);
        // Y and X are two cells over the one flag dlyf: item 10 sets it and item 11 clears it, so
        // exactly one of them shows as chosen.
        print_choice_item_text(10, i, i, f.dlyf != 0, "Y"), print_blanks(1);
        print_choice_item_text(11, i, i, f.dlyf == 0, "X"), print_blanks(1);
        int_cell(660, fan_format(f.dlwn), f.dlwn, i), print_blanks(1);
        int_cell(661, fan_format(f.dlcf), f.dlcf, i);
        print_formatted("\n");
    }
}

// Takes the value of every cell as a double; whole-number cells use it cut towards zero, so 2.9 is
// stored as 2. An ignored value also returns 0, and the redraw that follows puts the old value
// back on the sheet.
int drawing_conditions_value(int item, int row, double v)
{
    drawing_conditions_record* dc = lens.drawing_conditions;
    if (!dc) return 0;
    const int iv = int(v);
    // Null for a row outside either the count or the allocated array; the fan cases below test it,
    // so such an entry changes nothing.
    drawing_ray_fan* fan = dc->fans && row >= 0 && row < dc->dlnf && row < dc->fans_allocated
                               ? &dc->fans[row]
                               : nullptr;
    switch (item) {
    case 640: dc->dlid = v; break;
    case 641: dc->dlfd = v; break;
    case 642: dc->dlxs = v; break;
    case 643: dc->dlys = v; break;
    case 644:
        // The image surface itself is refused: with imsnbr 10 the accepted numbers are 0 to 9. The
        // last surface below has the same limits.
        if (iv >= 0 && iv < lens.imsnbr) dc->dlfs = iv;
        break;
    case 645:
        if (iv >= 0 && iv < lens.imsnbr) dc->dlls = iv;
        break;
    case 646: dc->dlva = iv; break;
    case 647: dc->dlha = iv; break;
    case 649: dc->dlri = iv; break;
    case 651: dc->dlsp = iv; break;
    case 650: {
        if (iv < 0) break;
        // The array grows before the count is stored, so a failed growth returns with the old dlnf
        // and no loop runs over fans that do not exist.
        const int r = drawing_fans_grow(*dc, iv);
        globaldata_resize();
        if (r != 0) return r;
        dc->dlnf = iv;
        globaldata_resize();
        break;
    }
    case 653:
        if (fan) fan->dlfp = v;
        break;
    case 654:
        if (fan) fan->dlxf = v;
        break;
    case 655:
        if (fan) fan->dlmn = v;
        break;
    case 656:
        if (fan) fan->dlmx = v;
        break;
    case 657:
        if (fan) fan->dlos = v;
        break;
    case 658:
        if (!fan) break;
        // A fan that had no rays and no pupil limits gets the full pupil with its first count
        // above one; otherwise its rays would coincide. Entering 5 gives rays at -1, -0.5, 0, 0.5
        // and 1. Limits entered beforehand are kept, and a single ray stays at 0.
        if (fan->dlnr == 0 && iv > 1 && std::fabs(fan->dlmn) < 1e-40 &&
            std::fabs(fan->dlmx) < 1e-40) {
            fan->dlmn = -1.0;
            fan->dlmx = 1.0;
        }
        fan->dlnr = iv;
        break;
    case 660:
        // 0 is allowed and makes draw_default_rays use the current wavelength of the lens, as does
        // a number above the wavelengths the lens has.
        if (fan && iv >= 0 && iv <= preference_int(PREF_MAX_WAVELENGTHS)) fan->dlwn = iv;
        break;
    case 661:
        // 0 draws the fan in every configuration, another number only in the configuration with
        // that number.
        if (fan && iv >= 0) fan->dlcf = iv;
        break;
    case 665:
        if (iv > 1 && iv <= max_profile_points) dc->dlpp = iv;
        break;
    case 666:
    case 667:
    case 668:
        // The colour parts are stored in eight bits; without the test 256 would wrap to 0.
        if (iv >= 0 && iv <= 255)
            (item == 666 ? dc->dlsr : item == 667 ? dc->dlsg : dc->dlsb) = uint8_t(iv);
        break;
    default: break;
    }
    return 0;
}

// Handles one event per call. Edits go straight into the lens, and the snapshot taken at the fill
// is what makes them reversible, so the fill must have saved it before the first change.
int drawing_conditions_sheet(sheet_event* e)
{
    drawing_conditions_record* dc = lens.drawing_conditions;
    if (!dc) return msg_drawing_no_conditions;
    switch (e->event_code) {
    case SHEET_FILL:
        if (!kept_open && lens_file_service.snapshot_save)
            lens_file_service.snapshot_save(snapshot_name);
        flag_set(flag::settings_sheet_checkpoint);
        call_or(lens_sheet_service.set_columns, 0, 9);
        drawing_conditions_print();
        return call_or(lens_sheet_service.end_output_block, 0);
    case SHEET_CLOSE_REQUEST:
        return call_or(lens_file_service.snapshot_unchanged, 1, snapshot_name);
    case SHEET_CLOSE:
        // A covered sheet keeps its snapshot and its checkpoint flag, because it is expected to be
        // filled again; a real close gives up both.
        kept_open = e->sub_code == SHEET_COVERED;
        if (!kept_open) {
            // The second argument is true only for an abandoned close; other closes pass false.
            call_if(lens_file_service.snapshot_restore, snapshot_name,
                    e->sub_code == SHEET_CLOSE_ABANDONED);
            flag_clear(flag::settings_sheet_checkpoint);
        }
        return 0;
    case SHEET_CELL_CURRENT: {
        char* out = sheet_event_text(e);
        if (!out) return 0;
        const int row = e->first_row;
        const drawing_ray_fan* fan =
            dc->fans && row >= 0 && row < dc->fans_allocated ? &dc->fans[row] : nullptr;
        // Both helpers write up to 256 characters with the final null, so the event's text buffer
        // must have that room.
        auto real = [out](double v) { std::snprintf(out, 256, "%s", format_real(v, 2, 0)); };
        auto integer = [out](int v) { std::snprintf(out, 256, "%d", v); };
        switch (e->item_code) {
        case 640: real(dc->dlid); break;
        case 641: real(dc->dlfd); break;
        case 642: real(dc->dlxs); break;
        case 643: real(dc->dlys); break;
        case 644: integer(dc->dlfs); break;
        case 645: integer(dc->dlls); break;
        case 646: integer(dc->dlva); break;
        case 647: integer(dc->dlha); break;
        case 649: integer(dc->dlri); break;
        case 650: integer(dc->dlnf); break;
        case 651: integer(dc->dlsp); break;
        case 665: integer(dc->dlpp); break;
        case 666: integer(dc->dlsr); break;
        case 667: integer(dc->dlsg); break;
        case 668: integer(dc->dlsb); break;
        case 653:
            if (fan) real(fan->dlfp);
            break;
        case 654:
            if (fan) real(fan->dlxf);
            break;
        case 655:
            if (fan) real(fan->dlmn);
            break;
        case 656:
            if (fan) real(fan->dlmx);
            break;
        case 657:
            if (fan) real(fan->dlos);
            break;
        case 658:
            if (fan) integer(fan->dlnr);
            break;
        case 660:
            if (fan) integer(fan->dlwn);
            break;
        case 661:
            if (fan) integer(fan->dlcf);
            break;
        default: break;
        }
        return 0;
    }
    case SHEET_HAND_BACK: {
        const int row = e->first_row;
        switch (e->item_code) {
        // The second argument is the highest code of the list: the portion runs 0, 1, 2, 3 and
        // back to 0, while the projection below wraps after 2.
        case 648: dc->dlap = next_choice(dc->dlap, 3); break;
        case 652: dc->dlrs = next_choice(dc->dlrs, 3); break;
        case 664: dc->dlcv = next_choice(dc->dlcv, 2); break;
        case 662: dc->dlas = row == 1; break;
        case 663: dc->dlhr = row == 1; break;
        case 10:
        case 11:
            if (dc->fans && row >= 0 && row < dc->fans_allocated)
                dc->fans[row].dlyf = e->item_code == 10;
            break;
        default: break;
        }
        return redraw();
    }
    case SHEET_VALUE_CHANGED: {
        // value_kind says which member of the value holds the number; whole numbers are widened so
        // that one function can store both kinds.
        const double v = e->value_kind == VALUE_INT ? e->value.i : e->value.d;
        if (const int r = drawing_conditions_value(e->item_code, e->first_row, v); r != 0) return r;
        return redraw();
    }
    case SHEET_COMMAND_LINE:
        // A command may change or replace the conditions, so the sheet is redrawn after it; the
        // print fetches the record from the lens again and does not rely on dc. A failing command
        // returns its code without a redraw.
        if (const int r = execute_command_string(e->value.text ? e->value.text : "", 0); r != 0)
            return r;
        return redraw();
    default: return 0;
    }
}

int drawing_conditions_sheet_open()
{
    return call_or_not_available(lens_sheet_service.begin, "the spreadsheet window",
                                 drawing_conditions_sheet, 10, 0);
}
