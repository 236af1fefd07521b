// Speed of the spot diagram: the grid of 129 divisions (12972 rays a wavelength) at three
// wavelengths through the 10-surface lens of the ray-trace benchmarks, start, trace,
// evaluation, storage and sums, on 1, 2, 4 and 8 threads and all cores (rates per wall second, on
// one thread per CPU second); beside it the
// whole path of the batched trace that the spot diagram takes (the rays of one wavelength of
// the same grid started at the object and carried to the image), on the record road and on the
// pupil road, and the same rays one at a time; and the spot's rate over the pupil road's, the
// two timed in turn on one thread. The pupil road and the spot diagram also on one thread and on
// 8 and on every core in each iteration, with the scaling counters of bench/scaling.h, and the
// spread of those timed runs (median, 90th percentile, mean; for the pupil road the threads that
// took part).
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "bench/rates.h"
#include "bench/scaling.h"

#include <time.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <vector>

#include "analysis/spot_compute.h"
#include "analysis/spot_data.h"
#include "analysis/spot_trace.h"
#include "bench/analysis/bench_lens.h"
#include "bench/analysis/pupil_road.h"
#include "lens/surface_record.h"
#include "numeric/thread_pool.h"
#include "raytrace/batch_trace.h"
#include "raytrace/evaluation/aiming.h"
#include "raytrace/ray_record.h"
#include "raytrace/ray_start.h"
#include "raytrace/surface_step.h"
#include "raytrace/trace_drivers.h"
#include "raytrace/trace_plan.h"

namespace {

double process_cpu_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The ray-surface steps of the rays of the grid, traced one at a time.
long long grid_steps(const std::vector<std::array<double, 2>>& points)
{
    long long steps = 0;
    for (const auto& p : points) {
        ray_record r = axial_start();
        r.fx = p[0];
        r.fy = p[1];
        start_ray_at_object(&r, nullptr);
        while (r.err == 0 && r.sfc < lens.imsnbr) {
            trace_to_next_surface(&r, nullptr);
            ++steps;
        }
    }
    return steps;
}

// The rates, per wall second when the rays went to more than one thread.
void count_rates(benchmark::State& state, long long rays, long long steps, bool wall)
{
    label_rates(state, wall);
    state.counters["rays_per_s"] =
        benchmark::Counter(static_cast<double>(rays), benchmark::Counter::kIsRate);
    state.counters["ray_surfaces_per_s"] =
        benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate);
}

// 2, 4, 8 threads and all cores, each count once (one thread is registered apart, its rates
// per CPU second).
void thread_counts(benchmark::internal::Benchmark* b)
{
    const int cores = processor_core_count();
    for (const int n : {2, 4, 8})
        if (n < cores) b->Arg(n);
    if (cores > 1) b->Arg(cores);
}

// The whole path of the batched trace on 1, 2, 4, 8 threads: the starts made block by block
// where the blocks are traced, each thread in records of its own, as the spot diagram traces
// its grid (rates per wall second, on one thread per CPU second); argument 2 is 1 when the
// records of all rays are kept instead.
void BM_WholePath129(benchmark::State& state)
{
    bench_lens bl;
    reference_ray = ray_record{};
    const std::vector<std::array<double, 2>> points = grid_129();
    const long long steps = grid_steps(points);
    const int n = static_cast<int>(points.size());
    std::vector<ray_record> rays(points.size());
    const ray_record start = axial_start();
    set_trace_thread_count(static_cast<int>(state.range(0)));
    const ray_block_fn make = [&](ray_record* first, int count, int index) {
        fill_ray_records(first, count, start);
        for (int i = 0; i < count; ++i) {
            first[i].fx = points[static_cast<size_t>(index + i)][0];
            first[i].fy = points[static_cast<size_t>(index + i)][1];
        }
        start_rays_at_object(first, count, nullptr);
    };
    // The traced records are looked at, as a caller would.
    const ray_block_fn look = [&](ray_record* first, int count, int) {
        for (int i = 0; i < count; ++i) benchmark::DoNotOptimize(first[i].y);
    };
    long long rays_done = 0, steps_done = 0;
    for (auto _ : state) {
        trace_ray_blocks(state.range(1) ? rays.data() : nullptr, n, nullptr, make, look);
        rays_done += n;
        steps_done += steps;
    }
    set_trace_thread_count(0);
    count_rates(state, rays_done, steps_done, state.range(0) > 1);
}
BENCHMARK(BM_WholePath129)->Args({1, 0})->Args({1, 1});
BENCHMARK(BM_WholePath129)->ArgsProduct({{2, 4, 8}, {0}})->UseRealTime();

