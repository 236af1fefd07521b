// Speed of the direct point spread function of a report panel, of the Spread Function map
// window and of the intensity map (command 1424): 64 x 64 cells summed over the spot rays of the
// F/5 paraboloid (65 aperture divisions), on 1, 2, 4 and 8 threads, against the same 4096 calls
// of spot_point_intensity made one after another. The limits: one thread within 1.3 times the
// single calls, and all cores at 0.7 or more of linear scaling: compare the cells_per_s counters
// of the runs. And the FFT point-spread map window of 63 x 63 samples shown against one
// compute_psf_fft of the same grid (64, 256 and 512; pupil N/2): within 1.2 times. And the
// point-spread-function report page (three fields, N 64, pupil 32, window 63) against three
// compute_psf_fft of N 64 run alone: within 1.3 times. Both on a window no one sees, as on
// the console; the Shown runs draw the pixels as well.
#include <benchmark/benchmark.h>

#include "bench/bench_runtime.h"
#include "bench/rates.h"

#include <cstdlib>
#include <vector>

#include "anagraphics/install.h"
#include "anagraphics/windows/intensity_map.h"
#include "anagraphics/page_curves.h"
#include "anagraphics/psf_grid.h"
#include "anagraphics/windows/psf_map.h"
#include "anagraphics/windows/spread_function.h"
#include "app/prefs_access.h"
#include "app/prefs_store.h"
#include "analysis/psf_fft.h"
#include "analysis/spot_compute.h"
#include "analysis/spot_data.h"
#include "analysis/spot_install.h"
#include "analysis/spot_points.h"
#include "editing/lens_entry.h"
#include "lens/lens_data.h"
#include "raytrace/update_trace_bridge.h"
#include "paraxial/first_order.h"
#include "raytrace/evaluation/ray_commands.h"
#include "output/graphic_mouse.h"
#include "output/graphic_windows.h"
#include "output/graphics_context.h"
#include "output/window_slots.h"
#include "platform/window.h"
#include "platform/window_unseen.h"
#include "runtime/command_args.h"
#include "runtime/dispatch.h"
#include "runtime/extension_libraries.h"
#include "runtime/messages.h"
#include "runtime/startup.h"
#include "runtime/text_output.h"

