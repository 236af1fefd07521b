/*
 * Turns the operand table into the error function's sums. Operand i owns components 2i and 2i+1,
 * and component_cursor, shared by the evaluators, moves along the plan's chain through them.
 * eval_error_function runs the steps in their required order: the start clears old values and
 * evaluates the spot sets, the walk fills the other components configuration by configuration, the
 * combination forms the residuals, and the sums weight and square them. The combination runs in
 * ascending operand order, because references and group ends read the residuals of earlier
 * operands.
 */
#include "optim/error_function.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "lens/condition_records.h"
#include "lens/config_select.h"
#include "lens/global_table.h"
#include "lens/lens_data.h"
#include "runtime/dispatch.h"
#include "runtime/running_command.h"
#include "lens/update.h"
#include "optim/external_operands.h"
#include "optim/item_access.h"
#include "optim/lens_quantities.h"
#include "optim/opt_blocks.h"
#include "optim/opt_tables.h"
#include "optim/operand_plan.h"
#include "paraxial/paraxial_trace.h"
#include "runtime/service_tables.h"
#include "messages/runtime_tables.h"

error_function_state error_state;
uint8_t tol_compensating = 0;
uint8_t mc_compensating = 0;
double* tol_nominal_components = nullptr;
double* mc_nominal_components = nullptr;

// The tolerancing values win if both flags are set. A flag whose array is null is passed over, so
// callers need to test only the returned pointer.
const double* compensation_nominal_components()
{
    if (tol_compensating && tol_nominal_components) return tol_nominal_components;
    if (mc_compensating && mc_nominal_components) return mc_nominal_components;
    return nullptr;
}
diffraction_operand_services diffraction_operand_service{};

void diffraction_operand_services_empty(std::vector<std::string>& out)
{
    VK_LIST_EMPTY(out, diffraction_operand_service, VK_ENTRY(eval_operand), VK_ENTRY(cache_init));
}

void diffraction_cache_rebuild() { call_if(diffraction_operand_service.cache_init); }

