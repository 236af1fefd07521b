// Speed of the text output layer: number formatting and assembling a table line of ten
// recorded numbers, as listings print them.
#include "runtime/definitions.h"
#include "runtime/text_output.h"

#include <benchmark/benchmark.h>

namespace {

void drop_line(int, int, const char*, const unsigned char*) {}
// Only the first callback is set, and it drops what it is given, so no terminal or file writing
// enters the timing.
const output_sink quiet_sink = {drop_line, nullptr, nullptr, nullptr,
                                nullptr,   nullptr, nullptr, nullptr};

void format_real_table(benchmark::State& state)
{
    double x = 0.00123;
    for (auto _ : state) {
        benchmark::DoNotOptimize(format_real(x, 0, 0));
        // From 0.00123 the value passes 1e7 after 42 steps and starts again, so the formatted
        // numbers span about ten decades.
        x = x * 1.7 + 0.001;
        if (x > 1e7) x = 0.00123;
    }
}
BENCHMARK(format_real_table);

void format_real_compact(benchmark::State& state)
{
    double x = 0.00123;
    for (auto _ : state) {
        benchmark::DoNotOptimize(format_real(x, 2, 0));
        x = x * 1.7 + 0.001;
        if (x > 1e7) x = 0.00123;
    }
}
BENCHMARK(format_real_compact);

void table_line_of_ten_numbers(benchmark::State& state)
{
    runtime_ready = 1;
    output_set_sink(&quiet_sink);
    text_output_reset();
    for (auto _ : state) {
        // The escaped backslash passes two characters, a backslash and the digit 2.
        print_text("\\2");
        for (int i = 0; i < 10; ++i) print_real(1.25 * i);
        print_newline();
    }
    // Both globals outlive this function, so they are cleared for benchmarks run later in the
    // process.
    output_set_sink(nullptr);
    runtime_ready = 0;
}
BENCHMARK(table_line_of_ten_numbers);

}  // namespace
