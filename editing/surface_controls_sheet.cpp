// The surface controls sheet of the current surface: the Fresnel surface with its base
// curvature and conic, the skip target, alternate intersection, the tir and rod switches,
// the drawing mode, ldp and the expansion coefficient; and the integer values that integer
// cells of the special-data sheets show.
#include <cstdio>

#include "editing/entry_common.h"
#include "editing/lens_entry.h"
#include "editing/lens_sheet.h"
#include "editing/special_sheets.h"
#include "lens/editing_services.h"
#include "lens/lens_data.h"
#include "lens/lens_file_services.h"
#include "lens/special_data.h"
#include "lens/surface_extras.h"
#include "lens/update.h"
#include "runtime/arguments.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/text_output.h"
#include "runtime/value_integer.h"
#include "runtime/service_tables.h"
#include "messages/special_sheets.h"
#include "defs/lens_entry.h"
#include "output/sheet_cells.h"

namespace {

}  // namespace

// Its suspended field is 1 while another sheet covers this one. The next fill then keeps the
// earlier snapshot instead of taking a new one.
special_sheet_words controls_sheet;

namespace {

constexpr int snapshot_controls = -1475;

// The rows' conditions for surface s.
struct row_conditions {
    bool edge, ray_procedure, sag_procedure, group_member, gradient;
};

row_conditions conditions_of(int s)
{
    const surface_record& r = surfaces[s];
    row_conditions c{};
    c.edge = s == 0 || s == lens.imsnbr;
    // A user surface of type 2 counts as a sag procedure, any other type as a ray procedure;
    // eikonal data count with the ray procedures.
    c.ray_procedure = (r.user_surface && r.user_surface->ustyp != 2) || r.eikonal_data;
    c.sag_procedure = r.user_surface && r.user_surface->ustyp == 2;
    // The entering surface of a nonsequential group is not counted as a member, so its skip and
    // alternate intersection cells can stay open.
    c.group_member = r.grptype == group_kind::nonsequential && r.grpcode != group_position::enters;
    c.gradient = r.grin != nullptr;
    return c;
}

// A cell, greyed (with its label) when disabled.
int cell_code(int code, bool disabled)
{
    // A disabled cell keeps just its item number, without the type bits, plus the grey mark. The
    // call also greys the line itself, so it must run before the cell's text is printed.
    if (!disabled) return code;
    set_line_attribute(SHEET_GREYED, 0);
    return (code & SHEET_ITEM_MASK) | SHEET_GREYED;
}

void toggle(int item, bool on, bool disabled)
{
    set_line_attribute(cell_code(0x6000 | item, disabled), 0);
    // " No" carries a leading blank to be as wide as "Yes", so the cell does not change size when
    // switched.
    print_formatted(" %s ", on ? "Yes" : " No");
    print_text("@");
}

int drawing_message(int drw)
{
    // Any mode other than 1 to 3, including 0, reads as automatic.
    return drw == 1   ? msg_off_special_sheets
           : drw == 2 ? msg_aperture
           : drw == 3 ? msg_on_special_sheets
                      : msg_automatic_special_sheets;
}

// Updates before redrawing so that the sheet shows the lens after the change. The update's code is
// returned only after the redraw, which a failure does not prevent.
int rebuild()
{
    const int r = sheet_lens_update();
    call_if(lens_sheet_service.end_spreadsheet);
    surface_controls_display();
    sheet_end_fill();
    return r;
}

}  // namespace

// A surface number out of range, an absent record or an unknown item gives 0. Item 619 belongs to
// the whole lens, yet it too needs a valid s.
int special_int_value(int item, int s)
{
    if (!surface_index_valid(s)) return 0;
    const surface_record& r = surfaces[s];
    switch (item) {
    case 830: return r.skp;
    case 875: return r.decenter ? r.decenter->dt : 0;
    case 882: return r.return_coords ? r.return_coords->pickup_source : 0;
    case 903: return r.ldp;
    case 947: return r.gor;
    case 950: return r.gbo;
    case 958: return r.hologram ? r.hologram->hv1 : 0;
    case 959: return r.hologram ? r.hologram->hv2 : 0;
    case 960: return r.hologram ? r.hologram->hor : 0;
    case 619: return lens.imsnbr;
    default: return 0;
    }
}

void surface_controls_display()
{
    const int s = cursnbr;
    const surface_record& r = surfaces[s];
    const row_conditions c = conditions_of(s);
    set_sheet_context(1007, msg_surface_controls);
    print_surface_heading();
    print_text("\n");
    print_text("\n");

    const bool fresnel_off = c.edge || c.ray_procedure;
    print_formatted("%s    ", "Fresnel surface:");
    toggle(951, r.frn != 0, fresnel_off);
    print_text("\n");
    // The base curvature and conic open only when the Fresnel switch is on and may be used on this
    // surface.
    const bool base_off = fresnel_off || r.frn == 0;
    print_formatted("  %s ", " Base curvature: ");
    print_value_cell(cell_code(952, base_off), s, r.fcv);
    print_text("@");
    print_formatted("  %s ", " Base conic constant: ");
    print_value_cell(cell_code(953, base_off), s, r.fcc);
    print_text("@\n");

    print_formatted("%s                     ", "Skip to surface:");
    set_line_attribute(cell_code(830, c.edge || c.ray_procedure || c.group_member), s);
    print_formatted(" %3d ", r.skp);
    print_text("@\n");

    print_formatted("%s      ", "Alternate surface intersection:");
    // Unlike the other switches, this one is closed on surface 0 but not on the image surface, so
    // c.edge is not used.
    toggle(955, r.asi != 0, s == 0 || c.ray_procedure || c.sag_procedure || c.group_member);
    print_text("\n");
    print_message(msg_total_internal_reflection);
    toggle(956, r.tir != 0, c.edge || c.ray_procedure);
    print_text("\n");
    print_message(msg_rod_light_pipe);
    toggle(954, r.rod != 0, c.edge || c.ray_procedure || c.gradient);
    print_text("\n");
    print_message(msg_drawing);
    set_line_attribute(CELL_BUTTON | cmd::drw, 0);
    print_message(drawing_message(r.drw));
    print_text("@\n");
    print_message(msg_ldp_value_0_255);
    set_line_attribute(CELL_NUMBER | cmd::ldp, s);
    print_formatted(" %3d ", r.ldp);
    print_text("@\n");
    print_message(msg_expansion_coefficient);
    print_value_cell(824, s, r.tce);
    print_text("@");
    print_message(msg_n1e_7_per_degree);
}