namespace {

// Serves as zero for weights, weight sums, determinants, slopes and residuals.
constexpr double tiny = 1e-40;
constexpr double division_by_zero = 1e40;
constexpr int ocm_variable = 611, ocm_size = 201;  // the built-in array of the callback results

// The record may be absent; both switches below then read as off.
const opt_conditions_record* conditions() { return lens.opt_conditions; }
bool opzw() { return conditions() && conditions()->opzw; }
bool opss() { return conditions() && conditions()->opss; }

// Handles the whole run of lens components at the cursor. Subcodes below 122 are read as lens
// items, 122 to 127 are computed, and higher ones give 0 without failing.
void eval_lens_data_components()
{
    while (component_cursor >= 0 &&
           component_table[component_cursor].kind == component_kind::lens) {
        operand_component& c = component_table[component_cursor];
        c.component_failed = 0;
        if (c.subcode < 122)
            c.value = opt_item_get(c.subcode, resolved_surface(c.surface), c.wavelength_index);
        else if (c.subcode <= 127) c.value = computed_lens_quantity(c);
        else c.value = 0.0;
        opt_next_operand_component();
    }
}

// Moves past components without writing them, so they keep what error_function_start left: a
// number its constant, others 0.
void skip_kind(int kind)
{
    while (component_cursor >= 0 && component_table[component_cursor].kind == kind)
        opt_next_operand_component();
}

// The operand function runs once as a command string; each component takes its element of
// the command language's array ocm. A failing command fails the components.
void eval_callback_components()
{
    const char* function = conditions() ? conditions()->operand_function : "";
    // Starting from a nonzero code makes every component fail when no operand function is set.
    int r = -1;
    if (function[0]) {
        const running_command_kept kept;
        r = execute_command_string(function, 1);
    }
    while (component_cursor >= 0 &&
           component_table[component_cursor].kind == component_kind::callback) {
        operand_component& c = component_table[component_cursor];
        const auto* ocm = static_cast<const double*>(globaldata_table[ocm_variable].address);
        // Valid subcodes are 0 to 200; any other gives a null pointer and a failed component
        // instead of a read outside the array.
        const double* v = ocm && c.subcode >= 0 && c.subcode < ocm_size ? ocm + c.subcode : nullptr;
        c.component_failed = r != 0 || !v;
        c.value = c.component_failed ? undefined_value : *v;
        opt_next_operand_component();
    }
}

// Whether reference c of operand i names an earlier operand, as the parser made it: a
// reference to any other index would read outside what has been evaluated.
bool reference_holds(const operand_component& c, int i) { return c.subcode >= 0 && c.subcode < i; }

// The residual that reference c of operand i names; undefined for a reference that does not
// hold.
double referenced_residual(const operand_component& c, int i)
{
    return reference_holds(c, i) ? operand_table[c.subcode].residual : undefined_value;
}

// The first-component value of member k, the referenced residual for a reference.
double member_value(int k)
{
    const operand_component& a = component_table[2 * k];
    return a.kind == component_kind::reference ? referenced_residual(a, k) : a.value;
}

// Writes the weighted mean of a group into its start component. For a group start or end,
// wavelength_index holds the number of members, which follow the start operand directly. Weights 1
// and 3 with values 2 and 6 give (2 + 18) / 4 = 5.
void eval_group_mean()
{
    while (component_cursor >= 0 &&
           component_table[component_cursor].kind == component_kind::group_start) {
        operand_component& g = component_table[component_cursor];
        g.value = 0.0;
        // The members may belong to different configurations, so the mean waits for the last one,
        // when the walk has been through them all.
        if (lens.cfg == plan_config_count) {
            const int i = component_cursor / 2;
            double W = 0.0, S = 0.0;
            for (int k = i + 1; k <= i + g.wavelength_index && k < oprmax; k++) {
                // Failed members drop out only while opzw is on; both their weight and their value
                // are then left out.
                if (opzw() && component_table[2 * k].component_failed) continue;
                const double w = operand_table[k].weight;
                const double v = member_value(k);
                W += w;
                S += component_table[2 * k].op == component_operator::minus ? -w * v : w * v;
            }
            if (W > 0.0) g.value = S / W;
        }
        opt_next_operand_component();
    }
}

// Removes the wavefront tilt from the members before group end i (option 1 y, 2 x and y).
void remove_wavefront_tilt(int i, int option)
{
    // The members are operands i - n to i - 1, and the group's start operand stands just before
    // them.
    const int n = component_table[2 * i].wavelength_index;
    const int first = i - n;
    if (first < 0) return;
    const bool waves = lens.opdw != 0;
    // Factor that turns a member's value into a length when values are in waves, so that members
    // of different wavelengths can share one fitted plane. A wavelength of 500 with uni 1 gives
    // 0.5.
    auto scale = [&](int k) {
        if (!waves) return 1.0;
        const int w = component_table[2 * k].wavelength_index;
        const double lambda = w >= 0 && w < lens.numw ? wavelengths[w].wavelength : 0.0;
        return lambda * 0.001 / (lens.uni != 0.0 ? lens.uni : 1.0);
    };
    // Weighted sums for a least-squares plane through the values v over the coordinates x and y.
    double S = 0, Sv = 0, Sx = 0, Sy = 0, Sxx = 0, Syy = 0, Sxy = 0, Sxv = 0, Syv = 0;
    for (int k = first; k < i; k++) {
        if (operand_table[k].failed) continue;
        const operand_component& a = component_table[2 * k];
        // A member without recorded coordinates cannot take part in the fit. It still counts in
        // the new mean further down.
        if (!a.aux_record) continue;
        const double* xy = static_cast<const double*>(a.aux_record);
        const double w = operand_table[k].weight, v = a.value * scale(k), x = xy[0], y = xy[1];
        S += w;
        Sv += w * v;
        Sx += w * x;
        Sy += w * y;
        Sxx += w * x * x;
        Syy += w * y * y;
        Sxy += w * x * y;
        Sxv += w * x * v;
        Syv += w * y * v;
    }
    // Clearing these sums but keeping Sxx makes tx zero and reduces ty to Cyv / Cyy, a fit in y
    // alone.
    if (option == 1) Sx = Sxy = Sxv = 0.0;
    if (std::fabs(S) <= tiny) return;
    // The mixed terms carry the opposite sign of the covariances, so tx and ty come out as negated
    // slopes and adding them removes the tilt. With option 1, weights 1, x = 1 for both, y = -1
    // and 1 and v = -2 and 2, Cyy is 2, Cyv is -4 and ty is -2, which brings both values to 0.
    const double Cyy = Syy - Sy * Sy / S, Cxx = Sxx - Sx * Sx / S, Cxy = Sx * Sy / S - Sxy;
    const double det = Cxx * Cyy - Cxy * Cxy;
    // Coordinates that do not span a plane give a zero determinant; both slopes then become 0 and
    // nothing is removed.
    const double q = std::fabs(det) < tiny ? 0.0 : 1.0 / det;
    const double Cxv = Sx * Sv / S - Sxv, Cyv = Sy * Sv / S - Syv;
    double tx = (Cxv * Cyy + Cyv * Cxy) * q, ty = (Cyv * Cxx + Cxv * Cxy) * q;
    if (std::fabs(tx) < 1e-10) tx = 0.0;
    if (std::fabs(ty) < 1e-10) ty = 0.0;
    // Without a tilt the mean and residuals already in the tables remain valid.
    if (std::fabs(tx) <= tiny && std::fabs(ty) <= tiny) return;
    for (int k = first; k < i; k++) {
        if (operand_table[k].failed) continue;
        operand_component& a = component_table[2 * k];
        double x = 0.0, y = 0.0;
        if (a.aux_record) {
            x = static_cast<const double*>(a.aux_record)[0];
            y = static_cast<const double*>(a.aux_record)[1];
        }
        const double sc = scale(k);
        // The plane was fitted in lengths, so the correction is divided by the factor to return to
        // the member's own unit.
        a.value += (tx * x + ty * y) / (sc != 0.0 ? sc : 1.0);
    }
    // Removing the tilt can shift the mean when the coordinates are not centred, so it is formed
    // again with the same rules as in eval_group_mean.
    double W = 0.0, M = 0.0;
    for (int k = first; k < i; k++) {
        if (opzw() && component_table[2 * k].component_failed) continue;
        const double w = operand_table[k].weight, v = member_value(k);
        W += w;
        M += component_table[2 * k].op == component_operator::minus ? -w * v : w * v;
    }
    if (W <= 0.0) return;
    M /= W;
    // The new mean also replaces the value and residual of the group's start operand, which were
    // set before the tilt was known.
    if (first >= 1) {
        component_table[2 * (first - 1)].value = M;
        operand_table[first - 1].residual = M;
    }
    for (int k = first; k < i; k++) {
        if (operand_table[k].failed) continue;
        component_table[2 * k + 1].value = M;
        operand_table[k].residual = component_table[2 * k].value - M;
    }
}

// Root of the weighted mean square of the members' residuals: residuals 3 and 4 with equal weights
// give sqrt(25 / 2), about 3.54. It has to run after those residuals are formed. In a group end
// the surface field holds the tilt option, and with 1 or 2 the call also changes the members
// themselves.
double eval_group_rms(int i)
{
    const operand_component& e = component_table[2 * i];
    if (e.surface == 1 || e.surface == 2) remove_wavefront_tilt(i, e.surface);
    const int n = e.wavelength_index;
    double W = 0.0, Q = 0.0;
    for (int k = std::max(0, i - n); k < i; k++) {
        if (opzw() && operand_table[k].failed) continue;
        const double w = operand_table[k].weight, r = operand_table[k].residual;
        W += w;
        Q += w * r * r;
    }
    return W > 0.0 ? std::sqrt(Q / W) : 0.0;
}

}  // namespace

