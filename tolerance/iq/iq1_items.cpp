// Engine 1's per-item perturbations: for every tolerance of one item code, the perturbation of
// its lens item (the full tolerance in the item's own unit), the surfaces that move with it,
// one evaluation of the measure, and the entry that keeps the second- and first-order change,
// the compensator motions and the distribution.
//
// The items are independent once the nominal and compensator passes are done: those of every code
// run as one batch of item passes on the thread pool, each on its own copy of the item variable and
// its own change buffer, each change into its own row of the cache. The mixed terms are inner
// products over the pairs, taken in a second loop once every item is done, each pair a value of
// its own, so the tables are the same for any thread count. The MTF form with cross terms keeps
// the serial passes, since its mixed terms come out of each transfer-function pass against the
// items before it.
#include <cmath>
#include <vector>

#include "lens/condition_records.h"
#include "lens/lens_data.h"
#include "lens/surface_record.h"
#include "lens/tolerance_services.h"
#include "numeric/memory.h"
#include "numeric/thread_pool.h"
#include "runtime/result_codes.h"
#include "tolerance/iq/iq_engine1.h"
#include "tolerance/iq/tol_diffraction_eval.h"
#include "tolerance/perturbation.h"
#include "tolerance/data/tolerance_records.h"
#include "messages/iq_tolerancing.h"

namespace {

constexpr double tiny = 1e-40;

// Lens item codes the perturbations move.
namespace lens_item {
enum : int16_t {
    cv = 1,
    cc = 2,
    th = 3,
    index = 5,
    vnumber = 6,
    cvx = 7,
    dcx = 13,
    dcy = 14,
    dcz = 15,
    tla = 16,
    tlb = 17,
    tlc = 18
};
}

enum class perturbation { plain, radius, fringes, angle };

struct member {
    int16_t item;  // lens item
    perturbation kind;
    int default_row;  // tol_default_row, -1: by medium (as for air, et for glass)
};

member member_of(int code)
{
    using namespace tol_default_row;
    switch (code) {
    case 1: return {lens_item::cv, perturbation::radius, rd};
    case 2: return {lens_item::cv, perturbation::fringes, sp};
    case 3: return {lens_item::cvx, perturbation::fringes, ir};
    case 4: return {lens_item::cc, perturbation::plain, cc};
    case 5:
    case 6: return {lens_item::th, perturbation::plain, -1};
    case 7: return {lens_item::dcz, perturbation::plain, -1};
    case 8: return {lens_item::index, perturbation::plain, rn};
    case 9: return {lens_item::vnumber, perturbation::plain, vn};
    case 10: return {lens_item::dcy, perturbation::plain, sd};
    case 11: return {lens_item::dcx, perturbation::plain, sd};
    case 12: return {lens_item::tla, perturbation::angle, st};
    case 13: return {lens_item::tlb, perturbation::angle, st};
    case 14: return {lens_item::tlc, perturbation::angle, st};
    case 15: return {lens_item::dcy, perturbation::plain, cd};
    case 16: return {lens_item::dcx, perturbation::plain, cd};
    case 17:
    case 19: return {lens_item::tla, perturbation::angle, ct};
    case 18:
    case 20: return {lens_item::tlb, perturbation::angle, ct};
    case 21: return {lens_item::dcy, perturbation::plain, cd};
    case 22: return {lens_item::dcx, perturbation::plain, cd};
    case 23: return {lens_item::dcz, perturbation::plain, cd};
    case 24: return {lens_item::tla, perturbation::angle, ct};
    case 25: return {lens_item::tlb, perturbation::angle, ct};
    default: return {lens_item::tlc, perturbation::angle, ct};
    }
}

double radius_of(double cv) { return std::fabs(cv) > tiny ? 1.0 / cv : 0.0; }
double curvature_of(double r) { return std::fabs(r) > tiny ? 1.0 / r : 0.0; }

}  // namespace

double tol_iq1_radius_perturbation(double cv, double t)
{
    const double R = radius_of(cv);
    const double sigma = cv >= 0.0 ? 1.0 : -1.0;
    return (curvature_of(R + sigma * t) - curvature_of(R - sigma * t)) / 2.0;
}

