// Speed of change-table tolerancing: group 29 on the 10-surface lens of the ray-trace
// benchmarks (glasses 1.5168, 1.62, 1.5168, 1.7 and 1.5 behind the odd surfaces, as model
// glasses), its class-default tolerances, the generated error function (one axis point and
// two field points, three rings, transverse errors) and no compensators. Every item is moved
// to two sides, each needing one lens update and one error-function evaluation: the second
// benchmark times exactly those 2 x items pairs on the nominal lens, so that the cost of the
// members beyond them shows (the ratio of the two).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <sstream>
#include <string>

#include "bench/scaling.h"
#include "bench/tolerance/tolerance_bench_start.h"
#include "lens/lens_data.h"
#include "lens/tolerance_services.h"
#include "lens/update.h"
#include "optim/error_function.h"
#include "runtime/dispatch.h"
#include "runtime/messages.h"
#include "runtime/preferences.h"
#include "runtime/startup.h"
#include "runtime/text_output.h"
#include "raytrace/ray_record.h"
#include "raytrace/trace_drivers.h"
#include "tolerance/change_members.h"
#include "tolerance/change_tables.h"
#include "tolerance/sensitivity.h"
#include "numeric/thread_pool.h"
#include "tolerance/tolerance_records.h"

namespace {

const char* const ten_surfaces =
    "wv 0.58756 0.48613 0.65627\nebr 5\nang 5\n"
    "nxt\ncv 0.02\nth 4\ngla G1 1.5168 1.5168 1.5168\nap 8\nast\n"
    "nxt\ncv -0.015\nth 2\nap 8\n"
    "nxt\ncv 0.01\nth 4\ngla G2 1.62 1.62 1.62\nap 8\n"
    "nxt\ncv -0.02\nth 2\nap 8\n"
    "nxt\ncv 0.025\nth 4\ngla G3 1.5168 1.5168 1.5168\nap 8\n"
    "nxt\ncv -0.005\nth 2\nap 8\n"
    "nxt\ncv 0.012\nth 4\ngla G4 1.7 1.7 1.7\nap 8\n"
    "nxt\ncv -0.018\nth 2\nap 8\n"
    "nxt\ncv 0.008\nth 4\ngla G5 1.5 1.5 1.5\nap 8\n"
    "nxt\ncv -0.01\nth 30\nap 8\nnxt\n"
    "field_samples 3 1\n"
    "generate_error_function 0 1 0 1 10 0 3 3 4 1 0 1 1 1 0 1 0 0 0\n";

void set_up()
{
    lens_new();
    std::istringstream in(ten_surfaces);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) execute_command_string(line.c_str(), 0);
}

// The ten surfaces repeated four times, one copy behind the other (40 surfaces before the
// image, the stop on the first), with the same error function.
void set_up_four_times()
{
    const std::string text = ten_surfaces;
    const size_t first = text.find("nxt\n"), image = text.rfind("nxt\nfield_samples");
    const std::string head = text.substr(0, first), body = text.substr(first, image - first),
                      tail = text.substr(image);
    lens_new();
    std::string copy = body;
    copy.erase(copy.find("ast\n"), 4);  // the stop stays on the first surface
    // The image at the paraxial focus of the four copies.
    std::istringstream in(head + body + copy + copy + copy + "py 0\n" + tail);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) execute_command_string(line.c_str(), 0);
}

// The items that group 29 perturbs: the entries with a result after one run.
int items_with_result()
{
    int n = 0;
    for (int code = 1; code <= 26; ++code)
        for (int i = 0; i < tol_change_capacity; ++i)
            if (const tol_change_entry* e = tol_change_entry_at(code, i); e && e->present) ++n;
    return n;
}

void BM_ChangeTableGroup29(benchmark::State& state)
{
    if (!tolerance_bench_start()) {
        state.SkipWithError("the run time does not start");
        return;
    }
    set_up();
    long calls = 0;
    for (auto _ : state) {
        lens.tolerance_change_marks[tol_stale::change] = 1;  // every entry evaluated again
        const long before = tol_member_calls;
        execute_command_string("change_table 29", 0);
        calls = tol_member_calls - before;
    }
    state.counters["items"] = items_with_result();
    state.counters["members"] = static_cast<double>(calls);
}
BENCHMARK(BM_ChangeTableGroup29)->Unit(benchmark::kMillisecond);

