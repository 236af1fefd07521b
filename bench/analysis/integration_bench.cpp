// Speed of the direct integration over the pupil on the 10-surface lens of the ray-trace
// benchmarks, on axis: its set-up with M = N = 101 (about 10^4 aimed samples) and the two line
// scans of 101 points each, each on one thread and on four within every iteration, so that a
// change of the machine's speed falls on both alike, with the counters of bench/scaling.h
// ("speed_up" is the wall time on one thread over that on four, "scaling" that over four, each
// beside the machine's own ceiling). Beside them the extended-object image at n = 256:
// the pupil function's 129 x 129 grid traced on one thread against the pupil road of the spot
// grid timed in turn ("pupil_over_road", rays per CPU second over the road's), and the partially
// coherent image spectrum at `pcsg` 0.5 on one thread and on four (the same scaling counters).
#include <benchmark/benchmark.h>

#include <vector>

#include "analysis/extended_image.h"
#include "analysis/pupil_integration.h"
#include "analysis/spot_data.h"
#include "bench/analysis/bench_lens.h"
#include "bench/analysis/pupil_road.h"
#include "bench/scaling.h"
#include "lens/analysis_services.h"
#include "lens/condition_records.h"
#include "lens/image_eval_record.h"
#include "numeric/fft.h"
#include "lens/surface_record.h"
#include "raytrace/batch_trace.h"
#include "raytrace/evaluation/aiming.h"
#include "raytrace/ray_record.h"
#include "runtime/flags.h"

namespace {

struct integration_bench_lens {
    bench_lens bl;
    bool ready = false;
    integration_bench_lens()
    {
        reference_ray = ray_record{};
        ready = spot_arrays_resize(20000) == 0 && aim_ray(0.0, 0.0, 0) == 0;
        flag_set(flag::reference_ray_valid);
    }
    ~integration_bench_lens()
    {
        spot_arrays_free();
        set_trace_thread_count(0);
    }
    bool set_up(int threads, int count)
    {
        set_trace_thread_count(threads);
        pupil_integration_request q;
        q.divisions = q.lines = count;
        return pupil_integration_setup(q) == 0;
    }
};

void BM_IntegrationSetupThreads4Over1(benchmark::State& state)
{
    integration_bench_lens b;
    if (!b.ready || !b.set_up(1, 101)) {
        state.SkipWithError("the set-up failed");
        return;
    }
    state.counters["samples"] = static_cast<double>(pupil_integration.samples.size());
    scaling_meter meter(4);
    for (auto _ : state) meter.step([&](int t) { return seconds_of([&] { b.set_up(t, 101); }); });
    meter.report(state);
}
BENCHMARK(BM_IntegrationSetupThreads4Over1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_LineScansThreads4Over1(benchmark::State& state)
{
    integration_bench_lens b;
    if (!b.ready || !b.set_up(0, 21)) {
        state.SkipWithError("the set-up failed");
        return;
    }
    constexpr int n = 101;
    std::vector<double> ys(n), xs(n);
    const scaling_work scan = [&](int threads) {
        set_trace_thread_count(threads);
        return seconds_of([&] {
            integration_line_scans(n, 0.01, 0.0, ys.data(), xs.data());
            benchmark::DoNotOptimize(ys.data());
        });
    };
    scaling_meter meter(4);
    for (auto _ : state) meter.step(scan);
    meter.report(state);
}
BENCHMARK(BM_LineScansThreads4Over1)->UseRealTime()->Unit(benchmark::kMillisecond);

// The extended-object image of the bench lens on axis at n = 256 with its own parameter record:
// entrance-pupil sampling, the source of `pcsg` 0.5 and the default bar target transformed.
struct extended_image_bench_lens {
    bench_lens bl;
    image_eval_params_record* kept = lens.image_eval_params;
    bool ready = false;
    extended_image_bench_lens()
    {
        lens.image_eval_params = nullptr;
        reference_ray = ray_record{};
        image_eval_params_record* p = image_eval_params_ensure();
        ready = p && aim_ray(0.0, 0.0, 0) == 0;
        if (!ready) return;
        flag_set(flag::reference_ray_valid);
        p->pcsg = 0.5;
        p->pcis = 0;
        extended_image_state& st = extended_image;
        st.n = 256;
        st.object.assign(static_cast<size_t>(st.n), complex{0, 0});
        st.image.assign(static_cast<size_t>(st.n), complex{0, 0});
        set_trace_thread_count(1);
        ready = extended_image_pupil(0, 0.0) == 0;
        st.step = st.y_step;
        ready = ready && partial_coherence_source() == 0;
        bar_target(false, false);
        fft_2d(st.object.data(), st.object.data(), 1, st.n, 0);
    }
    ~extended_image_bench_lens()
    {
        extended_image = extended_image_state{};
        image_eval_params_free();
        lens.image_eval_params = kept;
        set_trace_thread_count(0);
    }
    // The rays the pupil function traces: the grid points inside the unit circle.
    static int pupil_rays()
    {
        const int h = extended_image.n / 2;
        const double g = 2.0 / h;
        int count = 0;
        for (int i = 0; i <= h; ++i)
            for (int j = 0; j <= h; ++j) {
                const double fy = i * g - 1, fx = j * g - 1;
                if (fx * fx + fy * fy <= 1.0) ++count;
            }
        return count;
    }
};

void BM_ExtendedImagePupilOverRoad(benchmark::State& state)
{
    extended_image_bench_lens b;
    if (!b.ready) {
        state.SkipWithError("the set-up failed");
        return;
    }
    set_trace_thread_count(1);
    const pupil_road_grid road;
    const double pupil_rays = extended_image_bench_lens::pupil_rays(), road_rays = road.count();
    double pupil_s = 0.0, road_s = 0.0;
    for (auto _ : state) {
        const double t0 = thread_cpu_seconds();
        if (extended_image_pupil(0, 0.0) != 0) {
            state.SkipWithError("the pupil function failed");
            break;
        }
        const double t1 = thread_cpu_seconds();
        road.trace();
        const double t2 = thread_cpu_seconds();
        pupil_s += t1 - t0;
        road_s += t2 - t1;
    }
    state.counters["rays"] = pupil_rays;
    if (pupil_s > 0.0 && road_s > 0.0)
        state.counters["pupil_over_road"] = (pupil_rays / pupil_s) / (road_rays / road_s);
}
BENCHMARK(BM_ExtendedImagePupilOverRoad)->Unit(benchmark::kMillisecond);

void BM_PcImageSpectrumThreads4Over1(benchmark::State& state)
{
    extended_image_bench_lens b;
    if (!b.ready) {
        state.SkipWithError("the set-up failed");
        return;
    }
    state.counters["source_points"] = source_point_count();
    const scaling_work spectrum = [](int threads) {
        set_trace_thread_count(threads);
        return seconds_of([] {
            pc_image_spectrum(0);
            benchmark::DoNotOptimize(extended_image.image.data());
        });
    };
    scaling_meter meter(4);
    for (auto _ : state) meter.step(spectrum);
    meter.report(state);
}
BENCHMARK(BM_PcImageSpectrumThreads4Over1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
