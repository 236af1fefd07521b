// The variable commands: the variable block, one variable line, the range setting, the
// listing and the value function.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lens/command_echo.h"
#include "lens/condition_records.h"
#include "lens/config_select.h"
#include "lens/lens_data.h"
#include "lens/lens_messages.h"
#include "lens/special_data.h"
#include "lens/update.h"
#include "optim/damped_least_squares.h"
#include "optim/item_access.h"
#include "optim/opt_blocks.h"
#include "optim/opt_tables.h"
#include "optim/variable_edit.h"
#include "runtime/command_args.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/preferences.h"
#include "runtime/text_output.h"
#include "runtime/result_codes.h"
#include "messages/lens.h"
#include "messages/optimisation.h"
#include "messages/tolerance_solves.h"
#include "defs/optimisation.h"
#include "defs/program_slots.h"

namespace {

// Edits and lists the optimiser's variables, held in variable_table with variable_last as the last
// row (-1 when empty) and varnbr moving in step with it. A typed line is gathered into a
// line_args, tested for finite numbers and handed to variable_line, which checks the rest and
// changes the table; variable_insert_line takes the same route. Commands count variables from 1,
// the table from 0. Reading or setting a value goes through the lens, so the variable's
// configuration is selected first, and the listing loops go back to configuration 1 afterwards.
constexpr int pref_show_all_configurations = 65;

// Actions of a variable line.
enum action : int { define = 0, remove = 1, list = 2, insert = 3, value = 4 };

// What holds the datum of item code on surface s: a curvature solve or pick-up (the curvature
// and, with a pick-up, the conic), or a thickness solve or pick-up; "" when nothing does.
std::string held_by(int code, int s)
{
    // A surface outside the lens holds nothing, and the test keeps the reference below inside the
    // surface table.
    if (s < 0 || s > lens.imsnbr) return "";
    const surface_record& sf = surfaces[s];
    const auto value = [](const char* keyword, double v) {
        char text[64];
        std::snprintf(text, sizeof text, "its solve %s %.6g", keyword, v);
        return std::string(text);
    };
    const auto pickup = [](const char* keyword, int source) {
        return "its pick-up " + std::string(keyword) + " from surface " + std::to_string(source);
    };
    // Pick-ups are looked at for codes 1 and 2 alike, since either datum follows the source
    // surface; the solves further down matter to code 1 alone.
    if (code == 1 || code == 2) {
        switch (sf.cvtyp) {
        case curvature_kind::pickup_plus: return pickup("PK CV", sf.cvpksn);
        case curvature_kind::pickup_minus: return pickup("PK CVM", sf.cvpksn);
        default: break;
        }
    }
    if (code == 1) {
        switch (sf.cvtyp) {
        case curvature_kind::marginal_angle_solve: return value("PU", sf.cvdat);
        case curvature_kind::chief_angle_solve: return value("PUC", sf.cvdat);
        case curvature_kind::marginal_incidence_solve: return value("PI", sf.cvdat);
        case curvature_kind::chief_incidence_solve: return value("PIC", sf.cvdat);
        case curvature_kind::marginal_aplanatic_solve: return "its solve AL";
        case curvature_kind::chief_aplanatic_solve: return "its solve ALC";
        case curvature_kind::spline_pair_first:
        case curvature_kind::spline_pair_second: return "its spline-pair solve";
        default: break;
        }
    }
    if (code == 3) {
        switch (sf.thtyp) {
        case thickness_kind::pickup_plus: return pickup("PK TH", sf.thpksn1);
        case thickness_kind::pickup_minus: return pickup("PK THM", sf.thpksn1);
        case thickness_kind::distance_pickup_plus: return pickup("PK LN", sf.thpksn1);
        case thickness_kind::distance_pickup_minus: return pickup("PK LNM", sf.thpksn1);
        case thickness_kind::marginal_height_solve: return value("PY", sf.thdat);
        case thickness_kind::chief_height_solve: return value("PYC", sf.thdat);
        case thickness_kind::edge_solve: return value("ET", sf.thdat);
        default: break;
        }
    }
    return "";
}

// An item typed as its code (code x 1000 + sub-index for an item with one) or as its key.
bool item_of_text(const std::string& text, int* code, int* sub)
{
    // Upper case first, so that "cv" and "CV" give the same item.
    std::string t;
    for (char c : text) t += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    char* end = nullptr;
    const long n = std::strtol(t.c_str(), &end, 10);
    // The text counts as a number only when strtol used all of it; "3A" falls through to the keys
    // and is refused there.
    if (!t.empty() && *end == '\0') {
        // 13002 splits into code 13 and sub-index 2, while 13 alone is code 13 with sub-index 0.
        // The sub-index therefore has three digits, 999 at most.
        if (n > 1000 && n < 1000000) {
            *code = static_cast<int>(n / 1000);
            *sub = static_cast<int>(n % 1000);
        } else {
            *code = static_cast<int>(n);
            *sub = 0;
        }
        // The outputs are already written when a number is refused here, so a caller may use them
        // only after a true result.
        return *code >= 1 && *code <= 121;
    }
    *sub = 0;
    if (t == "CV") *code = lens_item::curvature;
    else if (t == "TH") *code = lens_item::thickness;
    else return false;
    return true;
}

// Row whose surface, configuration, item and sub-index all equal those of the given record, or -1.
// Row skip is passed over so that a row being redefined does not match itself; -1 skips none.
int find_variable(const variable_record& like, int skip)
{
    for (int k = 0; k <= variable_last; k++)
        if (k != skip && variable_table[k].surface == like.surface &&
            variable_table[k].configuration == like.configuration &&
            variable_table[k].item_code == like.item_code &&
            variable_table[k].sub_index == like.sub_index)
            return k;
    return -1;
}

// An increment of 0 asks for the default: with opvi set it is worked out for this variable,
// otherwise opdi is copied. Without conditions, or with opdi 0, the field stays 0 and the listing
// shows variable_increment's figure with a star.
void fill_increment(variable_record& v, double increment)
{
    v.increment = increment;
    if (increment != 0.0) return;
    const opt_conditions_record* o = lens.opt_conditions;
    if (!o || o->opdi == 0.0) return;
    if (o->opvi) variable_auto_increment(v);
    else v.increment = o->opdi;
}

// Bounds are in force only when lower is strictly below upper. The pair 0 and 0, which a line
// without bounds receives, gives state 0; so does a reversed pair such as 5 and 2.
void set_bound_state(variable_record& v) { v.bound_state = v.lower < v.upper ? 1 : 0; }

// The step of the last damped-least-squares run: the variable's line with its step.
void variable_step_line(int i)
{
    // Rows added after the run may lie beyond dls_step, and for those the step is printed as 0.
    const variable_record& v = variable_table[i];
    print_formatted("V %-2d %3d", i + 1, v.surface);
    if (v.configuration != 0 || preference_flag(pref_show_all_configurations))
        print_formatted(" %3d", v.configuration);
    else print_formatted("   -");
    print_formatted("  %-4s", v.name);
    echo_double_end(static_cast<size_t>(i) < dls_step.size() ? dls_step[static_cast<size_t>(i)]
                                                             : 0.0);
}

// Prints one row with its present value from the lens. It leaves the variable's configuration
// selected, which is why the loops over several rows select configuration 1 when they are done.
void variable_list_line(int i)
{
    if (i > variable_last) return;
    variable_record& v = variable_table[i];
    config_select(v.configuration, nullptr);
    const double x = opt_item_get(v.item_code, v.surface, v.sub_index);
    // Refreshes the bound state before printing; a state of -1 puts the star after the value.
    variable_bound_check(v);
    print_formatted("V %-2d %3d", i + 1, v.surface);
    if (v.configuration != 0 || preference_flag(pref_show_all_configurations))
        print_formatted(" %3d", v.configuration);
    else print_formatted("   -");
    // The name field is six columns wide including its leading blanks: "CV" takes two blanks and
    // is padded, "13002" takes one, and a six-character key such as "115002" fills it.
    const size_t len = std::strlen(v.name);
    if (len < 5) print_formatted("  %-4s", v.name);
    else if (len == 5) print_formatted(" %-5s", v.name);
    else print_formatted("%s", v.name);
    echo_double(v.lower);
    echo_double(v.upper);
    echo_double(v.damping_weight);
    if (v.increment != 0.0) {
        echo_double(v.increment);
        print_blanks(1);
    } else {
        echo_double(variable_increment(v));
        print_formatted("*");
    }
    echo_double(x);
    if (v.bound_state == -1) print_formatted("*");
    print_newline();
}

void variables_list()
{
    print_message(msg_variables_title);
    if (!variable_table || variable_last < 0) {
        print_message(msg_variables_none);
        return;
    }
    print_message(msg_variables_heading);
    print_newline();
    int first = 0, last = variable_last;
    // Argument 0 is the mode of the command, so an optional range starts at argument 1; without
    // one the preset first and last rows stand.
    list_range_from_args(1, variable_last, &first, &last);
    for (int i = first; i <= last; i++) variable_list_line(i);
    config_select(1, nullptr);
}

// Sets the value of variable i (action 4); the old value comes back when the update fails.
int variable_set_value(int i, double x)
{
    variable_record& v = variable_table[i];
    config_select(v.configuration, nullptr);
    // Read while the variable's own configuration is selected, so that the value put back after a
    // failed update belongs to the same place.
    const double old = opt_item_get(v.item_code, v.surface, v.sub_index);
    opt_item_set(v, x);
    int r = 0;
    // For configurations 0 and 1 the lens is updated at once. When that fails, the old value is
    // stored and a second update brings the lens data back in line with it, while the first error
    // is still the one returned.
    if (v.configuration <= 1) {
        r = lens_update(nullptr);
        if (r != 0) {
            opt_item_set(v, old);
            lens_update(nullptr);
        }
    } else {
        config_select(1, nullptr);
    }
    // Worked out from the bounds alone, so a mark of -1 left by an earlier check is cleared once
    // the value has changed.
    set_bound_state(v);
    return r;
}

// One variable line in plain form, whether typed or built by a caller. n counts from 1, a damping
// weight of 1 is the default, and an increment of 0 lets fill_increment choose.
struct line_args {
    int n = 0, action = define, surface = 0, configuration = 0;
    std::string item;
    double lower = 0.0, upper = 0.0, damping = 1.0, increment = 0.0;
    bool value_given = false;
    double value = 0.0;
};

// Carries out one line for all five actions. Listing, value and removal need an existing row;
// define overwrites row n, or appends when n is one past the end, and insert moves the later rows
// up. All tests that can refuse a new line come before the table is touched.
int variable_line(const line_args& a)
{
    const int i = a.n - 1;
    if (a.action == remove || a.action == list || a.action == value) {
        if (i < 0 || i > variable_last) return msg_variable_range;
        if (a.action == list) {
            variable_list_line(i);
            return 0;
        }
        if (a.action == value) {
            const int r = variable_set_value(i, a.value);
            if (r != 0) return r;
            print_message(msg_changed);
            variable_list_line(i);
            return 0;
        }
        // Closes the gap by moving each later row down one: deleting number 2 of 4 copies row 2 to
        // 1 and row 3 to 2, after which the last row drops out. The numbers of all later variables
        // fall by one.
        for (int k = i; k < variable_last; k++) variable_table[k] = variable_table[k + 1];
        variable_last--;
        varnbr--;
        print_formatted("%c %-2d ", 'V', a.n);
        print_message(msg_operand_commands_deleted);
        return 0;
    }
    // a number beyond one past the end would leave a gap
    if (i < 0 || i > variable_last + 1) return msg_variable_range;
    if (a.configuration < 0 || a.configuration > config_number_limit) {
        return fail(msg_ray_set_commands_configuration, a.configuration, config_number_limit);
    }
    int code = 0, sub = 0;
    if (!item_of_text(a.item, &code, &sub)) {
        return fail(msg_bad_item, a.item.c_str());
    }
    // Runs before the table changes, as an item with a sub-index is usable only if the surface has
    // such an entry.
    if (sub != 0 && opt_item_check_index(code, sub, a.surface) != 0) return msg_no_index;
    // A variable is an item of a surface of the lens. A decentre or tilt of a surface without
    // a decentre record gets the record (nothing decentred or tilted: the same lens), as the
    // decentre and tilt commands make it, so that the variable can move the lens.
    if (a.surface < 0 || a.surface > lens.imsnbr) return fail(msg_surface_out_of_range, a.surface);
    const bool coordinate_item = (code >= 13 && code <= 18) || (code >= 115 && code <= 117);
    if (coordinate_item) {
        if (const int r = surface_make_decenter(a.surface); r != 0) return r;
    }
    // A bare record carrying the identity of the variable, used for the duplicate search and then
    // copied into the row. The 16-bit fields can hold the code (121 at most) and the sub-index
    // (999 at most) accepted above.
    variable_record like{};
    like.surface = static_cast<int16_t>(a.surface);
    like.configuration = static_cast<int16_t>(a.configuration);
    like.item_code = static_cast<int16_t>(code);
    like.sub_index = static_cast<int16_t>(sub);
    // Define with the number one past the end becomes an insertion at the end. When an existing
    // row is redefined, that row is left out of the duplicate search, so its bounds or weight can
    // change while its item stays.
    const bool inserting = a.action == insert || i > variable_last;
    if (find_variable(like, inserting ? -1 : i) >= 0) return msg_duplicate;
    if (inserting) {
        // Growing comes before the last row moves, so a failure returns with the list as it was.
        if (variable_last >= variable_capacity - 1) {
            const int r = variable_table_grow();
            if (r != 0) return r;
        }
        variable_last++;
        // Copies from the end downwards, since going upwards would overwrite rows not yet moved.
        // Inserting at row 1 with a new last row of 3 copies 2 to 3, then 1 to 2.
        for (int k = variable_last; k > i; k--) variable_table[k] = variable_table[k - 1];
        variable_table[i] = variable_record{};
        variable_table[i].chain_next = -1;
        if (i != variable_last) print_message(msg_inserted);
        varnbr++;
    }
    // Taken only after any growth and shifting; a reference from before could point at old storage
    // or at another variable.
    variable_record& v = variable_table[i];
    v.configuration = like.configuration;
    v.surface = like.surface;
    v.item_code = like.item_code;
    v.sub_index = like.sub_index;
    v.violation = 0.0;
    std::snprintf(v.name, sizeof v.name, "%s", variable_item_key(code, sub).c_str());
    v.lower = a.lower;
    v.upper = a.upper;
    set_bound_state(v);
    v.damping_weight = a.damping;
    // Comes after surface, configuration and item are filled in, because variable_auto_increment
    // is given this record.
    fill_increment(v, a.increment);
    // The bounds, weight and increment are stored by now, so a refused value returns its error
    // with the row kept and the lens at its old value.
    if (a.value_given) {
        const int r = variable_set_value(i, a.value);
        if (r != 0) return r;
    }
    if (!lens.lens_file_reading) variable_list_line(i);
    // The variable is kept (the solve may go later), but while the solve holds its datum it
    // does not move: the optimisation and the compensators of the tolerancing say only that
    // it has no effect.
    if (const std::string holder = held_by(code, v.surface); !holder.empty())
        show_error(msg_variable_held_by_solve, i + 1, v.name, static_cast<int>(v.surface), holder);
    return 0;
}

// The line as typed or read from a lens file: number, surface, configuration, item, lower,
// upper, damping weight, increment, then optionally the value.
line_args line_from_arguments(int action)
{
    line_args a;
    a.action = action;
    a.n = arg_integer(0, 0);
    a.surface = arg_integer(1, 0);
    a.configuration = arg_integer(2, 0);
    // The item arrives as a number and is turned back into text, so that typed lines and
    // variable_insert_line share item_of_text. A line without an item gives "0", which is refused
    // there.
    a.item = std::to_string(arg_integer(3, 0));
    a.lower = arg_double(4, 0.0);
    a.upper = arg_double(5, 0.0);
    a.damping = arg_double(6, 1.0);
    a.increment = arg_double(7, 0.0);
    a.value_given = arg_given(8);
    a.value = arg_double(8, 0.0);
    return a;
}

// Not-a-number and infinity are stopped here for typed lines. The value is tested only when it was
// given.
bool finite_arguments(const line_args& a)
{
    return std::isfinite(a.lower) && std::isfinite(a.upper) && std::isfinite(a.damping) &&
           std::isfinite(a.increment) && (!a.value_given || std::isfinite(a.value));
}

// Opens, lists or closes the variable block. The close code and mode -1 need no block; mode 2
// prints the steps of the last run, mode 1 starts a new list, and other modes continue the present
// one.
int variable_command()
{
    const bool closing = dispatcher.current_command == opt_close_code::variables;
    const int mode = closing ? -1 : arg_integer(0, 0);
    const int r = alloc_opt_tables(opt_table_code::variables);
    // Only modes 0 and 1 were about to open a block, so only they report a failed allocation
    // through opt_block_refused.
    if (r != 0) return mode == 0 || mode == 1 ? opt_block_refused(r) : r;
    if (closing) {
        opt_block_close(opt_close_code::variables, 1);
        return 0;
    }
    if (mode == -1) {
        variables_list();
        return 0;
    }
    if (mode == 2) {
        if (!dls_completed || variable_last < 0) return msg_no_steps;
        print_message(msg_steps);
        int first = 0, last = variable_last;
        list_range_from_args(1, variable_last, &first, &last);
        for (int i = first; i <= last; i++) variable_step_line(i);
        return 0;
    }
    if (mode == 1) {
        // A new list just empties the table; its storage stays for the lines that follow, and
        // numbering restarts at 1.
        variable_last = -1;
        varnbr = 1;
        print_message(msg_new_list);
    } else {
        print_message(msg_variables_continued);
    }
    print_message(msg_variables_heading);
    print_newline();
    opt_block_open(opt_flag::variable_block, 'V');
    status_message(msg_variables_status);
    return 0;
}

int variable_line_command()
{
    const line_args a = line_from_arguments(define);
    if (!finite_arguments(a)) return msg_variable_range;
    return variable_line(a);
}

// Deletes variable n; outside the block the block closes around it.
int delete_line()
{
    line_args a;
    a.action = remove;
    a.n = arg_integer(0, 0);
    return variable_line(a);
}

int variable_delete_command()
{
    // opt_line_in_block is handed the action as a function, so deletion and the standalone line
    // share one way of entering and leaving the block.
    return opt_line_in_block(opt_table_code::variables, opt_flag::variable_block, 'V',
                             opt_close_code::variables, delete_line);
}

int variable_standalone_command()
{
    return opt_line_in_block(opt_table_code::variables, opt_flag::variable_block, 'V',
                             opt_close_code::variables, variable_line_command);
}

// Sets the damping weight (field 0) or the increment (field 1) of all variables or of a range.
int variable_range_set()
{
    print_message(msg_variables_title);
    if (!variable_table || variable_last < 0) {
        print_message(msg_variables_none);
        return 0;
    }
    print_message(msg_variables_heading);
    print_newline();
    const int field = arg_integer(0, 0);
    // The weight and the increment have separate argument places, 4 and 5, with the same defaults
    // as on a variable line.
    const double value = field == 0 ? arg_double(4, 1.0) : arg_double(5, 0.0);
    if (!std::isfinite(value)) return msg_variable_range;
    int first = 0, last = variable_last;
    // A flag of 0 in argument 1 limits the change to a range read from argument 2 on; any other
    // value, or no flag, takes all variables.
    if (arg_integer(1, 1) == 0) list_range_from_args(2, variable_last, &first, &last);
    for (int i = first; i <= last; i++) {
        if (field == 0) variable_table[i].damping_weight = value;
        else fill_increment(variable_table[i], value);
        variable_list_line(i);
    }
    config_select(1, nullptr);
    return 0;
}

// Returns the value of variable n to an expression, or 0 when there is no such variable. The
// configuration in use is put back, so evaluating it does not switch the lens under the caller.
int variable_value_function()
{
    const int n = arg_integer(0, 0);
    double x = 0.0;
    if (variable_table && n >= 1 && n <= variable_last + 1) {
        const variable_record& v = variable_table[n - 1];
        const int previous = lens.cfg;
        config_select(v.configuration, nullptr);
        x = opt_item_get(v.item_code, v.surface, v.sub_index);
        if (lens.cfg != previous) config_select(previous, nullptr);
    }
    set_result_double(x);
    return 0;
}

}  // namespace