// The same rays on the pupil road that the spot diagram takes: started in the kernel's columns
// from one object point and handed on there (on 1, 2, 4, 8 threads and all cores; rates per wall
// second, on one thread per CPU second).
void BM_PupilRoad129(benchmark::State& state)
{
    bench_lens bl;
    reference_ray = ray_record{};
    const pupil_road_grid road;
    const long long steps = grid_steps(road.points);
    const int n = road.count();
    set_trace_thread_count(static_cast<int>(state.range(0)));
    long long rays_done = 0, steps_done = 0;
    for (auto _ : state) {
        road.trace();
        rays_done += n;
        steps_done += steps;
    }
    set_trace_thread_count(0);
    count_rates(state, rays_done, steps_done, state.range(0) > 1);
}
BENCHMARK(BM_PupilRoad129)->Arg(1);
BENCHMARK(BM_PupilRoad129)->Apply(thread_counts)->UseRealTime();

// 8 threads and every core (when they are more), for the scaling benchmarks.
void eight_and_all(benchmark::internal::Benchmark* b)
{
    const int cores = processor_core_count();
    b->Arg(8);
    if (cores > 8) b->Arg(cores);
}

// The seconds of f() right after an untimed run of it, as the share-nothing processes time warm
// work: the untimed run wakes the pool's workers, asleep since the meter's last parallel run,
// and brings the work's lines into their caches, as the loops of an analysis find them one after
// another (the grid trace's scaling benchmark leaves its first run out in the same way).
template <class F>
double warm_seconds_of(F&& f)
{
    f();
    return seconds_of(f);
}

// The pupil road on one thread and on the argument's threads in each iteration, beside both
// ceilings (its one-thread work is short of the share-nothing run's limit, the spot diagram's
// near it).
void BM_PupilRoad129Scaling(benchmark::State& state)
{
    bench_lens bl;
    reference_ray = ray_record{};
    const pupil_road_grid road;
    const scaling_work trace = [&road](int threads) {
        set_trace_thread_count(threads);
        return warm_seconds_of([&road] { road.trace(); });
    };
    scaling_meter meter(static_cast<int>(state.range(0)), scaling_reference::both);
    for (auto _ : state) meter.step(trace);
    set_trace_thread_count(0);
    meter.report(state);
}
BENCHMARK(BM_PupilRoad129Scaling)
    ->Apply(eight_and_all)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The spread of the timed runs of a scaling benchmark: the run on N threads as the scaling
// meter times it (right after the work on one thread and an untimed run on N) in every
// iteration, and the work on one thread. The scaling counters are made of mean times, and on a shared machine
// the mean of a short loop is set by its slowest runs: a loop ends when every thread that took
// iterations has finished them, so that one of them taken off its processor for a time slice
// holds the loop up for that slice, where a process of the share-nothing run only loses the
// slice. Counters: the one-thread run's median ("one_thread_median_ms"), the N-thread run's
// median, 90th percentile and mean, the scaling of the medians, and the load beside them.
struct run_spread {
    std::vector<double> one, many;
    void report(benchmark::State& state, int threads)
    {
        const auto at = [](std::vector<double> v, double q) {
            if (v.empty()) return 0.0;
            std::sort(v.begin(), v.end());
            return v[static_cast<size_t>(q * static_cast<double>(v.size() - 1))];
        };
        double sum = 0.0;
        for (const double s : many) sum += s;
        const double one_median = at(one, 0.5), many_median = at(many, 0.5);
        state.counters["one_thread_median_ms"] = 1e3 * one_median;
        state.counters["threads_median_ms"] = 1e3 * many_median;
        state.counters["threads_p90_ms"] = 1e3 * at(many, 0.9);
        if (!many.empty())
            state.counters["threads_mean_ms"] = 1e3 * sum / static_cast<double>(many.size());
        state.counters["scaling_of_medians"] = thread_scaling(one_median, many_median, threads);
        double load[3] = {0.0, 0.0, 0.0};
        if (getloadavg(load, 3) > 0) state.counters["load_1min"] = load[0];
    }
};

