// Speed of the diffraction operands on the Cooke triplet sample (data/len/cooke_triplet.len),
// three wavelengths, one spot set of 33 divisions on axis:
// - the rebuild of the cache row (reference ray, grid starts and trace, grid points, fit sums,
//   extents, ray states at the object) beside trace_rays_from_starts_parallel on the same
//   starts, on all cores (and on one); "rebuild_over_trace" is to stay within 1.3;
// - one MTF evaluation of the row (the polychromatic autocorrelation at 50 c/mm);
//   "mtf_over_rebuild" is to stay at or below 0.1;
// - the MTF evaluations alone on one thread: "mtf_over_before", against the time the
//   evaluation took with the phase rounded to whole degrees, is to stay at or below 1.3;
// - the rebuild on 1 and on N threads: "scaling" is the rate on N threads over N times the rate
//   on one, each that of rebuilds in a row on its thread count, to stay at or above 0.7, and
//   "scaling_of_share_nothing" that against the one-thread rebuild in N processes at once
//   (bench/scaling.h);
// - one closed-form derivative (curvature of surface 3) beside the full retrace of the same row:
//   "analytic_over_retrace" is to stay at or below 0.02; the OPD change of an element tilt over
//   surfaces 3-4 (tol_opd_change): "tilt_over_retrace" at or below 0.05. Both against the
//   retrace on all cores and, with "_one_thread", on the one thread the serial passes use;
// - the retrace on 1 and on N threads (BM_RetraceScaling): "scaling" at or above 0.7.
#include <benchmark/benchmark.h>

#include "bench/bench_runtime.h"
#include "bench/scaling.h"

#include <chrono>
#include <ctime>
#include <cstdlib>
#include <string>
#include <vector>

#include "analysis/spot_data.h"
#include "analysis/spot_install.h"
#include "diffops/diffraction_cache.h"
#include "diffops/grid_derivative.h"
#include "diffops/grid_trace.h"
#include "diffops/tol_opd_change.h"
#include "diffops/operand_eval.h"
#include "editing/lens_entry.h"
#include "lens/lens_data.h"
#include "lens/optimisation_services.h"
#include "raytrace/update_trace_bridge.h"
#include "lensfile/lens_reader.h"
#include "numeric/thread_pool.h"
#include "optim/variable_record.h"
#include "tolerance/pickup_links.h"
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
        if (!bench_runtime_start()) return false;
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

// The transfer function alone, the row kept: one MTF evaluation at 50 c/mm of each
// orientation, all on the one thread that times it, whose CPU time is then the whole work.
// "mtf_over_before" divides that time by the one of the same evaluations with the phase
// rounded to whole degrees (kMtfBeforeUs, measured on the development machine under the same
// core set), and is to stay at or below 1.3.
constexpr double kMtfBeforeUs = 98.0;

double thread_cpu_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

void BM_MtfEvaluation(benchmark::State& state)
{
    if (!triplet_row()) return state.SkipWithError("the triplet could not be set up");
    set_trace_thread_count(1);
    rebuild_seconds();
    double cpu = 0.0;
    for (auto _ : state) {
        const double t0 = thread_cpu_seconds();
        for (int orientation = 1; orientation <= 2; orientation++) {
            operand_component c = mtf_component();
            c.subcode = orientation;
            eval_diffraction_operand(-1, &c);
            benchmark::DoNotOptimize(c.value);
        }
        cpu += thread_cpu_seconds() - t0;
    }
    const double us = 1e6 * cpu / static_cast<double>(state.iterations());
    state.counters["mtf_us"] = us;
    state.counters["mtf_over_before"] = us / kMtfBeforeUs;
    set_trace_thread_count(0);
}
BENCHMARK(BM_MtfEvaluation)->Unit(benchmark::kMicrosecond);

void BM_RebuildScaling(benchmark::State& state)
{
    if (!triplet_row()) return state.SkipWithError("the triplet could not be set up");
    const int threads = processor_core_count();
    // The rates are those of rebuilds in a row on one thread count, as an optimisation run makes
    // them: after a change of the count one rebuild is left out of the timing, since it also
    // pays for the change (workers woken, the row's lines moved between the caches).
    // "scaling_after_switch" times that first rebuild instead.
    scaling_meter meter(threads);
    double one_switched = 0.0, many_switched = 0.0;
    const scaling_work rebuilds = [&](int t) {
        set_trace_thread_count(t);
        const double switched = rebuild_seconds();
        if (meter.timing()) (t > 1 ? many_switched : one_switched) += switched;
        return rebuild_seconds();
    };
    for (auto _ : state) meter.step(rebuilds);
    set_trace_thread_count(0);
    meter.report(state);
    state.counters["scaling_after_switch"] = thread_scaling(one_switched, many_switched, threads);
}
BENCHMARK(BM_RebuildScaling)->UseRealTime()->Unit(benchmark::kMillisecond);

