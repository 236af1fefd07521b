/*
 * Moves the selected toleranced items off nominal, one entry at a time, and prints either the
 * resulting changes or the tolerances that spend a given change. The front command strips its
 * selector and calls one of two handlers, and both end in run(). That function finds the "tolop"
 * operands, prepares the lens, fits the tables, evaluates the nominal lens, fills the entries not
 * yet computed and prints them. Results stay in tol_changes, so a later run repeats no entry whose
 * computed flag is still set. The order is fixed: the tables are sized by the "tolop" count, and
 * the nominal step writes into arrays that the allocation makes.
 */
#include "tolerance/change/change_run.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "lens/lens_data.h"
#include "lens/lens_file_services.h"
#include "lens/optimisation_services.h"
#include "lens/tolerance_services.h"
#include "lens/update.h"
#include "numeric/memory.h"
#include "optim/error_function.h"
#include "runtime/command_args.h"
#include "runtime/command_record.h"
#include "runtime/messages.h"
#include "runtime/result_codes.h"
#include "runtime/running_command.h"
#include "runtime/service_tables.h"
#include "runtime/text_output.h"
#include "tolerance/change/change_members.h"
#include "tolerance/change/change_reports.h"
#include "tolerance/change/change_tables.h"
#include "tolerance/run_helpers.h"
#include "tolerance/data/tolerance_records.h"
#include "messages/runtime_tables.h"
#include "messages/tolerance.h"
#include "messages/tolerance_changes.h"
#include "messages/tolerance_solves.h"
#include "defs/tolerance.h"

