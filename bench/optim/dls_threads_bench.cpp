// Damped least squares on the Cooke triplet with a large generated error function (nine field
// points, ten rings, ten spokes, three wavelengths: 7,056 operands), its six curvatures and five
// thicknesses variable, 50 adaptive iterations: the iterate command timed in the process on one
// thread and on four, the process held to the same four cores for both; and the curve over 1, 2,
// 4 and 8 threads, every run held to the same eight cores, each count the median of its runs,
// the counts taken in turn in every round so that a change of the machine's load reaches them
// all alike. The machine is shared: each benchmark gives the load average beside its figures.
//
// With VK_BENCH_BASELINE_VESKAPP naming the program of another build, the whole program of that
// build and of this one also run the same script on one thread, one after the other on the same
// cores (the start of either is a few milliseconds beside the iterations): baseline_ratio is the
// other build's time over this one's. And the one-thread iterations here beside the same ones
// typed at this build's program, which tells how far the figures here stand for the program.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <cstdlib>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/optim/program_in_process.h"
#include "bench/scaling.h"
#include "lens/lens_data.h"
#include "optim/error_function.h"
#include "optim/opt_tables.h"
#include "raytrace/batch_trace.h"
#include "tests/support/test_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr int threads_compared = 4;

void drop_line(int, int, const char*, const unsigned char*) {}

const output_sink quiet = {
    drop_line, [](int) { return 132; }, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

const std::string variables =
    "VAR NEW\nV 1 1 0 CV\nV 2 2 0 CV\nV 3 3 0 CV\nV 4 4 0 CV\nV 5 5 0 CV\nV 6 6 0 CV\n"
    "V 7 1 0 TH\nV 8 2 0 TH\nV 9 3 0 TH\nV 10 4 0 TH\nV 11 5 0 TH\nEND\n"
    "field_samples 9 1\n"
    "generate_error_function 0 1 0 1 10 0 10 10 12 1 0 1 1 1 0 1 0 0 0\n";
const std::string lens_file = VK_SOURCE_DIR "/data/len/cooke_triplet.len";

// The process on the first `count` cores it could use when it started (fewer when it had
// fewer): both runs of a comparison on the same cores.
void pin_to_cores(int count)
{
    static const cpu_set_t allowed = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof set, &set) != 0) CPU_ZERO(&set);
        return set;
    }();
    if (CPU_COUNT(&allowed) == 0) return;
    cpu_set_t chosen;
    CPU_ZERO(&chosen);
    for (int c = 0, taken = 0; c < CPU_SETSIZE && taken < count; c++)
        if (CPU_ISSET(c, &allowed)) {
            CPU_SET(c, &chosen);
            taken++;
        }
    sched_setaffinity(0, sizeof chosen, &chosen);
}

bool start_program() { return start_program_in_process("vk_dls_threads_bench", &quiet); }

// On more than one thread the derivative columns and the trial steps after the first are computed
// by the crew of forked workers (one per thread), each on its own copy of the lens.
//
// The processor time of this process and of its children ended and waited for (the crew's
// workers, once a run has ended them), in seconds.
double processor_seconds()
{
    double s = 0.0;
    for (const int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage u{};
        getrusage(who, &u);
        s += static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
             1e-6 * static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
    }
    return s;
}

// The iterations on `threads` threads from the sample lens as it is read, in seconds; the
// processor time they took (this process and the crew's workers) in *cpu when asked. The count
// holds for the whole run, the lens read and the error function generated included, as
// VESK_THREADS gives it to the program: the set-up on another count leaves the iterations a
// process whose memory and worker threads are those of that count.
double iterate_seconds(int threads, double* cpu = nullptr)
{
    set_trace_thread_count(threads);
    lens_new();
    run_program_lines("open 1 2 \"" + lens_file + "\" \"\" 0\n" + variables);
    const double before = processor_seconds();
    const double s = seconds_of([] { execute_command_string("iterate 3 50", 0); });
    if (cpu) *cpu = processor_seconds() - before;
    set_trace_thread_count(0);
    return s;
}

// The machine's load average over the last minute (the machine is shared).
double load_average()
{
    double load[1] = {0.0};
    return getloadavg(load, 1) == 1 ? load[0] : -1.0;
}

double median(std::vector<double> v)
{
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : 0.5 * (v[m - 1] + v[m]);
}

