// The update tells the ray trace that its trace plans are stale, once for every update; without
// the service the update runs as before.
#include "update_test_support.h"

namespace {

int drops = 0;

TEST_F(UpdateTest, EveryUpdateDropsTheTracePlans)
{
    drops = 0;
    lens_update_service.invalidate_trace_plans = [] { ++drops; };
    singlet();
    ASSERT_EQ(lens_update(nullptr), 0);
    EXPECT_EQ(drops, 1);
    surfaces[1].cv = 1.0 / 40.0;
    ASSERT_EQ(lens_update(nullptr), 0);
    EXPECT_EQ(drops, 2);
    lens_update_service.invalidate_trace_plans = nullptr;
    EXPECT_EQ(lens_update(nullptr), 0);  // no service: the update runs as before
    EXPECT_EQ(drops, 2);
}

}  // namespace
