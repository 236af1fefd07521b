#include "numeric/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace {

// Every iteration runs exactly once, whatever the thread count (more threads than iterations
// included), and the pool is reused from one loop to the next.
TEST(ThreadPool, EveryIterationRunsOnce)
{
    for (int threads : {1, 2, 3, 8, 64}) {
        for (int count : {0, 1, 5, 1000}) {
            std::vector<std::atomic<int>> runs(count);
            parallel_for(count, threads, [&](int i) { runs[i].fetch_add(1); });
            for (int i = 0; i < count; ++i)
                EXPECT_EQ(runs[i].load(), 1) << threads << " threads, iteration " << i;
        }
    }
}

// A loop started from inside a body runs on the thread of that body instead of waiting for the
// pool it is part of.
TEST(ThreadPool, NestedLoopRunsInline)
{
    std::atomic<int> total{0};
    parallel_for(8, 4, [&](int) { parallel_for(10, 4, [&](int j) { total.fetch_add(j); }); });
    EXPECT_EQ(total.load(), 8 * 45);
}

TEST(ThreadPool, CoreCountIsPositive) { EXPECT_GE(processor_core_count(), 1); }

}  // namespace
