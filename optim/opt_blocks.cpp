/*
 * Opens and closes the blocks in which variables, operands, ray sets and spot-diagram sets are
 * edited, and brings the data that depends on them up to date at the close. A line typed outside
 * its block passes through opt_line_in_block, which allocates, opens, runs and closes around it.
 * Closing a variable block reads the current values, checks the bounds and rebuilds the sorted
 * chain, while the other closes rebuild the evaluation plan, for ray sets only when it is stale.
 * Beside this stand the choice of derivative increments and the reading of row ranges from command
 * arguments.
 */
#include "optim/opt_blocks.h"

#include "optim/error_function.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "lens/command_echo.h"
#include "lens/condition_records.h"
#include "lens/config_select.h"
#include "lens/lens_data.h"
#include "lens/special_data.h"
#include "lens/update.h"
#include "numeric/interpolate.h"
#include "optim/damped_least_squares.h"
#include "optim/item_access.h"
#include "optim/opt_tables.h"
#include "runtime/block_skip.h"
#include "runtime/command_args.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/preferences.h"
#include "runtime/service_tables.h"
#include "runtime/text_output.h"

opt_block_services opt_block_service;
// Both are cleared and worked out again when a variable block closes; variable_bound_check by
// itself only raises bounds_violated.
int bounds_present = 0, bounds_violated = 0;
int tol_variables_changed = 0, tol_operands_changed = 0;

void opt_block_services_empty(std::vector<std::string>& out)
{
    VK_LIST_EMPTY(out, opt_block_service, VK_ENTRY(config_item_from_variable),
                  VK_ENTRY(ensure_config_weights));
}

namespace {
constexpr int model_glass_index = 5;
constexpr int pref_debug = 40;
}  // namespace

int opt_block_refused(int r)
{
    if (r != 0) block_opening_refused();
    return r;
}

// Pushes one context letter that opt_block_close pops, so each opening needs exactly one close.
void opt_block_open(int block_flag, char letter)
{
    flag_set(block_flag);
    flag_set(opt_flag::block_open);
    push_call_context(letter);
}

// A failed allocation returns before anything is opened. Once open, the block is closed whatever
// the line returns, and the line's result is handed on. An open function given by the caller
// replaces opt_block_open entirely, so it must itself set up the flags and the context that the
// close takes down.
int opt_line_in_block(int alloc_code, int block_flag, char letter, int close_code, int (*line)(),
                      void (*open)())
{
    if (flag_test(block_flag)) return line();
    const int r = alloc_opt_tables(alloc_code);
    if (r != 0) return r;
    if (open) open();
    else opt_block_open(block_flag, letter);
    const int result = line();
    opt_block_close(close_code, 0);
    return result;
}

// bound_state is 0 without bounds, 1 inside them and -1 outside. The violation is signed so that
// adding it to the value lands on the bound: with bounds 2 and 5, a value of 1.5 gives +0.5 and a
// value of 6 gives -1. The variable's configuration stays selected afterwards, so the caller has
// to select the one it needs.
bool variable_bound_check(variable_record& v)
{
    if (v.bound_state == 0) return false;
    v.violation = 0.0;
    v.bound_state = 1;
    config_select(v.configuration, nullptr);
    const double x = opt_item_get(v.item_code, v.surface, v.sub_index);
    if (v.lower - x > 0.0) v.violation = v.lower - x;
    else if (v.upper - x < 0.0) v.violation = v.upper - x;
    else return false;
    v.bound_state = -1;
    bounds_violated = 1;
    return true;
}

// Leaves the table in place and links it through chain_next, ending in -1. For variables 0
// (surface 5), 1 (surface 2) and 2 (surface 2, model-glass index) in one configuration, the head
// is 2 and the links run 2, 1, 0. An empty table leaves the head at -1.
void opt_sort_variables()
{
    variable_chain_head = -1;
    if (!variable_table || variable_last < 0) return;
    std::vector<int> order(static_cast<size_t>(variable_last) + 1);
    std::iota(order.begin(), order.end(), 0);
    auto cfg = [](int i) { return std::max<int>(variable_table[i].configuration, 1); };
    // configurations 0 and 1 are one base configuration; within a configuration by surface,
    // the model-glass index first on its surface; otherwise the table order stays
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const variable_record& x = variable_table[a];
        const variable_record& y = variable_table[b];
        if (cfg(a) != cfg(b)) return cfg(a) < cfg(b);
        if (x.surface != y.surface) return x.surface < y.surface;
        return x.item_code == model_glass_index && y.item_code != model_glass_index;
    });
    variable_chain_head = order[0];
    for (size_t k = 0; k < order.size(); k++)
        variable_table[order[k]].chain_next =
            static_cast<int16_t>(k + 1 < order.size() ? order[k + 1] : -1);
    if (preference_flag(pref_debug)) {
        print_formatted("Sorted variables:\n");
        for (int i = variable_chain_head; i >= 0; i = variable_table[i].chain_next)
            print_formatted("  v# = %3d  cfg = %3d  sn = %2d  typ = %2d\n", i,
                            variable_table[i].configuration, variable_table[i].surface,
                            variable_table[i].item_code);
    }
}

