// Engine 1's statistics and item tables. Each deviation is independent with mean zero and a
// law chosen per tolerance kind; an entry contributes a x^2 + b x (and c x_e x_j for a pair
// with cross terms), so the mean and variance of the total change follow from the second and
// fourth moments of each law. The RMS form models the squared RMS wavefront error and maps it
// back to the RMS through a gamma law with the same mean and variance.
//
// A change is held within what its measure can take (an MTF within 0..1, a squared RMS at or
// above 0), in the rows and in the statistics; a row whose model leaves the range where it can
// be trusted closes with a mark, and its table with one footnote.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "lens/command_echo.h"
#include "lens/lens_data.h"
#include "lens/surface_record.h"
#include "lens/tolerance_services.h"
#include "numeric/memory.h"
#include "numeric/interpolate.h"
#include "numeric/special.h"
#include "runtime/column_number.h"
#include "runtime/messages.h"
#include "runtime/preferences.h"
#include "runtime/result_codes.h"
#include "runtime/text_output.h"
#include "tolerance/iq/iq_derivation.h"
#include "tolerance/iq/iq_engine1.h"
#include "tolerance/iq/iq_table_line.h"
#include "tolerance/run_helpers.h"
#include "tolerance/data/tolerance_records.h"
#include "messages/iq_tolerancing.h"
#include "messages/runtime_tables.h"
#include "messages/tolerance_sensitivity.h"
#include "messages/tolerance_solves.h"

namespace {

constexpr double tiny = 1e-40;
constexpr int pref_print_zero = 65;
constexpr int pref_trim_numeric = 72;

// A second-order part above the first-order one marks an MTF item once it reaches this share
// of the nominal MTF.
constexpr double second_order_share = 0.1;

}  // namespace

void tol_print_compensator_numbers(int count, int columns, bool trailing)
{
    // Column i mod columns takes i + 1, "/"-joined after the first row; each centred in 12
    // characters, one place further right while a single row fills them.
    std::vector<std::string> col(static_cast<size_t>(columns));
    for (int i = 0; i < count; i++) {
        char t[16];
        std::snprintf(t, sizeof t, i < columns ? "%d" : "/%d", i + 1);
        col[static_cast<size_t>(i % columns)] += t;
    }
    for (int c = 0; c < columns && c < count; c++) {
        const std::string& text = col[static_cast<size_t>(c)];
        const int pad = std::max(0, 12 - static_cast<int>(text.size()));
        int before = pad / 2 + pad % 2, after = pad / 2;
        if (count < columns + 1) {
            before++;
            after = std::max(0, after - 1);
        }
        print_blanks(before);
        print_text_plain(text.c_str());
        if (trailing || c < columns - 1) print_blanks(after);
    }
}

void tol_distribution_moments(int code, double* m2, double* m4)
{
    switch (code) {
    case tol_distribution::gaussian:
        *m2 = 0.1934353258874808;
        *m4 = 0.08851182030309146;
        return;
    case tol_distribution::at_limit: *m2 = *m4 = 1.0; return;
    case tol_distribution::disk:
        *m2 = 0.25;
        *m4 = 0.125;
        return;
    case tol_distribution::circular_gaussian:
        *m2 = 0.1717411786256845;
        *m4 = 0.07011176793827258;
        return;
    case tol_distribution::fixed_radius:
        *m2 = 0.5;
        *m4 = 0.375;
        return;
    default:
        *m2 = 0.3333333333333333;
        *m4 = 0.2;
        return;
    }
}

double tol_iq1_compensator_variance(int v)
{
    return tol_iq_compensator_variance(tol_iq1.entries, tol_iq_blocks * tol_iq1.rows, v);
}

double tol_iq_compensator_variance(const tol_iq1_entry* entries, int total, int v)
{
    double s = 0.0;
    for (int e = 0; e < total; e++) {
        const tol_iq1_entry& en = entries[e];
        if (!en.present || !en.compensators) continue;
        double m2 = 0.0, m4 = 0.0;
        tol_distribution_moments(en.distribution, &m2, &m4);
        s += en.compensators[v] * en.compensators[v] * m2;
    }
    return s;
}

namespace {

// The sums A (mean), Q, L and C (variance) over the present entries, after the two-sigma
// motions; -10 when those cannot be had.
int moment_sums(bool cross, tol_iq_change_range range, double* A, double* S)
{
    *A = *S = 0.0;
    mem_free(tol_iq1.two_sigma);
    tol_iq1.two_sigma = nullptr;
    const int m = tol_iq1.compensator_count;
    if (m > 0) {
        tol_iq1.two_sigma = static_cast<double*>(tol_iq_alloc(m, sizeof(double)));
        if (!tol_iq1.two_sigma) return msg_no_memory;
        for (int v = 0; v < m; v++)
            tol_iq1.two_sigma[v] = 2.0 * std::sqrt(std::max(0.0, tol_iq1_compensator_variance(v)));
    }
    tol_iq_moment_sums(tol_iq1.entries, tol_iq_blocks * tol_iq1.rows,
                       cross ? tol_iq1.cross_terms : nullptr, range, A, S);
    return 0;
}

}  // namespace

