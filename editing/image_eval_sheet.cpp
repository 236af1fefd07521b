// The spreadsheet of the image-evaluation parameters: the source, the bar target and the
// sampling of the extended-object image, twelve rows over the lens's record.
#include "editing/image_eval_sheet.h"

#include <cstdio>

#include "editing/lens_sheet.h"
#include "lens/condition_records.h"
#include "lens/image_eval_record.h"
#include "lens/lens_file_services.h"
#include "lens/surface_record.h"
#include "numeric/memory.h"
#include "output/sheet_cells.h"
#include "runtime/arguments.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/result_codes.h"
#include "runtime/service_tables.h"
#include "runtime/text_output.h"
#include "runtime/value_integer.h"
#include "messages/image_eval.h"
#include "messages/runtime_tables.h"
#include "defs/lens_entry_2b.h"

namespace {

// The same key must go to the save, the comparison and the restore in the callback; a differing
// value in one of them would compare or restore some other state.
constexpr int snapshot_name = -1492;
constexpr int help_topic = 1030;
constexpr int grid_list_cell = 0x6000;  // the kind bits of the list cell of the grid request
constexpr int grid_prompt_command = cmd::ie_grid_prompt;  // its argument offers the grid sizes

// Set when the sheet was last closed to be opened again at once.
bool sheet_accepted = false;

// The order of the array is the item numbering, so item - 669 picks the field: item 676 gives
// fields[7], pcbp. A number outside 669 to 679 gives null, which callers take as "not a
// real-valued cell".
double* number_field(image_eval_params_record& p, int item)
{
    double* fields[] = {&p.pcsg, &p.pcxs, &p.pcys, &p.pcia, &p.pcgx, &p.pcgy,
                        &p.pcbw, &p.pcbp, &p.pcmi, &p.pcsp, &p.pcbg};
    return item >= 669 && item <= 679 ? fields[item - 669] : nullptr;
}

// Callers ask this after number_field has given null. An item known to neither function is left
// alone.
int32_t* integer_field(image_eval_params_record& p, int item)
{
    return item == 680 ? &p.pcip : item == 681 ? &p.pcnb : nullptr;
}

void number(int label, int item, double value)
{
    // A label of 0 leaves out the message and prints the value cell by itself.
    if (label) print_message(label);
    set_line_attribute(item, 0);
    print_real(value);
}

void integer(int label, int code, int value)
{
    print_message(label);
    set_line_attribute(code, 0);
    print_formatted(" %4d ", value);
}

// The two choices carry the values 0 and 1 and are tested with opposite conditions, so exactly one
// of them is shown as chosen, whatever nonzero value the byte holds.
void option_pair(int label, int item, uint8_t on, int off_label, int on_label, int gap)
{
    print_message(label);
    print_choice_item(item, 0, on == 0, off_label);
    print_blanks(gap);
    print_choice_item(item, 1, on != 0, on_label);
}

void end_row() { print_text("@\n"); }

// The grid request chosen from the offered sizes, the current request shown as the default;
// 0, or the prompt's result (-9999 cancelled) with the request kept.
int choose_grid_request(image_eval_params_record& p)
{
    const int symbol = command_arg_symbol(grid_prompt_command, 0);
    value_record v{};
    // The same value record carries the default into the prompt and is read again afterwards for
    // the answer.
    v.kind = value_kind::integer;
    v.int_value = p.pcip;
    argument_set_default(symbol, v);
    char text[ARGUMENT_TEXT_SIZE] = {};
    if (const int r = prompt_argument(symbol, v, text); r != 0) return r;
    p.pcip = value_integer(v);
    return 0;
}

// The running spreadsheet is ended before the rows are printed anew, and the output block is
// closed after them. Either service may be absent; the rows are printed all the same.
void refill()
{
    if (lens_sheet_service.end_spreadsheet) lens_sheet_service.end_spreadsheet();
    image_eval_sheet_rows();
    if (lens_sheet_service.end_output_block) lens_sheet_service.end_output_block();
}

}  // namespace

void image_eval_sheet_rows()
{
    image_eval_params_record* pp = image_eval_params_ensure();
    if (!pp) return;
    const image_eval_params_record& p = *pp;
    set_sheet_context(-help_topic, msg_image_eval_sheet_title_message);
    number(msg_source_radius_partial_coherence, 669, p.pcsg);
    end_row();
    // The y cell comes before the x cell, so item numbers do not rise along the row. Each item
    // number here must name the same field as in number_field, otherwise the cell would show one
    // parameter and edit another.
    number(msg_source_centre_y, 671, p.pcys);
    number(msg_x_2, 670, p.pcxs);
    end_row();
    number(msg_inner_source_radius, 672, p.pcia);
    end_row();
    number(msg_source_gaussian_width_y, 674, p.pcgy);
    number(msg_x_image_eval, 673, p.pcgx);
    end_row();
    // The list kind bits are joined to the item number here, and the callback masks the event's
    // code before it compares it with 680.
    integer(msg_image_points, 680 | grid_list_cell, p.pcip);
    end_row();
    integer(msg_number_bars, 681, p.pcnb);
    end_row();
    number(msg_bar_period, 676, p.pcbp);
    number(msg_bar_width, 675, p.pcbw);
    end_row();
    number(msg_transmission_between_bars, 677, p.pcmi);
    end_row();
    number(msg_phase_between_bars_degrees, 678, p.pcsp);
    end_row();
    number(msg_background_transmission, 679, p.pcbg);
    end_row();
    option_pair(msg_normalise_object_energy, 682, p.pcen, msg_off_image_eval, msg_on_image_eval, 2);
    end_row();
    option_pair(msg_pupil_sampling, 683, p.pcis, msg_entrance_pupil, msg_exit_pupil, 13);
    end_row();
}

