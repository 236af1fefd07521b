// Engine 2's statistics of a record and its tables: the item table of one record, the
// record's summary lines, the tolerance list, and the entry helpers they share (entry range,
// label, grade against the default row).
//
// An entry contributes a x^2 + b x to the change of the squared RMS of its record, or to the
// change of its MTF (x the deviation over the tolerance); the moments follow engine 1's model
// record by record. In the form of both MTF directions a line shows the tangential record and
// its sagittal twin side by side.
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
#include "tolerance/iq/iq_derivation.h"
#include "tolerance/iq/iq_engine1.h"
#include "tolerance/iq/iq_engine2.h"
#include "tolerance/iq/iq_table_line.h"
#include "tolerance/data/tolerance_records.h"
#include "messages/iq_tolerancing.h"
#include "messages/tolerance_sensitivity.h"

namespace {

constexpr double tiny = 1e-40;
constexpr int pref_print_zero = 65;
constexpr int pref_trim_numeric = 72;

// Label messages of the blocks (block 4 by the medium behind: air, then glass).
constexpr int block_labels[tol_iq_blocks] = {msg_rdt, msg_spt,
                                             msg_irt, msg_cct,
                                             msg_tha, msg_dzt,
                                             msg_rnt, msg_vnt,
                                             msg_dct, msg_dxt,
                                             msg_tlt, msg_tbt,
                                             msg_tct, msg_cdy,
                                             msg_cdx, msg_caa,
                                             msg_cab, msg_cca,
                                             msg_ccb, msg_udy,
                                             msg_udx, msg_ush_iq_tolerancing,
                                             msg_uta, msg_utb,
                                             msg_utc};

constexpr int first_item_block = 19;

// At least 1, so that splitting an entry number by division stays defined when there are no rows.
int rows_per_block() { return std::max(tol_iq1.rows, 1); }

// Blocks that are the second of an x/y pair, printed with their first; blocks printed alone.
bool second_of_pair(int b)
{
    // The partner of a first entry e is e + n, n being the rows per block. Blocks below 8 are
    // neither second nor alone, so callers test for them before looking for a partner.
    return b == 9 || b == 11 || b == 14 || b == 16 || b == 18 || b == 20 || b == 23;
}
bool alone(int b) { return b == 12 || b == 21 || b == 24; }

// "% 7.3f" (or the width given) with the dash for an exact zero, recorded in the output ring.
void print_change(table_line& l, double v, bool dash, bool wide = false)
{
    // Both dash texts have the width of the number they replace, 7 or 8, so the columns stay
    // aligned; a value that merely rounds to 0.000 still prints as a number.
    if (dash && v == 0.0) line_value(l, v, wide ? "    --  " : "   --  ");
    else line_value_fixed(l, v, wide ? 8 : 7, 3, !wide);
}
void print_change(double v, bool dash, bool wide = false)
{
    table_line l;
    print_change(l, v, dash, wide);
}

// The lead of an entry's line: its label and its number (k, or k + 1 in the blocks from
// first_item_block on), each after a blank.
void line_item_name(table_line& l, int label, int block, int k)
{
    line_blanks(l, 1);
    line_message(l, label);
    line_blanks(l, 1);
    line_int(l, block < first_item_block ? k : k + 1);
}

// The tolerance column: the derived tolerance in mode 1 without store (held entries keep
// theirs), trimmed.
void print_tolerance(table_line& l, double v)
{
    // The trim flag is set only around this one column and cleared again if it was clear before,
    // so other output keeps its setting.
    const int trim_before = preference_flag(pref_trim_numeric);
    preference_set_flag(pref_trim_numeric, 1);
    line_value(l, v, column_number_text(v, 9, 4, 1).c_str());
    if (!trim_before) preference_set_flag(pref_trim_numeric, 0);
}

double shown_tolerance(const tol_iq2_report_args& a, const tol_iq1_entry& en, double v, bool held)
{
    if (a.mode == 1 && !a.store && !held) return round_significant(v * en.extra_a, 4);
    return v;
}

// The statistics of record r with its range at two standard deviations: an RMS that stays
// at or above 0, an MTF that stays within 0..1.
void record_range(int r, bool cross, double W0, double* lo, double* hi, double* m, double* s)
{
    double s2 = 0.0;
    const bool mtf = tol_iq2_stored.form != 0;
    if (mtf) tol_iq2_mtf_statistics(r, cross, m, &s2);
    else tol_iq2_rms_statistics(r, cross, m, &s2);
    *s = std::sqrt(std::fabs(s2));
    *lo = *m - 2.0 * *s;
    *hi = *m + 2.0 * *s;
    // W0 is read only in the RMS form; the MTF form takes its nominal from the record.
    const double M0 = mtf && tol_iq2_stored.nominal_mtf ? tol_iq2_stored.nominal_mtf[r] : 0.0;
    // Both ends are changes from the nominal, so the limits are shifted by it. With W0 = 0.05, a
    // mean of 0.01 and a sigma of 0.04, the low end -0.07 becomes -0.05 and the high end stays
    // 0.09; with M0 = 0.9 a high end of 0.15 becomes 0.1.
    for (double* b : {lo, hi}) {
        if (!mtf) {
            if (*b + W0 < 0.0) *b = -W0;
            continue;
        }
        if (*b + M0 > 1.0) *b = 1.0 - M0;
        if (*b + M0 < 0.0) *b = -M0;
    }
}

// Compensators j0 .. j1-1 of entry e: the motion (0 for a compensator that does not belong to
// the record's configuration) and the marker of a limited or exhausted compensator.
void print_compensators(table_line& l, const tol_iq2_report_args& a, const tol_iq1_entry& en, int e,
                        int j0, int j1, const uint8_t* belongs, bool dash)
{
    for (int j = j0; j < j1; j++) {
        const bool in = !belongs || belongs[j] != 0;
        const double motion =
            in && en.compensators ? en.compensators[j] * tol_iq1.deriv_steps[j] : 0.0;
        tol_line_compensator_value(l, motion, dash);
        // In mode 1 at most one compensator per entry carries the marker, the one the limiter
        // array names. Otherwise a motion that reaches its range is marked, and a range of 0 sets
        // no limit: a range of 0.5 marks -0.5 as well as 0.7.
        const bool limited =
            a.mode == 1 ? (a.limiter && a.limiter[e] == j)
                        : (in && tol_iq1.ranges[j] > 0.0 && tol_iq1.ranges[j] <= std::fabs(motion));
        if (limited) line_message(l, msg_limited);
        else line_blanks(l, 1);
    }
}

// The changes of a line: d+ and d- (gap blanks between them), or in form 3 T+, T-, S+ and S-.
void print_changes(table_line& l, const double* d, bool pair, int gap, bool dash)
{
    print_change(l, d[0], dash);
    line_blanks(l, pair ? 1 : gap);
    print_change(l, d[1], dash);
    if (!pair) return;
    line_blanks(l, 3);
    print_change(l, d[2], dash);
    line_blanks(l, 1);
    print_change(l, d[3], dash);
}

// The changes of entry e in record r and, with a twin, in the twin; whether the threshold
// hides the line (all of them below it).
bool line_changes(int r, int twin, int e, double threshold, bool use_threshold, double* d)
{
    d[0] = d[1] = d[2] = d[3] = 0.0;
    tol_iq2_changes(r, e, &d[0], &d[1]);
    if (twin >= 0) tol_iq2_changes(twin, e, &d[2], &d[3]);
    if (!use_threshold) return false;
    // One change at or above the threshold is enough to show the line; signs are ignored, so a
    // negative threshold works like a positive one.
    for (int i = 0; i < (twin >= 0 ? 4 : 2); i++)
        if (std::fabs(d[i]) >= std::fabs(threshold)) return false;
    return true;
}

// The coefficients of the detail option: second and first order of record r (and its twin).
void print_coefficients(table_line& l, int r, int twin, int e)
{
    // The coefficients are printed directly and not through l, so the text gathered so far has to
    // go out first; otherwise the columns would appear out of order.
    line_flush(l);
    print_blanks(1);
    print_real(tol_iq2_stored.records[r][e].second_order);
    print_blanks(1);
    print_real(tol_iq2_stored.records[r][e].first_order);
    if (twin < 0) return;
    print_blanks(2);
    print_real(tol_iq2_stored.records[twin][e].second_order);
    print_blanks(1);
    print_real(tol_iq2_stored.records[twin][e].first_order);
}

}  // namespace

