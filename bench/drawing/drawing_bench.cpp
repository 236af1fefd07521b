// Speed of the lens drawing of the Cooke triplet sample (data/len/cooke_triplet.len) on the
// DXF device with no file open, so that the geometry and the device primitives are timed and
// not the disk: the section with its element edges, the default ray fans traced and drawn,
// and the faces of the 3-D view. No limit is set; the counters give the rate of points.
#include <benchmark/benchmark.h>

#include "bench/bench_runtime.h"
#include "bench/rates.h"

#include <cstdlib>
#include <string>

#include "drawing/default_rays.h"
#include "drawing/devices.h"
#include "drawing/drawing_state.h"
#include "drawing/install.h"
#include "drawing/lens_window.h"
#include "drawing/point_store.h"
#include "editing/lens_entry.h"
#include "lens/lens_data.h"
#include "raytrace/update_trace_bridge.h"
#include "lensfile/lens_reader.h"
#include "paraxial/first_order.h"
#include "raytrace/evaluation/ray_commands.h"
#include "runtime/dispatch.h"
#include "runtime/messages.h"
#include "runtime/startup.h"
#include "runtime/text_output.h"

namespace {

bool triplet()
{
    static const bool ready = [] {
        if (!bench_runtime_start()) return false;
        drawing_install();
        if (lens_drawing_init() != 0) return false;
        const std::string file = std::string(VK_SOURCE_DIR) + "/data/len/cooke_triplet.len";
        if (read_lens_file_named(file.c_str(), nullptr) != 0) return false;
        drawing.device_kind = device_kind::dxf;  // no file: every line is formatted, none written
        return true;
    }();
    return ready;
}

void BM_SectionAndRays(benchmark::State& state)
{
    if (!triplet()) {
        state.SkipWithError("the triplet could not be read");
        return;
    }
    for (auto _ : state) {
        execute_command_string("lens_drawing 1", 0);
        draw_default_rays();
    }
    state.counters["drawings_per_s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    label_rates(state, false);
}
BENCHMARK(BM_SectionAndRays)->Unit(benchmark::kMillisecond);

void BM_Faces3d(benchmark::State& state)
{
    if (!triplet()) {
        state.SkipWithError("the triplet could not be read");
        return;
    }
    long points = 0;
    for (auto _ : state) {
        execute_command_string("lens_drawing 4", 0);
        points += point_store.point_count;
    }
    state.counters["points_per_s"] =
        benchmark::Counter(double(points), benchmark::Counter::kIsRate);
    label_rates(state, false);
}
BENCHMARK(BM_Faces3d)->Unit(benchmark::kMillisecond);

}  // namespace
