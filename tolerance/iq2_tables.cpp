// Engine 2's statistics of a record and its tables: the item table of one record, the
// record's summary lines, the tolerance list, and the entry helpers they share (entry range,
// label, grade against the default row).
//
// An entry contributes a x^2 + b x to the change of the squared RMS of its record (x the
// deviation over the tolerance); the moments follow engine 1's model record by record.
#include <algorithm>
#include <cmath>
#include <vector>

#include "lens/condition_records.h"
#include "lens/lens_data.h"
#include "lens/optimisation_services.h"
#include "lens/surface_record.h"
#include "numeric/interpolate.h"
#include "runtime/column_number.h"
#include "runtime/messages.h"
#include "runtime/preferences.h"
#include "runtime/text_output.h"
#include "tolerance/iq_derivation.h"
#include "tolerance/iq_engine1.h"
#include "tolerance/iq_engine2.h"
#include "tolerance/tolerance_records.h"

namespace {

// Magnitudes below this count as zero: a threshold this small switches filtering off, and the
// tolerance list leaves such a tolerance unscaled.
constexpr double tiny = 1e-40;
constexpr int pref_print_zero = 65;
constexpr int pref_trim_numeric = 72;

constexpr int msg_table_top = -3397;
constexpr int msg_table_derived = -3507;
constexpr int msg_table = -3509;
constexpr int msg_columns_top = -3398;
constexpr int msg_coefficients_derived = -3511;
constexpr int msg_coefficients = -3512;
constexpr int msg_columns_derived = -3513;
constexpr int msg_columns = -3514;
constexpr int msg_compensators_top = -3325;
constexpr int msg_compensator_top = -3326;
constexpr int msg_compensator_column = -3327;
constexpr int msg_limited = -3592;
constexpr int msg_root_sum_square = -3272;
constexpr int msg_low_rms = -3343;
constexpr int msg_high = -3344;
constexpr int msg_expected = -3334;
constexpr int msg_sigma = -3335;
constexpr int msg_allowed_rise = -3323;
constexpr int msg_list_derived = -3535;
constexpr int msg_list = -3536;
constexpr int msg_list_columns_derived = -3537;
constexpr int msg_list_columns = -3538;
constexpr int msg_grade_first = -3585;  // grades 1..5: -3585 .. -3589

// Label messages of the blocks (block 4 by the medium behind: air, then glass).
constexpr int block_labels[tol_iq_blocks] = {
    -3378, -3379, -3380, -3381, -3382, -3384, -3385, -3386, -3387, -3388, -3389, -3390, -3596,
    -3391, -3392, -3393, -3394, -3395, -3396, -3476, -3477, -3478, -3479, -3480, -3597};
// Replaces the block 4 label when the medium behind the surface is glass.
constexpr int label_glass_thickness = -3383;

// From this block on, rows are printed counting from one, so row 0 shows as 1; rows of earlier
// blocks print unchanged.
constexpr int first_item_block = 19;

// Stays at least 1 because entry numbers are divided by it, and tol_iq_rows may be 0.
int rows_per_block() { return std::max(tol_iq_rows, 1); }

// Blocks that are the second of an x/y pair, printed with their first; blocks printed alone.
bool second_of_pair(int b)
{
    // The pairs are 8/9, 10/11, 13/14, 15/16, 17/18, 19/20 and 22/23; blocks 12, 21 and 24 have no
    // partner. Callers apply this only from block 8 on, in grouped tables.
    return b == 9 || b == 11 || b == 14 || b == 16 || b == 18 || b == 20 || b == 23;
}
bool alone(int b) { return b == 12 || b == 21 || b == 24; }

// "% 7.3f" (or the width given) with the dash for an exact zero, recorded in the output ring.
void print_change(double v, bool dash, bool wide = false)
{
    // Recorded before the dash is chosen, so the output ring receives the number even where the
    // screen shows a dash.
    outbuf_record(v);
    if (dash && v == 0.0) print_text(wide ? "    --  " : "   --  ");
    else print_formatted(wide ? "%8.3f" : "% 7.3f", v);
}

// The RMS changes of an entry of record r for the plus and minus tolerance.
void rms_changes(const tol_iq1_entry& en, int r, double* dp, double* dm)
{
    // The entry gives changes of the squared RMS, so each is added to the nominal square before
    // the root is taken. With a nominal square of 0.04 and a change of 0.05 the result is
    // sqrt(0.09) - 0.2 = 0.1. Clamping at zero limits a fall to the nominal RMS itself.
    const double V2 = tol_iq2_nominal_square ? tol_iq2_nominal_square[r] : 0.0;
    const double W0 = std::sqrt(std::max(0.0, V2));
    double plus = 0.0, minus = 0.0;
    tol_iq1_entry_changes(en, &plus, &minus);
    *dp = std::sqrt(std::max(0.0, plus + V2)) - W0;
    *dm = std::sqrt(std::max(0.0, minus + V2)) - W0;
}

// The tolerance column: the derived tolerance in mode 1 without store (held entries keep
// theirs), trimmed.
void print_tolerance(double v)
{
    // Trimming is forced on for this one number and switched off again only if it was off before,
    // so the user's preference survives.
    const int trim_before = preference_flag(pref_trim_numeric);
    preference_set_flag(pref_trim_numeric, 1);
    outbuf_record(v);
    print_column_number(v, 9, 4, 1);
    if (!trim_before) preference_set_flag(pref_trim_numeric, 0);
}

// Scales by the entry's own factor extra_a and rounds to four significant digits: 0.05 with a
// factor of 1.23456 shows as 0.06173. Held entries and stored runs show the value as it came.
double shown_tolerance(const tol_iq2_report_args& a, const tol_iq1_entry& en, double v, bool held)
{
    if (a.mode == 1 && !a.store && !held) return round_significant(v * en.extra_a, 4);
    return v;
}

// Gives the mean change plus and minus two sigma, as changes from the nominal RMS W0. The absolute
// value keeps the root real if the variance comes out slightly negative.
void record_range(int r, bool cross, double W0, double* lo, double* hi, double* m, double* s)
{
    double s2 = 0.0;
    tol_iq2_rms_statistics(r, cross, m, &s2);
    *s = std::sqrt(std::fabs(s2));
    *lo = *m - 2.0 * *s;
    *hi = *m + 2.0 * *s;
    // An RMS cannot fall below zero, so no change may go below -W0. With W0 = 0.1, mean 0.05 and
    // sigma 0.1, the low end of -0.15 becomes -0.1 and the high end stays 0.25.
    if (*lo + W0 < 0.0) *lo = -W0;
    if (*hi + W0 < 0.0) *hi = -W0;
}

// Compensators j0 .. j1-1 of entry e: the motion (0 for a compensator that does not belong to
// the record's configuration) and the marker of a limited or exhausted compensator.
void print_compensators(const tol_iq2_report_args& a, const tol_iq1_entry& en, int e, int j0,
                        int j1, const uint8_t* belongs, bool dash)
{
    // A null belongs means that no compensator is masked out. Stored compensator values are in
    // derivative steps, so multiplying by the step gives the motion.
    for (int j = j0; j < j1; j++) {
        const bool in = !belongs || belongs[j] != 0;
        const double motion =
            in && en.compensators ? en.compensators[j] * tol_iq_deriv_steps[j] : 0.0;
        tol_print_compensator_value(motion, dash);
        // In mode 1 the limiter array names at most one compensator per entry. Otherwise a
        // compensator is marked once its motion reaches its range, and a range of zero or less
        // means no limit.
        const bool limited =
            a.mode == 1 ? (a.limiter && a.limiter[e] == j)
                        : (in && tol_iq_ranges[j] > 0.0 && tol_iq_ranges[j] <= std::fabs(motion));
        // The blank takes the place of the marker, so the columns that follow stay aligned.
        if (limited) print_message(msg_limited);
        else print_blanks(1);
    }
}

}  // namespace

