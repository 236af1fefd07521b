// The derivation of tolerances of both image-quality engines. Engine 1 has one record of
// entries, engine 2 one per configuration and field point; the scale of an entry is the
// smallest over the records in which it is present, so one routine serves both.
#include "tolerance/iq/iq_derivation.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "lens/condition_records.h"
#include "lens/lens_data.h"
#include "lens/surface_record.h"
#include "lens/tolerance_services.h"
#include "tolerance/iq/iq_engine1.h"
#include "tolerance/run_helpers.h"
#include "tolerance/data/tolerance_records.h"

// With count at its default of 0, both loops over these records do nothing: an engine 2 derivation
// then finds no entry present and changes nothing.
tol_iq2_record_state tol_iq2_stored;

namespace {

// Serves as the zero test before divisions, so a value as small as 1e-20 still counts as real.
constexpr double tiny = 1e-40;
// Marks "no scale found", for an entry held or present in no record. Code tests it with >= or <,
// so a usable scale must stay below it.
constexpr double no_scale = 1e40;

// The tolerance field of each block: record field (or user item value 0..5 for 19..24),
// whether a store sets its mode byte, and its default row (-1: by the medium behind).
struct block_field {
    // For blocks 0..18 this indexes both values and modes of a surface's tolerance record; from
    // block 19 on it selects a member in item_value.
    int field;
    bool sets_mode;
    int default_row;
};

// The order of the table is the block number, so a row can't be moved without changing
// pair_first_blocks, first_item_block and the tests for blocks 0, 1, 2 and 4. A block outside the
// table is clamped to its nearest end.
block_field field_of(int block)
{
    using namespace tol_field;
    using namespace tol_default_row;
    static const block_field table[tol_iq_blocks] = {
        {rdt, false, rd}, {spt, true, sp},  {irt, true, ir},  {cct, false, cc}, {tht, true, -1},
        {dzt, false, -1}, {rnt, true, rn},  {vnt, true, vn},  {dct, true, sd},  {dxt, true, sd},
        {tlt, true, st},  {tbt, true, st},  {tct, false, st}, {cdy, true, cd},  {cdx, true, cd},
        {caa, false, ct}, {cab, false, ct}, {cca, true, ct},  {ccb, true, ct},  {0, false, cd},
        {1, false, cd},   {2, false, cd},   {3, false, ct},   {4, false, ct},   {5, false, ct},
    };
    return table[std::clamp(block, 0, tol_iq_blocks - 1)];
}

constexpr int first_item_block = 19;

// Entries lie block after block, each with tol_iq1.rows rows. With 12 rows, entry 50 is block 4,
// row 2. The test for rows avoids a division by zero before engine 1's table has a size.
int block_of(int e) { return tol_iq1.rows > 0 ? e / tol_iq1.rows : 0; }
int row_of(int e) { return tol_iq1.rows > 0 ? e % tol_iq1.rows : 0; }

// The result points into the record itself, so writing through it changes the user item. k must be
// 0..5; it is not checked here.
double* item_value(user_tolerance_record& u, int k)
{
    double* values[6] = {&u.ugt_dcy, &u.ugt_dcx, &u.ugt_dcz, &u.ugt_tla, &u.ugt_tlb, &u.ugt_tlc};
    return values[k];
}

}  // namespace

int tol_entry_default_row(int e)
{
    const int row = field_of(block_of(e)).default_row;
    if (row >= 0) return row;
    // Reached by blocks 4 and 5 only. A row past the image surface skips the glass test and takes
    // the same default row as air.
    const int s = row_of(e);
    return s <= lens.imsnbr && tol_glass_behind(s) ? tol_default_row::et : tol_default_row::as;
}