// The threads that took part in a loop: each marks its bit once it has traced a block.
struct loop_threads {
    std::atomic<unsigned long long> seen[max_thread_count / 64]{};
    std::atomic<int> next{0};
    void mark()
    {
        thread_local int id = -1;
        if (id < 0) id = next.fetch_add(1);
        if (id >= max_thread_count) return;
        std::atomic<unsigned long long>& word = seen[id / 64];
        const unsigned long long bit = 1ULL << (id % 64);
        if (!(word.load(std::memory_order_relaxed) & bit)) word.fetch_or(bit);
    }
    int count_and_clear()
    {
        int n = 0;
        for (auto& word : seen) n += __builtin_popcountll(word.exchange(0));
        return n;
    }
};

// The pupil road's spread (see run_spread) on the argument's threads, and the median of the
// threads that traced a block in the timed run ("threads_taking_part", the calling thread
// included): a worker asleep or off its processor when the loop opens leaves its share to the
// others.
void BM_PupilRoad129Spread(benchmark::State& state)
{
    bench_lens bl;
    reference_ray = ray_record{};
    pupil_road_grid road;
    static loop_threads part;
    road.look = [](const traced_block& t) {
        for (int i = 0; i < t.count; ++i)
            benchmark::DoNotOptimize(t.in_columns(i) ? t.b.y[i] : t.records[i].y);
        part.mark();
    };
    const int threads = static_cast<int>(state.range(0));
    run_spread spread;
    std::vector<double> taking_part;
    for (auto _ : state) {
        set_trace_thread_count(1);
        spread.one.push_back(seconds_of([&road] { road.trace(); }));
        set_trace_thread_count(threads);
        road.trace();
        part.count_and_clear();
        spread.many.push_back(seconds_of([&road] { road.trace(); }));
        taking_part.push_back(part.count_and_clear());
    }
    set_trace_thread_count(0);
    spread.report(state, threads);
    std::sort(taking_part.begin(), taking_part.end());
    if (!taking_part.empty())
        state.counters["threads_taking_part"] = taking_part[taking_part.size() / 2];
}
BENCHMARK(BM_PupilRoad129Spread)
    ->Apply(eight_and_all)
    ->Iterations(200)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The same rays one at a time on one thread: start, then surface by surface to the image.
void BM_WholePath129SingleRays(benchmark::State& state)
{
    bench_lens bl;
    reference_ray = ray_record{};
    const std::vector<std::array<double, 2>> points = grid_129();
    const long long steps = grid_steps(points);
    const ray_record start = axial_start();
    long long rays_done = 0, steps_done = 0;
    for (auto _ : state) {
        for (const auto& p : points) {
            ray_record r = start;
            r.fx = p[0];
            r.fy = p[1];
            start_ray_at_object(&r, nullptr);
            trace_ray_from_start(&r, nullptr);
            benchmark::DoNotOptimize(r.y);
        }
        rays_done += static_cast<long long>(points.size());
        steps_done += steps;
    }
    count_rates(state, rays_done, steps_done, false);
}
BENCHMARK(BM_WholePath129SingleRays);

// One spot diagram of the grid of 129 divisions at three wavelengths, from the trace to the
// sums, on the lens the benchmarks install.
bool spot_diagram_129()
{
    spot.aperture_divisions = 129.0;
    spot.symmetric = 0;
    spot.polychromatic = 1;
    spot.reference_wavelength = 0;
    spot.apodise = 0;
    for (int w = 0; w < spot.wavelength_capacity; ++w) spot.rays_per_wavelength[w] = 0;
    spot.ray_count = 0;
    if (trace_spot_grid() != 0) return false;
    compute_spot_sums();
    return true;
}