int tol_iq1_mtf_statistics(bool cross, double* m, double* s2)
{
    *m = *s2 = 0.0;
    double A = 0.0, S = 0.0;
    if (const int r = moment_sums(cross, tol_iq_mtf_range(tol_iq1.nominal_mtf), &A, &S); r != 0)
        return r;
    *m = A;
    *s2 = S;
    tol_iq_mtf_moments_in_range(tol_iq1.nominal_mtf, m, s2);
    return 0;
}

int tol_iq1_rms_statistics(bool cross, double* m, double* s2)
{
    *m = *s2 = 0.0;
    double A = 0.0, S = 0.0;
    if (const int r = moment_sums(cross, tol_iq_square_range(tol_iq1.nominal_square), &A, &S);
        r != 0)
        return r;
    tol_iq_rms_moments(tol_iq1.nominal_square, A, S, m, s2);
    return 0;
}

tol_iq_change_range tol_iq_mtf_range(double M0) { return {-M0, 1.0 - M0}; }

tol_iq_change_range tol_iq_square_range(double V2) { return {-V2, HUGE_VAL}; }

void tol_iq_changes_in_range(const tol_iq1_entry& e, tol_iq_change_range range, double* plus,
                             double* minus)
{
    tol_iq1_entry_changes(e, plus, minus);
    *plus = std::clamp(*plus, range.low, range.high);
    *minus = std::clamp(*minus, range.low, range.high);
}

bool tol_iq_mtf_out_of_range(const tol_iq1_entry& e, double M0)
{
    double plus = 0.0, minus = 0.0;
    tol_iq1_entry_changes(e, &plus, &minus);
    const double limit = std::fabs(M0);
    if (std::fabs(plus) > limit || std::fabs(minus) > limit) return true;
    if (M0 + plus > 1.0 || M0 + minus > 1.0) return true;
    const double a = std::fabs(e.second_order);
    return a > std::fabs(e.first_order) && a >= second_order_share * limit;
}

bool tol_iq_rms_out_of_range(const tol_iq1_entry& e, double V2)
{
    double plus = 0.0, minus = 0.0;
    tol_iq1_entry_changes(e, &plus, &minus);
    const double W0 = std::sqrt(std::max(0.0, V2));
    for (const double d : {plus, minus}) {
        if (V2 + d < 0.0) return true;
        if (std::sqrt(V2 + d) - W0 > W0) return true;
    }
    return false;
}

void tol_iq_line_out_of_range_mark(table_line& l)
{
    line_blanks(l, 1);
    line_message(l, msg_out_of_range_mark);
}

void tol_iq_print_out_of_range_note(bool mtf)
{
    print_message(mtf ? msg_out_of_range_mtf : msg_out_of_range_rms);
    print_newline();
}

void tol_iq_mtf_moments_in_range(double M0, double* m, double* s2)
{
    // A measure within 0..1 of mean u has a variance of at most u (1 - u).
    *m = std::clamp(*m, -M0, 1.0 - M0);
    const double u = std::clamp(M0 + *m, 0.0, 1.0);
    *s2 = std::clamp(*s2, 0.0, u * (1.0 - u));
}

void tol_iq_moment_sums(const tol_iq1_entry* entries, int total, double* const* cross,
                        tol_iq_change_range range, double* A, double* S)
{
    // The present entries with the second moment of their law, once: the pair sum visits
    // only them, in the same order as a walk over every entry would.
    struct present_entry {
        int e;
        double m2;
    };
    std::vector<present_entry> present;
    double a_sum = 0.0, q = 0.0, l = 0.0, c = 0.0;
    for (int e = 0; e < total; e++) {
        const tol_iq1_entry& en = entries[e];
        if (!en.present) continue;
        double m2 = 0.0, m4 = 0.0;
        tol_distribution_moments(en.distribution, &m2, &m4);
        double a = en.second_order, b = en.first_order;
        double plus = 0.0, minus = 0.0;
        tol_iq_changes_in_range(en, range, &plus, &minus);
        if (plus != a + b || minus != a - b) {
            a = 0.5 * (plus + minus);
            b = 0.5 * (plus - minus);
        }
        a_sum += a * m2;
        q += (m4 - m2 * m2) * a * a;
        l += b * b * m2;
        if (cross) present.push_back({e, m2});
    }
    for (size_t i = 0; i < present.size(); i++) {
        const int e = present[i].e;
        const double m2 = present[i].m2;
        for (size_t k = i + 1; k < present.size(); k++) {
            const int j = present[k].e;
            if (!cross[j]) continue;
            const double x = cross[j][e];
            c += x * x * m2 * present[k].m2;
        }
    }
    *A = a_sum;
    *S = c + l + q;
}