namespace {

// Limits (min, max, step) of the entry's default row.
void row_limits(int e, double* lo, double* hi, double* step)
{
    const int row = tol_entry_default_row(e);
    // Limits kept with the lens take precedence over the built-in ones, for the whole row of three
    // at once.
    if (lens.tol_default_block) {
        const double* l = lens.tol_default_block->rows[row].limits;
        *lo = l[0];
        *hi = l[1];
        *step = l[2];
        return;
    }
    *lo = tol_row_builtin_default(row, 0);
    *hi = tol_row_builtin_default(row, 1);
    *step = tol_row_builtin_default(row, 2);
}

// Reads surfaces[s] without a range check, so the row must already be known to be a surface, as
// tol_entry_tolerance makes sure before its call.
double fringe_factor(int e, int block)
{
    if (block != 1 && block != 2) return 1.0;
    const int s = row_of(e);
    const tolerance_record* t = surfaces[s].tolerances;
    const int field = field_of(block).field;
    if (!t || t->modes[field] != tol_mode::by_default) return 1.0;
    const double f = tol_fringe_scale_factor(s);
    return std::fabs(f - 1.0) > tiny ? f : 1.0;
}

// The common early returns of the radius and fringe conversions.
bool converts(int e, double k, double p, double* R, double* cv)
{
    // On false, R must not be used. The callers then return their scale unchanged, which treats
    // tolerance and curvature step as proportional; a plane surface takes this way because its
    // radius would be infinite.
    const int s = row_of(e);
    if (s < 1 || s > lens.imsnbr) return false;
    *cv = surfaces[s].cv;
    if (std::fabs(k) < tiny || std::fabs(p) < tiny || std::fabs(*cv) <= tiny) return false;
    *R = 1.0 / *cv;
    return true;
}

// w = sqrt(1 - (h cv)^2) - 1 of the fringe conversions; false when the test zone is beyond the
// surface.
bool fringe_w(int e, double cv, double* w)
{
    // A field with a default mode byte, or no record, is tested over the standard diameter of its
    // size class, halved and brought from millimetres to lens units; otherwise over the surface's
    // own ap. With h cv = 0.6 the root is 0.8 and w = -0.2, so w is never positive.
    const int s = row_of(e);
    const int field = field_of(block_of(e)).field;
    const tolerance_record* t = surfaces[s].tolerances;
    double h = surfaces[s].ap;
    if (!t || t->modes[field] == tol_mode::by_default) {
        h = tol_class_test_diameter_mm[tol_size_class(surfaces[s].ap * lens.uni)] * 0.5 / lens.uni;
        // A size class without a test diameter falls back to the surface's own ap.
        if (std::fabs(h) < tiny) h = surfaces[s].ap;
    }
    const double g = 1.0 - (h * cv) * (h * cv);
    if (g < 0.0) return false;
    *w = std::sqrt(g) - 1.0;
    return true;
}

// One set of entries of the derivation: engine 1's single record or engine 2's records.
struct record_view {
    // The view borrows its tables and owns nothing, so rescale writes straight into the engines'
    // records.
    tol_iq1_entry* entries;
    double** cross;
    // The allowed change in the units of the entries' a x^2 + b x; it may differ from record to
    // record.
    double budget;
};

struct derivation {
    std::vector<record_view> records;
    // Names the record whose compensator motions are compared with the travel; an index outside
    // the records leaves that compensator unchecked.
    const int* comp_records = nullptr;  // per compensator; null: record 0
    int* limiter = nullptr;
    bool store = false, rounding = false, cross = false;
};

bool present_somewhere(const derivation& d, int e)
{
    for (const record_view& r : d.records)
        if (r.entries[e].present) return true;
    return false;
}

// The first record holding the entry speaks for all, which needs equal steps across records.
// rescale keeps that so by applying one factor to each of them. The 0 for an absent entry makes
// converts refuse it.
double step_of(const derivation& d, int e)
{
    for (const record_view& r : d.records)
        if (r.entries[e].present) return r.entries[e].step;
    return 0.0;
}

// The smallest scale over the records, then the compensator travel; no_scale when present
// nowhere.
double scale_of(const derivation& d, int e)
{
    double k = no_scale;
    for (const record_view& r : d.records) {
        const tol_iq1_entry& en = r.entries[e];
        if (!en.present) continue;
        // Compensators are left out of this call on purpose: travel is checked below against the
        // smallest scale of all records, not against the scale of each one.
        k = std::min(k, tol_entry_scale(en.second_order, en.first_order, r.budget, nullptr, nullptr,
                                        0, e, d.limiter));
    }
    if (k >= no_scale) return k;
    for (int v = 0; v < tol_iq1.compensator_count; v++) {
        if (!(tol_iq1.ranges && tol_iq1.ranges[v] > 0.0)) continue;
        const int rec = d.comp_records ? d.comp_records[v] : 0;
        if (rec < 0 || rec >= static_cast<int>(d.records.size())) continue;
        const tol_iq1_entry& en = d.records[static_cast<size_t>(rec)].entries[e];
        const double c = en.compensators ? std::fabs(en.compensators[v]) : 0.0;
        // With k = 3, a motion of 0.5 per step and a range of 1, the travel needed is 1.5, so k
        // drops to 2. Since k only shrinks from one compensator to the next, the last one written
        // to limiter is the tightest.
        if (c > tiny && k * c > tol_iq1.ranges[v]) {
            k = tol_iq1.ranges[v] / c;
            if (d.limiter) d.limiter[e] = v;
        }
    }
    return k;
}

// Re-expresses the stored derivatives for a step k_s times as long, so that x = 1 again means one
// step. With k_s = 2, a = 3 and b = 5 become 12 and 10: their sum 22 equals the old 3·4 + 5·2. The
// tolerance scale k_t is only recorded, in extra_a. This happens whether or not the tolerances are
// stored in the lens.
void rescale(const derivation& d, int e, double k_t, double k_s)
{
    const int total = tol_iq_blocks * tol_iq1.rows;
    for (const record_view& r : d.records) {
        tol_iq1_entry& en = r.entries[e];
        if (!en.present) continue;
        en.extra_a = k_t;
        en.step *= k_s;
        en.second_order *= k_s * k_s;
        en.first_order *= k_s;
        for (int v = 0; en.compensators && v < tol_iq1.compensator_count; v++)
            en.compensators[v] *= k_s;
        // Only the triangle with the larger index first is kept, so entry e appears in its own row
        // for j < e and in column e for j > e. The factor is linear because a cross term holds
        // each entry's step once; the other entry adds its factor when it is rescaled itself.
        if (!d.cross || !r.cross) continue;
        for (int j = 0; j < e; j++)
            if (r.entries[j].present) r.cross[e][j] *= k_s;
        for (int j = e + 1; j < total; j++)
            if (r.entries[j].present) r.cross[j][e] *= k_s;
    }
}

// Works in two measures: the budget gives a scale of the curvature step, while limits and rounding
// apply to the tolerance. For radius and fringes the scale is therefore converted, limited, and
// converted back before the records are rescaled. Both conversions need the old step p, so rescale
// must come last.
void derive_single(const derivation& d, int e)
{
    bool held = false;
    tol_entry_tolerance(e, true, &held);
    if (held) return;
    double k = scale_of(d, e);
    if (k >= no_scale) return;
    const int block = block_of(e);
    const double p = step_of(d, e);
    if (block == 0) k = tol_radius_tolerance_scale(e, k, p);
    else if (block == 1 || block == 2) k = tol_fringe_tolerance_scale(e, k, p);
    const double k_t = tol_limit_tolerance(e, k, d.store, d.rounding, d.limiter);
    double k_s = k_t;
    if (block == 0) k_s = tol_radius_step_scale(e, k_t, p);
    else if (block == 1 || block == 2) k_s = tol_fringe_step_scale(e, k_t, p);
    rescale(d, e, k_t, k_s);
}

// Gives both twins one common tolerance, the smaller of the two after limiting. With T1 = 0.02, k1
// = 2 and T2 = 0.05, k2 = 0.6 the candidates are 0.04 and 0.03; both get 0.03, so k1 becomes 1.5.
// A held twin neither takes part in the choice nor changes; if just one twin has a scale, its
// value serves both.
void derive_pair(const derivation& d, int e1, int e2)
{
    bool held1 = false, held2 = false;
    const double T1 = tol_entry_tolerance(e1, true, &held1);
    const double T2 = tol_entry_tolerance(e2, true, &held2);
    double k1 = held1 ? no_scale : scale_of(d, e1);
    double k2 = held2 ? no_scale : scale_of(d, e2);
    const bool has1 = k1 < no_scale, has2 = k2 < no_scale;
    if (!has1 && !has2) return;
    auto ratio = [](double v, double t) { return std::fabs(t) < tiny ? 0.0 : v / t; };
    double val1 = 0.0, w = 0.0;
    if (has1) {
        // Called without storing, since the common value is not known until both twins have been
        // limited.
        k1 = tol_limit_tolerance(e1, k1, false, d.rounding, d.limiter);
        val1 = k1 * T1;
    }
    if (has2) {
        k2 = tol_limit_tolerance(e2, k2, false, d.rounding, d.limiter);
        const double val2 = k2 * T2;
        if (!has1 || val2 < val1) {
            w = val2;
            k1 = ratio(val2, T1);
        } else {
            w = val1;
            k2 = ratio(val1, T2);
        }
    } else {
        w = val1;
        k2 = ratio(val1, T2);
    }
    if (!held1) {
        if (d.store) tol_store_tolerance(e1, w);
        // One scale serves as both k_t and k_s: no pair contains blocks 0 to 2, the ones whose
        // tolerance is not proportional to the step.
        rescale(d, e1, k1, k1);
    }
    if (!held2) {
        if (d.store) tol_store_tolerance(e2, w);
        rescale(d, e2, k2, k2);
    }
}

// Each number is the x/y twin's first block, and its partner is the next block. Blocks 21 and 24,
// the third shift and third tilt of a user item, have no partner and are derived singly.
constexpr int pair_first_blocks[7] = {8, 10, 13, 15, 17, 19, 22};

bool first_of_pair(int block)
{
    return std::find(std::begin(pair_first_blocks), std::end(pair_first_blocks), block) !=
           std::end(pair_first_blocks);
}
// Block 0 asks about -1, which is not in the list, so it is correctly reported as no second twin.
bool second_of_pair(int block) { return first_of_pair(block - 1); }

derivation engine1_derivation(double budget, bool store, bool round)
{
    derivation d;
    d.records.push_back({tol_iq1.entries, tol_iq1.cross_terms, budget});
    d.limiter = tol_iq1.limiter;
    d.store = store;
    d.rounding = round;
    d.cross = tol_iq1.cross_terms != nullptr;
    return d;
}

}  // namespace

