// Time of one annealing iteration on the guide's singlet (both curvatures within +-0.05, the
// focal length 60 and the third-order spherical aberration as operands): one lens update and
// one error-function evaluation per trial point, plus the engine's own work. The whole
// program's services are installed, so that the lens update takes every step it takes in the
// program (the coating step among them); the counter `coating_reads` is the reloads per
// iteration that went to the disk for the coating library.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "lens/lens_data.h"
#include "optim/asa_engine.h"
#include "polar/library/coating_table.h"
#include "runtime/dispatch.h"
#include "tests/support/headless_program.h"
#include "tests/support/test_dir.h"

namespace {

bool start_program()
{
    static const bool started = [] {
        const std::filesystem::path data = test_process_dir("vk_anneal_bench");
        std::filesystem::create_directories(data / "bin/amo");
        return headless_program_start(
                   {.data = data, .report = headless_quiet, .message = headless_quiet}) == 0;
    }();
    return started;
}

void run_lines(const std::string& text)
{
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) execute_command_string(line.c_str(), 0);
}

const std::string guide_singlet =
    "wv 0.58756\nebr 10\nnxt\ncv 0.02\nth 4\ngla N-BK7\nast\nnxt\ncv -0.02\npy 0\nnxt\n"
    "VAR NEW\nV 1 1 0 CV -0.05 0.05\nV 2 2 0 CV -0.05 0.05\nEND\n"
    "OPE NEW\nO 1 \"EFL(1,2)-60\" 1 \"\"\nO 2 \"SA3\" 1 \"\"\nEND\n";

void BM_AnnealIteration(benchmark::State& state)
{
    if (!start_program()) {
        state.SkipWithError("the run time does not start");
        return;
    }
    lens_new();
    run_lines(guide_singlet);
    asa_service.print = [](const char*) {};
    asa.base_name = "";
    asa.runs = 1;
    asa.version = 1;
    asa.s = asa.tol = 0.01;
    asa.verbose = 0;
    asa_seed = 11;
    long long iterations = 0, reads = 0;
    for (auto _ : state) {
        state.PauseTiming();
        asa_reseed();
        asa_set_state(asa_state::initialise);
        const int first = coating_library_reads;
        state.ResumeTiming();
        while (asa_get_state() != asa_state::finished && asa_get_state() != asa_state::stopped)
            asa_run_steps();
        state.PauseTiming();
        iterations += asa.iterations;
        reads += coating_library_reads - first;
        state.ResumeTiming();
    }
    asa_set_state(asa_state::stopped);
    state.counters["per_iteration"] = benchmark::Counter(
        static_cast<double>(iterations), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["iterations"] = static_cast<double>(iterations) / state.iterations();
    state.counters["coating_reads"] = iterations ? static_cast<double>(reads) / iterations : 0.0;
}
BENCHMARK(BM_AnnealIteration)->Unit(benchmark::kMillisecond);

}  // namespace
