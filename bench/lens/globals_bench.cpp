// Speed of the built-in variables and of configuration switching: command-language reads of a
// lens variable served by the accessor (cv[i]) against a variable with storage (ua[i]), and a
// switch to configuration 2 and back against two lens updates, on a 20-surface lens.
#include <benchmark/benchmark.h>

#include "bench/rates.h"

#include <vector>

#include "bench/analysis/bench_lens.h"
#include "lens/config_select.h"
#include "lens/global_table.h"
#include "lens/lens_data.h"
#include "lens/update.h"
#include "raytrace/update_trace_bridge.h"
#include "runtime/definitions.h"
#include "runtime/messages.h"
#include "runtime/name_index.h"
#include "runtime/qdl_command_line.h"

namespace {

std::vector<double> glass;

void set_up()
{
    static bool done = false;
    if (done) return;
    done = true;
    report_error_sink = [](int, const char*) {};
    lens_alloc();
    lens_update_use_ray_trace();
    globaldata_install();
    globaldata_bind_lens();
    bench_alternating_lens(20, 0.01, &glass);
    lens.media_changed = 1;
    lens.lens_changed = 1;
    lens_update(nullptr);
    // The command language sees cv and ua (built-in doubles with one index), i (an integer)
    // and x (a double) of the program.
    static uint8_t i_storage[8], x_storage[8];
    rt_defs.code_area.assign(65536, 0);
    rt_defs.work_area.assign(8000, 0);
    rt_defs.program_names = program_index_build({"cv", "i", "ua", "x"});
    rt_defs.program_slots = {0x0A, 0, gv_cv, 1, 0x11, 0, 0, 0, 0x0A, 0, gv_ua, 1, 0x12, 0, 1, 0};
    rt_defs.global_items = {i_storage, x_storage};
}

void BM_ReadLensVariable(benchmark::State& state)
{
    set_up();
    for (auto _ : state)
        benchmark::DoNotOptimize(run_command_line("for (i = 0; i < 10000; i++) x = cv[i % 20]"));
    state.SetItemsProcessed(state.iterations() * 10000);
    label_rates(state, false);
}
BENCHMARK(BM_ReadLensVariable);

void BM_ReadStoredVariable(benchmark::State& state)
{
    set_up();
    for (auto _ : state)
        benchmark::DoNotOptimize(run_command_line("for (i = 0; i < 10000; i++) x = ua[i % 20]"));
    state.SetItemsProcessed(state.iterations() * 10000);
    label_rates(state, false);
}
BENCHMARK(BM_ReadStoredVariable);

// 100 items of configuration 2: curvature and thickness solve values, conic, Fresnel conic
// and thermal expansion of each of the 20 surfaces.
void set_up_items()
{
    set_up();
    const int codes[5] = {1105, 1107, 1109, 1121, 1269};
    lens.config_item_count = 0;
    for (int s = 1; s <= 20; ++s)
        for (int code : codes) {
            config_item& c = config_items[lens.config_item_count++];
            c = config_item{};
            c.item_code = code;
            c.surface = s;
            c.configuration = 2;
            c.value_kind = config_value_kind::real;
            c.value.d = 0.001 * s;
        }
    lens.maxcfg = 2;
}

void BM_ConfigSelect2Then1(benchmark::State& state)
{
    set_up_items();
    for (auto _ : state) {
        benchmark::DoNotOptimize(config_select(2, nullptr));
        benchmark::DoNotOptimize(config_select(1, nullptr));
    }
    state.SetItemsProcessed(state.iterations());
    label_rates(state, false);
}
BENCHMARK(BM_ConfigSelect2Then1);

void BM_TwoLensUpdates(benchmark::State& state)
{
    set_up_items();
    for (auto _ : state) {
        lens.lens_changed = 1;
        benchmark::DoNotOptimize(lens_update(nullptr));
        lens.lens_changed = 1;
        benchmark::DoNotOptimize(lens_update(nullptr));
    }
    state.SetItemsProcessed(state.iterations());
    label_rates(state, false);
}
BENCHMARK(BM_TwoLensUpdates);

}  // namespace
