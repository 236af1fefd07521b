// The spot-diagram set sheet: one row per set (field point, grid size, wavelength and number
// of wavelengths), rows inserted, deleted, cut, copied, pasted and reversed with the operands'
// references kept right. A row is in use once it names a field point; closing the sheet
// removes the rows that never did.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "lens/lens_data.h"
#include "lens/optimisation_services.h"
#include "numeric/memory.h"
#include "optim/opt_blocks.h"
#include "optim/opt_sheet_frame.h"
#include "optim/opt_tables.h"
#include "optim/spot_sets.h"
#include "runtime/command_args.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/service_tables.h"
#include "runtime/text_output.h"
#include "runtime/result_codes.h"
#include "messages/optimisation.h"
#include "messages/optimisation_sheets.h"
#include "defs/optimisation_sheets.h"

namespace {

// The field_point value of a row that names no field point. Being negative, it cannot equal the
// index of a real one.
constexpr int empty_set = -10000;
constexpr int help_topic = 1032;
constexpr int rows_when_empty = 5;

opt_sheet_checkpoint checkpoint{-1494};
// Whole records, kept after the sheet closes so that they can be pasted when it is opened again.
std::vector<spot_set_record> clipboard;

bool in_use(int i) { return spot_set_table[i].field_point != empty_set; }

// Keeps at least one row to type in. spot_set_last is the index of the last set, -1 when there are
// none, and sdsnbr is kept two above it: 1 for an empty table, 2 for one set.
void ensure_one_set()
{
    if (spot_set_last >= 0) return;
    spot_set_last = 0;
    sdsnbr = 2;
    spot_set_reset(0);
}

void print_rows() { spot_sets_rows(); }

// Prints the grid again from the table and renews the evaluation plan, since operands may depend
// on the sets just changed.
int rebuild()
{
    call_if(opt_sheet_service.end_spreadsheet);
    print_rows();
    operand_eval_plan();
    return call_or(opt_sheet_service.end_output_block, 0);
}

// Deletes n sets at first; a set an operand uses refuses the whole deletion before any goes.
int delete_refusal(int first, int n)
{
    // Rows past the last set are ignored, so a selection that reaches beyond the table is not
    // refused for that.
    for (int k = first; k < first + n && k <= spot_set_last; k++)
        if (spot_set_referenced(k)) return msg_spot_set_in_use;
    return 0;
}

int delete_sets(int first, int n)
{
    if (const int r = delete_refusal(first, n); r != 0) return r;
    // The next set moves into the freed index, so the same index is deleted each time: first 1 and
    // n 3 remove the old sets 1, 2 and 3. The second condition stops the loop when the selection
    // runs past the end.
    for (int k = 0; k < n && first <= spot_set_last; k++)
        if (const int r = spot_set_delete(first); r != 0) return r;
    ensure_one_set();
    return 0;
}

int reverse_sets(int first, int n)
{
    const int last = std::min(first + n - 1, spot_set_last);
    // The reversal swaps records without touching the operands' references, so a single set in use
    // refuses it before anything moves.
    for (int k = first; k <= last; k++)
        if (spot_set_referenced(k)) return msg_reverse_spot_sets_used;
    std::reverse(spot_set_table + first, spot_set_table + last + 1);
    return 0;
}

// A whole number that a 16-bit field holds, or false.
bool small_integer(double v, int lo, int* out)
{
    // The limits apply before the fraction is cut off: 2.7 gives 2, but 0.5 fails a lower limit of
    // 1. On failure the output is left unchanged.
    if (!std::isfinite(v) || v < lo || v > 32767) return false;
    *out = static_cast<int>(v);
    return true;
}

// Only a bad field point is reported as an error. A bad value in another cell is ignored and the
// old one stays.
int value_entered(const sheet_event& e)
{
    const int i = e.first_row;
    if (i < 0 || i > spot_set_last) return 0;
    spot_set_record& s = spot_set_table[i];
    const double v = opt_sheet_value(e);
    int n = 0;
    switch (e.item_code & SHEET_ITEM_MASK) {
    case spot_set_cell::field_point:
        // With no field points defined, fptmax is 0 and every entry is refused.
        if (!small_integer(v, 1, &n) || n > fptmax) {
            return fail(msg_spot_set_field_point_range, fptmax);
        }
        // Numbers are typed from 1 and stored from 0, so 3 is kept as 2. This assignment is also
        // what brings an empty row into use.
        s.field_point = static_cast<int16_t>(n - 1);
        break;
    // the other cells are read-only in an empty set
    case spot_set_cell::grid_size:
        if (in_use(i) && std::isfinite(v)) s.grid_size = v;
        break;
    case spot_set_cell::wavelength:
        // The lower limit is -32767, one above the 16-bit minimum, because 1 is subtracted before
        // storing: -32767 becomes -32768, which still fits.
        if (in_use(i) && small_integer(v, -32767, &n)) s.wavelength = static_cast<int16_t>(n - 1);
        break;
    case spot_set_cell::wavelength_count:
        // The count is stored as typed, so the full 16-bit range is accepted here.
        if (in_use(i) && small_integer(v, -32768, &n)) s.wavelength_count = static_cast<int16_t>(n);
        break;
    default: break;
    }
    return 0;
}

void format_cell(sheet_event* e)
{
    const int i = e->first_row;
    if (i < 0 || i > spot_set_last) return;
    const spot_set_record& s = spot_set_table[i];
    char text[64] = "";
    switch (e->item_code & SHEET_ITEM_MASK) {
    case spot_set_cell::field_point:
        // An empty row reads 0, a number that value_entered would refuse as a field point.
        std::snprintf(text, sizeof text, "%d", in_use(i) ? s.field_point + 1 : 0);
        break;
    // The current cell gets four decimals, while the printed grid shows two.
    case spot_set_cell::grid_size: std::snprintf(text, sizeof text, "%.4f", s.grid_size); break;
    case spot_set_cell::wavelength: std::snprintf(text, sizeof text, "%d", s.wavelength + 1); break;
    case spot_set_cell::wavelength_count:
        std::snprintf(text, sizeof text, "%d", s.wavelength_count);
        break;
    default: return;
    }
    opt_sheet_cell_text(e, text);
}

}  // namespace

