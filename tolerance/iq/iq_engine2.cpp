// Engine 2's spine: the command front, the driver, the records and their lifetime, the reuse
// with rescaling, the heading, field summary and compensator list. The RMS form and the three
// MTF forms share every step; the form of both MTF directions keeps a sagittal twin of every
// record, copied from its tangential row in the other point order and combined with the
// tangential record's compensator settings.
//
// A computed run builds one cache row per used record on the command thread (aiming and the
// configuration switch use program-wide state), runs the item passes of several records of a
// configuration as one batch on the thread pool, then solves every tolerance's compensator
// settings over all records (one right-hand side per tolerance, the factors shared read-only)
// and combines each record's changes with them, records in parallel and tolerances in
// increasing order within a record.
// Every sum keeps its serial order, so the tables do not depend on the thread count.
#include "tolerance/iq/iq_engine2.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "diffops/diffraction_cache.h"
#include "lens/analysis_services.h"
#include "lens/condition_records.h"
#include "lens/config_select.h"
#include "lens/global_access.h"
#include "lens/lens_data.h"
#include "lens/optimisation_services.h"
#include "lens/surface_record.h"
#include "lens/tolerance_services.h"
#include "lens/update.h"
#include "numeric/memory.h"
#include "numeric/thread_pool.h"
#include "optim/error_function.h"
#include "optim/error_function_generation.h"
#include "optim/field_point_record.h"
#include "optim/lens_items.h"
#include "raytrace/batch_trace.h"
#include "runtime/column_number.h"
#include "runtime/command_args.h"
#include "runtime/dispatch.h"
#include "runtime/definitions.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/preferences.h"
#include "runtime/result_codes.h"
#include "runtime/text_output.h"
#include "tolerance/data/default_block.h"
#include "tolerance/iq/iq_derivation.h"
#include "tolerance/iq/iq_messages.h"
#include "tolerance/iq/iq_engine1.h"
#include "tolerance/iq/iq_setup.h"
#include "tolerance/iq/tol_diffraction_fields.h"
#include "tolerance/run_helpers.h"
#include "tolerance/data/tolerance_records.h"
#include "messages/iq_tolerancing.h"
#include "messages/lens_listing.h"
#include "messages/runtime_tables.h"
#include "messages/tolerance.h"

tol_iq2_state tol_iq2;

