// Speed of the media with their own propagation: a selfoc rod traced at a step length of 0.1
// (about 100 integration steps per ray), a uniaxial crystal plate, and the walk through a
// non-sequential group of six members (a glass cube).
#include <benchmark/benchmark.h>

#include "bench/rates.h"

#include <array>
#include <cmath>
#include <vector>

#include "lens/surface_record.h"
#include "raytrace/ray_record.h"
#include "numeric/rotation.h"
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
    label_rates(state, false);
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

// A glass cube of side 10 as six plane members after the entry surface (th 20 to the exit):
// each ray takes three walk steps (front face, back face, exit), each trying seven surfaces.
void BM_GlassCubeGroupWalk(benchmark::State& state)
{
    std::vector<surface_record> s(11);
    std::vector<std::array<double, 25>> index(11);
    std::vector<decenter_record> dt(11);
    for (int i = 0; i < 11; ++i) {
        s[i] = surface_record{};
        index[i].fill(i == 2 ? 1.5 : 1.0);
        s[i].rn = index[i].data();
        s[i].gltyp = i == 2 ? 2 : 1;
    }
    s[1].grptype = 1;
    s[1].grpcode = 1;
    s[1].th = 20.0;
    const double place[6][5] = {{0, 0, 0, 0, 0},   {0, 0, 10, 0, 0}, {5, 0, 5, 0, 90},
                                {-5, 0, 5, 0, 90}, {0, 5, 5, 90, 0}, {0, -5, 5, 90, 0}};
    for (int m = 0; m < 6; ++m) {
        decenter_record& d = dt[m + 2];
        d.dcx = place[m][0];
        d.dcy = place[m][1];
        d.dcz = place[m][2];
        d.dt = 1;
        double c = 0.0;
        d.rotation_kind = static_cast<uint8_t>(
            rotation_from_tilt_angles(place[m][3], place[m][4], &c, d.rotation, 1));
        if (d.rotation_kind == 1) {
            d.rotation[0] = 1.0;
            d.rotation[1] = d.rotation[2] = d.rotation[3] = d.rotation[6] = 0.0;
        }
        s[m + 2].decenter = &d;
        s[m + 2].ap = 5.0;
        s[m + 2].grptype = 1;
        s[m + 2].grpcode = 2;
    }
    s[8].grptype = 1;
    s[8].grpcode = 3;
    s[8].th = 5.0;
    surfaces = s.data();
    lens.imsnbr = 9;
    lens.numw = 1;
    lens.uni = 1.0;
    long long walk_steps = 0, failed = 0;
    for (auto _ : state) {
        for (int i = 0; i < 64; ++i) {
            ray_record r = start(-4.0 + 8.0 * i / 63.0);
            while (r.err == 0 && r.sfc < 9) {
                const bool walking = r.in_group == 1;
                trace_to_next_surface(&r, nullptr);
                walk_steps += walking;
            }
            failed += r.err != 0;
            benchmark::DoNotOptimize(r.y);
        }
    }
    state.counters["walk_steps_per_s"] =
        benchmark::Counter(static_cast<double>(walk_steps), benchmark::Counter::kIsRate);
    state.counters["failed_rays"] = static_cast<double>(failed);
    label_rates(state, false);
}
BENCHMARK(BM_GlassCubeGroupWalk);

}  // namespace
