/*
 * Shows the rays of the ray set as an editable grid and turns sheet events into changes of
 * ray_table. The command allocates the table, optionally drops all rays and starts the sheet with
 * the callback, which then handles filling, editing and closing. Rows are added and removed
 * through opt_rayset_insert and opt_rayset_delete, while values, kinds and reversals are written
 * straight into the records. Edits that succeed end in a redraw and a new evaluation plan. The
 * table, its counters and the clipboard are shared state that outlives one opening of the sheet.
 */
#include "optim/ray_sheet.h"

#include <algorithm>
#include <vector>

#include "lens/optimisation_services.h"
#include "optim/opt_blocks.h"
#include "optim/list_sheet_protocol.h"
#include "optim/opt_sheet_frame.h"
#include "optim/opt_tables.h"
#include "optim/variable_sheet.h"
#include "runtime/command_args.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/lists.h"
#include "runtime/messages.h"
#include "runtime/service_tables.h"
#include "runtime/text_output.h"
#include "runtime/result_codes.h"
#include "messages/optimisation.h"
#include "messages/optimisation_list_sheets.h"
#include "defs/optimisation_list_sheets.h"

namespace {

constexpr int help_topic = 1033;
constexpr const char* kinds_list = "ray_kinds";
// The message that tells why the rays cannot all be dropped: (int ray number).

opt_sheet_checkpoint checkpoint{rays_checkpoint};
std::vector<rayset_ray_record> clipboard;

// Only fy decides whether a row is blank, so storing any other fy turns the row into a ray in use.
bool blank(int i) { return ray_table[i].fy == undefined_value; }

// The first ray of first..last that an operand component names, else -1.
int named_ray(int first, int last)
{
    // Each operand owns two components, hence the doubled limit. Without a component table no ray
    // is named and the result is -1.
    for (int c = 0; component_table && c < 2 * oprmax; c++) {
        const operand_component& o = component_table[c];
        if (o.kind == component_kind::ray && o.ray >= first && o.ray <= last) return o.ray;
    }
    return -1;
}

// Gives an emptied sheet one row to type in. raynbr stays one above raymax, and ray_table must
// already be allocated.
void one_blank_ray()
{
    raymax = 1;
    raynbr = 2;
    rayset_row_init(rayset_kind::ray, 0);
}

void event_rows(const sheet_event& e, int* first, int* last)
{
    // an empty table (a typed command may have emptied it) gives an empty range
    if (raymax <= 0) {
        *first = 0;
        *last = -1;
        // The range 0..-1 makes every caller do nothing: its length is 0 and its half-open form
        // starts and ends at row 0.
        return;
    }
    int count = 0;
    opt_sheet_range(e, first, &count);
    *first = std::min(*first, raymax - 1);
    *last = std::min(*first + count - 1, raymax - 1);
}

// The rows are printed from the table as it now stands, and the evaluation plan is rebuilt because
// operands may use the rays just edited.
int refill()
{
    call_if(opt_sheet_service.end_spreadsheet);
    rays_sheet_rows();
    operand_eval_plan();
    return call_or(opt_sheet_service.end_output_block, 0);
}

int format_cell(sheet_event* e)
{
    const int i = e->first_row;
    if (!ray_table || i < 0 || i >= raymax) return 0;
    const rayset_ray_record& r = ray_table[i];
    switch (e->item_code & SHEET_ITEM_MASK) {
    // A blank row shows 0 here instead of the undefined marker that its fy holds.
    case ray_cell::fy: opt_sheet_cell_text(e, format_real(blank(i) ? 0.0 : r.fy, 2, 0)); break;
    case ray_cell::fx: opt_sheet_cell_text(e, format_real(r.fx, 2, 0)); break;
    case ray_cell::weight: opt_sheet_cell_text(e, format_real(r.weight, 2, 0)); break;
    default: break;
    }
    return 0;
}

void value_entered(const sheet_event& e)
{
    const int i = e.first_row;
    if (!ray_table || i < 0 || i >= raymax) return;
    rayset_ray_record& r = ray_table[i];
    const double x = opt_sheet_value(e);
    switch (e.item_code & SHEET_ITEM_MASK) {
    case ray_cell::fy: r.fy = x; break;
    case ray_cell::fx: r.fx = x; break;
    case ray_cell::weight:
        // A negative weight is dropped without a message and the old one stays; a NaN fails the
        // same test.
        if (x >= 0.0) r.weight = x;
        break;
    default: break;
    }
}

void copy_rows(const sheet_event& e)
{
    int first = 0, last = 0;
    event_rows(e, &first, &last);
    clipboard.assign(ray_table + first, ray_table + last + 1);
    flag_set(opt_list_flag::clipboard);
}

// Deletes the rows of the event from the lower end; the first refusal ends it.
int delete_rows(const sheet_event& e)
{
    int first = 0, last = 0;
    event_rows(e, &first, &last);
    // Rows below a deleted one move up, so the index stays the same: removing 2..4 deletes index 2
    // three times. Rows removed before a refusal stay removed.
    for (int n = last - first + 1; n > 0; n--) {
        const int r = opt_rayset_delete(rayset_kind::ray, first);
        if (r != 0) return r;
        if (raymax == 0) one_blank_ray();
    }
    return 0;
}

int paste_rows(const sheet_event& e)
{
    const int at = std::clamp(e.first_row, 0, raymax);
    for (size_t k = 0; k < clipboard.size(); k++) {
        // Each copy goes one row below the previous one, which keeps the clipboard's order. Three
        // rays pasted at index 2 take 2, 3 and 4, and the old row 2 becomes 5.
        const int i = at + static_cast<int>(k);
        const int r = opt_rayset_insert(rayset_kind::ray, i);
        if (r != 0) return r;
        ray_table[i] = clipboard[k];
    }
    return 0;
}

int reverse_rows(const sheet_event& e)
{
    int first = 0, last = 0;
    event_rows(e, &first, &last);
    // Operands hold ray indexes and std::reverse does not adjust them, so one named ray anywhere
    // in the range refuses the whole reversal.
    if (named_ray(first, last) >= 0) return msg_reverse_rays_used;
    std::reverse(ray_table + first, ray_table + last + 1);
    return 0;
}

const opt_list_sheet sheet{
    opt_list_flag::rays_open, opt_flag::ray_set_block, 'r', opt_close_code::ray_sets, 1,
    rays_sheet_rows,          rays_purge_undefined};

int open_sheet()
{
    // The blank row is added only after the checkpoint has been opened.
    if (opt_checkpoint_open(checkpoint) && raymax == 0) one_blank_ray();
    operand_plan_stale = 0;
    return opt_list_sheet_fill(sheet, !clipboard.empty());
}

int close_sheet(int close_code)
{
    opt_list_sheet_close(sheet, checkpoint, close_code);
    return 0;
}

}  // namespace

