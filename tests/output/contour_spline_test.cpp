// Interpolating splines and contour maps: values against the functions they reproduce, cell
// crossings worked out by hand, and the join of a level into polylines.
#include <cmath>
#include <vector>

#include "output/contour_map.h"
#include "output/gl_window.h"
#include "output/spline_curve.h"
#include "runtime/messages.h"
#include "runtime/result_codes.h"
#include "tests/output/graphics_fixture.h"
#include "messages/graphics.h"

namespace {

// A grid of nx rows of ny samples of f(x, y) at the plot coordinates k s - 1.
struct grid {
    // The rows of `rows` point into these vectors, so a sample may be changed in place, but
    // resizing `data` or copying the grid would leave the pointers on the wrong storage.
    std::vector<std::vector<double>> data;
    std::vector<const double*> rows;
    template <class F>
    grid(int nx, int ny, F f)
    {
        // The longer side spans -1..1 and the shorter one stops early: 21 x 21 gives a step of
        // 0.1, 5 x 5 gives 0.5. At least one side must have two samples, or the divisor is zero.
        const double s = 2.0 / (std::max(nx, ny) - 1);
        data.assign(std::size_t(nx), std::vector<double>(std::size_t(ny)));
        for (int i = 0; i < nx; ++i)
            for (int j = 0; j < ny; ++j)
                data[std::size_t(i)][std::size_t(j)] = f(i * s - 1, j * s - 1);
        for (auto& r : data) rows.push_back(r.data());
    }
};

// The polyline records of the display list from word index `from`: their device points.
std::vector<std::vector<plat_point>> polylines(const std::vector<std::uint16_t>& list,
                                               std::size_t from)
{
    std::vector<std::vector<plat_point>> out;
    std::size_t pos = 0;
    // The walk starts at word 0 even when `from` is larger, because a record's start is known only
    // from the lengths of those before it. A zero word ends the list.
    while (pos < list.size() && list[pos] != 0) {
        // The first word packs the operation with its operand: 0x4804 is a polyline of 4 points,
        // so the record takes 1 + 2 * 4 = 9 words.
        const int op = list[pos] & GR_OP_MASK, n = list[pos] & GR_OPERAND_MASK;
        std::size_t len = 1;
        // Lengths are in words and include the first one. A wrong length here would make the walk
        // read coordinates or text as operations from that record on.
        switch (op) {
        case GR_OP_VIEWPORT: len = 5; break;
        case GR_OP_TEXT_ATTR: len = n ? 1 : 5; break;
        case GR_OP_TEXT: len = std::size_t(n) + 3; break;
        case GR_OP_TEXT_OFFSET: len = std::size_t(n) + 5; break;
        case GR_OP_MARKERS: len = 2 + 2 * std::size_t(n); break;
        case GR_OP_DOTS:
        case GR_OP_POLYLINE: len = 1 + 2 * std::size_t(n); break;
        case GR_OP_DEVICE_STRING: len = std::size_t(n) + 1; break;
        case GR_OP_GL_LIST: len = n ? 10 : 2; break;
        default: break;
        }
        if (op == GR_OP_POLYLINE && pos >= from) {
            std::vector<plat_point> pts;
            // Coordinates are stored as signed 16-bit offsets from the centre of the device. The
            // cast restores the sign before the half size is added: 0xEC00 is -5120, and with a
            // half size of 10240 gives 5120.
            for (int i = 0; i < n; ++i)
                pts.push_back({std::int16_t(list[pos + 1 + 2 * std::size_t(i)]) + graphics.hx,
                               std::int16_t(list[pos + 2 + 2 * std::size_t(i)]) + graphics.hy});
            out.push_back(pts);
        }
        pos += len;
    }
    return out;
}

}  // namespace