void tol_iq2_rms_statistics(int r, bool cross, double* m, double* s2)
{
    double A = 0.0, S = 0.0;
    // The cross terms enter only when they are asked for and their table exists; a null pointer
    // leaves them out of the sums.
    tol_iq_moment_sums(tol_iq2_records[r], tol_iq_blocks * tol_iq_rows,
                       cross && tol_iq2_cross ? tol_iq2_cross[r] : nullptr, &A, &S);
    tol_iq_rms_moments(tol_iq2_nominal_square[r], A, S, m, s2);
}

// Variance of compensator v, gathered over all the entries of record r.
double tol_iq2_compensator_variance(int v, int r)
{
    return tol_iq_compensator_variance(tol_iq2_records[r], tol_iq_blocks * tol_iq_rows, v);
}

// Entries lie block after block with tol_iq_rows entries in each, so with 10 rows block 4 spans 40
// up to but not including 50. A group selector spans every block. Returns 1 for a selector without
// a block and then leaves both outputs untouched, so callers must test the result first.
int tol_iq2_entry_range(int selector, int* first, int* end)
{
    const int n = tol_iq_rows;
    if (selector >= tol_item::group_form && selector <= tol_item::group_all) {
        *first = 0;
        *end = tol_iq_blocks * n;
        return 0;
    }
    const int b = tol_iq_block_of(selector);
    if (b < 0) return 1;
    *first = b * n;
    *end = (b + 1) * n;
    return 0;
}