// The leading minus belongs to x alone, so x = 3 and y = 2 with a minus on both sides give -(3 +
// 2) = -5. An operator of 0 returns x with its sign and ignores y.
double combine_components(double x, int leading_op, int op, double y)
{
    const bool minus = leading_op == component_operator::minus;
    switch (op) {
    case component_operator::minus: return minus ? -(x + y) : x - y;
    case component_operator::plus: return minus ? -(x - y) : x + y;
    case component_operator::times: return minus ? -(x * y) : x * y;
    case component_operator::divide: {
        const double q = y == 0.0 ? division_by_zero : x / y;
        return minus ? -q : q;
    }
    case component_operator::power: {
        // The sign is applied before the power, so a leading minus with x = 2 and y = 2 gives 4,
        // not -4. Zero to any power is 0, as that test comes first.
        if (minus) x = -x;
        if (x == 0.0) return 0.0;
        if (y == 0.0) return 1.0;
        if (x > 0.0) return std::pow(x, y);
        // A negative base has a real power only for a whole exponent; otherwise the large value is
        // returned instead of a NaN.
        return std::fmod(std::fabs(y), 1.0) == 0.0 ? std::pow(x, y) : division_by_zero;
    }
    case component_operator::less:
        if (minus) x = -x;
        // A limit that is met gives 0, otherwise the signed excess counts: 5 < 3 gives 2, and for
        // the opposite operator 2 > 3 gives -1.
        return x < y ? 0.0 : x - y;
    case component_operator::greater:
        if (minus) x = -x;
        return x > y ? 0.0 : x - y;
    default: return minus ? -x : x;
    }
}

