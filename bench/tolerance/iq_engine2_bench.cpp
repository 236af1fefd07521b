// Speed of image-quality tolerancing over every field point, RMS form: group 29 with cross
// terms on the Cooke triplet (class-default tolerances, three wavelengths, three field points
// 0, 0.7 and 1, divisions 33, the last thickness as the focus compensator).
//
// BM_IqEngine2Scaling runs the computed command on one thread and on every core and prints the
// speed-up divided by the thread count, beside the same one-thread run in as many processes at
// once (bench/scaling.h); then a repeated run, which reuses the stored results,
// against the computed one on every core.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "bench/scaling.h"
#include "bench/tolerance/tolerance_bench_start.h"
#include "lens/lens_data.h"
#include "lens/optimisation_services.h"
#include "lens/update.h"
#include "lensfile/lens_reader.h"
#include "numeric/thread_pool.h"
#include "optim/field_point_record.h"
#include "optim/opt_tables.h"
#include "raytrace/batch_trace.h"
#include "runtime/dispatch.h"
#include "tolerance/iq_derivation.h"
#include "tolerance/iq_engine2.h"

namespace {

using clock_type = std::chrono::steady_clock;

const char* const run_line = "iq_tolerance_fields_rms 0 1 0 0 0 29 1 1 33 0.01 0 1 0 1 0";

bool triplet_with_three_points()
{
    lens_new();
    const std::string path = std::string(VK_ROOT_DIR) + "/public/len/cooke_triplet.len";
    if (read_lens_file_named(path.c_str(), nullptr) != 0 || lens_update(nullptr) != 0) return false;
    const std::string v = "V 1 " + std::to_string(lens.imsnbr - 1) + " 0 TH";
    execute_command_string("VAR NEW", 0);
    execute_command_string(v.c_str(), 0);
    execute_command_string("END", 0);
    if (variable_last != 0 || opt_tables_alloc(opt_table_code::rays_and_field_points) != 0)
        return false;
    while (fptmax < 3)
        if (opt_rayset_insert(rayset_kind::field_point, fptmax) != 0) return false;
    fptmax = 3;
    const double fby[3] = {0.0, 0.7, 1.0};
    for (int i = 0; i < 3; i++) {
        field_point_record& p = field_point_table[i];
        p = field_point_record{};
        p.fby = fby[i];
        p.pupil_x_min = p.pupil_y_min = -1.0;
        p.pupil_x_max = p.pupil_y_max = 1.0;
        p.weight = 1.0;
    }
    return true;
}

double seconds_of_run(int threads, bool computed)
{
    set_trace_thread_count(threads);
    if (computed) tol_iq2_stale = 1;
    const auto t0 = clock_type::now();
    execute_command_string(run_line, 0);
    return std::chrono::duration<double>(clock_type::now() - t0).count();
}

void BM_IqEngine2Scaling(benchmark::State& state)
{
    if (!tolerance_bench_start() || !triplet_with_three_points())
        return state.SkipWithError("no triplet");
    const int before = trace_thread_count();
    const int cores = processor_core_count();
    scaling_meter meter(cores);
    double all = 0.0, reused = 0.0;
    const scaling_work computed = [&](int threads) {
        const double s = seconds_of_run(threads, true);
        if (meter.timing() && threads == cores) all += s;
        return s;
    };
    for (auto _ : state) {
        meter.step(computed);
        reused += seconds_of_run(cores, false);
    }
    set_trace_thread_count(before);
    state.counters["records"] = tol_iq2_record_count;
    meter.report(state);
    state.counters["reuse_over_computed"] = reused / all;
}
BENCHMARK(BM_IqEngine2Scaling)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
