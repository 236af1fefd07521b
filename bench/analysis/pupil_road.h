// The pupil road of the batched trace as the analysis benchmarks measure it: the points of the
// spot grid of 129 divisions, the axial start, one trace of them all, and the CPU clock of the
// calling thread that times it.
#pragma once

#include <benchmark/benchmark.h>

#include <time.h>

#include <array>
#include <vector>

#include "analysis/spot_data.h"
#include "raytrace/batch_trace.h"
#include "raytrace/ray_record.h"

inline double thread_cpu_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The pupil points of the spot grid of 129 divisions, as (fx, fy) pairs.
inline std::vector<std::array<double, 2>> grid_129()
{
    const spot_grid_layout g = spot_grid(129.0);
    const double u = 1.0 / pupil_grid_units;
    std::vector<std::array<double, 2>> points;
    for (int r = 0; r < g.rows(); ++r)
        for (int c = 0; c < g.columns(false); ++c) {
            const double fx = (g.c0 + 2 * g.s * c) * u, fy = (g.c0 + 2 * g.s * r) * u;
            if (fx * fx + fy * fy <= 1.0) points.push_back({fx, fy});
        }
    return points;
}

inline ray_record axial_start()
{
    ray_record start{};
    start.wvn = 0;
    start.mode = trace_mode::spot;
    return start;
}

// The grid's rays on the pupil road, from the axial object point: one trace looks at every ray,
// as a caller would.
struct pupil_road_grid {
    std::vector<std::array<double, 2>> points = grid_129();
    ray_record start = axial_start();
    pupil_block_fn make = [this](int index, int count) {
        const double* p = points[static_cast<size_t>(index)].data();
        return pupil_block{&start, p, p + 1, 2, count};
    };
    traced_block_fn look = [](const traced_block& t) {
        for (int i = 0; i < t.count; ++i)
            benchmark::DoNotOptimize(t.in_columns(i) ? t.b.y[i] : t.records[i].y);
    };
    pupil_road_grid() = default;
    pupil_road_grid(const pupil_road_grid&) = delete;  // make refers to this one's members
    int count() const { return static_cast<int>(points.size()); }
    void trace() const { trace_pupil_blocks(count(), nullptr, make, look); }
};