// Splits the entry number back into block and row: with 10 rows, entry 43 is block 4, row 3. The
// tolerance lookup also sets held, which is why held is cleared before it.
void tol_iq2_entry_describe(int e, bool scaled, int* label, int* block, int* row, double* t,
                            bool* held)
{
    const int n = rows_per_block();
    *block = e / n;
    *row = e % n;
    *held = false;
    *t = tol_entry_tolerance(e, scaled, held);
    *label = block_labels[std::clamp(*block, 0, tol_iq_blocks - 1)];
    // The row bounds are tested first, so the glass lookup only sees surfaces from 1 to the image.
    if (*block == 4 && *row >= 1 && *row <= lens.imsnbr && tol_glass_behind(*row))
        *label = label_glass_thickness;
}

// The limits are tried in the order 3, 4, 1 and the first one that t does not exceed decides, so a
// value equal to a limit gets that limit's grade. Grade 4 is beyond all three, and grade 5 means
// there is no default block to compare with.
int tol_iq2_tolerance_grade(int block, int row, double t)
{
    if (!lens.tol_default_block) return 5;
    const double* l =
        lens.tol_default_block->rows[tol_entry_default_row(block * rows_per_block() + row)].limits;
    if (t <= l[3]) return 1;
    if (t <= l[4]) return 2;
    if (t <= l[1]) return 3;
    return 4;
}

void tol_iq2_print_grade(int block, int row, double t)
{
    print_message(msg_grade_first - (tol_iq2_tolerance_grade(block, row, t) - 1));
}