// A constraint ignores its stored weight. A negative weight takes a minimised operand out of the
// sums just as 0 does.
double operand_weight(int i)
{
    const operand_record& o = operand_table[i];
    if (opzw() && o.failed) return 0.0;
    if (o.mode == 1) return 1.0;
    return o.weight > 0.0 ? o.weight : 0.0;
}

int first_unevaluated_operand()
{
    // The comparison is negated so that a NaN residual, which compares false with everything, is
    // found as well.
    for (int i = 0; i < oprmax; i++)
        if (operand_weight(i) != 0.0 && !(std::fabs(operand_table[i].residual) < undefined_value))
            return i;
    return -1;
}

bool spot_set_components_present()
{
    if (oprmax == 0 || !component_table) return false;
    for (int j = 0; j < 2 * oprmax; j++)
        if (component_table[j].kind == component_kind::spot_set) return true;
    return false;
}

// On return the last configuration is still selected; a caller that needs another one has to
// select it.
void eval_spot_set_components(int variable, int force)
{
    if (!spot_set_components_present()) return;
    const variable_record* v = variable >= 0 && variable_table && variable <= variable_last
                                   ? &variable_table[variable]
                                   : nullptr;
    for (int cfg = 1; cfg <= plan_config_count; cfg++) {
        config_select(cfg, nullptr);
        // switching the configuration does not make the rows stale: each has its own
        if (variable >= 0) lens.diffraction_cache_stale = 0;
        // Configuration 0 is treated as 1, here and for the components below.
        const int index = v && std::max<int>(v->configuration, 1) == cfg ? variable : -1;
        for (int j = 0; j < 2 * oprmax; j++) {
            operand_component& c = component_table[j];
            if (c.kind != component_kind::spot_set || std::max<int>(c.configuration, 1) != cfg)
                continue;
            c.component_failed = 0;
            if (!c.evaluated && !force) {
                // An unused component gets 0 but is not marked as failed, so it does not make its
                // operand fail.
                c.value = 0.0;
                continue;
            }
            if (!diffraction_operand_service.eval_operand) {
                c.value = undefined_value;
                c.component_failed = 1;
                continue;
            }
            diffraction_operand_service.eval_operand(index, &c);
            // After an evaluation of the current lens the flag is cleared, so the next component
            // finds it at 0.
            if (variable < 0) lens.diffraction_cache_stale = 0;
        }
    }
}

// Each evaluator consumes the run of its own kind at the cursor and leaves the cursor on the next
// component, until the chain of the configuration ends at a negative cursor.
void walk_operand_components()
{
    for (int cfg = 1; cfg <= plan_config_count; cfg++) {
        config_select(cfg, nullptr);
        plan_cursor_start();
        while (component_cursor >= 0) {
            const int kind = component_table[component_cursor].kind;
            const int before = component_cursor;
            switch (kind) {
            case component_kind::lens: eval_lens_data_components(); break;
            case component_kind::paraxial: paraxial_trace_run(0, 0, 0, 0); break;
            case component_kind::ray: eval_ray_set_components(); break;
            case component_kind::external: eval_external_components(); break;
            case component_kind::callback: eval_callback_components(); break;
            case component_kind::group_start: eval_group_mean(); break;
            default: skip_kind(kind); break;
            }
            // An evaluator can run commands, which may select another configuration; the rest of
            // the chain needs the one being walked.
            if (lens.cfg != cfg) config_select(cfg, nullptr);
            // Guards against an endless loop when an evaluator returns without moving the cursor.
            if (component_cursor == before) opt_next_operand_component();
        }
    }
}

// Works upwards through the operands, so a reference to an earlier one reads a residual from this
// pass.
void combine_operand_components()
{
    for (int i = 0; i < oprmax; i++) {
        operand_record& o = operand_table[i];
        operand_component& a = component_table[2 * i];
        operand_component& b = component_table[2 * i + 1];
        if (a.kind == component_kind::reference) {
            a.value = referenced_residual(a, i);
            a.component_failed = !reference_holds(a, i);
        }
        if (b.kind == component_kind::reference) {
            b.value = referenced_residual(b, i);
            b.component_failed = !reference_holds(b, i);
        }
        // The right component counts only if an operator joins it to the left one.
        o.failed = a.component_failed || (b.op != 0 && b.component_failed);
        if (a.kind == component_kind::group_end) a.value = eval_group_rms(i);
        if (o.failed) {
            o.residual = undefined_value;
            continue;
        }
        double r = combine_components(a.value, a.op, b.op, b.value);
        // The target of a constraint is subtracted, so a value of 102 with target 100 leaves 2.
        // With the less and greater operators the right component is itself the limit.
        if (o.mode == 1 && b.op != component_operator::less && b.op != component_operator::greater)
            r -= o.constraint_value;
        o.residual = r;
    }
    // Under compensation the weighted operands are measured from the nominal lens. The
    // change is taken of the whole operand, so that a constant ("EFL-100") drops out; the
    // residuals of all operands are final before any is changed, so that a reference reads
    // the absolute residual its nominal component value was taken from.
    if (const double* nominal = compensation_nominal_components()) {
        for (int i = 0; i < oprmax; i++) {
            operand_record& o = operand_table[i];
            if (o.failed || !(o.weight > tiny)) continue;
            const operand_component& a = component_table[2 * i];
            const operand_component& b = component_table[2 * i + 1];
            // The nominal pair passes through the same operators as the current one. For "EFL-100"
            // with 103 now and 101 nominal, the residual 3 less 1 leaves the change of 2.
            o.residual -= combine_components(nominal[2 * i], a.op, b.op, nominal[2 * i + 1]);
        }
    }
}