namespace {

constexpr int command_by_operand = cmd::change_table;
constexpr int command_allowed = cmd::allowed_tolerances;

// Codes in the order the reports list them (glass thicknesses before air spaces).
constexpr int report_order[26] = {1,  2,  3,  4,  6,  5,  7,  8,  9,  10, 11, 12, 13,
                                  14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26};
// Codes of the surface loop (5 stands for the shared thickness table).
constexpr int surface_codes[19] = {1,  2,  3,  4,  5,  7,  8,  9,  10, 11,
                                   12, 13, 14, 15, 16, 17, 18, 19, 20};

bool is_group(int c) { return c >= tol_item::group_form; }
bool have_compensators() { return variable_table && variable_last >= 0; }
// Item arguments for which run() builds the element marks; for the others the members receive a
// null pointer instead.
bool needs_marks(int c) { return (c >= 15 && c <= 20) || c == 28 || c == 29; }

// Nulls the pointers and zeroes the count with them, so the loops over k do nothing until
// find_tolops has filled the arrays again.
void release_tolops()
{
    mem_free(tol_changes.tolop_index);
    mem_free(tol_changes.tolop_nominal);
    tol_changes.tolop_index = nullptr;
    tol_changes.tolop_nominal = nullptr;
    tol_changes.tolop_count = 0;
}

// The operands named exactly "tolop", in table order; 0 or -10.
int find_tolops()
{
    release_tolops();
    int n = 0;
    for (int i = 0; i < oprmax; ++i)
        if (std::strcmp(operand_table[i].name, "tolop") == 0) ++n;
    // Having no such operand is a success: the count stays 0 and the reports leave out their
    // operand sections.
    if (n == 0) return 0;
    tol_changes.tolop_index =
        static_cast<int*>(tol_changes.allocator(n, static_cast<int>(sizeof(int))));
    tol_changes.tolop_nominal =
        static_cast<double*>(tol_changes.allocator(n, static_cast<int>(sizeof(double))));
    if (!tol_changes.tolop_index || !tol_changes.tolop_nominal) {
        release_tolops();
        return msg_no_memory;
    }
    // The same name test as in the counting pass, so k ends at n and stays inside both arrays.
    for (int i = 0, k = 0; i < oprmax; ++i)
        if (std::strcmp(operand_table[i].name, "tolop") == 0) tol_changes.tolop_index[k++] = i;
    // Set last, so a count above 0 means that both arrays exist.
    tol_changes.tolop_count = n;
    return 0;
}

// Evaluates the unperturbed lens with compensation off and keeps its figures. It must follow
// tol_change_tables_alloc, which gives tol_nominal_components room for two values per operand: 3
// operands fill indices 0 to 5.
void nominal_step()
{
    tol_compensating = 0;
    tol_clear_compensator_items();
    tol_save_variables();
    eval_error_function(1);
    for (int j = 0; j < 2 * oprmax; ++j) tol_nominal_components[j] = component_table[j].value;
    tol_changes.nominal_merit = tol_merit();
    for (int k = 0; k < tol_changes.tolop_count; ++k)
        tol_changes.tolop_nominal[k] = operand_table[tol_changes.tolop_index[k]].residual;
}

// Decides for the shared thickness table, which the surface loop visits once as code 5. A request
// for glass therefore has to be matched by surface here, since comparing the codes alone would set
// 5 against 6.
bool thickness_selected(int c, int s)
{
    if (c == tol_item::group_form || c == tol_item::group_all) return true;
    return (c == tol_item::tht_glass && tol_thickness_code_matches(tol_item::tht_glass, s)) ||
           (c == tol_item::tht_air && tol_thickness_code_matches(tol_item::tht_air, s));
}

// Calls the member of every selected entry not yet computed; the first failure.
int perturbation_loop(int c, const int* marks)
{
    // A failed member does not stop the loop: the remaining entries are still evaluated, and the
    // first nonzero code is what the caller gets.
    int first = 0;
    auto keep = [&](int r) {
        if (r != 0 && first == 0) first = r;
    };
    for (int s = 1; s <= lens.imsnbr; ++s) {
        for (const int code : surface_codes) {
            const tol_change_entry* e = tol_change_entry_at(code, s);
            // This skip is what reuses the results of an earlier run; to have an entry evaluated
            // again, its computed flag must be cleared.
            if (!e || e->computed) continue;
            if (code == tol_item::tht_air) {
                if (thickness_selected(c, s)) keep(tol_perturb_thickness(s, c));
            } else if (tol_code_selected(code, c)) {
                keep(tol_perturb_member(code, s, marks, c));
            }
        }
    }
    for (int j = 0; j < numugt; ++j) {
        const int kind = user_tolerance_table[j].ugt_type;
        for (int code = tol_item::ugt_dcy; code <= tol_item::ugt_tlc; ++code) {
            // The ugt_type each of the six user codes applies to, in code order. An item of type 3
            // is thus perturbed for the fourth and fifth codes, and one of type 2 for the third
            // alone.
            static constexpr int kinds[6] = {1, 1, 2, 3, 3, 4};
            if (kind != kinds[code - tol_item::ugt_dcy] || !tol_code_selected(code, c)) continue;
            const tol_change_entry* e = tol_change_entry_at(code, j);
            if (e && !e->computed) keep(tol_perturb_member(code, j, marks, c));
        }
    }
    return first;
}

// A code asked for by itself gets its section even when no item carries it; within a group, codes
// without an item are left out.
bool section_printed(int code, int c)
{
    return code == c || (is_group(c) && tol_code_selected(code, c) && tol_item_present(code));
}

// Calls line for the indices of one code: user items count from 0, surfaces run from 1 to the
// image surface. Codes 5 and 6 share a table, so each surface is tested to keep it out of the
// wrong thickness section.
template <class F>
void each_line(int code, F line)
{
    if (code >= 21) {
        for (int j = 0; j < numugt; ++j) line(code, j);
        return;
    }
    for (int s = 1; s <= lens.imsnbr; ++s)
        if ((code != 5 && code != 6) || tol_thickness_code_matches(code, s)) line(code, s);
}

// Whether an entry of a printed section holds a side that failed.
bool any_failed(int c)
{
    bool failed = false;
    for (const int code : report_order)
        if (section_printed(code, c))
            each_line(code, [&](int k, int i) {
                const tol_change_entry* e = tol_change_entry_at(k, i);
                if (e && e->computed && e->failed) failed = true;
            });
    return failed;
}

// Under the tables: why the cells that read "fail" hold no result, once.
void print_failure_cause(int c)
{
    if (!any_failed(c)) return;
    print_newline();
    // The recorded text can be empty, so a general phrase stands in for it.
    print_message(msg_change_fail_cause, tol_changes.failure_cause[0] != '\0'
                                             ? tol_changes.failure_cause
                                             : "the evaluation failed");
}

int print_changes(int c, bool solves)
{
    const bool comp = have_compensators();
    print_message(msg_run_heading);
    print_message(msg_change_run_nominal);
    print_real(tol_changes.nominal_merit);
    print_newline();
    tol_print_solve_rule(msg_solve_rule_change_table, solves);
    for (const int code : report_order) {
        if (!section_printed(code, c)) continue;
        print_message(tol_code_title(code));
        print_message(comp ? msg_change_run_columns_top : msg_columns_top_plain);
        if (code >= 21)
            print_message(comp ? msg_change_reports_item_columns : msg_item_columns_plain);
        else print_message(comp ? msg_change_reports_columns : msg_columns_plain);
        each_line(code, tol_change_line);
        if (tol_changes.tolop_count > 0) {
            for (int k = 0; k < tol_changes.tolop_count; ++k) tol_change_operand_section(k, code);
            if (is_group(c)) {
                print_newline();
                print_message(msg_separator);
            }
        }
    }
    print_failure_cause(c);
    // The result is held back rather than returned at once, so that the compensator report is
    // still printed when the summary runs out of memory.
    const int r = tol_change_summary(c);
    if (comp) tol_compensator_report(c);
    return r;
}

// Uses the same section and line rules as print_changes, but has no operand sections or summary
// and so nothing that returns a failure.
void print_allowed(int c, double budget, bool solves)
{
    const bool comp = have_compensators();
    print_message(msg_allowed_heading);
    print_message(msg_change_run_nominal);
    print_real(tol_changes.nominal_merit);
    print_newline();
    tol_print_solve_rule(msg_solve_rule_change_table, solves);
    print_message(msg_budget);
    print_real(budget);
    print_newline();
    for (const int code : report_order) {
        if (!section_printed(code, c)) continue;
        print_message(tol_code_title(code));
        print_blanks(comp ? 16 : 7);
        print_message(msg_allowed_top);
        if (code >= 21)
            print_message(comp ? msg_allowed_item_columns : msg_allowed_item_columns_plain);
        else print_message(comp ? msg_allowed_columns : msg_allowed_columns_plain);
        each_line(code, [&](int k, int i) { tol_allowed_line(k, i, budget); });
    }
    print_failure_cause(c);
}

int run(int variant)
{
    // The default 0 lies outside the accepted range, so a missing item argument is refused by the
    // next test.
    const int c = arg_integer(0, 0);
    if (c < 1 || c > tol_item::group_all) return fail(msg_value_outside, c, 1, tol_item::group_all);
    // The tables are changes of the error function: without one every entry would be empty.
    if (oprmax <= 0) return fail(msg_no_error_function);
    // The sign is dropped: a budget of -0.02 is used as 0.02. The change report does not read this
    // argument.
    const double budget = variant == command_allowed ? std::fabs(arg_double(1, 0.0)) : 0.0;
    // A nonzero answer ends the command with 0 before the snapshot is saved or the lens is
    // prepared.
    if (c >= tol_item::dct && tol_rayset_half_check() && ask_question(msg_half_rayset) != 0)
        return 0;
    call_if(lens_file_service.snapshot_save, msg_checkpoint);
    if (const int r = find_tolops(); r != 0) return r;

    // The class defaults read the media of the lens as it is: a lens just typed in holds its
    // indices only after an update (before it every surface looks like air).
    if (lens.lens_changed) lens_update(nullptr);
    // The preparation removes the solves (and puts them back at the end); its update changes
    // nothing that stored results depend on.
    const uint8_t stale = lens.tolerance_change_marks[tol_stale::change];
    // Asked before the preparation removes the solves, because the headings printed much later
    // depend on the answer.
    const bool has_solves = tol_lens_has_solves();
    std::vector<tol_solve_backup> solves;
    int r = tol_prepare_surfaces(0, &solves);
    // Must come before tol_change_tables_alloc, which clears the stored entries when this mark is
    // set; a mark raised by the preparation alone would throw away results that still hold.
    lens.tolerance_change_marks[tol_stale::change] = stale;
    if (r == 0) r = tol_change_tables_alloc(tol_changes.tolop_count);
    if (r == 0) r = tol_change_buffers_alloc();
    // Undoes the preparation: the solves go back, the lens is updated, the snapshot is restored
    // and the operand arrays are freed. The nominal step has not run yet.
    if (r != 0) {
        tol_prepare_restore(solves);
        lens_update(nullptr);
        call_if(lens_file_service.snapshot_restore, msg_checkpoint, 1);
        release_tolops();
        return r;
    }
    std::vector<int> marks;
    if (needs_marks(c)) {
        // Indexed by surface number up to and including the image surface, so an image surface of
        // 8 needs 9 marks.
        marks.assign(static_cast<size_t>(lens.imsnbr + 1), 0);
        mark_lens_elements(marks.data(), lens.imsnbr);
    }
    // Runs even when every entry is reused, because the "tolop" arrays are made afresh for each
    // run and the report prints the nominal merit.
    nominal_step();
    // Drops a cause left by entries that have since been cleared, before the loop can meet new
    // failures.
    tol_change_failure_cause_refresh();
    int result = perturbation_loop(c, marks.empty() ? nullptr : marks.data());
    // The message of the first failure (-9998) is shown after the tables.
    char failure_text[sizeof message_buffer];
    // Copied aside because printing the tables can overwrite the shared message buffer; it is put
    // back below when the result code refers to it.
    std::memcpy(failure_text, message_buffer, sizeof failure_text);
    if (variant == command_by_operand) {
        const int printed = print_changes(c, has_solves);
        // A failure while perturbing takes precedence over one from the summary.
        if (result == 0) result = printed;
    } else {
        print_allowed(c, budget, has_solves);
    }
    if (result == result_message_in_buffer)
        std::memcpy(message_buffer, failure_text, sizeof failure_text);
    release_tolops();
    tol_prepare_restore(solves);
    lens.lens_changed = 1;
    lens_update(nullptr);
    // Every member put the lens back: the results stand for the lens as it is.
    lens.tolerance_change_marks[tol_stale::change] = 0;
    return result;
}

// Runs handler with argument 0 removed and the variant's command number recorded.
int run_variant(int command, int count, int (*handler)())
{
    running_command_kept kept;
    dispatcher.arg_list = dispatcher.arg_count > 0 ? dispatcher.arg_list + 1 : dispatcher.arg_list;
    // One is taken off for the selector, and the rest is capped at what the handler reads. With a
    // selector and three values and a cap of 2, min(2, 3) passes 2; with no arguments the inner
    // max keeps the count at 0.
    dispatcher.arg_count = std::min(count, std::max(kept.count - 1, 0));
    dispatcher.current_command = command;
    history_record_current_command();
    return handler();
}

}  // namespace

int tol_change_by_operand() { return run(command_by_operand); }
int tol_change_table() { return run(command_allowed); }

int tol_change_cmd()
{
    // The default -1 matches neither variant, so a call without a selector ends in the range
    // message.
    const int selector = arg_integer(0, -1);
    if (selector == 0) return run_variant(command_by_operand, 1, tol_change_by_operand);
    if (selector == 1) return run_variant(command_allowed, 2, tol_change_table);
    return fail(msg_value_outside, selector, 0, 1);
}