namespace {

double fringe_perturbation(int s, double cv, double t, int mode)
{
    const double R = radius_of(cv);
    const double D = tol_fringe_test_diameter(s, mode);
    double dp = 0.0, dm = 0.0;
    fringes_to_radius_change(t, R, D, &dp, &dm);
    const double a = t > 0.0 ? dp : dm, b = t > 0.0 ? dm : dp;
    const double r1 = cv >= 0.0 ? R + a : R - a, r2 = cv >= 0.0 ? R + b : R - b;
    return (curvature_of(r1) - curvature_of(r2)) / 2.0;
}

// The step of a fringe tolerance t of code on surface s. An irregularity of a surface without
// an x section of its own makes it astigmatic as the change table does: the x section's
// radius changed by 0.7071 t fringes on the tolerance side, the y section's on the opposite
// side; the step is the half difference of the two curvatures.
double fringe_step(int code, int s, double t)
{
    const surface_record& sr = surfaces[s];
    if (code == tol_item::spt)
        return fringe_perturbation(s, sr.cv, t, sr.tolerances->modes[tol_field::spt]);
    const int mode = sr.tolerances->modes[tol_field::irt];
    const bool rotational =
        sr.toric == toric_kind::none && sr.srftyp != surface_type::based_asphere;
    return rotational ? fringe_perturbation(s, sr.cv, t * 0.7071067811865476, mode)
                      : fringe_perturbation(s, sr.cvx, t, mode);
}

// The tolerance of code on row r (surface or item), 0 when the row takes none.
double row_tolerance(int code, int r, int run_code)
{
    if (code >= tol_item::ugt_dcy) {
        if (!user_tolerance_table || r >= numugt) return 0.0;
        const user_tolerance_record& u = user_tolerance_table[r];
        static constexpr int kinds[6] = {1, 1, 2, 3, 3, 4};
        const int k = code - tol_item::ugt_dcy;
        const bool tilt = code >= tol_item::ugt_tla;
        if (tilt ? (u.ugt_type != 3 && u.ugt_type != 4) : u.ugt_type != kinds[k]) return 0.0;
        const double values[6] = {u.ugt_dcy, u.ugt_dcx, u.ugt_dcz, u.ugt_tla, u.ugt_tlb, u.ugt_tlc};
        return values[k];
    }
    const tolerance_record* t = surfaces[r].tolerances;
    if (!t) return 0.0;
    if (code == tol_item::tht_air || code == tol_item::tht_glass) {
        const bool glass = tol_glass_behind(r);
        const bool air_wanted = run_code == 5 || run_code == 27 || run_code == 29;
        const bool glass_wanted = run_code == 6 || run_code == 27 || run_code == 29;
        if (glass ? !glass_wanted : !air_wanted) return 0.0;
    }
    return t->values[tol_item_field(code)];
}

int default_row_of(const member& m, int s)
{
    if (m.default_row >= 0) return m.default_row;
    return tol_glass_behind(s) ? tol_default_row::et : tol_default_row::as;
}

// Row condition and surface range of the element codes: (s, L) for a first surface, (F, s)
// for a last one; false when s carries no element tolerance of the code.
bool element_range(int code, int s, const std::vector<int>& marks, int* first, int* last)
{
    const int image = lens.imsnbr;
    const int mk = s < static_cast<int>(marks.size()) ? marks[static_cast<size_t>(s)] : 0;
    if (mk == element_mark::first) {
        for (int t = s + 1; t < image; t++)
            if (marks[static_cast<size_t>(t)] == element_mark::last) {
                *first = s;
                *last = t;
                return true;
            }
        return false;
    }
    if (mk == element_mark::last && code >= tol_item::caa) {
        for (int t = s - 1; t >= 1; t--)
            if (marks[static_cast<size_t>(t)] == element_mark::first) {
                *first = t;
                *last = s;
                return true;
            }
    }
    return false;
}

void clear_entry(int e)
{
    tol_iq1.entries[e].present = 0;
    tol_iq1.evaluated[e] = 0;
}

// Fills entry e from the evaluation of item it.
void record_entry(int e, const tol_eval_item& it, int selector, int distribution)
{
    tol_iq1_entry& en = tol_iq1.entries[e];
    en.step = it.variable.increment;
    if (selector == 0) {
        const double V = it.value;
        en.second_order = it.change_variance;
        en.first_order = V * V - tol_iq1.nominal_square - it.change_variance;
        en.extra_a = en.extra_b = 0.0;
    } else {
        tol_iq_mtf_entry(it.area, tol_iq1.nominal_mtf, en);
    }
    en.present = 1;
    tol_iq1.evaluated[e] = 1;
    en.distribution = static_cast<uint8_t>(distribution);
}

int distribution_of(int code, int default_row)
{
    if (lens.tol_default_block) return lens.tol_default_block->rows[default_row].distribution;
    return code <= tol_item::vnt ? tol_distribution::uniform : tol_distribution::gaussian;
}

}  // namespace