TEST(Spline, EstimatedEndSlopesReproduceACubic)
{
    // The 7.0 filling makes sure that the second derivatives used below were written by the setup.
    std::vector<double> x, y, y2(6, 7.0);
    for (int i = 0; i <= 5; ++i) {
        x.push_back(i);
        y.push_back(i * i * i - 2.0 * i);
    }
    // An end slope of 1e30 asks for an estimate from the points. With it the spline must give back
    // x^3 - 2x itself: 15.625 - 5 = 10.625 at 2.5, and 0.027 - 0.6 = -0.573 at 0.3.
    ASSERT_EQ(spline_setup(x.data(), y.data(), 6, 1e30, 1e30, y2.data()), 0);
    double v = 0;
    ASSERT_EQ(spline_eval(x.data(), y.data(), y2.data(), 6, 2.5, &v), 0);
    EXPECT_NEAR(v, 10.625, 1e-12);
    ASSERT_EQ(spline_eval(x.data(), y.data(), y2.data(), 6, 0.3, &v), 0);
    EXPECT_NEAR(v, -0.573, 1e-12);
    // outside the table and at its last abscissa: the end values
    spline_eval(x.data(), y.data(), y2.data(), 6, 5.0, &v);
    EXPECT_DOUBLE_EQ(v, 115);
    // The cubic itself would give 329 at 7 and 1 at -1, so 115 and 0 show that the evaluation
    // holds the end values and does not extrapolate.
    spline_eval(x.data(), y.data(), y2.data(), 6, 7.0, &v);
    EXPECT_DOUBLE_EQ(v, 115);
    spline_eval(x.data(), y.data(), y2.data(), 6, -1.0, &v);
    EXPECT_DOUBLE_EQ(v, 0);
}

TEST(Spline, ANaturalSplineDiffersFromTheCubic)
{
    // The estimated slopes matter: with the second derivatives of the natural spline (free
    // ends, solved here by hand) the same points give 10.7237 at 2.5, not the cubic's 10.625.
    const double x[6] = {0, 1, 2, 3, 4, 5};
    double y[6];
    for (int i = 0; i < 6; ++i) y[i] = x[i] * x[i] * x[i] - 2 * x[i];
    // natural: M0 = M5 = 0; M1..M4 from M(i-1) + 4 M(i) + M(i+1) = 6 (y(i+1) - 2 y(i) + y(i-1))
    const double r[4] = {6 * 6.0, 6 * 12.0, 6 * 18.0, 6 * 24.0};
    // Thomas algorithm on the 4 x 4 system
    double c[4], d[4], m[6] = {0, 0, 0, 0, 0, 0};
    c[0] = 1.0 / 4;
    d[0] = r[0] / 4;
    // Forward elimination with 4 on the diagonal and 1 beside it: each row loses its left
    // neighbour, and `c` keeps what remains to the right.
    for (int i = 1; i < 4; ++i) {
        const double den = 4 - c[i - 1];
        c[i] = 1 / den;
        d[i] = (r[i] - d[i - 1]) / den;
    }
    m[4] = d[3];
    // Back substitution. Unknown i of the system is m[i + 1], since m[0] and m[5] are the free
    // ends and stay 0. At 2.5 the value is 12.5 - (m[2] + m[3]) / 16, about 12.5 - 28.421 / 16 =
    // 10.7237.
    for (int i = 2; i >= 0; --i) m[i + 1] = d[i] - c[i] * m[i + 2];
    double v = 0;
    ASSERT_EQ(spline_eval(x, y, m, 6, 2.5, &v), 0);
    EXPECT_NEAR(v, 10.7237, 1e-4);
}

TEST(Spline, ThreePointsGiveTheirParabolaAndTwoALine)
{
    const double x[3] = {0, 1, 3}, y[3] = {1, 2, 0};
    double y2[3];
    ASSERT_EQ(spline_setup(x, y, 3, 1e30, 1e30, y2), 0);
    double v = 0;
    ASSERT_EQ(spline_eval(x, y, y2, 3, 2, &v), 0);
    // The parabola through the points is 1 + x - (2/3) x (x - 1), which at 2 is 3 - 4/3 = 5/3.
    EXPECT_NEAR(v, 5.0 / 3, 1e-12);
    double z2[2] = {5, 5};
    // With two points the given end slopes of 0 have no effect: the second derivatives come out as
    // 0 and the value lies on the chord, 1 + 0.25 at 0.25.
    ASSERT_EQ(spline_setup(x, y, 2, 0, 0, z2), 0);
    EXPECT_EQ(z2[0], 0);
    EXPECT_EQ(z2[1], 0);
    ASSERT_EQ(spline_eval(x, y, z2, 2, 0.25, &v), 0);
    EXPECT_DOUBLE_EQ(v, 1.25);
}