// Sets up the spot arrays and the reference ray and makes a first diagram, which grows the
// ray table to the grid once in a session; false (with the error given) when that fails.
bool start_spot_benchmark(benchmark::State& state)
{
    if (spot_arrays_alloc() != 0) {
        state.SkipWithError("no spot arrays");
        return false;
    }
    reference_ray = ray_record{};
    if (aim_ray(0.0, 0.0, 0) != 0) {
        spot_arrays_free();
        state.SkipWithError("the reference ray failed");
        return false;
    }
    if (!spot_diagram_129()) {
        spot_arrays_free();
        state.SkipWithError("the grid trace failed");
        return false;
    }
    return true;
}

// A first spot diagram of about a million rays (1128 divisions, one wavelength) on the
// argument's threads: the grid's points made again (the divisions change between iterations)
// and the ray table grown from its start, so that the set-up and the first touch of its pages
// are timed with the trace.
void BM_SpotDiagramMillionFirst(benchmark::State& state)
{
    bench_lens bl;
    set_trace_thread_count(static_cast<int>(state.range(0)));
    if (!start_spot_benchmark(state)) {
        set_trace_thread_count(0);
        return;
    }
    long long rays = 0;
    int k = 0;
    for (auto _ : state) {
        state.PauseTiming();
        spot_arrays_free();
        const bool ready = spot_arrays_alloc() == 0 && aim_ray(0.0, 0.0, 0) == 0;
        spot.aperture_divisions = 1128.0 - (k++ % 2);
        spot.symmetric = 0;
        spot.polychromatic = 0;
        spot.reference_wavelength = 0;
        spot.apodise = 0;
        for (int w = 0; w < spot.wavelength_capacity; ++w) spot.rays_per_wavelength[w] = 0;
        spot.ray_count = 0;
        state.ResumeTiming();
        if (!ready || trace_spot_grid() != 0) {
            state.SkipWithError("the grid trace failed");
            break;
        }
        compute_spot_sums();
        rays += spot.ray_count;
    }
    state.counters["rays"] = static_cast<double>(rays) / std::max<double>(1.0, state.iterations());
    set_trace_thread_count(0);
    spot_arrays_free();
}
BENCHMARK(BM_SpotDiagramMillionFirst)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_SpotDiagram129(benchmark::State& state)
{
    bench_lens bl;
    const int threads = static_cast<int>(state.range(0));
    set_trace_thread_count(threads);
    if (!start_spot_benchmark(state)) {
        set_trace_thread_count(0);
        return;
    }
    long long rays = 0;
    for (auto _ : state) {
        if (!spot_diagram_129()) {
            state.SkipWithError("the grid trace failed");
            break;
        }
        rays += spot.ray_count;
        benchmark::DoNotOptimize(spot.opd_rms);
    }
    set_trace_thread_count(0);
    state.counters["rays_per_s"] =
        benchmark::Counter(static_cast<double>(rays), benchmark::Counter::kIsRate);
    state.counters["rays_per_s_per_thread"] =
        benchmark::Counter(static_cast<double>(rays) / threads, benchmark::Counter::kIsRate);
    state.counters["rays"] = static_cast<double>(spot.ray_count);
    spot_arrays_free();
    label_rates(state, state.range(0) > 1);
}
BENCHMARK(BM_SpotDiagram129)->Arg(1);
BENCHMARK(BM_SpotDiagram129)->Apply(thread_counts)->UseRealTime();

// The spot diagram on one thread and on the argument's threads in each iteration.
void BM_SpotDiagram129Scaling(benchmark::State& state)
{
    bench_lens bl;
    set_trace_thread_count(1);
    if (!start_spot_benchmark(state)) {
        set_trace_thread_count(0);
        return;
    }
    bool traced = true;
    const scaling_work diagram = [&traced](int threads) {
        set_trace_thread_count(threads);
        return warm_seconds_of([&traced] { traced = spot_diagram_129() && traced; });
    };
    scaling_meter meter(static_cast<int>(state.range(0)), scaling_reference::both);
    for (auto _ : state) meter.step(diagram);
    set_trace_thread_count(0);
    if (!traced) state.SkipWithError("the grid trace failed");
    meter.report(state);
    spot_arrays_free();
}
BENCHMARK(BM_SpotDiagram129Scaling)
    ->Apply(eight_and_all)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The spot diagram's spread (see run_spread) on the argument's threads.