void tol_iq_mtf_entry(const double* area, double M0, tol_iq1_entry& en)
{
    const double g1 = area[0], g2 = area[1], f1 = area[2], f2 = area[3];
    const double o1 = area[4], o2 = area[5];
    const double d = 2.0 * (o2 * f1 - o1 * f2);
    en.first_order = d / (2.0 * M0);
    en.second_order =
        (f1 * f1 + f2 * f2 + 2.0 * (o1 * g1 + o2 * g2) - d * d / (4.0 * M0 * M0)) / (2.0 * M0);
    en.extra_a = f1;
    en.extra_b = f2;
}

double tol_iq_mtf_cross(const tol_iq1_entry& e, const tol_iq1_entry& j, const double* otf,
                        double w1, double w2, double M0)
{
    const double x = otf[0] * w1 + otf[1] * w2 + e.extra_a * j.extra_a + e.extra_b * j.extra_b;
    return (x - e.first_order * j.first_order) / M0;
}

int tol_iq_block_of(int code)
{
    if (code >= 1 && code <= 4) return code - 1;
    if (code == 5 || code == 6) return 4;
    if (code >= 7 && code <= 26) return code - 2;
    return -1;
}

std::vector<tol_iq_row_item> tol_iq_code_rows(int code, int run_code, const std::vector<int>& marks)
{
    std::vector<tol_iq_row_item> rows;
    const int block = tol_iq_block_of(code);
    if (block < 0) return rows;
    const int n = tol_iq1.rows;
    const member mb = member_of(code);
    const bool items = code >= tol_item::ugt_dcy;
    const bool element = code >= tol_item::cdy && code <= tol_item::ccb;
    // Row 0 never holds a surface.
    const int row_count = items ? numugt : lens.imsnbr + 1;
    for (int r = items ? 0 : 1; r < n && r < row_count; r++) {
        const int e = tol_iq_entry_index(block, r);
        double t = row_tolerance(code, r, run_code);
        if (mb.kind == perturbation::angle) t = tol_angle_degrees(t);
        tol_eval_item it;
        it.slot = e;
        it.variable = tol_iq1_item_variable;
        it.variable.item_code = mb.item;
        if (element && !element_range(code, r, marks, &it.first_surface, &it.last_surface)) t = 0;
        if (std::fabs(t) <= tiny) continue;
        double p = t;
        int surface = r;
        if (mb.kind == perturbation::radius) p = tol_iq1_radius_perturbation(surfaces[r].cv, t);
        if (mb.kind == perturbation::fringes) p = fringe_step(code, r, t);
        if (element) it.item_code = code;
        if (items) {
            const user_tolerance_record& u = user_tolerance_table[r];
            it.item_code = code;
            it.first_surface = u.ugt_fsn;
            it.last_surface = u.ugt_lsn;
            surface = u.ugt_fsn;
            if (code >= tol_item::ugt_tla) {
                it.pivot_surface = u.ugt_tosn;
                it.pivot_offset[0] = u.ugt_tox;
                it.pivot_offset[1] = u.ugt_toy;
                it.pivot_offset[2] = u.ugt_toz;
            }
        }
        it.variable.surface = static_cast<int16_t>(surface);
        it.variable.increment = p;
        rows.push_back({e, it, distribution_of(code, default_row_of(mb, r))});
    }
    return rows;
}

double tol_iq_entry_perturbation(int e)
{
    const int n = tol_iq1.rows;
    if (n < 1) return 0.0;
    const int block = e / n, r = e % n;
    int code = 1;
    while (code <= 26 && tol_iq_block_of(code) != block) code++;
    if (code > 26) return 0.0;
    const member mb = member_of(code);
    double t = 0.0;
    if (code >= tol_item::ugt_dcy) {
        if (!user_tolerance_table || r >= numugt) return 0.0;
        const user_tolerance_record& u = user_tolerance_table[r];
        const double values[6] = {u.ugt_dcy, u.ugt_dcx, u.ugt_dcz, u.ugt_tla, u.ugt_tlb, u.ugt_tlc};
        t = values[code - tol_item::ugt_dcy];
    } else {
        if (r < 1 || r > lens.imsnbr || !surfaces[r].tolerances) return 0.0;
        t = surfaces[r].tolerances->values[tol_item_field(code)];
    }
    if (mb.kind == perturbation::angle) t = tol_angle_degrees(t);
    if (mb.kind == perturbation::radius) return tol_iq1_radius_perturbation(surfaces[r].cv, t);
    if (mb.kind == perturbation::fringes) return fringe_step(code, r, t);
    return t;
}