void spot_sets_rows()
{
    set_sheet_context(-help_topic, msg_spot_set_sheet_title);
    print_message(msg_spot_set_sheet_columns);
    for (int i = 0; i <= spot_set_last; i++) {
        const spot_set_record& s = spot_set_table[i];
        const bool used = in_use(i);
        // Greys the three cells that value_entered ignores until the row has a field point; the
        // field-point cell itself stays open.
        const int ro = used ? 0 : SHEET_GREYED;
        print_text("        | ");
        set_line_attribute(CELL_ROW_RANGE, i);
        print_formatted(" %2d ", i + 1);
        print_text("   | ");
        set_line_attribute(spot_set_cell::field_point, i);
        print_formatted("  %6d", used ? s.field_point + 1 : 0);
        print_text("   | ");
        set_line_attribute(spot_set_cell::grid_size | ro, i);
        print_formatted("%8.2f", s.grid_size);
        print_text("   | ");
        set_line_attribute(spot_set_cell::wavelength | ro, i);
        print_formatted("    %2d", s.wavelength + 1);
        print_text("     | ");
        set_line_attribute(spot_set_cell::wavelength_count | ro, i);
        print_formatted("    %2d", s.wavelength_count);
        print_text("     `|\n");
    }
}

int spot_sets_sheet_cmd()
{
    if (const int r = alloc_opt_tables(opt_table_code::spot_sets); r != 0) return r;
    // The number of sets plus one spare row: three sets have last index 2 and give 4.
    int rows = spot_set_last >= 0 ? spot_set_last + 2 : rows_when_empty;
    if (arg_integer(0, 0) == 1) {
        // All sets are checked before the counters are reset, so a refusal leaves every set in
        // place.
        for (int i = 0; i <= spot_set_last; i++)
            if (spot_set_referenced(i)) {
                return fail(msg_in_use, i + 1);
            }
        // Only the counters are reset here; the fill event then puts in one empty set if it opens
        // the checkpoint.
        spot_set_last = -1;
        sdsnbr = 1;
        rows = rows_when_empty;
    }
    if (const int r = call_or_not_available(opt_sheet_service.begin, "The spot-diagram set sheet",
                                            spot_sets_sheet_callback, rows, 1);
        r != 0)
        return r;
    call_if(opt_sheet_service.set_cursor, spot_set_cell::field_point, 0, 0);
    status_message(msg_spot_set_sheet_status);
    return 0;
}