namespace {

constexpr double tiny = 1e-40;
constexpr int pref_print_zero = 65;

// Measure sub-codes of the forms.
constexpr int16_t subcode_sagittal = 1, subcode_tangential = 2, subcode_rms = 3;

// Program flags the run invalidates: the lens set-up and the spot-diagram results.
constexpr int cleared_flags[4] = {flag::spot_diagram_valid, flag::reference_ray_valid,
                                  flag::spot_results_valid, flag::image_map_valid};

template <class T>
void release(T*& p)
{
    mem_free(p);
    p = nullptr;
}

// The arguments of a run (driver indices of the RMS form).
struct run_args {
    int form = 0;
    int mode = 0, code = 29;
    bool tables = false;
    int table_form = 0, row_order = 0, detail = 0;
    bool all_wavelengths = true;
    int first_wavelength = 0, wavelength_count = 1;
    double divisions = 17.0, delta = 0.01, threshold = 0.0, frequency = 0.0;
    bool cross = false, store = false, round = true, independent = true;
};

// The form of a command number: 0 RMS, 1 tangential, 2 sagittal, 3 both MTF directions.
int form_of(int command)
{
    if (command >= iq2_command::mtf_tangential && command <= iq2_command::mtf_both)
        return command - iq2_command::rms;
    return 0;
}

int read_args(run_args& a)
{
    // The MTF forms carry the frequency as argument 8; every later argument is one further on.
    const int o = a.form != 0 ? 1 : 0;
    a.mode = arg_integer(0, 1);
    a.tables = arg_integer(1, 0) != 0;
    const int tf = arg_integer(2, 1);
    a.table_form = a.tables && (tf == 1 || tf == 2) ? tf : 0;
    const int ro = arg_integer(3, 0);
    a.row_order = ro == 1 || ro == 2 ? ro : 0;
    a.detail = arg_integer(4, 0);
    a.code = arg_integer(5, 29);
    a.all_wavelengths = arg_integer(6, 1) != 0;
    const int w = arg_integer(7, 1);
    if (a.form != 0) a.frequency = arg_double(8, 0.0);
    a.divisions = arg_double(8 + o, 17.0);
    const double d = std::fabs(arg_double(9 + o, 0.01));
    // The RMS form allows a rise, the MTF forms a fall.
    a.delta = (d < tiny ? 0.01 : d) * (a.form != 0 ? -1.0 : 1.0);
    a.threshold = std::fabs(arg_double(10 + o, 0.0));
    a.cross = arg_integer(11 + o, 0) != 0;
    a.store = arg_integer(12 + o, 1) != 0;
    a.round = arg_integer(13 + o, 1) != 0;
    a.independent = (a.code == 28 || a.code == 29) ? arg_integer(14 + o, 0) != 0 : true;
    // The definitions declare these ranges; a direct call is refused the same way, before
    // anything is freed or recomputed.
    if (a.code < 1 || a.code > tol_item::group_all) return msg_no_tolerance;
    if (!a.all_wavelengths && w < 1) return fail(msg_wavelength_range, std::max(lens.numw, 1));
    if (!(a.divisions >= 1.0 && a.divisions <= 512.0)) return msg_divisions_range;
    if (a.form != 0 && !(a.frequency > 0.0)) return msg_frequency_range;
    const int numw = std::max(lens.numw, 1);
    if (a.all_wavelengths) {
        a.first_wavelength = 0;
        a.wavelength_count = numw;
    } else {
        a.first_wavelength = std::min(w - 1, numw - 1);
        a.wavelength_count = 1;
    }
    return 0;
}

tol_iq2_run_key key_of(const run_args& a)
{
    tol_iq2_run_key k;
    k.code = a.code;
    k.all_wavelengths = a.all_wavelengths ? 1 : 0;
    k.wavelength_count = a.wavelength_count;
    k.first_wavelength = a.first_wavelength;
    k.form = a.form;
    k.cross = a.cross ? 1 : 0;
    k.divisions = a.divisions;
    k.frequency = a.form == 0 ? 0.0 : a.frequency;
    k.configurations = std::max(lens.maxcfg, 1);
    for (int f = 0; field_point_table && f < fptmax; f++) {
        const field_point_record& p = field_point_table[f];
        k.field_points.insert(
            k.field_points.end(),
            {p.fby, p.fbx, p.fbz, p.fxrf, p.fyrf, p.pupil_x_min, p.pupil_x_max, p.pupil_y_min,
             p.pupil_y_max, p.weight, static_cast<double>(p.configuration)});
    }
    return k;
}

bool same_key(const tol_iq2_run_key& a, const tol_iq2_run_key& b)
{
    return a.code == b.code && a.all_wavelengths == b.all_wavelengths &&
           a.wavelength_count == b.wavelength_count && a.first_wavelength == b.first_wavelength &&
           a.form == b.form && a.cross == b.cross && std::fabs(a.divisions - b.divisions) <= tiny &&
           (a.form == 0 || std::fabs(a.frequency - b.frequency) <= tiny) &&
           a.configurations == b.configurations && a.field_points == b.field_points;
}

int field_count() { return field_point_table ? fptmax : 0; }

// Whether field point f takes part in configuration c.
bool belongs(int f, int c)
{
    const field_point_record& p = field_point_table[f];
    if (p.fby >= undefined_value) return false;
    return p.configuration == 0 || p.configuration == c;
}

// The image surface of configuration c: imsnbr, or its configuration item of code 1253.
constexpr int image_surface_item = 1253;

// The run's working arrays, freed on every way out; from the cache's creation on, every way
// out also frees the tolerancing cache, rebuilds the optimiser's, records the run's key,
// selects the starting configuration again and clears the stale mark.
struct run_state {
    variable_record* table = variable_table;
    int start_config = lens.cfg;
    bool cache = false;
    bool computed = false;
    bool complete = false;  // the run reached its output
    tol_iq2_run_key key;
    std::vector<int> limiter, comp_records;
    ~run_state()
    {
        variable_table = table;
        if (!cache) return;
        if (computed) {
            diffraction_cache_free();
            tol_surface_slot_count = 0;
            if (spot_set_last >= 0) diffraction_cache_rebuild();
        }
        if (lens.cfg != start_config) config_select(start_config, nullptr);
        // Results of a run that failed part way are never reused: the next run recomputes.
        if (!complete) {
            tol_iq2.stale = 1;
            return;
        }
        if (computed) tol_iq2.last_run = key;
        tol_iq2.stale = 0;
        lens.tolerance_change_marks[tol_stale::iq] = 0;
    }
    run_state() = default;
    run_state(const run_state&) = delete;
    run_state& operator=(const run_state&) = delete;
};

int16_t subcode_of(int form)
{
    return form == 0 ? subcode_rms : form == 2 ? subcode_sagittal : subcode_tangential;
}

void reset_measure(int form)
{
    tol_iq1.measure = operand_component{};
    tol_iq1.measure.subcode = subcode_of(form);
    tol_iq1.measure.evaluated = 1;
    tol_iq1_item_variable = variable_record{};
    tol_iq1_item_variable.damping_weight = 1.0;
    tol_iq1_item_variable.chain_next = -1;
}

// The compensator's symmetry class: 1 x-type (x decentre, tilt about y), 2 y-type.
int compensator_class(const variable_record& v)
{
    if (v.item_code == 13 || v.item_code == 17) return 1;
    if (v.item_code == 14 || v.item_code == 16) return 2;
    return 0;
}

// The symmetry class of an entry's block, matched against the compensators' classes.
int entry_class(int block)
{
    switch (block) {
    case 2: return -1;
    case 8:
    case 10:
    case 13:
    case 15:
    case 17:
    case 19:
    case 22: return 2;
    case 9:
    case 11:
    case 14:
    case 16:
    case 18:
    case 20:
    case 23: return 1;
    default: return 0;
    }
}

// Whether the routine of code runs for the requested code or group.
bool code_runs(int code, int requested)
{
    if (requested >= tol_item::group_form) {
        const std::vector<int> g = tol_item_group(requested);
        if (code == 5) return std::find(g.begin(), g.end(), 5) != g.end() || requested == 29;
        return std::find(g.begin(), g.end(), code) != g.end();
    }
    if (code == 5) return requested == 5 || requested == 6;
    return code == requested;
}

// The symmetric-field mode and its question; false on Cancel.
bool choose_symmetric_fields(int F)
{
    tol_iq2.symmetric_fields = 1;
    bool off_axis = false;
    for (int f = 0; f < F; f++) {
        const field_point_record& p = field_point_table[f];
        if (p.fby >= undefined_value) continue;
        if (p.fby < 0.0 || std::fabs(p.fbx) > tiny) off_axis = true;
    }
    if (lens.lensym) {
        if (off_axis) tol_iq2.symmetric_fields = 0;
        return true;
    }
    if (off_axis) {
        tol_iq2.symmetric_fields = 0;
        return true;
    }
    if (F == 1 && std::fabs(field_point_table[0].fby) < tiny &&
        std::fabs(field_point_table[0].fbx) < tiny) {
        tol_iq2.symmetric_fields = 0;
        return true;
    }
    if (ask_question(msg_symmetric_question) != 0) return false;
    tol_iq2.symmetric_fields = 0;
    return true;
}

// The evaluation pass and the compensation of a computed run; 0 or the error that ends it.
struct record_plan {
    int C = 0, F = 0, R = 0;  // R: the (tangential) records C F
    int twin = 0;             // form 3: R, the offset of every sagittal twin; else 0
    std::vector<int> used, surface_counts;
};

// One nominal pass on row `row` (a copy of row `derived` when that is 0 or more); the MTF
// forms keep the nominal MTF and OTF of the record. 0, the cause of a failed pass, or -3321 for
// a nominal MTF of 0.
int nominal_pass(const run_args& a, int row, int field, int16_t subcode, int derived)
{
    double otf[2] = {0.0, 0.0};
    tol_field_request q;
    q.row = row;
    q.field = field;
    q.component = &tol_iq1.measure;
    q.derived = derived;
    q.frequency = a.frequency;
    q.point = otf;
    tol_iq1.measure.subcode = subcode;
    tol_iq1.measure.component_failed = 0;
    if (const int e = tol_diffraction_eval_fields(q); tol_iq1.measure.component_failed)
        return e != 0 ? e : fail(msg_iq_pass_failed, "nominal");
    const double v = tol_iq1.measure.value;
    if (a.form == 0) {
        tol_iq2_stored.nominal_square[row] = v * v;
        return 0;
    }
    if (std::fabs(v) < tiny) return msg_beyond_cutoff;
    tol_iq2_stored.nominal_mtf[row] = v;
    tol_iq2_stored.nominal_otf[2 * row] = otf[0];
    tol_iq2_stored.nominal_otf[2 * row + 1] = otf[1];
    return 0;
}

// Nominal and compensator passes of record r (configuration c, field f), its entries cleared.
int prepare_record(const run_args& a, const record_plan& p, int r, int c, int f)
{
    if (const int e = nominal_pass(a, r, f, subcode_of(a.form), -1); e != 0) return e;
    if (p.twin > 0) {
        // The sagittal twin: the tangential grid in the other point order, compacted at once.
        if (const int e = nominal_pass(a, r + p.twin, f, subcode_sagittal, r); e != 0) return e;
        tol_iq1.measure.subcode = subcode_tangential;
        if (const int e = diffraction_cache_compact_indices(r + p.twin); e != 0) return e;
    }
    // Compensator passes: each keeps its change for the solve of every tolerance.
    for (int v = 0; v < tol_iq1.compensator_count; v++) {
        const variable_record& var = variable_table[v];
        if (var.configuration != 0 && var.configuration != c) continue;
        tol_field_request p;
        p.row = r;
        p.variable = v;
        p.component = &tol_iq1.measure;
        p.store = 1;
        if (const int e = tol_diffraction_eval_fields(p); tol_iq1.measure.component_failed)
            return e != 0 ? e : fail(msg_iq_pass_failed, "compensator");
    }
    tol_iq1_entry* entries = tol_iq2_stored.records[r];
    const int total = tol_iq_blocks * tol_iq1.rows;
    for (int e = 0; e < total; e++) entries[e].present = 0;
    return 0;
}

// The item passes every record of the current configuration asks for (they depend on the lens
// alone, not on the field point).
std::vector<tol_iq_row_item> configuration_items(const run_args& a, const std::vector<int>& marks)
{
    std::vector<tol_iq_row_item> rows;
    // The surface walk: a surface whose skip target lies further on (within the image)
    // passes the trace on to it, so the surfaces up to the target carry no tolerance.
    std::vector<uint8_t> skipped(static_cast<size_t>(lens.imsnbr + 1), 0);
    for (int s = 1; s <= lens.imsnbr; s++)
        while (surfaces[s].skp > s && surfaces[s].skp <= lens.imsnbr) {
            const int target = surfaces[s].skp;
            for (int k = s; k < target; k++) skipped[static_cast<size_t>(k)] = 1;
            s = target;
        }
    for (int code = 1; code <= 26; code++) {
        if (code == 6 || !code_runs(code, a.code)) continue;
        std::vector<tol_iq_row_item> more = tol_iq_code_rows(code, a.code, marks);
        for (const tol_iq_row_item& ri : more) {
            const int row = ri.entry % tol_iq1.rows;
            if (code <= 20 && row <= lens.imsnbr && skipped[static_cast<size_t>(row)]) continue;
            rows.push_back(ri);
        }
    }
    return rows;
}

// After its item passes (items[k] of rows[k]): the entries of record r, its per-surface states
// freed and its row compacted.
int finish_record(const run_args& a, int r, const std::vector<tol_iq_row_item>& rows,
                  const tol_eval_item* items)
{
    tol_iq1_entry* entries = tol_iq2_stored.records[r];
    for (size_t k = 0; k < rows.size(); k++) {
        if (items[k].failed)
            return items[k].status != 0 ? items[k].status : fail(msg_iq_pass_failed, "item");
        tol_iq1_entry& en = entries[rows[k].entry];
        en.step = items[k].variable.increment;
        en.present = 1;
        en.distribution = static_cast<uint8_t>(rows[k].distribution);
    }
    // The per-surface states are done with; the grid keeps one value per point.
    for (int s = 0; s < lens.imsnbr + 1; s++) diffraction_cache_free_surface(r, s);
    return a.form == 0 ? diffraction_cache_compact_values(r) : diffraction_cache_compact_indices(r);
}

// The records of configuration c, evaluated in groups: the nominal and compensator passes of
// each record of a group on the command thread, then the item passes of the whole group as one
// batch on the pool (more items than one record has let the threads end closer together), then
// each record's entries. A group closes once it holds enough items for every thread, and takes
// no further record that would bring the per-surface states it keeps above a budget (a large
// grid runs record by record). Each item writes its own slot of its own row, so the results
// do not depend on the grouping.
int evaluate_configuration(const run_args& a, const record_plan& p, int c,
                           const std::vector<int>& marks, int threads)
{
    const size_t enough = 16 * static_cast<size_t>(std::max(threads, 1));
    // States of one point on one surface take 80 bytes: about 80 MB for a group of records.
    constexpr double state_budget = 1 << 20;
    const double side = std::floor(a.divisions + 1.0);
    const double points = a.wavelength_count * side * (side + 1.0);  // at most, per surface
    double group_states = 0.0;
    const std::vector<tol_iq_row_item> rows = configuration_items(a, marks);
    std::vector<int> group;
    std::vector<int> batch_rows;
    std::vector<tol_eval_item> batch;
    auto run_group = [&]() {
        if (!batch.empty()) {
            tol_diffraction_eval_field_items(batch_rows.data(), batch.data(),
                                             static_cast<int>(batch.size()), threads);
            tol_iq1_item_variable = batch.back().variable;
        }
        size_t first = 0;
        for (const int r : group) {
            if (const int e = finish_record(a, r, rows, batch.data() + first); e != 0) return e;
            first += rows.size();
        }
        group.clear();
        batch_rows.clear();
        batch.clear();
        group_states = 0.0;
        return 0;
    };
    for (int f = 0; f < p.F; f++) {
        const int r = (c - 1) * p.F + f;
        if (!p.used[static_cast<size_t>(r)]) continue;
        const double states = points * p.surface_counts[static_cast<size_t>(r)];
        if (!group.empty() && group_states + states > state_budget)
            if (const int e = run_group(); e != 0) return e;
        group.push_back(r);
        group_states += states;
        if (const int e = prepare_record(a, p, r, c, f); e != 0) return e;
        for (const tol_iq_row_item& ri : rows) {
            batch_rows.push_back(r);
            batch.push_back(ri.item);
        }
        if (batch.size() >= enough)
            if (const int e = run_group(); e != 0) return e;
    }
    return run_group();
}

// The MTF combinations: records in parallel, the tolerances of a record in increasing order
// on one thread (the mixed terms of a tolerance read the terms of the earlier ones of its
// row), each with the settings of its tolerance; a twin takes the same settings.
int compensate_mtf(const record_plan& p, const run_args& a, const std::vector<int>& slots,
                   const std::vector<double>& solutions, int threads)
{
    const pool_series_scope series;  // loops in series: the workers stay ready between them
    const int m = tol_iq1.compensator_count;
    const int total = tol_iq_blocks * tol_iq1.rows;
    const size_t mm = static_cast<size_t>(std::max(m, 1));
    if (a.cross)
        if (const int e = tol_iq2_alloc_cross_terms(tol_iq2_stored.count); e != 0) return e;
    const bool cross = a.cross && tol_iq2_stored.cross;
    // Per record: 0, or why its combinations stopped.
    std::vector<int> failed(static_cast<size_t>(p.R), 0);
    parallel_for(p.R, threads, [&](int r) {
        if (!p.used[static_cast<size_t>(r)]) return;
        const int rs = p.twin > 0 ? r + p.twin : -1;
        tol_iq1_entry* entries = tol_iq2_stored.records[r];
        std::vector<uint8_t> present(static_cast<size_t>(total), 0);
        std::vector<double> w(cross ? 4 * static_cast<size_t>(total) : 0, 0.0);
        double* row = nullptr;
        auto mixed = [&](int rec, int e, const double* w1, const double* w2) {
            const tol_iq1_entry* en = tol_iq2_stored.records[rec];
            row = static_cast<double*>(mem_alloc_array(std::max(e, 1), sizeof(double)));
            if (!row) return false;
            for (int j = 0; j < e; j++)
                row[j] = present[static_cast<size_t>(j)]
                             ? tol_iq_mtf_cross(en[e], en[j], tol_iq2_stored.nominal_otf + 2 * rec,
                                                w1[j], w2[j], tol_iq2_stored.nominal_mtf[rec])
                             : 0.0;
            tol_iq2_stored.cross[rec][e] = row;
            return true;
        };
        for (size_t i = 0; i < slots.size(); i++) {
            const int e = slots[i];
            if (!entries[e].present) continue;
            const double* x = m > 0 ? solutions.data() + i * mm : nullptr;
            tol_mtf_combination q;
            q.row = r;
            q.twin = rs;
            q.slot = e;
            q.compensators = m;
            q.x = x;
            q.orientation = a.form == 2 ? 0 : 1;
            q.frequency = a.frequency;
            if (cross) {
                q.pairs_a = w.data();
                q.pairs_b = w.data() + total;
                q.twin_pairs_a = w.data() + 2 * static_cast<size_t>(total);
                q.twin_pairs_b = w.data() + 3 * static_cast<size_t>(total);
                q.evaluated = present.data();
            }
            if (const int c = tol_compensated_mtf(q); c != 0) {
                failed[static_cast<size_t>(r)] = c;
                return;
            }
            auto keep = [&](int rec, const double* area) {
                tol_iq1_entry& en = tol_iq2_stored.records[rec][e];
                tol_iq_mtf_entry(area, tol_iq2_stored.nominal_mtf[rec], en);
                for (int v = 0; v < m && en.compensators; v++) en.compensators[v] = x[v];
            };
            keep(r, q.area);
            if (rs >= 0) keep(rs, q.twin_area);
            if (cross && (!mixed(r, e, q.pairs_a, q.pairs_b) ||
                          (rs >= 0 && !mixed(rs, e, q.twin_pairs_a, q.twin_pairs_b)))) {
                failed[static_cast<size_t>(r)] = msg_no_memory;
                return;
            }
            present[static_cast<size_t>(e)] = 1;
        }
    });
    for (const int f : failed)
        if (f != 0) return f;
    return 0;
}

// Solves every tolerance's compensator settings over all records, then combines each
// record's changes with them.
int compensate(const record_plan& p, const run_args& a, int threads)
{
    const pool_series_scope series;  // loops in series: the workers stay ready between them
    const bool cross = a.cross;
    const int m = tol_iq1.compensator_count;
    const int total = tol_iq_blocks * tol_iq1.rows;
    std::vector<int> groups(static_cast<size_t>(std::max(m, 1)), 0);
    for (int v = 0; v < m && tol_iq2.symmetric_fields; v++)
        groups[static_cast<size_t>(v)] = compensator_class(variable_table[v]);
    tol_compensator_system sys;
    sys.configurations = p.C;
    sys.fields = p.F;
    sys.compensators = m;
    sys.grouped = tol_iq2.symmetric_fields;
    sys.groups = groups.data();
    if (m > 0) {
        const int r = tol_compensator_matrix(sys);
        if (r == 1) return msg_no_factorisation;
        if (r != 0) return r;
    }
    // The tolerances present in some record, in index order.
    std::vector<int> slots;
    for (int e = 0; e < total; e++)
        for (int r = 0; r < p.R; r++)
            if (p.used[static_cast<size_t>(r)] && tol_iq2_stored.records[r][e].present) {
                slots.push_back(e);
                break;
            }
    const size_t mm = static_cast<size_t>(std::max(m, 1));
    std::vector<double> solutions(slots.size() * mm, 0.0);
    if (m > 0)
        parallel_for(static_cast<int>(slots.size()), threads, [&](int k) {
            const int e = slots[static_cast<size_t>(k)];
            tol_compensator_solve(sys, e, entry_class(e / tol_iq1.rows),
                                  solutions.data() + static_cast<size_t>(k) * mm);
        });
    if (a.form != 0) return compensate_mtf(p, a, slots, solutions, threads);
    if (cross)
        if (const int e = tol_iq2_alloc_cross_terms(p.R); e != 0) return e;
    // Every (record, slot) combination on its own: the compensated change, its sums, its
    // single-precision copy and its row of cross terms; then, once every copy is made, the pair
    // products of each combination with the earlier slots of its record. Each writes only its
    // own entry, so the work spreads over all threads however few the records are.
    const int S = static_cast<int>(slots.size());
    const long long combinations = static_cast<long long>(p.R) * S;
    if (combinations > 0x7fffffff) return msg_iq_too_many_combinations;
    const int K = static_cast<int>(combinations);
    // The single-precision copies are had here, on the calling thread: the combinations on
    // the workers fill them in place.
    for (int r = 0; cross && r < p.R; r++)
        if (p.used[static_cast<size_t>(r)])
            if (const int e = tol_reserve_single_copies(r); e != 0) return e;
    // Per combination, as in compensate_mtf: 0, or why it failed.
    std::vector<int> failed(static_cast<size_t>(K), 0);
    parallel_for(K, threads, [&](int k) {
        const int r = k / S, i = k % S;
        if (!p.used[static_cast<size_t>(r)]) return;
        const int e = slots[static_cast<size_t>(i)];
        tol_iq1_entry& en = tol_iq2_stored.records[r][e];
        if (!en.present) return;
        const double* x = m > 0 ? solutions.data() + static_cast<size_t>(i) * mm : nullptr;
        double M = 0.0, X = 0.0;
        if (const int c = tol_compensated_rms_wavefront(r, e, m, x, &M, &X, cross); c != 0) {
            failed[static_cast<size_t>(k)] = c;
            return;
        }
        en.second_order = M;
        en.first_order = 2.0 * X;
        en.extra_a = en.extra_b = 0.0;
        for (int v = 0; v < m && en.compensators; v++) en.compensators[v] = x[v];
        // The row of its cross terms against the earlier slots, which the pair products fill
        // in place once every combination is done.
        if (!cross || !tol_iq2_stored.cross || e < 1) return;
        double* row = static_cast<double*>(mem_alloc_array(e, sizeof(double)));
        if (!row) {
            failed[static_cast<size_t>(k)] = msg_no_memory;
            return;
        }
        std::fill_n(row, e, 0.0);
        tol_iq2_stored.cross[r][e] = row;
    });
    for (const int f : failed)
        if (f != 0) return f;
    if (!cross || !tol_iq2_stored.cross) return 0;
    std::vector<uint8_t> present(static_cast<size_t>(p.R) * total, 0);
    for (int r = 0; r < p.R; r++)
        for (int e = 0; e < total && p.used[static_cast<size_t>(r)]; e++)
            present[static_cast<size_t>(r) * total + e] = tol_iq2_stored.records[r][e].present;
    // The products of a combination with the earlier present slots of its record, cut into
    // tasks of sixteen of them (a multiple of the four the products take together), so that
    // every task costs about the same and the threads end together.
    struct pair_task {
        int k, first, end;  // combination k against the slots [first, end) of its record
    };
    constexpr int slots_per_task = 16;
    std::vector<pair_task> tasks;
    std::vector<int> earlier;
    for (int k = 0; k < K; k++) {
        const int r = k / S, e = slots[static_cast<size_t>(k % S)];
        if (!p.used[static_cast<size_t>(r)] || !present[static_cast<size_t>(r) * total + e] ||
            e < 1 || !tol_iq2_stored.cross[r][e])
            continue;
        earlier.clear();
        for (int j = 0; j < e; j++)
            if (present[static_cast<size_t>(r) * total + j]) earlier.push_back(j);
        const int count = static_cast<int>(earlier.size());
        for (int i = 0; i < count; i += slots_per_task) {
            const int next = i + slots_per_task;
            tasks.push_back({k, earlier[static_cast<size_t>(i)],
                             next < count ? earlier[static_cast<size_t>(next)] : e});
        }
        if (count == 0) tasks.push_back({k, 0, e});
    }
    parallel_for(static_cast<int>(tasks.size()), threads, [&](int t) {
        const pair_task& pt = tasks[static_cast<size_t>(t)];
        const int r = pt.k / S, e = slots[static_cast<size_t>(pt.k % S)];
        const uint8_t* in = present.data() + static_cast<size_t>(r) * total;
        double* row = tol_iq2_stored.cross[r][e];
        tol_compensated_rms_pairs(r, e, in, pt.first, pt.end, row);
        for (int j = pt.first; j < pt.end; j++) row[j] = in[j] ? 2.0 * row[j] : 0.0;
    });
    return 0;
}

// The records, the cache and the passes of a computed run; 0, or the error that ends it.
// *cancelled is set when the user declines the question.
int recompute(const run_args& a, run_state& st, record_plan& p, bool* cancelled)
{
    tol_iq2_release();
    tol_iq2.stale = 1;
    *cancelled = false;
    if (!choose_symmetric_fields(p.F)) {
        *cancelled = true;
        return 0;
    }
    // Records and their surface counts; form 3 doubles them with the sagittal twins.
    p.R = p.C * p.F;
    p.twin = a.form == 3 ? p.R : 0;
    const int records = p.R + p.twin;
    int largest = lens.imsnbr;
    p.surface_counts.assign(static_cast<size_t>(p.R), lens.imsnbr);
    for (int k = 0; config_items && k < lens.config_item_count; k++) {
        const config_item& it = config_items[k];
        if (it.item_code != image_surface_item) continue;
        largest = std::max(largest, it.value.i);
        if (it.configuration < 1 || it.configuration > p.C) continue;
        for (int f = 0; f < p.F; f++)
            p.surface_counts[static_cast<size_t>((it.configuration - 1) * p.F + f)] = largest;
    }
    tol_iq1.rows = std::max(largest + 1, numugt);
    for (int& s : p.surface_counts) s++;
    // A twin keeps no per-surface states: its row is a copy made for the transfer function.
    std::vector<int> row_states(static_cast<size_t>(records), 0);
    p.surface_counts.resize(static_cast<size_t>(records), 0);
    tol_iq2.config_active = static_cast<int*>(tol_iq_alloc(p.C + 1, sizeof(int)));
    if (!tol_iq2.config_active) return msg_no_memory;
    for (int c = 0; c <= p.C; c++)
        tol_iq2.config_active[c] = c >= 1 && errgen_configuration_skipped(c, p.C) ? 0 : 1;
    p.used.assign(static_cast<size_t>(p.R), 0);
    tol_iq2.first_record = -1;
    for (int c = 1; c <= p.C; c++)
        for (int f = 0; f < p.F; f++) {
            const int r = (c - 1) * p.F + f;
            if (!tol_iq2.config_active[c] || !belongs(f, c)) continue;
            p.used[static_cast<size_t>(r)] = 1;
            if (tol_iq2.first_record < 0) tol_iq2.first_record = r;
        }
    if (tol_iq2.first_record < 0) {
        release(tol_iq2.config_active);
        return msg_no_used_record;
    }
    for (int r = 0; r < p.R; r++) {
        row_states[static_cast<size_t>(r)] = p.used[static_cast<size_t>(r)];
        if (p.twin > 0)
            row_states[static_cast<size_t>(r + p.twin)] = p.used[static_cast<size_t>(r)] ? -1 : 0;
    }
    tol_iq2.field_count = p.F;
    tol_iq2.config_count = p.C;
    tol_iq2_stored.form = a.form;
    tol_iq2_stored.twin_offset = p.twin;
    tol_surface_slot_count = tol_iq1.rows;
    const int mtf = a.form != 0 ? 1 : 0;
    const int init = diffraction_cache_init_tol(
        records, static_cast<int16_t>(a.first_wavelength), static_cast<int16_t>(a.wavelength_count),
        a.divisions, 1, mtf, mtf, 1, row_states.data(), p.surface_counts.data());
    st.cache = true;
    st.computed = true;
    if (init != 0) return init;
    if (const int r = tol_iq2_alloc_entries(records); r != 0) return r;
    if (const int r = tol_iq_setup(); r != 0) return r;
    if (const int r = tol_clear_compensator_items(); r != 0) return r;
    if (a.form == 0) {
        tol_iq2_stored.nominal_square = static_cast<double*>(tol_iq_alloc(p.R, sizeof(double)));
        if (!tol_iq2_stored.nominal_square) return msg_no_memory;
        std::fill_n(tol_iq2_stored.nominal_square, p.R, 0.0);
    } else {
        tol_iq2_stored.nominal_mtf = static_cast<double*>(tol_iq_alloc(records, sizeof(double)));
        tol_iq2_stored.nominal_otf =
            static_cast<double*>(tol_iq_alloc(2 * records, sizeof(double)));
        if (!tol_iq2_stored.nominal_mtf || !tol_iq2_stored.nominal_otf) return msg_no_memory;
        std::fill_n(tol_iq2_stored.nominal_mtf, records, 0.0);
        std::fill_n(tol_iq2_stored.nominal_otf, 2 * records, 0.0);
    }
    reset_measure(a.form);
    for (int v = 0; v < tol_iq1.compensator_count; v++) {
        const variable_record& var = variable_table[v];
        if (var.configuration > 0 && var.configuration != lens.cfg)
            config_select(var.configuration, nullptr);
        tol_iq1.deriv_steps[v] =
            deriv_step(var.increment, lens_item_get(var.item_code, var.surface, var.sub_index));
    }
    // Evaluation pass, configuration after configuration.
    const int threads = trace_thread_count();
    for (int c = 1; c <= p.C; c++) {
        if (!tol_iq2.config_active[c]) continue;
        if (c != lens.cfg || p.C > 1) {
            if (const int r = config_select(c, nullptr); r != 0) return r;
        }
        // The item passes carry their own copies of the item variable; the compensator
        // passes read the real table.
        if (const int er = evaluate_configuration(a, p, c, lens_element_marks(), threads); er != 0)
            return er;
    }
    // A twin takes its tangential record's perturbations.
    const int total = tol_iq_blocks * tol_iq1.rows;
    for (int r = 0; r < p.twin; r++)
        for (int e = 0; e < total; e++) {
            const tol_iq1_entry& t = tol_iq2_stored.records[r][e];
            tol_iq1_entry& s = tol_iq2_stored.records[r + p.twin][e];
            s.step = t.step;
            s.present = t.present;
            s.distribution = t.distribution;
        }
    return compensate(p, a, threads);
}

// Record of compensator v: the first used record of its configuration (0: the first record).
int compensator_record(const variable_record& var, const record_plan& p)
{
    if (var.configuration >= 1 && var.configuration <= p.C)
        for (int f = 0; f < p.F; f++) {
            const int r = (var.configuration - 1) * p.F + f;
            if (r < static_cast<int>(p.used.size()) && p.used[static_cast<size_t>(r)]) return r;
        }
    return tol_iq2.first_record;
}

void compensator_ranges(const run_args& a, const record_plan& p, std::vector<int>& records)
{
    const int m = tol_iq1.compensator_count;
    records.assign(static_cast<size_t>(std::max(m, 0)), tol_iq2.first_record);
    for (int v = 0; v < m; v++) {
        const variable_record& var = variable_table[v];
        records[static_cast<size_t>(v)] = compensator_record(var, p);
        if (var.configuration > 0 && var.configuration != lens.cfg)
            config_select(var.configuration, nullptr);
        const double value = lens_item_get(var.item_code, var.surface, var.sub_index);
        double range = -1.0;
        if (var.upper > var.lower) {
            const double up = std::fabs(var.upper - value), lo = std::fabs(value - var.lower);
            range = (up < tiny || (lo >= tiny && lo < up)) ? lo : up;
            if (a.mode == 1 && std::fabs(tol_iq1.deriv_steps[v]) > tiny)
                range /= std::fabs(tol_iq1.deriv_steps[v]);
        }
        tol_iq1.ranges[v] = range;
    }
}

void print_record_heading(const run_args& a, const record_plan& p, int r)
{
    if (a.form != 0) {
        tol_iq2_print_frequency_line(a.form, a.frequency);
        auto nominal = [&](int message, int rec, int blanks) {
            const double M0 = tol_iq2_stored.nominal_mtf[rec];
            print_message(message);
            print_real(M0);
            if (a.mode == 0 && a.detail == 1) {
                print_blanks(blanks);
                print_message(msg_nominal_mtf_detail);
                print_real(M0);
            }
            if (a.mode != 0) {
                print_blanks(1);
                print_message(msg_allowed_fall);
                print_real(std::fabs(a.delta));
            }
            print_newline();
        };
        if (a.form != 3) {
            nominal(msg_nominal_mtf, r, 5);
            return;
        }
        nominal(msg_nominal_tangential, r, 2);
        nominal(msg_nominal_sagittal, r + p.twin, 2);
        return;
    }
    const double V2 = tol_iq2_stored.nominal_square[r];
    print_message(msg_nominal_rms);
    print_real(std::sqrt(std::max(0.0, V2)));
    if (a.mode == 0 && a.detail == 1) {
        print_blanks(5);
        print_message(msg_nominal_square);
        print_real(V2);
    }
    if (a.mode != 0) {
        print_blanks(1);
        print_message(msg_allowed_rise);
        print_real(a.delta);
    }
    print_newline();
}

void print_threshold_lines(const run_args& a)
{
    if (a.threshold > tiny) {
        print_message(msg_threshold_note, format_real(a.threshold, 2, 0));
        if (tol_iq1.compensator_count == 0) print_message(msg_no_compensators);
    } else if (tol_iq1.compensator_count == 0) {
        print_message(msg_no_threshold);
    }
}

// A value of the summaries: "% 7.3f", or "   --  " for an exact zero when zeros are dashed.
void print_value(double v, bool dash)
{
    outbuf_record(v);
    if (dash && v == 0.0) print_text("   --  ");
    else print_fixed(v, 7, 3, true);
}

void print_field_summary(const run_args& a, const record_plan& p)
{
    const bool dash = preference_flag(pref_print_zero) == 0;
    print_newline();
    print_message(msg_separator);
    if (a.form == 0) {
        print_message(msg_field_summary);
        print_newline();
        print_message(msg_field_summary_columns);
    } else {
        tol_iq2_print_frequency_line(a.form, a.frequency);
        print_message(msg_field_summary_mtf_columns);
    }
    auto line = [&](int c, int f) {
        const int r = (c - 1) * p.F + f;
        const field_point_record& fp = field_point_table[f];
        const double W0 =
            a.form == 0 ? std::sqrt(std::max(0.0, tol_iq2_stored.nominal_square[r])) : 0.0;
        print_value(fp.fby, dash);
        print_blanks(3);
        print_value(fp.fbx, dash);
        print_blanks(3);
        print_value(fp.fbz, dash);
        print_blanks(3);
        print_value(a.form == 0 ? W0 : tol_iq2_stored.nominal_mtf[r], dash);
        if (a.form == 3) print_message(msg_field_tangential);
        else print_blanks(3);
        tol_iq2_print_record_statistics(r, a.cross, W0);
        if (a.form != 3) return;
        print_blanks(40);
        print_value(tol_iq2_stored.nominal_mtf[r + p.twin], dash);
        print_message(msg_field_sagittal);
        tol_iq2_print_record_statistics(r + p.twin, a.cross, W0);
    };
    if (a.tables && a.table_form == 2) {
        for (int f = 0; f < p.F; f++) {
            if (f > 0 && p.C > 1) print_newline();
            bool first = true;
            for (int c = 1; c <= p.C; c++) {
                if (!p.used[static_cast<size_t>((c - 1) * p.F + f)]) continue;
                print_blanks(2);
                print_int(c);
                print_blanks(1);
                if (first) print_int(f + 1);
                else print_blanks(3);
                print_blanks(1);
                first = false;
                line(c, f);
            }
        }
    } else {
        for (int c = 1; c <= p.C; c++) {
            if (!tol_iq2.config_active[c]) continue;
            if (c > 1 && tol_iq2.config_active[c - 1]) print_newline();
            bool first = true;
            for (int f = 0; f < p.F; f++) {
                if (!p.used[static_cast<size_t>((c - 1) * p.F + f)]) continue;
                print_blanks(2);
                if (first) print_int(c);
                else print_blanks(3);
                print_blanks(1);
                print_int(f + 1);
                print_blanks(1);
                first = false;
                line(c, f);
            }
        }
    }
    print_message(msg_separator);
}

void print_compensator_list(const record_plan& p, const std::vector<int>& records)
{
    print_newline();
    print_message(p.C > 1 ? msg_compensator_list_configurations : msg_compensator_list);
    for (int v = 0; v < tol_iq1.compensator_count; v++) {
        const variable_record& var = variable_table[v];
        print_blanks(1);
        print_int(v + 1);
        print_blanks(4);
        print_formatted("%-4s ", var.name);
        print_int(var.surface);
        if (p.C > 1) {
            print_blanks(2);
            print_int(var.configuration);
        }
        print_blanks(2);
        const int r = records[static_cast<size_t>(v)];
        const double s2 = r >= 0 ? tol_iq2_compensator_variance(v, r) : 0.0;
        print_real(std::fabs(2.0 * std::sqrt(std::max(0.0, s2)) * tol_iq1.deriv_steps[v]));
        print_newline();
    }
}

void print_output(const run_args& a, const record_plan& p, const std::vector<int>& records,
                  const int* limiter)
{
    if (a.form == 0) print_message(a.mode == 1 ? msg_rms_heading_derived : msg_rms_heading);
    else print_message(a.mode == 1 ? msg_mtf_heading_derived : msg_mtf_heading);
    if (a.all_wavelengths) print_message(msg_all_wavelengths);
    else print_message(msg_iq_messages_one_wavelength, a.first_wavelength + 1);
    print_newline();
    tol_iq2_report_args ra;
    ra.form = a.form;
    ra.frequency = a.frequency;
    ra.code = a.code;
    ra.mode = a.mode;
    ra.detail = a.detail;
    ra.threshold = a.threshold;
    ra.store = a.store;
    ra.cross = a.cross;
    ra.limiter = limiter;
    // The row orders: one list over every record (per record in the item tables by change).
    const size_t total = static_cast<size_t>(tol_iq_blocks * tol_iq1.rows);
    std::vector<int> list(total), worst(total);
    std::vector<double> keys(total);
    ra.row_order = a.row_order;
    ra.list = list.data();
    ra.worst_records = worst.data();
    if (a.row_order == 2)
        ra.count = tol_iq2_order_by_grade(list.data(), keys.data(), a.mode == 1 && !a.store);
    if (a.row_order == 1 && (!a.tables || a.table_form != 0))
        ra.count = tol_iq2_order_by_change(a.tables ? a.threshold : 0.0, list.data(), keys.data(),
                                           worst.data(), true, 0);
    if (a.tables && a.table_form != 0) {
        if (a.form != 0) tol_iq2_print_frequency_line(a.form, a.frequency);
        if (a.mode == 1) {
            print_message(a.form == 0 ? msg_allowed_rise : msg_allowed_fall);
            print_real(std::fabs(a.delta));
            print_newline();
        }
        print_message(msg_iq_engine2_threshold, a.threshold);
        print_newline();
        tol_iq2_summary_table(ra, a.table_form == 2);
        print_threshold_lines(a);
    } else if (a.tables) {
        for (int c = 1; c <= p.C; c++) {
            if (!tol_iq2.config_active[c]) continue;
            if (p.C > 1) {
                print_newline();
                if (c > 1) print_message(msg_separator);
            }
            for (int f = 0; f < p.F; f++) {
                const int r = (c - 1) * p.F + f;
                if (!p.used[static_cast<size_t>(r)]) continue;
                const field_point_record& fp = field_point_table[f];
                if (p.C > 1) print_message(msg_iq_engine2_configuration, c);
                print_newline();
                print_message(msg_iq_engine2_field_point, f + 1);
                print_message(msg_field_y);
                print_real(fp.fby);
                print_message(msg_field_x);
                print_real(fp.fbx);
                print_message(msg_field_z);
                print_real(fp.fbz);
                print_newline();
                print_record_heading(a, p, r);
                print_message(msg_iq_engine2_threshold, a.threshold);
                print_newline();
                if (a.row_order == 1)
                    ra.count = tol_iq2_order_by_change(a.threshold, list.data(), keys.data(),
                                                       worst.data(), false, r);
                tol_iq2_report_record(ra, c, r);
                if (a.form == 3) {
                    tol_iq2_print_record_summary_pair(r, r + p.twin, a.cross);
                } else {
                    const double W0 =
                        a.form == 0 ? std::sqrt(std::max(0.0, tol_iq2_stored.nominal_square[r]))
                                    : 0.0;
                    tol_iq2_print_record_summary(r, true, a.cross, W0);
                }
                print_message(msg_separator);
            }
        }
    } else {
        tol_iq2_tolerance_list(ra, a.delta);
    }
    if (!a.tables || a.table_form != 0) print_field_summary(a, p);
    if (tol_iq1.compensator_count > 0) print_compensator_list(p, records);
    if (a.tables && a.table_form == 0) print_threshold_lines(a);
}

int run()
{
    const int F = field_count();
    if (F < 1) return msg_no_field_point;
    run_args a;
    a.form = form_of(dispatcher.current_command);
    if (const int r = read_args(a); r != 0) return r;
    for (const int f : cleared_flags) flag_clear(f);
    if (lens.tolerance_change_marks[tol_stale::iq]) tol_iq2.stale = 1;
    bool recompute_wanted = tol_iq2.stale != 0 || !same_key(key_of(a), tol_iq2.last_run);
    if (lens.spot_setup_record && std::fabs(a.divisions - lens.spot_setup_record->sdad) > tiny) {
        lens.spot_setup_record->sdad = a.divisions;
        flag_clear(flag::spot_diagram_valid);
        flag_clear(flag::spot_results_valid);
    }
    if (lens.spot_setup_record && a.form != 0 &&
        std::fabs(a.frequency - lens.spot_setup_record->sdtf) > tiny)
        lens.spot_setup_record->sdtf = a.frequency;
    if (!lens.tol_default_block)
        if (const int e = tol_default_block_init(); e != 0) return e;
    if (a.tables && std::fabs(a.threshold - lens.tol_default_block->toth) > tiny)
        lens.tol_default_block->toth = a.threshold;
    if (lens.lens_changed) lens_update(nullptr);
    run_state st;
    st.key = key_of(a);
    record_plan p;
    p.C = std::max(lens.maxcfg, 1);
    p.F = F;
    if (recompute_wanted) {
        bool cancelled = false;
        const int r = recompute(a, st, p, &cancelled);
        if (cancelled) return 0;
        if (r != 0) return r;
    } else {
        p.C = tol_iq2.config_count;
        p.F = tol_iq2.field_count;
        p.R = p.C * p.F;
        p.twin = tol_iq2_stored.twin_offset;
        p.used.assign(static_cast<size_t>(p.R), 0);
        for (int c = 1; c <= p.C; c++)
            for (int f = 0; f < p.F && f < F; f++)
                p.used[static_cast<size_t>((c - 1) * p.F + f)] =
                    tol_iq2.config_active[c] && belongs(f, c) ? 1 : 0;
        st.cache = true;
        // Every surface needs its tolerance record for the rescaling; the set-up gives the
        // missing ones their class defaults.
        bool complete = true;
        for (int s = 1; s <= lens.imsnbr; s++) complete = complete && surfaces[s].tolerances;
        if (!complete) {
            if (const int r = tol_iq_setup(); r != 0) return r;
        }
        tol_iq2_rescale_entries(a.cross);
    }
    compensator_ranges(a, p, st.comp_records);
    // The tables describe the lens as the user left it.
    if (lens.cfg != st.start_config) config_select(st.start_config, nullptr);
    if (a.mode == 1) {
        st.limiter.assign(static_cast<size_t>(tol_iq_blocks * tol_iq1.rows), -1);
        tol_iq2_derive_tolerances(a.form, a.delta, a.store, a.round, a.independent, a.cross,
                                  st.comp_records.data(), st.limiter.data());
    }
    if ((a.code == 28 || a.code == 29) && (a.mode == 0 || (a.mode == 1 && !a.independent)))
        tol_iq2_pair_distributions(a.mode, 1);
    st.complete = true;
    print_output(a, p, st.comp_records, a.mode == 1 ? st.limiter.data() : nullptr);
    return 0;
}

}  // namespace