namespace {

constexpr int cells = 64;
bool paraboloid()
{
    static const bool ready = [] {
        if (!bench_runtime_start()) return false;
        spot_diagram_install();
        anagraphics_install();
        extension_commands_install();  // the reference-ray commands the report pages run
        if (spot_arrays_alloc() != 0) return false;
        for (const char* line :
             {"wv 0.58756", "ebr 50", "nxt", "rd -1000", "rfl", "cc -1", "py 0", "nxt", "sdad 65"})
            if (execute_command_string(line, 0) != 0) return false;
        return ensure_spot_diagram() == 0;
    }();
    return ready;
}

// An off-screen graphic window 1 for the windows to draw into. No one sees it, as on the
// console: its pictures are recorded, and drawn when their pixels are used (the Shown
// benchmarks draw them as a window on the screen does).
void graphic_window()
{
    plat_set_windows_unseen(true);
    static bool made = false;
    if (made) return;
    made = true;
    plat_window_reset();
    window_slots_reset();
    graphics_reset_all();
    plat_wndclass c;
    c.proc = plat_def_window_proc;
    c.style = PLAT_CS_OWNDC;
    c.class_name = "Bench_anagraphics";
    plat_register_class(c);
    const plat_hwnd w =
        plat_create_window(0, "Bench_anagraphics", "", PLAT_WS_POPUP | PLAT_WS_VISIBLE, 0, 0, 809,
                           500, 0, 0, 0, nullptr);
    window_slots[7].client_area = w;
    gr_context_create(7, 809, 500);
    gr_select_window(1);
    gr_output_window = 1;
    // each picture starts a new page, as in the program
    if (prefs_layout() == 0) pref_set_flag(pref_key_number("Graphics_autoclear"), 1);
}

// The integer arguments of a window command run directly on its handler.
int run_with(int command, std::vector<int> ints, int (*handler)())
{
    std::vector<value_record> records;
    for (int v : ints) records.push_back(given_int_value(v));
    std::vector<value_record*> pointers;
    for (value_record& r : records) pointers.push_back(&r);
    return run_as_command(command, pointers.data(), int(pointers.size()), handler);
}

void BM_SingleCalls(benchmark::State& state)
{
    if (!paraboloid()) {
        state.SkipWithError("the paraboloid could not be set up");
        return;
    }
    double sum = 0;
    for (auto _ : state) {
        for (int k = 0; k < cells; ++k)
            for (int i = 0; i < cells; ++i)
                sum += spot_point_intensity(0, 0, (i - 32) * 3e-4, (k - 32) * 3e-4, 0, nullptr);
    }
    benchmark::DoNotOptimize(sum);
    state.counters["cells_per_s"] =
        benchmark::Counter(double(state.iterations()) * cells * cells, benchmark::Counter::kIsRate);
    label_rates(state, true);
}
BENCHMARK(BM_SingleCalls)->Unit(benchmark::kMillisecond)->UseRealTime();

// Runs one grid of cells per iteration on the run's thread count (false: the run fails), with
// the cells_per_s and threads counters.
template <class Grid>
void grid_on_threads(benchmark::State& state, Grid grid)
{
    if (!paraboloid()) {
        state.SkipWithError("the paraboloid could not be set up");
        return;
    }
    spot_psf_threads = int(state.range(0));
    for (auto _ : state)
        if (!grid()) {
            state.SkipWithError("the grid failed");
            break;
        }
    spot_psf_threads = 0;
    state.counters["cells_per_s"] =
        benchmark::Counter(double(state.iterations()) * cells * cells, benchmark::Counter::kIsRate);
    label_rates(state, true);
    state.counters["threads"] = double(state.range(0));
}

void BM_PagePsfDirect(benchmark::State& state)
{
    std::vector<std::vector<double>> grid(cells, std::vector<double>(cells));
    std::vector<double*> rows(cells);
    for (int k = 0; k < cells; ++k) rows[k] = grid[k].data();
    grid_on_threads(state, [&] {
        page_psf_panel panel{.samples = cells, .size = 0.02};
        return page_psf_direct(panel, rows.data()) == 0;
    });
}
BENCHMARK(BM_PagePsfDirect)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_SpreadFunctionMap(benchmark::State& state)
{
    if (paraboloid()) graphic_window();
    grid_on_threads(state, [] {
        return run_with(3680, {0, 0, 0, 1, 0, cells, 0, 1, 0, 0, 0, 0, 0, 0},
                        spread_function_map_window) == 0;
    });
}
BENCHMARK(BM_SpreadFunctionMap)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_IntensityMap(benchmark::State& state)
{
    if (!paraboloid()) {
        state.SkipWithError("the paraboloid could not be set up");
        return;
    }
    intensity_map_threads = int(state.range(0));
    output_prefs.output_switch = 0;  // the report prints nowhere
    for (auto _ : state) {
        spot_map_request q;
        q.n = cells;
        if (spot_map_compute(q) != 0) {
            state.SkipWithError("the map failed");
            break;
        }
    }
    output_prefs.output_switch = 1;
    intensity_map_threads = 0;
    state.counters["cells_per_s"] =
        benchmark::Counter(double(state.iterations()) * cells * cells, benchmark::Counter::kIsRate);
    label_rates(state, true);
    state.counters["threads"] = double(state.range(0));
}
BENCHMARK(BM_IntensityMap)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_ComputePsfFft(benchmark::State& state)
{
    if (!paraboloid()) {
        state.SkipWithError("the paraboloid could not be set up");
        return;
    }
    // the lens brought up to date as a window finds it
    if (ray_commands_update_lens() != 0) {
        state.SkipWithError("the lens could not be updated");
        return;
    }
    const int N = int(state.range(0));
    std::vector<double> grid(std::size_t(N) * N);
    std::vector<double*> rows(static_cast<std::size_t>(N));
    for (int k = 0; k < N; ++k) rows[std::size_t(k)] = &grid[std::size_t(k) * N];
    double spacing = 0, efficiency = 1;
    for (auto _ : state)
        if (compute_psf_fft(rows.data(), &spacing, &efficiency, 0, 0, N, N / 2) != 0) {
            state.SkipWithError("the FFT failed");
            break;
        }
}
BENCHMARK(BM_ComputePsfFft)
    ->Arg(64)
    ->Arg(256)
    ->Arg(512)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The map window of N (pupil N / 2), on a window no one sees (recorded only, as on the console)
// or on one someone sees (each picture's pixels drawn as it is made).
void run_psf_map_window(benchmark::State& state, int N, bool seen)
{
    if (!paraboloid()) {
        state.SkipWithError("the paraboloid could not be set up");
        return;
    }
    graphic_window();
    plat_set_windows_unseen(!seen);
    // The places the map writes its measures into (the norm, the width, the peak and its place,
    // the centroid) are double variables, as in a call that asks for them: a constant there
    // would only draw a note that it gets no value.
    std::vector<value_record> records;
    for (int v : {0, 0, 0, 1, N, N / 2, 1, 0, 63, 0, 0, 0, 0, 0, 0})
        records.push_back(given_int_value(v));
    double measures[7] = {0, 0, 0, 0, 0, 0, 0};
    const int places[7] = {7, 9, 10, 11, 12, 13, 14};
    for (int k = 0; k < 7; ++k) {
        value_record& r = records[std::size_t(places[k])];
        r.kind = value_kind::real;
        r.count = 1;
        r.pointer = &measures[k];
    }
    std::vector<value_record*> pointers;
    for (value_record& r : records) pointers.push_back(&r);
    for (auto _ : state) {
        measures[0] = measures[1] =
            0;  // the norm and the width are read first: 0 asks for the rules
        if (run_as_command(3681, pointers.data(), int(pointers.size()), psf_map_window) != 0) {
            state.SkipWithError("the map failed");
            break;
        }
    }
    benchmark::DoNotOptimize(measures);
    plat_set_windows_unseen(true);
}

void BM_PsfMapWindow(benchmark::State& state)
{
    run_psf_map_window(state, int(state.range(0)), false);
}
BENCHMARK(BM_PsfMapWindow)
    ->Arg(64)
    ->Arg(256)
    ->Arg(512)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The map at N 64 drawn on a window someone sees.
void BM_PsfMapWindowShown(benchmark::State& state) { run_psf_map_window(state, 64, true); }
BENCHMARK(BM_PsfMapWindowShown)->Unit(benchmark::kMillisecond)->UseRealTime();

// Three compute_psf_fft of N 64 (pupil 32) for the reference ray as it stands: what the report
// page computes for its three fields.
void BM_ThreePsfFft64(benchmark::State& state)
{
    if (!paraboloid() || ray_commands_update_lens() != 0) {
        state.SkipWithError("the paraboloid could not be set up");
        return;
    }
    constexpr int N = 64;
    std::vector<double> grid(std::size_t(N) * N);
    std::vector<double*> rows(static_cast<std::size_t>(N));
    for (int k = 0; k < N; ++k) rows[std::size_t(k)] = &grid[std::size_t(k) * N];
    double spacing = 0, efficiency = 1;
    for (auto _ : state)
        for (int field = 0; field < 3; ++field)
            if (compute_psf_fft(rows.data(), &spacing, &efficiency, 0, 0, N, N / 2) != 0) {
                state.SkipWithError("the FFT failed");
                return;
            }
}
BENCHMARK(BM_ThreePsfFft64)->Unit(benchmark::kMillisecond)->UseRealTime();

// The point-spread-function report page with its defaults: three fields' reference rays,
// FFT spread functions, stacked profiles and encircled energy; on a window no one sees or on
// one someone sees.
void run_report_psf_page(benchmark::State& state, bool seen)
{
    if (!paraboloid()) {
        state.SkipWithError("the paraboloid could not be set up");
        return;
    }
    graphic_window();
    plat_set_windows_unseen(!seen);
    for (auto _ : state)
        if (execute_command_string("report_psf_page", 0) != 0) {
            state.SkipWithError("the page failed");
            break;
        }
    plat_set_windows_unseen(true);
}

void BM_ReportPsfPage(benchmark::State& state) { run_report_psf_page(state, false); }
BENCHMARK(BM_ReportPsfPage)->Unit(benchmark::kMillisecond)->UseRealTime();

// The page drawn on a window someone sees.
void BM_ReportPsfPageShown(benchmark::State& state) { run_report_psf_page(state, true); }
BENCHMARK(BM_ReportPsfPageShown)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
