// Speed of the diffracting surfaces against plain spheres: a grid of rays through a grating, a
// radial diffractive surface and a surface whose phase comes from a bound library procedure.
#include <benchmark/benchmark.h>

#include "bench/rates.h"

#include <array>
#include <vector>

#include "lens/surface_record.h"
#include "bench/raytrace/grid_starts.h"
#include "raytrace/ray_record.h"
#include "raytrace/ray_start.h"
#include "raytrace/surface_step.h"
#include "raytrace/surfaces/procedure_binders.h"
#include "runtime/table_files.h"

namespace {

// Measures single-ray tracing through three surfaces, once as spheres and once as a grating, a
// radial diffractive surface and a procedure-defined phase. The lens object owns the tables and
// points the global surfaces and wavelengths at them, so it must stay alive while trace_grid steps
// its rays. Both variants share thicknesses, apertures and indices, which leaves the surface type
// as the main difference between the two rates.
struct special_bench_lens {
    std::vector<surface_record> s = std::vector<surface_record>(5);
    std::vector<std::array<double, 25>> index = std::vector<std::array<double, 25>>(5);
    wavelength_row rows[1] = {{0.5876, 1}};
    double doe_coefficients[3] = {0.0, -0.002, 1e-7};
    double hoe_coefficients[2] = {-200.0, 300.0};
    diffractive_record doe{}, udf{};

    explicit special_bench_lens(bool special)
    {
        for (int i = 0; i <= 4; ++i) {
            s[i] = surface_record{};
            // Indices alternate 1, 1.5168, 1, 1.5168, 1 over surfaces 0 to 4, so each of the three
            // traced surfaces separates glass from air.
            index[i].fill(i == 1 || i == 3 ? 1.5168 : 1.0);
            // Points into this object's own storage; the vectors must not be resized afterwards.
            s[i].rn = index[i].data();
            s[i].gltyp = index[i][0] == 1.0 ? 1 : 2;
            s[i].th = 5.0;
            s[i].ap = 20.0;
        }
        s[0].th = 0.0;
        wavelengths = rows;
        surfaces = s.data();
        lens.imsnbr = 4;
        lens.numw = 1;
        lens.uni = 1.0;
        if (!special) {
            for (int i = 1; i <= 3; ++i) {
                // Curvatures 0.01, -0.01, 0.01: radii of 100 with alternating sign.
                s[i].cv = i == 2 ? -0.01 : 0.01;
                s[i].srftyp = surface_type::sphere;
            }
            return;
        }
        s[1].gsp = 0.01;
        s[1].gor = 1;
        doe.doe = diffractive_kind::even_radial;
        doe.working_count = 3;
        doe.working = doe_coefficients;
        // The same value as the only wavelength in rows.
        doe.dwv = 0.5876;
        s[2].diffractive = &doe;
        s[2].dor = 1;
        udf.doe = diffractive_kind::user_phase;
        udf.user_count = 2;
        udf.user = hoe_coefficients;
        udf.dwv = 0.5876;
        const char text[] = "onax_hoe[diffrext]";
        // sizeof counts the terminating zero, so the copied name is a complete C string.
        std::copy(text, text + sizeof text, udf.proc_name);
        root_directory = VK_ROOT_DIR;
        // The binder gets only the record, so the procedure name has to be filled in first.
        bind_doe_procedure(&udf);
        s[3].diffractive = &udf;
        s[3].dor = 1;
    }
    // Runs for the plain lens too, whose udf is still in its zero-initialised state.
    ~special_bench_lens() { unbind_doe_procedure(&udf); }
};

void trace_grid(benchmark::State& state, bool special)
{
    special_bench_lens bl(special);
    const int n = 32;
    const std::vector<ray_record> start = grid_starts(n, 5.0);
    long long steps = 0, failed = 0;
    for (auto _ : state) {
        for (const ray_record& s0 : start) {
            // Tracing changes the record, so each pass works on a copy and every iteration starts
            // from the same rays.
            ray_record r = s0;
            // Stops at surface 3, one before the image at 4, or at the first error. A ray that
            // starts at surface 0 and succeeds takes three steps, so 32 * 32 rays give 3072 per
            // iteration.
            while (r.err == 0 && r.sfc < 3) {
                trace_to_next_surface(&r, nullptr);
                ++steps;
            }
            failed += r.err != 0;
            benchmark::DoNotOptimize(r.y);
        }
    }
    state.counters["surface_steps_per_s"] =
        benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate);
    // A total over all iterations, not a rate; anything but 0 means some rays stopped early and
    // the step rate covers shorter paths.
    state.counters["failed_rays"] = static_cast<double>(failed);
    label_rates(state, false);
}

void BM_PlainSpheres(benchmark::State& state) { trace_grid(state, false); }
void BM_GratingDiffractiveAndLibraryPhase(benchmark::State& state) { trace_grid(state, true); }
BENCHMARK(BM_PlainSpheres);
BENCHMARK(BM_GratingDiffractiveAndLibraryPhase);

}  // namespace
