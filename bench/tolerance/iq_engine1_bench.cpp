// Speed of image-quality tolerancing, engine 1: the RMS form of group 29 with cross terms on
// the Cooke triplet (class-default tolerances, three wavelengths, divisions 33, field 0.7, the
// last thickness as the focus compensator).
//
// BM_IqEngine1Scaling runs the command on one thread and on every core and prints the speed-up
// divided by the thread count, beside the same one-thread run in as many processes at once
// (bench/scaling.h). BM_IqItemPassOverRetrace sets up the tolerancing row as the run
// does and compares the mean cost of one item pass (a curvature item of each surface, taken
// from the stored ray states) with one full retrace of the same row: their ratio shows the
// analytic derivatives at work.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "bench/scaling.h"
#include "bench/tolerance/tolerance_bench_start.h"
#include "diffops/diffraction_cache.h"
#include "diffops/grid_derivative.h"
#include "diffops/tol_diffraction_eval.h"
#include "lens/lens_data.h"
#include "lens/optimisation_services.h"
#include "lens/update.h"
#include "lensfile/lens_reader.h"
#include "numeric/thread_pool.h"
#include "runtime/dispatch.h"
#include "raytrace/batch_trace.h"
#include "tolerance/iq_engine1.h"
#include "tolerance/iq_values.h"

namespace {

using clock_type = std::chrono::steady_clock;

const char* const run_line = "iq_tolerance_rms 0 0 29 1 1 33 0.01 0.7 0 0 1 0 1 1";

bool triplet()
{
    lens_new();
    const std::string path = std::string(VK_ROOT_DIR) + "/public/len/cooke_triplet.len";
    if (read_lens_file_named(path.c_str(), nullptr) != 0 || lens_update(nullptr) != 0) return false;
    const std::string v = "V 1 " + std::to_string(lens.imsnbr - 1) + " 0 TH";
    execute_command_string("VAR NEW", 0);
    execute_command_string(v.c_str(), 0);
    execute_command_string("END", 0);
    return variable_last == 0;
}

double seconds_of_run(int threads)
{
    set_trace_thread_count(threads);
    const auto t0 = clock_type::now();
    execute_command_string(run_line, 0);
    return std::chrono::duration<double>(clock_type::now() - t0).count();
}

void BM_IqEngine1Scaling(benchmark::State& state)
{
    if (!tolerance_bench_start() || !triplet()) return state.SkipWithError("no triplet");
    const int before = trace_thread_count();
    scaling_meter meter(processor_core_count());
    for (auto _ : state) meter.step(seconds_of_run);
    set_trace_thread_count(before);
    state.counters["items"] = static_cast<double>(tol_iq1_last_run.rows.size());
    meter.report(state);
}
BENCHMARK(BM_IqEngine1Scaling)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_IqItemPassOverRetrace(benchmark::State& state)
{
    if (!tolerance_bench_start() || !triplet()) return state.SkipWithError("no triplet");
    const int before = trace_thread_count();
    set_trace_thread_count(1);
    tol_surface_slot_count = lens.imsnbr + 1;
    if (diffraction_cache_init_tol(1, 0, static_cast<int16_t>(lens.numw), 33.0, 1, 0, 0, 0, nullptr,
                                   nullptr) != 0) {
        set_trace_thread_count(before);
        return state.SkipWithError("no tolerancing cache");
    }
    operand_component measure{};
    measure.subcode = 3;
    measure.evaluated = 1;
    double point[6] = {0.7, 0.0, 0.0, 0, 0, 0};
    tol_eval_request nominal;
    nominal.component = &measure;
    nominal.point = point;
    tol_diffraction_eval(nominal);
    std::vector<tol_eval_item> items;
    for (int s = 1; s < lens.imsnbr; s++) {
        tol_eval_item it;
        it.variable.item_code = 1;
        it.variable.surface = static_cast<int16_t>(s);
        it.variable.increment = 1e-5;
        it.slot = s;
        items.push_back(it);
    }
    double pass = 0.0, retrace = 0.0;
    for (auto _ : state) {
        auto t0 = clock_type::now();
        tol_diffraction_eval_items(measure, items.data(), static_cast<int>(items.size()), 0, 0.0,
                                   1);
        pass += std::chrono::duration<double>(clock_type::now() - t0).count();
        t0 = clock_type::now();
        grid_opd_retrace(0, 0);
        retrace += std::chrono::duration<double>(clock_type::now() - t0).count();
    }
    diffraction_cache_release();
    tol_surface_slot_count = 0;
    // the benchmarks after this one run on the threads they had before
    set_trace_thread_count(before);
    const double n = static_cast<double>(state.iterations());
    const double per_item = pass / (n * static_cast<double>(items.size()));
    state.counters["item_pass_us"] = 1e6 * per_item;
    state.counters["retrace_ms"] = 1e3 * retrace / n;
    state.counters["item_over_retrace"] = per_item / (retrace / n);
}
BENCHMARK(BM_IqItemPassOverRetrace)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