// What the run must do at least: one lens update and one evaluation per side and item.
void BM_UpdatesAndEvaluationsOfTheItems(benchmark::State& state)
{
    if (!tolerance_bench_start()) {
        state.SkipWithError("the run time does not start");
        return;
    }
    set_up();
    for (int k = 0; k < 3; ++k) {
        lens.tolerance_change_marks[tol_stale::change] = 1;
        execute_command_string("change_table 29", 0);
    }
    const int pairs = 2 * items_with_result();
    for (auto _ : state) {
        for (int k = 0; k < pairs; ++k) {
            lens.lens_changed = 1;
            lens_update(nullptr);
            eval_error_function(1);
        }
    }
    state.counters["pairs"] = pairs;
}
BENCHMARK(BM_UpdatesAndEvaluationsOfTheItems)->Unit(benchmark::kMillisecond);

// Aberration sensitivities of the radius of every surface (10 items, rdt 0.1). Each item
// needs one lens update, two spot diagrams and fourteen single rays (besides the reference
// rays); the next benchmark times exactly those, so that the ratio shows what the run adds.
void radius_tolerances()
{
    tol_prepare_surfaces(0);
    for (int s = 1; s < lens.imsnbr; ++s) tol_record_ensure(s)->values[tol_field::rdt] = 0.1;
}

void BM_SensitivityRadius(benchmark::State& state)
{
    if (!tolerance_bench_start()) {
        state.SkipWithError("the run time does not start");
        return;
    }
    set_up();
    radius_tolerances();
    // Argument: workers; 0 the default choice, -1 every core the process may use.
    tol_sens_worker_count =
        state.range(0) >= 0 ? static_cast<int>(state.range(0)) : processor_core_count();
    for (auto _ : state) execute_command_string("sensitivity_radius 1", 0);
    tol_sens_worker_count = 0;
    int rows = 0;
    for (int i = 0; i < tol_sens_count; ++i) rows += tol_sens_computed[i];
    state.counters["items"] = rows;
}
BENCHMARK(BM_SensitivityRadius)
    ->Arg(1)
    ->Arg(0)
    ->Arg(-1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A sensitivity run of the radii of the 40-surface lens (40 items) on one worker and on P
// workers side by side in every iteration, P = every core the process may use, at most 10;
// "scaling" is T1 / (P TP), 1 for linear, beside the one-worker run in P processes at once
// (bench/scaling.h).
void BM_SensitivityRadius40Scaling(benchmark::State& state)
{
    if (!tolerance_bench_start()) {
        state.SkipWithError("the run time does not start");
        return;
    }
    set_up_four_times();
    radius_tolerances();
    scaling_meter meter(std::min(processor_core_count(), 10));
    const scaling_work timed = [](int workers) {
        tol_sens_worker_count = workers;
        return seconds_of([] { execute_command_string("sensitivity_radius 1", 0); });
    };
    for (auto _ : state) meter.step(timed);
    tol_sens_worker_count = 0;
    int rows = 0;
    for (int i = 0; i < tol_sens_count; ++i) rows += tol_sens_computed[i];
    state.counters["items"] = rows;
    meter.report(state);
}
BENCHMARK(BM_SensitivityRadius40Scaling)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SensitivityItemFloor(benchmark::State& state)
{
    if (!tolerance_bench_start()) {
        state.SkipWithError("the run time does not start");
        return;
    }
    set_up();
    radius_tolerances();
    execute_command_string("sensitivity_radius 1", 0);
    const int text_output = preference_flag(PREF_OUTPUT_SWITCH);
    preference_set_flag(PREF_OUTPUT_SWITCH, 0);
    for (auto _ : state) {
        for (int item = 0; item < 10; ++item) {
            lens.lens_changed = 1;
            lens_update(nullptr);
            execute_command_string("rr 0 0 0", 0);
            execute_command_string("spd 0 0 0 1", 0);
            for (int k = 0; k < 14; ++k) {
                ray_record r{};
                r.fy = r.fy_req = -1.0 + k / 7.0;
                r.mode = trace_mode::operand;
                trace_ray_to_image(&r);
                benchmark::DoNotOptimize(r.y);
            }
            execute_command_string("rr 0 1 0", 0);
            execute_command_string("spd 0 0 0 1", 0);
        }
    }
    preference_set_flag(PREF_OUTPUT_SWITCH, text_output);
    state.counters["items"] = 10;
}
BENCHMARK(BM_SensitivityItemFloor)->Unit(benchmark::kMillisecond);

}  // namespace