TEST(Spline, AbscissaeNotIncreasingAreRefused)
{
    const double x[4] = {0, 1, 1, 2}, y[4] = {0, 1, 2, 3};
    double y2[4] = {9, 9, 9, 9};
    // The equal pair stands in the middle here and the decrease at the end in the next case. The
    // check has to come before any result is written, as the 9s show.
    EXPECT_EQ(spline_setup(x, y, 4, 1e30, 1e30, y2), -193);
    for (double v : y2) EXPECT_EQ(v, 9);  // untouched
    const double back[3] = {0, 2, 1};
    EXPECT_EQ(spline_setup(back, y, 3, 1e30, 1e30, y2), -193);
    const double zeros[4] = {0, 0, 0, 0};
    double v = 0;
    EXPECT_EQ(spline_eval(x, y, zeros, 4, 1, &v), 0);  // lands on the interval [1, 2]
    const double flat[2] = {1, 1};
    // Here the interval found has zero width, so the evaluation must refuse it instead of dividing
    // by it.
    EXPECT_EQ(spline_eval(flat, y, zeros, 2, 1, &v), -193);
}

TEST(ContourCell, SaddleCellsPairTheirCrossingsByTheSaddleValue)
{
    struct row {
        double level;
        contour_cell_segment a, b;
    };
    // The cell is (1-u)(1-v) + uv, with 1 at corners (0,0) and (1,1) and a saddle value of 0.5.
    // Level 0.6 lies above it, so the lines cut off the two high corners; 0.4 lies below, so they
    // cut off the low ones. The order of the segments and of their ends is part of the
    // expectation.
    const row rows[] = {{0.6, {0, 0.4, 0.4, 0}, {1, 0.6, 0.6, 1}},
                        {0.4, {0, 0.6, 0.4, 1}, {1, 0.4, 0.6, 0}}};
    for (const row& r : rows) {
        const auto segs = contour_cell_segments(1, 0, 0, 1, r.level, 1e-12);
        ASSERT_EQ(segs.size(), 2u) << r.level;
        for (int k = 0; k < 2; ++k) {
            const contour_cell_segment& e = k ? r.b : r.a;
            EXPECT_NEAR(segs[std::size_t(k)].u0, e.u0, 1e-12) << r.level;
            EXPECT_NEAR(segs[std::size_t(k)].v0, e.v0, 1e-12) << r.level;
            EXPECT_NEAR(segs[std::size_t(k)].u1, e.u1, 1e-12) << r.level;
            EXPECT_NEAR(segs[std::size_t(k)].v1, e.v1, 1e-12) << r.level;
        }
    }
    // through the saddle point: the two lines u = v = 0.5
    EXPECT_EQ(contour_cell_segments(1, 0, 0, 1, 0.5, 1e-12).size(), 2u);
}

TEST(ContourLevel, ACircleIsOneClosedPolylineWithACrossingPerSignChange)
{
    const grid g(21, 21, [](double x, double y) { return x * x + y * y; });
    int changes = 0;
    for (int i = 0; i < 21; ++i)
        for (int j = 0; j < 21; ++j) {
            const double z = g.data[std::size_t(i)][std::size_t(j)] - 0.3;
            // Each grid edge whose ends lie on different sides of the level carries one crossing.
            // Looking only at the next sample in either direction counts an edge once.
            if (i + 1 < 21 && (z < 0) != (g.data[std::size_t(i + 1)][std::size_t(j)] - 0.3 < 0))
                ++changes;
            if (j + 1 < 21 && (z < 0) != (g.data[std::size_t(i)][std::size_t(j + 1)] - 0.3 < 0))
                ++changes;
        }
    ASSERT_EQ(changes, 44);
    std::vector<contour_polyline> lines;
    ASSERT_EQ(contour_level_polylines(g.rows.data(), 21, 21, 0.3, 1e-12, 0, &lines), 0);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].closed);
    // 44 crossings, the first repeated at the end to close the curve
    ASSERT_EQ(lines[0].points.size(), 45u);
    for (const contour_point& p : lines[0].points) {
        const double r = std::hypot(p.x, p.y);
        // Linear interpolation along an edge overestimates x^2 by at most 0.1^2 / 4 = 0.0025, so a
        // crossing lies on or inside the true circle, with r^2 between 0.2975 and 0.3; the root of
        // 0.2975 is 0.54544.
        EXPECT_GE(r, 0.5454);
        EXPECT_LE(r, std::sqrt(0.3) + 1e-12);
    }
}

