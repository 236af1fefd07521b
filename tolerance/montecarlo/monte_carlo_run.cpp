// The Monte Carlo command: the lens prepared once, the deviates of all trials drawn on the
// command thread, the trials run (in worker processes that each hold a private copy of the
// prepared lens, or on the command thread with one worker), and the statistics, the
// cumulative-probability table, the report file and the per-operand report made from the
// results gathered by trial index.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "lens/condition_records.h"
#include "lens/config_select.h"
#include "lens/lens_data.h"
#include "lens/lens_file_services.h"
#include "lens/optimisation_services.h"
#include "lens/update.h"
#include "numeric/memory.h"
#include "numeric/random.h"
#include "numeric/work_state.h"
#include "optim/damped_least_squares.h"
#include "optim/error_function.h"
#include "optim/lens_items.h"
#include "optim/variable_record.h"
#include "platform/atomic_save.h"
#include "raytrace/batch_trace.h"
#include "raytrace/geometry/global_coords.h"
#include "runtime/command_args.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/preferences.h"
#include "runtime/qdl_bytecode.h"
#include "runtime/result_codes.h"
#include "runtime/save_failure.h"
#include "runtime/service_tables.h"
#include "runtime/text_output.h"
#include "tolerance/change/change_members.h"
#include "optim/forked_workers.h"
#include "tolerance/montecarlo/monte_carlo.h"
#include "tolerance/montecarlo/monte_carlo_statistics.h"
#include "tolerance/run_helpers.h"
#include "tolerance/data/tolerance_records.h"
#include "messages/run_limits.h"
#include "messages/runtime_tables.h"
#include "messages/shell.h"
#include "messages/tolerance.h"
#include "messages/tolerance_changes.h"
#include "messages/tolerance_monte_carlo.h"
#include "messages/tolerance_solves.h"
#include "defs/tolerance.h"

tol_mc_state tol_mc;
mc_plot_services mc_plot_service{};

void mc_plot_services_empty(std::vector<std::string>& out)
{
    VK_LIST_EMPTY(out, mc_plot_service, VK_ENTRY(draw));
}

namespace {

constexpr double tiny = 1e-40;
// Four-digit trial names number at most 10000 trials (0 to 9999); their deviates and results
// take well under 1 GiB for a lens of ordinary size.
constexpr int max_trials = 10000;
constexpr int pref_revert_enable = 56;
constexpr int pref_check_escape = 105;
constexpr int distribution_lines[4] = {-3442, -3443, -3444, -3445};

// What one trial gives: its change, the changes of the "tolop" operands and of the
// compensators, whether it counts and what writing its lens file gave.
enum trial_state : uint8_t { done = 1, compensation_failed = 2 };

struct trial_results {
    int n = 0, m = 0, v = 0;
    double* change = nullptr;    // n
    double* tolop = nullptr;     // m x n, row per operand
    double* comp = nullptr;      // v x n, row per compensator
    int32_t* written = nullptr;  // n: the result of writing the trial lens file
    int32_t* cause = nullptr;    // n: errno as a failed write left it (in the process that wrote)
    forked_tasks tasks;          // the state of each trial
    void* block = nullptr;
    size_t bytes = 0;
};

// One block shared with the worker processes (private without them: it is the same memory).
bool results_alloc(trial_results& t, int n, int m, int v)
{
    t.n = n;
    t.m = m;
    t.v = v;
    const size_t doubles = static_cast<size_t>(n) * static_cast<size_t>(1 + m + v);
    t.bytes = doubles * sizeof(double) + 2 * static_cast<size_t>(n) * sizeof(int32_t);
    t.block = shared_block_alloc(t.bytes);
    if (!t.block || !forked_tasks_alloc(t.tasks, n)) return false;
    t.change = static_cast<double*>(t.block);
    t.tolop = t.change + n;
    t.comp = t.tolop + static_cast<size_t>(m) * n;
    t.written = reinterpret_cast<int32_t*>(t.change + doubles);
    t.cause = t.written + n;
    return true;
}

void results_free(trial_results& t)
{
    shared_block_free(t.block, t.bytes);
    forked_tasks_free(t.tasks);
    t = trial_results{};
}

struct run_state {
    int n = 0, code = 0, per_trial = 0;
    bool save = false, framed = false;
    double nominal = 0.0;
    std::vector<double> deviates;
    std::vector<int> tolop_index;
    std::vector<double> tolop_nominal;
    std::vector<double> var_nominal;
    std::string base, ext, suffix_format;
    int note_slot = -1;
    mc_nominal_lens* nominal_lens = nullptr;
    trial_results results;
};

bool have_variables() { return variable_table && variable_last >= 0; }

void update_prepared(const run_state& run)
{
    lens_update(nullptr);
    // Return records that name another surface take their frames from the global frames.
    if (run.framed) compute_global_coordinates(lens.imsnbr);
}

int compensate()
{
    if (opt_conditions_record* o = lens.opt_conditions) {
        o->opdf = 0.001;
        o->opds = 1e-8;
        o->opdm = 0.6158;
        o->opdi = 1e-7;
        o->opbw = 1000.0;
        o->opst = 0.01;
    }
    mc_compensating = 1;
    const int r = dls_iterate_silent(3, 5);
    mc_compensating = 0;
    return r;
}

// The lens file of trial i.
std::string trial_file(const run_state& run, int i)
{
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, run.suffix_format.c_str(), i);
    return run.base + suffix + run.ext;
}

