// The spot data set: the pupil grid of a division count, the arrays with their capacity rules,
// the sine table and the image-frame rotation.
#include "analysis/spot_data.h"

#include <gtest/gtest.h>

#include <cmath>

#include "raytrace/image_eval.h"
#include "runtime/flags.h"
#include "messages/spot.h"

namespace {

class SpotArrays : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(spot_arrays_alloc(), 0); }
    void TearDown() override { spot_arrays_free(); }
};

}  // namespace

TEST(SpotGrid, HalfStepRowsColumnsAndPointCounts)
{
    // Counted by hand from the cell centres at odd multiples of s inside the unit circle.
    const struct {
        double divisions;
        int s, h, rows, columns, full, half;
    } cases[] = {
        {17.0, 953, 8, 18, 19, 216, 108},
        {17.03, 951, 8, 18, 19, 232, 116},
        {129.0, 126, 64, 130, 131, 12972, 6486},
    };
    for (const auto& c : cases) {
        const spot_grid_layout g = spot_grid(c.divisions);
        EXPECT_EQ(g.s, c.s) << c.divisions;
        EXPECT_EQ(g.h, c.h) << c.divisions;
        EXPECT_EQ(g.c0, -(2 * c.h + 1) * c.s) << c.divisions;
        EXPECT_EQ(g.rows(), c.rows) << c.divisions;
        EXPECT_EQ(g.columns(false), c.columns) << c.divisions;
        EXPECT_EQ(g.columns(true), c.h + 1) << c.divisions;
        EXPECT_EQ(spot_grid_point_count(c.divisions, false), c.full) << c.divisions;
        EXPECT_EQ(spot_grid_point_count(c.divisions, true), c.half) << c.divisions;
    }
}

// The grid's extent on both sides of counts whose half step is rounded down, by hand:
// s = round(16200 / A), h = trunc((A - 1) / 2), and H the largest with (2H + 1) s <= 16200.
// 420: s = 39, 417 x 39 = 16263 beyond the rim, so H = 207 < h = 209: the grid of h, rows
// from -419 s. 421: s = 38, 425 x 38 = 16150 inside, 427 x 38 = 16226 beyond: H = 212, rows
// from -425 s, 4 more rows and columns than h's 422 and 423. 1000: s = 16, 1011 x 16 = 16176,
// H = 505 against h = 499; an even count, its rows from -1011 s to 1013 s (16208, beyond).
// 1100: s = 15, 1081 x 15 = 16215 beyond: H = 539 < h = 549. 256: s = 63, 257 x 63 = 16191
// inside: H = 128 = h + 1, rows from -257 s (the grid of h had 257 s on top only).
TEST(SpotGrid, RowsAndColumnsRunOutToTheLastOddMultipleInsideTheRim)
{
    const struct {
        double divisions;
        int s, h, first, rows, columns, half;
    } cases[] = {
        {420.0, 39, 209, -419 * 39, 421, 422, 210},
        {421.0, 38, 210, -425 * 38, 426, 427, 213},
        {1000.0, 16, 499, -1011 * 16, 1013, 1014, 506},
        {1001.0, 16, 500, -1011 * 16, 1012, 1013, 506},
        {1100.0, 15, 549, -1099 * 15, 1101, 1102, 550},
        {256.0, 63, 127, -257 * 63, 259, 260, 129},
        {17.0, 953, 8, -17 * 953, 18, 19, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.divisions);
        const spot_grid_layout g = spot_grid(c.divisions);
        EXPECT_EQ(g.s, c.s);
        EXPECT_EQ(g.h, c.h);
        EXPECT_EQ(g.c0, c.first);
        EXPECT_EQ(g.rows(), c.rows);
        EXPECT_EQ(g.columns(false), c.columns);
        EXPECT_EQ(g.columns(true), c.half);
        EXPECT_EQ(g.first_column(true), c.s);
    }
}

// Every point of odd multiples of s inside the rim is a grid point, at every count the set-up
// allows: the grid's points counted against all pairs of odd multiples i s, j s with
// i^2 + j^2 <= (16200 / s)^2, the half pupil those with i > 0.
TEST(SpotGrid, EveryOddMultipleInsideTheRimIsAGridPoint)
{
    const auto inside = [](int s, bool half) {
        const long long r2 = 16200LL * 16200, m = 16200 / s, outer = m % 2 ? m : m - 1;
        int n = 0;
        for (long long i = half ? 1 : -outer; i <= outer; i += 2)
            for (long long j = -outer; j <= outer; j += 2) n += (i * i + j * j) * s * s <= r2;
        return n;
    };
    for (int a = 1; a <= 2048; a += a < 64 ? 1 : 37) {
        SCOPED_TRACE(a);
        const int s = spot_grid(a).s;
        EXPECT_EQ(spot_grid_point_count(a, false), inside(s, false));
        EXPECT_EQ(spot_grid_point_count(a, true), inside(s, true));
    }
    for (const double a : {256.0, 421.0, 1000.0, 1001.0, 2000.0, 17.03}) {
        SCOPED_TRACE(a);
        const int s = spot_grid(a).s;
        EXPECT_EQ(spot_grid_point_count(a, false), inside(s, false));
        EXPECT_EQ(spot_grid_point_count(a, true), inside(s, true));
    }
}

