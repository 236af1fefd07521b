// The ray-trace benchmarks: the compact trace's last ray against values reproduced apart
// from the program, and the score command's last ray on the mirror against the reflection
// law worked by hand.
#include "tests/analysis/spot_fixture.h"

#include <cmath>
#include <string>

#include "analysis/raytrace_benchmark.h"

TEST_F(SpotTest, CompactTraceOfTheBuiltInLens)
{
    for (const int n : {1, 7, 1000}) {
        const benchmark_ray r = benchmark_trace(n, 13);
        EXPECT_NEAR(r.x, 6.370055615636, 1e-12) << n;
        EXPECT_NEAR(r.y, 6.459097764335, 1e-12) << n;
        EXPECT_NEAR(r.z, 0.0, 1e-12) << n;
        EXPECT_NEAR(r.k, -0.643051732206, 1e-12) << n;
        EXPECT_NEAR(r.l, -0.636342796681, 1e-12) << n;
        EXPECT_NEAR(r.m, 0.426089561969, 1e-12) << n;
        EXPECT_LT(std::fabs(1.0 - (r.k * r.k + r.l * r.l + r.m * r.m)), 1e-14) << n;
    }
}

TEST_F(SpotTest, BenchmarkCommandsPrintTheirLastRay)
{
    entry_lines().clear();
    ASSERT_EQ(run1("raytrace_speed 1000"), 0) << message_buffer_text();
    std::string text = all_lines();
    EXPECT_NE(text.find("x, y, z =   6.370055615636   6.459097764335   0.000000000000"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("k, l, m =  -0.643051732206  -0.636342796681   0.426089561969"),
              std::string::npos)
        << text;
    // No rays: nothing to time and nothing divided by.
    entry_lines().clear();
    ASSERT_EQ(run1("raytrace_speed 0"), 0) << message_buffer_text();
    text = all_lines();
    EXPECT_NE(text.find("too fast to time"), std::string::npos) << text;
    EXPECT_EQ(text.find("inf"), std::string::npos) << text;
    EXPECT_EQ(text.find("nan"), std::string::npos) << text;

    // The mirror's last ray, at pupil point (1/sqrt 2, 1/sqrt 2), height 50: reflected at
    // the sphere of radius 1000 where its sag is 1.2507822, at twice the normal's angle
    // asin(0.05), it meets the paraxial image 500 away at -0.0628534 radially.
    mirror();
    entry_lines().clear();
    ASSERT_EQ(run1("raytrace_score 10 0 0 0"), 0) << message_buffer_text();
    text = all_lines();
    EXPECT_NE(text.find("x, y, z =  -0.044444050014  -0.044444050014   0.000000000000"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("k, l, m =  -0.070622234459  -0.070622234459  -0.995000000000"),
              std::string::npos)
        << text;
}
