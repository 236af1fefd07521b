// Speed of the direct point spread function of a report panel and of the intensity map
// (command 1424): 64 x 64 cells summed over the spot rays of the F/5 paraboloid (65 aperture
// divisions), on 1, 2, 4 and 8 threads, against the same 4096 calls of spot_point_intensity
// made one after another. The limits: one thread within 1.3 times the single calls, and all
// cores at 0.7 or more of linear scaling: compare the cells_per_s counters of the runs.
#include <benchmark/benchmark.h>

#include "bench/bench_runtime.h"

#include <cstdlib>
#include <vector>

#include "anagraphics/install.h"
#include "anagraphics/intensity_map.h"
#include "anagraphics/page_curves.h"
#include "analysis/spot_compute.h"
#include "analysis/spot_data.h"
#include "analysis/spot_install.h"
#include "analysis/spot_points.h"
#include "editing/lens_entry.h"
#include "lens/lens_data.h"
#include "raytrace/update_trace_bridge.h"
#include "paraxial/first_order.h"
#include "raytrace/evaluation/ray_commands.h"
#include "runtime/dispatch.h"
#include "runtime/messages.h"
#include "runtime/startup.h"
#include "runtime/text_output.h"

namespace {

constexpr int cells = 64;
bool paraboloid()
{
    static const bool ready = [] {
        if (!bench_runtime_start()) return false;
        spot_diagram_install();
        anagraphics_install();
        if (spot_arrays_alloc() != 0) return false;
        for (const char* line :
             {"wv 0.58756", "ebr 50", "nxt", "rd -1000", "rfl", "cc -1", "py 0", "nxt", "sdad 65"})
            if (execute_command_string(line, 0) != 0) return false;
        return ensure_spot_diagram() == 0;
    }();
    return ready;
}

void BM_SingleCalls(benchmark::State& state)
{
    if (!paraboloid()) {
        state.SkipWithError("the paraboloid could not be set up");
        return;
    }
    double sum = 0;
    for (auto _ : state) {
        for (int k = 0; k < cells; ++k)
            for (int i = 0; i < cells; ++i)
                sum += spot_point_intensity(0, 0, (i - 32) * 3e-4, (k - 32) * 3e-4, 0, nullptr);
    }
    benchmark::DoNotOptimize(sum);
    state.counters["cells_per_s"] =
        benchmark::Counter(double(state.iterations()) * cells * cells, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SingleCalls)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PagePsfDirect(benchmark::State& state)
{
    if (!paraboloid()) {
        state.SkipWithError("the paraboloid could not be set up");
        return;
    }
    std::vector<std::vector<double>> grid(cells, std::vector<double>(cells));
    std::vector<double*> rows(cells);
    for (int k = 0; k < cells; ++k) rows[k] = grid[k].data();
    page_psf_threads = int(state.range(0));
    double peak, w1, w2, cx, cy;
    for (auto _ : state) {
        double size = 0.02;
        page_psf_direct(0, rows.data(), 0, 1, &size, cells, &peak, &w1, &w2, &cx, &cy);
    }
    page_psf_threads = 0;
    state.counters["cells_per_s"] =
        benchmark::Counter(double(state.iterations()) * cells * cells, benchmark::Counter::kIsRate);
    state.counters["threads"] = double(state.range(0));
}
BENCHMARK(BM_PagePsfDirect)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_IntensityMap(benchmark::State& state)
{
    if (!paraboloid()) {
        state.SkipWithError("the paraboloid could not be set up");
        return;
    }
    intensity_map_threads = int(state.range(0));
    output_prefs.output_switch = 0;  // the report prints nowhere
    for (auto _ : state) {
        spot_map_request q;
        q.n = cells;
        if (spot_map_compute(q) != 0) {
            state.SkipWithError("the map failed");
            break;
        }
    }
    output_prefs.output_switch = 1;
    intensity_map_threads = 0;
    state.counters["cells_per_s"] =
        benchmark::Counter(double(state.iterations()) * cells * cells, benchmark::Counter::kIsRate);
    state.counters["threads"] = double(state.range(0));
}
BENCHMARK(BM_IntensityMap)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
