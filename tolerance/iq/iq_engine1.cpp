// Engine 1's spine: the command front, the two drivers (RMS and MTF form), the work data and
// its allocation, the run order and the heading, summary and compensator list.
//
// A run is one nominal pass, one pass per compensator and one per nonzero tolerance, all from
// the one traced grid. Every way out after the tolerancing cache exists goes through the
// clean-up: the real variable table back, the work data and the tolerancing cache freed, the
// optimiser's cache rebuilt, so that no other part ever meets a cache sized for tolerancing.
#include "tolerance/iq/iq_engine1.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "diffops/diffraction_cache.h"
#include "lens/analysis_services.h"
#include "lens/command_echo.h"
#include "lens/condition_records.h"
#include "lens/lens_data.h"
#include "lens/optimisation_services.h"
#include "lens/surface_record.h"
#include "lens/tolerance_services.h"
#include "lens/update.h"
#include "numeric/memory.h"
#include "numeric/thread_pool.h"
#include "optim/error_function.h"
#include "optim/lens_items.h"
#include "raytrace/batch_trace.h"
#include "runtime/command_args.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/result_codes.h"
#include "runtime/text_output.h"
#include "tolerance/change/change_reports.h"
#include "tolerance/change/change_tables.h"
#include "tolerance/data/default_block.h"
#include "tolerance/iq/iq_derivation.h"
#include "tolerance/iq/iq_followers.h"
#include "tolerance/iq/iq_messages.h"
#include "tolerance/iq/iq_setup.h"
#include "tolerance/perturbation.h"
#include "tolerance/iq/tol_diffraction_eval.h"
#include "tolerance/run_helpers.h"
#include "tolerance/data/tolerance_records.h"
#include "messages/iq_tolerancing.h"
#include "messages/lens_listing.h"
#include "messages/runtime_tables.h"
#include "messages/tolerance_solves.h"

tol_iq1_state tol_iq1;