void BM_SpotDiagram129Spread(benchmark::State& state)
{
    bench_lens bl;
    set_trace_thread_count(1);
    if (!start_spot_benchmark(state)) {
        set_trace_thread_count(0);
        return;
    }
    const int threads = static_cast<int>(state.range(0));
    run_spread spread;
    bool traced = true;
    const auto diagram = [&traced] { traced = spot_diagram_129() && traced; };
    for (auto _ : state) {
        set_trace_thread_count(1);
        spread.one.push_back(seconds_of(diagram));
        set_trace_thread_count(threads);
        diagram();
        spread.many.push_back(seconds_of(diagram));
    }
    set_trace_thread_count(0);
    if (!traced) state.SkipWithError("the grid trace failed");
    spread.report(state, threads);
    spot_arrays_free();
}
BENCHMARK(BM_SpotDiagram129Spread)
    ->Apply(eight_and_all)
    ->Iterations(100)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The spot diagram's rays per CPU second over the pupil road's, on one thread, the two timed in
// turn within each iteration so that a change of the machine's speed falls on both alike:
// "spot_over_road" is the share of the bare trace's rate that the whole diagram keeps.
void BM_SpotOverPupilRoad129(benchmark::State& state)
{
    bench_lens bl;
    set_trace_thread_count(1);
    if (!start_spot_benchmark(state)) {
        set_trace_thread_count(0);
        return;
    }
    const pupil_road_grid road;
    const int n = road.count();
    double road_s = 0.0, spot_s = 0.0;
    long long road_rays = 0, spot_rays = 0;
    for (auto _ : state) {
        const double t0 = thread_cpu_seconds();
        for (int w = 0; w < 3; ++w) road.trace();
        const double t1 = thread_cpu_seconds();
        if (!spot_diagram_129()) {
            state.SkipWithError("the grid trace failed");
            break;
        }
        const double t2 = thread_cpu_seconds();
        road_s += t1 - t0;
        spot_s += t2 - t1;
        road_rays += 3LL * n;
        spot_rays += spot.ray_count;
    }
    set_trace_thread_count(0);
    if (road_s > 0.0 && spot_s > 0.0 && road_rays > 0)
        state.counters["spot_over_road"] =
            (static_cast<double>(spot_rays) / spot_s) / (static_cast<double>(road_rays) / road_s);
    label_rates(state, false);
    spot_arrays_free();
}
BENCHMARK(BM_SpotOverPupilRoad129);

}  // namespace

namespace {

// The spot diagram's rays per process CPU second on 8 threads over those on one, the two made in
// turn within each iteration (the CPU time of all the process's threads): threads that wait
// for work must not burn the processor. Each side ends with a short sleep, so that the workers'
// last polling falls into the side that caused it and their time is booked before the clock
// is read (the kernel books a running thread's time when it sleeps). "load_1min" is the
// machine's load beside it, which the ratio follows on a shared machine.
void BM_SpotCpuPerRay8Over1(benchmark::State& state)
{
    bench_lens bl;
    set_trace_thread_count(1);
    if (!start_spot_benchmark(state)) {
        set_trace_thread_count(0);
        return;
    }
    const auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); };
    constexpr int diagrams = 4;
    double one_s = 0.0, eight_s = 0.0;
    for (auto _ : state) {
        set_trace_thread_count(1);
        const double t0 = process_cpu_seconds();
        bool one = true, eight = true;
        for (int k = 0; k < diagrams; ++k) one = spot_diagram_129() && one;
        settle();
        const double t1 = process_cpu_seconds();
        set_trace_thread_count(8);
        for (int k = 0; k < diagrams; ++k) eight = spot_diagram_129() && eight;
        settle();
        const double t2 = process_cpu_seconds();
        if (!one || !eight) {
            state.SkipWithError("the grid trace failed");
            break;
        }
        one_s += t1 - t0;
        eight_s += t2 - t1;
    }
    set_trace_thread_count(0);
    double load[3] = {0.0, 0.0, 0.0};
    if (getloadavg(load, 3) > 0) state.counters["load_1min"] = load[0];
    if (eight_s > 0.0) state.counters["cpu_rate_8_over_1"] = one_s / eight_s;
    state.SetLabel("rays per process CPU second, 8 threads over 1");
    spot_arrays_free();
}
BENCHMARK(BM_SpotCpuPerRay8Over1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
