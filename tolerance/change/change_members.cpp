/*
 * Measures how the merit and the "tolop" operands change when one toleranced item is put at its
 * two tolerance sides, with and without the compensators. tol_perturb_member takes the item
 * through begin, one step per side and end, and evaluate_side writes that side's results or
 * failure bits into the table entry. The nominal merit, nominal operand values and saved variables
 * in tol_changes must be filled before a member runs, since changes are differences from them.
 * Each side that re-optimises ends with the variables restored, so the next side starts from the
 * nominal compensators.
 */
#include "tolerance/change/change_members.h"

#include <cmath>
#include <cstdio>

#include "lens/condition_records.h"
#include "lens/config_select.h"
#include "lens/lens_data.h"
#include "lens/optimisation_services.h"
#include "lens/update.h"
#include "optim/damped_least_squares.h"
#include "optim/error_function.h"
#include "optim/lens_items.h"
#include "runtime/messages.h"
#include "runtime/result_codes.h"
#include "tolerance/change/change_tables.h"
#include "tolerance/perturbation.h"
#include "tolerance/data/tolerance_records.h"

namespace {

bool have_compensators() { return variable_table && variable_last >= 0; }

// Operand k's change from its nominal value, into record slot `slot` of every "tolop".
void store_tolops(tol_change_entry& e, int slot, bool from_uncompensated = false)
{
    if (!e.tolop_changes) return;
    // Each operand owns four doubles: plus, minus, plus compensated, minus compensated. Operand
    // 2's minus side is therefore element 4 * 2 + 1 = 9, and slot - 2 turns a compensated slot
    // into the plain one of the same side.
    for (int k = 0; k < tol_changes.tolop_count; ++k) {
        double* r = e.tolop_changes + 4 * k;
        r[slot] = from_uncompensated ? r[slot - 2]
                                     : operand_table[tol_changes.tolop_index[k]].residual -
                                           tol_changes.tolop_nominal[k];
    }
}

void store_compensators(double* out)
{
    if (!out) return;
    for (int v = 0; v <= variable_last; ++v) {
        const variable_record& var = variable_table[v];
        // A variable is read in its own configuration, so the selection must precede the get;
        // configuration 1 is made current again after the loop.
        config_select(var.configuration, nullptr);
        out[v] = lens_item_get(var.item_code, var.surface, var.sub_index);
    }
    config_select(1, nullptr);
}

// The first failure since the entries were cleared, as its message reads (a failure that
// formatted its text left it in the message buffer).
void keep_failure_cause(int r)
{
    char* cause = tol_changes.failure_cause;
    if (cause[0] != '\0') return;
    const size_t size = sizeof tol_changes.failure_cause;
    if (r == result_message_in_buffer) {
        std::snprintf(cause, size, "%s", message_buffer);
        return;
    }
    const char* text = message_text(r);
    format_message_text(cause, size, text ? text : "", {});
    // A message without text still leaves a non-empty cause, which also stops a later failure from
    // replacing it.
    if (cause[0] == '\0') std::snprintf(cause, size, "message %d", r);
}

// Evaluates one side of the perturbed lens into entry e (side +1 the tolerance side).
void evaluate_side(const tol_perturbation& p, tol_change_entry& e, int side)
{
    const bool plus = side > 0;
    const uint8_t fail_plain = plus ? tol_failed::plus : tol_failed::minus;
    const uint8_t fail_comp = plus ? tol_failed::plus_comp : tol_failed::minus_comp;
    int r = tol_perturbation_update(p);
    if (r == 0) r = eval_error_function(1);
    if (r != 0) {
        keep_failure_cause(r);
        // With no plain result there is nothing to compensate, so both bits of the side are set.
        // The variables have not been moved yet and need no restoring.
        e.failed |= fail_plain | fail_comp;
        return;
    }
    const double plain = tol_merit() - tol_changes.nominal_merit;
    (plus ? e.change_plus : e.change_minus) = plain;
    store_tolops(e, plus ? 0 : 1);
    if (!have_compensators()) return;
    r = tol_reoptimise_compensators();
    if (r == 0) r = eval_error_function(1);
    if (r != 0) {
        keep_failure_cause(r);
        e.failed |= fail_comp;
        tol_restore_variables();
        return;
    }
    double comp = tol_merit() - tol_changes.nominal_merit;
    store_tolops(e, plus ? 2 : 3);
    // Magnitudes are compared, not signed values: plain 0.02 against compensated -0.03 keeps 0.02.
    if (std::fabs(plain) < std::fabs(comp)) {
        // The compensators made it worse: the side keeps the uncompensated result.
        comp = plain;
        // The variables go back before store_compensators reads them, so the entry records nominal
        // compensator values for this side. The operand residuals still belong to the optimised
        // state, which is why the plain slots are copied instead of being measured again.
        tol_restore_variables();
        store_tolops(e, plus ? 2 : 3, true);
    }
    (plus ? e.change_plus_comp : e.change_minus_comp) = comp;
    store_compensators(plus ? e.comp_values_plus : e.comp_values_minus);
    tol_restore_variables();
}

}  // namespace

