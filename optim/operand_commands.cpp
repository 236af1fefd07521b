// The operand commands: the operand block, one operand line (the lens file's "O" form) and
// the operand listing with each operand's share of the error function.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "lens/command_echo.h"
#include "lens/condition_records.h"
#include "lens/lens_data.h"
#include "optim/error_function.h"
#include "optim/operand_language.h"
#include "optim/opt_blocks.h"
#include "optim/opt_tables.h"
#include "runtime/command_args.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/preferences.h"
#include "runtime/text_output.h"

int operand_list_all = 1, operand_list_values = 0;

namespace {

constexpr int msg_new = -2904, msg_continued = -2905, msg_title = -2906, msg_status = -2907;
constexpr int msg_definitions = -2908, msg_values = -2909, msg_none = -2910;
constexpr int msg_error = -2911, msg_error_sum = -3082, msg_inserted = -2888;
constexpr int msg_deleted = -2889;
constexpr int pref_show_all = 65;
// What the word CON of an operand line reads as (the variable "con" of the command tables).
constexpr double con_marker = 1e298;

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

void operand_list_line(int i, list_state& st)
{
    const operand_record& o = operand_table[i];
    const operand_component& a = component_table[2 * i];
    const operand_component& b = component_table[2 * i + 1];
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
        if (st.group == 1) return;
        const bool inequality =
            b.op == component_operator::less || b.op == component_operator::greater;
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
    print_message(msg_title);
    if (oprmax == 0) {
        print_message(msg_none);
        return;
    }
    if (operand_list_values) {
        eval_error_function(1);
        print_message(msg_values);
    } else {
        print_message(msg_definitions);
    }
    int first = 0, last = oprmax - 1;
    list_range_from_args(1, oprmax - 1, &first, &last);
    list_state st;
    for (int i = first; i <= last; i++) operand_list_line(i, st);
    if (operand_list_values) print_error_value();
}

void open_block()
{
    opt_block_open(opt_flag::operand_block, 'O');
    operand_list_all = 1;
    operand_list_values = 0;
    operand_plan_valid = 0;
}

int operand_command()
{
    const int r = alloc_opt_tables(opt_table_code::operands);
    if (r != 0) return r;
    if (current_command == opt_close_code::operands) {
        opt_block_close(opt_close_code::operands, 1);
        return 0;
    }
    const int mode = arg_integer(0, 0);
    if (mode == 5) {
        print_message(msg_title);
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
        oprmax = 0;
        oprnbr = 1;
        print_message(msg_new);
    } else {
        print_message(msg_continued);
    }
    print_message(msg_definitions);
    open_block();
    status_message(msg_status);
    return 0;
}

// An operand line: number, the definition text, then the weight, or CON and the constraint
// value, then the name.
int operand_line()
{
    const int i = arg_integer(0, 0) - 1;
    operand_fields f;
    f.text = arg_string(1);
    int next = 2;
    if (arg_given(2) && !arg_is_text(2) && arg_double(2) == con_marker) {
        f.mode = 1;
        f.weight = 0.0;
        f.constraint_value = arg_double(3, 0.0);
        next = 4;
    } else {
        f.weight = arg_given(2) && !arg_is_text(2) ? arg_double(2, 1.0) : 1.0;
        next = arg_given(2) && !arg_is_text(2) ? 3 : 2;
    }
    if (!std::isfinite(f.weight) || !std::isfinite(f.constraint_value)) return operand_msg::syntax;
    if (arg_is_text(next)) f.name = arg_string(next);
    if (f.name.size() > 12) f.name.resize(12);
    const int r = define_operand(0, i, f);
    if (r != 0) return r;
    if (i != oprmax - 1 && i >= oprmax) print_message(msg_inserted);
    if (!lens.lens_file_reading) operand_list_line(i);
    return 0;
}

// Deletes operand n; inside the block it is one line, outside the block closes around it.
int delete_line()
{
    const int n = arg_integer(0, 0);
    const int result = operand_delete(n - 1);
    if (result == 0) {
        print_formatted("%c %-2d ", 'O', n);
        print_message(msg_deleted);
    }
    return result;
}

int operand_delete_command()
{
    return opt_line_in_block(opt_table_code::operands, opt_flag::operand_block, 'O',
                             opt_close_code::operands, delete_line, open_block);
}

int operand_standalone()
{
    return opt_line_in_block(opt_table_code::operands, opt_flag::operand_block, 'O',
                             opt_close_code::operands, operand_line, open_block);
}

}  // namespace

void operand_commands_install()
{
    command_table_install(opt_slot::operand_command, operand_command);
    command_table_install(opt_slot::operand_line, operand_delete_command);
    command_table_install(opt_slot::operand_standalone, operand_standalone);
}