namespace {

// The rows of the items of the codes, in the batch's order, with the data that solves and
// pick-ups move with each (found before the grid was traced). clear: the entries of the
// codes' blocks are cleared on the way; the item variable keeps the last code's item code.
std::vector<tol_iq_row_item> batch_rows(const std::vector<int>& codes, int run_code, bool clear)
{
    const int n = tol_iq1.rows;
    std::vector<int> marks;
    std::vector<tol_iq_row_item> rows;
    for (const int code : codes) {
        const int block = tol_iq_block_of(code);
        if (block < 0) continue;
        if (code >= tol_item::cdy && code <= tol_item::ccb && marks.empty())
            marks = lens_element_marks();
        for (int r = 0; clear && r < n; r++) clear_entry(tol_iq_entry_index(block, r));
        tol_iq1_item_variable.item_code = member_of(code).item;
        std::vector<tol_iq_row_item> more = tol_iq_code_rows(code, run_code, marks);
        rows.insert(rows.end(), more.begin(), more.end());
    }
    for (tol_iq_row_item& ri : rows) {
        if (ri.entry < 0 || ri.entry >= static_cast<int>(tol_iq1.item_followers.size())) continue;
        const std::vector<tol_follower>& f = tol_iq1.item_followers[static_cast<size_t>(ri.entry)];
        ri.item.followers = f.empty() ? nullptr : f.data();
        ri.item.follower_count = static_cast<int>(f.size());
    }
    return rows;
}

}  // namespace

std::vector<int> tol_iq1_first_window_surfaces(int selector, const std::vector<int>& codes,
                                               int run_code, bool cross)
{
    if (selector != 0 && cross) return {};  // the MTF pairs take their passes one by one
    const variable_record kept = tol_iq1_item_variable;
    const std::vector<tol_iq_row_item> rows = batch_rows(codes, run_code, false);
    tol_iq1_item_variable = kept;
    tol_diffraction_items_prepare();
    std::vector<std::vector<int>> needs;
    size_t largest = 0;
    for (const tol_iq_row_item& ri : rows) {
        needs.push_back(tol_eval_item_needs(ri.item).surfaces);
        largest = std::max(largest, needs.back().size());
    }
    const std::vector<std::vector<int>> windows =
        tol_state_windows(needs, tol_state_window_capacity(static_cast<int>(largest)));
    // The windows run in the order of their surfaces: the last reads the deepest, whose states
    // cost the longest trace to make again.
    std::vector<int> surfaces;
    if (windows.empty()) return surfaces;
    for (const int k : windows.back())
        surfaces.insert(surfaces.end(), needs[static_cast<size_t>(k)].begin(),
                        needs[static_cast<size_t>(k)].end());
    std::sort(surfaces.begin(), surfaces.end());
    surfaces.erase(std::unique(surfaces.begin(), surfaces.end()), surfaces.end());
    return surfaces;
}

