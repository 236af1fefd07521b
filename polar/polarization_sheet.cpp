/*
 * Shows the polarization parameters as an editable sheet and writes accepted edits straight into
 * the record that polarization_params_ensure returns. The open function hands the event handler to
 * the lens sheet service; from then on a fill prints the rows, a changed cell or choice sets one
 * field, and a close settles the snapshot. The item codes printed with the rows are the ones the
 * handler maps back to fields. Edits take effect at once, so going back on them rests on the
 * snapshot taken at the first fill.
 */
#include "polar/polarization_sheet.h"

#include <cmath>
#include <cstdio>

#include "editing/lens_sheet.h"
#include "lens/lens_data.h"
#include "lens/lens_file_services.h"
#include "lens/surface_record.h"
#include "numeric/memory.h"
#include "output/sheet_cells.h"
#include "polar/trace/polarization_params.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/result_codes.h"
#include "runtime/service_tables.h"
#include "runtime/text_output.h"
#include "messages/polarization.h"
#include "messages/runtime_tables.h"

namespace {

constexpr int snapshot_name = -1491;
constexpr int flag_parameter_sheet = 55;
constexpr int help_topic = 1037;

// True from the first fill until a real close, so a later fill of the same open sheet cannot
// replace the snapshot with edited values.
bool snapshot_held = false;

void on_off(int item, uint8_t value)
{
    print_choice_item(item, 1, value != 0, msg_polarization_sheet_on);
    print_blanks(3);
    print_choice_item(item, 0, value == 0, msg_polarization_sheet_off);
}

void number(int item, double value)
{
    set_line_attribute(item, 0);
    print_real(value);
}

// The rows are printed from the record again, so a refused entry gives way to the stored value.
void rebuild()
{
    call_if(lens_sheet_service.end_spreadsheet);
    polarization_params_rows();
    call_if(lens_sheet_service.end_output_block);
}

// Null means the item is no number cell; the handler relies on this to ignore other items.
double* number_field(polarization_params_record& p, int item)
{
    switch (item) {
    case polarization_item::axis_ratio: return &p.pzer;
    case polarization_item::orientation: return &p.pzea;
    case polarization_item::degree: return &p.pzdp;
    default: return nullptr;
    }
}

uint8_t* switch_field(polarization_params_record& p, int item)
{
    switch (item) {
    case polarization_item::handedness: return &p.pzlh;
    case polarization_item::default_coating: return &p.pzmf;
    case polarization_item::trace_on: return &p.pzrt;
    case polarization_item::absorption: return &p.pzit;
    case polarization_item::keep_projection: return &p.pzdi;
    default: return nullptr;
    }
}

bool accepted(int item, double v)
{
    if (!std::isfinite(v)) return false;
    if (item == polarization_item::orientation) return std::fabs(v) <= 360;
    return v >= 0 && v <= 1;
}

}  // namespace

// Prints nothing when the record cannot be had. Each choice shows its mark from the stored byte,
// so any nonzero value counts as on, or as left for the handedness.
void polarization_params_rows()
{
    polarization_params_record* pp = polarization_params_ensure();
    if (!pp) return;
    const polarization_params_record& p = *pp;
    set_sheet_context(-help_topic, msg_polarization_sheet_title_message);
    print_message(msg_trace_polarization);
    on_off(polarization_item::trace_on, p.pzrt);
    print_text("@\n");
    print_message(msg_degree_polarization);
    number(polarization_item::degree, p.pzdp);
    print_text("@\n");
    print_message(msg_ellipse_axis_ratio);
    number(polarization_item::axis_ratio, p.pzer);
    print_text("@\n");
    print_message(msg_ellipse_orientation_deg);
    number(polarization_item::orientation, p.pzea);
    print_text("@\n");
    print_message(msg_2733);
    print_choice_item(polarization_item::handedness, 0, p.pzlh == 0, msg_right_polarization);
    print_blanks(1);
    print_choice_item(polarization_item::handedness, 1, p.pzlh != 0, msg_left_polarization);
    print_text("@\n");
    print_message(msg_default_coating);
    on_off(polarization_item::default_coating, p.pzmf);
    print_text("@\n");
    print_message(msg_absorption_media);
    on_off(polarization_item::absorption, p.pzit);
    print_text("@\n");
    print_message(msg_keep_projected_field);
    on_off(polarization_item::keep_projection, p.pzdi);
    print_text("@\n");
}

// Fetching the record first reports a lack of memory before any window is opened.
int polarization_params_sheet_open()
{
    if (!polarization_params_ensure()) return msg_no_memory;
    return call_or_not_available(lens_sheet_service.begin, "the spreadsheet window",
                                 polarization_params_sheet, 8, 0);
}

int polarization_params_sheet(sheet_event* event)
{
    sheet_event& e = *event;
    polarization_params_record* pp = polarization_params_ensure();
    if (!pp) return msg_no_memory;
    polarization_params_record& p = *pp;
    const int item = e.item_code & SHEET_ITEM_MASK;
    switch (e.event_code) {
    case SHEET_FILL:
        if (!snapshot_held) call_if(lens_file_service.snapshot_save, snapshot_name);
        snapshot_held = true;
        flag_set(flag_parameter_sheet);
        polarization_params_rows();
        return call_or(lens_sheet_service.end_output_block, 0);
    case SHEET_CLOSE_REQUEST:
        return call_or(lens_file_service.snapshot_unchanged, 1, snapshot_name);
    case SHEET_CLOSE:
        // A covered sheet keeps its snapshot and its flag, because it is still open underneath.
        if (e.sub_code == SHEET_COVERED) return 0;  // back when the covering sheet closes
        // The last argument is 1 only when the sheet was abandoned; any other close passes 0.
        call_if(lens_file_service.snapshot_restore, snapshot_name,
                e.sub_code == SHEET_CLOSE_ABANDONED ? 1 : 0);
        snapshot_held = false;
        flag_clear(flag_parameter_sheet);
        return 0;
    case SHEET_CELL_CURRENT: {
        char* out = sheet_event_text(event);
        if (const double* x = number_field(p, item); x && out)
            std::snprintf(out, SHEET_TEXT_MAX + 1, "%s", format_real(*x, 2, 0));
        return 0;
    }
    case SHEET_VALUE_CHANGED:
        if (double* x = number_field(p, item)) {
            // A value that is neither integer nor real becomes NaN, which accepted() refuses, so
            // the field keeps its old value.
            const double v = e.value_kind == 1 ? e.value.i : e.value_kind == 2 ? e.value.d : NAN;
            if (accepted(item, v)) *x = v;
        }
        break;
    case SHEET_HAND_BACK:
        // Only the integer 1 switches the field on; any other value or kind stores 0.
        if (uint8_t* f = switch_field(p, item)) *f = e.value_kind == 1 && e.value.i == 1 ? 1 : 0;
        break;
    case SHEET_COMMAND_LINE:
        // A failing command returns its code at once, skipping the flag clearing and the redraw
        // below.
        if (const int r = execute_command_string(e.value.text, 0); r != 0) return r;
        break;
    default: break;
    }
    // Edits, successful commands and unlisted events all end here: the spot diagram no longer
    // counts as valid and the sheet is redrawn.
    flag_clear(flag::spot_diagram_valid);
    rebuild();
    return 0;
}
