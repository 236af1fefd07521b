// Speed of the sequential trace: a grid of rays through a 10-surface spherical lens.
#include <benchmark/benchmark.h>

#include "bench/rates.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "bench/analysis/bench_lens.h"
#include "bench/raytrace/grid_starts.h"
#include "bench/raytrace/reference_loop.h"
#include "raytrace/batch_kernel.h"
#include "raytrace/batch_trace.h"
#include "raytrace/ray_record.h"
#include "raytrace/ray_start.h"
#include "raytrace/surface_step.h"
#include "raytrace/evaluation/aiming.h"
#include "raytrace/trace_drivers.h"
#include "raytrace/trace_plan.h"
#include "numeric/thread_pool.h"

namespace {

// The 10-surface lens with its object at 20, one wavelength.
struct trace_bench_lens : bench_lens {
    trace_bench_lens() : bench_lens(20, 1) {}
};

void BM_SphericalLensGrid(benchmark::State& state)
{
    trace_bench_lens bl;
    const int n = 32;
    const std::vector<ray_record> start = grid_starts(n);
    long long ray_surfaces = 0, failed = 0;
    for (auto _ : state) {
        for (const ray_record& s0 : start) {
            ray_record r = s0;
            while (r.err == 0 && r.sfc < 11) {
                trace_to_next_surface(&r, nullptr);
                ++ray_surfaces;
            }
            failed += r.err != 0;
            benchmark::DoNotOptimize(r.y);
        }
    }
    state.counters["ray_surfaces_per_s"] =
        benchmark::Counter(static_cast<double>(ray_surfaces), benchmark::Counter::kIsRate);
    state.counters["failed_rays"] = static_cast<double>(failed);
    label_rates(state, false);
}
BENCHMARK(BM_SphericalLensGrid);

// The ray-surface steps the single-ray trace takes for these rays.
long long steps_of(const std::vector<ray_record>& start)
{
    long long steps = 0;
    for (ray_record r : start)
        while (r.err == 0 && r.sfc < lens.imsnbr) {
            trace_to_next_surface(&r, nullptr);
            ++steps;
        }
    return steps;
}

// The same grid traced in batches of 16 rays, each batch through the batched trace (the column
// kernel of the pupil road for the runs of plain surfaces), as an analysis that traces a few
// rays of one field point at a time would: the rate of small batches beside the whole grid's.
void BM_SphericalLensGridBatched(benchmark::State& state)
{
    trace_bench_lens bl;
    trace_plan_invalidate();
    const int n = 32, batch = 16;
    const std::vector<ray_record> start = grid_starts(n);
    const long long steps = steps_of(start);
    std::vector<ray_record> work(batch);
    long long ray_surfaces = 0;
    for (auto _ : state) {
        for (int b0 = 0; b0 < n * n; b0 += batch) {
            std::copy_n(start.begin() + b0, batch, work.begin());
            trace_rays_from_start(work.data(), batch, nullptr);
            benchmark::DoNotOptimize(work[0].y);
        }
        ray_surfaces += steps;
    }
    state.counters["ray_surfaces_per_s"] =
        benchmark::Counter(static_cast<double>(ray_surfaces), benchmark::Counter::kIsRate);
    label_rates(state, false, batch::plain_kernel_isa());
}
BENCHMARK(BM_SphericalLensGridBatched);

// The same grid through the batched trace on one thread: the runs of plain surfaces go through
// the column kernel.
void BM_SphericalLensGridBatchKernel(benchmark::State& state)
{
    trace_bench_lens bl;
    trace_plan_invalidate();
    const std::vector<ray_record> start = grid_starts(32);
    std::vector<ray_record> work(start.size());
    const long long steps = steps_of(start);
    long long ray_surfaces = 0;
    for (auto _ : state) {
        state.PauseTiming();  // the starts are the caller's; copying them is not tracing
        work = start;
        state.ResumeTiming();
        trace_rays_from_start(work.data(), static_cast<int>(work.size()), nullptr);
        benchmark::DoNotOptimize(work[0].y);
        ray_surfaces += steps;
    }
    state.counters["ray_surfaces_per_s"] =
        benchmark::Counter(static_cast<double>(ray_surfaces), benchmark::Counter::kIsRate);
    label_rates(state, false, batch::plain_kernel_isa());
}
BENCHMARK(BM_SphericalLensGridBatchKernel);

// Positions and directions of a block of columns from a spread of the grid's starts.
template <class Columns>
void fill_start_columns(Columns& c, int lanes, const std::vector<ray_record>& start)
{
    for (int i = 0; i < lanes; ++i) {
        const ray_record& r = start[i * 7 % start.size()];
        c.x[i] = r.x;
        c.y[i] = r.y;
        c.z[i] = r.z;
        c.k[i] = r.k;
        c.l[i] = r.l;
        c.m[i] = r.m;
    }
}

// The kernel alone on blocks already in columns: the bound of the batched trace without the
// copies in and out of the ray records; argument 0, 1, 2 for the generic, 256-bit and 512-bit
// kernels (skipped where the processor lacks one).
void BM_SphericalLensKernelOnly(benchmark::State& state)
{
    const char* isa[] = {"generic", "avx2", "avx512"};
    const std::string native = batch::plain_kernel_isa();
    if (!batch::use_plain_kernel(isa[state.range(0)])) {
        state.SkipWithError("kernel not supported here");
        return;
    }
    trace_bench_lens bl;
    trace_plan_invalidate();
    const trace_plan& plan = current_trace_plan(0);
    const std::vector<ray_record> start = grid_starts(32);
    static batch::ray_columns base, b;
    fill_start_columns(base, batch::lanes, start);
    for (int i = 0; i < batch::lanes; ++i) {
        base.pth[i] = base.cpth[i] = base.step[i] = base.cosi[i] = base.gamma[i] = 0;
        base.nx[i] = base.ny[i] = 0;
        base.nz[i] = base.nn[i] = base.rsign[i] = 1;
        base.check_ap[i] = 0;
        base.sfc[i] = 0;
        base.err[i] = 0;
    }
    long long ray_surfaces = 0;
    for (auto _ : state) {
        b = base;
        batch::run_plain_steps(b, &plan.steps[1], lens.imsnbr);
        benchmark::DoNotOptimize(b.y[0]);
        ray_surfaces += static_cast<long long>(batch::lanes) * lens.imsnbr;
    }
    state.counters["ray_surfaces_per_s"] =
        benchmark::Counter(static_cast<double>(ray_surfaces), benchmark::Counter::kIsRate);
    label_rates(state, false, batch::plain_kernel_isa());
    batch::use_plain_kernel(native.c_str());
}
BENCHMARK(BM_SphericalLensKernelOnly)->DenseRange(0, 2);

// The yardstick: the plainest vectorised loop over the same surfaces and the same block of
// rays, with none of the kernel's checks (reference_loop.h).
// Argument 1: the same loop without fused multiply-adds, as the kernel is compiled.
void BM_SphericalLensReferenceLoop(benchmark::State& state)
{
    const auto trace = state.range(0) ? reference_loop_trace_uncontracted : reference_loop_trace;
    if (!reference_loop_supported()) {
        state.SkipWithError("no 512-bit vector unit here");
        return;
    }
    trace_bench_lens bl;
    std::vector<reference_surface> steps;
    for (int i = 1; i <= lens.imsnbr; ++i) {
        const double n1 = surfaces[i - 1].rn[0], n2 = surfaces[i].rn[0];
        steps.push_back({surfaces[i].cv, surfaces[i - 1].th, n1 / n2, n1});
    }
    const std::vector<ray_record> start = grid_starts(32);
    static reference_columns base, b;
    fill_start_columns(base, reference_columns::lanes, start);
    for (double& p : base.pth) p = 0.0;
    long long ray_surfaces = 0;
    for (auto _ : state) {
        b = base;
        trace(b, steps.data(), static_cast<int>(steps.size()));
        benchmark::DoNotOptimize(b.y[0]);
        ray_surfaces += static_cast<long long>(reference_columns::lanes) * lens.imsnbr;
    }
    state.counters["ray_surfaces_per_s"] =
        benchmark::Counter(static_cast<double>(ray_surfaces), benchmark::Counter::kIsRate);
    label_rates(state, false);
}
BENCHMARK(BM_SphericalLensReferenceLoop)->Arg(0)->Arg(1);

// 2, 4, 8 threads and all cores, each count once (one thread is registered apart, its rates
// per CPU second).
void thread_counts(benchmark::internal::Benchmark* b)
{
    const int cores = processor_core_count();
    for (const int n : {2, 4, 8})
        if (n != cores) b->Arg(n);
    if (cores > 1) b->Arg(cores);
}

// A larger grid (128 x 128) through the batched trace on 1, 2, 4, ... threads (rates per wall
// second, on one thread per CPU second).
void BM_SphericalLensGridThreads(benchmark::State& state)
{
    trace_bench_lens bl;
    trace_plan_invalidate();
    const std::vector<ray_record> start = grid_starts(128);
    std::vector<ray_record> work(start.size());
    const long long steps = steps_of(start);
    set_trace_thread_count(static_cast<int>(state.range(0)));
    long long ray_surfaces = 0;
    for (auto _ : state) {
        state.PauseTiming();
        work = start;
        state.ResumeTiming();
        trace_rays_from_start_parallel(work.data(), static_cast<int>(work.size()), nullptr);
        benchmark::DoNotOptimize(work[0].y);
        ray_surfaces += steps;
    }
    set_trace_thread_count(0);
    state.counters["ray_surfaces_per_s"] =
        benchmark::Counter(static_cast<double>(ray_surfaces), benchmark::Counter::kIsRate);
    label_rates(state, state.range(0) > 1);
}
BENCHMARK(BM_SphericalLensGridThreads)->Arg(1);
BENCHMARK(BM_SphericalLensGridThreads)->Apply(thread_counts)->UseRealTime();

// The same grid from starts kept apart: the parallel trace copies each block's starts on the
// thread that traces it (the copies are included, as in the benchmark below).
void BM_SphericalLensGridThreadsFromStarts(benchmark::State& state)
{
    trace_bench_lens bl;
    trace_plan_invalidate();
    const std::vector<ray_record> start = grid_starts(128);
    std::vector<ray_record> work(start.size());
    const long long steps = steps_of(start);
    set_trace_thread_count(static_cast<int>(state.range(0)));
    long long ray_surfaces = 0;
    for (auto _ : state) {
        trace_rays_from_starts_parallel(start.data(), work.data(), static_cast<int>(work.size()),
                                        nullptr);
        benchmark::DoNotOptimize(work[0].y);
        ray_surfaces += steps;
    }
    set_trace_thread_count(0);
    state.counters["ray_surfaces_per_s"] =
        benchmark::Counter(static_cast<double>(ray_surfaces), benchmark::Counter::kIsRate);
    label_rates(state, state.range(0) > 1);
}
BENCHMARK(BM_SphericalLensGridThreadsFromStarts)->Arg(1);
BENCHMARK(BM_SphericalLensGridThreadsFromStarts)->Apply(thread_counts)->UseRealTime();

// The same grid with each block of rays set up by the thread that traces it (a copy of its
// starts), as an analysis that makes its rays where it traces them: the records stay in that
// thread's cache. The copies are included for every thread count.
void BM_SphericalLensGridThreadsLocalStarts(benchmark::State& state)
{
    trace_bench_lens bl;
    trace_plan_invalidate();
    const std::vector<ray_record> start = grid_starts(128);
    std::vector<ray_record> work(start.size());
    const long long steps = steps_of(start);
    const int threads = static_cast<int>(state.range(0));
    const int blocks = static_cast<int>((start.size() + batch::lanes - 1) / batch::lanes);
    current_trace_plan(0);  // built on this thread, before the workers use it
    long long ray_surfaces = 0;
    for (auto _ : state) {
        parallel_for(blocks, threads, [&](int b) {
            const size_t first = static_cast<size_t>(b) * batch::lanes;
            const size_t n = std::min<size_t>(batch::lanes, start.size() - first);
            std::copy(start.begin() + first, start.begin() + first + n, work.begin() + first);
            trace_rays_from_start(work.data() + first, static_cast<int>(n), nullptr);
        });
        benchmark::DoNotOptimize(work[0].y);
        ray_surfaces += steps;
    }
    state.counters["ray_surfaces_per_s"] =
        benchmark::Counter(static_cast<double>(ray_surfaces), benchmark::Counter::kIsRate);
    label_rates(state, state.range(0) > 1);
}
BENCHMARK(BM_SphericalLensGridThreadsLocalStarts)->Arg(1);
BENCHMARK(BM_SphericalLensGridThreadsLocalStarts)->Apply(thread_counts)->UseRealTime();

// Aimed rays: the chief ray of an off-axis field aimed through the centre of an internal stop
// (with its reference sphere), then a fan of 21 rays traced relative to it; argument 1 lets the
// reference ray take the differential road of plain lenses, 0 the neighbour rays.
void BM_AimedChiefRayAndFan(benchmark::State& state)
{
    trace_bench_lens bl;
    bl.s[0].th = 1e10;
    bl.s[5].ap = 4.0;
    lens.rfs = 5;
    lens.wrsp = 1;
    lens.ebr = lens.marginal_height_1 = 5.0;
    lens.ang = 0.15;
    lens.obh = -std::tan(lens.ang) * bl.s[0].th;
    lens.chief_height_1 = 0.0;
    lens.entrance_pupil_position = 1e20;
    lens.plain_lens = state.range(0);  // as the lens update leaves it for spheres only
    long long rays = 0, failed = 0;
    for (auto _ : state) {
        reference_ray = ray_record{};
        reference_ray.fby = 0.7;
        failed += aim_ray(0.0, 0.0, 0) != 0;
        for (int i = 0; i < 21; ++i) {
            ray_record r{};
            r.fby = 0.7;
            r.fy = 1.0 - i / 10.0;
            r.mode = 2;
            trace_ray_to_image(&r);
            failed += r.err != 0;
            benchmark::DoNotOptimize(r.opd);
        }
        ++rays;
    }
    state.counters["chief_and_fans_per_s"] =
        benchmark::Counter(static_cast<double>(rays), benchmark::Counter::kIsRate);
    state.counters["failed"] = static_cast<double>(failed);
    label_rates(state, false);
}
BENCHMARK(BM_AimedChiefRayAndFan)->Arg(0)->Arg(1);

}  // namespace