void tol_iq_rms_moments(double V2, double A, double S, double* m, double* s2)
{
    *m = *s2 = 0.0;
    const double W0 = std::sqrt(std::max(0.0, V2));
    const double M = V2 + A;
    if (M <= 0.0) {
        *m = -W0;
        return;
    }
    if (std::fabs(S) < tiny) {
        *m = std::sqrt(std::fabs(M)) - W0;
        return;
    }
    if (std::fabs(M) < tiny) return;
    // The squared RMS as a gamma law of shape k = M^2 / S and scale S / M. For a large shape
    // the difference of the two log-gamma values cancels; the ratio of the gamma functions is
    // then taken from its asymptotic series, sqrt(k) (1 - 1/8k + 1/128k^2).
    const double k = M * M / S;
    const double ratio = k > 1e6
                             ? std::sqrt(k) * (1.0 - 1.0 / (8.0 * k) + 1.0 / (128.0 * k * k))
                             : std::exp2(1.4426950408889634 * (log_gamma(k + 0.5) - log_gamma(k)));
    const double E = std::sqrt(std::fabs(S / M)) * ratio;
    *m = E - W0;
    *s2 = M - E * E;
}

void tol_iq1_entry_changes(const tol_iq1_entry& e, double* plus, double* minus)
{
    *plus = e.second_order + e.first_order;
    *minus = e.second_order - e.first_order;
}

void tol_line_compensator_value(table_line& l, double value, bool dash)
{
    line_blanks(l, 1);
    if (dash && value == 0.0) line_value(l, value, "    --    ");
    else line_value(l, value, column_number_text(value, 10, 6, 1).c_str());
}

tol_iq_budget_marks tol_iq_budget_marks_of(bool mtf, double allowed, double plus, double minus,
                                           const std::array<double, 2>& retraced)
{
    tol_iq_budget_marks m;
    // the budget to the digits a table lists it with (the derivation meets it exactly)
    const double limit = std::fabs(allowed) * (1.0 + 1e-4);
    m.above = mtf ? std::min(plus, minus) < -limit : std::max(plus, minus) > limit;
    if (std::isnan(retraced[0]) || std::isnan(retraced[1])) return m;
    const double scale = std::max(std::fabs(plus), std::fabs(minus));
    m.missed =
        std::fabs(retraced[0] - plus) > 0.1 * scale || std::fabs(retraced[1] - minus) > 0.1 * scale;
    return m;
}