// Prints the heading, then one line per entry through the line lambda, which also gathers the
// squares for the closing root sum square. Entries come either from the caller's list or, with
// row_order 0, from the range that the code selects.
void tol_iq2_report_record(const tol_iq2_report_args& a, int c, int r)
{
    int first = 0, end = 0;
    // The range is looked up only for the natural order; with a list, first and end stay 0 and the
    // code need not name a block.
    if (a.row_order == 0 && tol_iq2_entry_range(a.code, &first, &end) != 0) return;
    const bool grouped = a.code >= tol_item::group_form;
    const int n = rows_per_block();
    const int m = tol_iq_compensator_count;
    const bool dash = preference_flag(pref_print_zero) == 0;
    // A compensator of another configuration does not move in this record.
    std::vector<uint8_t> belongs(static_cast<size_t>(std::max(m, 1)), 0);
    // Configuration 0 marks a compensator common to all configurations; any other must match c, or
    // its motion prints as zero.
    for (int v = 0; v < m; v++) {
        const int cfg = variable_table[v].configuration;
        belongs[static_cast<size_t>(v)] = cfg == 0 || cfg == c ? 1 : 0;
    }
    print_message(msg_table_top);
    print_message(a.mode == 1 ? msg_table_derived : msg_table);
    if (a.detail == 1) {
        print_newline();
        print_message(msg_columns_top);
        print_message(a.mode == 1 ? msg_coefficients_derived : msg_coefficients);
    } else {
        if (m == 1) print_message(msg_compensator_top);
        if (m >= 2) {
            // The shared heading moves right by 6 columns for each further compensator and stops
            // at five, the number that fits on one line.
            print_blanks(m == 2 ? 7 : m == 3 ? 13 : m == 4 ? 19 : 25);
            print_message(msg_compensators_top);
        }
        print_newline();
        print_message(msg_columns_top);
        print_message(a.mode == 1 ? msg_columns_derived : msg_columns);
        if (m == 1) print_message(msg_compensator_column);
        if (m >= 2) tol_print_compensator_numbers(m, 5, false);
        print_newline();
    }
    // Row order 1 ignores the threshold, so its listed entries all appear.
    const bool use_threshold = std::fabs(a.threshold) >= tiny && a.row_order != 1;
    // True when the tolerances are derived but not stored, so the describe helper and the shown
    // value must both account for the scaling.
    const bool scaled = a.mode == 1 && !a.store;
    const tol_iq1_entry* entries = tol_iq2_records[r];
    double sum_plus = 0.0, sum_minus = 0.0;
    auto line = [&](int e) {
        const tol_iq1_entry& en = entries[e];
        int label = 0, b = 0, k = 0;
        double v = 0.0;
        bool held = false;
        tol_iq2_entry_describe(e, scaled, &label, &b, &k, &v, &held);
        double dp = 0.0, dm = 0.0;
        rms_changes(en, r, &dp, &dm);
        // An entry is dropped only if both its changes are below the threshold. Leaving here also
        // skips the sums, so the root sum square covers just the lines printed.
        if (use_threshold && std::fabs(dp) < a.threshold && std::fabs(dm) < a.threshold) return;
        print_blanks(1);
        print_message(label);
        print_blanks(1);
        print_int(b < first_item_block ? k : k + 1);
        // Done before the grade is printed, so the grade belongs to the tolerance the reader sees
        // and not to the unscaled one.
        v = shown_tolerance(a, en, v, held);
        print_blanks(2);
        print_tolerance(v);
        print_blanks(1);
        print_text(held ? "H" : " ");
        print_blanks(1);
        tol_iq2_print_grade(b, k, v);
        print_blanks(1);
        print_change(dp, dash);
        print_blanks(6);
        print_change(dm, dash);
        print_blanks(2);
        // Squares of the RMS changes are added separately for the plus and minus tolerance.
        sum_plus += dp * dp;
        sum_minus += dm * dm;
        if (a.detail == 1) {
            print_blanks(1);
            print_real(en.second_order);
            print_blanks(1);
            print_real(en.first_order);
            print_newline();
            return;
        }
        if (m == 0) {
            print_newline();
            return;
        }
        print_blanks(1);
        // Five compensators go on a line; with 7, the first line carries 0 to 4 and a second,
        // indented past the entry part, carries 5 and 6.
        for (int j0 = 0; j0 < m; j0 += 5) {
            if (j0 > 0) print_blanks(53);
            print_compensators(a, en, e, j0, std::min(m, j0 + 5), belongs.data(), dash);
            print_newline();
        }
    };
    // This loop and the next exclude each other through row_order, so a list is printed in its own
    // order without regrouping into pairs.
    for (int k = 0; a.row_order != 0 && a.list && k < a.count; k++) line(a.list[k]);
    for (int e = first; e < end && a.row_order == 0; e++) {
        if (!entries[e].present) continue;
        const int b = e / n;
        if (!grouped || b < 8) {
            line(e);
            continue;
        }
        // In a grouped table the second of a pair is passed over here, because it is printed
        // directly after its first.
        if (second_of_pair(b)) continue;
        line(e);
        // The partner has the same row in the next block, hence e + n; with 10 rows entry 83 is
        // followed by 93.
        if (!alone(b) && e + n < tol_iq_blocks * n && entries[e + n].present) line(e + n);
    }
    print_blanks(11);
    print_message(msg_root_sum_square);
    print_blanks(13);
    print_change(std::sqrt(std::max(0.0, sum_plus)), dash, true);
    print_blanks(5);
    print_change(std::sqrt(std::max(0.0, sum_minus)), dash, true);
    print_newline();
}