double* tol_entry_field(int e)
{
    const int block = block_of(e), row = row_of(e);
    const block_field f = field_of(block);
    // User items count from row 0 to numugt - 1, surfaces from 1 to lens.imsnbr; the store and the
    // reading use the same bounds.
    if (block >= first_item_block)
        return user_tolerance_table && row < numugt ? item_value(user_tolerance_table[row], f.field)
                                                    : nullptr;
    if (row < 1 || row > lens.imsnbr || !surfaces[row].tolerances) return nullptr;
    return &surfaces[row].tolerances->values[f.field];
}

double tol_entry_tolerance(int e, bool scale_fringes, bool* held)
{
    *held = false;
    const int block = block_of(e), row = row_of(e);
    const block_field f = field_of(block);
    if (block >= first_item_block) {
        if (!user_tolerance_table || row >= numugt) return 0.0;
        // A user item has one mode for all its six values, so holding it holds each of them.
        user_tolerance_record& u = user_tolerance_table[row];
        *held = u.mode == tol_mode::held;
        return *item_value(u, f.field);
    }
    if (row < 1 || row > lens.imsnbr) return 0.0;
    const tolerance_record* t = surfaces[row].tolerances;
    if (!t) return 0.0;
    *held = t->modes[f.field] == tol_mode::held;
    return t->values[f.field] * (scale_fringes ? fringe_factor(e, block) : 1.0);
}

