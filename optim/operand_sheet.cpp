/*
 * Shows the operand list as a spreadsheet and applies the edits to operand_table and
 * component_table, where operand i owns components 2i and 2i + 1. The command allocates the tables
 * and begins the sheet with operand_defs_sheet_callback, which brings the marks in defined back in
 * step with the table, hands the event to its handler and prints the rows again after an edit.
 * Opening takes a checkpoint before the first change, and closing passes it to the shared
 * list-sheet code. While the sheet is open, rows are inserted and deleted through the local
 * wrappers, which move the marks along with the rows.
 */
#include "optim/operand_sheet.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lens/optimisation_services.h"
#include "optim/operand_language.h"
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
#include "defs/optimisation_list_sheets.h"
#include "messages/operand_edit.h"
#include "messages/optimisation_list_sheets.h"

namespace {

constexpr int help_topic = 1035;
constexpr const char* modes_list = "operand_modes";

opt_sheet_checkpoint checkpoint{operand_defs_checkpoint};

// One mark per operand: 1 when the row holds a parsed definition.
std::vector<uint8_t> defined;

// The rows of the last copy or cut: the records, their components (aux_record null: each
// pasted component gets a record of its own), and the index the first row had.
struct operand_rows {
    std::vector<operand_record> records;
    // Two to a record: components[2k] and components[2k + 1] belong to records[k].
    std::vector<operand_component> components;
    int first = 0;
};
// Lives outside the sheet's open and close, so rows copied in one session can still be pasted in
// the next.
operand_rows clipboard;

bool is_marker(const operand_component& c)
{
    return c.kind == component_kind::group_start || c.kind == component_kind::group_end;
}

// A command typed into the sheet may have changed the operand count: the marks follow the
// table again, a row counting as defined when it has a first component.
void sync_marks()
{
    // Only the count is compared: while it agrees with the table the marks stay as the edits left
    // them, even for a row whose first component is empty.
    if (defined.size() == static_cast<size_t>(oprmax)) return;
    defined.assign(static_cast<size_t>(oprmax), 0);
    for (int i = 0; i < oprmax; i++)
        defined[static_cast<size_t>(i)] = component_table[2 * i].kind != component_kind::empty;
}

// The mark goes in only after the table accepted the row; a refused insert leaves defined with one
// entry per operand, as the other methods index it by row.
int insert_operand(int i)
{
    const int r = operand_insert(i);
    if (r == 0) defined.insert(defined.begin() + i, 0);
    return r;
}

int delete_operand(int i)
{
    const int r = operand_delete(i);
    if (r == 0) defined.erase(defined.begin() + i);
    return r;
}

// Gives the event's rows as an inclusive range cut to the table: with 5 operands, a start of 3 and
// a count of 4, last is min(6, 4) = 4. An empty table gives 0 to -1, over which the callers' loops
// run zero times.
void event_rows(const sheet_event& e, int* first, int* last)
{
    // an empty table (a typed command may have emptied it) gives an empty range
    if (oprmax <= 0) {
        *first = 0;
        *last = -1;
        return;
    }
    int count = 0;
    opt_sheet_range(e, first, &count);
    *first = std::min(*first, oprmax - 1);
    *last = std::min(*first + count - 1, oprmax - 1);
}

int refill() { return opt_sheet_refill(operand_defs_sheet_rows); }

// The table pointer is tested first because the sheet can get events while no component table is
// allocated.
bool valid_row(int i) { return component_table && i >= 0 && i < oprmax; }

int format_cell(sheet_event* e)
{
    const int i = e->first_row;
    if (!valid_row(i)) return 0;
    const operand_record& o = operand_table[i];
    switch (e->item_code & SHEET_ITEM_MASK) {
    case operand_cell::weight: opt_sheet_cell_text(e, format_real(o.weight, 2, 0)); break;
    case operand_cell::constraint_value:
        opt_sheet_cell_text(e, format_real(o.constraint_value, 2, 0));
        break;
    case operand_cell::name: opt_sheet_cell_text(e, o.name); break;
    case operand_cell::definition:
        // The string operand_def_text returns is a temporary that lives until this call ends, so
        // its characters may be used inside the call but not kept by pointer.
        opt_sheet_cell_text(e, defined[static_cast<size_t>(i)] ? operand_def_text(i).c_str() : "");
        break;
    default: break;
    }
    return 0;
}

// Empty text clears both components and takes the definition mark away, but the row itself stays
// until operands_purge_undefined removes it. Other text is parsed into scratch components first,
// so a parse error returns with the row's old definition, mark and active byte untouched.
int definition_entered(int i, const char* text)
{
    operand_component& a = component_table[2 * i];
    operand_component& b = component_table[2 * i + 1];
    if (!text || !*text) {
        operand_component_clear(a);
        operand_component_clear(b);
        defined[static_cast<size_t>(i)] = 0;
        operand_table[i].active = 0;
        return 0;
    }
    operand_component x{}, y{};
    x.aux_record = y.aux_record = nullptr;
    const int r = parse_operand_def(i, x, y, text);
    if (r != 0) return r;
    // The second component must read as empty and both operators as zero here, whatever the parser
    // left in them; the weight cell of such a row is then shown greyed.
    if (is_marker(x)) {
        // a group marker has no second term and no weight of its own
        x.op = y.op = 0;
        y.kind = component_kind::empty;
        operand_table[i].weight = 0.0;
    }
    operand_component_copy(x, a);
    operand_component_copy(y, b);
    defined[static_cast<size_t>(i)] = 1;
    operand_table[i].active = 1;
    operand_plan_valid = 0;
    return 0;
}

int value_entered(const sheet_event& e)
{
    const int i = e.first_row;
    if (!valid_row(i)) return 0;
    operand_record& o = operand_table[i];
    // An event without text counts as empty text, which blanks the name, or clears the row when it
    // comes from the definition cell.
    const char* text = e.value_kind == VALUE_TEXT && e.value.text ? e.value.text : "";
    switch (e.item_code & SHEET_ITEM_MASK) {
    case operand_cell::weight: {
        const double w = opt_sheet_value(e);
        int r = 0;
        // A negative weight is refused and the old one kept; zero is accepted.
        if (w < 0.0) r = msg_negative_weight;
        else o.weight = w;
        // Runs after the assignment, so a weight typed on a group marker is put back to 0 without
        // an error.
        if (is_marker(component_table[2 * i])) o.weight = 0.0;
        return r;
    }
    case operand_cell::constraint_value: o.constraint_value = opt_sheet_value(e); return 0;
    case operand_cell::name:
        if (std::strlen(text) > static_cast<size_t>(operand_sheet_name_max))
            return msg_operand_name_too_long;
        std::snprintf(o.name, sizeof o.name, "%s", text);
        return 0;
    case operand_cell::definition: return definition_entered(i, text);
    default: return 0;
    }
}

// The component range is the record range doubled: rows 2 to 3 take components 4 up to but not
// including 2 * 3 + 2 = 8. With an empty table both ranges are empty and the clipboard ends up
// empty too.
void copy_rows(const sheet_event& e)
{
    int first = 0, last = 0;
    event_rows(e, &first, &last);
    clipboard = operand_rows{};
    clipboard.first = first;
    clipboard.records.assign(operand_table + first, operand_table + last + 1);
    clipboard.components.assign(component_table + 2 * first, component_table + 2 * last + 2);
    for (operand_component& c : clipboard.components) c.aux_record = nullptr;
    flag_set(opt_list_flag::clipboard);
}

// Deletes the rows of the event from the last to the first; the last operand left is emptied.
int delete_rows(const sheet_event& e)
{
    int first = 0, last = 0;
    event_rows(e, &first, &last);
    // Going downwards keeps the indices still to be visited valid, since a delete moves only the
    // rows after it. Removing all of 3 rows deletes 2 and 1, then resets row 0, so the sheet keeps
    // one row to type in.
    for (int i = last; i >= first; i--) {
        if (oprmax <= 1) {
            operand_row_reset(i);
            continue;
        }
        const int r = delete_operand(i);
        // A refused delete ends the loop; the rows after this one are already gone by then.
        if (r != 0) return r;
    }
    return 0;
}

// The operand a pasted reference names when the rows land at `at`: a reference into the
// copied rows follows them, one to an operand before them stays; -1 when it would not name
// an operand before its own row.
int pasted_reference(const operand_component& c, int row, int at)
{
    const int n = static_cast<int>(clipboard.records.size());
    const int j = c.subcode;
    int to = -1;
    // With rows 3 and 4 copied (first = 3, n = 2) and pasted at 6, a reference to 3 becomes 6.
    // From the second pasted row, which lands at 7, that is allowed; from the first, at 6, it
    // would name its own row and gives -1. A reference past the copied rows leaves to at -1.
    if (j >= clipboard.first && j < clipboard.first + n) to = at + (j - clipboard.first);
    else if (j < clipboard.first && j < at) to = j;
    return to >= 0 && to < at + row ? to : -1;
}

// Inserts the clipboard rows one after another from the event's row; a row number equal to oprmax
// appends them. The clipboard is left unchanged, so the same rows can be pasted again.
int paste_rows(const sheet_event& e)
{
    const int at = std::clamp(e.first_row, 0, oprmax);
    const int n = static_cast<int>(clipboard.records.size());
    // every reference is checked before anything moves
    for (int k = 0; k < 2 * n; k++) {
        const operand_component& c = clipboard.components[static_cast<size_t>(k)];
        // k / 2 is the copied row that component k belongs to.
        if (c.kind == component_kind::reference && pasted_reference(c, k / 2, at) < 0)
            return msg_paste_reference;
    }
    for (int k = 0; k < n; k++) {
        const int i = at + k;
        const int r = insert_operand(i);
        if (r != 0) return r;
        operand_table[i] = clipboard.records[static_cast<size_t>(k)];
        for (int h = 0; h < 2; h++) {
            // A copy by value: the reference is renumbered for this landing place only, and the
            // clipboard keeps the numbers that pasted_reference measures against clipboard.first.
            operand_component c = clipboard.components[static_cast<size_t>(2 * k + h)];
            if (c.kind == component_kind::reference) c.subcode = pasted_reference(c, k, at);
            operand_component_copy(c, component_table[2 * i + h]);
        }
        defined[static_cast<size_t>(i)] = component_table[2 * i].kind != component_kind::empty;
    }
    operand_plan_valid = 0;
    return 0;
}

// Refuses the whole request before any swap if the rows contain a reference or a group marker, or
// if an operand elsewhere refers to one of them. A reference must name an earlier operand, and
// mirrored rows would break that order or leave the number naming another operand.
int reverse_rows(const sheet_event& e)
{
    int first = 0, last = 0;
    event_rows(e, &first, &last);
    if (last <= first) return 0;
    for (int c = 2 * first; c <= 2 * last + 1; c++)
        if (component_table[c].kind == component_kind::reference) return msg_reverse_refers;
    for (int c = 2 * first; c <= 2 * last + 1; c++)
        if (is_marker(component_table[c])) return msg_reverse_moves_group;
    // Looks through the whole table; the rows of the range have already been found to hold no
    // reference, so a hit here comes from outside it.
    for (int c = 0; c < 2 * oprmax; c++) {
        const operand_component& x = component_table[c];
        if (x.kind == component_kind::reference && x.subcode >= first && x.subcode <= last)
            return msg_reverse_referred;
    }
    // Swaps from both ends towards the middle: for rows 2 to 5, 2 with 5 and then 3 with 4. First
    // components change places with first, second with second, so the two terms of an operand keep
    // their order, and the marks travel with them.
    for (int a = first, b = last; a < b; a++, b--) {
        std::swap(operand_table[a], operand_table[b]);
        std::swap(component_table[2 * a], component_table[2 * b]);
        std::swap(component_table[2 * a + 1], component_table[2 * b + 1]);
        std::swap(defined[static_cast<size_t>(a)], defined[static_cast<size_t>(b)]);
    }
    operand_plan_valid = 0;
    return 0;
}

const opt_list_sheet sheet{
    opt_list_flag::operand_defs_open, opt_flag::operand_block, 'o', opt_close_code::operands, 1,
    operand_defs_sheet_rows,          operands_purge_undefined};

int open_sheet()
{
    // Taken before the starting row is inserted, so that the checkpoint comes ahead of any change
    // made by the sheet.
    opt_checkpoint_open(checkpoint);
    sync_marks();
    if (oprmax == 0) {
        insert_operand(0);
        oprnbr = 2;
        operand_row_reset(0);
    }
    // the evaluation plan is built again for the new definitions
    operand_plan_valid = 0;
    return opt_list_sheet_fill(sheet, !clipboard.records.empty());
}

int close_sheet(int close_code)
{
    opt_list_sheet_close(sheet, checkpoint, close_code);
    return 0;
}

// The labels of the two modes.
struct mode_labels {
    std::string minimise, constraint;
};

// Returns copies of the labels, since the caller selects another list straight afterwards.
mode_labels modes()
{
    list_select(list_find(modes_list, 0));
    return {list_label_of_value(0), list_label_of_value(1)};
}

}  // namespace

