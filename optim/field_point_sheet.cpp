/*
 * Prints the field points as a sheet in a short or a full view and applies the user's edits
 * straight to field_point_table. Sheet events enter at raysets_sheet_callback: a case that breaks
 * ends in rebuild, which reprints the rows and renews the operand plan, while a case that returns
 * leaves the display alone. Operands and spot-diagram sets refer to field points by index, so
 * deleting, reversing or dropping rows first looks for such references and refuses if one is
 * found. Interferogram records hang on raw pointers: a row in the clipboard and a row in the table
 * each need records of their own.
 */
#include "optim/field_point_sheet.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <string>
#include <vector>

#include "lens/global_table.h"
#include "lens/lens_data.h"
#include "lens/optimisation_services.h"
#include "lens/special_data.h"
#include "numeric/memory.h"
#include "optim/ei_data.h"
#include "optim/opt_blocks.h"
#include "optim/opt_sheet_frame.h"
#include "optim/opt_tables.h"
#include "lens/config_select.h"
#include "runtime/arguments.h"
#include "runtime/command_args.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/lists.h"
#include "runtime/messages.h"
#include "runtime/service_tables.h"
#include "runtime/text_output.h"
#include "runtime/value_integer.h"
#include "runtime/result_codes.h"
#include "messages/optimisation.h"
#include "messages/optimisation_sheets.h"
#include "defs/optimisation_sheets.h"
#include "output/sheet_cells.h"

// Registered by address in field_point_sheet_install, so it must keep its type and live as long as
// the program. It returns to 0 only when opt_checkpoint_close reports true.
uint8_t fptssopen = 0;
int field_point_view = 0;
int edited_field_point = 0;