namespace {

// The order j of coefficient k of a list that holds, for each order, the orders below it too
// (the triangular lists): floor((sqrt(8k + 1) - 1) / 2).
int triangular_order(int k) { return int(std::floor((std::sqrt(8.0 * k + 1.0) - 1.0) / 2.0)); }

// The automatic increment of a coefficient of order j at the aperture radius a: the change of
// the sag term that makes a path difference of 1e-4 waves, T / (a^j dn) rounded to two
// significant digits.
double coefficient_increment(double t, double a, int j, double dn)
{
    // With t = 5.8756e-5, a = 10, j = 4 and dn = 0.5 this is 5.8756e-5 / 5000 = 1.175e-8, rounded
    // to 1.2e-8.
    return round_significant(t / (std::pow(a, j) * dn), 2);
}

}  // namespace

// Overwrites v.increment whatever it held; variable_increment does the test for zero. Items
// without a rule of their own, and coefficients whose surface record is absent, take opdi.
void variable_auto_increment(variable_record& v)
{
    const double opdi = lens.opt_conditions ? lens.opt_conditions->opdi : 0.0;
    const double ebr = std::fabs(lens.ebr) > 1e-40 ? std::fabs(lens.ebr) : 1.0;
    const int s = v.surface, k = v.sub_index;
    // The range tests come before any use of surfaces[s]; when they fail, the aperture and index
    // step below keep their fallback values.
    const bool surface = surfaces && s >= 0 && s <= lens.imsnbr && s <= max_surfaces();
    const double lambda = wavelengths ? wavelengths[0].wavelength : 0.58756;
    const double uni = std::fabs(lens.uni) > 1e-40 ? lens.uni : 1.0;
    const double t = lambda * 1e-4 / uni;
    double a = surface ? std::fabs(surfaces[s].ap) : 0.0;
    if (a < 1e-40) a = std::fabs(lens.ebr);
    // The index step across the surface at the first wavelength. It stays at 0.5 where the surface
    // has no media on both sides or the indices are equal, which keeps it from being a zero
    // divisor.
    double dn = 0.5;
    if (surface && s >= 1 && s < lens.imsnbr && surfaces[s].rn && surfaces[s - 1].rn) {
        const double d = std::fabs(surfaces[s].rn[0] - surfaces[s - 1].rn[0]);
        if (d >= 1e-40) dn = d;
    }
    switch (v.item_code) {
    case 1:
    case 7:
    case 86:
    case 100: v.increment = 1e-4 / ebr; break;
    case 2:
    case 8: v.increment = 1e-4; break;
    case 3:
    case 101: v.increment = ebr * 1e-4; break;
    case 5:
    case 6: v.increment = 1e-3; break;
    case 9:
    case 10:
    case 11:
    // Codes 9 to 12 stand for orders 4, 6, 8 and 10; code 11 gives 4 + 2 * 2 = 8.
    case 12: v.increment = coefficient_increment(t, a, 4 + 2 * (v.item_code - 9), dn); break;
    case 20: {
        const asphere_record* r = surface ? surfaces[s].asphere : nullptr;
        // The record's kind decides how coefficient k maps to an order: for k = 4 it is 2k = 8 for
        // kind 1, floor((5.74 - 1) / 2) = 2 for the triangular kinds and k itself for kind 11.
        const int kind = r ? r->asp : -1;
        if (kind == 1) v.increment = coefficient_increment(t, a, 2 * k, dn);
        else if (kind == 2 || kind == 12)
            v.increment = coefficient_increment(t, a, triangular_order(k), dn);
        else if (kind == 11) v.increment = coefficient_increment(t, a, k, dn);
        else v.increment = opdi;
        break;
    }
    case 21: {
        const diffractive_record* r = surface ? surfaces[s].diffractive : nullptr;
        if (!r) {
            v.increment = opdi;
            break;
        }
        // Scaled by the record's own dwv instead of the first wavelength, and used with an index
        // step of 1.
        const double td = r->dwv * 1e-4 / uni;
        int j = 0;
        if (r->doe == 0) j = 2 * k;
        else if (r->doe == 1 || r->doe == 3) j = triangular_order(k);
        else if (r->doe == 2) j = k;
        v.increment = coefficient_increment(td, a, j, 1.0);
        break;
    }
    case 24:
    case 25:
    case 26:
    case 27: v.increment = coefficient_increment(t, a, k, dn); break;
    default: v.increment = opdi; break;
    }
}