namespace {

constexpr double tiny = 1e-40;

bool simulated_failure()
{
    int& n = tol_iq1.alloc_test.fail_after;
    if (n < 0) return false;
    if (n-- == 0) return true;
    return false;
}

// Program flags the run invalidates: the lens set-up and the spot-diagram results.
constexpr int cleared_flags[4] = {flag::spot_diagram_valid, flag::reference_ray_valid,
                                  flag::spot_results_valid, flag::image_map_valid};

// Codes of the tables, glass thicknesses before air spaces.
constexpr int report_order[26] = {1,  2,  3,  4,  6,  5,  7,  8,  9,  10, 11, 12, 13,
                                  14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26};
constexpr int pair_first_codes[7] = {10, 12, 15, 17, 19, 21, 24};

bool contains(const std::vector<int>& v, int c)
{
    return std::find(v.begin(), v.end(), c) != v.end();
}
bool pair_first(int c)
{
    return std::find(std::begin(pair_first_codes), std::end(pair_first_codes), c) !=
           std::end(pair_first_codes);
}
bool pair_second(int c) { return pair_first(c - 1); }

template <class T>
void release(T*& p)
{
    mem_free(p);
    p = nullptr;
}

// The arguments of a run, read from the form's argument list.
struct run_args {
    bool mtf = false;
    int command = iq_command::rms;
    int mode = 0, detail = 0, code = 0;
    int first_wavelength = 0, wavelength_count = 1;
    double frequency = 0.0, divisions = 0.0, delta = 0.0;
    double field[3] = {0.0, 0.0, 0.0};
    bool all_wavelengths = true;
    bool cross = false, store = false, round = false, independent = true;
};

int read_args(run_args& a)
{
    a.command = dispatcher.current_command;
    a.mtf = a.command != iq_command::rms;
    const int o = a.mtf ? 1 : 0;
    a.mode = arg_integer(0, 0) == 1 ? 1 : 0;
    a.detail = arg_integer(1, 0);
    a.code = arg_integer(2, 29);
    const bool all = arg_integer(3, 1) != 0;
    a.all_wavelengths = all;
    const int w = arg_integer(4, 1);
    if (a.mtf) a.frequency = arg_double(5, 0.0);
    a.divisions = arg_double(5 + o, 17.0);
    a.delta = std::fabs(arg_double(6 + o, 0.0));
    for (int i = 0; i < 3; i++) a.field[i] = arg_double(7 + o + i, 0.0);
    a.cross = arg_integer(10 + o, 0) != 0;
    a.store = arg_integer(11 + o, 0) != 0;
    a.round = arg_integer(12 + o, 0) != 0;
    a.independent = (a.code == 28 || a.code == 29) ? arg_integer(13 + o, 1) != 0 : true;
    if (a.code < 1 || a.code > tol_item::group_all) return msg_no_tolerance;
    if (!all && w < 1) return fail(msg_wavelength_range, std::max(lens.numw, 1));
    if (!(a.divisions >= 1.0 && a.divisions <= 512.0)) return msg_divisions_range;
    if (a.mtf && !(a.frequency > 0.0)) return msg_frequency_range;
    if (all) {
        a.first_wavelength = 0;
        a.wavelength_count = std::max(lens.numw, 1);
    } else {
        a.first_wavelength = std::min(w - 1, std::max(lens.numw, 1) - 1);
        a.wavelength_count = 1;
    }
    return 0;
}

// Everything a run allocated, freed on every way out; the real variable table back and the
// optimiser's cache rebuilt once the tolerancing cache existed.
struct run_cleanup {
    variable_record* table = variable_table;
    bool cache = false;
    ~run_cleanup()
    {
        variable_table = table;
        tol_iq1_free();
        if (!cache) return;
        diffraction_cache_free();
        tol_surface_slot_count = 0;
        if (spot_set_last >= 0) diffraction_cache_rebuild();
    }
    run_cleanup() = default;
    run_cleanup(const run_cleanup&) = delete;
    run_cleanup& operator=(const run_cleanup&) = delete;
};

// The change table's rule for solves and pick-ups, which engine 1 takes so that the two
// agree: curvature solves are held at their values for the run (and put back after it), the
// thickness solves and pick-ups stay live. The runs' marks of a changed lens stay as they were:
// the lens is the same afterwards.
// The perturbations of the change table that find what follows an item and re-trace the
// derived rows put the indices of a changed medium into the shared index work array, held for
// the run.
struct solves_held {
    std::vector<tol_solve_backup> backup;
    uint8_t marks[sizeof lens.tolerance_change_marks];
    solves_held() { std::memcpy(marks, lens.tolerance_change_marks, sizeof marks); }
    ~solves_held()
    {
        tol_index_work_release(tol_index_owner::image_quality);
        tol_prepare_restore(backup);
        lens.lens_changed = 1;
        lens_update(nullptr);
        std::memcpy(lens.tolerance_change_marks, marks, sizeof marks);
    }
    solves_held(const solves_held&) = delete;
    solves_held& operator=(const solves_held&) = delete;
};

// What the thickness solves and the pick-ups move with every item and compensator, taken on
// the live lens before the grid is traced (each item and compensator moved to both sides and
// the lens updated as the change table does), with the compensators a solve holds.
void find_followers(const std::vector<int>& perturbed, int run_code)
{
    const int total = tol_iq_blocks * tol_iq1.rows;
    tol_iq1.item_followers.assign(static_cast<size_t>(total), {});
    const int m = tol_iq1.compensator_count;
    tol_iq1.compensator_followers.assign(static_cast<size_t>(m), {});
    tol_iq1.compensator_held.assign(static_cast<size_t>(m), 0);
    const tol_followed_data d = tol_followed_data_of_lens();
    std::vector<int> marks;
    for (const int code : perturbed) {
        if (code >= tol_item::cdy && code <= tol_item::ccb && marks.empty())
            marks = lens_element_marks();
        for (const tol_iq_row_item& ri : tol_iq_code_rows(code, run_code, marks)) {
            const int row = ri.entry % tol_iq1.rows;
            const int own = code == tol_item::tht_air && tol_glass_behind(row)
                                ? static_cast<int>(tol_item::tht_glass)
                                : code;
            tol_iq1.item_followers[static_cast<size_t>(ri.entry)] = tol_item_followers(
                d, own, row, run_code, marks.empty() ? nullptr : marks.data(),
                ri.item.variable.item_code, ri.item.variable.surface, ri.item.variable.increment);
        }
    }
    for (int v = 0; v < m; v++) {
        const variable_record& var = variable_table[v];
        const double value = lens_item_get(var.item_code, var.surface, var.sub_index);
        const double step = var.increment != 0.0 ? var.increment : deriv_step(var.increment, value);
        bool held = false;
        tol_iq1.compensator_followers[static_cast<size_t>(v)] =
            tol_variable_followers(d, var, step, &held);
        tol_iq1.compensator_held[static_cast<size_t>(v)] = held ? 1 : 0;
    }
}

// The code of block `block`'s table on row `row` (block 4: the glass or the air thickness).
int code_of_block(int block, int row)
{
    if (block <= 3) return block + 1;
    if (block == 4) return tol_glass_behind(row) ? tol_item::tht_glass : tol_item::tht_air;
    return block + 2;
}

// The measure of the lens as it now is, its grid traced anew at the field point: 0 and *value,
// or the cause of the failure.
int measure_now(const double field[3], double frequency, double* value)
{
    diffraction_cache_stale() = 1;
    operand_component c = tol_iq1.measure;
    c.value = 0.0;
    c.component_failed = 0;
    double area[6] = {field[0], field[1], field[2], 0.0, 0.0, 0.0};
    tol_eval_request q;
    q.component = &c;
    q.point = area;
    q.frequency = frequency;
    const int e = tol_diffraction_eval(q);
    if (c.component_failed) return e != 0 ? e : fail(msg_iq_pass_failed, "re-trace");
    *value = c.value;
    return 0;
}

// Re-traces the derived rows of a block: each moved to both sides of its derived tolerance as
// the change table moves it (the solves solved again), the compensators moved as the row lists
// them, and the measure of the changed lens traced anew. signs: the sign of every entry's
// tolerance before the derivation (a store writes magnitudes).
void retrace_block(int block, int code, bool store, const double field[3], double frequency,
                   double V0, const std::vector<double>& signs, const std::vector<int>& marks)
{
    const int m = tol_iq1.compensator_count;
    std::vector<double> values(static_cast<size_t>(m));
    for (int v = 0; v < m; v++) {
        const variable_record& var = variable_table[v];
        values[static_cast<size_t>(v)] = lens_item_get(var.item_code, var.surface, var.sub_index);
    }
    const auto move_compensators = [&](const tol_iq1_entry& en, double x) {
        for (int v = 0; v < m; v++) {
            variable_record own = variable_table[v];
            const double motion =
                en.compensators ? en.compensators[v] * tol_iq1.deriv_steps[v] : 0.0;
            lens_item_set(&own, values[static_cast<size_t>(v)] + x * motion);
        }
    };
    for (int row = 0; row < tol_iq1.rows; row++) {
        const int e = tol_iq_entry_index(block, row);
        const tol_iq1_entry& en = tol_iq1.entries[e];
        bool held = false;
        tol_entry_tolerance(e, false, &held);
        if (!en.present || held) continue;
        // block 4 holds both thicknesses: the rows of the table's own kind
        if (code_of_block(block, row) != code && block == tol_iq_block_of(tol_item::tht_air))
            continue;
        // The tolerance as the table lists it (stored, or the current one scaled) in its field
        // while the perturbation reads it (fringes are turned into radii there).
        double* tolerance = tol_entry_field(e);
        if (!tolerance) continue;
        const double kept = *tolerance;
        *tolerance = store ? std::copysign(kept, signs[static_cast<size_t>(e)]) : kept * en.extra_a;
        tol_perturbation p;
        const int begun = tol_perturbation_begin(p, code, row, marks.data(), code);
        *tolerance = kept;
        if (begun != 0) continue;
        std::array<double, 2> change = {0.0, 0.0};
        bool traced = true;
        for (int k = 0; k < 2 && traced; k++) {
            const double side = k == 0 ? 1.0 : -1.0;
            tol_perturbation_side(p, static_cast<int>(side));
            move_compensators(en, side);
            double V = 0.0;
            traced = tol_perturbation_update(p) == 0 && measure_now(field, frequency, &V) == 0;
            change[static_cast<size_t>(k)] = V - V0;
        }
        for (int v = 0; v < m; v++) {
            variable_record own = variable_table[v];
            lens_item_set(&own, values[static_cast<size_t>(v)]);
        }
        tol_perturbation_end(p);
        if (traced) tol_iq1.retraced[static_cast<size_t>(e)] = change;
    }
}

void reset_measure(int16_t subcode)
{
    tol_iq1.measure = operand_component{};
    tol_iq1.measure.subcode = subcode;
    tol_iq1.measure.evaluated = 1;
    tol_iq1_item_variable = variable_record{};
    tol_iq1_item_variable.damping_weight = 1.0;
    tol_iq1_item_variable.chain_next = -1;
    tol_iq1_item_variable.increment = 1e-5;
    tol_iq1_item_variable.item_code = 1;
}

// One evaluation (`pass` names it): 0, or the cause of its failure; a failure that gives no
// cause of its own is reported as a failed pass of that name.
int evaluate(tol_eval_request& q, const char* pass)
{
    const int e = tol_diffraction_eval(q);
    if (q.component->component_failed == 0) return 0;
    return e != 0 ? e : fail(msg_iq_pass_failed, pass);
}

void print_wavelength_line(const run_args& a)
{
    if (a.all_wavelengths) print_message(msg_all_wavelengths);
    else print_message(msg_iq_messages_one_wavelength, a.first_wavelength + 1);
    print_newline();
    echo_config_number();
}

void print_field_line(const run_args& a)
{
    print_message(msg_field_y);
    print_real(a.field[0]);
    print_message(msg_field_x);
    print_real(a.field[1]);
    print_message(msg_field_z);
    print_real(a.field[2]);
    print_newline();
}

void print_heading_lines(const run_args& a, double V0)
{
    if (!a.mtf) {
        print_message(a.mode == 1 ? msg_rms_heading_derived : msg_rms_heading);
        print_wavelength_line(a);
        print_field_line(a);
        print_message(msg_nominal_rms);
        print_real(V0);
        if (a.mode == 0 && a.detail == 1) {
            print_blanks(5);
            print_message(msg_nominal_square);
            print_real(tol_iq1.nominal_square);
        }
        if (a.mode == 1) {
            print_blanks(4);
            print_message(msg_allowed_rise);
            print_real(a.delta);
        }
        print_newline();
        if (a.mode == 1 && a.detail == 1) {
            print_blanks(30);
            print_message(msg_nominal_square);
            print_real(tol_iq1.nominal_square);
            print_newline();
        }
        return;
    }
    print_message(a.mode == 1 ? msg_mtf_heading_derived : msg_mtf_heading);
    print_wavelength_line(a);
    print_message(a.command == iq_command::mtf_tangential ? msg_tangential : msg_sagittal);
    print_message(msg_frequency);
    print_real(a.frequency);
    print_message(lens.afo ? msg_frequency_unit_afocal : msg_frequency_unit);
    print_newline();
    print_field_line(a);
    print_message(msg_nominal_mtf);
    print_real(V0);
    if (a.mode == 0 && a.detail == 1) {
        print_blanks(5);
        print_message(msg_nominal_mtf_detail);
        print_real(V0);
    }
    if (a.mode == 1) {
        print_blanks(8);
        print_message(msg_allowed_fall);
        print_real(a.delta);
    }
    print_newline();
    if (a.mode == 1 && a.detail == 1) {
        print_blanks(30);
        print_message(msg_nominal_mtf_detail);
        print_real(V0);
        print_newline();
    }
}

void print_heading(const run_args& a, double V0, bool solves)
{
    print_heading_lines(a, V0);
    tol_print_solve_rule(msg_solve_rule_iq, solves);
}

void print_summary(const run_args& a, double V0, double m, double s2)
{
    const double sigma = std::sqrt(std::fabs(s2));
    double low = m - 2.0 * sigma, high = m + 2.0 * sigma;
    for (double* b : {&low, &high}) {
        if (!a.mtf) {
            if (V0 + *b < 0.0) *b = -V0;
        } else {
            if (V0 + *b > 1.0) *b = 1.0 - V0;
            if (V0 + *b < 0.0) *b = -V0;
        }
    }
    tol_iq1.last_run.nominal = V0;
    tol_iq1.last_run.mean = m;
    tol_iq1.last_run.sigma = sigma;
    tol_iq1.last_run.low = std::min(low, high);
    tol_iq1.last_run.high = std::max(low, high);
    print_newline();
    print_message(a.mtf ? msg_low_mtf : msg_low_rms);
    print_real(std::min(low, high));
    print_message(msg_high);
    print_real(std::max(low, high));
    print_newline();
    print_blanks(a.mtf ? 9 : 13);
    print_message(msg_expected);
    print_real(m);
    print_message(msg_iq2_tables_sigma);
    print_real(sigma);
    print_newline();
}

void print_compensator_list()
{
    print_newline();
    print_message(msg_compensator_list);
    for (int v = 0; v < tol_iq1.compensator_count; v++) {
        const variable_record& var = variable_table[v];
        print_blanks(1);
        print_int(v + 1);
        print_blanks(4);
        print_formatted("%-4s ", var.name);
        print_int(var.surface);
        print_blanks(2);
        const double sigma2 = tol_iq1.two_sigma ? tol_iq1.two_sigma[v] : 0.0;
        print_real(std::fabs(sigma2 * tol_iq1.deriv_steps[v]));
        print_newline();
    }
}

void keep_results()
{
    tol_iq1_run_result& k = tol_iq1.last_run;
    k.rows.clear();
    k.travel.clear();
    const int m = tol_iq1.compensator_count;
    for (int e = 0; e < tol_iq_blocks * tol_iq1.rows; e++) {
        const tol_iq1_entry& en = tol_iq1.entries[e];
        if (!en.present) continue;
        tol_iq1_result_row row{e, en, {}};
        row.values.compensators = nullptr;
        for (int v = 0; v < m; v++)
            row.motions.push_back(en.compensators[v] * tol_iq1.deriv_steps[v]);
        k.rows.push_back(std::move(row));
    }
    for (int v = 0; v < m; v++)
        k.travel.push_back(
            std::fabs((tol_iq1.two_sigma ? tol_iq1.two_sigma[v] : 0.0) * tol_iq1.deriv_steps[v]));
}

// Whether the routine of code runs for the requested code or group.
bool block_runs(int code, int requested, const std::vector<int>& group)
{
    if (code == 5) return requested == 5 || requested == 6 || contains(group, 5);
    return code == requested || contains(group, code);
}

int run(int command)
{
    // Engine 2's results go first: the engines share their work data.
    tol_iq2_free();
    lens.tolerance_change_marks[tol_stale::iq] = 1;
    tol_iq1.last_run = tol_iq1_run_result{};
    run_args a;
    dispatcher.current_command = command;
    if (const int r = read_args(a); r != 0) return r;
    for (const int f : cleared_flags) flag_clear(f);
    // The class defaults read the media of the lens as it is: a lens just typed in holds its
    // indices only after an update.
    if (lens.lens_changed) lens_update(nullptr);
    const bool has_solves = tol_lens_has_solves();
    solves_held held;
    if (const int r = tol_prepare_surfaces(0, &held.backup); r != 0) return r;
    if (const int r = tol_index_work_acquire(tol_index_owner::image_quality); r != 0) return r;
    if (const int r = tol_iq_setup(); r != 0) return r;
    const int16_t subcode = !a.mtf ? 3 : command == iq_command::mtf_sagittal ? 1 : 2;
    reset_measure(subcode);
    const bool group = a.code >= tol_item::group_form;
    if (!group && !tol_iq1_code_present(a.code)) return msg_no_tolerance;
    tol_iq1.rows = std::max(lens.imsnbr + 1, numugt);
    if (const int r = tol_clear_compensator_items(); r != 0) return r;
    const std::vector<int> codes = group ? tol_item_group(a.code) : std::vector<int>{};
    std::vector<int> perturbed;
    for (int code = 1; code <= 26; code++)
        if (code != 6 && block_runs(code, a.code, codes))  // block 4 serves codes 5 and 6
            perturbed.push_back(code);
    tol_iq1.compensator_count = variable_table ? variable_last + 1 : 0;
    find_followers(perturbed, a.code);
    run_cleanup cleanup;
    tol_surface_slot_count = tol_iq1.rows;
    cleanup.cache = true;
    const int init =
        a.mtf ? diffraction_cache_init_tol(1, static_cast<int16_t>(a.first_wavelength),
                                           static_cast<int16_t>(a.wavelength_count), a.divisions, 0,
                                           1, 1, 0, nullptr, nullptr)
              : diffraction_cache_init_tol(1, static_cast<int16_t>(a.first_wavelength),
                                           static_cast<int16_t>(a.wavelength_count), a.divisions,
                                           a.cross ? 1 : 0, 0, 0, 0, nullptr, nullptr);
    if (init != 0) return init;
    // Every surface's states of the grid at once would grow with the square of the divisions:
    // the passes make those they read as they go.
    diffraction_cache_surface_states_on_demand(0);
    const int selector = !a.mtf ? 0 : command == iq_command::mtf_tangential ? 1 : 2;
    // The nominal pass traces the grid anyway: it keeps the states that the items' dearest
    // window reads, so that only the others are traced again.
    if (const int e = tol_eval_reserve_surfaces(
            tol_iq1_first_window_surfaces(selector, perturbed, a.code, a.cross));
        e != 0)
        return e;
    if (const int e = tol_iq1_alloc_variables(a.cross); e != 0) return e;
    if (const int e = tol_iq1_alloc_entries(); e != 0) return e;
    if (a.mode == 1 && !lens.tol_default_block)
        if (const int e = tol_default_block_init(); e != 0) return e;

    tol_iq1.grid_divisions = a.divisions;
    // Nominal pass.
    double area[6] = {a.field[0], a.field[1], a.field[2], 0.0, 0.0, 0.0};
    tol_eval_request nominal;
    nominal.component = &tol_iq1.measure;
    nominal.point = area;
    nominal.frequency = a.frequency;
    if (const int e = evaluate(nominal, "nominal"); e != 0) return e;
    const double V0 = tol_iq1.measure.value;
    if (!a.mtf) {
        tol_iq1.nominal_square = V0 * V0;
    } else {
        tol_iq1.nominal_mtf = V0;
        if (std::fabs(V0) < tiny) return msg_beyond_cutoff;
        tol_iq1.nominal_otf[0] = area[0];
        tol_iq1.nominal_otf[1] = area[1];
        std::fill(std::begin(area), std::end(area), 0.0);
    }

    // Compensator passes: each keeps its change for the solve of every later item.
    const int m = tol_iq1.compensator_count;
    for (int v = 0; v < m; v++) {
        double variance = 0.0;
        tol_eval_request q;
        q.variable = v;
        q.component = &tol_iq1.measure;
        q.store = 1;
        q.change_variance = &variance;
        q.compensator_count = m;
        q.point = a.mtf ? area : nullptr;
        q.frequency = a.frequency;
        const std::vector<tol_follower>& f = tol_iq1.compensator_followers[static_cast<size_t>(v)];
        q.followers = f.empty() ? nullptr : f.data();
        q.follower_count = static_cast<int>(f.size());
        q.held = tol_iq1.compensator_held[static_cast<size_t>(v)];
        if (const int e = tol_eval_hold_surfaces(tol_eval_surfaces(q)); e != 0) return e;
        if (const int e = evaluate(q, "compensator"); e != 0) return e;
        const variable_record& var = variable_table[v];
        const double value = lens_item_get(var.item_code, var.surface, var.sub_index);
        tol_iq1.deriv_steps[v] = deriv_step(var.increment, value);
        double range = -1.0;
        if (var.upper > var.lower) {
            const double up = std::fabs(var.upper - value), lo = std::fabs(value - var.lower);
            range = up < tiny ? lo : lo < tiny ? up : std::min(up, lo);
            if (a.mode == 1 && std::fabs(tol_iq1.deriv_steps[v]) > tiny)
                range /= std::fabs(tol_iq1.deriv_steps[v]);
        }
        tol_iq1.ranges[v] = range;
    }
    const double budget = a.mode == 1 ? (a.mtf ? -a.delta : (2.0 * V0 + a.delta) * a.delta) : 0.0;

    // Item passes, with the variable table pointed at the item variable.
    variable_table = &tol_iq1_item_variable;
    const int threads = trace_thread_count();
    for (int code = 1; code <= 26; code++) {
        if (code == 6 || block_runs(code, a.code, codes)) continue;
        const int block = tol_iq_block_of(code);
        for (int r = 0; r < tol_iq1.rows; r++) {
            tol_iq1.entries[tol_iq_entry_index(block, r)].present = 0;
            tol_iq1.evaluated[tol_iq_entry_index(block, r)] = 0;
        }
    }
    if (const int r =
            tol_iq1_perturb_codes(selector, perturbed, a.code, a.frequency, a.cross, threads);
        r != 0)
        return r;
    variable_table = cleanup.table;

    print_heading(a, V0, has_solves);
    std::vector<double> signs;
    std::vector<int> marks;
    if (a.mode == 1) {
        const int total = tol_iq_blocks * tol_iq1.rows;
        tol_iq1.limiter = static_cast<int*>(tol_iq_alloc(total, sizeof(int)));
        if (!tol_iq1.limiter) return msg_no_memory;
        std::fill_n(tol_iq1.limiter, total, -1);
        tol_iq1.allowed_change = a.delta;
        tol_iq1.retraced.assign(static_cast<size_t>(total), {std::nan(""), std::nan("")});
        for (int e = 0; e < total; e++) {
            bool held = false;
            signs.push_back(tol_entry_tolerance(e, false, &held));
        }
        marks.assign(static_cast<size_t>(lens.imsnbr + 1), 0);
        mark_lens_elements(marks.data(), lens.imsnbr);
    }
    for (const int code : report_order) {
        if (code != a.code && !(contains(codes, code) && tol_item_present(code))) continue;
        const int block = tol_iq_block_of(code);
        print_message(tol_code_title(code));
        if (a.mode == 1) {
            if (pair_first(code) && !a.independent)
                tol_iq1_derive_pair_tolerances(block, code, budget, a.store, a.round);
            else if (!pair_second(code) || a.independent)
                tol_iq1_derive_tolerances(block, code, budget, a.store, a.round);
            // the rows at their derived tolerances, re-traced for the marks of the table
            retrace_block(block, code, a.store, a.field, a.frequency, V0, signs, marks);
        }
        tol_iq1_report_code(selector, block, code, a.detail, a.mode, a.store);
    }
    if ((a.code == 28 || a.code == 29) && (a.mode == 0 || !a.independent))
        tol_iq2_pair_distributions(a.mode, 0);
    double mean = 0.0, s2 = 0.0;
    const int stats = a.mtf ? tol_iq1_mtf_statistics(a.cross, &mean, &s2)
                            : tol_iq1_rms_statistics(a.cross, &mean, &s2);
    if (stats != 0) return stats;
    print_summary(a, V0, mean, s2);
    keep_results();
    if (m > 0) print_compensator_list();
    return 0;
}

}  // namespace

