// Speed of one fixed-damping iteration: the 10-surface spherical lens of the ray-trace
// benchmark, its 10 curvatures variable, 200 operands (the transverse errors x and y of 100
// rays of one field point). An iteration evaluates the operands 12 times (the start, one per
// variable, the step); the second benchmark times the ray traces of those 12 passes alone,
// so that their share of the iteration shows.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "lens/lens_data.h"
#include "lens/update.h"
#include "raytrace/update_trace_bridge.h"
#include "optim/damped_least_squares.h"
#include "optim/error_function.h"
#include "optim/install.h"
#include "optim/operand_language.h"
#include "optim/operand_plan.h"
#include "optim/opt_blocks.h"
#include "optim/opt_tables.h"

extern double* tolerance_index_array;

namespace {

constexpr int variables = 10, rays = 100;
constexpr int evaluations_per_iteration = 12;  // the start, one per variable, the step

struct bench_setup {
    std::vector<double> glass;
    std::vector<double> start_cv;
    bench_setup()
    {
        static bool allocated = false;
        if (!allocated) {
            lens_alloc();
            lens_update_use_ray_trace();
            optimiser_install();
            allocated = true;
        }
        lens_new();
        glass.assign(static_cast<size_t>(max_wavelengths()), 1.5168);
        tolerance_index_array = glass.data();
        const double cv[11] = {0,      0.02,  -0.015, 0.01,  -0.02, 0.025,
                               -0.005, 0.012, -0.018, 0.008, -0.01};
        lens.imsnbr = 11;
        lens.ebr = 3.0;
        lens.ang = 0.05;
        lens.ast = 1;
        for (int i = 1; i <= 10; i++) {
            surface_record& s = surfaces[i];
            s.cv = cv[i];
            s.th = i % 2 == 1 ? 4.0 : 2.0;
            s.gltyp = i % 2 == 1 ? 20 : 1;
        }
        surfaces[10].th = 30.0;
        lens.media_changed = lens.lens_changed = 1;
        lens_update(nullptr);
        for (int i = 1; i <= 10; i++) start_cv.push_back(surfaces[i].cv);

        opt_tables_alloc(opt_table_code::variables);
        variable_last = -1;
        for (int j = 0; j < variables; j++) {
            variable_record v{};
            v.item_code = 1;
            v.surface = static_cast<int16_t>(j + 1);
            v.increment = 1e-5;
            v.damping_weight = 1.0;
            v.chain_next = -1;
            variable_table[++variable_last] = v;
        }
        opt_sort_variables();
        // 100 rays on rings of the pupil, x and y of each at field point 2 (0.7 of the field)
        opt_tables_alloc(opt_table_code::rays_and_field_points);
        raymax = 0;
        for (int k = 0; k < rays; k++) {
            opt_rayset_insert(rayset_kind::ray, k);
            const double r = 0.1 + 0.85 * (k / 10) / 9.0, a = 2.0 * M_PI * (k % 10) / 10.0;
            ray_table[k] = rayset_ray_record{r * std::cos(a), r * std::sin(a), 1.0, 0};
        }
        opt_tables_alloc(opt_table_code::operands);
        oprmax = 0;
        for (int k = 0; k < 2 * rays; k++) {
            operand_insert(k);
            operand_component& c = component_table[2 * k];
            c.kind = component_kind::ray;
            c.subcode = k % 2 ? 38 : 39;
            c.field_point = 1;
            c.ray = static_cast<int16_t>(k / 2);
            operand_table[k].weight = 1.0;
        }
        operand_eval_plan();
    }
    void restore()
    {
        for (int i = 1; i <= 10; i++) surfaces[i].cv = start_cv[static_cast<size_t>(i - 1)];
        lens.lens_changed = 1;
        lens_update(nullptr);
    }
};

void BM_FixedDampingIteration(benchmark::State& state)
{
    bench_setup b;
    int failed = 0;
    const int before = operand_rays_traced;
    for (auto _ : state) {
        state.PauseTiming();
        b.restore();
        state.ResumeTiming();
        failed += dls_iterate_silent(0, 1) != 0;
    }
    state.counters["failed_iterations"] = failed;
    // operand passes per iteration, counted by the rays they traced
    state.counters["ray_passes"] = static_cast<double>(operand_rays_traced - before) /
                                   (static_cast<double>(state.iterations()) * rays);
}
BENCHMARK(BM_FixedDampingIteration)->Unit(benchmark::kMillisecond);

// The ray traces of the 12 operand passes of one iteration.
void BM_RayTracesOfOneIteration(benchmark::State& state)
{
    bench_setup b;
    int before = operand_rays_traced;
    for (auto _ : state) {
        for (int e = 0; e < evaluations_per_iteration; e++) {
            plan_cursor_start();
            eval_ray_set_components();
        }
    }
    state.counters["rays_per_pass"] =
        static_cast<double>(operand_rays_traced - before) /
        (static_cast<double>(state.iterations()) * evaluations_per_iteration);
}
BENCHMARK(BM_RayTracesOfOneIteration)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// The lens updates of one iteration: one per variable, one after the derivatives, one for
// the step.
void BM_LensUpdatesOfOneIteration(benchmark::State& state)
{
    bench_setup b;
    for (auto _ : state)
        for (int e = 0; e < evaluations_per_iteration; e++) {
            lens.lens_changed = 1;
            benchmark::DoNotOptimize(lens_update(nullptr));
        }
}
BENCHMARK(BM_LensUpdatesOfOneIteration)->Unit(benchmark::kMillisecond);

}  // namespace