// Trial i on the prepared lens: perturbed, updated, compensated, evaluated, written when
// saving, and put back to the nominal values.
uint8_t run_trial(run_state& run, int i)
{
    trial_results& t = run.results;
    const size_t n = static_cast<size_t>(t.n);
    mc_apply_trial(run.code, run.deviates.data() + static_cast<size_t>(i) * run.per_trial);
    update_prepared(run);
    bool ok = true;
    if (have_variables()) ok = compensate() == 0;
    if (ok) {
        eval_error_function(1);
        t.change[i] = tol_merit() - run.nominal;
        for (int j = 0; j < t.m; ++j)
            t.tolop[j * n + i] = operand_table[run.tolop_index[static_cast<size_t>(j)]].residual -
                                 run.tolop_nominal[static_cast<size_t>(j)];
        for (int k = 0; k < t.v; ++k) {
            const variable_record& var = variable_table[k];
            config_select(var.configuration, nullptr);
            t.comp[k * n + i] = lens_item_get(var.item_code, var.surface, var.sub_index) -
                                run.var_nominal[static_cast<size_t>(k)];
        }
        if (t.v > 0) config_select(1, nullptr);
    }
    t.written[i] = 0;
    t.cause[i] = 0;
    if (run.save) {
        const std::string name = trial_file(run, i);
        if (run.note_slot >= 0)
            std::snprintf(lens.system_notes[run.note_slot], sizeof lens.system_notes[0],
                          "Monte Carlo system: Error function change = %s",
                          format_real(ok ? t.change[i] : 0.0, 0, 0));
        errno = 0;
        t.written[i] = call_or_not_available(lens_file_service.write_lens_copy, "write_lens_copy",
                                             name.c_str());
        // a worker's message buffer dies with it: the command thread words the failure
        t.cause[i] = t.written[i] != 0 ? (errno != 0 ? errno : EIO) : 0;
        if (run.note_slot >= 0) lens.system_notes[run.note_slot][0] = 0;
    }
    mc_nominal_put_back(run.nominal_lens);
    return ok ? done : compensation_failed;
}

// The user's stop: the abort key (Esc, or Ctrl-C at the console) and Cancel of the abort
// question. The trials that the workers finish while the question is up do not count.
const forked_stop trial_stop{
    [] { return preference_flag(pref_check_escape) && poll_abort_key && poll_abort_key() != 0; },
    [] { return ask_stop_question(msg_abort_question); }};

