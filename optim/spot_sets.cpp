// The spot-diagram sets: the table operations that keep the kind-4 references right, the
// entry ("SDS NEW", "S" lines, "END") and the listing.
#include "optim/spot_sets.h"

#include "optim/error_function.h"

#include <string>

#include "lens/command_echo.h"
#include "lens/condition_records.h"
#include "lens/lens_data.h"
#include "optim/opt_blocks.h"
#include "optim/opt_tables.h"
#include "runtime/command_args.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/text_output.h"
#include "runtime/result_codes.h"
#include "messages/optimisation.h"
#include "defs/optimisation.h"
#include "defs/optimisation_sheets.h"
#include "defs/program_slots.h"

namespace {

// Marks an empty set in its field_point. The listing adds 1, so an empty set shows -9999 there,
// and -9999 typed in an S line gives -10000 back.
constexpr int empty_set = -10000;

// Shifts the set index held by the kind-4 components at or above from, so that they follow their
// sets when the table moves. With sets 0 to 3, inserting at 1 turns references 1, 2, 3 into 2, 3,
// 4. Any change marks the operand plan stale.
void renumber(int from, int by)
{
    for (int c = 0; component_table && c < 2 * oprmax; c++) {
        operand_component& o = component_table[c];
        if (o.kind == component_kind::spot_set && o.field_point >= from) {
            o.field_point = static_cast<int16_t>(o.field_point + by);
            operand_plan_stale = 1;
        }
    }
}

}  // namespace

void spot_set_reset(int i)
{
    spot_set_table[i] = spot_set_record{spot_default_aperture_divisions, empty_set, 0, 1};
}

bool spot_set_referenced(int i)
{
    for (int c = 0; component_table && c < 2 * oprmax; c++)
        if (component_table[c].kind == component_kind::spot_set &&
            component_table[c].field_point == i)
            return true;
    return false;
}

int spot_set_insert(int i)
{
    if (i < 0 || i > spot_set_last + 1) return msg_spot_sets_number;
    // The table grows before the count or the references are touched; when growth fails the
    // insertion stops here.
    if (spot_set_last >= spot_set_capacity - 1) {
        const int r = spot_set_table_grow();
        if (r != 0) return r;
    }
    spot_set_last++;
    // Copies from the top down, since going up would overwrite a record before it had been moved.
    for (int k = spot_set_last; k > i; k--) spot_set_table[k] = spot_set_table[k - 1];
    // sdsnbr runs at spot_set_last + 2 (1 with no sets), so the two change together here, in the
    // deletion and in a new entry.
    sdsnbr++;
    if (i < spot_set_last) renumber(i, 1);
    spot_set_reset(i);
    diffraction_cache_rebuild();
    return 0;
}

int spot_set_delete(int i)
{
    if (!spot_set_table || spot_set_last < 0) return 0;
    if (i < 0 || i > spot_set_last) return msg_spot_sets_number;
    // Refused while an operand names the set, so the renumbering below only has to deal with
    // references above i.
    if (spot_set_referenced(i)) return msg_spot_set_in_use;
    renumber(i + 1, -1);
    for (int k = i; k < spot_set_last; k++) spot_set_table[k] = spot_set_table[k + 1];
    spot_set_last--;
    sdsnbr--;
    return 0;
}

int spot_sets_purge_empty()
{
    int removed = 0;
    // The index moves on only when the set stays, because a deletion brings the next set into slot
    // i.
    for (int i = 0; spot_set_table && i <= spot_set_last;) {
        // an empty set that an operand refers to stays
        if (spot_set_table[i].field_point == empty_set && spot_set_delete(i) == 0) removed++;
        else i++;
    }
    return removed;
}