namespace {

void free_cross_terms()
{
    if (!tol_iq2_stored.cross) return;
    const int total = tol_iq_blocks * tol_iq1.rows;
    for (int r = 0; r < tol_iq2_stored.count; r++)
        for (int e = 0; tol_iq2_stored.cross[r] && e < total; e++)
            mem_free(tol_iq2_stored.cross[r][e]);
    mem_free_2d(tol_iq2_stored.cross);
    tol_iq2_stored.cross = nullptr;
}

void free_records()
{
    if (!tol_iq2_stored.records) return;
    const int total = tol_iq_blocks * tol_iq1.rows;
    for (int r = 0; r < tol_iq2_stored.count; r++)
        for (int e = 0; tol_iq2_stored.records[r] && e < total; e++)
            mem_free(tol_iq2_stored.records[r][e].compensators);
    mem_free_2d(tol_iq2_stored.records);
    tol_iq2_stored.records = nullptr;
}

}  // namespace

bool tol_iq2_record_used(int r)
{
    const int F = tol_iq2.field_count;
    if (F < 1 || r < 0 || r >= tol_iq2_stored.count || !tol_iq2.config_active) return false;
    const int c = r / F + 1, f = r % F;
    return f < field_count() && tol_iq2.config_active[c] && belongs(f, c);
}

