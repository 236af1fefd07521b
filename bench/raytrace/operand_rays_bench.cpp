// Speed of the operand rays: 3 wavelengths x 3 field points x 11 ray-set rays with 10
// quantities each at the image, against tracing the same rays and one reference ray per field
// point and wavelength once each on their own.
#include <benchmark/benchmark.h>

#include <vector>

#include "raytrace/evaluation/aiming.h"
#include "raytrace/evaluation/operand_rays.h"
#include "raytrace/trace_drivers.h"
#include "tests/raytrace/lens_fixture.h"
#include "tests/raytrace/operand_chain_fixture.h"
#include "tests/raytrace/paraxial_setup.h"

namespace {

constexpr int wavelengths_used = 3, field_count = 3, ray_count = 11;
const int quantities[10] = {1, 2, 3, 4, 5, 6, 10, 11, 38, 39};

// A singlet, stop on surface 1, finite object; three wavelengths of slightly different index.
void make_lens(test_lens& t)
{
    t.build().object_distance(50).surfaces({
        {.radius = 40, .th = 6, .n = 1.5, .ap = 10, .stop = true},
        {.radius = -60, .th = 60, .ap = 10},
    });
    for (int w = 0; w < wavelengths_used; ++w) t.index[1][size_t(w)] = 1.5 + 0.01 * w;
    lens.numw = wavelengths_used;
    lens.rfs = 1;
    lens.wrsp = 1;
    lens.plain_lens = 1;  // as the lens update marks a lens of spheres
    paraxial_setup(4.0, 3.0);
}

void fill_chain(operand_chain_fixture& chain)
{
    for (int f = 0; f < field_count; ++f) chain.add_field_point(0.5 * f);
    for (int r = 0; r < ray_count; ++r) chain.add_ray(-1.0 + 0.2 * r);
    for (int w = 0; w < wavelengths_used; ++w)
        for (int f = 0; f < field_count; ++f)
            for (int r = 0; r < ray_count; ++r)
                for (int k : quantities) chain.ask(k, w, f, r, 0);
}

void BM_OperandRays(benchmark::State& state)
{
    test_lens t(4);
    make_lens(t);
    operand_chain_fixture chain(field_count, ray_count);
    fill_chain(chain);
    chain.start();
    for (auto _ : state) {
        chain.rewind();
        trace_operand_rays();
        benchmark::DoNotOptimize(chain.chain.back().value);
    }
}
BENCHMARK(BM_OperandRays);

// The same rays and the reference rays, each traced once with the plain driver.
void BM_SameRaysTracedAlone(benchmark::State& state)
{
    test_lens t(4);
    make_lens(t);
    for (auto _ : state) {
        for (int w = 0; w < wavelengths_used; ++w)
            for (int f = 0; f < field_count; ++f) {
                ray_record ref{};
                ref.fby = 0.5 * f;
                ref.wvn = w;
                ref.mode = trace_mode::reference;
                trace_ray_to_image(&ref);
                for (int r = 0; r < ray_count; ++r) {
                    ray_record ray{};
                    ray.fby = ref.fby;
                    ray.fy = -1.0 + 0.2 * r;
                    ray.wvn = w;
                    ray.mode = trace_mode::operand;
                    trace_ray_to_image(&ray);
                    benchmark::DoNotOptimize(ray.y);
                }
            }
    }
}
BENCHMARK(BM_SameRaysTracedAlone);

}  // namespace
