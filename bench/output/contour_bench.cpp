// A contour map of 513 x 513 samples of sin(9x) sin(7y) at 20 levels, against the cell
// marching alone (every cell's crossings at every level): the whole plot, with the join of
// the segments and their drawing, should cost at most 3 times the marching.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "output/contour_map.h"
#include "output/graphic_windows.h"
#include "output/graphics_context.h"
#include "output/window_slots.h"
#include "platform/window.h"

namespace {

// A grid of 513 by 513 samples has 512 by 512 cells, or 262,144, so one marching pass over 20
// levels tests 5,242,880 cells.
constexpr int samples = 513, levels = 20;

// The rows point into the vectors of data, so data must not be resized once they are taken, and a
// copied grid would still point into the one it was copied from.
struct grid {
    std::vector<std::vector<double>> data;
    std::vector<const double*> rows;
    grid()
    {
        // The step is 2/512, so indices 0, 256 and 512 land on -1, 0 and 1.
        const double s = 2.0 / (samples - 1);
        data.assign(samples, std::vector<double>(samples));
        for (int i = 0; i < samples; ++i)
            for (int j = 0; j < samples; ++j)
                data[std::size_t(i)][std::size_t(j)] =
                    std::sin(9 * (i * s - 1)) * std::sin(7 * (j * s - 1));
        for (auto& r : data) rows.push_back(r.data());
    }
};

// Built on the first call, which both benchmarks make before their timed loops, so filling the
// grid is not in the figures.
const grid& the_grid()
{
    static const grid g;
    return g;
}

// The library may call a benchmark function several times while it settles the iteration count;
// the flag keeps later calls from resetting the windows and registering the class again.
void window()
{
    static bool made = false;
    if (made) return;
    made = true;
    plat_window_reset();
    window_slots_reset();
    graphics_reset_all();
    plat_wndclass c;
    c.style = PLAT_CS_OWNDC;
    c.proc = plat_def_window_proc;
    c.class_name = "Bench_contour";
    plat_register_class(c);
    const plat_hwnd w = plat_create_window(0, "Bench_contour", "", PLAT_WS_POPUP | PLAT_WS_VISIBLE,
                                           0, 0, 800, 800, 0, 0, 0, nullptr);
    window_slots[7].client_area = w;
    gr_context_create(7, 800, 800);
    gr_select_window(1);
}

void BM_CellMarching(benchmark::State& state)
{
    const grid& g = the_grid();
    for (auto _ : state) {
        std::size_t segments = 0;
        for (int k = 0; k < levels; ++k) {
            // The levels run evenly from 1 at k = 0 down to -1 at k = 19, 2/19 apart.
            const double level = 1 - k * (2.0 / (levels - 1));
            for (int j = 1; j < samples; ++j)
                for (int i = 1; i < samples; ++i) {
                    const double c1 = g.rows[std::size_t(i - 1)][j - 1],
                                 c2 = g.rows[std::size_t(i)][j - 1],
                                 c3 = g.rows[std::size_t(i - 1)][j], c4 = g.rows[std::size_t(i)][j];
                    // Both tests are strict, so a level equal to the lowest or highest corner
                    // still goes on to the segment search: with corners 0.1 to 0.4, level 0.4 is
                    // kept and 0.45 skipped.
                    if (level < std::min({c1, c2, c3, c4}) || level > std::max({c1, c2, c3, c4}))
                        continue;
                    segments += contour_cell_segments(c1, c2, c3, c4, level, 2e-12).size();
                }
        }
        benchmark::DoNotOptimize(segments);
    }
}
BENCHMARK(BM_CellMarching)->Unit(benchmark::kMillisecond);

void BM_ContourPlot(benchmark::State& state)
{
    const grid& g = the_grid();
    window();
    for (auto _ : state) {
        // Inside the timed loop, so its cost counts towards the plot.
        gr_begin(1);
        benchmark::DoNotOptimize(
            gr_surface_plot(g.rows.data(), samples, samples, levels, 0, 0, 0, 0, 0, 0, 0, nullptr));
    }
}
BENCHMARK(BM_ContourPlot)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
