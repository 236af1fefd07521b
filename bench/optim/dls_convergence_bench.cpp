// Iterations and time of adaptive damped least squares to convergence (stop threshold
// 1e-12 percent, and the default 0.01 percent), on problems whose optimum is known independently:
// - the best-form N-BK7 singlet: third-order spherical aberration under EFL 100;
// - the same singlet with the generated error function (one axis point, three Gauss rings,
//   transverse errors) under EFL 100;
// - the Cooke triplet sample with a generated error function (three field points, three
//   rings, five spokes, three wavelengths), its six curvatures variable.
// The lens and its optimisation data are entered before each timed run; the time is that of
// the iterate command alone. bench/dls_compare.py finds the same optima with
// scipy.optimize.least_squares on lens files saved from these set-ups.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "bench/optim/program_in_process.h"
#include "lens/lens_data.h"
#include "optim/error_function.h"
#include "runtime/messages.h"

namespace {

std::vector<std::string> printed;

void keep_line(int, int, const char* line, const unsigned char*) { printed.emplace_back(line); }

const output_sink capture = {
    keep_line, [](int) { return 132; }, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

bool start_program() { return start_program_in_process("vk_dls_bench", &capture); }

void run_lines(const std::string& text) { run_program_lines(text); }

// The number of the last row of the iteration table.
int last_iteration()
{
    int n = -1;
    for (const std::string& line : printed) {
        std::istringstream words(line);
        std::string first;
        int columns = 0;
        for (std::string w; words >> w; columns++)
            if (columns == 0) first = w;
        if (columns >= 4 && !first.empty() &&
            first.find_first_not_of("0123456789") == std::string::npos)
            n = std::stoi(first);
    }
    return n;
}

const std::string singlet =
    "wv 0.58756\nebr 10\nnxt\ncv 0.0097395629\nth 4\ngla N-BK7\nast\nnxt\n"
    "cv -0.0097395629\npy 0\nnxt\nVAR NEW\nV 1 1 0 CV\nV 2 2 0 CV\nEND\n";

const std::string singlet_sa3 =
    singlet + "OPE NEW\nO 1 \"EFL(1,2)\" CON 100 \"\"\nO 2 \"SA3\" 1 \"\"\nEND\n";

const std::string singlet_generated =
    singlet +
    "OPE NEW\nO 1 \"EFL(1,2)\" CON 100 \"\"\nEND\nRST NEW\nF 1 0\nEND\n"
    "generate_error_function 0 1 0 1 10 0 3 3 4 1 0 0 1 0 0 0 0 0 1\n";

const std::string triplet_generated =
    "open 1 2 \"" VK_SOURCE_DIR
    "/data/len/cooke_triplet.len\" \"\" 0\n"
    "VAR NEW\nV 1 1 0 CV\nV 2 2 0 CV\nV 3 3 0 CV\nV 4 4 0 CV\nV 5 5 0 CV\nV 6 6 0 CV\nEND\n"
    "field_samples 3 1\ngenerate_error_function 0 1 0 1 10 0 3 3 4 1 0 1 1 1 0 1 0 0 0\n";

void BM_Convergence(benchmark::State& state, const std::string* setup, const char* opst)
{
    if (!start_program()) {
        state.SkipWithError("the run time does not start");
        return;
    }
    int iterations = 0, evaluations = 0;
    double error = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        lens_new();
        run_lines(*setup + "opst " + opst + "\n");
        printed.clear();
        state.ResumeTiming();
        execute_command_string("iterate 3 1000", 0);
        state.PauseTiming();
        iterations = last_iteration();
        evaluations = error_state.eval_count;
        error = std::sqrt(error_state.min_error_sum);
        state.ResumeTiming();
    }
    state.counters["iterations"] = iterations;
    state.counters["evaluations"] = evaluations;
    state.counters["error"] = error;
}
BENCHMARK_CAPTURE(BM_Convergence, singlet_sa3, &singlet_sa3, "1e-12")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Convergence, singlet_generated, &singlet_generated, "1e-12")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Convergence, cooke_triplet_generated, &triplet_generated, "1e-12")
    ->Unit(benchmark::kMillisecond);
// the same with the default stop threshold, 0.01 percent
BENCHMARK_CAPTURE(BM_Convergence, singlet_sa3_default_stop, &singlet_sa3, "0.01")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Convergence, singlet_generated_default_stop, &singlet_generated, "0.01")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Convergence, cooke_triplet_generated_default_stop, &triplet_generated, "0.01")
    ->Unit(benchmark::kMillisecond);

}  // namespace
