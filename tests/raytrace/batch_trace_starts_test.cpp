// The parallel trace from starts kept apart: each ray ends as the same start traced in place,
// whatever the number of threads, and the starts are left as they were.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "lens_fixture.h"
#include "raytrace/aiming_scale.h"
#include "raytrace/batch_kernel.h"
#include "raytrace/batch_trace.h"
#include "raytrace/ray_start.h"
#include "raytrace/trace_plan.h"

namespace {

// Three spheres with apertures small enough that part of the grid is vignetted.
void make_triplet(test_lens& t)
{
    const double cv[4] = {0, 0.02, -0.015, 0.01};
    t[0].th = 20;
    for (int i = 1; i <= 3; ++i) {
        t.set_curvature(i, cv[i]);
        t.set_index(i, i == 2 ? 1.0 : 1.6);
        t[i].th = 3.0;
        t[i].ap = 6.0;
        t[i].apchk = 1;
    }
    t[3].th = 25;
}

// An n by n grid of explicit starts of half-width h that check the apertures.
std::vector<ray_record> grid(double h, int n)
{
    std::vector<ray_record> rays;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            ray_record r{};
            r.fbx = -h + 2 * h * i / (n - 1);
            r.fby = -h + 2 * h * j / (n - 1);
            r.fx = 0.01;
            r.fy = -0.02;
            r.ep_y = 1.0;
            r.mode = 8;
            start_ray_explicit(&r);
            r.check_ap = 1;
            rays.push_back(r);
        }
    return rays;
}

TEST(BatchTraceFromStarts, EveryRayEndsAsItsStartTracedInPlaceOnAnyThreadCount)
{
    test_lens t(5);
    make_triplet(t);
    trace_plan_invalidate();
    const std::vector<ray_record> starts = grid(9.0, 23);  // 529 rays: four and a bit blocks
    std::vector<ray_record> in_place = starts;
    trace_rays_from_start(in_place.data(), static_cast<int>(in_place.size()), nullptr);
    int good = 0, vignetted = 0;
    for (const ray_record& r : in_place) (r.err == 0 ? good : vignetted)++;
    ASSERT_GT(good, 50);
    ASSERT_GT(vignetted, 50);

    for (int threads : {1, 3, 8}) {
        SCOPED_TRACE(threads);
        const std::vector<ray_record> kept = starts;
        std::vector<ray_record> rays(starts.size());
        set_trace_thread_count(threads);
        trace_rays_from_starts_parallel(kept.data(), rays.data(), static_cast<int>(rays.size()),
                                        nullptr);
        set_trace_thread_count(0);
        for (size_t i = 0; i < rays.size(); ++i) {
            ASSERT_EQ(std::memcmp(&rays[i], &in_place[i], sizeof(ray_record)), 0) << "ray " << i;
            ASSERT_EQ(std::memcmp(&kept[i], &starts[i], sizeof(ray_record)), 0) << "start " << i;
        }
    }
}

// Rays made where they are traced: each block is made, traced and handed on once, the records
// it hands on are the starts traced in place, whatever the number of threads; starts that
// reach shared state (the wide-angle aiming) are all made on the calling thread. A caller that
// keeps no records gets each block in records of the thread that traces it.
TEST(BatchTraceMadeInBlocks, EachBlockIsMadeTracedAndHandedOnOnce)
{
    test_lens t(5);
    make_triplet(t);
    trace_plan_invalidate();
    // The ray at the centre of the grid prints its errors: its block is left to the calling
    // thread (it passes, so nothing is printed).
    std::vector<ray_record> starts = grid(9.0, 23);
    const size_t centre = starts.size() / 2;
    starts[centre].mode = trace_mode::printed;
    std::vector<ray_record> in_place = starts;
    trace_rays_from_start(in_place.data(), static_cast<int>(in_place.size()), nullptr);
    ASSERT_EQ(in_place[centre].err, 0);
    const int n = static_cast<int>(starts.size());
    const int blocks = (n + batch::lanes - 1) / batch::lanes;
    struct row {
        int threads;
        bool wide_aiming, kept;
    };
    const row rows[] = {{1, false, true},  {3, false, true},  {8, false, true}, {8, true, true},
                        {1, false, false}, {8, false, false}, {8, true, false}};
    for (const row r : rows) {
        SCOPED_TRACE(testing::Message()
                     << r.threads << " threads, wide " << r.wide_aiming << ", kept " << r.kept);
        lens.warm = r.wide_aiming;
        aim_scale_valid = r.wide_aiming;
        lens.rfs = r.wide_aiming ? 2 : 0;
        std::vector<ray_record> rays(starts.size());
        std::vector<std::atomic<int>> made(static_cast<size_t>(blocks)),
            handed(static_cast<size_t>(blocks)), differing(static_cast<size_t>(blocks));
        std::mutex lock;
        std::set<std::thread::id> makers;
        const ray_block_fn make = [&](ray_record* first, int count, int index) {
            {
                std::lock_guard<std::mutex> g(lock);
                makers.insert(std::this_thread::get_id());
            }
            ++made[static_cast<size_t>(index / batch::lanes)];
            std::copy(starts.begin() + index, starts.begin() + index + count, first);
        };
        const ray_block_fn done = [&](ray_record* first, int count, int index) {
            const size_t b = static_cast<size_t>(index / batch::lanes);
            ++handed[b];
            if (r.kept && first != rays.data() + index) ++differing[b];
            for (int i = 0; i < count; ++i)
                if (std::memcmp(first + i, &in_place[static_cast<size_t>(index + i)],
                                sizeof(ray_record)) != 0)
                    ++differing[b];
        };
        set_trace_thread_count(r.threads);
        trace_ray_blocks(r.kept ? rays.data() : nullptr, n, nullptr, make, done);
        set_trace_thread_count(0);
        for (int b = 0; b < blocks; ++b) {
            EXPECT_EQ(made[static_cast<size_t>(b)], 1) << "block " << b;
            EXPECT_EQ(handed[static_cast<size_t>(b)], 1) << "block " << b;
            EXPECT_EQ(differing[static_cast<size_t>(b)], 0) << "block " << b;
        }
        if (r.wide_aiming) {
            ASSERT_EQ(makers.size(), 1u);
            EXPECT_EQ(*makers.begin(), std::this_thread::get_id());
        }
    }
    lens.warm = 0;
    aim_scale_valid = 0;
}

}  // namespace