// The key of an item code as the listing and the lens file write it; an item with a
// sub-index is written as one number that the variable line splits again.
std::string variable_item_key(int code, int sub)
{
    // Code 13 with sub-index 2 becomes "13002", which item_of_text splits into the same pair.
    if (sub != 0) return std::to_string(code * 1000 + sub);
    return code == lens_item::curvature   ? "CV"
           : code == lens_item::thickness ? "TH"
                                          : std::to_string(code);
}

// Inserts a variable for callers that hold its data as numbers. n counts from 1 and may be one
// past the end; the result is that of variable_line, so duplicates and bad surfaces are refused as
// for a typed line.
int variable_insert_line(int n, int surface, int configuration, int code, int sub, double lower,
                         double upper, double damping, double increment)
{
    line_args a;
    a.n = n;
    a.action = insert;
    a.surface = surface;
    a.configuration = configuration;
    a.item = std::to_string(sub != 0 ? code * 1000 + sub : code);
    a.lower = lower;
    a.upper = upper;
    a.damping = damping;
    a.increment = increment;
    return variable_line(a);
}

// Changes one field of row i, counted from 0 here. New bounds go on to renew the bound state,
// weight and increment return directly, and a value passes through the lens with its update. An
// unknown field changes nothing and gives 0.
int variable_set_field(int i, int field, double x)
{
    if (!variable_table || i < 0 || i > variable_last) return msg_variable_range;
    variable_record& v = variable_table[i];
    switch (field) {
    case variable_field::value: return variable_set_value(i, x);
    case variable_field::lower: v.lower = x; break;
    case variable_field::upper: v.upper = x; break;
    case variable_field::damping_weight: v.damping_weight = x; return 0;
    case variable_field::increment: fill_increment(v, x); return 0;
    default: return 0;
    }
    set_bound_state(v);
    return 0;
}

void variables_install()
{
    command_table_install(slot::variable_command, variable_command);
    command_table_install(slot::variable_delete_command, variable_delete_command);
    command_table_install(slot::variable_standalone_command, variable_standalone_command);
    command_table_install(slot::variable_value_function, variable_value_function);
    command_table_install(slot::variable_range_set, variable_range_set);
}
