#include "optim/damped_least_squares.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "lens/command_echo.h"
#include "lens/condition_records.h"
#include "lens/config_select.h"
#include "lens/lens_data.h"
#include "lens/update.h"
#include "numeric/linalg.h"
#include "numeric/memory.h"
#include "numeric/thread_pool.h"
#include "raytrace/batch_trace.h"
#include "optim/error_function.h"
#include "optim/forked_crew.h"
#include "optim/forked_workers.h"
#include "optim/item_access.h"
#include "optim/opt_blocks.h"
#include "optim/opt_tables.h"
#include "optim/operand_plan.h"
#include "runtime/command_args.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/preferences.h"
#include "runtime/qdl_bytecode.h"
#include "runtime/text_output.h"
#include "runtime/result_codes.h"
#include "tolerance/data/default_block.h"
#include "messages/optimisation.h"
#include "messages/runtime_tables.h"
#include "defs/optimisation.h"

int dls_completed = 0;
std::vector<double> dls_step;

namespace {

constexpr double tiny = 1e-40;
constexpr int command_listing = cmd::derivative_list;
constexpr int pref_debug = 40, pref_check_escape = 105;
constexpr int flag_diffraction_operands = 76;

// A dense matrix whose rows the linear algebra reads through row pointers.
struct matrix {
    int rows = 0, cols = 0;
    std::vector<double> data;
    std::vector<double*> row;
    void resize(int r, int c)
    {
        rows = r;
        cols = c;
        data.assign(static_cast<size_t>(std::max(r, 1)) * static_cast<size_t>(std::max(c, 1)), 0.0);
        row.resize(static_cast<size_t>(std::max(r, 1)));
        for (int i = 0; i < std::max(r, 1); i++)
            row[static_cast<size_t>(i)] = data.data() + static_cast<size_t>(i) * std::max(c, 1);
    }
    double* operator[](int i) { return row[static_cast<size_t>(i)]; }
    double** rows_ptr() { return row.data(); }
};

// The iteration's state: rows of the active operands and the normal equations.
struct dls_state {
    int n = 0;  // variables
    int min_rows = 0, con_rows = 0, inactive_constraints = 0;
    bool normal_valid = false;
    double svd_threshold = 0.0;
    matrix J, C, A, B;
    std::vector<double> w, res, g, rhs, scales, x0, dx, kept;
    std::vector<int> min_operand, con_operand;
    // the first active operand whose value, or a value in the derivatives, overflows
    int overflowing_operand = -1;
    // the residuals are those of the lens as it stands (the last evaluation was of it)
    bool residuals_current = false;
    // what the last evaluation took (wall clock), which tells whether a crew pays
    double evaluation_seconds = 0.0;
} d;

// The evaluation of the lens as it stands; its residuals then serve the derivatives.
int evaluate()
{
    const auto started = std::chrono::steady_clock::now();
    const int r = eval_error_function(0);
    d.evaluation_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    d.residuals_current = r == 0;
    return r;
}

bool opss() { return lens.opt_conditions->opss != 0; }
opt_conditions_record& conditions() { return *lens.opt_conditions; }

double reported(double sum) { return opss() ? sum : std::sqrt(sum); }

int update_lens()
{
    const int r = lens_update(nullptr);
    return result_is_reported(r) ? r : r;
}

void save_values(std::vector<double>& x)
{
    x.assign(static_cast<size_t>(d.n), 0.0);
    for (int j = 0; j < d.n; j++) {
        const variable_record& v = variable_table[j];
        config_select(v.configuration, nullptr);
        x[static_cast<size_t>(j)] = opt_item_get(v.item_code, v.surface, v.sub_index);
    }
    config_select(1, nullptr);
}

// Sets every variable to x0 + dx (x0 alone when dx is null) and updates the lens.
int apply_values(const std::vector<double>& x0, const std::vector<double>* dx)
{
    for (int j = 0; j < d.n; j++) {
        const double x = x0[static_cast<size_t>(j)] + (dx ? (*dx)[static_cast<size_t>(j)] : 0.0);
        if (!std::isfinite(x)) return msg_step_singular;
    }
    d.residuals_current = false;
    for (int j = 0; j < d.n; j++) {
        variable_record& v = variable_table[j];
        config_select(v.configuration, nullptr);
        opt_item_set(v, x0[static_cast<size_t>(j)] + (dx ? (*dx)[static_cast<size_t>(j)] : 0.0));
        if (v.configuration > 1) config_select(1, nullptr);
    }
    config_select(1, nullptr);
    return update_lens();
}

double scale_of(const variable_record& v)
{
    const double a = std::fabs(v.damping_weight);
    return a < 1e-12 ? 1e12 : 1.0 / a;
}

// The residuals of the active rows, minimised rows first, for the lens as it now stands.
void active_residuals(double* out)
{
    for (int i : d.min_operand) *out++ = operand_table[i].residual;
    for (int i : d.con_operand) *out++ = operand_table[i].residual;
}

// Every variable at x0 with one changed by h and the lens brought up to date; false when the
// update fails.
bool lens_with_change(variable_record& v, double x0, double h)
{
    config_select(v.configuration, nullptr);
    opt_item_set(v, x0 + h);
    lens.wav = 0;
    flag_set(flag_diffraction_operands);
    const int r = update_lens();
    flag_clear(flag_diffraction_operands);
    return r == 0;
}

// The same with the operands evaluated, their residuals in out: those of the active rows, or
// with every_operand those of every operand by its number.
bool residuals_with_change(variable_record& v, double x0, double h, double* out,
                           bool every_operand = false)
{
    if (!lens_with_change(v, x0, h)) return false;
    eval_operand_components();
    if (every_operand)
        for (int i = 0; i < oprmax; i++) out[i] = operand_table[i].residual;
    else active_residuals(out);
    return true;
}

bool overflows(double r) { return !(std::fabs(r) < undefined_value); }

bool has_diffraction_component(int operand)
{
    return component_table[2 * operand].kind == component_kind::spot_set ||
           (component_table[2 * operand + 1].op != 0 &&
            component_table[2 * operand + 1].kind == component_kind::spot_set);
}

// What a derivative column leaves beside its residuals: the increment, whether the lens could
// take each step, and on which side the diffraction components hold their value.
struct column_header {
    double h;
    uint8_t plus_ok, minus_ok, forward;
    bool ok() const { return plus_ok && minus_ok; }
};

// The start of variable j's column: its value x0 (returned), its increment and side in head;
// without spot_sets (no component of a spot-diagram set) nothing is evaluated for the sets.
double column_start(int j, column_header& head, bool spot_sets = true)
{
    variable_record& v = variable_table[j];
    if (spot_sets) eval_spot_set_components(j, 0);
    config_select(v.configuration, nullptr);
    const double x0 = opt_item_get(v.item_code, v.surface, v.sub_index);
    head.h = derivative_increment(v.increment, x0);
    head.forward = deriv_step(v.increment, x0) > 0.0;
    return x0;
}

// The variable back at x0, without a lens update.
void column_end(variable_record& v, double x0)
{
    config_select(v.configuration, nullptr);
    opt_item_set(v, x0);
}

// The residuals of the active rows with variable j at x0 + h and at x0 - h, the variable then
// back at x0. The lens's derived data stay those of the last step, as the next column's
// update replaces them; with diffraction components they are brought back to x0, since the
// next variable's diffraction derivatives move and retrace the surfaces of the lens as it
// stands.
void derivative_column(int j, bool diffraction, column_header& head, double* plus, double* minus)
{
    variable_record& v = variable_table[j];
    const double x0 = column_start(j, head);
    head.plus_ok = residuals_with_change(v, x0, head.h, plus);
    head.minus_ok = head.plus_ok && residuals_with_change(v, x0, -head.h, minus);
    column_end(v, x0);
    if (diffraction) {
        flag_set(flag_diffraction_operands);
        update_lens();
        flag_clear(flag_diffraction_operands);
    }
}

// The columns of one pass: for column c its header and its residuals at x0 + h and x0 - h: in
// memory of its own (of the active rows), or where the crew's workers wrote them (of every
// operand, by_operand).
struct column_set {
    size_t count = 0, rows = 0;
    bool by_operand = false;
    column_header* heads = nullptr;
    double* values = nullptr;
    std::vector<column_header> own_heads;
    std::vector<double> own_values;
    void own(size_t columns, size_t active_rows)
    {
        count = columns;
        rows = active_rows;
        own_heads.assign(count, column_header{});
        own_values.assign(2 * rows * count, 0.0);
        heads = own_heads.data();
        values = own_values.data();
    }
    double* plus(size_t c) const { return values + 2 * rows * c; }
    double* minus(size_t c) const { return values + 2 * rows * c + rows; }
    // where the residual of active row k, of operand `operand`, stands in a column's side
    size_t at(int k, int operand) const { return static_cast<size_t>(by_operand ? operand : k); }
};

// Whether every operand can be evaluated in a forked copy of the program: a callback runs a
// command string (which may change what the program holds beyond the lens) and an external
// operand calls into an extension library that may keep state of its own, so that both keep
// the columns in this process, as do the diffraction operands, whose caches this process keeps.
bool columns_fork_safely(bool diffraction)
{
    if (diffraction) return false;
    for (int j = 0; j < 2 * oprmax; j++) {
        const int kind = component_table[j].kind;
        if (kind == component_kind::callback || kind == component_kind::external) return false;
    }
    return true;
}

// A column that printed anything, or reported a message, while the columns were computed
// where their output is not shown: the columns are taken again one after the other here, so
// that what they print is printed, in order.
constexpr uint8_t column_quiet = 1, column_spoke = 2;
bool column_reported = false;
void note_column_message(int, const char*) { column_reported = true; }

// While one lives, nothing printed or reported is shown; spoke() tells whether anything was.
class columns_unheard {
public:
    columns_unheard()
        : sink_(report_error_sink),
          output_switch_(output_prefs.output_switch),
          printed_(output_texts_printed)
    {
        column_reported = false;
        report_error_sink = note_column_message;
        output_prefs.output_switch = 0;
    }
    ~columns_unheard()
    {
        report_error_sink = sink_;
        output_prefs.output_switch = output_switch_;
    }
    columns_unheard(const columns_unheard&) = delete;
    columns_unheard& operator=(const columns_unheard&) = delete;
    bool spoke() const { return column_reported || output_texts_printed != printed_; }

private:
    void (*sink_)(int, const char*);
    int output_switch_;
    unsigned long printed_;
};

// What a pass of derivative columns starts from, as the calling process publishes it for the
// crew's workers, and where the columns go: the variables (their values are the lens's
// inputs), the active rows, the variables of the columns in chain order, and the columns.
// A pass of trial steps (crew_trial) adds the normal equations, the start of the step, the
// damping before the first trial and the factor of each next one.
namespace crew_pass_kind {
enum : int32_t { columns, trials };
}
struct column_pass_head {
    int32_t variables, min_rows, con_rows, columns;
    int32_t kind = crew_pass_kind::columns;
    int32_t operands = 0;   // a column side's residuals, of every operand
    int32_t spot_sets = 0;  // some component is of a spot-diagram set
    double damping = 0.0, factor = 0.0;
    plan_parting parting{};  // the parts each column side's (or trial's) evaluation is shared in
    int32_t first_step = 0;  // a pass of trials begins with the search's first step
};

// What a worker's trial step gave: the result of the step, and the sums of its evaluation.
struct trial_result {
    int32_t result;
    error_function_state sums;
};
constexpr int max_trials = 8;
// The least time the columns of a pass take here for a crew to compute them: the first pass of
// a run, and a pass alone.
constexpr double crew_least_run_pass_seconds = 2e-3, crew_least_pass_seconds = 20e-3;
// The most memory the parts' values of a pass's sides may take.
constexpr size_t crew_most_part_bytes = size_t{1} << 30;

// The crew of forked workers that computes the derivative columns, each worker on its own copy
// of the program: kept for the passes of a run (run_iterations), else forked for one pass.
struct derivative_crew_state {
    forked_crew* crew = nullptr;
    void* block = nullptr;
    size_t bytes = 0;
    int max_variables = 0, max_rows = 0;
    column_pass_head* head = nullptr;
    variable_record* variables = nullptr;
    int32_t* rows = nullptr;
    int32_t* column_variables = nullptr;
    column_header* heads = nullptr;
    double* values = nullptr;
    double* normal = nullptr;    // the normal matrix A, variables x variables
    double* gradient = nullptr;  // g
    double* start = nullptr;     // x0
    trial_result* trials = nullptr;
    double* trial_steps = nullptr;  // max_trials x variables
    // a side evaluated in parts: its component values and failed marks as the parts leave
    // them (by component, 2 x operands a side), and the count of its parts done
    double* part_values = nullptr;
    uint8_t* part_failed = nullptr;
    uint32_t* parts_done = nullptr;
    bool parts_room = false;  // the block has room for them
    int pass_tasks = 0;       // the tasks of the pass under way
    // the partings of the chain into 2, 3 and 4 parts, found once for the passes of a run
    // (whose operands stay as they are)
    plan_parting partings[5];
    bool parting_known[5] = {};
    bool run = false;      // a run keeps the crew for its passes
    bool refused = false;  // the crew broke or a column printed: the run computes here
    // the trials after its first step that the last damping search took: the next search's
    // crew takes one more than these ahead at once (a trial it takes that the search does not
    // use costs the processors an evaluation)
    int trials_searched = max_trials;
} dcrew;

// A worker at the start of a pass: the variables and the active rows as the calling process
// has them, every variable set to its value and the lens updated. A pass of trials needs no
// update first: each trial sets every variable and updates the lens itself.
void crew_ready()
{
    const column_pass_head& h = *dcrew.head;
    std::copy_n(dcrew.variables, h.variables, variable_table);
    d.min_operand.assign(dcrew.rows, dcrew.rows + h.min_rows);
    d.con_operand.assign(dcrew.rows + h.min_rows, dcrew.rows + h.min_rows + h.con_rows);
    d.min_rows = h.min_rows;
    d.con_rows = h.con_rows;
    if (h.kind == crew_pass_kind::trials) return;
    std::vector<double> x(static_cast<size_t>(h.variables));
    for (int j = 0; j < h.variables; j++) x[static_cast<size_t>(j)] = variable_table[j].value;
    apply_values(x, nullptr);
}

// An evaluation shared in parts: each part's components walked in the worker that takes it
// and left in the block at the evaluation's slot (a side of a column, or a trial); the process
// that ends the slot's last part takes the other parts' values from there and walks and
// combines what follows the walk, on its lens as it stands. The part walks and leaves its
// values when `walk` (the lens could be brought to the slot's point, the same in every part);
// true for the process that ends the slot's last part, which then holds the whole
// evaluation's components and residuals.
bool walk_part_of_slot(size_t slot, int part, bool walk)
{
    const plan_parting& parting = dcrew.head->parting;
    const size_t components = 2 * static_cast<size_t>(dcrew.head->operands);
    double* values = dcrew.part_values + components * slot;
    uint8_t* failed = dcrew.part_failed + components * slot;
    if (walk) {
        plan_walk_part(parting, part);
        walk_operand_components();
        plan_walk_part(parting, plan_part::whole_chain);
        for (const int32_t j : plan_part_components(parting, part)) {
            values[j] = component_table[j].value;
            failed[j] = component_table[j].component_failed;
        }
    }
    // the part that ends last sees every other part's values
    const uint32_t done =
        std::atomic_ref<uint32_t>(dcrew.parts_done[slot]).fetch_add(1, std::memory_order_acq_rel) +
        1;
    if (done != static_cast<uint32_t>(parting.parts)) return false;
    if (!walk) return true;
    for (int q = 0; q < parting.parts; q++) {
        if (q == part) continue;
        for (const int32_t j : plan_part_components(parting, q)) {
            component_table[j].value = values[j];
            component_table[j].component_failed = failed[j];
        }
    }
    plan_walk_part(parting, plan_part::combinations);
    walk_operand_components();
    plan_walk_part(parting, plan_part::whole_chain);
    combine_operand_components();
    return true;
}

// Part `part` of a side: the lens at the side's point and the part's components walked; the
// process that ends the side's last part leaves every operand's residual in out. Whether the
// lens could take the step (the same in every part).
bool column_side_part(variable_record& v, double x0, double h, size_t side, int part, double* out)
{
    const bool ok = lens_with_change(v, x0, h);
    if (walk_part_of_slot(side, part, ok) && ok)
        for (int i = 0; i < dcrew.head->operands; i++) out[i] = operand_table[i].residual;
    return ok;
}

// Task i of a pass of columns: part i % parts of one side of column i / (2 parts) (x0 + h for
// an even side, x0 - h for an odd one), so that the sides of a column, and the parts of a side,
// may be computed at once in several workers. The side sets its variable from x0 and updates
// the whole lens, as the column here does for each side: the residuals are the same bytes as
// here.
uint8_t crew_column_side(int i)
{
    const int parts = dcrew.head->parting.parts;
    const size_t side = static_cast<size_t>(i / parts);
    const int part = i % parts;
    const size_t c = side / 2;
    const bool minus = side % 2 != 0;
    const size_t rows = static_cast<size_t>(dcrew.head->operands);
    double* out = dcrew.values + 2 * rows * c + (minus ? rows : 0);
    const columns_unheard unheard;
    const int j = dcrew.column_variables[c];
    variable_record& v = variable_table[j];
    column_header own{};
    const double x0 = column_start(j, own, dcrew.head->spot_sets != 0);
    const double h = minus ? -own.h : own.h;
    const bool ok = parts > 1 ? column_side_part(v, x0, h, side, part, out)
                              : residuals_with_change(v, x0, h, out, true);
    column_end(v, x0);
    // each side writes bytes of its own in the column's header, in its first part
    if (part == 0) {
        column_header& head = dcrew.heads[c];
        if (minus) {
            head.minus_ok = ok;
        } else {
            head.h = own.h;
            head.forward = own.forward;
            head.plus_ok = ok;
        }
    }
    return unheard.spoke() ? column_spoke : column_quiet;
}

uint8_t crew_task(int i);

void crew_stop()
{
    forked_crew_end(dcrew.crew);
    dcrew.crew = nullptr;
    shared_block_free(dcrew.block, dcrew.bytes);
    dcrew.block = nullptr;
}

// Forks the crew for passes of the present variables and operands; false when it cannot be.
bool crew_begin(int workers)
{
    dcrew.max_variables = d.n;
    dcrew.max_rows = oprmax;
    const size_t v = static_cast<size_t>(d.n), r = static_cast<size_t>(oprmax);
    const size_t t = max_trials;
    // (the parts' values of every side: the block's pages are taken only where written)
    const size_t slots = std::max<size_t>(2 * v, max_trials);
    const size_t part_cells = slots * 2 * r;
    dcrew.parts_room = part_cells * (sizeof(double) + 1) <= crew_most_part_bytes;
    const size_t pc = dcrew.parts_room ? part_cells : 0;
    const size_t offsets[] = {sizeof(column_pass_head),
                              v * sizeof(variable_record),
                              r * sizeof(int32_t),
                              v * sizeof(int32_t),
                              v * sizeof(column_header),
                              2 * v * r * sizeof(double),
                              v * v * sizeof(double),
                              v * sizeof(double),
                              v * sizeof(double),
                              t * sizeof(trial_result),
                              t * v * sizeof(double),
                              pc * sizeof(double),
                              pc,
                              slots * sizeof(uint32_t)};
    size_t at[std::size(offsets)] = {};
    size_t total = 0;
    for (size_t k = 0; k < std::size(offsets); k++) {
        at[k] = total;
        total += (offsets[k] + 63) / 64 * 64;
    }
    dcrew.bytes = total;
    dcrew.block = shared_block_alloc(total);
    if (!dcrew.block) return false;
    auto* p = static_cast<char*>(dcrew.block);
    dcrew.head = reinterpret_cast<column_pass_head*>(p + at[0]);
    dcrew.variables = reinterpret_cast<variable_record*>(p + at[1]);
    dcrew.rows = reinterpret_cast<int32_t*>(p + at[2]);
    dcrew.column_variables = reinterpret_cast<int32_t*>(p + at[3]);
    dcrew.heads = reinterpret_cast<column_header*>(p + at[4]);
    dcrew.values = reinterpret_cast<double*>(p + at[5]);
    dcrew.normal = reinterpret_cast<double*>(p + at[6]);
    dcrew.gradient = reinterpret_cast<double*>(p + at[7]);
    dcrew.start = reinterpret_cast<double*>(p + at[8]);
    dcrew.trials = reinterpret_cast<trial_result*>(p + at[9]);
    dcrew.trial_steps = reinterpret_cast<double*>(p + at[10]);
    dcrew.part_values = reinterpret_cast<double*>(p + at[11]);
    dcrew.part_failed = reinterpret_cast<uint8_t*>(p + at[12]);
    dcrew.parts_done = reinterpret_cast<uint32_t*>(p + at[13]);
    // (a pass's tasks: every part of each column's sides, or of each trial)
    dcrew.crew = forked_crew_start(workers, std::max(2 * d.n, max_trials) * plan_part::most,
                                   {crew_ready, crew_task});
    if (!dcrew.crew) crew_stop();
    return dcrew.crew != nullptr;
}

// The parting of the chain into up to `parts` parts (at most 4), found once for a run.
plan_parting run_parting(int parts)
{
    parts = std::clamp(parts, 1, 4);
    if (!dcrew.run) return plan_parting_for(parts);
    if (!dcrew.parting_known[parts]) {
        dcrew.partings[parts] = plan_parting_for(parts);
        dcrew.parting_known[parts] = true;
    }
    return dcrew.partings[parts];
}

// The parts to share each of `sides` sides in over `workers` workers: the fewest whose pass
// ends soonest, the parts taken in turn by the first worker free. Each part beyond the first
// costs about a twentieth of a side again (its lens update, its walk's set-up, its values
// carried to the side's last part), so that a pass is parted where its last round of whole
// sides would leave most workers idle (22 sides on 7 workers, or few variables on many), and
// four parts are enough to fill that round.
int side_parts_for(int sides, int workers)
{
    constexpr double part_cost = 0.05;
    const auto end = [&](int parts) {
        const int tasks = sides * parts;
        const int rounds = (tasks + workers - 1) / workers;
        return rounds * (1.0 / parts + (parts > 1 ? part_cost : 0.0));
    };
    int best = 1;
    for (int parts = 2; parts <= 4; parts++)
        if (end(parts) < 0.98 * end(best)) best = parts;
    return best;
}

// The columns computed by the crew while this process goes on: its lens stays as it stands,
// whatever a column does to a worker's (a solve that fails at a step is removed, with a
// message). Each side of a column is a task of its own, or each part of a side when the chain
// parts (so that the pass's last round is not one side alone); it sets its variable from x0 and
// updates the whole lens, so that it has the same values in whichever worker takes it and after
// whichever sides that worker took before: the matrix has the same bytes for any number of
// workers. A side keeps the residual of every operand, so that the pass needs not wait for the
// active rows, which the residuals of the lens as it stands tell. False (no pass begun) when
// the columns are to be computed one after the other here: one thread, no column, operands
// that must stay in this process, a pass too short to pay for the forks, no process forked or
// a worker that died.
bool crew_columns_begin(const std::vector<int>& columns, bool diffraction)
{
    const int n = static_cast<int>(columns.size());
    if (dcrew.refused || !columns_fork_safely(diffraction)) return false;
    // the sides' evaluations in parts when the chain can be parted and the block has room
    plan_parting parting;
    const bool partable = !dcrew.crew || dcrew.parts_room;
    if (partable && trace_thread_count() > 1)
        parting = run_parting(side_parts_for(2 * n, trace_thread_count()));
    const int tasks = 2 * n * parting.parts;
    const int threads = std::min(trace_thread_count(), tasks);
    if (threads < 2) return false;
    if (dcrew.crew && (d.n > dcrew.max_variables || oprmax > dcrew.max_rows)) crew_stop();
    // Forking the workers, and their first pass, which faults in their copies of the pages it
    // writes, cost a few milliseconds: a run's passes share that, a single pass pays it alone.
    const double least = dcrew.run ? crew_least_run_pass_seconds : crew_least_pass_seconds;
    if (!dcrew.crew && 2.0 * n * d.evaluation_seconds < least) return false;
    if (!dcrew.crew && !crew_begin(threads)) {
        dcrew.refused = dcrew.run;
        return false;
    }
    if (!dcrew.parts_room) parting = plan_parting{};
    const auto publish = [&] {
        *dcrew.head = {
            d.n, 0,   0,      n, crew_pass_kind::columns, oprmax, spot_set_components_present(),
            0.0, 0.0, parting};
        std::copy_n(variable_table, d.n, dcrew.variables);
        std::copy(columns.begin(), columns.end(), dcrew.column_variables);
        if (parting.parts > 1) std::fill_n(dcrew.parts_done, 2 * n, 0u);
    };
    dcrew.pass_tasks = 2 * n * parting.parts;
    if (!forked_crew_pass_begin(dcrew.crew, dcrew.pass_tasks, publish)) {
        crew_stop();
        dcrew.refused = dcrew.run;
        return false;
    }
    return true;
}

// Waits for the columns of the pass begun; false (nothing kept) when a worker died or a column
// printed: the columns are then computed one after the other here.
bool crew_columns_end(column_set& set, size_t count)
{
    bool whole = forked_crew_pass_end(dcrew.crew);
    for (int i = 0; i < dcrew.pass_tasks && whole; i++)
        whole = forked_crew_state(dcrew.crew, i) == column_quiet;
    if (!whole) {
        crew_stop();
        dcrew.refused = dcrew.run;
        return false;
    }
    // (a pass alone keeps its crew's memory until its columns are read)
    set.count = count;
    set.rows = static_cast<size_t>(oprmax);
    set.by_operand = true;
    set.heads = dcrew.heads;
    set.values = dcrew.values;
    return true;
}

// While one lives, the derivative passes keep one crew.
struct derivative_crew_run {
    derivative_crew_run()
    {
        dcrew.run = true;
        dcrew.refused = false;
        dcrew.trials_searched = max_trials;
        for (bool& known : dcrew.parting_known) known = false;
    }
    ~derivative_crew_run()
    {
        crew_stop();
        dcrew.run = false;
        dcrew.refused = false;
    }
    derivative_crew_run(const derivative_crew_run&) = delete;
    derivative_crew_run& operator=(const derivative_crew_run&) = delete;
};

// Rows [k0, k1) of the matrices from the columns' sides: each derivative is the central
// difference of its column (the diffraction components' one-sided one), the same bits whichever
// rows a thread takes. The first active operand, in the order of the columns and then the rows,
// whose side overflows: as (column, row), or none.
struct overflow_at {
    size_t column = SIZE_MAX;
    int row = 0;
    int operand = -1;
    bool before(const overflow_at& o) const
    {
        return column < o.column || (column == o.column && row < o.row);
    }
};

overflow_at assemble_row_range(const column_set& set, const std::vector<int>& columns,
                               bool diffraction, int k0, int k1)
{
    // A block of rows at a time, column by column: each column's two sides are read in order
    // and the block's rows stay in the first-level cache while their columns are written.
    constexpr int block = 128;
    int operands[block];
    size_t ats[block];
    double* outs[block];
    bool one_sided[block];
    overflow_at first;
    for (int b0 = k0; b0 < k1; b0 += block) {
        const int count = std::min(block, k1 - b0);
        for (int r = 0; r < count; r++) {
            const int k = b0 + r;
            const int operand = k < d.min_rows ? d.min_operand[static_cast<size_t>(k)]
                                               : d.con_operand[static_cast<size_t>(k - d.min_rows)];
            operands[r] = operand;
            ats[r] = set.at(k, operand);
            outs[r] = k < d.min_rows ? d.J[k] : d.C[k - d.min_rows];
            one_sided[r] = diffraction && has_diffraction_component(operand);
        }
        for (size_t c = 0; c < columns.size(); c++) {
            const column_header& head = set.heads[c];
            const int j = columns[c];
            if (!head.ok()) {
                for (int r = 0; r < count; r++) outs[r][j] = 0.0;
                continue;
            }
            const double* plus = set.plus(c);
            const double* minus = set.minus(c);
            const double two_h = 2.0 * head.h;
            for (int r = 0; r < count; r++) {
                const double p = plus[ats[r]], m = minus[ats[r]];
                if ((overflows(p) || overflows(m)) && c < first.column)
                    first = {c, b0 + r, operands[r]};
                double derivative = (p - m) / two_h;
                // The diffraction components hold their value at x0 + deriv_step, the same
                // step as h with the sign of the item's rule: their operands take the
                // one-sided difference from the nominal residual on that side.
                if (one_sided[r]) {
                    const double r0 = operand_table[operands[r]].previous_residual;
                    derivative = head.forward ? (p - r0) / head.h : (r0 - m) / head.h;
                }
                outs[r][j] = derivative;
            }
        }
    }
    return first;
}

// The matrices J and C from the columns' sides, the rows shared over the trace threads when
// there are many (each row is written by one thread alone).
void assemble_rows(const column_set& set, const std::vector<int>& columns, bool diffraction,
                   int rows)
{
    constexpr int rows_per_thread = 2048;
    const int threads = std::clamp(rows / rows_per_thread, 1, trace_thread_count());
    std::vector<overflow_at> found(static_cast<size_t>(threads));
    parallel_for(threads, threads, [&](int t) {
        const int k0 = static_cast<int>(static_cast<int64_t>(rows) * t / threads);
        const int k1 = static_cast<int>(static_cast<int64_t>(rows) * (t + 1) / threads);
        found[static_cast<size_t>(t)] = assemble_row_range(set, columns, diffraction, k0, k1);
    });
    overflow_at first;
    for (const overflow_at& f : found)
        if (f.operand >= 0 && f.before(first)) first = f;
    if (first.operand >= 0 && d.overflowing_operand < 0) d.overflowing_operand = first.operand;
}

// Derivatives by central differences over the variable's increment: a one-sided difference
// is off by half the increment times the second derivative, which near an optimum is as
// large as the gradient itself and moves the point where the iterations settle by about one
// increment; the central difference leaves an error of the order of the increment squared.
int compute_derivatives()
{
    bool diffraction = false;
    for (int i = 0; i < oprmax && !diffraction; i++) diffraction = has_diffraction_component(i);
    std::vector<int> columns;
    for (int j = variable_chain_head; j >= 0; j = variable_table[j].chain_next)
        columns.push_back(j);
    // the crew computes the columns while this process evaluates the lens as it stands
    const bool crew = crew_columns_begin(columns, diffraction);
    // the residuals of the lens as it stands, unless the last evaluation gave them already
    if (!d.residuals_current) {
        const int threads = trace_thread_setting();
        if (crew) set_trace_thread_count(1);  // the workers hold the other processors
        for (int j = 0; j < 2 * oprmax; j++)
            if (component_table[j].kind != component_kind::number) component_table[j].value = 0.0;
        eval_spot_set_components(-1, 0);
        eval_operand_components();
        if (crew) set_trace_thread_count(threads);
    }
    d.residuals_current = false;
    d.min_rows = d.con_rows = d.inactive_constraints = 0;
    d.min_operand.clear();
    d.con_operand.clear();
    d.w.clear();
    d.res.clear();
    d.rhs.clear();
    d.overflowing_operand = -1;
    const double opct = conditions().opct;
    for (int i = 0; i < oprmax; i++) {
        operand_record& o = operand_table[i];
        o.previous_residual = o.residual;
        const double w = operand_weight(i);
        o.active = w != 0.0;
        if (!o.active) continue;
        if (overflows(o.residual) && d.overflowing_operand < 0) d.overflowing_operand = i;
        if (o.mode == 1) {
            const int op = component_table[2 * i + 1].op;
            if ((op == component_operator::less || op == component_operator::greater) &&
                std::fabs(o.residual) < opct) {
                d.inactive_constraints++;
                o.active = 0;
                continue;
            }
            d.con_operand.push_back(i);
            d.rhs.push_back(-o.residual);
        } else {
            d.min_operand.push_back(i);
            d.w.push_back(w);
            d.res.push_back(-o.residual);
        }
    }
    d.min_rows = static_cast<int>(d.min_operand.size());
    d.con_rows = static_cast<int>(d.con_operand.size());
    d.J.resize(d.min_rows, d.n);
    d.C.resize(d.con_rows, d.n);
    d.scales.assign(static_cast<size_t>(d.n), 1.0);
    for (int j : columns) d.scales[static_cast<size_t>(j)] = scale_of(variable_table[j]);
    const int rows = d.min_rows + d.con_rows;
    column_set set;
    if (!crew || !crew_columns_end(set, columns.size())) {
        set.own(columns.size(), static_cast<size_t>(rows));
        for (size_t c = 0; c < set.count; c++)
            derivative_column(columns[c], diffraction, set.heads[c], set.plus(c), set.minus(c));
    }
    assemble_rows(set, columns, diffraction, rows);
    if (!dcrew.run) crew_stop();
    config_select(1, nullptr);
    lens.wav = 0;
    return update_lens();
}

void form_normal_equations()
{
    if (bounds_present) {
        bounds_violated = 0;
        for (int j = 0; j < d.n; j++) variable_bound_check(variable_table[j]);
        config_select(1, nullptr);
    }
    const double opbw = conditions().opbw;
    const bool penalty = bounds_present && bounds_violated && opbw > 0.0;
    if (!penalty && d.min_rows == 0) {
        d.normal_valid = false;
        return;
    }
    d.A.resize(d.n, d.n);
    d.g.assign(static_cast<size_t>(d.n), 0.0);
    // One pass over the rows, each sum still taken in row order (the same bits as a pass over
    // the rows for each sum, which reads the whole matrix once per pair of variables). Many rows
    // share the sums over the trace threads, each thread the sums of a band of columns j (and
    // their pairs i <= j), so that every sum is still taken by one thread in row order.
    const size_t n = static_cast<size_t>(d.n);
    std::vector<double> pairs(n * (n + 1) / 2, 0.0);
    // (each band's sums in memory of its own while it runs: sums of two bands side by side in
    // one cache line would pass the line between the threads at every row)
    const auto band = [&](size_t j0, size_t j1) {
        const size_t first = j0 * (j0 + 1) / 2, last = j1 * (j1 + 1) / 2;
        std::vector<double> own(last - first, 0.0), g(j1 - j0, 0.0);
        for (int r = 0; r < d.min_rows; r++) {
            const double* row = d.J[r];
            const double w = d.w[r], wr = d.res[r];
            double* a = own.data();
            for (size_t j = j0; j < j1; j++) {
                g[j - j0] += row[j] * w * wr;
                for (size_t i = 0; i <= j; i++) *a++ += row[i] * row[j] * w;
            }
        }
        std::copy(own.begin(), own.end(), pairs.begin() + static_cast<std::ptrdiff_t>(first));
        std::copy(g.begin(), g.end(), d.g.begin() + static_cast<std::ptrdiff_t>(j0));
    };
    constexpr size_t products_per_thread = 100000;
    const size_t products = static_cast<size_t>(d.min_rows) * pairs.size();
    const int threads = static_cast<int>(
        std::clamp<size_t>(products / products_per_thread, 1,
                           static_cast<size_t>(std::min(trace_thread_count(), d.n))));
    // band t ends at the first column whose pairs, with those before it, reach t / threads of
    // them all (bands may be empty, never reversed)
    const size_t bands = static_cast<size_t>(threads);
    std::vector<size_t> ends(bands + 1, n);
    ends[0] = 0;
    for (size_t t = 1, j = 0; t < bands; t++) {
        while (j < n && (j + 1) * (j + 2) / 2 * bands < t * pairs.size()) j++;
        ends[t] = std::min(j + 1, n);
    }
    parallel_for(threads, threads, [&](int t) {
        band(ends[static_cast<size_t>(t)], ends[static_cast<size_t>(t) + 1]);
    });
    const double* a = pairs.data();
    for (int j = 0; j < d.n; j++) {
        for (int i = 0; i <= j; i++) d.A[i][j] = d.A[j][i] = *a++;
        if (penalty && variable_table[j].bound_state == -1) {
            d.A[j][j] += opbw;
            d.g[j] += opbw * variable_table[j].violation;
        }
    }
    d.normal_valid = true;
}

void damp_diagonal()
{
    d.B.resize(d.n, d.n);
    std::copy(d.A.data.begin(), d.A.data.end(), d.B.data.begin());
    for (int j = 0; j < d.n; j++) {
        const double b =
            (1.0 + conditions().opdf * std::fabs(variable_table[j].damping_weight)) * d.A[j][j];
        d.B[j][j] = std::max(b, 1e-12);
    }
}

int decomposition_result(int r) { return r == -1 ? msg_no_memory : r != 0 ? msg_step_singular : 0; }

// The constraint-only solve: the smallest scaled step that meets the linearised constraints.
int constraint_solve(int method, const std::vector<double>& rhs, std::vector<double>& dx)
{
    const int c = d.con_rows;
    if (c == 0) {
        if (d.inactive_constraints == 0) return msg_no_active_constraint;
        show_error(msg_only_satisfied_inequalities);
        dx.assign(static_cast<size_t>(d.n), 0.0);
        return 0;
    }
    if (c > d.n) return msg_too_many_constraints;
    dx.assign(static_cast<size_t>(d.n), 0.0);
    if (method == 1) {
        matrix D;
        D.resize(c, c);
        for (int a = 0; a < c; a++)
            for (int b = 0; b < c; b++) {
                double s = 0.0;
                for (int j = 0; j < d.n; j++) s += d.C[a][j] * d.scales[j] * d.C[b][j];
                D[a][b] = s;
            }
        const int r = decomposition_result(lu_decompose(D.rows_ptr(), c, 1));
        if (r != 0) return r;
        std::vector<double> lambda(static_cast<size_t>(c));
        std::vector<double> b(rhs);
        lu_solve(b.data(), lambda.data());
        for (int j = 0; j < d.n; j++) {
            double s = 0.0;
            for (int a = 0; a < c; a++) s += d.C[a][j] * lambda[a];
            dx[j] = d.scales[j] * s;
        }
    } else {
        matrix M;
        M.resize(std::max(c, d.n), d.n);
        for (int a = 0; a < c; a++)
            for (int j = 0; j < d.n; j++) M[a][j] = d.C[a][j] * d.scales[j];
        const int r = decomposition_result(svd_decompose(M.rows_ptr(), c, d.n, 1));
        if (r != 0) return r;
        std::vector<double> y(static_cast<size_t>(d.n));
        std::vector<double> b(rhs);
        d.svd_threshold = svd_solve(d.svd_threshold, b.data(), y.data());
        for (int j = 0; j < d.n; j++) dx[j] = d.scales[j] * y[j];
    }
    return 0;
}

int solve(std::vector<double>& dx)
{
    dx.assign(static_cast<size_t>(d.n), 0.0);
    if (d.con_rows == 0) {
        if (!d.normal_valid) return msg_step_singular;
        damp_diagonal();
        int r = lu_decompose(d.B.rows_ptr(), d.n, 1);
        if (r == 1) {
            damp_diagonal();
            r = svd_decompose(d.B.rows_ptr(), d.n, d.n, 1);
            if (r != 0) return decomposition_result(r);
            svd_solve(0.0, d.g.data(), dx.data());
            return 0;
        }
        if (r != 0) return decomposition_result(r);
        lu_solve(d.g.data(), dx.data());
        return 0;
    }
    if (!d.normal_valid) {
        d.svd_threshold = 0.0;
        const int r = constraint_solve(1, d.rhs, dx);
        if (r != msg_step_singular) return r;
        return constraint_solve(2, d.rhs, dx);
    }
    const int c = d.con_rows, n = d.n;
    if (c > n) return msg_step_singular;
    damp_diagonal();
    int r = decomposition_result(lu_decompose(d.B.rows_ptr(), n, 1));
    if (r != 0) return r;
    matrix Binv;
    Binv.resize(n, n);
    lu_inverse(Binv.rows_ptr());
    // D = C Binv C^T, t = rhs - C Binv g
    matrix CB;
    CB.resize(c, n);
    for (int a = 0; a < c; a++)
        for (int j = 0; j < n; j++) {
            double s = 0.0;
            for (int k = 0; k < n; k++) s += d.C[a][k] * Binv[k][j];
            CB[a][j] = s;
        }
    matrix D;
    D.resize(c, c);
    std::vector<double> t(static_cast<size_t>(c));
    for (int a = 0; a < c; a++) {
        for (int b = 0; b < c; b++) {
            double s = 0.0;
            for (int k = 0; k < n; k++) s += CB[a][k] * d.C[b][k];
            D[a][b] = s;
        }
        double s = 0.0;
        for (int k = 0; k < n; k++) s += CB[a][k] * d.g[k];
        t[a] = d.rhs[a] - s;
    }
    r = decomposition_result(lu_decompose(D.rows_ptr(), c, 1));
    if (r != 0) return r;
    std::vector<double> lambda(static_cast<size_t>(c));
    lu_solve(t.data(), lambda.data());
    std::vector<double> rhs(d.g);
    for (int k = 0; k < n; k++)
        for (int a = 0; a < c; a++) rhs[k] += d.C[a][k] * lambda[a];
    for (int j = 0; j < n; j++) {
        double s = 0.0;
        for (int k = 0; k < n; k++) s += Binv[j][k] * rhs[k];
        dx[j] = s;
    }
    return 0;
}

bool escape_requested()
{
    // a compensation inside a tolerancing run is not the user's iteration to stop
    return !compensation_nominal_components() && iteration_stop_requested();
}

void print_row(int iteration, double damping)
{
    print_int(iteration);
    echo_double(damping);
    echo_double(reported(error_state.min_error_sum));
    echo_double_end(reported(error_state.con_error_sum));
}

// The constraints are met to first order by the step, and are off after it by its square
// times their curvature; weighted by opbw in the merit, that error outweighs the decrease of
// the minimised operands for all but the shortest steps, and the damping search then settles
// on tiny steps. The trial point is therefore brought back onto the constraints by the
// smallest scaled changes that meet them again with the derivatives of the step (the
// residuals are those of the trial point), repeated while each lowers the constraint error;
// a change that does not is taken back.
int correct_constraints()
{
    constexpr int corrections = 4;
    if (d.con_rows == 0) return 0;
    std::vector<double> rhs(static_cast<size_t>(d.con_rows)), correction;
    for (int pass = 0; pass < corrections; pass++) {
        if (!(error_state.con_error_sum > 0.0)) return 0;
        for (int k = 0; k < d.con_rows; k++)
            rhs[static_cast<size_t>(k)] =
                -operand_table[d.con_operand[static_cast<size_t>(k)]].residual;
        if (constraint_solve(1, rhs, correction) != 0) return 0;
        const std::vector<double> step = d.dx;
        const double before = error_state.con_error_sum;
        for (int j = 0; j < d.n; j++) d.dx[j] += correction[j];
        int r = apply_values(d.x0, &d.dx);
        if (r == 0) r = evaluate();
        if (r == 0 && error_state.con_error_sum < before) continue;
        d.dx = step;
        r = apply_values(d.x0, &d.dx);
        if (r == 0) r = evaluate();
        return r;
    }
    return 0;
}

int damped_step(int print)
{
    int r = solve(d.dx);
    if (r != 0) return r;
    r = apply_values(d.x0, &d.dx);
    if (r == 0) r = evaluate();
    if (r == 0) r = correct_constraints();
    if (r != 0) {
        // a step the lens cannot take leaves the lens at the start of the step
        apply_values(d.x0, nullptr);
        return r;
    }
    if (print == 2) {
        print_formatted("   ");
        echo_double(conditions().opdf);
        echo_double(reported(error_state.min_error_sum));
        echo_double_end(reported(error_state.con_error_sum));
    }
    return escape_requested() ? result_silent_abort : 0;
}

int constraint_step(int print)
{
    const double e0 = error_state.con_error_sum;
    save_values(d.x0);
    d.svd_threshold = 0.0;
    int method = 1;
    int r = constraint_solve(method, d.rhs, d.dx);
    if (r == msg_step_singular) r = constraint_solve(method = 2, d.rhs, d.dx);
    if (r != 0) return r;
    r = apply_values(d.x0, &d.dx);
    if (r == 0) r = evaluate();
    if (r != 0) {
        apply_values(d.x0, nullptr);
        return r;
    }
    if (error_state.con_error_sum <= 100.0 * e0) return 0;
    while (true) {
        if (print == 2) {
            print_message(msg_trial, 0);
            echo_double(reported(error_state.min_error_sum));
            echo_double_end(reported(error_state.con_error_sum));
        }
        d.kept = d.dx;
        const double e1 = error_state.con_error_sum, t1 = d.svd_threshold;
        method = 2;
        r = constraint_solve(method, d.rhs, d.dx);
        if (r != 0) break;
        r = apply_values(d.x0, &d.dx);
        if (r == 0) r = evaluate();
        if (r != 0) break;
        if (!(error_state.con_error_sum <= e1 && d.svd_threshold != t1)) break;
    }
    r = apply_values(d.x0, &d.kept);
    if (r == 0) r = evaluate();
    if (r != 0) apply_values(d.x0, nullptr);
    return r;
}

int constraint_not_met(bool current = false);

// A step after which an operand cannot be evaluated (a ray that misses a surface, a spot
// that is lost) is taken again from its start with ten times the damping, as the adaptive
// search does with a step that raises the error, up to the damping 10000. When none of them
// can be evaluated either, the lens returns to the start of the step and the run stops
// naming the operand. The damping of the step that stood in *used; the conditions keep the
// damping they had.
int retreat_unevaluated_step(int print, double* used)
{
    opt_conditions_record& o = conditions();
    const double d0 = o.opdf;
    *used = d0;
    int failing = first_unevaluated_operand();
    double damping = d0 > 0.0 ? d0 : 1e-3;
    int r = 0;
    while (failing >= 0 && damping <= 10000.0 && r == 0) {
        damping *= 10.0;
        o.opdf = damping;
        r = damped_step(print);
        if (r == 0) failing = first_unevaluated_operand();
    }
    o.opdf = d0;
    if (r != 0) return r;
    if (failing < 0) {
        *used = damping > d0 ? damping : d0;
        return 0;
    }
    apply_values(d.x0, nullptr);
    evaluate();
    return fail(msg_operand_overflows, failing + 1);
}

// The end of a run on a failed step: after Esc the lens returns to the start of the step.
// A singular system with constraints active is, away from a degenerate start, a constraint
// that cannot be met: the lens returns to the start of the iteration and the run names it.
int step_failed(int r)
{
    if (r == result_silent_abort) apply_values(d.x0, nullptr);
    if (r == msg_step_singular && d.con_rows > 0) {
        apply_values(d.x0, nullptr);
        if (const int c = constraint_not_met(); c != 0) return c;
    }
    return r;
}

double merit() { return error_state.min_error_sum + conditions().opbw * error_state.con_error_sum; }

// The merit fell from base to now (false when either is not a number).
bool lowered(double base, double now) { return base - now >= tiny; }

// The derivatives of the iteration can serve a step: no operand overflows at the lens or at
// the points of its derivatives, every variable changes some active operand and every
// active constraint that is not met depends on some variable. Otherwise
// the run stops with a message naming the operand or the variable; the lens is then at the
// start of the iteration, the best point so far.
int check_derivatives()
{
    if (d.overflowing_operand >= 0) {
        return fail(msg_operand_overflows, d.overflowing_operand + 1);
    }
    // (a variable may act through an inequality constraint that is satisfied for now)
    for (int j = 0; j < d.n && d.inactive_constraints == 0; j++) {
        bool moves = false;
        for (int k = 0; k < d.min_rows && !moves; k++) moves = d.J[k][j] != 0.0;
        for (int k = 0; k < d.con_rows && !moves; k++) moves = d.C[k][j] != 0.0;
        if (!moves) {
            return fail(msg_variable_without_effect, j + 1);
        }
    }
    // a constraint that no variable changes cannot be met unless it is already
    for (int k = 0; k < d.con_rows; k++) {
        bool moves = false;
        for (int j = 0; j < d.n && !moves; j++) moves = d.C[k][j] != 0.0;
        const int i = d.con_operand[static_cast<size_t>(k)];
        if (!moves && !(std::fabs(operand_table[i].previous_residual) <= conditions().opct)) {
            return fail(msg_constraint_not_met, i + 1);
        }
    }
    return 0;
}

// When a constraint is still off by more than the constraint tolerance while no step lowers
// the error any more, the run stops naming the constraint farthest from its value; the
// residuals are those of the lens as it stands (current) or of the start of the iteration.
int constraint_not_met(bool current)
{
    int worst = -1;
    double largest = conditions().opct;
    for (int i : d.con_operand) {
        const operand_record& o = operand_table[i];
        const double r = std::fabs(current ? o.residual : o.previous_residual);
        if (!(r <= largest)) {
            largest = r;
            worst = i;
        }
    }
    if (worst < 0) return 0;
    return fail(msg_constraint_not_met, worst + 1);
}

// A point of the iterations: which constraint operands it meets (each within opct) and its
// error. A point that meets every constraint is better than one that does not, whatever the
// errors; between two points alike in that, the lower error is better.
struct point_rank {
    std::vector<bool> met;  // by operand; true for the operands that are no constraints
    bool all_met = true;
    double error = 0.0;
};

point_rank rank_point(double error)
{
    point_rank p;
    p.error = error;
    p.met.assign(static_cast<size_t>(oprmax), true);
    const double opct = conditions().opct;
    for (int i = 0; i < oprmax; i++) {
        const operand_record& o = operand_table[i];
        if (o.mode != 1 || operand_weight(i) == 0.0) continue;
        const bool met = std::fabs(o.residual) <= opct;
        p.met[static_cast<size_t>(i)] = met;
        p.all_met = p.all_met && met;
    }
    return p;
}

bool better(const point_rank& a, const point_rank& b)
{
    if (a.all_met != b.all_met) return a.all_met;
    return lowered(b.error, a.error);
}

// The point `from` meets a constraint that the point `to` does not.
bool gives_up_a_constraint(const point_rank& to, const point_rank& from)
{
    for (size_t i = 0; i < from.met.size() && i < to.met.size(); i++)
        if (from.met[i] && !to.met[i]) return true;
    return false;
}

// ---- Trial steps taken ahead by the crew ----
// The adaptive search takes the step of the first damping and, while the error falls, one of
// the damping times opdm after another, until one raises it: each trial is a solve of the same
// normal equations and one evaluation, whatever the trials before it gave. So while this process
// takes the first, the crew's workers take the next ones ahead, each on its own copy of the
// lens; the search then walks them in order as it would have taken them, each trial with the
// same values, and takes here only a trial the crew did not. The lens ends where the search
// leaves it; when that is the first trial's point, whose evaluation this process holds, the
// next derivatives take its residuals rather than evaluate it again.

// The trials a worker takes ahead: trial i (from 0) has the damping factor^(i + 1) times the
// damping given, as the search computes it; in a pass that begins with the search's first step,
// that step is trial 0, with the damping given. Task i is part i % parts of trial i / parts.
uint8_t crew_trial(int i)
{
    const column_pass_head& h = *dcrew.head;
    const int parts = h.parting.parts;
    const int trial = i / parts, part = i % parts;
    const int n = h.variables;
    const size_t cells = static_cast<size_t>(n) * static_cast<size_t>(n);
    d.A.resize(n, n);
    std::copy_n(dcrew.normal, cells, d.A.data.begin());
    d.g.assign(dcrew.gradient, dcrew.gradient + n);
    d.x0.assign(dcrew.start, dcrew.start + n);
    d.normal_valid = true;
    double damping = h.damping;
    for (int k = 0; k < trial + 1 - h.first_step; k++)
        damping = std::max(h.factor * damping, 1e-12);
    conditions().opdf = damping;
    const columns_unheard unheard;
    int r = solve(d.dx);
    if (r == 0) r = apply_values(d.x0, &d.dx);
    bool ended = true;  // this process ended the trial (its last part)
    if (parts == 1) {
        if (r == 0) r = evaluate();
    } else {
        if (r == 0) r = error_function_start(0);
        ended = walk_part_of_slot(static_cast<size_t>(trial), part, r == 0);
        if (ended && r == 0) error_function_sums();
    }
    if (ended) {
        dcrew.trials[trial] = {r, error_state};
        std::copy_n(d.dx.data(), n,
                    dcrew.trial_steps + static_cast<size_t>(trial) * dcrew.max_variables);
    }
    return unheard.spoke() ? column_spoke : column_quiet;
}

uint8_t crew_task(int i)
{
    return dcrew.head->kind == crew_pass_kind::trials ? crew_trial(i) : crew_column_side(i);
}

// The trials under way in the crew, and which of them can stand for the search's own: the
// crew's trial k is the search's trial first + k, or first + k - 1 after the search's first step
// (its trial 0) when the crew takes that too.
struct trials_ahead {
    int first = 0, count = 0;
    bool first_step = false;
    int parts = 1;  // the parts each trial's evaluation is shared in
    bool under_way = false;
    int threads = 0;  // the trace thread setting while the crew takes them
    bool usable[max_trials] = {};
    int searched() const { return count - (first_step ? 1 : 0); }  // the search's trials
};

// Starts the crew on the trials after the one this process takes now with `damping` (the
// search's trial first - 1, or its first step for first 0) when the search can take them from
// it: an unconstrained step without bounds, no line printed per trial, a crew that computes;
// `wanted` of them at most, and no more than the workers less one. With first_step the crew may
// take the first step as well (the search's trial 0, with `damping`), when there are workers
// enough to share each trial in two parts or more: this process then waits for them.
void begin_trials_ahead(trials_ahead& t, int print, double damping, int first, int wanted,
                        bool first_step = false)
{
    t.first = first;
    t.count = 0;
    t.first_step = false;
    t.parts = 1;
    if (!dcrew.crew || dcrew.refused || d.con_rows != 0 || bounds_present || print == 2 ||
        !d.normal_valid)
        return;
    const int workers = forked_crew_workers(dcrew.crew);
    if (workers < 2) return;
    // this process takes its trial meanwhile, on one processor as each worker does
    t.count = std::min({workers - 1, max_trials, std::max(wanted, 1)});
    plan_parting parting;
    if (first_step && dcrew.parts_room) {
        const int trials = std::min(std::max(wanted, 1), max_trials - 1) + 1;
        if (workers / trials >= 2) parting = run_parting(workers / trials);
        if (parting.parts >= 2) {
            t.first_step = true;
            t.count = trials;
            t.parts = parting.parts;
        }
    }
    for (bool& u : t.usable) u = false;
    const auto publish = [&] {
        *dcrew.head = {d.n,
                       d.min_rows,
                       0,
                       0,
                       crew_pass_kind::trials,
                       oprmax,
                       spot_set_components_present(),
                       damping,
                       conditions().opdm,
                       parting,
                       t.first_step ? 1 : 0};
        std::copy_n(variable_table, d.n, dcrew.variables);
        std::copy(d.min_operand.begin(), d.min_operand.end(), dcrew.rows);
        const size_t cells = static_cast<size_t>(d.n) * static_cast<size_t>(d.n);
        std::copy_n(d.A.data.begin(), cells, dcrew.normal);
        std::copy_n(d.g.begin(), d.n, dcrew.gradient);
        std::copy_n(d.x0.begin(), d.n, dcrew.start);
        if (parting.parts > 1) std::fill_n(dcrew.parts_done, t.count, 0u);
    };
    dcrew.pass_tasks = t.count * t.parts;
    t.under_way = forked_crew_pass_begin(dcrew.crew, dcrew.pass_tasks, publish);
    if (!t.under_way) {
        t.first_step = false;
        return;
    }
    t.threads = trace_thread_setting();
    set_trace_thread_count(1);
}

// Waits for the trials and marks those that stand for the search's own: taken whole, quietly.
// A trial that printed, failed or was lost leaves the crew's copies in doubt (a failing solve
// is removed from the lens it failed in): the run goes on without the crew.
void end_trials_ahead(trials_ahead& t)
{
    if (!t.under_way) return;
    t.under_way = false;
    set_trace_thread_count(t.threads);
    bool sound = forked_crew_pass_end(dcrew.crew);
    for (int i = 0; i < dcrew.pass_tasks && sound; i++)
        sound = forked_crew_state(dcrew.crew, i) == column_quiet;
    for (int i = 0; i < t.count && sound; i++) {
        t.usable[i] = dcrew.trials[i].result == 0;
        sound = t.usable[i];
    }
    if (!sound) {
        for (bool& u : t.usable) u = false;
        crew_stop();
        dcrew.refused = dcrew.run;
    }
}

// Trial i of the search taken from the crew: its step and the sums of its evaluation, counted as
// an evaluation. False when the crew did not take it.
bool take_trial_ahead(const trials_ahead& t, int trial)
{
    const int i = trial - t.first + (t.first_step ? 1 : 0);
    if (i < 0 || i >= t.count || !t.usable[i]) return false;
    d.dx.assign(dcrew.trial_steps + static_cast<size_t>(i) * dcrew.max_variables,
                dcrew.trial_steps + static_cast<size_t>(i) * dcrew.max_variables + d.n);
    const int count = error_state.eval_count;
    error_state = dcrew.trials[i].sums;
    error_state.eval_count = count + 1;
    return true;
}

// The search's first step, taken by the crew (begin_trials_ahead with first_step): this
// process solves for the step and brings its lens there meanwhile, and takes the sums of the
// step's evaluation from the crew, counted as an evaluation. A step the crew did not take whole
// is taken here.
int first_step_with_crew(trials_ahead& ahead, int print)
{
    int r = solve(d.dx);
    if (r == 0) r = apply_values(d.x0, &d.dx);
    end_trials_ahead(ahead);
    if (r != 0 || !ahead.usable[0]) return damped_step(print);
    const int count = error_state.eval_count;
    error_state = dcrew.trials[0].sums;
    error_state.eval_count = count + 1;
    return escape_requested() ? result_silent_abort : 0;
}

int adaptive_iterate(bool report, int& iteration, int n, int print)
{
    opt_conditions_record& o = conditions();
    double e = merit();
    double e_prev = reported(e);
    bool slow = false, stop = false;
    while (iteration <= n && !stop) {
        const double d0 = o.opdf;
        double e_base = e;
        error_function_state kept_sums = error_state;
        int r = compute_derivatives();
        if (r == 0) r = check_derivatives();
        if (r != 0) return r;
        if (iteration == 1 && o.opvd)
            for (int j = 0; j < d.n; j++) {
                variable_record& v = variable_table[j];
                if (v.damping_weight <= 0.0) continue;
                double s = 0.0;
                for (int k = 0; k < d.min_rows; k++) s += d.J[k][j] * d.J[k][j];
                v.damping_weight = std::sqrt(s);
            }
        form_normal_equations();
        save_values(d.x0);
        double damping = d0;
        trials_ahead ahead;
        begin_trials_ahead(ahead, print, damping, 0, dcrew.trials_searched + 1, true);
        // this process holds the evaluation of the first step when it took the step itself
        const bool first_step_here = !ahead.first_step;
        if (ahead.first_step) {
            r = first_step_with_crew(ahead, print);
        } else {
            r = damped_step(print);
            end_trials_ahead(ahead);
        }
        if (r != 0) return step_failed(r);
        e = merit();
        bool reverted = false;
        dcrew.trials_searched = 0;
        if (!lowered(e_base, e)) {
            while (!lowered(e_base, e) && damping <= 10000.0) {
                damping *= 10.0;
                o.opdf = damping;
                r = damped_step(print);
                if (r != 0) return step_failed(r);
                e = merit();
            }
            if (!lowered(e_base, e)) {
                apply_values(d.x0, nullptr);
                error_state = kept_sums;
                damping = d0;
                e = e_base;
                reverted = true;
            }
        } else {
            // the last point of the search (by number, 0 the first trial's) this process
            // evaluated, and whether the lens stands at the point of the last trial
            int evaluated = first_step_here ? 0 : -1;
            bool at_last = true, settled = false;
            for (int trial = 0; trial < 99; trial++) {
                dcrew.trials_searched = trial + 1;
                d.kept = d.dx;
                kept_sums = error_state;
                e_base = e;
                const double good = damping;
                damping = std::max(o.opdm * damping, 1e-12);
                o.opdf = damping;
                at_last = !take_trial_ahead(ahead, trial);
                if (!at_last) {
                    if (escape_requested()) return step_failed(result_silent_abort);
                } else {
                    // A search that went past every trial the crew took is a long one (the
                    // damping falls step by step): the crew takes the next ones ahead again.
                    if (ahead.count > 0 && trial == ahead.first + ahead.searched())
                        begin_trials_ahead(ahead, print, damping, trial + 1, max_trials);
                    r = damped_step(print);
                    end_trials_ahead(ahead);
                    if (r != 0) return step_failed(r);
                    evaluated = trial + 1;
                }
                e = merit();
                if (!lowered(e_base, e)) {
                    // the lens stands at the kept point when this process evaluated it last
                    // (the trial that did not lower the error was the crew's)
                    if (trial != evaluated) apply_values(d.x0, &d.kept);
                    d.dx = d.kept;
                    error_state = kept_sums;
                    damping = good;
                    e = e_base;
                    d.residuals_current = trial == evaluated;
                    settled = true;
                    break;
                }
            }
            // the search ended on a trial the crew took: the lens is brought there
            if (!settled && !at_last) {
                const int count = error_state.eval_count;
                apply_values(d.x0, &d.dx);
                evaluate();
                error_state.eval_count = count;
            }
        }
        o.opdf = damping;
        const double e_now = reported(e);
        const double pct = e_prev > 0.0 ? 100.0 * (e_prev - e_now) / e_prev : 0.0;
        if (report) {
            print_int(iteration);
            echo_double(damping);
            echo_double(reported(error_state.min_error_sum));
            echo_double(reported(error_state.con_error_sum));
            echo_double_end(pct);
        }
        if (pct < o.opst) {
            if (slow) stop = true;
            slow = true;
        } else {
            slow = false;
        }
        e_prev = e_now;
        iteration++;
        if (reverted || stop) {
            r = constraint_not_met();
            if (r != 0) return r;
        }
    }
    return 0;
}

void fill_condition_defaults()
{
    opt_conditions_record& o = conditions();
    if (o.opdf == 0.0) o.opdf = 0.001;
    if (o.opds == 0.0) o.opds = 1e-8;
    if (o.opdm == 0.0) o.opdm = 0.6158;
    if (o.opst == 0.0) o.opst = 0.01;
}

int run_start()
{
    if (!variable_table || variable_last < 0) return msg_no_variables;
    if (!component_table || oprmax == 0) return msg_no_operands;
    if (!lens.opt_conditions) return msg_no_conditions;
    if (dls_alloc_work() != 0) return msg_no_memory;
    flag_clear(flag::spot_diagram_valid);
    flag_clear(flag::reference_ray_valid);
    fill_condition_defaults();
    d.n = variable_last + 1;
    d.residuals_current = false;
    if (variable_chain_head < 0) opt_sort_variables();
    return 0;
}

// The iterations after the heading: row 0, then the loop of the mode.
int run_iterations(int mode, int n, int print, bool report)
{
    const derivative_crew_run crew;
    opt_conditions_record& o = conditions();
    dls_completed = 0;
    if (mode == dls_mode::adaptive) o.opdf = o.opds;
    int r = evaluate();
    if (r != 0) return r;
    if (report) print_row(0, mode == dls_mode::constraints_only ? 0.0 : o.opdf);
    if (mode == dls_mode::adaptive && error_state.min_weight_sum != 0.0) {
        int iteration = 1;
        r = adaptive_iterate(report, iteration, n, print);
    } else {
        // the best point of the loop, kept so that a run whose constraints cannot be met
        // ends there
        const bool constraints_alone = mode == dls_mode::constraints_only;
        auto loop_merit = [&] { return constraints_alone ? error_state.con_error_sum : merit(); };
        point_rank best = rank_point(loop_merit());
        std::vector<double> best_values;
        save_values(best_values);
        int stalled = 0;
        for (int it = 1; it <= n && r == 0; it++) {
            r = compute_derivatives();
            if (r == 0) r = check_derivatives();
            if (r != 0) break;
            bool damped = false;
            double damping = o.opdf;
            if (constraints_alone) {
                r = step_failed(constraint_step(print));
            } else {
                form_normal_equations();
                if (d.normal_valid) {
                    save_values(d.x0);
                    r = step_failed(damped_step(print));
                    if (r == 0) r = step_failed(retreat_unevaluated_step(print, &damping));
                    damped = true;
                } else {
                    r = step_failed(constraint_step(print));
                }
            }
            if (r == 0 && report) print_row(it, damped ? damping : 0.0);
            if (r != 0) break;
            const point_rank now = rank_point(loop_merit());
            if (better(now, best)) {
                best = now;
                save_values(best_values);
                stalled = 0;
            } else if (d.con_rows > 0 && ++stalled >= 2) {
                // two iterations without a better point: at the best point, a constraint
                // still off ends the run; a best point that gives up a constraint the lens
                // meets now is not taken back
                if (!gives_up_a_constraint(best, now)) {
                    apply_values(best_values, nullptr);
                    evaluate();
                }
                r = constraint_not_met(true);
                if (r != 0) break;
                stalled = 0;
            }
        }
    }
    dls_step = d.dx;
    if (r != 0) return r;
    dls_completed = 1;
    return 0;
}

void reset_increments()
{
    const opt_conditions_record& o = conditions();
    for (int j = 0; j <= variable_last; j++) {
        variable_record& v = variable_table[j];
        if (v.increment < 0.0) continue;
        v.increment = 0.0;
        if (o.opvi && o.opdi != 0.0) variable_auto_increment(v);
        else if (o.opdi != 0.0) v.increment = o.opdi;
    }
}

int derivative_listing()
{
    int r = run_start();
    if (r != 0) return r;
    r = evaluate();
    if (r == 0) r = compute_derivatives();
    if (r != 0) return r;
    const int kind = arg_integer(0, 0);
    const int rows = kind == 1 ? d.con_rows : d.min_rows;
    if (rows == 0) {
        show_error(kind == 1 ? msg_no_constraints_to_list : msg_no_minimised_to_list);
        return 0;
    }
    print_message(kind == 1 ? msg_constraint_title : msg_minimised_title);
    auto range = [](int a, int b, int count, int& lo, int& hi) {
        if (a == 0 && b == 0) {
            lo = 0;
            hi = count - 1;
            return;
        }
        lo = std::min(a, b) - 1;
        hi = std::max(a, b) - 1;
        lo = std::clamp(lo, 0, count - 1);
        hi = std::clamp(hi, lo, count - 1);
    };
    int o_lo, o_hi, v_lo, v_hi;
    range(arg_integer(1, 0), arg_integer(2, 0), oprmax, o_lo, o_hi);
    range(arg_integer(3, 0), arg_integer(4, 0), d.n, v_lo, v_hi);
    const std::vector<int>& ops = kind == 1 ? d.con_operand : d.min_operand;
    matrix& M = kind == 1 ? d.C : d.J;
    for (int b0 = v_lo; b0 <= v_hi; b0 += 5) {
        const int b1 = std::min(b0 + 4, v_hi);
        print_message(msg_variables_block);
        for (int j = b0; j <= b1; j++) {
            const variable_record& v = variable_table[j];
            if (v.configuration == 0) print_formatted("%-4s %-2d -   ", v.name, v.surface);
            else print_formatted("%-4s %-2d %-2d  ", v.name, v.surface, v.configuration);
        }
        print_newline();
        for (size_t k = 0; k < ops.size(); k++) {
            const int i = ops[k];
            if (i < o_lo || i > o_hi) continue;
            const std::string name =
                operand_table[i].name[0] ? operand_table[i].name : "O" + std::to_string(i + 1);
            print_formatted("%-3d %-10s", i + 1, name.c_str());
            for (int j = b0; j <= b1; j++) echo_double(M[static_cast<int>(k)][j]);
            print_newline();
        }
        print_newline();
    }
    return 0;
}

int iterate_command()
{
    if (dispatcher.current_command == command_listing) return derivative_listing();
    const int mode = arg_integer(0, 0);
    const int n = arg_integer(1, 1);
    int print = arg_integer(2, 1);
    if (print == 0) print = 1;
    int r = run_start();
    if (r != 0) return r;
    if (arg_integer(3, 0) != 0) reset_increments();
    if (arg_integer(4, 0) != 0)
        for (int j = 0; j <= variable_last; j++)
            if (variable_table[j].damping_weight > 0.0) variable_table[j].damping_weight = 1.0;
    error_state.eval_count = 0;
    print_message(mode == dls_mode::adaptive ? msg_heading_adaptive
                                             : msg_damped_least_squares_heading);
    print_int(n);
    print_newline();
    print_message(mode == dls_mode::adaptive ? msg_columns_adaptive
                                             : msg_damped_least_squares_columns);
    print_newline();
    r = run_iterations(mode, n, print, true);
    if (preference_flag(pref_debug))
        print_formatted("%d error function evaluations\n", error_state.eval_count);
    return r;
}

}  // namespace