int tol_iq2_alloc_entries(int records)
{
    free_cross_terms();
    free_records();
    tol_iq2_stored.count = 0;
    release(tol_iq1.deriv_steps);
    release(tol_iq1.ranges);
    tol_iq1.compensator_count = 0;
    if (variable_table && variable_last >= 0) {
        const int m = variable_last + 1;
        tol_iq1.deriv_steps = static_cast<double*>(tol_iq_alloc(m, sizeof(double)));
        tol_iq1.ranges = static_cast<double*>(tol_iq_alloc(m, sizeof(double)));
        if (!tol_iq1.deriv_steps || !tol_iq1.ranges) return msg_no_memory;
        std::fill_n(tol_iq1.deriv_steps, m, 0.0);
        std::fill_n(tol_iq1.ranges, m, -1.0);
        tol_iq1.compensator_count = m;
    }
    const int total = tol_iq_blocks * tol_iq1.rows;
    tol_iq2_stored.records =
        reinterpret_cast<tol_iq1_entry**>(tol_iq_alloc_2d(records, total, sizeof(tol_iq1_entry)));
    if (!tol_iq2_stored.records) return msg_no_memory;
    // Every entry starts empty, so that a failure below leaves only null arrays to free.
    for (int r = 0; r < records; r++)
        for (int e = 0; e < total; e++) tol_iq2_stored.records[r][e] = tol_iq1_entry{};
    tol_iq2_stored.count = records;
    const int m = tol_iq1.compensator_count;
    for (int r = 0; r < records && m > 0; r++)
        for (int e = 0; e < total; e++) {
            auto* c = static_cast<double*>(tol_iq_alloc(m, sizeof(double)));
            if (!c) return msg_no_memory;
            std::fill_n(c, m, 0.0);
            tol_iq2_stored.records[r][e].compensators = c;
        }
    return 0;
}