void operand_row_reset(int n)
{
    operand_record& o = operand_table[n];
    o.name[0] = '\0';
    o.mode = 0;
    o.weight = 1.0;
    o.constraint_value = 0.0;
    o.residual = o.previous_residual = 0.0;
    o.active = 0;
    operand_component_clear(component_table[2 * n]);
    operand_component_clear(component_table[2 * n + 1]);
    // The size test allows for a row that has no mark yet, as this can be called from outside the
    // sheet's own methods.
    if (static_cast<size_t>(n) < defined.size()) defined[static_cast<size_t>(n)] = 0;
}

int operands_purge_undefined()
{
    if (!component_table) return 0;
    sync_marks();
    const int before = oprmax;
    // i stays put after a delete, because the next operand has moved into its place.
    for (int i = 0; i < oprmax;) {
        if (defined[static_cast<size_t>(i)]) {
            i++;
            continue;
        }
        // an operand that refers to a removed one goes too, when the walk reaches it
        for (int c = 2 * i + 2; c < 2 * oprmax; c++) {
            operand_component& x = component_table[c];
            if (x.kind != component_kind::reference || x.subcode != i) continue;
            operand_component_clear(x);
            defined[static_cast<size_t>(c / 2)] = 0;
            operand_table[c / 2].active = 0;
        }
        // A failed delete ends the walk, as retrying the same i would never finish; the count
        // returned then covers the operands removed so far.
        if (delete_operand(i) != 0) break;
    }
    return before - oprmax;
}