namespace {

constexpr int help_topic = 1034;
// Rows requested for a sheet without points; otherwise the request is fptmax + 3, so 4 points ask
// for 7 rows.
constexpr int rows_when_empty = 5;

// Opened at SHEET_FILL, consulted at SHEET_CLOSE_REQUEST and ended at SHEET_CLOSE; the three must
// share this one object.
opt_sheet_checkpoint checkpoint{-1511};

// Rows cut or copied, each with its own copies of its interferogram records.
std::vector<field_point_record> clipboard;

// Exact equality is enough because the marker is stored, not computed. Entering a y value
// overwrites it, which is what turns a blank row into a field point.
bool blank(int i) { return field_point_table[i].fby == undefined_value; }

// One blank row in an empty table.
void ensure_one_row()
{
    if (fptmax > 0) return;
    fptmax = 1;
    // fptnbr stays one above fptmax, as in drop_all, which leaves 1 and 0.
    fptnbr = 2;
    rayset_row_init(rayset_kind::field_point, 0);
}

// Prints "|" and a number cell of the full view: fixed notation w wide with p decimals when
// it fits, else the exponent form, right-aligned in w characters.
void fixed_cell(int code, int row, int w, int p, double value)
{
    print_text("|");
    set_line_attribute(code, row);
    // Five-wide columns have no exponent form.
    if (w == 5) {
        print_formatted("%5.*f", p, value);
        return;
    }
    const double a = std::fabs(value);
    char fixed[64];
    // A number too long for the buffer is cut to 63 characters, still more than w, so it falls
    // through to the exponent form.
    std::snprintf(fixed, sizeof fixed, "%.*f", p, value);
    // With w = 6 and p = 2, 12.5 prints as " 12.50"; 1234.5 would need the seven characters of
    // "1234.50" and takes the exponent form. So does 0.004, which fixed notation would show as
    // 0.00. Zero is let through separately because it fails the lower bound.
    if ((value == 0.0 || (a >= 0.01 && a <= 1e10)) && static_cast<int>(std::strlen(fixed)) <= w)
        print_formatted("%*s", w, fixed);
    else print_formatted("%*s", w, format_real(value, 3 + (w == 6 ? w - 6 : w - 7), 1));
}

const char* ei_indicator(const field_point_record& p)
{
    // Each result is two characters wide, like the blanks full_row prints for a blank row, so the
    // closing column stays aligned.
    return p.ei_record && p.xi_record ? "EX" : p.ei_record ? " E" : p.xi_record ? " X" : "  ";
}

void short_row(int i)
{
    const field_point_record& p = field_point_table[i];
    // The flag is combined with the cell code; value_entered and format_cell therefore mask
    // item_code with SHEET_ITEM_MASK before comparing it.
    const int ro = blank(i) ? SHEET_GREYED : 0;
    print_blanks(8);
    print_text("| ");
    set_line_attribute(CELL_ROW_RANGE, i);
    print_formatted("%3d ", i + 1);
    print_text(" | ");
    set_line_attribute(fp_cell::configuration | ro, i);
    print_formatted("%3d ", p.configuration);
    print_text(" | ");
    // Not greyed even on a blank row: this is the cell through which such a row is filled in.
    set_line_attribute(fp_cell::fby, i);
    print_real(p.fby);
    print_text(" | ");
    set_line_attribute(fp_cell::fbx | ro, i);
    print_real(p.fbx);
    print_text(" |`");
    print_newline();
}

void full_row(int i)
{
    const field_point_record& p = field_point_table[i];
    const bool b = blank(i);
    const int ro = b ? SHEET_GREYED : 0;
    // the pupil limits do not apply while the rays are aimed by the pupil bounds
    const int pupil_ro = ro | (lens.raim == aim_mode::pupil_bounds ? SHEET_GREYED : 0);
    set_line_attribute(CELL_ROW_RANGE, i);
    print_formatted("%3d", i + 1);
    print_text("|");
    set_line_attribute(fp_cell::configuration | ro, i);
    print_formatted("%2d", p.configuration);
    print_text("|");
    set_line_attribute(fp_cell::field_tag | ro, i);
    print_formatted("%2d", p.field_tag);
    // The blank marker is shown as 0, as format_cell does for the same cell.
    fixed_cell(fp_cell::fby, i, 6, 2, b ? 0.0 : p.fby);
    fixed_cell(fp_cell::fbx | ro, i, 6, 2, p.fbx);
    fixed_cell(fp_cell::fbz | ro, i, 6, 2, p.fbz);
    fixed_cell(fp_cell::fyrf | ro, i, 5, 2, p.fyrf);
    fixed_cell(fp_cell::fxrf | ro, i, 5, 2, p.fxrf);
    fixed_cell(fp_cell::pupil_y_min | pupil_ro, i, 6, 2, p.pupil_y_min);
    fixed_cell(fp_cell::pupil_y_max | pupil_ro, i, 6, 2, p.pupil_y_max);
    fixed_cell(fp_cell::pupil_x_min | pupil_ro, i, 6, 2, p.pupil_x_min);
    fixed_cell(fp_cell::pupil_x_max | pupil_ro, i, 6, 2, p.pupil_x_max);
    fixed_cell(fp_cell::weight | ro, i, 6, 3, p.weight);
    print_text("|");
    if (b) set_line_attribute(CELL_BUTTON | SHEET_GREYED, i), print_blanks(2);
    else
        set_line_attribute(int(CELL_BUTTON) | int(fp_cell::ei_button), i),
            print_text(ei_indicator(p));
    print_text("@\n");
}

void print_rows() { field_point_sheet_rows(field_point_view); }

int rebuild()
{
    // The old sheet output is ended before the rows are printed again, and the output block is
    // closed last, its result being the event's result.
    call_if(opt_sheet_service.end_spreadsheet);
    print_rows();
    operand_eval_plan();
    return call_or(opt_sheet_service.end_output_block, 0);
}

bool referenced_by_operand(int i)
{
    // The table holds 2 * oprmax entries, so oprmax = 3 scans 0 to 5. The field_point of a
    // component counts only when its kind is ray.
    for (int c = 0; component_table && c < 2 * oprmax; c++)
        if (component_table[c].kind == component_kind::ray && component_table[c].field_point == i)
            return true;
    return false;
}

bool referenced_by_spot_set(int i)
{
    // spot_set_last is the index of the last set, not a count, hence the inclusive bound.
    for (int s = 0; spot_set_table && s <= spot_set_last; s++)
        if (spot_set_table[s].field_point == i) return true;
    return false;
}

void free_row_records(field_point_record& p)
{
    // Callers discard the row straight afterwards, by clearing the clipboard or setting fptmax to
    // 0, so the freed pointers are not used again.
    field_point_record_free(p.ei_record);
    field_point_record_free(p.xi_record);
}

// Copies rows first .. first + n - 1 into the clipboard: 0 or the failure of a record copy
// (msg_no_memory; the copy is incomplete).
int copy_rows(int first, int n)
{
    // The former contents go first, so even a copy that fails later has replaced them.
    field_point_clipboard_clear();
    int result = 0;
    for (int k = first; k < first + n && k < fptmax; k++) {
        // This copies the pointers too; they must be replaced before the row is stored, or
        // clipboard and table would both own the same records.
        field_point_record p = field_point_table[k];
        ei_data_record *ei = nullptr, *xi = nullptr;
        const int a = ei_record_copy(p.ei_record, &ei);
        const int b = ei_record_copy(p.xi_record, &xi);
        p.ei_record = ei;
        p.xi_record = xi;
        // Stored even when a record copy failed, so that field_point_clipboard_clear frees
        // whichever record was made.
        clipboard.push_back(p);
        if (a != 0 || b != 0) {
            result = a != 0 ? a : b;  // the copy's own failure (memory)
            break;
        }
    }
    flag_set(fp_sheet_flag::clipboard);
    return result;
}

// Deletes n rows at first. A row that something refers to refuses the whole deletion before
// any row goes, so that a refusal changes nothing.
int delete_refusal(int first, int n)
{
    for (int k = first; k < first + n && k < fptmax; k++) {
        if (referenced_by_spot_set(k)) return msg_field_point_in_spot_set;
        if (referenced_by_operand(k)) return msg_field_point_in_use;
    }
    return 0;
}

int delete_rows(int first, int n)
{
    if (const int r = delete_refusal(first, n); r != 0) return r;
    // Deletes at the same index each time because the later rows move up: first = 2 and n = 3
    // removes the former rows 2, 3 and 4. The bound on fptmax ends the loop when the range reaches
    // past the table.
    for (int k = 0; k < n && first < fptmax; k++)
        if (const int r = opt_rayset_delete(rayset_kind::field_point, first); r != 0) return r;
    ensure_one_row();
    return 0;
}

int paste_rows(int at)
{
    for (size_t k = 0; k < clipboard.size(); k++) {
        // A position past the end becomes an append. With fptmax = 4 and at = 9, two rows go to 4
        // and then 5, as each insertion lengthens the table.
        const int i = std::min(at + static_cast<int>(k), fptmax);
        // A failure here or in a record copy stops the paste without undoing it: rows already
        // inserted stay.
        if (const int r = opt_rayset_insert(rayset_kind::field_point, i); r != 0) return r;
        field_point_record p = clipboard[k];
        // every paste gets records of its own
        const int a = ei_record_copy(clipboard[k].ei_record, &p.ei_record);
        const int b = ei_record_copy(clipboard[k].xi_record, &p.xi_record);
        field_point_table[i] = p;
        if (a != 0 || b != 0) return a != 0 ? a : b;  // the copy's own failure (memory)
    }
    return 0;
}

int reverse_rows(int first, int n)
{
    // Last row of the range, cut to the table: first = 2, n = 4 and fptmax = 5 give 4, so rows 2
    // and 4 change places and row 3 stays.
    const int last = std::min(first + n, fptmax) - 1;
    for (int k = first; k <= last; k++)
        if (referenced_by_spot_set(k)) return msg_reverse_field_points_in_set;
    for (int k = first; k <= last; k++)
        if (referenced_by_operand(k)) return msg_reverse_field_points_used;
    // Whole records are swapped, so the interferogram pointers travel with their rows and need no
    // copying. Indices held elsewhere are not adjusted, which is why referenced rows were refused
    // above.
    std::reverse(field_point_table + first, field_point_table + last + 1);
    return 0;
}

int value_entered(const sheet_event& e)
{
    const int i = e.first_row;
    if (i < 0 || i >= fptmax) return 0;
    field_point_record& p = field_point_table[i];
    const double v = opt_sheet_value(e);
    // An unusable number leaves the row as it was; the callback redraws afterwards, so the cell
    // shows the stored value again.
    if (!std::isfinite(v)) return 0;
    switch (e.item_code & SHEET_ITEM_MASK) {
    case fp_cell::weight:
        if (v >= 0.0) p.weight = v;
        break;
    case fp_cell::fbx: p.fbx = v; break;
    case fp_cell::fby: p.fby = v; break;
    case fp_cell::fbz: p.fbz = v; break;
    case fp_cell::fxrf: p.fxrf = v; break;
    case fp_cell::fyrf: p.fyrf = v; break;
    case fp_cell::pupil_x_min: p.pupil_x_min = v; break;
    case fp_cell::pupil_x_max: p.pupil_x_max = v; break;
    case fp_cell::pupil_y_min: p.pupil_y_min = v; break;
    case fp_cell::pupil_y_max: p.pupil_y_max = v; break;
    case fp_cell::configuration:
        // configuration numbers are capped as the field-point line caps them
        if (v >= 0.0 && v <= config_number_limit) {
            // The fraction is dropped: 2.7 becomes configuration 2. A number above lens.maxcfg
            // then raises that maximum, and the configuration weights must be extended to match.
            p.configuration = static_cast<int>(v);
            if (p.configuration > lens.maxcfg) {
                lens.maxcfg = p.configuration;
                call_if(opt_block_service.ensure_config_weights);
            }
        }
        break;
    case fp_cell::field_tag:
        // The upper limit lies below 2147483647, so the conversion to a 32-bit integer cannot
        // overflow.
        if (v >= 0.0 && v <= 2e9) p.field_tag = static_cast<int>(v);
        break;
    default: break;
    }
    return 0;
}

void format_cell(sheet_event* e)
{
    const int i = e->first_row;
    if (i < 0 || i >= fptmax) return;
    const field_point_record& p = field_point_table[i];
    char text[32];
    auto real = [&](double v) { opt_sheet_cell_text(e, format_real(v, 2, 0)); };
    switch (e->item_code & SHEET_ITEM_MASK) {
    case fp_cell::configuration:
        std::snprintf(text, sizeof text, "%d", p.configuration);
        opt_sheet_cell_text(e, text);
        break;
    case fp_cell::field_tag:
        std::snprintf(text, sizeof text, "%d", p.field_tag);
        opt_sheet_cell_text(e, text);
        break;
    case fp_cell::weight: real(p.weight); break;
    case fp_cell::fbx: real(p.fbx); break;
    case fp_cell::fby: real(blank(i) ? 0.0 : p.fby); break;
    case fp_cell::fbz: real(p.fbz); break;
    case fp_cell::fxrf: real(p.fxrf); break;
    case fp_cell::fyrf: real(p.fyrf); break;
    case fp_cell::pupil_x_min: real(p.pupil_x_min); break;
    case fp_cell::pupil_x_max: real(p.pupil_x_max); break;
    case fp_cell::pupil_y_min: real(p.pupil_y_min); break;
    case fp_cell::pupil_y_max: real(p.pupil_y_max); break;
    default: break;
    }
}

// The symbol whose list offers the EI and XI editors.
int choice_symbol()
{
    for (int n = 2; n < symbol_count(); ++n)
        if (const char* s = symbol_name(n); s && std::strcmp(s, "ei_xi_choice") == 0) return n;
    return -1;
}

int open_editor(int row)
{
    // Set before the prompt, because interferogram_choice_list reads it to mark which data the
    // point already has.
    edited_field_point = row;
    const int symbol = choice_symbol();
    if (symbol < 0) return not_available("The interferogram editors");
    value_record answer{};
    char text[ARGUMENT_TEXT_SIZE] = "";
    if (const int r = prompt_argument(symbol, answer, text); r != 0) return r;
    // 0 chooses the entrance editor and other values the exit editor, in the order of the choice
    // list's two entries.
    const bool exit = (value_integer(answer)) != 0;
    if (const int r =
            call_or_not_available(opt_sheet_service.begin, "The interferogram editors",
                                  exit ? xi_data_sheet_callback : ei_data_sheet_callback, 10, 0);
        r != 0)
        return r;
    status_message(exit ? msg_xi_status : msg_ei_status);
    call_if(opt_sheet_service.set_flag);
    return 0;
}

// Every field point is dropped; refused while operands or spot-diagram sets use one.
int drop_all()
{
    // Both reference scans finish before anything is freed, so a refusal leaves the table whole.
    // Messages count from 1: field point 0 is reported as 1.
    for (int c = 0; component_table && c < 2 * oprmax; c++) {
        const operand_component& o = component_table[c];
        if (o.kind == component_kind::ray && o.field_point >= 0 && o.field_point < fptmax) {
            return fail(msg_uses_point, o.field_point + 1);
        }
    }
    for (int s = 0; spot_set_table && s <= spot_set_last; s++)
        if (spot_set_table[s].field_point >= 0 && spot_set_table[s].field_point < fptmax) {
            return fail(msg_set_uses_point, s + 1);
        }
    // Must precede the reset of fptmax, which bounds this loop.
    for (int i = 0; i < fptmax; i++) free_row_records(field_point_table[i]);
    fptmax = 0;
    fptnbr = 1;
    return 0;
}

}  // namespace