// Prints the two-sigma range, then the mean and sigma it came from. W0 is the record's nominal RMS
// and sets the floor of the range.
void tol_iq2_print_record_summary(int r, bool new_line_first, bool cross, double W0)
{
    const bool dash = preference_flag(pref_print_zero) == 0;
    double lo = 0.0, hi = 0.0, m = 0.0, s = 0.0;
    record_range(r, cross, W0, &lo, &hi, &m, &s);
    if (new_line_first) print_newline();
    print_message(msg_low_rms);
    print_change(std::min(lo, hi), dash);
    print_blanks(1);
    print_message(msg_high);
    print_change(std::max(lo, hi), dash);
    print_newline();
    print_blanks(13);
    print_message(msg_expected);
    print_change(m, dash);
    print_blanks(1);
    print_message(msg_sigma);
    print_change(s, dash);
    print_newline();
}

// Prints three columns: the RMS at mean plus two sigma, the mean change and sigma. The first is an
// RMS and not a change: W0 = 0.07, mean 0.01 and sigma 0.005 give 0.09.
void tol_iq2_print_record_statistics(int r, bool cross, double W0)
{
    const bool dash = preference_flag(pref_print_zero) == 0;
    double m = 0.0, s2 = 0.0;
    tol_iq2_rms_statistics(r, cross, &m, &s2);
    const double s = std::sqrt(std::fabs(s2));
    const double X = std::max(0.0, W0 + m + 2.0 * s);
    print_change(X, dash);
    print_blanks(3);
    print_change(m, dash);
    print_blanks(3);
    print_change(s, dash);
    print_newline();
}

// Lists each tolerance once for all records, without RMS changes or compensators; delta is the
// allowed rise and is printed only in mode 1.
void tol_iq2_tolerance_list(const tol_iq2_report_args& a, double delta)
{
    int first = 0, end = 0;
    if (a.row_order == 0 && tol_iq2_entry_range(a.code, &first, &end) != 0) return;
    const bool grouped = a.code >= tol_item::group_form;
    const int n = rows_per_block();
    const bool scaled = a.mode == 1 && !a.store;
    if (a.mode == 1) {
        print_message(msg_allowed_rise);
        print_real(delta);
        print_newline();
    }
    print_message(msg_table_top);
    print_message(a.mode == 1 ? msg_list_derived : msg_list);
    print_message(msg_columns_top);
    print_message(a.mode == 1 ? msg_list_columns_derived : msg_list_columns);
    // Finds the lowest record that holds the entry; -1 when none does.
    auto first_record = [&](int e) {
        for (int r = 0; r < tol_iq2_record_count; r++)
            if (tol_iq2_records[r][e].present) return r;
        return -1;
    };
    auto line = [&](int e, int r) {
        int label = 0, b = 0, k = 0;
        double v = 0.0;
        bool held = false;
        tol_iq2_entry_describe(e, scaled, &label, &b, &k, &v, &held);
        // Stands in when no record holds the entry or its tolerance is practically zero. Its
        // factor of 1 leaves only the rounding, and record -1 is never indexed.
        tol_iq1_entry unit{};
        unit.extra_a = 1.0;
        const bool scale = r >= 0 && std::fabs(v) > tiny;
        v = shown_tolerance(a, scale ? tol_iq2_records[r][e] : unit, v, held);
        print_blanks(1);
        print_message(label);
        print_blanks(1);
        print_int(b < first_item_block ? k : k + 1);
        print_blanks(3);
        print_tolerance(v);
        print_blanks(1);
        print_text(held ? "H" : " ");
        print_blanks(6);
        tol_iq2_print_grade(b, k, v);
        print_newline();
    };
    if (a.row_order != 0) {
        // Every entry of the list, its derived tolerance from the first record holding it.
        for (int k = 0; a.list && k < a.count; k++) line(a.list[k], first_record(a.list[k]));
        return;
    }
    for (int e = first; e < end; e++) {
        const int r = first_record(e);
        // Entries held by no record get no line.
        if (r < 0) continue;
        const int b = e / n;
        if (grouped && b >= 8 && second_of_pair(b)) continue;
        line(e, r);
        // The partner is read from the same record r as its first, so both lines of a pair rest on
        // one record.
        if (grouped && b >= 8 && !alone(b) && e + n < tol_iq_blocks * n) line(e + n, r);
    }
}