void* tol_iq_alloc(int n, int size)
{
    return simulated_failure() ? nullptr : mem_alloc_array(n, size);
}

void** tol_iq_alloc_2d(int rows, int cols, int size)
{
    return simulated_failure() ? nullptr : mem_alloc_2d(rows, cols, size);
}

int tol_iq1_alloc_variables(bool cross)
{
    release(tol_iq1.deriv_steps);
    release(tol_iq1.ranges);
    mem_free_2d(tol_iq1.cross_terms);
    tol_iq1.cross_terms = nullptr;
    const int m = tol_iq1.compensator_count;
    if (m > 0) {
        tol_iq1.deriv_steps = static_cast<double*>(tol_iq_alloc(m, sizeof(double)));
        tol_iq1.ranges = static_cast<double*>(tol_iq_alloc(m, sizeof(double)));
        if (!tol_iq1.deriv_steps || !tol_iq1.ranges) return msg_no_memory;
        std::fill_n(tol_iq1.deriv_steps, m, 0.0);
        std::fill_n(tol_iq1.ranges, m, -1.0);
    }
    if (cross) {
        const int total = tol_iq_blocks * tol_iq1.rows;
        tol_iq1.cross_terms =
            reinterpret_cast<double**>(tol_iq_alloc_2d(total, total, sizeof(double)));
        if (!tol_iq1.cross_terms) return msg_no_memory;
        // The table is large (every entry against every entry) and new: its rows are cleared
        // on the threads, which also share the first touch of its pages.
        parallel_for(total, trace_thread_count(), [](int i) {
            std::fill_n(tol_iq1.cross_terms[i], tol_iq_blocks * tol_iq1.rows, 0.0);
        });
    }
    return 0;
}

