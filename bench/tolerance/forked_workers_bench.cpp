// The forked workers alone: 40 tasks of 250 microseconds (about a sensitivity item) and 256 of
// 500 (about a Monte Carlo trial) spun on one worker and on every core the process may use,
// side by side in every iteration, so that what starting and ending the workers costs shows as
// the loss against linear scaling ("scaling" = T1 / (P TP)), and against the one-worker run in
// P processes at once (bench/scaling.h); and what one fork of the started program costs by
// itself.
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/scaling.h"
#include "bench/tolerance/tolerance_bench_start.h"
#include "numeric/thread_pool.h"
#include "optim/forked_workers.h"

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
        [](int) {}, forked_stop{});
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

// The number of a line of /proc/self/status that starts with key (kB), or -1.
long status_kb(const char* key)
{
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long v = -1;
    const size_t k = std::strlen(key);
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, key, k) == 0) v = std::atol(line + k + 1);
    std::fclose(f);
    return v;
}

// What one fork of the started program costs: fork() in the parent ("fork_us"), the child's
// start until it has written one byte to a pipe ("child_start_us"), and its exit until waitpid
// returns ("exit_wait_us"); with the process's resident size and the size of its page tables,
// which the fork copies.
void BM_ForkCost(benchmark::State& state)
{
    if (!tolerance_bench_start()) {
        state.SkipWithError("the run time does not start");
        return;
    }
    using clock_type = std::chrono::steady_clock;
    double forking = 0, starting = 0, ending = 0;
    for (auto _ : state) {
        int p[2];
        if (pipe(p) != 0) break;
        const auto a = clock_type::now();
        const pid_t pid = fork();
        if (pid == 0) {
            const char c = 1;
            (void)!write(p[1], &c, 1);
            _exit(0);
        }
        const auto b = clock_type::now();
        char c;
        (void)!read(p[0], &c, 1);
        const auto d = clock_type::now();
        waitpid(pid, nullptr, 0);
        const auto e = clock_type::now();
        close(p[0]);
        close(p[1]);
        forking += std::chrono::duration<double>(b - a).count();
        starting += std::chrono::duration<double>(d - b).count();
        ending += std::chrono::duration<double>(e - d).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["fork_us"] = 1e6 * forking / n;
    state.counters["child_start_us"] = 1e6 * starting / n;
    state.counters["exit_wait_us"] = 1e6 * ending / n;
    state.counters["rss_MB"] = status_kb("VmRSS:") / 1024.0;
    state.counters["page_tables_kB"] = static_cast<double>(status_kb("VmPTE:"));
}
BENCHMARK(BM_ForkCost)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