void rays_sheet_rows()
{
    set_sheet_context(help_topic, msg_ray_sheet_title);
    print_message(msg_ray_sheet_columns);
    // The kind list must be selected before the loop, since list_label_of_value turns each
    // ray_kind into its label from it.
    list_select(list_find(kinds_list, 0));
    for (int i = 0; ray_table && i < raymax; i++) {
        const rayset_ray_record& r = ray_table[i];
        // In a blank row fx and weight are greyed and shown as 0. The fy cell and the kind button
        // stay active, as either one brings the row into use.
        const int ro = blank(i) ? SHEET_GREYED : 0;
        print_formatted(" | ");
        set_line_attribute(CELL_ROW_RANGE, i);
        print_formatted(" %4d ", i + 1);
        print_formatted(" | ");
        set_line_attribute(int{CELL_BUTTON} | ray_cell::kind, i);
        print_formatted(" %-9s ", list_label_of_value(r.ray_kind));
        variable_number_cell(ray_cell::fy, i, blank(i) ? 0.0 : r.fy);
        variable_number_cell(ray_cell::fx | ro, i, ro ? 0.0 : r.fx);
        variable_number_cell(ray_cell::weight | ro, i, ro ? 0.0 : r.weight);
        print_formatted("`|\n");
    }
}