int tol_iq1_alloc_entries()
{
    const int total = tol_iq_blocks * tol_iq1.rows;
    if (tol_iq1.entries)
        for (int e = 0; e < total; e++) mem_free(tol_iq1.entries[e].compensators);
    release(tol_iq1.entries);
    release(tol_iq1.evaluated);
    tol_iq1.entries = static_cast<tol_iq1_entry*>(tol_iq_alloc(total, sizeof(tol_iq1_entry)));
    if (!tol_iq1.entries) return msg_no_memory;
    for (int e = 0; e < total; e++) tol_iq1.entries[e] = tol_iq1_entry{};
    tol_iq1.evaluated = static_cast<uint8_t*>(tol_iq_alloc(total, 1));
    if (!tol_iq1.evaluated) return msg_no_memory;
    std::fill_n(tol_iq1.evaluated, total, uint8_t{0});
    const int m = tol_iq1.compensator_count;
    for (int e = 0; m > 0 && e < total; e++) {
        auto* c = static_cast<double*>(tol_iq_alloc(m, sizeof(double)));
        if (!c) return msg_no_memory;
        std::fill_n(c, m, 0.0);
        tol_iq1.entries[e].compensators = c;
    }
    return 0;
}

void tol_iq1_free()
{
    const int total = tol_iq_blocks * tol_iq1.rows;
    if (tol_iq1.entries)
        for (int e = 0; e < total; e++) mem_free(tol_iq1.entries[e].compensators);
    release(tol_iq1.entries);
    release(tol_iq1.evaluated);
    release(tol_iq1.deriv_steps);
    release(tol_iq1.ranges);
    release(tol_iq1.two_sigma);
    release(tol_iq1.limiter);
    mem_free_2d(tol_iq1.cross_terms);
    tol_iq1.cross_terms = nullptr;
    tol_iq1.rows = 0;
    tol_iq1.compensator_count = 0;
    tol_iq1.item_followers.clear();
    tol_iq1.compensator_followers.clear();
    tol_iq1.compensator_held.clear();
    tol_iq1.retraced.clear();
}

