// Speed of the surface data spreadsheet: the lens update of a 150-surface lens (75 elements
// in air) alone, and the update followed by a redisplay of the whole sheet, as after each
// edit in the sheet, unchanged or with one surface edited. The redisplay should cost no more
// than the update it follows.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bench/analysis/bench_lens.h"
#include "editing/lens_sheet.h"
#include "lens/lens_data.h"
#include "lens/update.h"
#include "raytrace/update_trace_bridge.h"
#include "runtime/definitions.h"
#include "runtime/messages.h"
#include "runtime/startup.h"
#include "runtime/text_output.h"
#include "tests/support/headless_start.h"

namespace {

int lines_printed = 0;

struct bench_lens {
    std::vector<double> glass;
    bench_lens()
    {
        static bool allocated = false;
        if (!allocated) {
            // the program's tables: the sheet prints their message texts
            headless_start({.data = headless_temp_folder(),
                            .report = headless_quiet,
                            .message = headless_quiet});
            lens_alloc();
            lens_update_use_ray_trace();
            allocated = true;
        }
        bench_alternating_lens(149, 0.001, &glass);
        for (int i = 1; i < 150; i++) {
            surfaces[i].ap = 12.0;
            surfaces[i].aptyp = aperture_kind::given;
        }
        lens.media_changed = 1;
        lens_update(nullptr);
        static output_sink sink{};
        sink.add_line = [](int, int, const char*, const unsigned char*) { ++lines_printed; };
        sink.line_width = [](int) { return 250; };
        output_set_sink(&sink);
        output_slot = OUTPUT_SPREADSHEET;
        runtime_ready = 1;
    }
};

void BM_Update150(benchmark::State& state)
{
    bench_lens b;
    for (auto _ : state) {
        lens.lens_changed = 1;
        benchmark::DoNotOptimize(lens_update(nullptr));
    }
}
BENCHMARK(BM_Update150);

void BM_UpdateAndSheet150(benchmark::State& state)
{
    bench_lens b;
    for (auto _ : state) {
        lens.lens_changed = 1;
        benchmark::DoNotOptimize(lens_update(nullptr));
        surface_spreadsheet_display();
    }
    benchmark::DoNotOptimize(lines_printed);
}
BENCHMARK(BM_UpdateAndSheet150);

// As after a typed value: one surface's thickness changes before each update and redisplay.
void BM_EditUpdateAndSheet150(benchmark::State& state)
{
    bench_lens b;
    int k = 0;
    for (auto _ : state) {
        surfaces[75].th = ++k % 2 ? 4.5 : 4.0;
        lens.lens_changed = 1;
        benchmark::DoNotOptimize(lens_update(nullptr));
        surface_spreadsheet_display();
    }
    benchmark::DoNotOptimize(lines_printed);
}
BENCHMARK(BM_EditUpdateAndSheet150);

}  // namespace

BENCHMARK_MAIN();
