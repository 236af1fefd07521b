// Speed of the diffraction operands on the Cooke triplet sample (data/len/cooke_triplet.len),
// three wavelengths, one spot set of 33 divisions on axis:
// - the rebuild of the cache row (reference ray, grid starts and trace, grid points, fit sums,
//   extents, ray states at the object) beside trace_rays_from_starts_parallel on the same
//   starts, on all cores (and on one); "rebuild_over_trace" is to stay within 1.3;
// - one MTF evaluation of the row (the polychromatic autocorrelation at 50 c/mm);
//   "mtf_over_rebuild" is to stay at or below 0.1;
// - the rebuild on 1 and on N threads: "scaling" is the rate on N threads over N times the rate
//   on one, to stay at or above 0.7.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "analysis/spot_data.h"
#include "analysis/spot_install.h"
#include "diffops/diffraction_cache.h"
#include "diffops/grid_trace.h"
#include "diffops/operand_eval.h"
#include "editing/lens_entry.h"
#include "lens/lens_data.h"
#include "lens/optimisation_services.h"
#include "raytrace/update_trace_bridge.h"
#include "lensfile/lens_reader.h"
#include "numeric/thread_pool.h"
#include "optim/opt_tables.h"
#include "optim/spot_sets.h"
#include "paraxial/first_order.h"
#include "raytrace/batch_trace.h"
#include "raytrace/evaluation/ray_commands.h"
#include "raytrace/ray_record.h"
#include "raytrace/ray_start.h"
#include "runtime/dispatch.h"
#include "runtime/messages.h"
#include "runtime/startup.h"
#include "runtime/text_output.h"

namespace {

using clock_type = std::chrono::steady_clock;

// The triplet read, its field point and spot set, and the cache table; false on failure.
bool triplet_row()
{
    static const bool ready = [] {
        setenv("VKROOT", VK_ROOT_DIR, 1);
        const char* tmp = std::getenv("TMPDIR");
        setenv("VKDATA", tmp && *tmp ? tmp : "/tmp", 1);
        report_error_sink = [](int, const char*) {};
        message_window_hook = [](int, const char*) {};
        runtime_startup("", nullptr, 0);
        static output_sink sink{};
        sink.add_line = [](int, int, const char*, const unsigned char*) {};
        sink.line_width = [](int) { return 250; };
        output_set_sink(&sink);
        if (lens_alloc() != 0) return false;
        lens_update_use_ray_trace();
        raytrace_commands_install();
        paraxial_commands_install();
        lens_entry_install();
        spot_diagram_install();
        if (spot_arrays_alloc() != 0) return false;
        const std::string file = std::string(VK_SOURCE_DIR) + "/data/len/cooke_triplet.len";
        if (read_lens_file_named(file.c_str(), nullptr) != 0) return false;
        if (opt_tables_alloc(opt_table_code::rays_and_field_points) != 0) return false;
        if (opt_tables_alloc(opt_table_code::spot_sets) != 0) return false;
        if (fptmax < 1 && opt_rayset_insert(rayset_kind::field_point, 0) != 0) return false;
        field_point_record& p = field_point_table[0];
        p = field_point_record{};
        p.pupil_x_min = p.pupil_y_min = -1.0;
        p.pupil_x_max = p.pupil_y_max = 1.0;
        p.weight = 1.0;
        if (spot_set_insert(0) != 0) return false;
        spot_set_table[0] = {33.0, 0, 0, 3};
        diffraction_cache_init();
        return diffraction_cache_count == 1;
    }();
    return ready;
}

operand_component mtf_component()
{
    operand_component c{};
    c.kind = component_kind::spot_set;
    c.subcode = 1;
    c.ray = 50;
    c.configuration = 1;
    c.evaluated = 1;
    return c;
}

// Seconds of one rebuild of the row.
double rebuild_seconds()
{
    diffraction_cache_stale() = 1;
    operand_component c = mtf_component();
    c.subcode = 3;
    const auto t0 = clock_type::now();
    eval_diffraction_operand(-1, &c);
    return std::chrono::duration<double>(clock_type::now() - t0).count();
}

// The starts of the row's grid rays, made as the rebuild makes them.
std::vector<ray_record> grid_starts()
{
    const diffraction_cache_record& r = diffraction_cache_table[0];
    std::vector<ray_record> starts;
    int i = 0;
    for (int w = 0; w < lens.numw; w++)
        for (int k = 0; k < r.wavelength_point_count[w]; k++, i++) {
            ray_record ray{};
            ray.fbx = r.ref_ray.fbx;
            ray.fby = r.ref_ray.fby;
            ray.fbz = r.ref_ray.fbz;
            ray.wvn = w;
            ray.mode = trace_mode::spot;
            ray.grp_member = -1;
            ray.fx = r.grid_points[i].grid_i * pupil_grid_quantum;
            ray.fy = r.grid_points[i].grid_j * pupil_grid_quantum;
            start_ray_at_object(&ray, &r.ref_ray);
            starts.push_back(ray);
        }
    return starts;
}

void BM_RowRebuildOverTrace(benchmark::State& state)
{
    if (!triplet_row()) return state.SkipWithError("the triplet could not be set up");
    set_trace_thread_count(static_cast<int>(state.range(0)));
    rebuild_seconds();
    const std::vector<ray_record> starts = grid_starts();
    std::vector<ray_record> rays(starts.size());
    double rebuild = 0.0, trace = 0.0;
    for (auto _ : state) {
        rebuild += rebuild_seconds();
        const auto t0 = clock_type::now();
        trace_rays_from_starts_parallel(starts.data(), rays.data(), static_cast<int>(rays.size()),
                                        &diffraction_cache_table[0].ref_ray);
        trace += std::chrono::duration<double>(clock_type::now() - t0).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["rays"] = static_cast<double>(starts.size());
    state.counters["rebuild_ms"] = 1e3 * rebuild / n;
    state.counters["trace_ms"] = 1e3 * trace / n;
    state.counters["rebuild_over_trace"] = rebuild / trace;
    set_trace_thread_count(0);
}
// Argument: the threads (0 all cores).
BENCHMARK(BM_RowRebuildOverTrace)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_MtfOverRebuild(benchmark::State& state)
{
    if (!triplet_row()) return state.SkipWithError("the triplet could not be set up");
    set_trace_thread_count(0);
    double rebuild = 0.0, mtf = 0.0;
    for (auto _ : state) {
        rebuild += rebuild_seconds();
        operand_component c = mtf_component();
        const auto t0 = clock_type::now();
        eval_diffraction_operand(-1, &c);
        mtf += std::chrono::duration<double>(clock_type::now() - t0).count();
        benchmark::DoNotOptimize(c.value);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["mtf_ms"] = 1e3 * mtf / n;
    state.counters["mtf_over_rebuild"] = mtf / rebuild;
}
BENCHMARK(BM_MtfOverRebuild)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_RebuildScaling(benchmark::State& state)
{
    if (!triplet_row()) return state.SkipWithError("the triplet could not be set up");
    const int threads = processor_core_count();
    double one = 0.0, many = 0.0;
    for (auto _ : state) {
        set_trace_thread_count(1);
        one += rebuild_seconds();
        set_trace_thread_count(threads);
        many += rebuild_seconds();
    }
    set_trace_thread_count(0);
    state.counters["threads"] = threads;
    state.counters["speed_up"] = one / many;
    state.counters["scaling"] = one / many / threads;
}
BENCHMARK(BM_RebuildScaling)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