double tol_merit()
{
    const double sum = error_state.min_error_sum;
    const bool opss = lens.opt_conditions && lens.opt_conditions->opss;
    // The clamp at 0 keeps a slightly negative sum from giving a NaN root.
    return opss ? sum : std::sqrt(std::fmax(sum, 0.0));
}

int tol_save_variables()
{
    for (int v = 0; have_compensators() && v <= variable_last; ++v) {
        const variable_record& var = variable_table[v];
        config_select(var.configuration, nullptr);
        tol_changes.saved_variables[v] = lens_item_get(var.item_code, var.surface, var.sub_index);
    }
    config_select(1, nullptr);
    return 0;
}

int tol_restore_variables()
{
    for (int v = 0; have_compensators() && v <= variable_last; ++v) {
        variable_record& var = variable_table[v];
        config_select(var.configuration, nullptr);
        lens_item_set(&var, tol_changes.saved_variables[v]);
    }
    lens.lens_changed = 1;
    config_select(1, nullptr);
    return 0;
}

int tol_reoptimise_compensators()
{
    if (!lens.opt_conditions) return dls_iterate_silent(dls_mode::adaptive, 5);
    opt_conditions_record& o = *lens.opt_conditions;
    const double saved[6] = {o.opdf, o.opds, o.opdm, o.opdi, o.opbw, o.opst};
    o.opdf = 0.001;
    o.opds = 1e-8;
    o.opdm = 0.6158;
    o.opdi = 1e-7;
    o.opbw = 1000;
    o.opst = 0.01;
    // The flag is up only during the iterations, and it and the six conditions are put back
    // whatever the optimiser returns.
    tol_compensating = 1;
    const int r = dls_iterate_silent(dls_mode::adaptive, 5);
    tol_compensating = 0;
    o.opdf = saved[0];
    o.opds = saved[1];
    o.opdm = saved[2];
    o.opdi = saved[3];
    o.opbw = saved[4];
    o.opst = saved[5];
    return r;
}

int tol_perturb_member(int code, int index, const int* marks, int run_code)
{
    tol_change_entry* e = tol_change_entry_at(code, index);
    if (!e) return 0;
    ++tol_changes.member_calls;
    tol_perturbation p;
    const int begun = tol_perturbation_begin(p, code, index, marks, run_code);
    // An item that is not perturbed gets zero changes and counts as computed but not present, so
    // the reports leave it out.
    if (begun == tol_not_perturbed) {
        e->change_plus = e->change_minus = e->change_plus_comp = e->change_minus_comp = 0.0;
        e->present = 0;
        e->computed = 1;
        return 0;
    }
    if (begun != 0) return begun;
    e->failed = 0;
    // A failed side is only recorded in the entry's bits; the loop goes on and
    // tol_perturbation_end still runs to put the lens back.
    for (const int side : {1, -1}) {
        tol_perturbation_side(p, side);
        evaluate_side(p, *e, side);
    }
    const int r = tol_perturbation_end(p);
    e->present = static_cast<uint8_t>(p.present);
    e->computed = 1;
    return r;
}

int tol_perturb_thickness(int s, int run_code)
{
    // A surface without an index table counts as air. Doubles next to 1 differ from it by about
    // 1e-16, so the limit accepts exactly 1 only.
    const bool air = std::fabs((surfaces[s].rn ? surfaces[s].rn[0] : 1.0) - 1.0) < 1e-40;
    return tol_perturb_member(air ? tol_item::tht_air : tol_item::tht_glass, s, nullptr, run_code);
}