// Gives the change of the measure itself for the plus and the minus deviation. In the RMS form the
// model describes the squared RMS, so its change is added to the nominal square and the nominal
// root taken off: a nominal square of 0.0025 and a change of 0.0011 give 0.06 - 0.05 = 0.01. A sum
// below 0 is cut to 0, which limits a fall to -W0.
void tol_iq2_changes(int r, int e, double* plus, double* minus)
{
    if (tol_iq2_stored.form != 0) {
        const double M0 = tol_iq2_stored.nominal_mtf ? tol_iq2_stored.nominal_mtf[r] : 0.0;
        tol_iq_changes_in_range(tol_iq2_stored.records[r][e], tol_iq_mtf_range(M0), plus, minus);
        return;
    }
    tol_iq1_entry_changes(tol_iq2_stored.records[r][e], plus, minus);
    const double V2 = tol_iq2_stored.nominal_square ? tol_iq2_stored.nominal_square[r] : 0.0;
    const double W0 = std::sqrt(std::max(0.0, V2));
    *plus = std::sqrt(std::max(0.0, *plus + V2)) - W0;
    *minus = std::sqrt(std::max(0.0, *minus + V2)) - W0;
}

// Sums the mean and variance contributions of the whole record over all blocks, then has them
// adjusted in place to the MTF range around the nominal. The cross terms enter only when asked for
// and stored.
void tol_iq2_mtf_statistics(int r, bool cross, double* m, double* s2)
{
    double A = 0.0, S = 0.0;
    const double M0 = tol_iq2_stored.nominal_mtf ? tol_iq2_stored.nominal_mtf[r] : 0.0;
    tol_iq_moment_sums(tol_iq2_stored.records[r], tol_iq_blocks * tol_iq1.rows,
                       cross && tol_iq2_stored.cross ? tol_iq2_stored.cross[r] : nullptr,
                       tol_iq_mtf_range(M0), &A, &S);
    *m = A;
    *s2 = S;
    tol_iq_mtf_moments_in_range(M0, m, s2);
}

