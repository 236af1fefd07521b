// The operand commands: the operand block, one operand line (the lens file's "O" form, and
// the line with an action: define, delete, list, insert or change one field) and the operand
// listing with each operand's share of the error function.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "lens/command_echo.h"
#include "lens/condition_records.h"
#include "lens/lens_data.h"
#include "numeric/memory.h"
#include "optim/error_function.h"
#include "optim/operand_language.h"
#include "optim/opt_blocks.h"
#include "optim/opt_tables.h"
#include "optim/variable_record.h"
#include "runtime/arguments.h"
#include "runtime/command_args.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/preferences.h"
#include "runtime/text_output.h"
#include "runtime/result_codes.h"
#include "messages/operand_edit.h"
#include "messages/optimisation.h"
#include "defs/operand_edit.h"
#include "defs/optimisation.h"

// Switches of the listing, set together by operand_command: mode 2 gives all 0 and values 1, mode
// 3 gives both 1, mode 4 gives all 1 and values 0.
int operand_list_all = 1, operand_list_values = 0;

namespace {

constexpr int pref_show_all = 65, pref_definition_default = 46;
// The command that deletes an operand by number alone (the line's action 1).
constexpr int delete_command = cmd::operand_delete;
// What the word CON of an operand line reads as (the variable "con" of the command tables).
constexpr double con_marker = 1e298;

// False as well when the lens holds no optimisation conditions, so the null pointer is never
// followed.
bool opss() { return lens.opt_conditions && lens.opt_conditions->opss; }

void print_error_value()
{
    if (opss()) {
        print_message(msg_error_sum);
        echo_double_end(error_state.min_error_sum);
    } else {
        print_message(msg_error);
        echo_double_end(std::sqrt(error_state.min_error_sum));
    }
}

// The running sums of one listing: inside a group the members are folded into the line of
// the group end in the summary listing.
struct list_state {
    int group = 0;
    double share = 0.0, group_weight = 0.0;
};

// Prints operand i and updates the sums. A minimised operand's share is its percentage of the
// error: weight 2 and residual 0.1 against a weight sum of 4 and an error sum of 0.01 give 2 *
// 0.01 * 100 / (4 * 0.01) = 50. With opss the weight sum drops out of the divisor.
void operand_list_line(int i, list_state& st)
{
    const operand_record& o = operand_table[i];
    const operand_component& a = component_table[2 * i];
    const operand_component& b = component_table[2 * i + 1];
    // In the summary the sums survive while a group is open, so the group end prints the members'
    // total; in the full listing each line starts from zero.
    if (operand_list_all || st.group == 0) st.share = st.group_weight = 0.0;
    const std::string text = operand_def_text(i);
    const double r = o.residual;
    double w = 0.0;
    if (a.kind == component_kind::group_start) {
        st.group = 1;
        st.group_weight = 0.0;
    } else if (a.kind == component_kind::group_end) {
        st.group = 0;
        w = st.group_weight;
        st.group_weight = 0.0;
    } else {
        w = o.mode == 0 ? operand_weight(i) : 0.0;
        const error_function_state& e = error_state;
        if (e.min_error_sum > 0.0) {
            if (!opss() && e.min_weight_sum > 0.0)
                st.share += w * r * r * 100.0 / (e.min_weight_sum * e.min_error_sum);
            else if (opss()) st.share += w * r * r * 100.0 / e.min_error_sum;
        }
    }
    if (st.group == 1) st.group_weight += o.weight;
    if (!operand_list_all) {
        // Members return unprinted, yet after their share and weight have been added for the group
        // end.
        if (st.group == 1) return;
        const bool inequality =
            b.op == component_operator::less || b.op == component_operator::greater;
        // Names that begin with an underscore are left out of the summary, except a < or > operand
        // whose residual is not zero.
        if (o.name[0] == '_' && !(inequality && r != 0.0)) return;
    }
    print_formatted("O %-2d ", i + 1);
    if (o.mode == 0) {
        print_formatted(" M");
        echo_double(w);
    } else {
        print_formatted(" C");
        echo_double(o.constraint_value);
    }
    print_formatted(" %-10s", o.name);
    if (!operand_list_values) {
        print_formatted(" %-46s", text.c_str());
    } else {
        echo_double(r);
        print_blanks(1);
        outbuf_record(st.share);
        if (st.share == 0.0 && !preference_flag(pref_show_all)) print_formatted("   -- ");
        else print_formatted("%6.2f", st.share);
        // A text of 30 characters keeps its first 24 and gains three dots, which fills the
        // 27-character column exactly.
        const std::string shown = text.size() > 27 ? text.substr(0, 24) + "..." : text;
        print_formatted(" %-27s", shown.c_str());
    }
    print_newline();
}

void operand_list_line(int i)
{
    list_state st;
    operand_list_line(i, st);
}

void operands_list()
{
    print_message(msg_operand_commands_title);
    if (oprmax == 0) {
        print_message(msg_operand_commands_none);
        return;
    }
    if (operand_list_values) {
        // Evaluated before any line is printed, since the lines read the residuals and the error
        // sums.
        eval_error_function(1);
        print_message(msg_values);
    } else {
        print_message(msg_definitions);
    }
    int first = 0, last = oprmax - 1;
    list_range_from_args(1, oprmax - 1, &first, &last);
    list_state st;
    for (int i = first; i <= last; i++) operand_list_line(i, st);
    if (!operand_list_values) return;
    if (bounds_present && bounds_violated) {
        print_message(msg_bounds_violated);
        for (int k = 0; variable_table && k <= variable_last; k++)
            if (variable_table[k].bound_state == -1) print_formatted("%c%d ", 'V', k + 1);
        print_newline();
    }
    print_error_value();
}

// Passed to opt_line_in_block as well as called by operand_command. It sets the listing switches
// back to full definitions, as a values listing may have changed them, and drops the evaluation
// plan because the lines that follow can alter operands.
void open_block()
{
    opt_block_open(opt_flag::operand_block, 'O');
    operand_list_all = 1;
    operand_list_values = 0;
    operand_plan_valid = 0;
}

// The first argument picks the job: 0 continues the block, 1 starts an empty one, 5 prints the
// error value alone, and other numbers list the operands. The closing command is given -1 and
// returns before the modes are tested.
int operand_command()
{
    const bool closing = dispatcher.current_command == opt_close_code::operands;
    const int mode = closing ? -1 : arg_integer(0, 0);
    const int r = alloc_opt_tables(opt_table_code::operands);
    // Modes 0 and 1 would open the block, so a failure there goes through opt_block_refused; the
    // rest hand back the plain code.
    if (r != 0) return mode == 0 || mode == 1 ? opt_block_refused(r) : r;
    if (closing) {
        opt_block_close(opt_close_code::operands, 1);
        return 0;
    }
    if (mode == 5) {
        print_message(msg_operand_commands_title);
        const int e = eval_error_function(1);
        if (e != 0) return e;
        print_error_value();
        return 0;
    }
    if (mode != 0 && mode != 1) {
        operand_list_all = mode == 3 || mode == 4;
        operand_list_values = mode != 4;
        operands_list();
        return 0;
    }
    if (mode == 1) {
        // the slots past the end hold no records: a new operand there starts without one
        for (int k = 0; k < 2 * oprmax; k++) {
            // Freed for the operands in use and set to null at once, so a later insert or delete
            // cannot free the same record again.
            mem_free(component_table[k].aux_record);
            component_table[k].aux_record = nullptr;
        }
        oprmax = 0;
        // operand_insert and operand_delete move oprnbr along with oprmax, which keeps it one
        // higher.
        oprnbr = 1;
        print_message(msg_operand_commands_new);
    } else {
        print_message(msg_operand_commands_continued);
    }
    print_message(msg_definitions);
    open_block();
    status_message(msg_operand_commands_status);
    return 0;
}

// The argument symbol through which action 9 asks for a definition.
int definition_prompt_symbol()
{
    for (int n = 0; n < symbol_count(); n++)
        if (std::strcmp(symbol_name(n), "operand_definition_prompt") == 0) return n;
    return -1;
}

// One field of operand i from the arguments of the line (3 mode, 4 weight, 5 constraint
// value, 6 name; 9 the definition, asked for when the line gives none). A refusal changes
// nothing.
int operand_field_set(int field, int i)
{
    select_operand_keywords();
    operand_record& o = operand_table[i];
    operand_component& a = component_table[2 * i];
    const auto marker = [](const operand_component& c) {
        return c.kind == component_kind::group_start || c.kind == component_kind::group_end;
    };
    switch (field) {
    case 7: {
        const double w = arg_double(4, 1.0);
        // Tested before the sign, since a NaN compares false with 0 and would pass the next line.
        if (!std::isfinite(w)) return msg_operand_syntax;
        if (w < 0.0) return msg_negative_weight;
        // Giving a weight to a constraint turns it into a minimised operand, and a message says
        // so.
        if (o.mode != 0) {
            o.mode = 0;
            show_error(msg_constraint_minimised);
        }
        o.weight = marker(a) ? 0.0 : w;
        break;
    }
    case 9: {
        std::string text = arg_string(2);
        if (text.empty()) {
            preference_set_string(pref_definition_default, operand_def_text(i).c_str());
            const int symbol = definition_prompt_symbol();
            value_record v{};
            char answer[ARGUMENT_TEXT_SIZE] = {};
            const int r = prompt_argument(symbol, v, answer);
            if (r != 0) return r;
            text = v.pointer ? static_cast<const char*>(v.pointer) : answer;
        }
        // Parsed into temporaries, so a text that is refused leaves the stored components as they
        // were.
        operand_component na{}, nb{};
        const int r = parse_operand_def(i, na, nb, text.c_str());
        if (r != 0) return r;
        // A group marker has no operator, second term or weight.
        if (marker(na)) {
            na.op = 0;
            operand_component_clear(nb);
            o.weight = 0.0;
        }
        operand_component_copy(na, a);
        operand_component_copy(nb, component_table[2 * i + 1]);
        operand_plan_valid = 0;
        break;
    }
    case 10: {
        const int r = operand_name_set(o, arg_string(6));
        if (r != 0) return r;
        break;
    }
    case 11: {
        const int mode = arg_integer(3, 0);
        if (mode != 0) {
            o.weight = 0.0;
            o.mode = 1;
        } else {
            // Weight 1 is given only when a constraint becomes minimised; an operand already
            // minimised at weight 5 keeps the 5.
            if (o.mode != 0) o.weight = 1.0;
            o.mode = 0;
        }
        break;
    }
    case 31: {
        const double v = arg_double(5, 0.0);
        if (!std::isfinite(v)) return msg_operand_syntax;
        o.constraint_value = v;
        break;
    }
    default: format_message(msg_no_such_field, field); return result_message_in_buffer;
    }
    // The old residuals belong to the operand as it was before the change.
    o.residual = o.previous_residual = 0.0;
    return 0;
}

// Runs one operand line with its action for number n; fields for the actions that define.
int run_operand_line(int action, int n, const operand_fields& f)
{
    const int i = n - 1;
    if (action == 1) {
        const int r = operand_delete(i);
        if (r == 0) {
            print_formatted("%c %-2d ", 'O', n);
            print_message(msg_operand_commands_deleted);
        }
        return r;
    }
    if (action == 0 || action == 3) {
        if (f.mode == 0 && f.weight < 0.0) return msg_negative_weight;
        // Taken before define_operand raises oprmax: with 5 operands, inserting number 6 gives i =
        // 5, which is an append and prints no insert message.
        const bool inside = i >= 0 && i < oprmax;
        const int r = define_operand(action, i, f);
        if (r != 0) return r;
        if (action == 3 && inside) print_message(msg_inserted);
    } else {
        if (i < 0 || i >= oprmax) return msg_operand_number_range;
        if (action != 2) {
            const int r = operand_field_set(action, i);
            if (r != 0) return r;
            print_message(msg_changed);
        }
    }
    if (!lens.lens_file_reading) operand_list_line(i);
    return 0;
}

// An operand line: number, the definition text, then the weight, or CON and the constraint
// value, then the name.
int operand_line()
{
    const int n = arg_integer(0, 0);
    operand_fields f;
    f.text = arg_string(1);
    int next = 2;
    // The word is recognised by exact equality with its marker value. After CON the constraint
    // value is argument 3 and the name argument 4; after a weight the name is argument 3, and with
    // neither it is argument 2.
    if (arg_given(2) && !arg_is_text(2) && arg_double(2) == con_marker) {
        f.mode = 1;
        f.weight = 0.0;
        f.constraint_value = arg_double(3, 0.0);
        next = 4;
    } else {
        f.weight = arg_given(2) && !arg_is_text(2) ? arg_double(2, 1.0) : 1.0;
        next = arg_given(2) && !arg_is_text(2) ? 3 : 2;
    }
    if (!std::isfinite(f.weight) || !std::isfinite(f.constraint_value)) return msg_operand_syntax;
    if (arg_is_text(next)) f.name = arg_string(next);
    return run_operand_line(0, n, f);
}

// The line with its action: number, action, definition, mode, weight, constraint value,
// name; the delete command gives the number alone.
int operand_action_line()
{
    const int n = arg_integer(0, 0);
    if (dispatcher.current_command == delete_command)
        return run_operand_line(1, n, operand_fields{});
    operand_fields f;
    f.text = arg_string(2);
    f.mode = arg_integer(3, 0) != 0 ? 1 : 0;
    // The field that the mode does not use is zeroed: a constraint has no weight, a minimised
    // operand no constraint value.
    f.weight = f.mode == 0 ? arg_double(4, 1.0) : 0.0;
    f.constraint_value = f.mode == 1 ? arg_double(5, 0.0) : 0.0;
    f.name = arg_string(6);
    if (!std::isfinite(f.weight) || !std::isfinite(f.constraint_value)) return msg_operand_syntax;
    // Without an action the line just lists the operand, which is action 2.
    return run_operand_line(arg_integer(1, 2), n, f);
}

int operand_line_command()
{
    return opt_line_in_block(opt_table_code::operands, opt_flag::operand_block, 'O',
                             opt_close_code::operands, operand_action_line, open_block);
}

int operand_standalone()
{
    return opt_line_in_block(opt_table_code::operands, opt_flag::operand_block, 'O',
                             opt_close_code::operands, operand_line, open_block);
}

}  // namespace

void operand_commands_install()
{
    command_table_install(slot::operand_command, operand_command);
    command_table_install(slot::operand_line_command, operand_line_command);
    command_table_install(slot::operand_standalone, operand_standalone);
}