void tol_iq2_entry_info(int e, int* block, double* t, bool* held)
{
    *block = block_of(e);
    *t = tol_entry_tolerance(e, true, held);
}

void tol_store_tolerance(int e, double value)
{
    const int block = block_of(e), row = row_of(e);
    const block_field f = field_of(block);
    // Derived scales may carry a sign through the current tolerance; the field keeps only the
    // size.
    value = std::fabs(value);
    if (block >= first_item_block) {
        if (user_tolerance_table && row < numugt)
            *item_value(user_tolerance_table[row], f.field) = value;
        return;
    }
    if (row < 1 || row > lens.imsnbr) return;
    tolerance_record* t = surfaces[row].tolerances;
    if (!t) return;
    t->values[f.field] = value;
    // Replaces whatever mode was there, held included, so callers must test for held first. For
    // blocks 1 and 2 it also ends the default mode, so fringe_factor is not applied again to a
    // value that already contains it.
    if (f.sets_mode) t->modes[f.field] = tol_mode::set;
}

// Turns a wanted scale into one the default row permits. With t = 0.02, k = 1.3 and a step of
// 0.005, T = 0.026 rounds to 0.025 and the result is 1.25. If neither limit nor rounding acts, k
// itself is returned, without a detour through a division.
double tol_limit_tolerance(int e, double k, bool store, bool rounding, int* limiter)
{
    bool held = false;
    const double t = tol_entry_tolerance(e, true, &held);
    double lo = 0.0, hi = 0.0, step = 0.0;
    row_limits(e, &lo, &hi, &step);
    const double T = std::fabs(t * k);
    auto clamped = [&](double v) {
        // Overwrites a compensator index left by scale_of, since the limit now decides the
        // tolerance.
        if (limiter) limiter[e] = -1;
        return v;
    };
    double R = T;
    if (T <= lo) {
        R = clamped(lo);
    } else if (T >= hi) {
        R = clamped(hi);
    } else if (rounding && std::fabs(step) > tiny) {
        R = std::floor(T / std::fabs(step) + 0.5) * std::fabs(step);
        // Rounding can carry a value over a limit, so both are tested again: with a minimum of
        // 0.012 and a step of 0.01, 0.013 rounds to 0.01 and is put back to 0.012.
        if (R <= lo) R = clamped(lo);
        else if (R >= hi) R = clamped(hi);
    } else {
        if (store) tol_store_tolerance(e, T);
        return k;
    }
    // A current tolerance of zero allows no ratio, so the caller gets its own k back.
    if (std::fabs(t) > tiny) {
        if (store) tol_store_tolerance(e, R);
        return std::fabs(R / t);
    }
    if (store) tol_store_tolerance(e, T);
    return k;
}