int rays_sheet_cmd()
{
    const int r = alloc_opt_tables(opt_table_code::rays_and_field_points);
    if (r != 0) return r;
    if (!opt_sheet_service.begin) return not_available("The rays sheet");
    if (arg_integer(0, 0) == 1) {
        // Checked before raymax is cleared, so a refusal leaves the ray set as it was. With no
        // rays the range is 0..-1 and nothing matches.
        const int used = named_ray(0, raymax - 1);
        if (used >= 0) {
            return fail(msg_ray_used, used + 1);
        }
        raymax = 0;
    }
    const int b = opt_sheet_service.begin(rays_sheet_callback, raymax == 0 ? 5 : raymax + 1, 1);
    if (b != 0) return b;
    call_if(opt_sheet_service.set_cursor, ray_cell::fy, 0, 0);
    status_message(msg_ray_sheet_status);
    return 0;
}

int rays_sheet_callback(sheet_event* e)
{
    // Cases that return directly skip the redraw; those that break go on to refill at the end.
    int r = 0;
    switch (e->event_code) {
    case SHEET_FILL: return open_sheet();
    case SHEET_CLOSE_REQUEST: return opt_checkpoint_unchanged(checkpoint);
    case SHEET_CLOSE: return close_sheet(e->sub_code);
    case SHEET_CELL_CURRENT: return format_cell(e);
    case SHEET_COMMAND_LINE: return execute_command_string(e->value.text ? e->value.text : "", 0);
    case SHEET_HAND_BACK: {
        const int i = e->first_row;
        if ((e->item_code & SHEET_ITEM_MASK) == ray_cell::kind && i >= 0 && i < raymax) {
            rayset_ray_record& ray = ray_table[i];
            // The button switches the kind between 0 and 1. On a blank row it also sets fy to 0,
            // which makes the row a real ray.
            ray.ray_kind = ray.ray_kind == 0 ? 1 : 0;
            if (blank(i)) ray.fy = 0.0;
        }
        break;
    }
    case SHEET_VALUE_CHANGED: value_entered(*e); break;
    case opt_sheet_event::insert: {
        int first = 0, last = 0;
        event_rows(*e, &first, &last);
        // A nonzero sub_code inserts below the selected range, zero above it. For rows 2..3 of 6
        // the new row gets index 4 or 2.
        r = opt_rayset_insert(rayset_kind::ray,
                              std::clamp(e->sub_code != 0 ? last + 1 : first, 0, raymax));
        if (r != 0) return r;
        break;
    }
    case opt_sheet_event::copy: copy_rows(*e); break;
    case opt_sheet_event::cut:
    case opt_sheet_event::remove:
        // The copy has to come first, because the deletion removes the records it reads.
        if (e->event_code == opt_sheet_event::cut) copy_rows(*e);
        r = delete_rows(*e);
        if (r != 0) return r;
        break;
    case opt_sheet_event::paste:
        if (!clipboard.empty()) {
            r = paste_rows(*e);
            if (r != 0) return r;
        }
        break;
    case opt_sheet_event::reverse: r = reverse_rows(*e); break;
    default: break;
    }
    // A refused reversal changes nothing but still comes through here, and its code takes
    // precedence over the result of the redraw.
    const int end = refill();
    return r != 0 ? r : end;
}

int ray_clipboard_size() { return static_cast<int>(clipboard.size()); }

void ray_sheet_install() { command_table_install(slot::rays_sheet_cmd, rays_sheet_cmd); }