void print_statistics(const mc_statistics& s, const int labels[6])
{
    print_message(msg_trials);
    print_formatted("%7d", s.n);
    print_newline();
    print_message(labels[0]);
    print_real(s.mean);
    print_message(msg_error_separator);
    print_real(s.mean_error);
    print_newline();
    print_message(labels[1]);
    print_real(s.sigma);
    print_message(msg_error_separator);
    print_real(s.sigma_error);
    print_newline();
    print_message(labels[2]);
    print_real(s.minimum);
    print_newline();
    print_message(labels[3]);
    print_real(s.maximum);
    print_newline();
    print_message(msg_monte_carlo_run_mean_deviation);
    print_real(s.mean_abs_deviation);
    print_message(msg_monte_carlo_run_skewness);
    print_real(s.skewness);
    print_message(msg_monte_carlo_run_kurtosis);
    print_real(s.kurtosis);
    print_newline();
}

// The 15-row table of the values at cumulative probabilities 0..14 %, 15..85 % and 86..100 %.
void print_percentiles(int heading, const std::vector<double>& sorted)
{
    const int n = static_cast<int>(sorted.size());
    const std::vector<double> p = mc_cumulative_probabilities(n);
    print_message(heading);
    double q[3] = {0.0, 0.15, 0.86};
    const double step[3] = {0.01, 0.05, 0.01};
    for (int r = 0; r < 15; ++r) {
        print_blanks(3);
        for (int c = 0; c < 3; ++c) {
            if (c > 0) print_blanks(7);
            outbuf_record(q[c] * 100.0);
            print_formatted("%5.1f", q[c] * 100.0);
            print_blanks(5);
            print_real(mc_percentile(n, p.data(), sorted.data(), q[c]));
            q[c] += step[c];
        }
        print_newline();
    }
}

// The values of the trials that count, with their trial indices.
void counted(const trial_results& t, int k, const double* row, std::vector<double>& values,
             std::vector<int32_t>& trials)
{
    values.clear();
    trials.clear();
    for (int i = 0; i < k; ++i)
        if (t.tasks.state[i] == done) {
            values.push_back(row[i]);
            trials.push_back(i);
        }
}

// Sorts values ascending and maps the trial numbers along.
void sort_with_trials(std::vector<double>& values, std::vector<int32_t>& trials)
{
    std::vector<int32_t> order(values.size());
    if (mc_sort_values(values.data(), static_cast<int>(values.size()), order.data()) != 0) return;
    std::vector<int32_t> mapped(values.size());
    for (size_t i = 0; i < order.size(); ++i) mapped[i] = trials[static_cast<size_t>(order[i])];
    trials = std::move(mapped);
}

void write_sorted(std::FILE* f, const std::vector<double>& values,
                  const std::vector<int32_t>& trials)
{
    for (size_t i = values.size(); i-- > 0;)
        std::fprintf(f, "%6d     %18s\n", trials[i], format_real(values[i], 2, 0));
}

void operand_report(const run_state& run, int k, std::FILE* file)
{
    const trial_results& t = run.results;
    static constexpr int labels[6] = {msg_operand_mean, msg_operand_sigma, msg_operand_minimum,
                                      msg_operand_maximum};
    for (int j = 0; j < t.m; ++j) {
        const int op = run.tolop_index[static_cast<size_t>(j)];
        print_newline();
        print_message(msg_separator);
        print_newline();
        print_message(msg_operand, j + 1, op + 1);
        print_newline();
        print_message(msg_operand_nominal);
        print_real(run.tolop_nominal[static_cast<size_t>(j)]);
        print_newline();
        std::vector<double> values;
        std::vector<int32_t> trials;
        counted(t, k, t.tolop + static_cast<size_t>(j) * t.n, values, trials);
        print_statistics(mc_statistics_of(values.data(), static_cast<int>(values.size())), labels);
        if (values.size() < 2) continue;
        sort_with_trials(values, trials);
        if (file) {
            std::fprintf(file, "\n\n  MC No.  Tolerance Operand %d Change\n", j + 1);
            write_sorted(file, values, trials);
        }
        print_percentiles(msg_operand_percentiles, values);
    }
}