int spot_sets_sheet_callback(sheet_event* e)
{
    if (!e || !spot_set_table) return 0;
    int first = 0, n = 1;
    switch (e->event_code) {
    case SHEET_FILL:
        if (opt_checkpoint_open(checkpoint)) ensure_one_set();
        flag_set(flag::spot_set_sheet_open);
        opt_block_open(opt_flag::spot_set_block, 's');
        // The flag follows the clipboard, which may still hold rows from an earlier opening of the
        // sheet.
        if (clipboard.empty()) flag_clear(flag::row_clipboard_filled);
        else flag_set(flag::row_clipboard_filled);
        operand_plan_stale = 0;
        call_or(opt_sheet_service.set_columns, 0, 1);
        print_rows();
        return call_or(opt_sheet_service.end_output_block, 0);
    case SHEET_CLOSE_REQUEST: return opt_checkpoint_unchanged(checkpoint);
    case SHEET_CLOSE:
        // Rows that never got a field point are removed before the block is closed.
        spot_sets_purge_empty();
        opt_block_close(opt_close_code::spot_sets, 0);
        if (opt_checkpoint_close(checkpoint, e->sub_code)) flag_clear(flag::spot_set_sheet_open);
        return 0;
    case SHEET_CELL_CURRENT: format_cell(e); return 0;
    case SHEET_VALUE_CHANGED: {
        const int code = e->item_code & SHEET_ITEM_MASK;
        // Other cell codes leave without a redraw. The test relies on field_point being the lowest
        // of the editable cell codes and wavelength_count the highest.
        if (code < spot_set_cell::field_point || code > spot_set_cell::wavelength_count) return 0;
        if (const int r = value_entered(*e); r != 0) return r;
        break;
    }
    case SHEET_COMMAND_LINE: return execute_command_string(e->value.text ? e->value.text : "", 0);
    case opt_sheet_event::insert: {
        opt_sheet_range(*e, &first, &n);
        // A nonzero sub_code inserts after the selection: first 1 and n 2 give index 3 instead of
        // 1. The limit of one past the last set means append.
        const int at = std::min(e->sub_code != 0 ? first + n : first, spot_set_last + 1);
        if (const int r = spot_set_insert(at); r != 0) return r;
        break;
    }
    case opt_sheet_event::copy:
    case opt_sheet_event::cut:
        opt_sheet_range(*e, &first, &n);
        // A cut is checked before the clipboard is overwritten, so a refused one leaves both the
        // earlier copy and the table untouched.
        if (e->event_code == opt_sheet_event::cut)
            if (const int r = delete_refusal(first, n); r != 0) return r;
        // Both ends are limited to one past the last set, so a selection beyond the table copies
        // only the rows that exist.
        clipboard.assign(spot_set_table + std::min(first, spot_set_last + 1),
                         spot_set_table + std::min(first + n, spot_set_last + 1));
        flag_set(flag::row_clipboard_filled);
        if (e->event_code == opt_sheet_event::cut)
            if (const int r = delete_sets(first, n); r != 0) return r;
        break;
    case opt_sheet_event::remove:
        opt_sheet_range(*e, &first, &n);
        if (const int r = delete_sets(first, n); r != 0) return r;
        break;
    case opt_sheet_event::paste:
        if (clipboard.empty()) break;
        for (size_t k = 0; k < clipboard.size(); k++) {
            // Successive copies go to successive indexes, in clipboard order. A start below the
            // table is pulled back to the end, so no gap arises.
            const int at =
                std::min(std::max(e->first_row, 0) + static_cast<int>(k), spot_set_last + 1);
            if (const int r = spot_set_insert(at); r != 0) return r;
            // The inserted row is overwritten with the whole copied record, including its field
            // point.
            spot_set_table[at] = clipboard[k];
        }
        break;
    case opt_sheet_event::reverse:
        opt_sheet_range(*e, &first, &n);
        if (const int r = reverse_sets(first, n); r != 0) return r;
        break;
    default: break;
    }
    // Reached by the cases that break, even when a paste found an empty clipboard; refusals have
    // returned before this point.
    return rebuild();
}

void spot_set_sheet_install()
{
    command_table_install(slot::spot_sets_sheet_cmd, spot_sets_sheet_cmd);
}
