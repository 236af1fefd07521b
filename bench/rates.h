// What the rates of a benchmark divide by, named in its label: the CPU time of the thread that
// times it (rates of work on that one thread), or the wall-clock time (work spread over more
// threads, whose CPU time the timing thread does not see; such benchmarks are registered with
// UseRealTime, so that their names end in "/real_time" as well).
#pragma once

#include <benchmark/benchmark.h>

#include <string>

inline void label_rates(benchmark::State& state, bool wall, const std::string& more = {})
{
    const std::string what = wall ? "rates per wall second" : "rates per CPU second";
    state.SetLabel(more.empty() ? what : more + "; " + what);
}