bool tol_iq1_code_present(int code)
{
    if (code >= 1 && code <= 20) {
        const int field = tol_item_field(code);
        for (int s = 1; s <= lens.imsnbr; s++) {
            const tolerance_record* t = surfaces[s].tolerances;
            if (!t || std::fabs(t->values[field]) < tiny) continue;
            if (code == tol_item::tht_air && tol_glass_behind(s)) continue;
            if (code == tol_item::tht_glass && !tol_glass_behind(s)) continue;
            return true;
        }
        return false;
    }
    if (code < 21 || code > 26 || !user_tolerance_table) return false;
    static constexpr int kinds[6] = {1, 1, 2, 3, 3, 4};
    for (int k = 0; k < numugt; k++) {
        const user_tolerance_record& u = user_tolerance_table[k];
        const double values[6] = {u.ugt_dcy, u.ugt_dcx, u.ugt_dcz, u.ugt_tla, u.ugt_tlb, u.ugt_tlc};
        if (u.ugt_type == kinds[code - 21] && std::fabs(values[code - 21]) >= tiny) return true;
    }
    return false;
}

int tol_iq_engine1() { return run(iq_command::rms); }

int tol_iq_engine1_var()
{
    const int c = dispatcher.current_command;
    return run(c == iq_command::mtf_sagittal ? iq_command::mtf_sagittal
                                             : iq_command::mtf_tangential);
}

int tol_iq_engine1_cmd()
{
    const int selector = arg_integer(0, -1);
    if (selector < 0 || selector > 2) return 0;
    value_record* forwarded[15] = {};
    int count = 0;
    for (int i = 1; i < dispatcher.arg_count && i <= 15; i++) {
        if (selector == 0 && i == 6) continue;  // the frequency has no place in the RMS form
        forwarded[count++] = dispatcher.arg_list[i];
    }
    if (selector == 0) return run_as_command(iq_command::rms, forwarded, count, tol_iq_engine1);
    const int command = selector == 1 ? iq_command::mtf_tangential : iq_command::mtf_sagittal;
    return run_as_command(command, forwarded, count, tol_iq_engine1_var);
}