double tol_radius_tolerance_scale(int e, double k, double p)
{
    double R = 0.0, cv = 0.0;
    if (!converts(e, k, p, &R, &cv)) return k;
    const double q = (2.0 * R * p) * (2.0 * R * p);
    if (q * k * k + 1.0 < 0.0 || q + 1.0 < 0.0) return k;
    const double d = (1.0 - std::sqrt(q + 1.0)) * k;
    if (std::fabs(d) < tiny) return k;
    return (1.0 - std::sqrt(q * k * k + 1.0)) / d;
}

// Inverts the conversion above, using p = t / (t^2 - R^2). For R = 10, p = 0.0375 and k_t = 1.5,
// t0 is -3.333 and the result is 1.5 · 88.89 / 75 = 1.778, the 16/9 of the forward direction.
double tol_radius_step_scale(int e, double k_t, double p)
{
    double R = 0.0, cv = 0.0;
    if (!converts(e, k_t, p, &R, &cv)) return k_t;
    const double t0 = (1.0 - std::sqrt((2.0 * R * p) * (2.0 * R * p) + 1.0)) * 0.5 / p;
    const double D = R * R - t0 * t0 * k_t * k_t;
    if (std::fabs(D) < tiny) return k_t;
    return k_t * (R * R - t0 * t0) / D;
}