int tol_iq2_alloc_cross_terms(int records)
{
    free_cross_terms();
    const int total = tol_iq_blocks * tol_iq1.rows;
    tol_iq2_stored.cross =
        reinterpret_cast<double***>(tol_iq_alloc_2d(records, total, sizeof(double*)));
    if (!tol_iq2_stored.cross) return msg_no_memory;
    for (int r = 0; r < records; r++) std::fill_n(tol_iq2_stored.cross[r], total, nullptr);
    return 0;
}

void tol_iq2_release()
{
    release(tol_iq2_stored.nominal_square);
    release(tol_iq2_stored.nominal_mtf);
    release(tol_iq2_stored.nominal_otf);
    tol_iq2_stored.form = 0;
    tol_iq2_stored.twin_offset = 0;
    release(tol_iq1.deriv_steps);
    release(tol_iq1.ranges);
    free_cross_terms();
    free_records();
    tol_iq2_stored.count = 0;
    tol_iq1.compensator_count = 0;
    tol_iq1.rows = 0;
    release(tol_iq2.config_active);
    tol_iq2.first_record = -1;
    tol_iq2.field_count = tol_iq2.config_count = 0;
}

void tol_iq2_rescale_entries(bool cross)
{
    const int total = tol_iq_blocks * tol_iq1.rows;
    const int R = tol_iq2_stored.count;
    const int m = tol_iq1.compensator_count;
    for (int e = 0; e < total; e++) {
        const double p = tol_iq_entry_perturbation(e);
        int first = -1;
        for (int r = 0; r < R && first < 0; r++)
            if (tol_iq2_stored.records[r][e].present) first = r;
        if (first < 0) continue;
        const double p0 = tol_iq2_stored.records[first][e].step;
        if (!(std::fabs(p0 - p) > tiny && std::fabs(p0) > tiny)) continue;
        double k = p / p0;
        const bool keep = std::fabs(k) >= tiny;
        if (!keep) k = 0.0;
        for (int r = 0; r < R; r++) {
            tol_iq1_entry* entries = tol_iq2_stored.records[r];
            tol_iq1_entry& en = entries[e];
            en.extra_a = k;
            en.step *= k;
            en.second_order = k * en.second_order * k;
            en.first_order *= k;
            for (int v = 0; v < m && en.compensators; v++) en.compensators[v] *= k;
            if (!keep) en.present = 0;
            if (!cross || !tol_iq2_stored.cross || !tol_iq2_stored.cross[r]) continue;
            double** x = tol_iq2_stored.cross[r];
            for (int j = 0; j < e && x[e]; j++)
                if (entries[j].present) x[e][j] *= k;
            for (int j = e + 1; j < total; j++)
                if (entries[j].present && x[j]) x[j][e] *= k;
        }
    }
}

