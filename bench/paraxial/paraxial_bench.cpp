// Speed of the paraxial engine on a 20-surface lens (ten elements in air): bare rays, the
// fifth- and seventh-order sums, first-order data and the system matrix.
#include <benchmark/benchmark.h>

#include "bench/rates.h"

#include <vector>

#include "bench/analysis/bench_lens.h"
#include "lens/lens_data.h"
#include "lens/update.h"
#include "paraxial/first_order.h"
#include "paraxial/paraxial_trace.h"
#include "paraxial/system_matrix.h"

namespace {

struct bench_lens {
    std::vector<double> glass, air;
    bench_lens()
    {
        static bool allocated = false;
        if (!allocated) {
            lens_alloc();
            allocated = true;
        }
        bench_alternating_lens(20, 0.01, nullptr);
        lens.numw = 1;
        lens_update(nullptr);
        // Glass of one index behind every odd surface; the trace reads only the indices.
        glass.assign(max_wavelengths(), 1.5168);
        air.assign(max_wavelengths(), 1.0);
        for (int i = 0; i <= 21; i++) surfaces[i].rn = (i % 2 == 1 ? glass : air).data();
    }
};

void trace_at(int level)
{
    paraxial_state.listing = 0;
    paraxial_state.operand_mode = 0;
    paraxial_state.level = level;
    paraxial_state.wavelength = 0;
    paraxial_trace(0);
}

void BM_ParaxialRays20(benchmark::State& state)
{
    bench_lens b;
    for (auto _ : state) {
        trace_at(0);
        benchmark::DoNotOptimize(paraxial_state.y);
    }
    state.SetItemsProcessed(state.iterations());
    label_rates(state, false);
}
BENCHMARK(BM_ParaxialRays20);

// The reference for the pass above: the bare marginal and chief rays through the same
// surfaces (refraction and transfer only, the loop an optimiser would write by hand).
void BM_BareMarginalAndChiefRays20(benchmark::State& state)
{
    bench_lens b;
    const int image = lens.imsnbr;
    for (auto _ : state) {
        const double th0 = surfaces[0].th;
        double y = lens.marginal_height_1, u = y / th0;
        double yb = lens.chief_height_1, ub = (yb - lens.obh) / th0;
        double n = surfaces[0].rn ? surfaces[0].rn[0] : 1.0;
        for (int s = 1; s <= image; s++) {
            const surface_record& r = surfaces[s];
            const double n2 = r.rn ? r.rn[0] : 1.0;
            const double c = r.cv, i = y * c + u, ib = yb * c + ub;
            if (s == image) break;
            const double k = n / n2 - 1.0;
            u += i * k;
            ub += ib * k;
            n = n2;
            double t = surfaces[s + 1].vertex_z - r.vertex_z;
            if (s == image - 1) t += surfaces[image].th;
            y += t * u;
            yb += t * ub;
        }
        benchmark::DoNotOptimize(y);
        benchmark::DoNotOptimize(yb);
    }
    state.SetItemsProcessed(state.iterations());
    label_rates(state, false);
}
BENCHMARK(BM_BareMarginalAndChiefRays20);

void BM_ParaxialSeventhOrderSums20(benchmark::State& state)
{
    bench_lens b;
    for (auto _ : state) {
        trace_at(7);
        benchmark::DoNotOptimize(paraxial_state.sums.sum_sa7);
    }
    state.SetItemsProcessed(state.iterations());
    label_rates(state, false);
}
BENCHMARK(BM_ParaxialSeventhOrderSums20);

void BM_FirstOrderData20(benchmark::State& state)
{
    bench_lens b;
    first_order_record f{};
    for (auto _ : state) {
        first_order_data(0, 0, &f);
        benchmark::DoNotOptimize(f.v[0]);
    }
    state.SetItemsProcessed(state.iterations());
    label_rates(state, false);
}
BENCHMARK(BM_FirstOrderData20);

void BM_SystemMatrix20(benchmark::State& state)
{
    bench_lens b;
    double A, B, C, D;
    for (auto _ : state) {
        paraxial_system_matrix(1, 0, 1, 20, &A, &B, &C, &D);
        benchmark::DoNotOptimize(C);
    }
    state.SetItemsProcessed(state.iterations());
    label_rates(state, false);
}
BENCHMARK(BM_SystemMatrix20);

}  // namespace
