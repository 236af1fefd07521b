// Starting what a fuzz target reads through, once per process: the run time alone over the
// built tables, or the whole program's shared code without windows, the way the background
// annealing program starts it. Each gets a data folder inside the scratch folder; every
// message is kept quiet and a question is answered No.
#pragma once

#include "fuzz/fuzz_support.h"
#include "tests/support/headless_program.h"

#include <filesystem>

namespace fuzz {

inline bool runtime_ready()
{
    static const bool ready = [] {
        return headless_start({.data = scratch() / "runtime_data",
                               .report = headless_quiet,
                               .message = headless_quiet}) == 0;
    }();
    return ready;
}

inline bool program_ready()
{
    static const bool ready = [] {
        return headless_program_start({.data = scratch() / "data",
                                       .report = headless_quiet,
                                       .message = headless_quiet}) == 0;
    }();
    return ready;
}

}  // namespace fuzz
