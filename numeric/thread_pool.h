// A small pool of worker threads for loops whose iterations are independent.
//
// Each thread of a loop has a fixed contiguous share of the iterations, the same from one loop to
// the next, which it runs first, in runs of consecutive indices (about eight runs per share); a
// thread that is done takes runs from the shares still unfinished. Each iteration writes only its
// own results, so what a loop computes does not depend on the number of threads. The calling
// thread takes the shares in order from the first, so an iteration may wait for lower ones to
// finish: each of them has been taken by a running thread before the calling thread can wait.
#pragma once

#include <functional>

// Runs body(i) for every i in [0, count) on up to `threads` threads, the calling thread
// included; returns when all have run. threads below 2 (or a count of 1) runs the loop on the
// calling thread. Calls from inside a body run on the calling thread as well.
void parallel_for(int count, int threads, const std::function<void(int)>& body);

// While one lives, the loops its thread starts form a series: their workers stay ready through
// the short serial steps between them (the passes over a diffraction row, the items of a
// tolerancing run), where a wake-up each would cost more than the steps take. Outside a series
// they are ready only briefly before they sleep.
class pool_series_scope {
public:
    pool_series_scope();
    ~pool_series_scope();
    pool_series_scope(const pool_series_scope&) = delete;
    pool_series_scope& operator=(const pool_series_scope&) = delete;
};

// The number of processor cores this process may run on (at least 1).
int processor_core_count();

// The most threads a loop is given.
constexpr int max_thread_count = 256;

// The thread count that text (the value of VESK_THREADS) gives: fallback when text is null or
// empty, -1 when it is not a whole number from 1 to max_thread_count.
int thread_count_from_text(const char* text, int fallback);

// The threads the trace and the analyses use unless told otherwise: VESK_THREADS when it holds
// a count, else processor_core_count(). A value that is not a count is reported once on
// standard error.
int default_thread_count();