TEST(ContourLevel, GridsBelowTwoByTwoOrTooLargeAreRefusedAsSuch)
{
    const grid g(1, 5, [](double x, double) { return x; });
    std::vector<contour_polyline> lines;
    EXPECT_EQ(contour_level_polylines(g.rows.data(), 1, 5, 0, 0, 0, &lines), msg_map_grid_size);
    EXPECT_EQ(gr_surface_plot(g.rows.data(), 1, 5, 10, 0, 0, 0, 0, 0, 0, 0, nullptr),
              msg_map_grid_size);
    // The grid has a single row, so the size must be refused before a sample is read. The product
    // 2^60 does not fit in 32 bits either.
    EXPECT_EQ(gr_surface_plot(g.rows.data(), 1 << 30, 1 << 30, 10, 0, 0, 0, 0, 0, 0, 0, nullptr),
              msg_map_grid_size);
    EXPECT_EQ(gl_surface_plot(g.rows.data(), 1, 5, 0, 0, 0, 0, 0, 0), msg_map_grid_size);
    EXPECT_EQ(gl_surface_plot(g.rows.data(), 5, 1, 0, 0, 0, 0, 0, 0), msg_map_grid_size);
}

// A slot that holds no graphic window gets no context: refused by its number.
TEST_F(GraphicsWindow, ASlotWithoutAGraphicWindowIsRefusedByNumber)
{
    // Slot 7 holds graphic window 1, so 6 and 7 + GR_WINDOWS are the slots just outside the range
    // on either side.
    for (const int slot : {0, 3, 6, 7 + GR_WINDOWS}) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(gr_context_create(slot, 100, 100), result_message_in_buffer);
        EXPECT_EQ(std::string(message_buffer),
                  "Slot " + std::to_string(slot) + " holds no graphic window.");
    }
}

TEST(ContourLevel, InvalidSamplesLeaveHoles)
{
    grid g(5, 5, [](double x, double) { return x; });
    // The first index is x, so this spoils y = 0 for every x. The level crosses between x = 0 and
    // 0.5; the two middle cells of that strip touch the bad samples, leaving one piece from each
    // outer cell.
    for (auto& r : g.data) r[2] = 1e20;  // a column of invalid samples
    std::vector<contour_polyline> lines;
    ASSERT_EQ(contour_level_polylines(g.rows.data(), 5, 5, 0.1, 1e-12, 0, &lines), 0);
    ASSERT_EQ(lines.size(), 2u);  // cut in two by the hole
    for (const contour_polyline& l : lines)
        for (const contour_point& p : l.points) EXPECT_NEAR(p.x, 0.1, 1e-12);
}

TEST_F(GraphicsWindow, AStraightContourIsDrawnOnItsLine)
{
    // The value is 0 where x = -0.5, midway between two samples, so the single level 0 must give a
    // vertical line there.
    const grid g(3, 3, [](double x, double) { return x + 0.5; });
    ASSERT_EQ(gr_surface_plot(g.rows.data(), 3, 3, 1, 0, 0, 0, 0, 0, 0, 1,
                              std::vector<double>{0.0}.data()),
              0);
    // This is the index of the terminating zero, where the next record will begin, so the filter
    // below leaves out the frame and the first contour.
    const std::size_t after_frame = graphics.current->list_write;
    // the world window now covers -1..1: a second plot draws no frame
    ASSERT_EQ(gr_surface_plot(g.rows.data(), 3, 3, 1, 0, 0, 0, 0, 0, 0, 1,
                              std::vector<double>{0.0}.data()),
              0);
    const auto lines = polylines(words(), after_frame);
    ASSERT_FALSE(lines.empty());
    plat_point at_line;
    gr_world_to_device(-0.5, 0, &at_line);
    int points = 0;
    for (const auto& line : lines)
        for (const plat_point& p : line) {
            // One device unit is allowed for rounding to whole coordinates.
            EXPECT_NEAR(p.x, at_line.x, 1);
            ++points;
        }
    EXPECT_GT(points, 2);
}

TEST_F(GraphicsWindow, AConstantGridDrawsTheFrameOnly)
{
    const grid g(5, 5, [](double, double) { return 3.0; });
    // A grid without a range of values is not an error: the call succeeds though there is no level
    // to draw.
    ASSERT_EQ(gr_surface_plot(g.rows.data(), 5, 5, 10, 0, 0, 0, 0, 0, 0, 0, nullptr), 0);
    const auto lines = polylines(words(), 0);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].size(), 5u);  // the frame's closed square
}
