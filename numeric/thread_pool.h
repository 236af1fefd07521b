// A small pool of worker threads for loops whose iterations are independent.
//
// The iterations are handed out one at a time from a shared counter; each one writes only its
// own results, so what a loop computes does not depend on the number of threads.
#pragma once

#include <functional>

// Runs body(i) for every i in [0, count) on up to `threads` threads, the calling thread
// included; returns when all have run. threads below 2 (or a count of 1) runs the loop on the
// calling thread. Calls from inside a body run on the calling thread as well.
void parallel_for(int count, int threads, const std::function<void(int)>& body);

// The number of processor cores (at least 1).
int processor_core_count();
