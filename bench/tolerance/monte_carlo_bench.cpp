// Speed of Monte Carlo tolerancing: 256 trials of the Cooke triplet sample with its class
// default tolerances and the generated error function (one axis point and two field points,
// three rings, transverse errors), without and with one compensator (the back focus), on one
// worker and on every core the process may use, side by side; and the cost of one trial
// against one lens update and one error-function evaluation of the same lens.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/scaling.h"
#include "bench/tolerance/tolerance_bench_start.h"
#include "lens/lens_data.h"
#include "lens/update.h"
#include "numeric/random.h"
#include "numeric/thread_pool.h"
#include "optim/error_function.h"
#include "runtime/dispatch.h"
#include "tolerance/monte_carlo.h"
#include "tolerance/tolerance_records.h"

namespace {

void set_up(bool compensator)
{
    lens_new();
    const std::string open =
        std::string("open 1 2 \"") + VK_ROOT_DIR + "/public/len/cooke_triplet.len\"";
    for (const std::string& line :
         {open, std::string("field_samples 3 1"),
          std::string("generate_error_function 0 1 0 1 10 0 3 3 4 1 0 1 1 1 0 1 0 0 0")})
        execute_command_string(line.c_str(), 0);
    if (compensator)
        for (const char* line : {"VAR NEW", "V 1 6 0 TH", "END"}) execute_command_string(line, 0);
}

// Argument 0: workers (0 the default choice, as many as the trials keep busy up to every
// core; -1 every core the process may use); argument 1: with the compensator.
void BM_MonteCarlo256(benchmark::State& state)
{
    if (!tolerance_bench_start()) {
        state.SkipWithError("the run time does not start");
        return;
    }
    set_up(state.range(1) != 0);
    mc_worker_count =
        state.range(0) >= 0 ? static_cast<int>(state.range(0)) : processor_core_count();
    for (auto _ : state) execute_command_string("monte_carlo 256 1 0 0 7", 0);
    mc_worker_count = 0;
    state.counters["workers"] = mc_last_run.workers;
    state.counters["trials"] = mc_last_run.changes.n;
}
BENCHMARK(BM_MonteCarlo256)
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({-1, 0})
    ->Args({1, 1})
    ->Args({0, 1})
    ->Args({-1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The 256 trials without compensator on one worker and on every core the process may use
// (P), side by side in every iteration; "scaling" is T1 / (P TP), 1 for linear, beside the
// one-worker run in P processes at once (bench/scaling.h).
void BM_MonteCarlo256Scaling(benchmark::State& state)
{
    if (!tolerance_bench_start()) {
        state.SkipWithError("the run time does not start");
        return;
    }
    set_up(false);
    scaling_meter meter(processor_core_count());
    const scaling_work timed = [](int workers) {
        mc_worker_count = workers;
        return seconds_of([] { execute_command_string("monte_carlo 256 1 0 0 7", 0); });
    };
    for (auto _ : state) meter.step(timed);
    mc_worker_count = 0;
    meter.report(state);
}
BENCHMARK(BM_MonteCarlo256Scaling)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor of one trial: one lens update and one error-function evaluation of the nominal
// lens, 256 times (compare with BM_MonteCarlo256/1/0 divided by the same 256).
void BM_MonteCarloTrialFloor(benchmark::State& state)
{
    if (!tolerance_bench_start()) {
        state.SkipWithError("the run time does not start");
        return;
    }
    set_up(false);
    for (auto _ : state)
        for (int i = 0; i < 256; ++i) {
            lens.lens_changed = 1;
            lens_update(nullptr);
            eval_error_function(1);
        }
}
BENCHMARK(BM_MonteCarloTrialFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same floor on the lens a trial evaluates: the prepared lens (its dummy surfaces, model
// glasses and anamorphic records) with one trial's deviates applied, updated and evaluated
// 256 times. BM_MonteCarlo256/1/0 over this is what a trial adds to its own update and
// evaluation.
void BM_MonteCarloTrialLensFloor(benchmark::State& state)
{
    if (!tolerance_bench_start()) {
        state.SkipWithError("the run time does not start");
        return;
    }
    set_up(false);
    lens_update(nullptr);
    if (tol_prepare_surfaces(1) != 0 || mc_prepare_lens() != 0) {
        state.SkipWithError("the lens cannot be prepared");
        return;
    }
    lens.lens_changed = 1;
    lens_update(nullptr);
    random_uniform(7);
    std::vector<double> deviates;
    mc_draw_trial(1, deviates);
    mc_apply_trial(1, deviates.data());
    for (auto _ : state)
        for (int i = 0; i < 256; ++i) {
            lens.lens_changed = 1;
            lens_update(nullptr);
            eval_error_function(1);
        }
    lens_new();
}
BENCHMARK(BM_MonteCarloTrialLensFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