bool iteration_stop_requested()
{
    if (!preference_flag(pref_check_escape) || !poll_abort_key || !poll_abort_key()) return false;
    // trials that the crew computes ahead wait for the answer
    forked_crew_hold(dcrew.crew, true);
    const bool stops =
        ask_stop_question(abort_stop_from_interrupt ? msg_interrupt_iterations : msg_escape);
    forked_crew_hold(dcrew.crew, false);
    return stops;  // Cancel stops
}

double derivative_increment(double increment, double value)
{
    if (increment != 0.0) return std::fabs(increment);
    return std::fabs(value) > 1e-6 ? 0.001 * std::fabs(value) : 1e-9;
}

int dls_iterate_silent(int mode, int n)
{
    const int r = run_start();
    if (r != 0) return r;
    const int saved = preference_flag(PREF_OUTPUT_SWITCH);
    preference_set_flag(PREF_OUTPUT_SWITCH, 0);
    const int result = run_iterations(mode, n, 1, false);
    preference_set_flag(PREF_OUTPUT_SWITCH, saved);
    return result;
}

int dls_alloc_work()
{
    // the work grows with the tables; the vectors are reserved for the present capacities
    try {
        d.x0.reserve(static_cast<size_t>(std::max(variable_capacity, 1)));
        d.dx.reserve(static_cast<size_t>(std::max(variable_capacity, 1)));
        d.w.reserve(static_cast<size_t>(std::max(operand_capacity, 1)));
        d.res.reserve(static_cast<size_t>(std::max(operand_capacity, 1)));
        d.rhs.reserve(static_cast<size_t>(std::max(max_constraint_operands, 1)));
    } catch (...) {
        return -1;
    }
    return 0;
}

int dls_derivative_summary(int& constraint_rows, std::vector<double>& sensitivity)
{
    int r = run_start();
    if (r == 0) r = evaluate();
    if (r == 0) r = compute_derivatives();
    if (r != 0) return r;
    constraint_rows = d.con_rows;
    sensitivity.assign(static_cast<size_t>(d.n), 0.0);
    for (int k = 0; k < d.min_rows; k++)
        for (int j = 0; j < d.n; j++) sensitivity[static_cast<size_t>(j)] += std::fabs(d.J[k][j]);
    return 0;
}

void dls_save_values(std::vector<double>& x)
{
    d.n = variable_table ? variable_last + 1 : 0;
    save_values(x);
}

int dls_apply_values(const std::vector<double>& x)
{
    d.n = variable_table ? variable_last + 1 : 0;
    return apply_values(x, nullptr);
}

void dls_install() { command_table_install(slot::iterate_command, iterate_command); }
