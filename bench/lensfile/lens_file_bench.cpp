// Speed of the lens files on a lens of 150 surfaces (74 cemented-free elements of two
// glasses): the checksum-only pass that every save question runs, a write to a file, and a
// read of that file (every line run as a lens-entry command, then the lens update).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "editing/lens_begin_end.h"
#include "editing/lens_entry.h"
#include "lens/lens_data.h"
#include "lens/update.h"
#include "raytrace/update_trace_bridge.h"
#include "lensfile/lens_file_io.h"
#include "lensfile/lens_reader.h"
#include "paraxial/first_order.h"
#include "raytrace/evaluation/ray_commands.h"
#include "runtime/dispatch.h"
#include "runtime/messages.h"
#include "runtime/startup.h"
#include "runtime/text_output.h"
#include "tests/support/headless_start.h"

namespace {

// Builds the lens through entry commands, saves it once and returns the file's path. The global
// lens stays loaded afterwards, so callers use this for that side effect as much as for the path.
std::string bench_file()
{
    // A function-local static runs this set-up on the first call alone, so whichever benchmark a
    // filter picks can come first and later ones reuse the lens and file.
    static const std::string path = [] {
        const std::string dir = headless_temp_folder().string();
        headless_start({.data = dir, .report = headless_quiet, .message = headless_quiet});
        lens_alloc();
        lens_update_use_ray_trace();
        // The command sets are installed before the first command string below is executed, since
        // those strings are run through them.
        raytrace_commands_install();
        paraxial_commands_install();
        lens_entry_install();
        lens_editing_commands_install();
        execute_command_string("LEN NEW \"BENCH 150\"", 0);
        execute_command_string("EBR 5", 0);
        execute_command_string("ANG 3", 0);
        for (int s = 1; s <= 149; s++) {
            char line[64];
            execute_command_string("nxt", 0);
            // Radii alternate in sign and differ at every surface: s = 1 gives 80.5, s = 2 gives
            // -84, s = 149 gives 154.5.
            std::snprintf(line, sizeof line, "rd %g", (s % 2 ? 80.0 : -85.0) + s * 0.5);
            execute_command_string(line, 0);
            execute_command_string(s % 2 ? "th 3" : "th 1", 0);
            // Odd surfaces alone get a glass: N-BK7 at 1, 5, 9 and F2 at 3, 7, 11.
            if (s % 2) execute_command_string(s % 4 == 1 ? "gla N-BK7" : "gla F2", 0);
        }
        // The 150th nxt, after the loop's 149; this last surface gets no radius, thickness or
        // glass.
        execute_command_string("nxt", 0);
        execute_command_string("END 150", 0);
        const std::string p = dir + "/vesk_bench_150.len";
        write_lens_file_named(p.c_str(), nullptr);
        return p;
    }();
    return path;
}

void BM_ChecksumOnly150(benchmark::State& state)
{
    // Called before the timed loop to load the lens; the path is not needed.
    bench_file();
    for (auto _ : state) {
        lens_checksums_compute();
        benchmark::DoNotOptimize(lens_file_checksums.len);
    }
}
BENCHMARK(BM_ChecksumOnly150)->Unit(benchmark::kMillisecond);

void BM_Write150(benchmark::State& state)
{
    // A separate name keeps the file that BM_Read150 reads from being overwritten.
    const std::string p = bench_file() + ".out";
    for (auto _ : state) benchmark::DoNotOptimize(write_lens_file_named(p.c_str(), nullptr));
    std::remove(p.c_str());
}
BENCHMARK(BM_Write150)->Unit(benchmark::kMillisecond);

void BM_Read150(benchmark::State& state)
{
    const std::string p = bench_file();
    for (auto _ : state) {
        benchmark::DoNotOptimize(read_lens_file_named(p.c_str(), nullptr));
        if (lens.imsnbr != 150) state.SkipWithError("the lens was not read");
    }
}
BENCHMARK(BM_Read150)->Unit(benchmark::kMillisecond);

}  // namespace