void compensator_report(const run_state& run, int k)
{
    const trial_results& t = run.results;
    print_message(msg_compensators);
    for (int v = 0; v < t.v; ++v) {
        std::vector<double> values;
        std::vector<int32_t> trials;
        counted(t, k, t.comp + static_cast<size_t>(v) * t.n, values, trials);
        const mc_statistics s = mc_statistics_of(values.data(), static_cast<int>(values.size()));
        double largest = 0.0;
        for (double x : values) largest = std::max(largest, std::fabs(x));
        print_blanks(1);
        print_formatted("%-4s ", variable_table[v].name);
        print_int(variable_table[v].surface);
        print_blanks(2);
        print_real(s.mean);
        print_blanks(2);
        print_real(s.sigma);
        print_blanks(2);
        print_real(largest);
        print_newline();
    }
}

void report(run_state& run, int k, bool plot)
{
    const trial_results& t = run.results;
    std::vector<double> values;
    std::vector<int32_t> trials;
    counted(t, k, t.change, values, trials);
    static constexpr int labels[6] = {msg_mean, msg_monte_carlo_run_sigma, msg_minimum,
                                      msg_maximum};
    tol_mc.last_run.changes = mc_statistics_of(values.data(), static_cast<int>(values.size()));
    print_statistics(tol_mc.last_run.changes, labels);
    tol_mc.last_run.failed = k - static_cast<int>(values.size());
    if (tol_mc.last_run.failed > 0) show_error(msg_failed_trials, tol_mc.last_run.failed);
    if (t.v > 0) compensator_report(run, k);
    // The report file replaces the last one whole or not at all; a failure names the file.
    plat_save_file save;
    std::FILE* file = nullptr;
    const std::string report_name = run.base + "_efc.txt";
    if (values.size() >= 2) {
        sort_with_trials(values, trials);
        if (run.save) {
            errno = 0;
            if (const int r = plat_save_begin(save, report_name); r != 0)
                report_error(save_failure(r, report_name, msg_report_not_saved, true));
            file = save.file;
            if (file) {
                std::fprintf(file, "Base filename: %s\n\n", preference_text(PREF_LENS_FILE));
                std::fprintf(file, "  MC No.   Error Function Change\n");
                write_sorted(file, values, trials);
            }
        }
        print_percentiles(msg_percentiles, values);
    }
    if (plot) {
        // Fewer than two changes draw nothing, but a locked window is still said.
        const int n = static_cast<int>(values.size());
        const std::vector<double> p =
            n >= 2 ? mc_cumulative_probabilities(n) : std::vector<double>{};
        if (const int r = call_or(mc_plot_service.draw, 0, n, values.data(), p.data()); r != 0)
            show_error(r);
    }
    if (t.m > 0) operand_report(run, k, file);
    errno = 0;
    if (file && plat_save_finish(save) != 0)
        report_error(
            save_failure(plat_save_error::incomplete, report_name, msg_report_not_saved, true));
}