int surface_controls_callback(sheet_event* event)
{
    const sheet_event& e = *event;
    const int s = cursnbr;
    surface_record& r = surfaces[s];
    switch (e.event_code) {
    case SHEET_FILL:
        if (!controls_sheet.suspended && lens_file_service.snapshot_save)
            lens_file_service.snapshot_save(snapshot_controls);
        // surface_edit_cmd() reads this flag: with it set, a typed surface command prints nothing
        // and updates the lens at once.
        flag_set(flag::editor_drives_entry);
        push_call_context('L');
        surface_controls_display();
        return sheet_end_fill();
    case SHEET_CLOSE_REQUEST:
        // Without the snapshot service the answer is 1, that is, unchanged.
        return call_or(lens_file_service.snapshot_unchanged, 1, snapshot_controls);
    case SHEET_CLOSE:
        controls_sheet.suspended = e.sub_code == SHEET_COVERED ? 1 : 0;
        if (!controls_sheet.suspended && lens_file_service.snapshot_restore)
            lens_file_service.snapshot_restore(snapshot_controls,
                                               e.sub_code == SHEET_CLOSE_ABANDONED ? 1 : 0);
        return 0;
    case SHEET_CELL_CURRENT: {
        char* out = sheet_event_text(event);
        if (!out) return 0;
        // command_cell_map() reads these three from the current surface and ignores the row, so
        // they need no row check; the integer cells below do.
        if (e.item_code == 952 || e.item_code == 953 || e.item_code == 824)
            std::snprintf(out, 256, "%s", format_real(command_cell_map(e.item_code, s), 2, 0));
        else if (e.first_row == s) std::snprintf(out, 256, "%d", special_int_value(e.item_code, s));
        return 0;
    }
    case SHEET_HAND_BACK:
        switch (e.item_code) {
        // Any nonzero value counts as on and goes to 0, so the field holds 0 or 1 after a click.
        case 951: r.frn = r.frn ? 0 : 1; break;
        case 955: r.asi = r.asi ? 0 : 1; break;
        case 956: r.tir = r.tir ? 0 : 1; break;
        case 954: r.rod = r.rod ? 0 : 1; break;
        case 902: {
            const int symbol = command_arg_symbol(drawing_mode_command, 0);
            value_record v{};
            v.kind = value_kind::integer;
            v.int_value = r.drw;
            // The present mode is offered as the default, so an unchanged answer leaves it as it
            // is.
            argument_set_default(symbol, v);
            char text[ARGUMENT_TEXT_SIZE] = {};
            // A prompt that fails or is cancelled returns here, with the mode unchanged and no
            // redraw.
            if (const int p = prompt_argument(symbol, v, text); p != 0) return p;
            const int mode = value_integer(v);
            // A mode outside 0 to 3 is dropped; the sheet is redrawn without marking the lens as
            // changed.
            if (mode < 0 || mode > 3) return rebuild();
            r.drw = static_cast<uint8_t>(mode);
            // Mode 3 on the image surface also sets the lens-wide drawing conditions, if the lens
            // has any.
            if (s == lens.imsnbr && mode == 3 && lens.drawing_conditions)
                lens.drawing_conditions->dlrs = 3;
            break;
        }
        default: break;
        }
        lens.lens_changed = 1;
        return rebuild();
    case SHEET_VALUE_CHANGED: {
        const bool real = e.value_kind == VALUE_DOUBLE;
        const bool whole = e.value_kind == VALUE_INT;
        // The kind of the value is tested along with the cell, since only the matching member of
        // e.value may be read.
        if (real && e.item_code == 824) r.tce = e.value.d;
        else if (real && e.item_code == 952) r.fcv = e.value.d;
        else if (real && e.item_code == 953) r.fcc = e.value.d;
        else if (whole && e.item_code == 830) {
            const int v = e.value.i;
            // A target at or before the current surface clears the link, and one past the image is
            // ignored. On surface 4 with the image at 10, 3 stores 0, 7 stores 7 and 12 keeps the
            // old link.
            if (v <= s) r.skp = 0;
            else if (v <= lens.imsnbr) r.skp = v;
        } else if (whole && e.item_code == 903) {
            // A number outside 0 to 255 leaves the old value, which the redraw then shows again.
            if (e.value.i >= 0 && e.value.i <= 255) r.ldp = static_cast<int16_t>(e.value.i);
        }
        lens.lens_changed = 1;
        return rebuild();
    }
    case SHEET_COMMAND_LINE: {
        // A null text is run as an empty command.
        const int rc = execute_command_string(e.value.text ? e.value.text : "", 1);
        if (rc != 0) return rc;
        // A result of 0 here means that no redraw is wanted; a failed command has already returned
        // above without one.
        if (lens_sheet_service.refresh_word && lens_sheet_service.refresh_word() == 0) return 0;
        return rebuild();
    }
    default: return 0;
    }
}
