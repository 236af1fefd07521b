/*
 * Checks how a point on a surface is judged against its apertures, by two functions that may
 * disagree about the same point. A table pairs lists of aperture entries with a point and both
 * expected results, and one loop attaches each list to surface 1 and runs both checks. The test
 * then drops the list and checks the plain circular aperture.
 */
#include <gtest/gtest.h>

#include <vector>

#include "lens_fixture.h"
#include "raytrace/apertures.h"

namespace {

special_aperture_entry box(int type, int action, int group, double x1, double x2, double y1,
                           double y2)
{
    special_aperture_entry e{};
    e.atp = static_cast<uint8_t>(type);
    e.aac = static_cast<uint8_t>(action);
    e.agn = static_cast<uint8_t>(group);
    e.ax1 = x1;
    e.ax2 = x2;
    e.ay1 = y1;
    e.ay2 = y2;
    return e;
}

// The third vertex has fields of its own, and the group stays 0. The winding flag depends on
// vertex order: (0,0), (4,0), (0,4) gives 0 - 16, so 0, while (0,0), (0,4), (4,0) gives 16 - 0, so
// 1.
special_aperture_entry triangle(int action, double x1, double y1, double x2, double y2, double x3,
                                double y3)
{
    special_aperture_entry e{};
    e.atp = 3;
    e.aac = static_cast<uint8_t>(action);
    e.ax1 = x1;
    e.ay1 = y1;
    e.ax2 = x2;
    e.ay2 = y2;
    e.avx3 = x3;
    e.avy3 = y3;
    // Orientation as the lens update sets it.
    e.winding = (x3 - x1) * (y2 - y1) - (x2 - x1) * (y3 - y1) > 0 ? 1 : 0;
    return e;
}

constexpr int ellipse = 1, rectangle = 2, hole = 1, obstruction = 2, transmit = 4;

// A nonzero special result equals the action code of the entry that stops the point: 1 hole, 2
// obstruction, 4 missed transmitting area. The extent result is 0 inside and -1 outside, and an
// obstruction leaves it at 0.
struct aperture_case {
    const char* name;
    std::vector<special_aperture_entry> entries;
    double x, y;
    int special;  // check_special_apertures
    int extent;   // check_surface_extent
};

TEST(Apertures, CaseTable)
{
    const auto clear = box(ellipse, transmit, 0, -10, 10, -10, 10);
    const auto central = box(ellipse, obstruction, 0, -2, 2, -2, 2);
    const auto rect = box(rectangle, transmit, 0, -4, 4, -2, 2);
    const auto tri_ccw = triangle(transmit, 0, 0, 4, 0, 0, 4);
    const auto tri_cw = triangle(transmit, 0, 0, 0, 4, 4, 0);
    auto clear1 = clear;
    // Groups act as alternatives: (0.5, 0.5) is obstructed in group 0 yet passes through this one.
    clear1.agn = 1;
    const std::vector<aperture_case> cases = {
        {"zero-width ellipse rejects", {box(ellipse, transmit, 0, 1, 1, -5, 5)}, 1, 0, 4, -1},
        {"inside clear aperture", {clear}, 3, 4, 0, 0},
        {"outside clear aperture", {clear}, 9, 9, 4, -1},
        {"rectangle edge is inside", {rect}, 4, 2, 0, 0},
        {"1.0000005 half-widths: in for tracing", {rect}, 4.0000004, 0, 0, -1},
        {"just beyond the tracing tolerance", {rect}, 4.00001, 0, 4, -1},
        {"obstruction and clear in group 0", {clear, central}, 0.5, 0.5, 2, 0},
        {"obstruction group 0, clear group 1", {central, clear1}, 0.5, 0.5, 0, 0},
        {"hole outside the clear aperture",
         {clear, box(ellipse, hole, 0, 19, 21, -1, 1)},
         20,
         0,
         1,
         -1},
        {"obstruction before the hole", {central, box(ellipse, hole, 0, -1, 1, -1, 1)}, 0, 0, 2, 0},
        {"triangle either winding, on an edge", {tri_ccw}, 2, 0, 0, 0},
        {"triangle other winding", {tri_cw}, 1, 1, 0, 0},
        {"outside the triangle", {tri_cw}, 3, 3, 4, -1},
    };
    test_lens t(3);
    for (const aperture_case& c : cases) {
        // The surface holds only a pointer, so this mutable copy must outlive both checks.
        std::vector<special_aperture_entry> e = c.entries;
        t[1].special_apertures = e.data();
        t[1].numsap = static_cast<int16_t>(e.size());
        EXPECT_EQ(check_special_apertures(&t[1], c.x, c.y), c.special) << c.name;
        EXPECT_EQ(check_surface_extent(&t[1], c.x, c.y), c.extent) << c.name;
    }
    // With the hard aperture flag the extent test accepts every point.
    t[1].apchk = 1;
    EXPECT_EQ(check_surface_extent(&t[1], 100, 100), 0);
    t[1].special_apertures = nullptr;
    t[1].numsap = 0;
    // The flag must be cleared, or the extent test would accept the point outside too.
    t[1].apchk = 0;
    t[1].ap = 5;
    // The rim counts as inside: (3, 4) lies exactly 5 from the axis, (3, 4.01) about 5.008.
    EXPECT_EQ(check_surface_extent(&t[1], 3, 4), 0);
    EXPECT_EQ(check_surface_extent(&t[1], 3, 4.01), -1);
}

}  // namespace