// The lens made ready for the trials from the lens as found: the surfaces prepared, the
// nominal values of the compensators, every fringe count referred to the full clear aperture,
// the nominal evaluation (its components kept in `components`) and the set-up of the lens.
// 0, or the failure of the preparation or of the set-up. Run again on the same lens, it makes
// the same lens and the same nominal values.
int prepare_trials(run_state& run, std::vector<double>& components)
{
    run.var_nominal.clear();
    run.tolop_nominal.clear();
    run.framed = false;
    if (lens.lens_changed) lens_update(nullptr);
    int r = tol_prepare_surfaces(1, nullptr);
    if (r != 0) return r;
    components.assign(static_cast<size_t>(2 * std::max(oprmax, 1)), 0.0);
    mc_nominal_components = components.data();
    mc_compensating = 0;
    tol_clear_compensator_items();
    for (int i = 0; have_variables() && i <= variable_last; ++i) {
        const variable_record& var = variable_table[i];
        config_select(var.configuration, nullptr);
        run.var_nominal.push_back(lens_item_get(var.item_code, var.surface, var.sub_index));
    }
    if (have_variables()) config_select(1, nullptr);

    // Every fringe count refers to the full clear aperture from here on.
    for (int s = 1; s <= lens.imsnbr; ++s) {
        tolerance_record* t = surfaces[s].tolerances;
        if (!t) continue;
        for (const int f : {tol_field::spt, tol_field::irt}) {
            if (t->modes[f] != tol_mode::by_default) continue;
            const double k = tol_fringe_scale_factor(s);
            if (std::fabs(k - 1.0) > tiny) t->values[f] *= k;
        }
        for (uint8_t& m : t->modes) m = tol_mode::set;
    }
    eval_error_function(1);
    for (int j = 0; j < 2 * oprmax; ++j)
        components[static_cast<size_t>(j)] = component_table[j].value;
    run.nominal = tol_merit();
    for (const int k : run.tolop_index) run.tolop_nominal.push_back(operand_table[k].residual);

    r = mc_prepare_lens();
    if (r != 0) return r;
    for (int s = 1; s <= lens.imsnbr; ++s)
        if (surfaces[s].return_coords && surfaces[s].return_coords->pickup_source != s)
            run.framed = true;
    lens.lens_changed = 1;
    update_prepared(run);
    return 0;
}

int seed_from_clock()
{
    const long s = static_cast<long>(std::time(nullptr) % 1000000000L);
    return s > 0 ? static_cast<int>(s) : 1;
}

}  // namespace

