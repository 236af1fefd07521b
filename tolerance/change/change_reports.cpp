/*
 * Prints the results held in the change tables and derives from them summed changes, compensator
 * statistics and the tolerances a merit budget allows. The reports read entries through
 * tol_change_entry_at, pass over those not present, and use the failure bits to decide which sides
 * may be printed or summed. The summary and the compensator report walk the selected codes with
 * each_selected, while the line and section printers take a code directly. Nothing here evaluates
 * the lens, so the tables, the nominal operand values and the saved variables must be filled
 * first.
 */
#include "tolerance/change/change_reports.h"

#include <algorithm>
#include <cmath>

#include "lens/lens_data.h"
#include "lens/optimisation_services.h"
#include "lens/tolerance_services.h"
#include "numeric/memory.h"
#include "optim/operand_sheet.h"
#include "runtime/messages.h"
#include "runtime/preferences.h"
#include "runtime/text_output.h"
#include "tolerance/change/change_tables.h"
#include "tolerance/run_helpers.h"
#include "tolerance/data/tolerance_records.h"
#include "messages/runtime_tables.h"
#include "messages/tolerance_changes.h"

namespace {

// Next to an index of 1 this limit amounts to a test for equality; for sums and differences of
// changes it keeps the divisions away from zero.
constexpr double tiny = 1e-40;
constexpr int pref_trim_numeric = 72;  // "Trim_numeric_output"

// The standard deviation, relative to its half width, of a normal distribution truncated at
// two standard deviations.
constexpr double truncated_normal_ratio = 0.4398128305171199;

bool have_compensators() { return variable_table && variable_last >= 0; }

// A surface without an index table is treated as followed by air, as tol_perturb_thickness does.
double index_after(int s) { return surfaces[s].rn ? surfaces[s].rn[0] : 1.0; }

// A change column: the value, or "fail" in its width.
void print_change(double v, bool failed)
{
    if (failed) print_text("       fail");
    else print_real(v);
}

// The tolerance with trailing zeros trimmed, whatever the user's setting.
void print_tolerance(double t)
{
    // The preference is global, so the user's value is read first and put back after the one
    // number.
    const int trimmed = preference_flag(pref_trim_numeric);
    preference_set_flag(pref_trim_numeric, 1);
    print_real(t);
    preference_set_flag(pref_trim_numeric, trimmed);
}

// User items are stored from 0 but shown from 1; surfaces are shown under their own number.
int item_number(int code, int index) { return code >= 21 ? index + 1 : index; }

// Calls f(code, index, entry) for every selected entry with a result.
template <class F>
void each_selected(int c, F f)
{
    for (int code = 1; code <= 26; ++code) {
        if (!tol_code_selected(code, c)) continue;
        if (code <= 20) {
            for (int s = 1; s <= lens.imsnbr; ++s) {
                // Codes 5 and 6 read the same table, so without this test a thickness would be
                // visited under both when both are selected.
                if ((code == 5 || code == 6) && !tol_thickness_code_matches(code, s)) continue;
                const tol_change_entry* e = tol_change_entry_at(code, s);
                if (e && e->present) f(code, s, *e);
            }
        } else {
            for (int j = 0; j < numugt; ++j) {
                const tol_change_entry* e = tol_change_entry_at(code, j);
                if (e && e->present) f(code, j, *e);
            }
        }
    }
}

// A pair of sides counts only when neither failed.
bool pair_counts(const tol_change_entry& e, bool compensated)
{
    // evaluate_side sets the compensated bit along with the plain one when the plain evaluation
    // fails, so a pair that counts compensated also counts uncompensated.
    const uint8_t bits = compensated ? tol_failed::plus_comp | tol_failed::minus_comp
                                     : tol_failed::plus | tol_failed::minus;
    return (e.failed & bits) == 0;
}

void print_operand_title(int k)
{
    const int op = tol_changes.tolop_index[k];
    // Two numbers are shown, both from 1: the position among the "tolop" operands and the row in
    // the whole operand table.
    print_message(msg_operand, k + 1, op + 1);
    char text[256];
    operand_def_string(op, text, sizeof text);
    print_formatted("%s", text);
    print_newline();
}

void print_sums(const tol_change_sums& plain, const tol_change_sums& comp, bool with_comp)
{
    auto line = [&](int msg, double a, double b) {
        print_message(msg);
        print_real(a);
        if (with_comp) {
            print_blanks(5);
            print_real(b);
        }
        print_newline();
    };
    auto rss = [](const tol_change_sums& s) { return s.squares > 0 ? std::sqrt(s.squares) : 0.0; };
    // The standard deviation of a uniform distribution is its half width over the root of 3, about
    // 0.577 of it. The root sum of squares is taken as the combined half width, so 0.10 prints as
    // about 0.058 here and about 0.044 for the truncated normal.
    const double inv_sqrt3 = 1.0 / std::sqrt(3.0);
    line(msg_worst_case, tol_worst_case(plain), tol_worst_case(comp));
    print_message(msg_estimates);
    print_newline();
    line(msg_rss, rss(plain), rss(comp));
    line(msg_change_reports_uniform, rss(plain) * inv_sqrt3, rss(comp) * inv_sqrt3);
    line(msg_truncated_normal, rss(plain) * truncated_normal_ratio,
         rss(comp) * truncated_normal_ratio);
}

}  // namespace