int tol_iq1_perturb_codes(int selector, const std::vector<int>& codes, int run_code,
                          double frequency, bool cross, int threads)
{
    const pool_series_scope series;  // loops in series: the workers stay ready between them
    const int n = tol_iq1.rows;
    const int m = tol_iq1.compensator_count;
    std::vector<tol_iq_row_item> rows = batch_rows(codes, run_code, true);
    if (rows.empty()) return 0;
    std::vector<double> solutions(rows.size() * static_cast<size_t>(m > 0 ? m : 1), 0.0);
    for (size_t k = 0; k < rows.size(); k++)
        rows[k].item.solution = m > 0 ? solutions.data() + k * static_cast<size_t>(m) : nullptr;
    // The item variable keeps the values of the last row, as the table reads it.
    tol_iq1_item_variable = rows.back().item.variable;
    auto keep_compensators = [&](const tol_iq_row_item& ri) {
        double* c = tol_iq1.entries[ri.entry].compensators;
        for (int v = 0; c && v < m; v++) c[v] = ri.item.solution[v];
    };
    const bool mtf_pairs = selector != 0 && cross;
    if (!mtf_pairs) {
        const int count = static_cast<int>(rows.size());
        // The mixed terms of every item with every earlier one: the entries of the rows rise
        // (codes in order, rows in order within a code) and only they are present, so item k
        // pairs with the k before it, and those of later codes lie above it: the terms are
        // the same as in a run code by code. The pairs are cut into tasks of a few pairs each
        // (an item's own pairs may be split), so that every task costs about the same and the
        // threads end together; each pair is one value of its own, whichever task takes it.
        const bool pairs = cross && tol_iq1.cross_terms;
        struct pair_task {
            int item, first, count;  // rows[item] against rows[first .. first + count)
        };
        constexpr int pairs_per_task = 16;
        std::vector<pair_task> tasks;
        for (int k = 1; pairs && k < count; k++)
            for (int f = 0; f < k; f += pairs_per_task)
                tasks.push_back({k, f, std::min(pairs_per_task, k - f)});
        auto item_pass = [&](int t) {
            tol_iq_row_item& ri = rows[static_cast<size_t>(t)];
            tol_diffraction_eval_item(tol_iq1.measure, ri.item, m, frequency);
            if (ri.item.failed) return;
            record_entry(ri.entry, ri.item, selector, ri.distribution);
            keep_compensators(ri);
        };
        auto pair_pass = [&](int t) {
            const pair_task& pt = tasks[static_cast<size_t>(t)];
            int others[pairs_per_task];
            for (int i = 0; i < pt.count; i++)
                others[i] = rows[static_cast<size_t>(pt.first + i)].entry;
            const int e = rows[static_cast<size_t>(pt.item)].entry;
            double work[pairs_per_task];
            tol_rms_pair_variances_of(e, others, pt.count, work);
            const double q = tol_iq1.entries[e].second_order;
            for (int i = 0; i < pt.count; i++)
                tol_iq1.cross_terms[e][others[i]] =
                    work[i] - q - tol_iq1.entries[others[i]].second_order;
        };
        // The item passes first, on all threads, then the pairs: a pair task in the same loop
        // would wait for its items, and the pool's shares are contiguous, so the items would
        // all fall to the first threads while the others wait.
        const bool safe = tol_diffraction_items_prepare();
        const int made = tol_run_items_by_states(
            count, [&](int k) { return tol_eval_item_needs(rows[static_cast<size_t>(k)].item); },
            safe ? threads : 1, item_pass);
        if (made != 0) return made;
        parallel_for(static_cast<int>(tasks.size()), threads, pair_pass);
        for (const tol_iq_row_item& ri : rows)
            if (ri.item.failed)
                return ri.item.status != 0 ? ri.item.status : fail(msg_iq_pass_failed, "item");
        return 0;
    }
    // MTF with cross terms: each pass against the items before it.
    const int total = tol_iq_blocks * n;
    std::vector<double> w1(static_cast<size_t>(total), 0.0), w2(static_cast<size_t>(total), 0.0);
    for (tol_iq_row_item& ri : rows) {
        operand_component c = tol_iq1.measure;
        c.component_failed = 0;
        tol_eval_request q;
        q.variable = 0;
        q.component = &c;
        q.compensator_count = m;
        q.slot = ri.entry;
        q.point = ri.item.area;
        q.mtf_pairs_a = w1.data();
        q.mtf_pairs_b = w2.data();
        q.evaluated = tol_iq1.evaluated;
        q.frequency = frequency;
        q.item_code = ri.item.item_code;
        q.first_surface = ri.item.first_surface;
        q.last_surface = ri.item.last_surface;
        q.pivot_surface = ri.item.pivot_surface;
        for (int a = 0; a < 3; a++) q.pivot_offset[a] = ri.item.pivot_offset[a];
        q.record = &ri.item.variable;
        q.solution = ri.item.solution;
        q.followers = ri.item.followers;
        q.follower_count = ri.item.follower_count;
        if (const int made = tol_eval_hold_surfaces(tol_eval_surfaces(q)); made != 0) return made;
        const int e = tol_diffraction_eval(q);
        if (c.component_failed) return e != 0 ? e : fail(msg_iq_pass_failed, "item");
        ri.item.value = c.value;
        record_entry(ri.entry, ri.item, selector, ri.distribution);
        keep_compensators(ri);
        for (int j = 0; j < ri.entry; j++)
            if (tol_iq1.entries[j].present)
                tol_iq1.cross_terms[ri.entry][j] = tol_iq_mtf_cross(
                    tol_iq1.entries[ri.entry], tol_iq1.entries[j], tol_iq1.nominal_otf,
                    w1[static_cast<size_t>(j)], w2[static_cast<size_t>(j)], tol_iq1.nominal_mtf);
    }
    return 0;
}