// Has the form of the radius conversion with -u in place of q. As w is not positive, neither is u,
// and A and B are at least 1; a zero test zone makes d vanish and returns k.
double tol_fringe_tolerance_scale(int e, double k, double p)
{
    double R = 0.0, cv = 0.0, w = 0.0;
    if (!converts(e, k, p, &R, &cv) || !fringe_w(e, cv, &w)) return k;
    const double u = 2.0 * w * (R * p) * (R * p);
    const double A = 1.0 - u * k * k, B = 1.0 - u;
    if (A < 0.0 || B < 0.0) return k;
    const double d = (1.0 - std::sqrt(B)) * k;
    if (std::fabs(d) < tiny) return k;
    return (1.0 - std::sqrt(A)) / d;
}

// Inverts the fringe conversion for the same w: the tolerance s belonging to p satisfies p = 4s /
// (s^2 + G), F is s^2, and the result is the step at k_t s over the step at s.
double tol_fringe_step_scale(int e, double k_t, double p)
{
    double R = 0.0, cv = 0.0, w = 0.0;
    if (!converts(e, k_t, p, &R, &cv) || !fringe_w(e, cv, &w)) return k_t;
    const double v = 1.0 - 2.0 * (R * p) * (w * (R * p));
    if (v < 0.0) return k_t;
    const double F = (2.0 * (1.0 - std::sqrt(v)) / p) * (2.0 * (1.0 - std::sqrt(v)) / p);
    const double G = 8.0 * w * R * R;
    if (std::fabs(F * k_t * k_t + G) < tiny) return k_t;
    return (F + G) * k_t / (F * k_t * k_t + G);
}

double tol_entry_scale(double a, double b, double budget, const double* compensators,
                       const double* ranges, int compensator_count, int e, int* limiter)
{
    double k = 0.0;
    if (std::fabs(a) >= tiny) {
        double D = b * b + 4.0 * a * budget;
        // A negative D means the parabola turns before it reaches +budget, so the change of
        // -budget is sought instead. With a = -1, b = 1 and budget 4, D goes from -15 to 17.
        if (D < 0.0) D = b * b - 4.0 * a * budget;
        if (D < 0.0) D = 0.0;
        const double r = std::sqrt(D);
        // The root nearer zero is where the budget is first used up, in either direction. For a =
        // 1, b = 3 and budget 4 the roots are 1 and -4, so k = 1. If a and b both vanish, k stays
        // 0.
        k = std::min(std::fabs((r - b) / (2.0 * a)), std::fabs((-b - r) / (2.0 * a)));
    } else if (std::fabs(b) >= tiny) {
        k = std::fabs(budget / b);
    }
    for (int v = 0; compensators && ranges && v < compensator_count; v++) {
        const double c = std::fabs(compensators[v]);
        if (ranges[v] > 0.0 && c > tiny && ranges[v] < k * c) {
            k = ranges[v] / c;
            if (limiter) limiter[e] = v;
        }
    }
    return k;
}

void tol_iq1_derive_tolerances(int block, int code, double budget, bool store, bool round)
{
    const derivation d = engine1_derivation(budget, store, round);
    for (int r = 0; r < tol_iq1.rows; r++) {
        // The code filters thicknesses by the medium behind the surface; any other code takes
        // every row of the block.
        if (block == 4 && r >= 1 && r <= lens.imsnbr) {
            const bool glass = tol_glass_behind(r);
            if (code == tol_item::tht_glass && !glass) continue;
            if (code == tol_item::tht_air && glass) continue;
        }
        const int e = tol_iq_entry_index(block, r);
        if (!tol_iq1.entries[e].present) continue;
        derive_single(d, e);
    }
}