bool tol_iq2_out_of_range(int r, int e)
{
    const tol_iq1_entry& en = tol_iq2_stored.records[r][e];
    if (!en.present) return false;
    if (tol_iq2_stored.form != 0)
        return tol_iq_mtf_out_of_range(
            en, tol_iq2_stored.nominal_mtf ? tol_iq2_stored.nominal_mtf[r] : 0.0);
    return tol_iq_rms_out_of_range(
        en, tol_iq2_stored.nominal_square ? tol_iq2_stored.nominal_square[r] : 0.0);
}

void tol_iq2_print_frequency_line(int form, double frequency)
{
    print_message(form == 3 ? msg_both_directions : form == 1 ? msg_tangential : msg_sagittal);
    print_message(msg_frequency);
    outbuf_record(frequency);
    print_column_number(frequency, 7, 2, 1);
    print_message(lens.afo ? msg_frequency_unit_afocal : msg_frequency_unit);
    print_newline();
}

// The sums A and S describe the squared RMS; the last call turns them into the mean and variance
// of the change of the RMS itself, which is why they are kept apart from the results.
void tol_iq2_rms_statistics(int r, bool cross, double* m, double* s2)
{
    double A = 0.0, S = 0.0;
    tol_iq_moment_sums(tol_iq2_stored.records[r], tol_iq_blocks * tol_iq1.rows,
                       cross && tol_iq2_stored.cross ? tol_iq2_stored.cross[r] : nullptr,
                       tol_iq_square_range(tol_iq2_stored.nominal_square[r]), &A, &S);
    tol_iq_rms_moments(tol_iq2_stored.nominal_square[r], A, S, m, s2);
}

double tol_iq2_compensator_variance(int v, int r)
{
    return tol_iq_compensator_variance(tol_iq2_stored.records[r], tol_iq_blocks * tol_iq1.rows, v);
}