namespace {

constexpr int msg_summary_top = -3539;
constexpr int msg_summary_derived = -3540;
constexpr int msg_summary = -3542;
constexpr int msg_summary_columns_top = -3544;
constexpr int msg_summary_coefficients_derived = -3545;
constexpr int msg_summary_coefficients = -3546;
constexpr int msg_summary_columns_derived = -3547;
constexpr int msg_summary_columns = -3548;
constexpr int msg_summary_compensators_top = -3549;
constexpr int msg_summary_compensator_top = -3550;
constexpr int msg_summary_compensator_column = -3551;

// Follows the same layout rules as the heading of the single-record table, with the compensator
// title one column further left.
void summary_heading(int mode, int detail)
{
    const int m = tol_iq_compensator_count;
    print_message(msg_summary_top);
    print_message(mode == 1 ? msg_summary_derived : msg_summary);
    if (detail == 1) {
        print_newline();
        print_message(msg_summary_columns_top);
        print_message(mode == 1 ? msg_summary_coefficients_derived : msg_summary_coefficients);
        return;
    }
    if (m == 1) print_message(msg_summary_compensator_top);
    if (m >= 2) {
        print_blanks(m == 2 ? 6 : m == 3 ? 12 : m == 4 ? 18 : 24);
        print_message(msg_summary_compensators_top);
    }
    print_newline();
    print_message(msg_summary_columns_top);
    print_message(mode == 1 ? msg_summary_columns_derived : msg_summary_columns);
    if (m == 1) print_message(msg_summary_compensator_column);
    if (m >= 2) tol_print_compensator_numbers(m, 5, false);
    print_newline();
}

}  // namespace