// An increment set on the variable wins; then comes 1e-7 if opdi is absent or zero, then opdi
// itself while opvi is off. The automatic value is computed on a copy, so the record keeps its
// zero and the increment follows later changes of the lens.
double variable_increment(const variable_record& v)
{
    if (v.increment != 0.0) return v.increment;
    const opt_conditions_record* o = lens.opt_conditions;
    if (!o || o->opdi == 0.0) return 1e-7;
    if (!o->opvi) return o->opdi;
    variable_record w = v;
    variable_auto_increment(w);
    return w.increment;
}

// Turns numbers counted from 1 into indices from 0. With max = 9, the arguments 3 and 20 give 2 to
// 9; 5 and 2 give 4 to 4, as a second number not above the first is passed over. A missing first
// argument leaves the caller's preset range.
void list_range_from_args(int k, int max, int* first, int* last)
{
    for (int a = k; a <= k + 1 && a < dispatcher.arg_count; a++) {
        const value_record* v = dispatcher.arg_list ? dispatcher.arg_list[a] : nullptr;
        if (!v || v->given != 1) break;
        int n;
        // The limit keeps the rounded value within the range of int.
        if (v->kind == value_kind::integer) n = v->int_value;
        else if (v->kind == value_kind::real && std::fabs(v->real_value) < 2e9)
            n = static_cast<int>(std::floor(v->real_value + 0.5));
        else break;
        int i = n - 1;
        if (i < 0) break;
        if (i > max) i = max;
        if (a == k) *first = *last = i;
        else if (i > *first) *last = i;
    }
}

void opt_block_close(int code, int echo)
{
    // the steps of the last run no longer belong to these data
    if (code == opt_close_code::variables || code == opt_close_code::operands) dls_completed = 0;
    switch (code) {
    case opt_close_code::variables:
        bounds_present = bounds_violated = 0;
        for (int i = 0; variable_table && i <= variable_last; i++) {
            variable_record& v = variable_table[i];
            if (v.bound_state != 0) {
                bounds_present = 1;
                variable_bound_check(v);
            }
            // Needed even after the bound check, which selects the configuration only for
            // variables that have bounds.
            config_select(v.configuration, nullptr);
            v.value = opt_item_get(v.item_code, v.surface, v.sub_index);
        }
        opt_sort_variables();
        // The loop above leaves the configuration of its last variable selected; the work after it
        // goes on from configuration 1.
        if (lens.cfg == 1) lens_update(nullptr);
        else config_select(1, nullptr);
        lens.diffraction_cache_stale = 1;
        flag_clear(opt_flag::variable_block);
        // Runs after the values were read back, so the stored configuration items carry the
        // current ones; variables of the base configuration are not stored.
        if (lens.maxcfg > 1 && opt_block_service.config_item_from_variable)
            for (int i = 0; variable_table && i <= variable_last; i++)
                if (variable_table[i].configuration > 1)
                    opt_block_service.config_item_from_variable(variable_table[i]);
        tol_variables_changed = 1;
        break;
    case opt_close_code::operands:
    case opt_close_code::spot_sets:
        // The plan is rebuilt with the base configuration selected, whichever one the block's
        // lines left.
        config_select(1, nullptr);
        operand_eval_plan();
        diffraction_cache_rebuild();
        flag_clear(code == opt_close_code::operands ? opt_flag::operand_block
                                                    : opt_flag::spot_set_block);
        tol_operands_changed = 1;
        break;
    case opt_close_code::ray_sets:
        if (operand_plan_stale) operand_eval_plan();
        lens.diffraction_cache_stale = 1;
        flag_clear(opt_flag::ray_set_block);
        tol_operands_changed = 1;
        break;
    default: break;
    }
    // From here on the steps are common to all codes and undo opt_block_open: the general flag is
    // cleared and the context letter popped.
    flag_clear(opt_flag::block_open);
    if (echo) {
        status_message(0);
        echo_command_name("%s\n", code);
    }
    pop_call_context();
    opt_tables_flags_update();
}