// Variable 0: the curvature of surface 3 with a small increment; the row rebuilt with its
// states at the surfaces 0 .. 5 kept for the tolerancing form.
bool derivative_row(std::vector<std::vector<grid_ray_state>>& kept,
                    std::vector<grid_ray_state*>& pointers)
{
    if (!triplet_row()) return false;
    if (!variable_table && opt_tables_alloc(opt_table_code::variables) != 0) return false;
    variable_last = 0;
    variable_table[0] = variable_record{};
    variable_table[0].item_code = 1;
    variable_table[0].surface = 3;
    variable_table[0].configuration = 1;
    variable_table[0].increment = 1e-6;
    variable_table[0].chain_next = -1;
    rebuild_seconds();
    diffraction_cache_record& r = diffraction_cache_table[0];
    const int n = diffraction_row_first_point(r, lens.numw);
    kept.assign(6, {});
    pointers.assign(6, nullptr);
    for (int s = 0; s < 6; s++) {
        grid_ray_states_prepare(0, s);
        kept[s].assign(r.ray_states, r.ray_states + n);
        pointers[s] = kept[s].data();
    }
    return true;
}

void BM_AnalyticAndTiltOverRetrace(benchmark::State& state)
{
    std::vector<std::vector<grid_ray_state>> kept;
    std::vector<grid_ray_state*> pointers;
    if (!derivative_row(kept, pointers)) return state.SkipWithError("no derivative row");
    set_trace_thread_count(0);
    diffraction_cache_record& r = diffraction_cache_table[0];
    grid_ray_states_prepare(0, 3);
    double analytic = 0.0, retrace = 0.0, retrace_one = 0.0, tilt = 0.0;
    for (auto _ : state) {
        grid_reference_shift shift;
        auto t0 = clock_type::now();
        grid_opd_derivative(0, 1, 0, 1e-6, 0, grid_motion{}, &shift, nullptr);
        analytic += std::chrono::duration<double>(clock_type::now() - t0).count();
        t0 = clock_type::now();
        grid_opd_retrace(0, 0);
        retrace += std::chrono::duration<double>(clock_type::now() - t0).count();
        // the same retrace on one thread, where the analytic passes run
        set_trace_thread_count(1);
        t0 = clock_type::now();
        grid_opd_retrace(0, 0);
        retrace_one += std::chrono::duration<double>(clock_type::now() - t0).count();
        set_trace_thread_count(0);
        // an element tilt about x over 3..4, turning about the edge of surface 3
        grid_ray_state** saved_states = r.surface_ray_states;
        const int saved_count = r.surface_count;
        variable_record* saved_table = variable_table;
        r.surface_ray_states = pointers.data();
        r.surface_count = 6;
        variable_table = &tol_iq1_item_variable;
        tol_iq1_item_variable = variable_record{};
        tol_iq1_item_variable.item_code = 16;
        tol_iq1_item_variable.surface = 3;
        tol_iq1_item_variable.increment = 0.01;
        tol_opd_request q;
        q.points = diffraction_row_first_point(r, lens.numw);
        q.item_code = tol_motion_item::element_tilt_x_edge;
        q.first_surface = 3;
        q.last_surface = 4;
        q.pivot_surface = 3;
        t0 = clock_type::now();
        tol_opd_change(q, &shift);
        tilt += std::chrono::duration<double>(clock_type::now() - t0).count();
        variable_table = saved_table;
        r.surface_ray_states = saved_states;
        r.surface_count = saved_count;
        r.prepared_surface = 3;
        benchmark::DoNotOptimize(diffraction_work_buffer[0]);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["analytic_us"] = 1e6 * analytic / n;
    state.counters["retrace_ms"] = 1e3 * retrace / n;
    state.counters["tilt_us"] = 1e6 * tilt / n;
    state.counters["analytic_over_retrace"] = analytic / retrace;
    state.counters["tilt_over_retrace"] = tilt / retrace;
    // The analytic passes are serial: against the retrace on one thread the ratios compare the
    // work, against the retrace on all cores the waiting time.
    state.counters["retrace_one_thread_ms"] = 1e3 * retrace_one / n;
    state.counters["analytic_over_retrace_one_thread"] = analytic / retrace_one;
    state.counters["tilt_over_retrace_one_thread"] = tilt / retrace_one;
}
BENCHMARK(BM_AnalyticAndTiltOverRetrace)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_RetraceScaling(benchmark::State& state)
{
    std::vector<std::vector<grid_ray_state>> kept;
    std::vector<grid_ray_state*> pointers;
    if (!derivative_row(kept, pointers)) return state.SkipWithError("no derivative row");
    scaling_meter meter(processor_core_count());
    const scaling_work retrace = [](int t) {
        set_trace_thread_count(t);
        return seconds_of([] { grid_opd_retrace(0, 0); });
    };
    for (auto _ : state) meter.step(retrace);
    set_trace_thread_count(0);
    meter.report(state);
}
BENCHMARK(BM_RetraceScaling)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