bool tol_code_selected(int code, int c)
{
    const std::vector<int> codes = tol_item_group(c);
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

bool tol_thickness_code_matches(int code, int s)
{
    // The difference is either 0 or at least about 1e-16, so a surface matches just one of the two
    // thickness codes.
    const double d = std::fabs(index_after(s) - 1.0);
    return code == tol_item::tht_air ? d < tiny : d > tiny;
}

double tol_item_tolerance(int code, int index)
{
    if (code >= 21) {
        if (index < 0 || index >= numugt) return 0.0;
        const user_tolerance_record& u = user_tolerance_table[index];
        // The order follows codes 21 to 26, so code 23 reads ugt_dcz at position 2. It must stay
        // in step with the titles in tol_code_title, and code must not exceed 26.
        const double v[6] = {u.ugt_dcy, u.ugt_dcx, u.ugt_dcz, u.ugt_tla, u.ugt_tlb, u.ugt_tlc};
        return v[code - 21];
    }
    const tolerance_record* r = surfaces[index].tolerances;
    // A surface without a tolerance record gives 0. The index is not checked on this path, so it
    // must be a valid surface number.
    return r ? r->values[tol_item_field(code)] : 0.0;
}

// An entry that is absent prints nothing at all, not even a blank line. Each column tests its own
// failure bit, so one side can read "fail" beside a valid number for the other.
void tol_change_line(int code, int index)
{
    const tol_change_entry* e = tol_change_entry_at(code, index);
    if (!e || !e->present) return;
    print_int(item_number(code, index));
    print_blanks(2);
    print_tolerance(tol_item_tolerance(code, index));
    print_blanks(2);
    print_change(e->change_plus, e->failed & tol_failed::plus);
    print_blanks(3);
    print_change(e->change_minus, e->failed & tol_failed::minus);
    if (have_compensators()) {
        print_blanks(5);
        print_change(e->change_plus_comp, e->failed & tol_failed::plus_comp);
        print_blanks(3);
        print_change(e->change_minus_comp, e->failed & tol_failed::minus_comp);
    }
    print_newline();
}

void tol_change_operand_section(int k, int code)
{
    print_newline();
    print_newline();
    print_operand_title(k);
    print_message(msg_operand_nominal);
    print_real(tol_changes.tolop_nominal[k]);
    print_newline();
    const bool comp = have_compensators();
    const bool items = code >= 21;
    print_message(comp ? msg_operand_heading : msg_operand_heading_plain);
    print_message(comp ? (items ? msg_change_reports_item_columns : msg_change_reports_columns)
                       : (items ? msg_item_columns_plain : msg_columns_plain));
    const int last = items ? numugt - 1 : lens.imsnbr;
    // Surfaces run from 1 to the last one, user items from 0 to numugt - 1.
    for (int i = items ? 0 : 1; i <= last; ++i) {
        if ((code == 5 || code == 6) && !tol_thickness_code_matches(code, i)) continue;
        const tol_change_entry* e = tol_change_entry_at(code, i);
        if (!e || !e->present || !e->tolop_changes) continue;
        // Four doubles per operand, in the slot order written by store_tolops, which is also the
        // column order.
        const double* r = e->tolop_changes + 4 * k;
        print_int(item_number(code, i));
        print_blanks(2);
        print_tolerance(tol_item_tolerance(code, i));
        print_blanks(2);
        print_change(r[0], e->failed & tol_failed::plus);
        print_blanks(3);
        print_change(r[1], e->failed & tol_failed::minus);
        if (comp) {
            print_blanks(5);
            print_change(r[2], e->failed & tol_failed::plus_comp);
            print_blanks(3);
            print_change(r[3], e->failed & tol_failed::minus_comp);
        }
        print_newline();
    }
}

// Adds one item's pair of changes to the running sums. With opposite signs each side goes to its
// own sum: 0.03 and -0.02 add 0.03 to positive and -0.02 to negative. With equal signs only the
// larger counts, as the item can be at one side at a time: 0.03 and 0.01 add just 0.03.
void tol_change_accumulate(tol_change_sums& s, double p, double m)
{
    // Zero counts as positive, so a pair of 0 and -0.02 takes the mixed branch and adds 0 and
    // -0.02.
    const bool p_pos = p >= 0, m_pos = m >= 0;
    if (p_pos && m_pos) s.positive += std::max(p, m);
    else if (!p_pos && !m_pos) s.negative += std::min(p, m);
    else if (p_pos) {
        s.positive += p;
        s.negative += m;
    } else {
        s.positive += m;
        s.negative += p;
    }
    // One square per item, that of the larger magnitude: 0.03 and -0.02 add 0.0009.
    const double big = std::fabs(p) > std::fabs(m) ? p : m;
    s.squares += big * big;
}

double tol_worst_case(const tol_change_sums& s)
{
    // The result keeps its sign, and equal magnitudes give the negative sum.
    return std::fabs(s.positive) > std::fabs(s.negative) ? s.positive : s.negative;
}

int tol_change_summary(int c)
{
    const bool comp = have_compensators();
    const int n = tol_changes.tolop_count;
    // The per-operand sums; without memory the summary still gives the error function.
    tol_change_sums* sums = nullptr;
    // Stays true when there are no operands, so a run without "tolop" operands does not report a
    // lack of memory.
    bool operands_ok = true;
    if (n > 0) {
        // Two records per operand: 2k holds the plain sums and 2k + 1 the compensated ones. The
        // block is released with mem_free below, so the allocator must supply memory that mem_free
        // accepts.
        sums = static_cast<tol_change_sums*>(
            tol_changes.allocator(2 * n, static_cast<int>(sizeof(tol_change_sums))));
        operands_ok = sums != nullptr;
        for (int i = 0; sums && i < 2 * n; ++i) sums[i] = tol_change_sums{};
    }
    tol_change_sums plain, compensated;
    // A side that failed is left out; the other side of its entry still counts.
    auto add = [](tol_change_sums& sum, double p, double m, bool p_ok, bool m_ok) {
        // A lone good side is passed twice: the equal-sign branch then adds it once to the sums
        // and once to the squares. An entry with both sides failed adds nothing.
        if (p_ok && m_ok) tol_change_accumulate(sum, p, m);
        else if (p_ok) tol_change_accumulate(sum, p, p);
        else if (m_ok) tol_change_accumulate(sum, m, m);
    };
    each_selected(c, [&](int, int, const tol_change_entry& e) {
        const bool p = !(e.failed & tol_failed::plus), m = !(e.failed & tol_failed::minus);
        const bool pc = !(e.failed & tol_failed::plus_comp);
        const bool mc = !(e.failed & tol_failed::minus_comp);
        add(plain, e.change_plus, e.change_minus, p, m);
        if (comp) add(compensated, e.change_plus_comp, e.change_minus_comp, pc, mc);
        // Operand changes use the same failure flags as the merit, since both come from the same
        // evaluation of a side.
        for (int k = 0; sums && e.tolop_changes && k < n; ++k) {
            const double* r = e.tolop_changes + 4 * k;
            add(sums[2 * k], r[0], r[1], p, m);
            if (comp) add(sums[2 * k + 1], r[2], r[3], pc, mc);
        }
    });
    print_message(comp ? msg_summary_heading : msg_summary_heading_plain);
    print_sums(plain, compensated, comp);
    for (int k = 0; sums && k < n; ++k) {
        print_newline();
        print_operand_title(k);
        print_sums(sums[2 * k], sums[2 * k + 1], comp);
    }
    mem_free(sums);
    // The error-function part has been printed by now even when the operand sums could not be
    // allocated; the result tells the caller that they are absent.
    return operands_ok ? 0 : msg_no_memory;
}

// Adds one side's deviation from nominal. It does not touch s.n: the caller raises that once per
// pair, after adding both sides.
void tol_comp_stats_add(tol_comp_stats& s, double x, int side)
{
    s.sum += x;
    s.squares += x * x;
    s.largest = std::max(s.largest, std::fabs(x));
    (side >= 0 ? s.squares_plus : s.squares_minus) += x * x;
}

// Turns the sums into mean, standard deviation, largest magnitude and the root of the larger
// one-sided sum of squares. One pair with deviations 0.3 and -0.1 gives mean 0.1, variance 0.05 -
// 0.01 = 0.04 and so deviation 0.2, largest 0.3, and root sum 0.3 from the plus side.
void tol_comp_stats_result(const tol_comp_stats& s, double out[4])
{
    out[0] = out[1] = out[2] = out[3] = 0.0;
    if (s.n <= 0) return;
    const double q = std::max(s.squares_plus, s.squares_minus);
    // n counts pairs, so the number of samples is 2n.
    const double mean = s.sum / (2.0 * s.n);
    const double variance = s.squares / (2.0 * s.n) - mean * mean;
    out[0] = mean;
    // Rounding can take the difference just below zero when the deviations are nearly equal; the
    // root is then given as 0.
    out[1] = variance >= 0 ? std::sqrt(variance) : 0.0;
    out[2] = s.largest;
    out[3] = q > 0 ? std::sqrt(q) : 0.0;
}

void tol_compensator_report(int c)
{
    print_message(msg_compensator_heading);
    for (int v = 0; have_compensators() && v <= variable_last; ++v) {
        tol_comp_stats st;
        const double nominal = tol_changes.saved_variables[v];
        each_selected(c, [&](int, int, const tol_change_entry& e) {
            // Both sides must be good, because the statistics divide by two samples per pair. The
            // summary is less strict and uses a lone good side.
            if (!pair_counts(e, true) || !e.comp_values_plus || !e.comp_values_minus) return;
            tol_comp_stats_add(st, e.comp_values_plus[v] - nominal, 1);
            tol_comp_stats_add(st, e.comp_values_minus[v] - nominal, -1);
            ++st.n;
        });
        double r[4];
        tol_comp_stats_result(st, r);
        const variable_record& var = variable_table[v];
        print_blanks(1);
        print_formatted("%-4s ", var.name);
        print_int(var.surface);
        for (const double x : r) {
            print_blanks(2);
            print_real(x);
        }
        print_newline();
    }
}

// Finds how far the item may move before the change reaches budget b, given changes p and m at +t
// and -t. A parabola through these and zero is assumed: with u = x / t the change is (s u^2 + d u)
// / 2. The smaller root in magnitude is returned, so the bound holds for both directions. For p =
// 3, m = 1, t = 1, b = 1: d = 2, s = 4, w = 8, r = 3, h = 0.25, and the roots 0.5 and -1 give 0.5.
double tol_allowed_of_pair(double p, double m, double t, double b)
{
    const double d = p - m, s = p + m;
    // With equal and opposite changes the model is linear. For p = 0.02, m = -0.02, t = 0.1 and b
    // = 0.01 the result is 2 * 0.1 * 0.01 / 0.04 = 0.05. If both changes are zero there is nothing
    // to scale, and 0 is returned.
    if (std::fabs(s) < tiny) return std::fabs(d) >= tiny ? std::fabs(2 * t * b / d) : 0.0;
    // With equal changes the model is purely quadratic: p = m = 0.04 and b = 0.01 give the root of
    // 0.02 / 0.08, so half of t.
    if (std::fabs(d) < tiny) return std::sqrt(std::fabs(2 * b / s)) * std::fabs(t);
    const double w = 8 * s * b / (d * d);
    double q = 1 + w;
    // A negative value means the parabola never reaches b, as when it bends the other way. The
    // budget is then taken with the opposite sign: p = -3, m = -1, b = 1 has w = -8, so q becomes
    // 9 and the result is 0.5 for t = 1.
    if (q < 0) q = 1 - w;
    if (q < 0) q = 0;
    const double r = std::sqrt(q), h = d * t / (2 * s);
    const double near = std::fabs((r - 1) * h), far = std::fabs((-1 - r) * h);
    return near < far ? near : far;
}

// Both results start at 0 and stay there for a zero budget or a pair with a failed side; *c also
// stays 0 without compensators. A caller must check pair_counts to tell a failure from a true 0,
// as tol_allowed_line does.
void tol_allowed_tolerance(const tol_change_entry& e, double t, double budget, double* u, double* c)
{
    *u = *c = 0.0;
    if (std::fabs(budget) < tiny) return;
    if (pair_counts(e, false)) *u = tol_allowed_of_pair(e.change_plus, e.change_minus, t, budget);
    if (have_compensators() && pair_counts(e, true))
        *c = tol_allowed_of_pair(e.change_plus_comp, e.change_minus_comp, t, budget);
}

int tol_allowed_line(int code, int index, double budget)
{
    const tol_change_entry* e = tol_change_entry_at(code, index);
    if (!e) return 0;
    double t = tol_item_tolerance(code, index);
    // A defaulted tolerance of these two codes is scaled by the surface's fringe factor before
    // use. The allowed value is proportional to t, so a factor of 2 doubles what is printed.
    // tol_change_line and the operand sections print the unscaled tolerance.
    if ((code == tol_item::spt || code == tol_item::irt) && surfaces[index].tolerances &&
        surfaces[index].tolerances->modes[tol_item_field(code)] == tol_mode::by_default) {
        const double f = tol_fringe_scale_factor(index);
        if (std::fabs(f - 1.0) > tiny) t *= f;
    }
    if (!e->present) return 0;
    double u = 0.0, c = 0.0;
    tol_allowed_tolerance(*e, t, budget, &u, &c);
    print_int(item_number(code, index));
    print_blanks(6);
    // One failed side is enough for "fail", because the parabola needs both changes.
    print_change(u, !pair_counts(*e, false));
    if (have_compensators()) {
        print_blanks(5);
        print_change(c, !pair_counts(*e, true));
    }
    print_newline();
    return 0;
}

int tol_code_title(int code)
{
    // Indexed directly by code, with position 0 as filler, so the order must follow the code
    // numbers. Another code would also need the upper limit below and the loop in each_selected
    // extended.
    static constexpr int titles[27] = {0,
                                       msg_radius_rdt_tolerance_changes,
                                       msg_power_fringes_spt_tolerance_changes,
                                       msg_irregularity_fringes_irt_tolerance_changes,
                                       msg_conic_constant_cct_tolerance_changes,
                                       msg_air_space_thickness_tht_tolerance_changes,
                                       msg_glass_thickness_tht_tolerance_changes,
                                       msg_axial_displacement_tolerance_changes,
                                       msg_refractive_index_rnt_tolerance_changes,
                                       msg_v_number_percent_vnt,
                                       msg_surface_decentre_y_dct_tolerance_changes,
                                       msg_surface_decentre_x_dxt,
                                       msg_surface_tilt_alpha_tlt_tolerance_changes,
                                       msg_surface_tilt_beta_tbt,
                                       msg_surface_tilt_gamma_tct,
                                       msg_element_decentre_y_cdy_tolerance_changes,
                                       msg_element_decentre_x_cdx,
                                       msg_element_tilt_alpha_about_edge,
                                       msg_element_tilt_beta_about_edge,
                                       msg_element_tilt_alpha_about_centre,
                                       msg_element_tilt_beta_about_centre,
                                       msg_item_decentre_y_udc_tolerance_changes,
                                       msg_item_decentre_x_udc,
                                       msg_item_axial_shift_ush_tolerance_changes,
                                       msg_item_tilt_alpha_utl_tolerance_changes,
                                       msg_item_tilt_beta_utl,
                                       msg_item_tilt_gamma_ubr};
    return code >= 1 && code <= 26 ? titles[code] : 0;
}