void eval_operand_components()
{
    walk_operand_components();
    combine_operand_components();
}

namespace {

// eval_count is left alone because it runs on across evaluations.
void clear_sums()
{
    error_state.min_error_sum = error_state.con_error_sum = 0.0;
    error_state.min_weight_sum = error_state.con_weight_sum = 0.0;
    error_state.bound_penalty_sum = 0.0;
}

}  // namespace

// The sums are cleared before anything can fail, so an error return leaves zeros and not the
// previous result.
int error_function_start(int force)
{
    clear_sums();
    // the quantities are those of the lens as it now stands
    if (lens.lens_changed || lens.media_changed) {
        const int r = lens_update(nullptr);
        if (r != 0) return r;
    }
    for (int j = 0; j < 2 * oprmax; j++) {
        operand_component& c = component_table[j];
        // Numbers hold their constants in the table itself and no evaluator writes them again, so
        // clearing them would lose them.
        if (c.kind != component_kind::number) c.value = 0.0;
        c.component_failed = 0;
    }
    if (!operand_plan_valid) operand_eval_plan();
    if (!operand_plan_valid) return msg_no_memory;
    eval_spot_set_components(-1, force);
    return 0;
}

// Without operands the result is zero sums and success, and the evaluation is not counted.
int eval_error_function(int force)
{
    if (oprmax == 0 || !component_table) {
        clear_sums();
        return 0;
    }
    const int r = error_function_start(force);
    if (r != 0) return r;
    eval_operand_components();
    error_function_sums();
    return 0;
}

// Adds to the sums that error_function_start cleared, so a second call without a new start would
// count every operand twice.
void error_function_sums()
{
    if (bounds_present) {
        bounds_violated = 0;
        for (int k = 0; variable_table && k <= variable_last; k++)
            variable_bound_check(variable_table[k]);
    }
    // The walk ends on the last configuration; the lens is put back to the first.
    config_select(1, nullptr);
    error_function_state& e = error_state;
    for (int i = 0; i < oprmax; i++) {
        const double w = operand_weight(i);
        if (w == 0.0) continue;
        const double r = operand_table[i].residual;
        // A residual this small adds no error, but its weight still enters the average.
        const bool counts = std::fabs(r) > tiny;
        if (operand_table[i].mode == 1) {
            e.con_weight_sum += w;
            if (counts) e.con_error_sum += w * r * r;
        } else {
            e.min_weight_sum += w;
            if (counts) e.min_error_sum += w * r * r;
        }
    }
    const double opbw = conditions() ? conditions()->opbw : 0.0;
    if (bounds_present && bounds_violated && opbw > 0.0) {
        for (int k = 0; k <= variable_last; k++)
            if (variable_table[k].bound_state == -1)
                e.bound_penalty_sum +=
                    opbw * variable_table[k].violation * variable_table[k].violation;
        // The penalty joins the minimised sum before the division, so it is averaged with it,
        // while bound_penalty_sum keeps the undivided amount. With opbw 2, a violation of 0.1 adds
        // 0.02.
        e.min_error_sum += e.bound_penalty_sum;
    }
    // With opss on, the plain weighted sums are kept. Otherwise they become weighted means:
    // weights 1 and 3 with residuals 2 and 1 give (4 + 3) / 4 = 1.75.
    if (!opss()) {
        if (e.min_weight_sum > 0.0) e.min_error_sum /= e.min_weight_sum;
        if (e.con_weight_sum != 0.0) e.con_error_sum /= e.con_weight_sum;
    }
    e.eval_count++;
}