namespace {

void spot_set_print(int i)
{
    const spot_set_record& s = spot_set_table[i];
    print_formatted("S %3d    %3d  ", i + 1, s.field_point + 1);
    print_blanks(1);
    print_real(s.grid_size);
    print_formatted("    %3d         %3d", s.wavelength + 1, s.wavelength_count);
    print_newline();
}

void spot_sets_list()
{
    print_message(msg_spot_sets_title);
    if (spot_set_last < 0) {
        print_message(msg_spot_sets_none);
        return;
    }
    print_message(msg_spot_sets_columns);
    print_newline();
    for (int i = 0; i <= spot_set_last; i++) spot_set_print(i);
}

int spot_sets_cmd()
{
    const bool closing = dispatcher.current_command == opt_close_code::spot_sets;
    const int mode = closing ? -1 : arg_integer(0, 0);
    int r = alloc_opt_tables(opt_table_code::spot_sets);
    if (r != 0) return mode == 0 || mode == 1 ? opt_block_refused(r) : r;
    if (closing) {
        opt_block_close(opt_close_code::spot_sets, 1);
        return 0;
    }
    if (mode == 1) {
        // Every set is tested before any is dropped, so one set in use keeps the whole table. The
        // message gives its number from 1.
        for (int i = 0; i <= spot_set_last; i++)
            if (spot_set_referenced(i)) {
                return opt_block_refused(fail(msg_in_use, i + 1));
            }
        spot_set_last = -1;
        sdsnbr = 1;
        print_message(msg_spot_sets_new);
    } else if (mode == 0) {
        print_message(msg_spot_sets_continued);
    } else {
        spot_sets_list();
        return 0;
    }
    print_message(msg_spot_sets_columns);
    print_newline();
    opt_block_open(opt_flag::spot_set_block, 's');
    status_message(msg_spot_sets_status);
    return 0;
}

// Deletes set n: a set an operand uses stays.
int spot_set_delete_line()
{
    const int n = arg_integer(0, 0);
    // Tested here as well because spot_set_delete returns 0 when there are no sets, and the line
    // would then report a deletion.
    if (n < 1 || n > spot_set_last + 1) return msg_spot_sets_number;
    if (const int r = spot_set_delete(n - 1); r != 0) return r;
    print_formatted("%c %-2d ", 'S', n);
    print_message(msg_operand_commands_deleted);
    return 0;
}

// An "S" line: number n, action, field point, grid size, wavelength, count (numbers from 1).
// The line checks none of the numbers but n; the sheet checks the others. A lens file written
// before the line had its action holds the five values without it: read from a file, a line
// of five values replaces or appends its set.
int spot_set_line_cmd()
{
    // With its action the line has six arguments, 0 to 5; without it argument 5 is absent. Read
    // from a file, 2 3 20 1 1 is set 2 with field point 3, grid size 20, wavelength 1 and one
    // wavelength.
    const bool without_action = lens.lens_file_reading && !arg_given(5);
    const int first = without_action ? 1 : 2;  // the argument of the field point
    const int n = arg_integer(0, 0), k = n - 1;
    const int action = without_action ? line_action::replace_or_append : arg_integer(1, 0);
    if (k < 0) return msg_spot_sets_number;
    // Looks the record up when called, so after an insertion it uses the table as it stands then,
    // grown or not.
    const auto fill = [&] {
        spot_set_record& s = spot_set_table[k];
        s.field_point = static_cast<int16_t>(arg_integer(first, 0) - 1);
        s.grid_size = arg_double(first + 1, spot_default_aperture_divisions);
        s.wavelength = static_cast<int16_t>(arg_integer(first + 2, 1) - 1);
        s.wavelength_count = static_cast<int16_t>(arg_integer(first + 3, 1));
        if (!lens.lens_file_reading) spot_set_print(k);
    };
    switch (action) {
    case line_action::remove:
        if (const int r = spot_set_delete(k); r != 0) return r;
        print_formatted("%c %-2d ", 'S', n);
        print_message(msg_operand_commands_deleted);
        return 0;
    case line_action::replace_or_append:
        // A number within the table overwrites that set in place. One past the end falls through
        // to the insertion: with 3 sets, 4 appends and 5 gives msg_spot_sets_number.
        if (k <= spot_set_last) {
            fill();
            return 0;
        }
        [[fallthrough]];
    case line_action::insert:
        if (const int r = spot_set_insert(k); r != 0) return r;
        fill();
        // The insertion has raised spot_set_last, so this holds only when later sets were moved;
        // an append gives no message.
        if (k < spot_set_last) print_message(msg_inserted);
        return 0;
    default: return k > spot_set_last ? msg_spot_sets_number : 0;
    }
}

int spot_set_cmd()
{
    return opt_line_in_block(
        opt_table_code::spot_sets, opt_flag::spot_set_block, 's', opt_close_code::spot_sets,
        dispatcher.current_command == cmd::spot_set_delete ? spot_set_delete_line
                                                           : spot_set_line_cmd);
}

}  // namespace

void spot_sets_install()
{
    command_table_install(slot::spot_sets_cmd, spot_sets_cmd);
    command_table_install(slot::spot_set_cmd, spot_set_cmd);
    // This slot reaches the S line directly, without the block handling that spot_set_cmd puts
    // around it.
    command_table_install(slot::spot_set_line_cmd, spot_set_line_cmd);
}