// Turns a selector into a half-open entry range. A group selector gives the whole table, any other
// the rows of its block: block 4 with 10 rows gives 40 to 50, the 50 excluded. A selector without
// a block returns 1 and leaves both outputs untouched, and the tables then print nothing.
int tol_iq2_entry_range(int selector, int* first, int* end)
{
    const int n = tol_iq1.rows;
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

// Splits the entry number into block and row and fetches tolerance and held state: with 10 rows,
// entry 47 is block 4, row 7. Block 4 is relabelled as a glass thickness where glass follows; the
// row is checked against 1 .. imsnbr before the medium is looked up.
void tol_iq2_entry_describe(int e, bool scaled, int* label, int* block, int* row, double* t,
                            bool* held)
{
    const int n = rows_per_block();
    *block = e / n;
    *row = e % n;
    *held = false;
    *t = tol_entry_tolerance(e, scaled, held);
    *label = block_labels[std::clamp(*block, 0, tol_iq_blocks - 1)];
    if (*block == 4 && *row >= 1 && *row <= lens.imsnbr && tol_glass_behind(*row))
        *label = msg_glass_thickness;
}

// Tests three limits of the default row in turn, relying on them rising in the order 3, 4, 1; a
// value equal to a limit gets the lower grade. With l[3] = 0.01, l[4] = 0.02 and l[1] = 0.05, a
// tolerance of 0.02 is grade 2 and 0.06 grade 4. Grade 5 means there is no default block to
// compare with.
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

namespace {

// The grade messages are numbered downwards: grade 1 is msg_grade_first, grade 3 is
// msg_grade_first - 2.
void line_grade(table_line& l, int block, int row, double t)
{
    line_message(l, msg_grade_first - (tol_iq2_tolerance_grade(block, row, t) - 1));
}

}  // namespace

// Prints the headings, then the entries through the line lambda, then the root sum square of the
// rows shown. Entries come from the caller's list when a row order is set, otherwise from the
// selector's range. The sagittal twin, if any, fills extra columns of the same rows.
void tol_iq2_report_record(const tol_iq2_report_args& a, int c, int r)
{
    int first = 0, end = 0;
    if (a.row_order == 0 && tol_iq2_entry_range(a.code, &first, &end) != 0) return;
    const bool grouped = a.code >= tol_item::group_form;
    const int n = rows_per_block();
    const int m = tol_iq1.compensator_count;
    const bool pair = a.form == 3 && tol_iq2_stored.twin_offset > 0;
    const int rs = pair ? r + tol_iq2_stored.twin_offset : -1;  // the sagittal twin
    const bool dash = preference_flag(pref_print_zero) == 0;
    // A compensator of another configuration does not move in this record.
    std::vector<uint8_t> belongs(static_cast<size_t>(std::max(m, 1)), 0);
    for (int v = 0; v < m; v++) {
        // A variable of configuration 0 belongs to every configuration.
        const int cfg = variable_table[v].configuration;
        belongs[static_cast<size_t>(v)] = cfg == 0 || cfg == c ? 1 : 0;
    }
    const bool derived = a.mode == 1;
    print_message(msg_table_top);
    if (pair) print_message(derived ? msg_pair_table_derived : msg_pair_table);
    else if (a.form == 0) print_message(derived ? msg_table_derived : msg_iq2_tables_table);
    else print_message(derived ? msg_iq2_tables_mtf_table_derived : msg_iq2_tables_mtf_table);
    if (a.detail == 1) {
        if (pair) print_message(msg_pair_coefficients_top);
        print_newline();
        print_message(msg_iq2_tables_columns_top);
        if (pair) print_message(derived ? msg_pair_coefficients_derived : msg_pair_coefficients);
        else
            print_message(derived ? msg_iq2_tables_coefficients_derived
                                  : msg_iq2_tables_coefficients);
    } else {
        if (m == 1) print_message(pair ? msg_pair_compensator_top : msg_compensator_top);
        if (m >= 2) {
            // The blanks grow with the number of columns to keep the title over the compensators,
            // up to the 5 that fit in a row.
            const int blanks = m == 2 ? 7 : m == 3 ? 13 : m == 4 ? 19 : 25;
            print_blanks(pair ? blanks - 2 : blanks);
            print_message(msg_compensators_top);
        }
        print_newline();
        print_message(msg_iq2_tables_columns_top);
        if (pair) print_message(derived ? msg_pair_columns_derived : msg_pair_columns);
        else print_message(derived ? msg_iq2_tables_columns_derived : msg_iq2_tables_columns);
        if (m == 1) print_message(msg_compensator_column);
        if (m >= 2) tol_print_compensator_numbers(m, 5, false);
        print_newline();
    }
    // A threshold of practically zero hides nothing, and row order 1 shows its whole list whatever
    // the threshold.
    const bool use_threshold = std::fabs(a.threshold) >= tiny && a.row_order != 1;
    const bool scaled = a.mode == 1 && !a.store;
    const tol_iq1_entry* entries = tol_iq2_stored.records[r];
    double sums[4] = {0.0, 0.0, 0.0, 0.0};
    bool any_marked = false;
    const int continuation = !pair ? 53 : a.row_order == 0 ? 65 : 66;
    auto line = [&](int e) {
        const tol_iq1_entry& en = entries[e];
        table_line l;
        int label = 0, b = 0, k = 0;
        double v = 0.0;
        bool held = false;
        tol_iq2_entry_describe(e, scaled, &label, &b, &k, &v, &held);
        double d[4];
        // A hidden entry leaves before it adds to the sums or prints anything, so the total covers
        // only the rows shown.
        if (line_changes(r, rs, e, a.threshold, use_threshold, d)) return;
        line_item_name(l, label, b, k);
        // The grade below is taken from this shown value, so it agrees with the printed tolerance.
        v = shown_tolerance(a, en, v, held);
        line_blanks(l, 2);
        print_tolerance(l, v);
        line_blanks(l, 1);
        line_text(l, held ? "H" : " ");
        line_blanks(l, 1);
        line_grade(l, b, k, v);
        line_blanks(l, 1);
        print_changes(l, d, pair, 6, dash);
        line_blanks(l, 2);
        for (int i = 0; i < 4; i++) sums[i] += d[i] * d[i];
        // One mark serves both directions: it is set when either record leaves the range.
        const bool marked = tol_iq2_out_of_range(r, e) || (rs >= 0 && tol_iq2_out_of_range(rs, e));
        any_marked = any_marked || marked;
        // The row closes with the mark of a model out of range after its last column.
        auto close_row = [&] {
            if (marked) tol_iq_line_out_of_range_mark(l);
            line_text(l, "\n");
            line_flush(l);
        };
        if (a.detail == 1) {
            print_coefficients(l, r, rs, e);
            close_row();
            return;
        }
        // Without compensators the loop below would not run, and the row would never be closed.
        if (m == 0) {
            close_row();
            return;
        }
        line_blanks(l, 1);
        // Five compensators go in a row: with 7, the first row holds 0 to 4 and the second 5 and
        // 6. Only the last one is closed by close_row, so the mark appears once.
        for (int j0 = 0; j0 < m; j0 += 5) {
            if (j0 > 0) line_blanks(l, continuation);
            print_compensators(l, a, en, e, j0, std::min(m, j0 + 5), belongs.data(), dash);
            if (j0 + 5 >= m) close_row();
            else line_text(l, "\n");
        }
    };
    for (int k = 0; a.row_order != 0 && a.list && k < a.count; k++) line(a.list[k]);
    for (int e = first; e < end && a.row_order == 0; e++) {
        if (!entries[e].present) continue;
        const int b = e / n;
        if (!grouped || b < 8) {
            line(e);
            continue;
        }
        // In a group the second entry of a pair is passed over here and printed right after its
        // first: with 10 rows, 83 is followed by 93, then by 84.
        if (second_of_pair(b)) continue;
        line(e);
        if (!alone(b) && e + n < tol_iq_blocks * n && entries[e + n].present) line(e + n);
    }
    print_blanks(11);
    print_message(msg_root_sum_square);
    print_blanks(13);
    print_change(std::sqrt(std::max(0.0, sums[0])), dash, true);
    if (!pair) print_blanks(5);
    print_change(std::sqrt(std::max(0.0, sums[1])), dash, true);
    if (pair) {
        print_blanks(2);
        print_change(std::sqrt(std::max(0.0, sums[2])), dash, true);
        print_change(std::sqrt(std::max(0.0, sums[3])), dash, true);
    }
    print_newline();
    if (any_marked) tol_iq_print_out_of_range_note(tol_iq2_stored.form != 0);
}

// Shows the range and moments as changes from the nominal, not as the measure itself. W0, the
// nominal RMS, matters only in the RMS form.
void tol_iq2_print_record_summary(int r, bool new_line_first, bool cross, double W0)
{
    const bool dash = preference_flag(pref_print_zero) == 0;
    const bool mtf = tol_iq2_stored.form != 0;
    double lo = 0.0, hi = 0.0, m = 0.0, s = 0.0;
    record_range(r, cross, W0, &lo, &hi, &m, &s);
    if (new_line_first) print_newline();
    print_message(mtf ? msg_low_mtf : msg_low_rms);
    print_change(std::min(lo, hi), dash);
    print_blanks(1);
    print_message(msg_high);
    print_change(std::max(lo, hi), dash);
    print_newline();
    print_blanks(mtf ? 9 : 13);
    print_message(msg_expected);
    print_change(m, dash);
    print_blanks(1);
    print_message(msg_iq2_tables_sigma);
    print_change(s, dash);
    print_newline();
}

void tol_iq2_print_record_summary_pair(int r, int twin, bool cross)
{
    const bool dash = preference_flag(pref_print_zero) == 0;
    double lo[2], hi[2], m[2], s[2], M0[2];
    const int rec[2] = {r, twin};
    for (int i = 0; i < 2; i++) {
        // The 0.0 is the nominal RMS, which record_range does not read in the MTF form.
        record_range(rec[i], cross, 0.0, &lo[i], &hi[i], &m[i], &s[i]);
        if (lo[i] > hi[i]) std::swap(lo[i], hi[i]);
        M0[i] = tol_iq2_stored.nominal_mtf ? tol_iq2_stored.nominal_mtf[rec[i]] : 0.0;
    }
    auto both = [&](int message, const double* v) {
        print_message(message);
        print_change(v[0], dash);
        print_blanks(18);
        print_change(v[1], dash);
        print_newline();
    };
    print_newline();
    print_message(msg_pair_summary_top);
    both(msg_pair_nominal, M0);
    print_message(msg_pair_range);
    print_change(lo[0], dash);
    print_message(msg_pair_to);
    print_change(hi[0], dash);
    print_blanks(5);
    print_change(lo[1], dash);
    print_message(msg_pair_to);
    print_change(hi[1], dash);
    print_newline();
    both(msg_pair_expected, m);
    both(msg_pair_sigma, s);
}

// The first column is the measure itself with the nominal added, the other two are the mean and
// sigma of its change. An RMS of 0.05 with mean 0.01 and sigma 0.02 gives 0.10; an MTF of 0.6 with
// mean -0.1 and sigma 0.05 gives 0.40. The result is kept at or above 0, and for the MTF at or
// below 1.
void tol_iq2_print_record_statistics(int r, bool cross, double W0)
{
    const bool dash = preference_flag(pref_print_zero) == 0;
    double m = 0.0, s2 = 0.0;
    const bool mtf = tol_iq2_stored.form != 0;
    if (mtf) tol_iq2_mtf_statistics(r, cross, &m, &s2);
    else tol_iq2_rms_statistics(r, cross, &m, &s2);
    const double s = std::sqrt(std::fabs(s2));
    // The measure at two standard deviations on its worse side.
    const double M0 = mtf && tol_iq2_stored.nominal_mtf ? tol_iq2_stored.nominal_mtf[r] : 0.0;
    const double X = mtf ? std::clamp(m + M0 - 2.0 * s, 0.0, 1.0) : std::max(0.0, W0 + m + 2.0 * s);
    print_change(X, dash);
    print_blanks(3);
    print_change(m, dash);
    print_blanks(3);
    print_change(s, dash);
    print_newline();
}

// Lists tolerances once per entry, with neither changes nor compensators. The allowed change delta
// is printed by magnitude, so its sign does not matter, and the selector is checked before the
// first output, so an unknown one prints nothing.
void tol_iq2_tolerance_list(const tol_iq2_report_args& a, double delta)
{
    int first = 0, end = 0;
    if (a.row_order == 0 && tol_iq2_entry_range(a.code, &first, &end) != 0) return;
    const bool grouped = a.code >= tol_item::group_form;
    const int n = rows_per_block();
    const bool scaled = a.mode == 1 && !a.store;
    if (a.form != 0) tol_iq2_print_frequency_line(a.form, a.frequency);
    if (a.mode == 1) {
        print_message(a.form == 0 ? msg_allowed_rise : msg_allowed_fall);
        print_real(std::fabs(delta));
        print_newline();
    }
    print_message(msg_table_top);
    print_message(a.mode == 1 ? msg_list_derived : msg_list);
    print_message(msg_iq2_tables_columns_top);
    print_message(a.mode == 1 ? msg_list_columns_derived : msg_list_columns);
    auto first_record = [&](int e) {
        for (int r = 0; r < tol_iq2_stored.count; r++)
            if (tol_iq2_stored.records[r][e].present) return r;
        return -1;
    };
    auto line = [&](int e, int r) {
        table_line l;
        int label = 0, b = 0, k = 0;
        double v = 0.0;
        bool held = false;
        tol_iq2_entry_describe(e, scaled, &label, &b, &k, &v, &held);
        // A neutral entry with scale 1 serves where no record holds e or the tolerance is zero, so
        // the common path through shown_tolerance needs no special case and no record is read at
        // index -1.
        tol_iq1_entry unit{};
        unit.extra_a = 1.0;
        const bool scale = r >= 0 && std::fabs(v) > tiny;
        v = shown_tolerance(a, scale ? tol_iq2_stored.records[r][e] : unit, v, held);
        line_item_name(l, label, b, k);
        line_blanks(l, 3);
        print_tolerance(l, v);
        line_blanks(l, 1);
        line_text(l, held ? "H" : " ");
        line_blanks(l, 6);
        line_grade(l, b, k, v);
        line_text(l, "\n");
        line_flush(l);
    };
    if (a.row_order != 0) {
        // Every entry of the list, its derived tolerance from the first record holding it.
        for (int k = 0; a.list && k < a.count; k++) line(a.list[k], first_record(a.list[k]));
        return;
    }
    for (int e = first; e < end; e++) {
        const int r = first_record(e);
        if (r < 0) continue;
        const int b = e / n;
        if (grouped && b >= 8 && second_of_pair(b)) continue;
        line(e, r);
        if (grouped && b >= 8 && !alone(b) && e + n < tol_iq_blocks * n) line(e + n, r);
    }
}

namespace {

void summary_heading(int form, int mode, int detail)
{
    const int m = tol_iq1.compensator_count;
    const bool pair = form == 3;
    const bool derived = mode == 1;
    print_message(msg_summary_top);
    if (pair && detail == 1)
        print_message(derived ? msg_pair_summary_detail_derived : msg_pair_summary_detail);
    else if (pair) print_message(derived ? msg_pair_summary_derived : msg_pair_summary);
    else if (form == 0) print_message(derived ? msg_summary_derived : msg_summary);
    else print_message(derived ? msg_mtf_summary_derived : msg_mtf_summary);
    if (detail == 1) {
        print_newline();
        print_message(msg_summary_columns_top);
        if (pair)
            print_message(derived ? msg_pair_summary_coefficients_derived
                                  : msg_pair_summary_coefficients);
        else print_message(derived ? msg_summary_coefficients_derived : msg_summary_coefficients);
        return;
    }
    if (m == 1) print_message(pair ? msg_pair_compensator_top : msg_summary_compensator_top);
    // Each further column adds 6 blanks until a row is full, at 5 compensators or 4 for a pair;
    // the table puts further groups on other lines.
    if (m >= 2) {
        if (pair) print_blanks(m == 2 ? 5 : m == 3 ? 11 : 17);
        else print_blanks(m == 2 ? 6 : m == 3 ? 12 : m == 4 ? 18 : 24);
        print_message(msg_summary_compensators_top);
    }
    print_newline();
    print_message(msg_summary_columns_top);
    if (pair) print_message(derived ? msg_pair_summary_columns_derived : msg_pair_summary_columns);
    else print_message(derived ? msg_summary_columns_derived : msg_summary_columns);
    if (m == 1) print_message(msg_summary_compensator_column);
    if (m >= 2) tol_print_compensator_numbers(m, pair ? 4 : 5, false);
    print_newline();
}

}  // namespace

// Gives an entry a line for each used record that holds it and passes the threshold, with label
// and tolerance on the first. The compensator groups are spread over these lines, one group each,
// and those left over get lines of their own. Variables shared by the lambdas track this for the
// current entry and must be reset before the next. With a row order an entry is shown at one
// record only.
void tol_iq2_summary_table(const tol_iq2_report_args& a, bool by_field)
{
    int first = 0, end = 0;
    if (a.row_order == 0 && tol_iq2_entry_range(a.code, &first, &end) != 0) return;
    const bool grouped = a.code >= tol_item::group_form;
    const int n = rows_per_block();
    const int m = tol_iq1.compensator_count;
    const bool pair = a.form == 3 && tol_iq2_stored.twin_offset > 0;
    const int R = pair ? tol_iq2_stored.twin_offset : 0;
    const int per_group = pair ? 4 : 5;
    // Rounds up: 7 compensators make 2 groups, none make 0.
    const int groups = (m + per_group - 1) / per_group;
    const int leftover = pair ? 74 : 58;
    const int C = tol_iq2.config_count, F = tol_iq2.field_count;
    const bool dash = preference_flag(pref_print_zero) == 0;
    const bool use_threshold = std::fabs(a.threshold) >= tiny && a.row_order != 1;
    const bool scaled = a.mode == 1 && !a.store;
    summary_heading(pair ? 3 : a.form, a.mode, a.detail);
    bool first_line_pending = true, any_marked = false;
    int printed_groups_pending = 0, last_record = -1, lines = 0;
    auto group = [&](table_line& l, int r, int e, int g) {
        print_compensators(l, a, tol_iq2_stored.records[r][e], e, g * per_group,
                           std::min(m, g * per_group + per_group), nullptr, dash);
    };
    // Returns whether a line was printed, so that callers drop the number of the outer loop only
    // after a line has really shown it.
    auto line = [&](int e, int c, int f, bool block_first) {
        // Records run through the fields within each configuration, c from 1 and f from 0: with 3
        // fields, c = 2 and f = 1 give record 4. The row orders below invert this with r / F + 1
        // and r % F.
        const int r = (c - 1) * F + f;
        last_record = r;
        const tol_iq1_entry& en = tol_iq2_stored.records[r][e];
        if (!en.present) return false;
        table_line l;
        int label = 0, b = 0, k = 0;
        double v = 0.0;
        bool held = false;
        tol_iq2_entry_describe(e, scaled, &label, &b, &k, &v, &held);
        double d[4];
        if (line_changes(r, pair ? r + R : -1, e, a.threshold, use_threshold, d)) return false;
        if (first_line_pending) {
            line_item_name(l, label, b, k);
            line_blanks(l, 1);
            v = shown_tolerance(a, en, v, held);
            print_tolerance(l, v);
            line_blanks(l, 1);
            line_text(l, held ? "H" : " ");
            line_blanks(l, 1);
            line_grade(l, b, k, v);
            line_blanks(l, 1);
        } else {
            // The blanks take the place of label, tolerance and grade, which only the first line
            // of an entry carries.
            line_blanks(l, 29);
        }
        // The inner number is printed on every line, the outer one only at the start of its block:
        // by field the configuration varies within a field, otherwise the field within a
        // configuration.
        if (by_field) {
            line_int(l, c);
            line_blanks(l, 1);
            if (block_first) {
                line_int(l, f + 1);
                line_blanks(l, 2);
            } else {
                line_blanks(l, 5);
            }
        } else {
            if (block_first) {
                line_int(l, c);
                line_blanks(l, 1);
            } else {
                line_blanks(l, 4);
            }
            line_int(l, f + 1);
            line_blanks(l, 2);
        }
        print_changes(l, d, pair, 3, dash);
        line_blanks(l, 2);
        if (a.detail == 1) {
            print_coefficients(l, r, pair ? r + R : -1, e);
        } else if (printed_groups_pending < groups) {
            // Each line takes the next group, with the motions of its own record. With 12
            // compensators in groups of 5 and two lines, these show 0 to 4 and 5 to 9, and a
            // leftover line shows 10 and 11.
            line_blanks(l, 1);
            group(l, r, e, printed_groups_pending);
            printed_groups_pending++;
        }
        if (tol_iq2_out_of_range(r, e) || (pair && tol_iq2_out_of_range(r + R, e))) {
            tol_iq_line_out_of_range_mark(l);
            any_marked = true;
        }
        line_text(l, "\n");
        line_flush(l);
        first_line_pending = false;
        lines++;
        return true;
    };
    auto leftover_lines = [&](int r, int e) {
        for (; printed_groups_pending < groups && a.detail != 1; printed_groups_pending++) {
            table_line l;
            line_blanks(l, leftover);
            group(l, r, e, printed_groups_pending);
            line_text(l, "\n");
            line_flush(l);
        }
    };
    auto entry_lines = [&](int e) {
        // Clears the shared state of the previous entry, so the new one prints its label again and
        // starts with its first compensator group.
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
        if (lines == 0 || last_record < 0) return;
        leftover_lines(last_record, e);
    };
    // Row orders: one line per listed entry, at its worst (tangential) record.
    for (int k = 0; a.row_order != 0 && a.list && k < a.count; k++) {
        const int e = a.list[k];
        // Row order 1 can bring the worst records with it, one per list place; otherwise the worst
        // record is looked up here, and an entry in no record is dropped.
        const int r =
            a.row_order == 1 && a.worst_records ? a.worst_records[k] : tol_iq2_worst_record(e);
        if (r < 0) continue;
        first_line_pending = true;
        printed_groups_pending = 0;
        if (!line(e, r / F + 1, r % F, true)) continue;
        leftover_lines(r, e);
    }
    for (int e = first; e < end && a.row_order == 0; e++) {
        const int b = e / n;
        if (grouped && b >= 8 && second_of_pair(b)) continue;
        entry_lines(e);
        if (grouped && b >= 8 && !alone(b) && e + n < tol_iq_blocks * n) entry_lines(e + n);
    }
    // One note explains the marks, however many lines carry them.
    if (any_marked) tol_iq_print_out_of_range_note(tol_iq2_stored.form != 0);
}
