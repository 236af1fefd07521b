// The Cooke triplet sample (data/len/cooke_triplet.len) on one thread and on four, the process
// pinned to the same four cores for both and for the share-nothing processes beside them (the
// counters of bench/scaling.h), each command typed as a user types it:
// - the spot diagram "spd 0 0 2048" (some 3.2 million rays, its sums and the Strehl ratio of
//   its wavefront line): "scaling_of_share_nothing" is the pool's scaling over that of four
//   processes each making the diagram on one thread (the goal 0.8);
// - the encircled energy of the FFT PSF, "psfee 1 0 2048 1024 0 0 0 0 0" at the fields 0, 0.7
//   and 1 in turn: "speed_up" is the time on one thread over that on four (the goal 3);
// - the two-dimensional FFT of 1024 x 1024 alone, forward and back in turn: "speed_up" (the
//   goal 3).
// Each benchmark prints its goal beside the figure as "goal".
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "analysis/psf_commands.h"
#include "analysis/spot_data.h"
#include "analysis/spot_install.h"
#include "bench/bench_runtime.h"
#include "bench/scaling.h"
#include "lensfile/lens_reader.h"
#include "numeric/complex.h"
#include "numeric/fft.h"
#include "raytrace/batch_trace.h"
#include "runtime/dispatch.h"

namespace {

constexpr int cores = 4;

// The program's run time with the spot and PSF commands and the triplet read; false when any
// of it fails.
bool triplet_ready()
{
    static const bool ready = [] {
        if (!bench_runtime_start()) return false;
        spot_diagram_install();
        psf_commands_install();
        if (spot_arrays_alloc() != 0) return false;
        const std::string file = std::string(VK_SOURCE_DIR) + "/data/len/cooke_triplet.len";
        return read_lens_file_named(file.c_str(), nullptr) == 0;
    }();
    return ready;
}

// The seconds the commands take on `threads` threads; negative when one fails.
double commands_seconds(const std::vector<std::string>& commands, int threads)
{
    set_trace_thread_count(threads);
    bool ok = true;
    const double s = seconds_of([&] {
        for (const std::string& c : commands) ok = ok && execute_command_string(c.c_str(), 0) == 0;
    });
    return ok ? s : -1.0;
}

// The commands timed by the scaling meter on one thread and on four, pinned; `goal` beside.
void time_commands(benchmark::State& state, const std::vector<std::string>& commands, double goal)
{
    const pinned_cores pinned(cores);
    if (!pinned.pinned()) {
        state.SkipWithError("fewer than four cores");
        return;
    }
    if (!triplet_ready()) {
        state.SkipWithError("the triplet could not be read");
        return;
    }
    bool ok = true;
    const scaling_work work = [&](int threads) {
        const double s = commands_seconds(commands, threads);
        ok = ok && s >= 0.0;
        return s < 0.0 ? 0.0 : s;
    };
    scaling_meter meter(cores, scaling_reference::share_nothing);
    for (auto _ : state) meter.step(work);
    set_trace_thread_count(0);
    if (!ok) state.SkipWithError("a command failed");
    meter.report(state);
    state.counters["goal"] = goal;
}

void BM_TripletSpotDiagram2048Pinned4(benchmark::State& state)
{
    time_commands(state, {"spd 0 0 2048"}, 0.8);
}
BENCHMARK(BM_TripletSpotDiagram2048Pinned4)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_TripletPsf2048ThreeFieldsPinned4(benchmark::State& state)
{
    std::vector<std::string> commands;
    for (const char* field : {"0", "0.7", "1"}) {
        commands.push_back(std::string("trr ") + field);
        commands.push_back("psfee 1 0 2048 1024 0 0 0 0 0");
    }
    time_commands(state, commands, 3.0);
}
BENCHMARK(BM_TripletPsf2048ThreeFieldsPinned4)
    ->Iterations(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_Fft1024Pinned4(benchmark::State& state)
{
    const pinned_cores pinned(cores);
    if (!pinned.pinned()) {
        state.SkipWithError("fewer than four cores");
        return;
    }
    constexpr int n = 1024;
    std::vector<complex> grid(static_cast<size_t>(n) * n);
    std::mt19937 random(7);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    for (complex& z : grid) z = {value(random), value(random)};
    int direction = 0;
    const scaling_work transform = [&](int threads) {
        // forward and back in turn keeps the values bounded
        direction ^= 1;
        return seconds_of([&] { fft_2d(grid.data(), grid.data(), n, n, direction, threads); });
    };
    scaling_meter meter(cores, scaling_reference::share_nothing);
    for (auto _ : state) meter.step(transform);
    meter.report(state);
    state.counters["goal"] = 3.0;
}
BENCHMARK(BM_Fft1024Pinned4)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
