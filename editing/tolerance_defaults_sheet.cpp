// The sheet of the default tolerance block: the x/y coupling, the angle unit, the threshold
// of engine 2 and the twelve rows of limits with their distributions. A row stays in order
// after every edit: minimum below maximum, the step within the range, the references in
// order.
#include <cmath>
#include <cstdio>

#include "editing/lens_sheet.h"
#include "editing/tolerance_sheets.h"
#include "lens/condition_records.h"
#include "lens/lens_data.h"
#include "lens/lens_file_services.h"
#include "lens/tolerance_services.h"
#include "numeric/memory.h"
#include "output/sheet_cells.h"
#include "runtime/column_number.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/result_codes.h"
#include "runtime/service_tables.h"
#include "runtime/text_output.h"
#include "tolerance/data/default_block.h"
#include "tolerance/data/default_block_table.h"
#include "messages/tolerance.h"

namespace {

// Shows the default tolerance block as a sheet and writes edits straight into
// lens.tol_default_block. The command makes sure the block exists and opens the window; the
// callback then fills the sheet, supplies the text of the current cell, and stores typed values or
// prompted choices. Cell numbers tie the two directions together: the fill attaches them to the
// printed text, and the events bring them back to be turned into rows. Stored edits and successful
// typed commands end in a refill, so the sheet shows what was really kept.
constexpr int help_defaults_sheet = 1064;
constexpr int sheet_rows = 18;

// Cells: the five values of row r are 759 + r (the row commands), columns 0..4; its
// distribution is 771 + r (the distribution commands), column 10.
constexpr int first_value_cell = 759;
// The twelve rows take cells 759 to 770, so the two ranges meet without overlapping: 762 is the
// limits of row 3, 774 its distribution.
constexpr int first_distribution_cell = 771;

// Values other than 1 and 2 read as uniform, in line with choose, which stores 0 for an answer out
// of range.
int distribution_message(int flag)
{
    return flag == 2 ? msg_limits : flag == 1 ? msg_gaussian : msg_uniform;
}

int unit_message(int ttun)
{
    switch (ttun) {
    case 1: return msg_3527;
    case 2: return msg_3528;
    case 3: return msg_3529;
    default: return msg_3530;
    }
}

// For rows st and ct the decimals depend on the angle unit, so a change of unit shows only after a
// refill.
int row_digits(int r)
{
    if (r == tol_default_row::sp || r == tol_default_row::ir) return 2;
    if (r == tol_default_row::st || r == tol_default_row::ct)
        return lens.ttun == 2 || lens.ttun == 3 ? 2 : 4;
    return 4;
}

// Gives -1 for a cell outside the limits, which callers must test before indexing the rows.
int value_row(int cell)
{
    const int r = cell - first_value_cell;
    return r >= 0 && r < tol_default_row::count ? r : -1;
}

int distribution_row(int cell)
{
    const int r = cell - first_distribution_cell;
    return r >= 0 && r < tol_default_row::count ? r : -1;
}

void mark_stale_iq() { lens.tolerance_change_marks[tol_stale::iq] = 1; }

// Event 4: the choice of a cell. A cancelled prompt changes nothing.
void choose(const sheet_event& e, tol_default_block_record& b, int cell)
{
    // For a limit cell first_row carries the column, the second number given to set_line_attribute
    // in the fill.
    const int column = e.first_row;
    if (const int r = distribution_row(cell); r >= 0) {
        int answer = 0;
        // The prompt is handed the built-in distribution of the row, not the one now stored.
        if (tol_sheet_prompt_int(tol_prompt::distribution, tol_builtin_rows[r].distribution,
                                 &answer) != 0)
            return;
        b.rows[r].distribution = answer >= 0 && answer <= 2 ? static_cast<uint8_t>(answer) : 0;
        mark_stale_iq();
    } else if (cell == tol_cell::txyc) {
        lens.txyc = e.value_kind == VALUE_INT && e.value.i != 0 ? 1 : 0;
    } else if (cell == tol_cell::angle_unit) {
        // The old unit is kept because the stored angles are still in it when
        // tol_defaults_convert_angles runs.
        const int previous = lens.ttun;
        int answer = 0;
        if (tol_sheet_prompt_int(tol_prompt::angle_unit, lens.ttun, &answer) != 0) return;
        lens.ttun = answer >= 0 && answer <= 3 ? answer : 0;
        if (lens.ttun != previous && lens.tol_default_block) tol_defaults_convert_angles(previous);
        mark_stale_iq();
    } else if (const int r = value_row(cell); r >= 0 && column >= 0 && column < 5) {
        int answer = 0;
        // Only the answer 1 puts the built-in number back, and only in the chosen cell.
        if (tol_sheet_prompt_int(tol_prompt::builtin_value, 0, &answer) != 0 || answer != 1) return;
        b.rows[r].limits[column] = tol_default_cell_builtin(r, column);
        mark_stale_iq();
    }
}

}  // namespace

int tol_defaults_sheet_cmd()
{
    // The block must exist before the window opens, since the fill prints nothing without it.
    if (const int r = tol_default_block_init(); r != 0) return r;
    if (!lens_sheet_service.begin) return not_available("the spreadsheet window");
    const int r = lens_sheet_service.begin(tol_defaults_sheet_callback, sheet_rows, 0);
    if (r == 0) status_message(msg_tolerance_defaults_sheet_status);
    return r;
}