size_t operand_def_string(int n, char* buffer, size_t size)
{
    // Also keeps size - 1 below from wrapping around when size is 0.
    if (!buffer || size == 0) return 0;
    select_operand_keywords();
    const std::string text = operand_def_text(n);
    std::snprintf(buffer, size, "%s", text.c_str());
    // The length of what was stored, not of the full text: 20 characters into a buffer of 8 give
    // 7.
    return std::min(text.size(), size - 1);
}

void operand_defs_sheet_rows()
{
    set_sheet_context(help_topic, msg_operand_sheet_title);
    const mode_labels labels = modes();
    // Must follow modes(), which selects the list of mode labels; the definition texts printed
    // below need the keywords selected.
    select_operand_keywords();
    print_message(msg_operand_sheet_header);
    for (int i = 0; component_table && i < oprmax; i++) {
        const operand_record& o = operand_table[i];
        const int first_kind = component_table[2 * i].kind;
        set_line_attribute(CELL_ROW_RANGE, i);
        print_formatted("%5d", i + 1);
        print_formatted("|");
        set_line_attribute(CELL_BUTTON, i);
        print_formatted("%3s", (o.mode == 0 ? labels.minimise : labels.constraint).c_str());
        // The fourth column depends on the mode: a minimised operand shows its weight, a
        // constraint its value, and a constraint value of zero is left as a greyed blank cell.
        if (o.mode == 0) {
            const int ro =
                first_kind == component_kind::group_start || first_kind == component_kind::group_end
                    ? SHEET_GREYED
                    : 0;
            variable_number_cell(operand_cell::weight | ro, i, o.weight);
        } else if (o.constraint_value == 0.0) {
            print_formatted("|");
            set_line_attribute(SHEET_GREYED, i);
            print_blanks(11);
        } else {
            variable_number_cell(operand_cell::constraint_value, i, o.constraint_value);
        }
        print_formatted("|");
        set_line_attribute(int{CELL_TEXT_2} | operand_cell::name, i);
        print_formatted("%-10s", o.name);
        print_formatted("|");
        set_line_attribute(int{CELL_TEXT_2} | operand_cell::definition, i);
        const std::string text =
            static_cast<size_t>(i) < defined.size() && defined[static_cast<size_t>(i)]
                ? operand_def_text(i)
                : std::string();
        print_formatted("%-46s", text.c_str());
        print_formatted("@\n");
    }
}