int field_point_clipboard_size() { return static_cast<int>(clipboard.size()); }

void field_point_clipboard_clear()
{
    // The rows hold raw pointers, so clearing the vector alone would leak their records.
    for (field_point_record& p : clipboard) free_row_records(p);
    clipboard.clear();
}

void field_point_sheet_rows(int view)
{
    print_message(msg_view);
    print_choice_item(fp_cell::view, 0, view == 0, msg_short);
    print_blanks(2);
    print_choice_item(fp_cell::view, 1, view == 1, msg_field_point_sheet_full);
    print_text("@\n");
    set_sheet_context(-help_topic, msg_field_point_sheet_title);
    print_message(view == 0 ? msg_short_head : msg_full_head);
    for (int i = 0; i < fptmax; i++) {
        if (view == 0) short_row(i);
        else full_row(i);
    }
}

int raysets_sheet_cmd()
{
    // Comes first because drop_all and the callback work on these tables; without
    // field_point_table the callback ignores its events.
    if (const int r = alloc_opt_tables(opt_table_code::rays_and_field_points); r != 0) return r;
    int rows = fptmax > 0 ? fptmax + 3 : rows_when_empty;
    if (arg_integer(0, 0) == 1) {
        if (const int r = drop_all(); r != 0) return r;
        // The count above was taken before the points were dropped.
        rows = rows_when_empty;
    }
    if (const int r = call_or_not_available(opt_sheet_service.begin, "The field-point sheet",
                                            raysets_sheet_callback, rows, 1);
        r != 0)
        return r;
    call_if(opt_sheet_service.set_cursor, fp_cell::fby, 0, 0);
    status_message(msg_field_point_sheet_status);
    return 0;
}

