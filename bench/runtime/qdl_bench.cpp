// Speed of the command language: compiling a typed line, and running a loop of expression
// statements over program variables.
#include "runtime/definitions.h"
#include "runtime/messages.h"
#include "runtime/name_index.h"
#include "runtime/qdl_bytecode.h"
#include "runtime/qdl_command_line.h"
#include "runtime/qdl_compiler.h"

#include <benchmark/benchmark.h>

#include "bench/rates.h"

#include <cstring>

namespace {

// Program variables i and x (ints) and a (100 doubles) in memory, without table files.
void set_up_variables()
{
    static bool done = false;
    if (done) return;
    done = true;
    static uint8_t i_storage[8], x_storage[8];
    static uint8_t a_storage[4 + 8 * 100] = {0, 100, 0, 0};
    rt_defs.code_area.assign(65536, 0);
    rt_defs.work_area.assign(8000, 0);
    rt_defs.program_names = program_index_build({"a", "i", "x"});
    rt_defs.program_slots = {0x12, 0, 0, 1, 0x11, 0, 1, 0, 0x11, 0, 2, 0};
    rt_defs.global_items = {a_storage, i_storage, x_storage};
    report_error_sink = [](int, const char*) {};
}

const char* loop_text = "x = 0; for (i = 0; i < 10000; i++) { a[i % 100] = i * 0.5; x += i % 7 }";

void BM_CompileLine(benchmark::State& state)
{
    set_up_variables();
    for (auto _ : state) {
        compile_begin();
        uint32_t length = 0;
        benchmark::DoNotOptimize(compile_text(loop_text, COMPILE_STATEMENTS, 0, &length, 0));
    }
}
BENCHMARK(BM_CompileLine);

void BM_RunLoop10000(benchmark::State& state)
{
    set_up_variables();
    for (auto _ : state) benchmark::DoNotOptimize(run_command_line(loop_text));
    state.SetItemsProcessed(state.iterations() * 10000);
    label_rates(state, false);
}
BENCHMARK(BM_RunLoop10000);

}  // namespace