TEST_F(SpotArrays, StartUpSizesSineTableAndGridUnit)
{
    // Without a preference store Max_spd_rays reads 0, which gives 10000 rays.
    EXPECT_EQ(spot.capacity, 10000);
    EXPECT_EQ(spot.wavelength_capacity, 25);
    EXPECT_EQ(spot.grid_unit, 1.0 / 16200.0);
    EXPECT_EQ(sine_degree_table[90], 1.0);
    EXPECT_NEAR(sine_degree_table[180], 1.2246e-16, 1e-19);
    EXPECT_DOUBLE_EQ(sine_degree_table[451], std::sin(91.0 * M_PI / 180.0));
    EXPECT_DOUBLE_EQ(sine_degree_table[451], std::cos(361.0 * M_PI / 180.0));
}

TEST_F(SpotArrays, ResizeKeepsTheRaysBothSizesHold)
{
    for (int i = 0; i < 100; ++i) {
        spot.rays[i] = spot_ray_record{};
        spot.rays[i].x = i;
        spot.last_step[i] = 2.0 * i;
    }
    spot.ray_count = 100;
    flag_set(flag::spot_diagram_valid);
    ASSERT_EQ(spot_arrays_resize(30000), 0);
    EXPECT_EQ(spot.capacity, 30000);
    EXPECT_FALSE(flag_test(flag::spot_diagram_valid));
    EXPECT_EQ(spot.rays[99].x, 99.0);
    EXPECT_EQ(spot.last_step[99], 198.0);
    ASSERT_EQ(spot_arrays_resize(50), 0);
    EXPECT_EQ(spot.capacity, 50);
    EXPECT_EQ(spot.ray_count, 50);
    EXPECT_EQ(spot.rays[49].x, 49.0);
    EXPECT_EQ(spot.last_step[49], 98.0);
}

TEST_F(SpotArrays, FailedResizeKeepsTheOldArraysAndClearsTheSpot)
{
    spot.rays[7].x = 7.0;
    spot.ray_count = 8;
    flag_set(flag::spot_diagram_valid);
    // More rays than a 32-bit byte count can hold: the first block cannot be had.
    EXPECT_EQ(spot_arrays_resize(1 << 28), -10);
    EXPECT_EQ(spot.capacity, 10000);
    EXPECT_EQ(spot.rays[7].x, 7.0);
    EXPECT_EQ(spot.ray_count, 8);
    EXPECT_FALSE(flag_test(flag::spot_diagram_valid));
}

// A capacity below one ray is refused as such (the preference of the ray count set to 0 or
// less), not as a lack of memory, and the arrays stay as they were.
TEST_F(SpotArrays, ACapacityBelowOneRayIsRefusedAsSuch)
{
    spot.rays[7].x = 7.0;
    spot.ray_count = 8;
    for (const int n : {0, -1, -10000}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(spot_arrays_resize(n), msg_spot_capacity_below_one);
        EXPECT_EQ(spot.capacity, 10000);
        EXPECT_EQ(spot.rays[7].x, 7.0);
        EXPECT_EQ(spot.ray_count, 8);
    }
}

TEST(ImageFrame, UnrotateUndoesTheTraceRotation)
{
    // A rotation of 30 degrees about x then 20 about y, row by row.
    const double a = 30.0 * M_PI / 180.0, b = 20.0 * M_PI / 180.0;
    const double rx[9] = {1, 0, 0, 0, std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a)};
    const double ry[9] = {std::cos(b), 0, std::sin(b), 0, 1, 0, -std::sin(b), 0, std::cos(b)};
    image_frame_record f{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) f.matrix[3 * i + j] += ry[3 * i + k] * rx[3 * k + j];
    f.form = 2;
    double x = 0.3, y = -1.2, z = 2.5;
    frame_rotate_point(&f, &x, &y, &z);
    image_frame_unrotate(&f, &x, &y, &z);
    EXPECT_NEAR(x, 0.3, 1e-15);
    EXPECT_NEAR(y, -1.2, 1e-15);
    EXPECT_NEAR(z, 2.5, 1e-15);
    // The y-z form leaves x alone whatever the first column holds.
    f.form = 1;
    f.matrix[0] = f.matrix[3] = f.matrix[6] = 5.0;
    x = 0.3;
    y = 1.0;
    z = 0.0;
    image_frame_unrotate(&f, &x, &y, &z);
    EXPECT_EQ(x, 0.3);
    EXPECT_DOUBLE_EQ(y, f.matrix[4]);
    EXPECT_DOUBLE_EQ(z, f.matrix[5]);
}

TEST(SpotRings, PointsPerRingAndTheAxialPoint)
{
    // 4 divisions of 90 degrees: rings every 22.5 degrees, 2 pi sin t / dt = 16 sin t points
    // rounded: 0 (one axial point), 6, 11, 15 and 16.
    const std::vector<spot_ring_point> p = spot_rings(4.0, 90.0);
    int count[5] = {};
    for (const spot_ring_point& q : p) ++count[q.ring];
    const int expected[5] = {1, 6, 11, 15, 16};
    for (int k = 0; k < 5; ++k) EXPECT_EQ(count[k], expected[k]) << k;
    EXPECT_EQ(p[0].fx, 0.0);
    EXPECT_EQ(p[0].fy, 0.0);
    // Ring 1 lies 22.5 degrees off the axis: its tilt angles are within a few per cent of
    // a quarter of the aperture angle.
    for (int i = 1; i <= 6; ++i) {
        const double r = std::hypot(p[i].fx, p[i].fy);
        EXPECT_GT(r, 0.24) << i;
        EXPECT_LT(r, 0.27) << i;
    }
}