void tol_defaults_sheet_fill()
{
    const tol_default_block_record* b = lens.tol_default_block;
    if (!b) return;
    set_sheet_context(-help_defaults_sheet, msg_tolerance_defaults_sheet_title);
    print_message(msg_txyc);
    // Both choices share one cell; the value 0 or 1 of the chosen item comes back in the event and
    // becomes lens.txyc.
    print_choice_item(tol_cell::txyc, 0, !lens.txyc, msg_txyc_off);
    print_blanks(2);
    print_choice_item(tol_cell::txyc, 1, lens.txyc != 0, msg_txyc_on);
    print_text("@\n");
    print_message(msg_angle_unit);
    // The attribute is set ahead of the text it applies to. The callback strips the CELL_BUTTON
    // part again with SHEET_ITEM_MASK.
    set_line_attribute(CELL_BUTTON + int(tol_cell::angle_unit), 0);
    print_message(unit_message(lens.ttun));
    print_text("@\n");
    print_message(msg_toth);
    set_line_attribute(tol_cell::toth, 0);
    print_real(b->toth);
    print_text("@\n");
    print_text("`");
    print_blanks(78);
    print_text("`\n");
    print_message(msg_rows_heading);
    for (int r = 0; r < tol_default_row::count; ++r) {
        // Row labels count downwards: row 3 uses msg_first_row_label - 3, so these message numbers
        // must stay consecutive and in row order.
        print_message(msg_first_row_label - r);
        for (int i = 0; i < 5; ++i) {
            // Row 2, column 3 becomes cell 761 with column 3.
            set_line_attribute(CELL_CLICK_NUMBER + first_value_cell + r, i);
            print_column_number(b->rows[r].limits[i], 7, row_digits(r), 1);
            print_text(" | ");
        }
        set_line_attribute(CELL_BUTTON + first_distribution_cell + r, 10);
        print_message(distribution_message(b->rows[r].distribution));
        print_text(" |`\n");
    }
}

int tol_defaults_sheet_callback(sheet_event* event)
{
    sheet_event& e = *event;
    const int cell = e.item_code & SHEET_ITEM_MASK;
    // This is read before SHEET_FILL can create the block, so it may be null, and the cases using
    // it test for that.
    tol_default_block_record* b = lens.tol_default_block;
    switch (e.event_code) {
    case SHEET_FILL:
        // A sheet that was only covered keeps its first snapshot. The snapshot comes before the
        // block is initialised.
        if (!tol_sheets.defaults_kept)
            call_if(lens_file_service.snapshot_save, msg_tolerance_defaults_sheet);
        if (const int r = tol_default_block_init(); r != 0) return r;
        flag_set(flag::settings_sheet_checkpoint);
        call_if(lens_sheet_service.set_columns, 5);
        tol_defaults_sheet_fill();
        return sheet_end_fill();
    case SHEET_CLOSE_REQUEST:
        return call_or(lens_file_service.snapshot_unchanged, 1, msg_tolerance_defaults_sheet);
    case SHEET_CLOSE:
        tol_sheets.defaults_kept = e.sub_code == SHEET_COVERED;
        if (!tol_sheets.defaults_kept) {
            call_if(lens_file_service.snapshot_restore, msg_tolerance_defaults_sheet,
                    e.sub_code == SHEET_CLOSE_ABANDONED ? 1 : 0);
            flag_clear(flag::settings_sheet_checkpoint);
        }
        return 0;
    case SHEET_CELL_CURRENT: {
        char* out = sheet_event_text(event);
        if (!out || !b) return 0;
        if (const int r = value_row(cell); r >= 0 && e.first_row >= 0 && e.first_row < 5)
            std::snprintf(out, SHEET_TEXT_MAX + 1, "%s",
                          format_real(b->rows[r].limits[e.first_row], 2, 0));
        else if (cell == tol_cell::toth)
            std::snprintf(out, SHEET_TEXT_MAX + 1, "%s", format_real(b->toth, 2, 0));
        return 0;
    }
    case SHEET_VALUE_CHANGED: {
        if (!b) return 0;
        // The sign is dropped, so a typed -0.05 is stored as 0.05.
        const double v = std::fabs(e.value_kind == VALUE_INT ? e.value.i : e.value.d);
        if (cell == tol_cell::toth) {
            b->toth = v;
        } else if (const int r = value_row(cell); r >= 0 && e.first_row >= 0 && e.first_row < 5) {
            b->rows[r].limits[e.first_row] = v;
            // The whole row is put in order after the store, since one new limit can conflict with
            // the other columns.
            tol_default_row_order(b->rows[r].limits);
        } else {
            return 0;
        }
        mark_stale_iq();
        break;
    }
    case SHEET_HAND_BACK:
        if (!b) return 0;
        choose(e, *b, cell);
        break;
    case SHEET_COMMAND_LINE:
        // A failed command returns its code and leaves the sheet without a refill.
        if (const int r = execute_command_string(e.value.text, 0); r != 0) return r;
        break;
    default: return 0;
    }
    // Reached after a stored value, a choice or a successful typed command; a cancelled prompt
    // comes here too.
    flag_clear(flag::spot_diagram_valid);
    return tol_sheet_refill(tol_defaults_sheet_fill);
}