void tol_iq1_report_code(int selector, int block, int code, int detail, int mode, bool store)
{
    const bool rms = selector == 0;
    const bool items = code >= tol_item::ugt_dcy;
    const int m = tol_iq1.compensator_count;
    // A derived tolerance follows the grid its measure was traced on: the table says which.
    if (mode == 1 && tol_iq1.grid_divisions > 0.0) {
        print_message(msg_tolerances_derived_on_grid, tol_iq1.grid_divisions);
        print_newline();
    }
    print_message(mode == 1 ? (rms ? msg_rms_table_derived : msg_iq1_statistics_mtf_table_derived)
                            : (rms ? msg_rms_table : msg_iq1_statistics_mtf_table));
    if (detail == 1) {
        print_newline();
        if (items) print_message(mode == 1 ? msg_item_coefficients_derived : msg_item_coefficients);
        else
            print_message(mode == 1 ? msg_iq1_statistics_coefficients_derived
                                    : msg_iq1_statistics_coefficients);
    } else {
        if (m == 2) print_blanks(7);
        if (m >= 3) print_blanks(13);
        if (m >= 2) print_message(msg_compensators_top);
        if (m == 1) print_message(msg_compensator_top);
        print_newline();
        if (items)
            print_message(mode == 1 ? msg_item_columns_derived : msg_iq1_statistics_item_columns);
        else
            print_message(mode == 1 ? msg_iq1_statistics_columns_derived
                                    : msg_iq1_statistics_columns);
        if (m == 1) print_message(msg_compensator_column);
        if (m >= 2) tol_print_compensator_numbers(m, 3, true);
        print_newline();
    }
    const double V2 = tol_iq1.nominal_square;
    const double W0 = std::sqrt(std::max(0.0, V2));
    const int trim_before = preference_flag(pref_trim_numeric);
    const bool dash = preference_flag(pref_print_zero) == 0;
    const double M0 = tol_iq1.nominal_mtf;
    double sum_plus = 0.0, sum_minus = 0.0;
    bool any_marked = false, any_above = false, any_missed = false;
    const int first = items ? 0 : 1, last = items ? numugt - 1 : lens.imsnbr;
    for (int row = first; row <= last; row++) {
        if (!items && code == tol_item::tht_glass && !tol_glass_behind(row)) continue;
        if (!items && code == tol_item::tht_air && tol_glass_behind(row)) continue;
        const int e = tol_iq_entry_index(block, row);
        if (row >= tol_iq1.rows) break;
        const tol_iq1_entry& en = tol_iq1.entries[e];
        if (!en.present) continue;
        bool held = false;
        double t = tol_entry_tolerance(e, mode == 1 && !store, &held);
        if (mode == 1 && !store && !held) t = round_significant(t * en.extra_a, 4);
        // The line's text between its values goes out in one call; each value (through
        // print_real, which records it) right after what stands before it.
        table_line l;
        auto value = [&](double v) {
            line_flush(l);
            print_real(v);
        };
        line_blanks(l, 1);
        line_int(l, items ? row + 1 : row);
        line_blanks(l, 2);
        preference_set_flag(pref_trim_numeric, 1);
        value(t);
        line_text(l, held ? "H" : " ");
        if (!trim_before) preference_set_flag(pref_trim_numeric, 0);
        double plus = 0.0, minus = 0.0;
        tol_iq_changes_in_range(en, rms ? tol_iq_square_range(V2) : tol_iq_mtf_range(M0), &plus,
                                &minus);
        const bool marked = rms ? tol_iq_rms_out_of_range(en, V2) : tol_iq_mtf_out_of_range(en, M0);
        any_marked = any_marked || marked;
        // A derived row, in the form it is listed in (the RMS rise, or the MTF change).
        const double dp = rms ? std::sqrt(std::max(0.0, V2 + plus)) - W0 : plus;
        const double dm = rms ? std::sqrt(std::max(0.0, V2 + minus)) - W0 : minus;
        tol_iq_budget_marks budget;
        if (mode == 1 && !held) {
            const size_t k = static_cast<size_t>(e);
            const std::array<double, 2> none = {std::nan(""), std::nan("")};
            budget =
                tol_iq_budget_marks_of(!rms, tol_iq1.allowed_change, dp, dm,
                                       k < tol_iq1.retraced.size() ? tol_iq1.retraced[k] : none);
            any_above = any_above || budget.above;
            any_missed = any_missed || budget.missed;
        }
        // The row closes with its marks after its last column: a model out of range, a change
        // above the budget, a change that misses the re-trace.
        auto close_row = [&] {
            if (marked) tol_iq_line_out_of_range_mark(l);
            for (const auto& [on, mark] : {std::pair{budget.above, msg_derived_above_mark},
                                           std::pair{budget.missed, msg_derived_retrace_mark}})
                if (on) {
                    line_blanks(l, 1);
                    line_message(l, mark);
                }
            line_text(l, "\n");
            line_flush(l);
        };
        if (rms) {
            value(dp);
            line_blanks(l, 1);
            value(dm);
            sum_plus += dp * dp;
            sum_minus += dm * dm;
        } else {
            value(plus);
            line_blanks(l, 1);
            value(minus);
            sum_plus += plus * plus;
            sum_minus += minus * minus;
        }
        line_blanks(l, 1);
        if (detail == 1) {
            line_blanks(l, 1);
            value(en.second_order);
            line_blanks(l, 1);
            value(en.first_order);
            close_row();
            continue;
        }
        if (m == 0) {
            close_row();
            continue;
        }
        line_blanks(l, 1);
        for (int v = 0; v < m; v++) {
            const double c = en.compensators ? en.compensators[v] * tol_iq1.deriv_steps[v] : 0.0;
            tol_line_compensator_value(l, c, dash);
            const bool limited =
                mode == 1 ? (tol_iq1.limiter && tol_iq1.limiter[e] == v)
                          : (tol_iq1.ranges[v] > 0.0 && std::fabs(c) >= tol_iq1.ranges[v]);
            if (limited) line_message(l, msg_limited);
            else line_blanks(l, 1);
            if (v == m - 1) {
                close_row();
            } else if (v % 3 == 2) {
                line_text(l, "\n");
                line_blanks(l, 43);
            }
        }
    }
    print_blanks(1);
    print_message(msg_root_sum_square);
    print_blanks(12);
    print_real(std::sqrt(std::max(0.0, sum_plus)));
    print_blanks(1);
    print_real(std::sqrt(std::max(0.0, sum_minus)));
    print_newline();
    if (any_marked) tol_iq_print_out_of_range_note(!rms);
    if (any_above) print_message(rms ? msg_derived_above_note_rms : msg_derived_above_note_mtf);
    if (any_missed) print_message(msg_derived_retrace_note);
}
