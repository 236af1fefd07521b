// The forked workers alone: 40 tasks of 250 microseconds (about a sensitivity item) and 256 of
// 500 (about a Monte Carlo trial) spun on one worker and on every core the process may use,
// side by side in every iteration, so that what starting and ending the workers costs shows as
// the loss against linear scaling ("scaling" = T1 / (P TP)), and against the one-worker run in
// P processes at once (bench/scaling.h).
#include <benchmark/benchmark.h>

#include <chrono>

#include "bench/scaling.h"
#include "bench/tolerance/tolerance_bench_start.h"
#include "numeric/thread_pool.h"
#include "tolerance/forked_workers.h"

namespace {

double run_tasks(int workers, int n, double micros)
{
    forked_tasks t;
    if (!forked_tasks_alloc(t, n)) return 0.0;
    const auto start = std::chrono::steady_clock::now();
    forked_tasks_run(
        t, workers, false,
        [micros](int) {
            const auto end = std::chrono::steady_clock::now() +
                             std::chrono::nanoseconds(static_cast<long>(micros * 1000));
            while (std::chrono::steady_clock::now() < end) {
            }
            return uint8_t{1};
        },
        [](int) {}, [] { return false; });
    const double s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    forked_tasks_free(t);
    return s;
}

// Arguments: tasks, microseconds per task.
void BM_ForkedTasksScaling(benchmark::State& state)
{
    if (!tolerance_bench_start()) {
        state.SkipWithError("the run time does not start");
        return;
    }
    const int n = static_cast<int>(state.range(0));
    const double micros = static_cast<double>(state.range(1));
    scaling_meter meter(processor_core_count());
    for (auto _ : state) meter.step([&](int workers) { return run_tasks(workers, n, micros); });
    meter.report(state);
}
BENCHMARK(BM_ForkedTasksScaling)
    ->Args({40, 250})
    ->Args({256, 500})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
