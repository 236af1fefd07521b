// Speed of the media with their own propagation: a selfoc rod traced at a step length of 0.1
// (about 100 integration steps per ray), and a uniaxial crystal plate.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <vector>

#include "lens/surface_record.h"
#include "raytrace/ray_record.h"
#include "raytrace/surface_step.h"

namespace {

// Surface 1 begins the medium (length 10), surface 2 leaves it, surface 3 is the image.
struct media_lens {
    std::vector<surface_record> s{5};
    std::vector<std::array<double, 25>> index{5};
    std::array<std::array<double, 25>, 8> rows{};
    std::array<double*, 8> row_ptrs{};
    grin_record g{};
    std::array<double, 25> rne{};
    birefringence_record b{};
    media_lens()
    {
        for (int i = 0; i < 5; ++i) {
            s[i] = surface_record{};
            index[i].fill(1.0);
            s[i].rn = index[i].data();
            s[i].gltyp = 1;
        }
        index[1].fill(1.6);
        s[1].gltyp = 2;
        s[1].th = 10.0;
        s[2].th = 5.0;
        s[2].vertex_z = 10.0;
        s[3].vertex_z = 15.0;
        surfaces = s.data();
        lens.imsnbr = 3;
        lens.numw = 1;
        lens.uni = 1.0;
    }
    void selfoc()
    {
        for (int r = 0; r < 8; ++r) row_ptrs[r] = rows[r].data();
        rows[0].fill(0.3);
        g.gdt = 10;
        g.dth = 0.1;
        g.nrx = g.nry = 1.0;
        g.gt = 1;
        g.wavelength_tables = row_ptrs.data();
        s[1].grin = &g;
    }
    void calcite()
    {
        index[1].fill(1.65836);
        rne.fill(1.48641);
        b.rne = rne.data();
        b.cal = b.cam = 1.0;
        b.axis[1] = b.axis[2] = std::sqrt(0.5);
        b.bry = 1;
        s[1].birefringence = &b;
    }
};

ray_record start(double y)
{
    ray_record r{};
    r.y = y;
    r.m = 1.0;
    r.rnr = r.rnl = surfaces[0].rn;
    r.grp_member = -1;
    r.wgt = r.eff = r.nloc = 1.0;
    r.mode = 8;
    return r;
}

void trace_rays(benchmark::State& state, int per_ray_steps)
{
    long long rays = 0, failed = 0;
    for (auto _ : state) {
        for (int i = 0; i < 64; ++i) {
            ray_record r = start(-0.8 + 1.6 * i / 63.0);
            while (r.err == 0 && r.sfc < 3) trace_to_next_surface(&r, nullptr);
            failed += r.err != 0;
            ++rays;
            benchmark::DoNotOptimize(r.y);
        }
    }
    state.counters["rays_per_s"] =
        benchmark::Counter(static_cast<double>(rays), benchmark::Counter::kIsRate);
    state.counters["medium_steps_per_s"] =
        benchmark::Counter(static_cast<double>(rays) * per_ray_steps, benchmark::Counter::kIsRate);
    state.counters["failed_rays"] = static_cast<double>(failed);
}

// Each integration step evaluates the model five times and the exit surface once; compare
// medium_steps_per_s with ray_surfaces_per_s of the spherical-lens benchmark.
void BM_SelfocRodStep01(benchmark::State& state)
{
    media_lens m;
    m.selfoc();
    trace_rays(state, 100);
}
BENCHMARK(BM_SelfocRodStep01);

void BM_CalcitePlate(benchmark::State& state)
{
    media_lens m;
    m.calcite();
    trace_rays(state, 1);
}
BENCHMARK(BM_CalcitePlate);

}  // namespace