void BM_TripletIterateThreads(benchmark::State& state)
{
    if (!start_program()) {
        state.SkipWithError("the run time does not start");
        return;
    }
    pin_to_cores(threads_compared);
    double one = 0.0, many = 0.0;
    int n = 0;
    for (auto _ : state) {
        one += iterate_seconds(1);
        many += iterate_seconds(threads_compared);
        n++;
    }
    state.counters[scaling_counter::threads] = threads_compared;
    state.counters[scaling_counter::one_thread_ms] = 1e3 * one / n;
    state.counters[scaling_counter::threads_ms] = 1e3 * many / n;
    state.counters[scaling_counter::speed_up] = many > 0.0 ? one / many : 0.0;
    state.counters[scaling_counter::scaling] = thread_scaling(one, many, threads_compared);
    state.counters["operands"] = oprmax;
    state.counters["load"] = load_average();
    state.counters["goal"] = 3.0;  // speed_up
}
BENCHMARK(BM_TripletIterateThreads)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The curve: ms_<t>t the median time on t threads, cpu_ms_<t>t the median processor time of the
// process and its workers, speed_up_<t>t one thread's time over t's; eight_over_four (goal below
// 1) the time on 8 threads over that on 4.
void BM_TripletIterateThreadCurve(benchmark::State& state)
{
    if (!start_program()) {
        state.SkipWithError("the run time does not start");
        return;
    }
    constexpr std::array<int, 4> counts = {1, 2, 4, 8};
    pin_to_cores(counts.back());
    std::array<std::vector<double>, counts.size()> wall, cpu;
    const double load_before = load_average();
    for (auto _ : state) {
        for (size_t k = 0; k < counts.size(); k++) {
            double used = 0.0;
            wall[k].push_back(iterate_seconds(counts[k], &used));
            cpu[k].push_back(used);
        }
    }
    std::array<double, counts.size()> ms{};
    for (size_t k = 0; k < counts.size(); k++) {
        const std::string t = std::to_string(counts[k]) + "t";
        ms[k] = 1e3 * median(wall[k]);
        state.counters["ms_" + t] = ms[k];
        state.counters["cpu_ms_" + t] = 1e3 * median(cpu[k]);
        if (k > 0) state.counters["speed_up_" + t] = ms[k] > 0.0 ? ms[0] / ms[k] : 0.0;
    }
    state.counters["eight_over_four"] = ms[2] > 0.0 ? ms[3] / ms[2] : 0.0;
    state.counters["load"] = 0.5 * (load_before + load_average());
}
BENCHMARK(BM_TripletIterateThreadCurve)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

// The whole program of a build on the script, on `threads` threads, in seconds; 0 when it fails.
double program_seconds(const std::string& program, const fs::path& script, int threads = 1)
{
    const std::string command = "DISPLAY= VESK_THREADS=" + std::to_string(threads) + " '" +
                                program + "' '" + lens_file + "' < '" + script.string() +
                                "' > /dev/null 2>&1";
    int status = 0;
    const double s = seconds_of([&] { status = std::system(command.c_str()); });
    return status == 0 ? s : 0.0;
}

void BM_TripletIterateAgainstBaseline(benchmark::State& state)
{
    const char* baseline = std::getenv("VK_BENCH_BASELINE_VESKAPP");
    if (!baseline || !baseline[0]) {
        for (auto _ : state) {
        }
        state.SetLabel("not compared: VK_BENCH_BASELINE_VESKAPP names no other build's veskapp");
        return;
    }
    const fs::path dir = test_process_dir("vk_dls_threads_baseline");
    fs::create_directories(dir);
    const fs::path script = dir / "iterate.txt";
    std::ofstream(script) << variables << "iterate 3 50\n";
    pin_to_cores(threads_compared);
    const std::string here = VK_ROOT_DIR "/veskapp";
    double other = 0.0, ours = 0.0;
    for (auto _ : state) {
        other += program_seconds(baseline, script);
        ours += program_seconds(here, script);
    }
    state.counters["baseline_ms"] = 1e3 * other / static_cast<double>(state.iterations());
    state.counters["this_build_ms"] = 1e3 * ours / static_cast<double>(state.iterations());
    state.counters["baseline_ratio"] = ours > 0.0 ? other / ours : 0.0;
    state.counters["goal"] = 2.0;  // baseline_ratio
}
BENCHMARK(BM_TripletIterateAgainstBaseline)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

// The one-thread iterations here beside the same iterations typed at the program of this build,
// on the same cores, taking turns: the program's iterations are the time of its whole run on
// the script less that of its run on the script without the iterate line (its start, the lens
// read and the error function generated). in_process_over_program (goal within 0.95-1.05): the
// median here over the median there, the figures of the other benchmarks standing for the
// program only as far as it holds.
void BM_TripletIterateInProcessAgainstProgram(benchmark::State& state)
{
    if (!start_program()) {
        state.SkipWithError("the run time does not start");
        return;
    }
    const fs::path dir = test_process_dir("vk_dls_threads_program");
    fs::create_directories(dir);
    const fs::path whole = dir / "iterate.txt", setup = dir / "setup.txt";
    std::ofstream(whole) << variables << "iterate 3 50\n";
    std::ofstream(setup) << variables;
    pin_to_cores(threads_compared);
    const std::string here = VK_ROOT_DIR "/veskapp";
    std::vector<double> in_process, program;
    for (auto _ : state) {
        in_process.push_back(iterate_seconds(1));
        program.push_back(program_seconds(here, whole) - program_seconds(here, setup));
    }
    const double ours = median(in_process), theirs = median(program);
    state.counters["in_process_ms"] = 1e3 * ours;
    state.counters["program_ms"] = 1e3 * theirs;
    state.counters["in_process_over_program"] = theirs > 0.0 ? ours / theirs : 0.0;
    state.counters["load"] = load_average();
}
BENCHMARK(BM_TripletIterateInProcessAgainstProgram)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

}  // namespace