// Argument 1 starts a new list; otherwise the existing operands are kept and made active, and one
// row more than their number is asked for. The marks are set before the sheet begins, because its
// callback reads them.
int operand_defs_sheet_cmd()
{
    const int r = alloc_opt_tables(opt_table_code::operands);
    if (r != 0) return r;
    if (!opt_sheet_service.begin) return not_available("The operand definitions sheet");
    int rows = 5;
    if (arg_integer(0, 0) == 1) {
        // a new list: dropped from the end, so that no reference stands in the way
        while (oprmax > 0) operand_delete(oprmax - 1);
        oprnbr = 1;
    } else if (oprmax > 0) {
        for (int i = 0; i < oprmax; i++) operand_table[i].active = 1;
        rows = oprmax + 1;
    } else {
        oprnbr = 1;
    }
    // Existing operands all start as defined; sync_marks keeps these marks while the count stays
    // the same.
    defined.assign(static_cast<size_t>(oprmax), 1);
    const int b = opt_sheet_service.begin(operand_defs_sheet_callback, rows, 1);
    if (b != 0) return b;
    call_if(opt_sheet_service.set_cursor, operand_cell::first_definition, 0, 0);
    status_message(msg_operand_sheet_status);
    return 0;
}

// The cases that return directly leave the rows as they are; those that break reach the refill at
// the end, so after a refused edit the cell shows the stored value again.
int operand_defs_sheet_callback(sheet_event* e)
{
    if (!component_table) return 0;
    sync_marks();
    int r = 0;
    switch (e->event_code) {
    case SHEET_FILL: return open_sheet();
    case SHEET_CLOSE_REQUEST: return opt_checkpoint_unchanged(checkpoint);
    case SHEET_CLOSE: return close_sheet(e->sub_code);
    case SHEET_CELL_CURRENT: return format_cell(e);
    case SHEET_COMMAND_LINE:
        r = execute_command_string(e->value.text ? e->value.text : "", 0);
        if (r == 0) return 0;
        // The command may have added or removed operands, and the refill below reads one mark per
        // row.
        sync_marks();
        break;
    case SHEET_HAND_BACK:
        if (valid_row(e->first_row)) {
            operand_record& o = operand_table[e->first_row];
            o.mode = o.mode == 0 ? 1 : 0;
        }
        break;
    case SHEET_VALUE_CHANGED: r = value_entered(*e); break;
    case opt_sheet_event::insert: {
        int first = 0, last = 0;
        event_rows(*e, &first, &last);
        // A nonzero sub_code inserts after the selected rows, zero before them. For an empty table
        // last + 1 and first are both 0, so either way the row becomes the first.
        const int i = std::clamp(e->sub_code != 0 ? last + 1 : first, 0, oprmax);
        r = insert_operand(i);
        if (r == 0) operand_row_reset(i);
        break;
    }
    case opt_sheet_event::copy: copy_rows(*e); break;
    case opt_sheet_event::cut:
    case opt_sheet_event::remove:
        // The copy has to come before the delete, which takes the rows out of the table.
        if (e->event_code == opt_sheet_event::cut) copy_rows(*e);
        r = delete_rows(*e);
        break;
    case opt_sheet_event::paste:
        if (!clipboard.records.empty()) r = paste_rows(*e);
        break;
    case opt_sheet_event::reverse: r = reverse_rows(*e); break;
    default: break;
    }
    const int end = refill();
    // The edit's own error takes precedence over the result of the refill.
    return r != 0 ? r : end;
}

void operand_sheet_install()
{
    command_table_install(slot::operand_defs_sheet_cmd, operand_defs_sheet_cmd);
}