// Prints every selected entry over all configurations and fields. Three lambdas share the pending
// state declared below: entry_lines resets it and walks the records of an entry, single_line
// prints one chosen record, and line prints a record and reports whether it did. by_field makes
// the field the outer loop in place of the configuration.
void tol_iq2_summary_table(const tol_iq2_report_args& a, bool by_field)
{
    int first = 0, end = 0;
    if (a.row_order == 0 && tol_iq2_entry_range(a.code, &first, &end) != 0) return;
    const bool grouped = a.code >= tol_item::group_form;
    const int n = rows_per_block();
    const int m = tol_iq_compensator_count;
    // Rounds up to whole lines of five compensators: 5 need one, 7 need two, none need none.
    const int groups = (m + 4) / 5;
    const int C = tol_iq2_config_count, F = tol_iq2_field_count;
    const bool dash = preference_flag(pref_print_zero) == 0;
    const bool use_threshold = std::fabs(a.threshold) >= tiny && a.row_order != 1;
    const bool scaled = a.mode == 1 && !a.store;
    summary_heading(a.mode, a.detail);
    bool first_line_pending = true;
    // Carried from line to line within one entry: which compensator group comes next, which record
    // was tried last and how many lines were printed.
    int printed_groups_pending = 0, last_record = -1, lines = 0;
    auto line = [&](int e, int c, int f, bool block_first) {
        // Configurations count from 1 and fields from 0. With 3 fields, configuration 2 and field
        // 1 give record 4.
        const int r = (c - 1) * F + f;
        last_record = r;
        const tol_iq1_entry& en = tol_iq2_records[r][e];
        if (!en.present) return false;
        int label = 0, b = 0, k = 0;
        double v = 0.0;
        bool held = false;
        tol_iq2_entry_describe(e, scaled, &label, &b, &k, &v, &held);
        double dp = 0.0, dm = 0.0;
        rms_changes(en, r, &dp, &dm);
        // Returning false leaves the pending state alone, so the entry part moves to the next
        // record that does print.
        if (use_threshold && std::fabs(dp) < a.threshold && std::fabs(dm) < a.threshold)
            return false;
        if (first_line_pending) {
            print_blanks(1);
            print_message(label);
            print_blanks(1);
            print_int(b < first_item_block ? k : k + 1);
            print_blanks(1);
            v = shown_tolerance(a, en, v, held);
            print_tolerance(v);
            print_blanks(1);
            print_text(held ? "H" : " ");
            print_blanks(1);
            tol_iq2_print_grade(b, k, v);
            print_blanks(1);
        } else {
            // As wide as the entry part, so that later records line up under the first.
            print_blanks(29);
        }
        if (by_field) {
            print_int(c);
            print_blanks(1);
            // The outer number appears only on the first printed line of its block; blanks replace
            // it on the others.
            if (block_first) {
                print_int(f + 1);
                print_blanks(2);
            } else {
                print_blanks(5);
            }
        } else {
            if (block_first) {
                print_int(c);
                print_blanks(1);
            } else {
                print_blanks(4);
            }
            print_int(f + 1);
            print_blanks(2);
        }
        print_change(dp, dash);
        print_blanks(3);
        print_change(dm, dash);
        print_blanks(2);
        if (a.detail == 1) {
            print_blanks(1);
            print_real(en.second_order);
            print_blanks(1);
            print_real(en.first_order);
        } else if (printed_groups_pending < groups) {
            print_blanks(1);
            // Each printed line carries the next five compensators beside its record. With 7
            // compensators the first line shows 0 to 4, the second 5 and 6, and later lines none.
            print_compensators(a, en, e, printed_groups_pending * 5,
                               std::min(m, printed_groups_pending * 5 + 5), nullptr, dash);
            printed_groups_pending++;
        }
        print_newline();
        first_line_pending = false;
        lines++;
        return true;
    };
    // A listed entry's line at record r, always with its entry part.
    auto single_line = [&](int e, int c, int f) { return line(e, c, f, true); };
    // The resets are needed because the state outlives the entry; without them the next entry
    // would print without its label and tolerance.
    auto entry_lines = [&](int e) {
        first_line_pending = true;
        printed_groups_pending = 0;
        last_record = -1;
        lines = 0;
        if (by_field) {
            for (int f = 0; f < F; f++) {
                bool block_first = true;
                for (int c = 1; c <= C; c++)
                    if (tol_iq2_record_used((c - 1) * F + f) && line(e, c, f, block_first))
                        block_first = false;
            }
        } else {
            for (int c = 1; c <= C; c++) {
                bool block_first = true;
                for (int f = 0; f < F; f++)
                    if (tol_iq2_record_used((c - 1) * F + f) && line(e, c, f, block_first))
                        block_first = false;
            }
        }
        // Coefficient tables have no compensator columns, and an entry that printed no line must
        // not leave stray compensator lines.
        if (a.detail == 1 || lines == 0 || last_record < 0) return;
        // Groups left over when an entry had fewer lines than groups: with 12 compensators and one
        // printed line, two more lines follow.
        for (; printed_groups_pending < groups; printed_groups_pending++) {
            print_blanks(58);
            print_compensators(a, tol_iq2_records[last_record][e], e, printed_groups_pending * 5,
                               std::min(m, printed_groups_pending * 5 + 5), nullptr, dash);
            print_newline();
        }
    };
    // Row orders: one line per listed entry, at its worst record.
    for (int k = 0; a.row_order != 0 && a.list && k < a.count; k++) {
        const int e = a.list[k];
        const int r =
            a.row_order == 1 && a.worst_records ? a.worst_records[k] : tol_iq2_worst_record(e);
        // A negative record means there is no worst record, so the entry is skipped.
        if (r < 0) continue;
        first_line_pending = true;
        printed_groups_pending = 0;
        // Splits the record number back into configuration and field: with 3 fields, record 4 is
        // configuration 2, field 1. A line that did not print gets no compensator lines either.
        if (!single_line(e, r / F + 1, r % F)) continue;
        for (; printed_groups_pending < groups && a.detail != 1; printed_groups_pending++) {
            print_blanks(58);
            print_compensators(a, tol_iq2_records[r][e], e, printed_groups_pending * 5,
                               std::min(m, printed_groups_pending * 5 + 5), nullptr, dash);
            print_newline();
        }
    }
    // Runs only for the natural order. Pairs stay together entry by entry: all the records of the
    // first, then all those of its partner.
    for (int e = first; e < end && a.row_order == 0; e++) {
        const int b = e / n;
        if (grouped && b >= 8 && second_of_pair(b)) continue;
        entry_lines(e);
        if (grouped && b >= 8 && !alone(b) && e + n < tol_iq_blocks * n) entry_lines(e + n);
    }
}