int mc_run()
{
    run_state run;
    run.n = arg_integer(0, 25);
    if (run.n < 1) run.n = 25;
    if (run.n > max_trials) return fail(msg_too_many_trials, max_trials);
    if (tol_rayset_half_check() && ask_question(msg_half_rayset) == result_silent_abort) return 0;
    run.code = arg_integer(1, 0);
    const bool plot = arg_integer(2, 0) != 0;
    run.save = arg_integer(3, 0) != 0;
    int seed = arg_integer(4, 0);
    if (seed <= 0) seed = seed_from_clock();
    tol_mc.last_run = mc_run_summary{};
    tol_mc.last_run.seed = seed;
    if (run.save) {
        const char* file = preference_text(PREF_LENS_FILE);
        if (!file || !*file) return fail(msg_monte_carlo_run_untitled);
        const std::string name = file;
        const size_t dot = name.find_last_of('.');
        const size_t slash = name.find_last_of('/');
        const bool has_ext =
            dot != std::string::npos && (slash == std::string::npos || dot > slash);
        run.base = has_ext ? name.substr(0, dot) : name;
        run.ext = has_ext ? name.substr(dot) : "";
        run.suffix_format = mc_suffix_format(run.n);
        for (int k = 0; k < 10; ++k)
            if (lens.system_notes[k][0] == 0 ||
                std::strncmp(lens.system_notes[k], "Monte Carlo system", 18) == 0) {
                run.note_slot = k;
                break;
            }
    }

    const int revert = preference_flag(pref_revert_enable);
    preference_set_flag(pref_revert_enable, 1);
    const bool keep_revert = revert != 0;
    auto put_back_preference = [&] {
        if (!keep_revert) preference_set_flag(pref_revert_enable, 0);
    };
    for (int i = 0; i < oprmax; ++i)
        if (std::strcmp(operand_table[i].name, "tolop") == 0) run.tolop_index.push_back(i);

    call_if(lens_file_service.snapshot_save, msg_checkpoint);
    // The lens as found, read back from the checkpoint: `keep` leaves the checkpoint for a
    // later read-back.
    bool restored = false;
    auto read_back = [&](bool keep) {
        call_if(lens_file_service.snapshot_restore, msg_checkpoint, keep ? -1 : 1);
        restored = true;
    };
    auto finish = [&] {
        // A run started from a lens spreadsheet returns to lens entry with the lens it read back.
        if (flag_test(flag::editor_drives_entry)) push_call_context('L');
        put_back_preference();
    };
    std::vector<double> components;
    // the preparation removes the solves: whether there were any is known only before it
    const bool solves = tol_lens_has_solves();
    int r = prepare_trials(run, components);
    if (r != 0) {
        mc_nominal_components = nullptr;
        read_back(false);
        finish();
        return r;
    }
    print_message(msg_monte_carlo_run_heading);
    print_message(distribution_lines[run.code >= 0 && run.code <= 2 ? run.code : 3]);
    print_message(msg_seed, seed);
    print_message(msg_monte_carlo_run_nominal);
    print_real(run.nominal);
    print_newline();
    tol_print_solve_rule(msg_solve_rule_monte_carlo, solves);

    // The deviates of every trial, from one generator seeded here.
    random_uniform(seed);
    // A Gaussian deviate left over from before the run would start the sequence otherwise.
    numeric_work_state.gauss_spare_valid = 0;
    bool drawn = true;
    try {
        std::vector<double> one;
        for (int i = 0; i < run.n; ++i) {
            one.clear();
            mc_draw_trial(run.code, one);
            if (i == 0) {
                run.per_trial = static_cast<int>(one.size());
                run.deviates.reserve(static_cast<size_t>(run.n) * one.size());
            }
            run.deviates.insert(run.deviates.end(), one.begin(), one.end());
        }
    } catch (const std::bad_alloc&) {
        drawn = false;  // the lens as found is read back below
    }
    run.nominal_lens = drawn ? mc_nominal_take() : nullptr;
    const int m = static_cast<int>(run.tolop_index.size());
    const int v = have_variables() ? variable_last + 1 : 0;
    if (!run.nominal_lens || !results_alloc(run.results, run.n, m, v)) {
        results_free(run.results);
        mc_nominal_free(run.nominal_lens);
        mc_nominal_components = nullptr;
        read_back(false);
        finish();
        return msg_no_memory;
    }
    const int workers =
        std::min(tol_mc.worker_count > 0 ? tol_mc.worker_count : trace_thread_count(), run.n);
    // Once the workers hold the prepared lens, the command thread reads the lens as found back
    // while they compute, rather than after them. Should a dead worker leave trials undone, it
    // prepares the lens again (the same lens, since the set-up starts from the same one) and
    // runs them itself.
    auto leave = [&] {
        mc_nominal_components = nullptr;
        read_back(true);
    };
    auto rejoin = [&] {
        mc_nominal_free(run.nominal_lens);
        run.nominal_lens = nullptr;
        // A set-up that fails halfway leaves the lens to the read-back at the end; the trials
        // left undone are then missing from the statistics, and the failure says why.
        restored = false;
        int p = prepare_trials(run, components);
        if (p == 0) {
            run.nominal_lens = mc_nominal_take();
            if (!run.nominal_lens) p = msg_no_memory;
        }
        if (p != 0) report_error(p);
        return p;
    };
    const forked_handover handover{leave, rejoin};
    const int k = forked_tasks_run(
        run.results.tasks, workers, tol_mc.worker_count <= 0,
        [&](int i) { return run_trial(run, i); },
        [&](int i) { show_error(msg_progress, i + 1, run.n); }, trial_stop, &handover);
    tol_mc.last_run.workers = run.results.tasks.workers_used;
    for (int i = 0; i < k && run.save; ++i)
        if (run.results.written[i] != 0)
            show_error(msg_trial_not_saved, trial_file(run, i).c_str(),
                       std::strerror(run.results.cause[i]));

    mc_nominal_free(run.nominal_lens);
    mc_nominal_components = nullptr;
    if (restored) call_if(lens_file_service.snapshot_restore, msg_checkpoint, 0);
    else read_back(false);
    finish();
    report(run, k, plot);
    results_free(run.results);
    return 0;
}

void mc_run_install() { command_table_install(slot::mc_run, mc_run); }