// The record is made before the window is begun, so a lack of memory is reported instead of an
// empty sheet being opened. The 12 must agree with the number of end_row calls in
// image_eval_sheet_rows.
int image_eval_sheet_open()
{
    if (!image_eval_params_ensure()) return msg_no_memory;
    if (!lens_sheet_service.begin) return not_available("the spreadsheet window");
    return lens_sheet_service.begin(image_eval_sheet, 12, 0);
}

// Events that may alter the record leave the switch by break and reach the refill at the end, as
// unknown events do. Filling, closing and reading a cell's text return directly, and a failed
// prompt or command returns its code without reprinting.
int image_eval_sheet(sheet_event* event)
{
    sheet_event& e = *event;
    image_eval_params_record* pp = image_eval_params_ensure();
    if (!pp) return msg_no_memory;
    image_eval_params_record& p = *pp;
    const int item = e.item_code & SHEET_ITEM_MASK;
    switch (e.event_code) {
    case SHEET_FILL:
        // After a covered close the first snapshot must stand. Saving again would take the edits
        // made so far as the starting state, and a later cancel could no longer undo them.
        if (!sheet_accepted) call_if(lens_file_service.snapshot_save, snapshot_name);
        flag_set(flag::settings_sheet_checkpoint);
        image_eval_sheet_rows();
        return lens_sheet_service.end_output_block ? lens_sheet_service.end_output_block() : 0;
    case SHEET_CLOSE_REQUEST:
        return call_or(lens_file_service.snapshot_unchanged, 1, snapshot_name);
    case SHEET_CLOSE:
        // A covered close keeps both the snapshot and the checkpoint flag for the next fill. Each
        // other close calls the restore service, and its second argument, 1 for abandoned and 0
        // otherwise, tells the two cases apart.
        sheet_accepted = e.sub_code == SHEET_COVERED;
        if (!sheet_accepted) {
            call_if(lens_file_service.snapshot_restore, snapshot_name,
                    e.sub_code == SHEET_CLOSE_ABANDONED ? 1 : 0);
            flag_clear(flag::settings_sheet_checkpoint);
        }
        return 0;
    case SHEET_CELL_CURRENT: {
        char* out = sheet_event_text(event);
        if (!out) return 0;
        // Real cells are tried first, then integer ones. The two choice items, 682 and 683, match
        // neither and leave the text buffer as it was.
        if (const double* x = number_field(p, item))
            std::snprintf(out, SHEET_TEXT_MAX + 1, "%s", format_real(*x, 2, 0));
        else if (const int32_t* n = integer_field(p, item))
            std::snprintf(out, SHEET_TEXT_MAX + 1, "%d", *n);
        return 0;
    }
    case SHEET_HAND_BACK:
        // Only a nonzero integer switches the option on. A zero or a value of another kind stores
        // 0, so the record holds just 0 or 1.
        if (item == 682) p.pcen = e.value_kind == 1 && e.value.i != 0 ? 1 : 0;
        if (item == 683) p.pcis = e.value_kind == 1 && e.value.i != 0 ? 1 : 0;
        if (item == 680) {
            if (const int r = choose_grid_request(p); r != 0) return r;
        }
        break;
    case SHEET_VALUE_CHANGED:
        if (double* x = number_field(p, item)) {
            // A whole number typed into a real cell is widened. A value of a kind other than 1 or
            // 2 keeps the old number, which the refill then shows again.
            if (e.value_kind == 2) *x = e.value.d;
            else if (e.value_kind == 1) *x = e.value.i;
        } else if (int32_t* n = integer_field(p, item)) {
            // A real number typed into an integer cell loses its fraction: 63.9 is stored as 63.
            if (e.value_kind == 1) *n = e.value.i;
            else if (e.value_kind == 2) *n = static_cast<int32_t>(e.value.d);
        }
        break;
    case SHEET_COMMAND_LINE:
        if (const int r = execute_command_string(e.value.text, 0); r != 0) return r;
        break;
    default: break;
    }
    refill();
    return 0;
}