int raysets_sheet_callback(sheet_event* e)
{
    if (!e || !field_point_table) return 0;
    int first = 0, n = 1;
    switch (e->event_code) {
    case SHEET_FILL:
        if (opt_checkpoint_open(checkpoint)) ensure_one_row();
        fptssopen = 1;
        flag_set(fp_sheet_flag::open);
        opt_block_open(fp_sheet_flag::ray_set_entry, 'r');
        // The clipboard outlives the sheet, so its flag is matched to the actual contents at each
        // fill.
        if (clipboard.empty()) flag_clear(fp_sheet_flag::clipboard);
        else flag_set(fp_sheet_flag::clipboard);
        operand_plan_stale = 0;
        call_or(opt_sheet_service.set_columns, 0, 2);
        print_rows();
        return call_or(opt_sheet_service.end_output_block, 0);
    case SHEET_CLOSE_REQUEST: return opt_checkpoint_unchanged(checkpoint);
    case SHEET_CLOSE: {
        // Done first, so that closing the block and the checkpoint sees the table after the purge.
        field_points_purge_undefined();
        opt_block_close(opt_close_code::ray_sets, 0);
        if (opt_checkpoint_close(checkpoint, e->sub_code)) {
            flag_clear(fp_sheet_flag::open);
            fptssopen = 0;
        }
        return 0;
    }
    case SHEET_CELL_CURRENT: format_cell(e); return 0;
    case SHEET_VALUE_CHANGED: value_entered(*e); break;
    case SHEET_HAND_BACK: {
        const int code = e->item_code & SHEET_ITEM_MASK;
        if (code == fp_cell::view) {
            // The choice arrives either as an integer value or in the row field; anything but 1
            // selects the short view.
            field_point_view = (e->value_kind == VALUE_INT ? e->value.i : e->first_row) == 1;
            break;
        }
        if (code == fp_cell::ei_button && e->first_row >= 0 && e->first_row < fptmax &&
            !blank(e->first_row))
            return open_editor(e->first_row);
        break;
    }
    case opt_sheet_event::insert: {
        opt_sheet_range(*e, &first, &n);
        // A non-zero sub_code inserts after the range: first = 2 and n = 2 give row 4, limited to
        // the end of the table.
        const int at = std::min(e->sub_code != 0 ? first + n : first, fptmax);
        if (const int r = opt_rayset_insert(rayset_kind::field_point, at); r != 0) return r;
        break;
    }
    case opt_sheet_event::copy:
    case opt_sheet_event::cut: {
        opt_sheet_range(*e, &first, &n);
        // Checked before copy_rows, which empties the clipboard: a refused cut thus keeps what was
        // copied earlier.
        if (e->event_code == opt_sheet_event::cut)
            if (const int d = delete_refusal(first, n); d != 0) return d;
        const int r = copy_rows(first, n);
        if (r != 0) return r;  // a cut whose copy failed deletes nothing
        if (e->event_code == opt_sheet_event::copy) break;
        if (const int d = delete_rows(first, n); d != 0) return d;
        break;
    }
    case opt_sheet_event::remove:
        opt_sheet_range(*e, &first, &n);
        if (const int d = delete_rows(first, n); d != 0) return d;
        break;
    case opt_sheet_event::paste:
        if (clipboard.empty()) return 0;
        if (const int r = paste_rows(std::max(e->first_row, 0)); r != 0) return r;
        break;
    case opt_sheet_event::reverse:
        opt_sheet_range(*e, &first, &n);
        if (const int r = reverse_rows(first, n); r != 0) return r;
        break;
    case SHEET_COMMAND_LINE: return execute_command_string(e->value.text ? e->value.text : "", 0);
    default: break;
    }
    return rebuild();
}

int interferogram_choice_list()
{
    // a provider may leave the arrays changed: the list is read afresh
    current_list = -1;
    list_select(list_find("interferogram_sides", 0));
    // Static because list_item_names keeps pointers into these strings after the return.
    static std::string labels[2];
    const bool valid = field_point_table && edited_field_point >= 0 && edited_field_point < fptmax;
    for (int k = 0; k < 2 && k < current_list_count && k < int(list_item_names.size()); k++) {
        if (!list_item_names[k]) continue;
        labels[k] = list_item_names[k];
        const bool has = valid && ei_record_of(edited_field_point, k == 1) != nullptr;
        // The sixth character of the label carries the mark, so shorter labels are left unmarked.
        if (labels[k].size() >= 6) labels[k][5] = has ? '*' : '~';
        // Taken after the label's last change, since assigning to the string may move its text.
        list_item_names[k] = labels[k].c_str();
    }
    return 0;
}

void field_point_sheet_install()
{
    command_table_install(slot::raysets_sheet_cmd, raysets_sheet_cmd);
    command_table_install(slot::interferogram_choice_list, interferogram_choice_list);
    // Passing the address lets the built-in variable follow the flag without further calls.
    globaldata_set_address(gv_fptssopen, &fptssopen);
}