void tol_iq1_derive_pair_tolerances(int block, int, double budget, bool store, bool round)
{
    const derivation d = engine1_derivation(budget, store, round);
    for (int r = 0; r < tol_iq1.rows; r++) {
        const int e1 = tol_iq_entry_index(block, r);
        const int e2 = e1 + tol_iq1.rows;
        // No test for presence is needed here: scale_of reports no_scale for absent twins, and
        // derive_pair returns when both lack a scale.
        derive_pair(d, e1, e2);
    }
}

void tol_iq2_derive_tolerances(int form, double delta, bool store, bool rounding, bool independent,
                               bool cross, const int* comp_records, int* limiter)
{
    derivation d;
    for (int r = 0; r < tol_iq2_stored.count; r++) {
        const double V2 = tol_iq2_stored.nominal_square ? tol_iq2_stored.nominal_square[r] : 0.0;
        // For RMS the records work with squares, so the budget is (V + delta)^2 - V^2. With V^2 =
        // 0.09 and delta = 0.1 it is 0.7 · 0.1 = 0.07, that is 0.16 - 0.09. The other forms take
        // delta as it is.
        const double B = form == 0 ? (2.0 * std::sqrt(std::max(0.0, V2)) + delta) * delta : delta;
        d.records.push_back({tol_iq2_stored.records[r],
                             tol_iq2_stored.cross ? tol_iq2_stored.cross[r] : nullptr, B});
    }
    d.comp_records = comp_records;
    d.limiter = limiter;
    d.store = store;
    d.rounding = rounding;
    d.cross = cross;
    const int n = tol_iq1.rows;
    for (int block = 0; block < tol_iq_blocks; block++) {
        // The second twin was already handled with its first; deriving it again would rescale its
        // records twice.
        if (!independent && second_of_pair(block)) continue;
        for (int r = 0; r < n; r++) {
            const int e = block * n + r;
            if (!independent && first_of_pair(block)) derive_pair(d, e, e + n);
            else if (present_somewhere(d, e)) derive_single(d, e);
        }
    }
}

void tol_iq2_pair_distributions(int mode, int which)
{
    const int n = tol_iq1.rows;
    // Expects the distribution of a single axis: anything other than uniform or at_limit, a disk
    // included, comes out as circular_gaussian.
    auto pair_one = [&](tol_iq1_entry& en) {
        if (!en.present) return;
        en.distribution = en.distribution == tol_distribution::uniform ? tol_distribution::disk
                          : en.distribution == tol_distribution::at_limit
                              ? tol_distribution::fixed_radius
                              : tol_distribution::circular_gaussian;
    };
    for (const int block : pair_first_blocks) {
        const bool items = block >= first_item_block;
        const int first = items ? 0 : 1, last = items ? numugt - 1 : lens.imsnbr;
        for (int row = first; row <= last && row < n; row++) {
            const int e1 = block * n + row, e2 = e1 + n;
            bool held = false;
            const double t1 = tol_entry_tolerance(e1, false, &held);
            const double t2 = tol_entry_tolerance(e2, false, &held);
            // The limit of 1e-40 amounts to asking for equal values; the held flag is fetched but
            // has no influence here.
            if (mode == 0 && std::fabs(t1 - t2) >= tiny) continue;
            if (which == 0) {
                pair_one(tol_iq1.entries[e1]);
                pair_one(tol_iq1.entries[e2]);
                continue;
            }
            for (int r = 0; r < tol_iq2_stored.count; r++) {
                pair_one(tol_iq2_stored.records[r][e1]);
                pair_one(tol_iq2_stored.records[r][e2]);
            }
        }
    }
}