int tol_iq_engine2()
{
    if (form_of(dispatcher.current_command) == 0) dispatcher.current_command = iq2_command::rms;
    return run();
}

int tol_iq_engine2_cmd()
{
    // The remembered options (computed values 5..18) take every argument given; an argument
    // left out takes the remembered value. Arguments 9, 10 and 12 are kept in the spot-diagram
    // set-up (frequency, divisions) and the default block (threshold) instead.
    static constexpr int remembered[14] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 11, 13, 14, 15, 16};
    value_record values[17];
    for (int i = 0; i < 17; i++) {
        const bool given =
            i < dispatcher.arg_count && dispatcher.arg_list[i] && !omitted(*dispatcher.arg_list[i]);
        const int k = static_cast<int>(std::find(std::begin(remembered), std::end(remembered), i) -
                                       std::begin(remembered));
        if (k < 14) {
            if (i == 11) {
                if (given) iq_option_delta = arg_double(i, iq_option_delta);
                values[i] = given_real_value(iq_option_delta);
            } else {
                if (given) iq_option_ints[k] = arg_integer(i, iq_option_ints[k]);
                values[i] = given_int_value(iq_option_ints[k]);
            }
            continue;
        }
        const spot_setup_block* sd = lens.spot_setup_record;
        const double kept = i == 9 ? (sd ? sd->sdtf : 50.0)
                            : i == 10
                                ? (sd && sd->sdad >= 1.0 ? sd->sdad : 17.0)
                                : (lens.tol_default_block ? lens.tol_default_block->toth : 0.0);
        values[i] = given_real_value(given ? arg_double(i, kept) : kept);
    }
    const int form = iq_option_ints[0];
    if (form < 0 || form > 3) return 0;
    value_record* forwarded[16] = {};
    int count = 0;
    for (int i = 1; i < 17; i++) {
        if (i == 9 && form == 0) continue;  // the frequency has no place in the RMS form
        forwarded[count++] = &values[i];
    }
    return run_as_command(iq2_command::rms + form, forwarded, count, tol_iq_engine2);
}
