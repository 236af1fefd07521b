// The grid pictures and the direct point spread function: the pens of the colour, grey and
// fringe maps, the cell extent under an aspect, the relief of a grid without data, and the
// Airy pattern of the paraboloid summed over its spot rays.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <set>
#include <vector>

#include "anagraphics/page_curves.h"
#include "anagraphics/psf_grid.h"
#include "anagraphics/plot_helpers.h"
#include "analysis/spot_data.h"
#include "window_fixture.h"

namespace {

class PageCurves : public AnalysisWindowTest {
protected:
    // The operands of the display list's records of one opcode, in order.
    std::vector<int> operands(std::uint16_t op) const
    {
        const graphic_context& c = *graphics.current;
        std::vector<int> out;
        for (std::size_t i = 0; i < c.list_write;) {
            const std::uint16_t w = c.list[i];
            const std::size_t len = gr_record_length(w);
            if (len == 0) break;
            if ((w & GR_OP_MASK) == op) out.push_back(w & GR_OPERAND_MASK);
            i += len;
        }
        return out;
    }
    std::vector<int> fills() const
    {
        std::vector<int> f;
        for (int v : operands(GR_OP_FILL))
            if (v != 0) f.push_back(v);
        return f;
    }
};

}  // namespace

// Independent: pens 185 - floor(v 47), floor(v 32) + 9, and floor(32 cos^2(pi v) + 9).
TEST_F(PageCurves, TheMapsColourTheirCellsByValue)
{
    std::vector<double> row0 = {0.0, 0.5, 1.0};
    std::vector<double> row1 = {1e20, 1e20, 1e20}, row2 = row1;
    double* grid[3] = {row0.data(), row1.data(), row2.data()};
    view_record world{-1.2, 1.2, -1.2, 1.2, 0};
    gr_window(1, 2, &world);
    ASSERT_EQ(false_colour_map({.order = 0, .palette = 0, .n = 3, .lo = 0, .hi = 1}, grid), 0);
    EXPECT_EQ(fills(), (std::vector<int>{185, 162, 138}));
    gr_begin(1);
    ASSERT_EQ(false_colour_map({.order = 0, .palette = 1, .n = 3, .lo = 0, .hi = 1}, grid), 0);
    EXPECT_EQ(fills(), (std::vector<int>{9, 25, 41}));
    gr_begin(1);
    row0 = {0.0, 0.25, 0.5};
    ASSERT_EQ(
        false_colour_map({.order = 0, .palette = 0, .n = 3, .lo = 0, .hi = 1, .period = 1.0}, grid),
        0);
    EXPECT_EQ(fills(), (std::vector<int>{41, 25, 9}));
}

TEST_F(PageCurves, ACellWithoutANumberIsMissingData)
{
    std::vector<double> row = {std::nan(""), INFINITY};
    std::vector<double> other = {0.5, -1e20};
    double* grid[2] = {row.data(), other.data()};
    ASSERT_EQ(false_colour_map({.order = 1, .palette = 0, .n = 2, .lo = 0, .hi = 1}, grid), 0);
    EXPECT_EQ(fills(), (std::vector<int>{162}));
}

// Independent: cells of width 2.15 / n times 0.5 from -1.075 / 2.
TEST_F(PageCurves, AnAspectOfOneHalfNarrowsTheCells)
{
    const int n = 4;
    std::vector<std::vector<double>> cells(n, std::vector<double>(n, 0.5));
    double* grid[n];
    for (int k = 0; k < n; ++k) grid[k] = cells[k].data();
    view_record world{-1.2, 1.2, -1.2, 1.2, 0};
    gr_window(1, 2, &world);
    ASSERT_EQ(
        false_colour_map({.order = 1, .palette = 0, .n = n, .lo = 0, .hi = 1, .aspect = 0.5}, grid),
        0);
    gr_update(0);
    const plat_raster& r = raster();
    int x0 = r.width, x1 = -1, y0 = r.height, y1 = -1;
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x)
            if (r.pixel(x, y) == pen_colour(162)) {
                x0 = std::min(x0, x), x1 = std::max(x1, x);
                y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
    EXPECT_NEAR(x0, (1.2 - 0.5375) / 2.4 * width, 2);
    EXPECT_NEAR(x1, (1.2 + 0.5375) / 2.4 * width, 2);
    EXPECT_NEAR(y0, (1.2 - 1.075) / 2.4 * height, 2);
    EXPECT_NEAR(y1, (1.2 + 1.075) / 2.4 * height, 2);
}

// The cells are plain fills of their pens: no outline in the current pen and no line from a
// cell's centre crosses the map, and the current pen is the one before. The map spans
// -1.075 .. 1.075 of the world window -1.2 .. 1.2 (independent: the cell extent 2.15 / n).
TEST_F(PageCurves, MapCellsAreFilledWithoutOutlines)
{
    const int n = 4;
    std::vector<std::vector<double>> cells(n, std::vector<double>(n, 0.5));
    cells[1][2] = 0.0;  // one cell of another pen inside
    double* grid[n];
    for (int k = 0; k < n; ++k) grid[k] = cells[k].data();
    view_record world{-1.2, 1.2, -1.2, 1.2, 0};
    gr_window(1, 2, &world);
    gr_pen(1);
    ASSERT_EQ(false_colour_map({.order = 1, .palette = 0, .n = n, .lo = 0, .hi = 1}, grid), 0);
    EXPECT_EQ(graphics.current->pen, 1);
    gr_update(0);
    const plat_raster& r = raster();
    // the pixels well inside the map's extent, 2 pixels in from its edges
    const int x0 = int((1.2 - 1.075) / 2.4 * width) + 2, x1 = int((1.2 + 1.075) / 2.4 * width) - 2;
    const int y0 = int((1.2 - 1.075) / 2.4 * height) + 2,
              y1 = int((1.2 + 1.075) / 2.4 * height) - 2;
    int other = 0, inner = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const plat_colour p = r.pixel(x, y);
            if (p == pen_colour(185)) ++inner;
            else if (p != pen_colour(162)) ++other;
        }
    EXPECT_EQ(other, 0);
    // one cell of the 16 in the pen of value 0
    const double cell = (x1 - x0 + 4) * (y1 - y0 + 4) / 16.0;
    EXPECT_NEAR(inner, cell, 0.15 * cell);
}

// Cells of one pen that follow each other along x are one rectangle: runs of every length
// from 1 to the whole row, cut by cells without data, in rows of 29 cells, for both orders.
// Independent: the pens 185 - floor(v 47) of the values and the runs found cell by cell.
TEST_F(PageCurves, RunsOfEqualCellsAreOneRectangleEach)
{
    const int n = 29;
    std::vector<std::vector<double>> cells(n, std::vector<double>(n));
    for (int a = 0; a < n; ++a)
        for (int b = 0; b < n; ++b) {
            // runs whose length grows with the row, and a cell without data now and then
            const int run = 1 + a % 23;
            cells[a][b] = (b / run) % 2 ? 0.5 : 0.0;
            if ((a * 31 + b * 17) % 41 == 0) cells[a][b] = std::nan("");
            if (a == 3) cells[a][b] = 0.75;  // one whole row of a pen
        }
    double* grid[n];
    for (int k = 0; k < n; ++k) grid[k] = cells[k].data();
    for (int order : {0, 1}) {
        gr_begin(1);
        view_record world{-1.2, 1.2, -1.2, 1.2, 1};
        gr_window(1, 2, &world);
        ASSERT_EQ(false_colour_map({.order = order, .palette = 0, .n = n, .lo = 0, .hi = 1}, grid),
                  0);
        gr_update(0);
        // cell (i, k) of map row k
        const auto value = [&](int i, int k) { return order != 0 ? cells[k][i] : cells[i][k]; };
        std::vector<int> pens, lengths;
        for (int k = 0; k < n; ++k)
            for (int i = 0; i < n;) {
                const double v = value(i, k);
                if (std::isnan(v)) {
                    ++i;
                    continue;
                }
                int end = i + 1;
                while (end < n && value(end, k) == v) ++end;
                pens.push_back(185 - int(std::floor(v * 47)));
                lengths.push_back(end - i);
                i = end;
            }
        EXPECT_EQ(fills(), pens) << "order " << order;
        // each rectangle as wide as its run of cells (within a quarter cell: the edges are
        // rounded)
        const graphic_context& c = *graphics.current;
        std::vector<int> widths;
        for (std::size_t i = 0; i < c.list_write;) {
            const std::uint16_t w = c.list[i];
            const std::size_t len = gr_record_length(w);
            if (len == 0) break;
            if ((w & GR_OP_MASK) == GR_OP_POLYLINE && (w & GR_OPERAND_MASK) == 5)
                widths.push_back(std::int16_t(c.list[i + 3]) - std::int16_t(c.list[i + 1]));
            i += len;
        }
        ASSERT_EQ(widths.size(), lengths.size()) << "order " << order;
        const double cell = double(widths[0]) / lengths[0];
        for (std::size_t r = 0; r < widths.size(); ++r)
            EXPECT_NEAR(widths[r], lengths[r] * cell, 0.25 * cell)
                << "rectangle " << r << " order " << order;
    }
}

TEST_F(PageCurves, AReliefWithoutDataDrawsBaseLinesOnly)
{
    const int n = 5;
    std::vector<std::vector<double>> cells(n, std::vector<double>(n, 1e20));
    double* grid[n];
    for (int k = 0; k < n; ++k) grid[k] = cells[k].data();
    view_record world{0, 1000, 0, 12000, 0};
    gr_window(1, 2, &world);
    gr_pen(5);
    ASSERT_EQ(isometric_grid_plot(1, n, 0, grid, 0, 1, 1, 1, 0), 0);
    const std::vector<int> pens = operands(GR_OP_PEN);
    ASSERT_FALSE(pens.empty());
    EXPECT_EQ(pens.back(), pen_base);
    EXPECT_EQ(std::set<int>(pens.begin() + 1, pens.end()), std::set<int>{pen_base});
}

TEST_F(PageCurves, AReliefOfAHillColoursItsTop)
{
    const int n = 9;
    std::vector<std::vector<double>> cells(n, std::vector<double>(n));
    double* grid[n];
    for (int k = 0; k < n; ++k) {
        for (int i = 0; i < n; ++i)
            cells[k][i] = std::exp(-((k - 4) * (k - 4) + (i - 4) * (i - 4)) / 4.0);
        grid[k] = cells[k].data();
    }
    view_record world{0, 1000, 0, 12000, 0};
    gr_window(1, 2, &world);
    ASSERT_EQ(isometric_grid_plot(1, n, 0, grid, 0, 1, 1, 1, 0), 0);
    const std::vector<int> pens = operands(GR_OP_PEN);
    const std::set<int> used(pens.begin(), pens.end());
    EXPECT_TRUE(used.count(pen_base));
    EXPECT_LE(*used.begin(), pen_colour_high + 2);  // the peak near the high end of the ramp
    for (int p : used) EXPECT_TRUE(p == pen_base || (p >= 138 && p <= 185)) << p;
}

// Independent: the Airy pattern [2 J1(v) / v]^2, v = 2 pi NA r / lambda with NA 0.0997506 of the
// paraboloid's marginal ray (python3, series of J1): 0.747108, 0.280154 and 0.026669 at 1, 2 and
// 3 microns; the size is 2 nice(5 x 0.003593, 2) = 0.02.
TEST_F(PageCurves, TheDirectPointSpreadOfTheParaboloidIsTheAiryPattern)
{
    mirror(true);
    ASSERT_EQ(run1("sdad 65"), 0) << message_buffer_text();
    graphics_pref_set("Graphics_scale", 0);
    const int n = 20;
    std::vector<std::vector<double>> cells(n, std::vector<double>(n, -1));
    double* grid[n];
    for (int k = 0; k < n; ++k) grid[k] = cells[k].data();
    page_psf_panel panel{.samples = n};
    double& size = panel.size;
    for (int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        spot_psf_threads = threads;
        size = 0;
        ASSERT_EQ(page_psf_direct(panel, grid), 0) << message_buffer_text();
        EXPECT_NEAR(size, 0.02, 1e-12);
        EXPECT_NEAR(cells[10][10], 1, 1e-6);
        const double airy[3] = {0.747108, 0.280154, 0.026669};
        for (int d = 1; d <= 3; ++d) {
            EXPECT_NEAR(cells[10][10 + d], airy[d - 1], 0.005) << d;
            EXPECT_NEAR(cells[10 - d][10], airy[d - 1], 0.005) << d;
        }
    }
    spot_psf_threads = 0;
}

// Independent: the FFT grid of 64 samples with 32 pupil samples has the spacing
// dx = P lambda |R| / (N D) = 32 x 0.00058756 x 500 / (64 x 99.7506) = 0.00147257 (D = 1000 NA,
// NA = 50 / 501.25); the paraboloid's function is the Airy pattern [2 J1(v) / v]^2 with
// v = 2 pi NA r / lambda (scipy): 0.520855, 0.032830 and 0.014290 one, two and three samples
// from the centre. A window of 64 is 63 samples, 62 dx wide; a size of 0.005 keeps
// floor(0.005 / dx + 0.5) + 1 = 4 samples, made odd: 3, 2 dx wide.
TEST_F(PageCurves, TheFftPointSpreadOfTheParaboloidCutsItsCentralWindow)
{
    mirror(true);
    const int N = 64;
    std::vector<std::vector<double>> psf_cells(N, std::vector<double>(N, 0)),
        out_cells(N, std::vector<double>(N, -1));
    std::vector<double*> psf(N), out(N);
    for (int k = 0; k < N; ++k) psf[k] = psf_cells[k].data(), out[k] = out_cells[k].data();
    const double dx = 0.00147257;
    page_psf_panel panel{.samples = N, .pupil_samples = 32, .size = 0, .window_count = 64};
    double &size = panel.size, &peak = panel.peak, &cx = panel.centroid_x, &cy = panel.centroid_y;
    int& count = panel.window_count;
    ASSERT_EQ(page_psf_fft(panel, psf.data(), out.data()), 0) << message_buffer_text();
    EXPECT_EQ(count, 63);
    EXPECT_NEAR(size, 62 * dx, 62 * dx * 1e-5);
    EXPECT_NEAR(peak, 1, 1e-6);
    EXPECT_NEAR(cx, 0, 1e-9);
    EXPECT_NEAR(cy, 0, 1e-9);
    const int c = 31;
    EXPECT_NEAR(out_cells[c][c], 1, 1e-6);
    const double airy[3] = {0.520855, 0.032830, 0.014290};
    for (int d = 1; d <= 3; ++d) {
        SCOPED_TRACE(d);
        EXPECT_NEAR(out_cells[c][c + d], airy[d - 1], 0.01);
        EXPECT_NEAR(out_cells[c + d][c], airy[d - 1], 0.01);
    }
    // the window's rows reversed (the grid's rows run downwards): output row c + 1 is the grid
    // row above the centre
    for (int i = 0; i < 63; ++i) EXPECT_EQ(out_cells[c + 1][i], psf_cells[N / 2 - 1][1 + i]);

    size = 0.005, count = 0;
    ASSERT_EQ(page_psf_fft(panel, psf.data(), out.data()), 0);
    EXPECT_EQ(count, 3);
    EXPECT_NEAR(size, 2 * dx, 2 * dx * 1e-5);
    EXPECT_NEAR(out_cells[1][1], 1, 1e-6);
    EXPECT_NEAR(out_cells[1][2], airy[0], 0.01);
}

// A relief of a peak on a floor of small ripples (as the point spread of a good lens shows it):
// every line stays inside the relief's extent. A row starts hidden; where its first points lie
// above the horizon already, the lines of the row and of the horizon meet far outside the
// segment between them (cells away), and the crossing must not be taken there.
TEST_F(PageCurves, AReliefDrawsNoLineOutsideItsExtent)
{
    for (int layout : {1, 0}) {
        SCOPED_TRACE(layout == 1 ? "bare" : "framed");
        gr_begin(1);
        const int n = 32;
        std::vector<std::vector<double>> cells(n, std::vector<double>(n));
        double* grid[n];
        for (int k = 0; k < n; ++k) {
            for (int i = 0; i < n; ++i)
                cells[k][i] = std::exp(-((k - 16) * (k - 16) + (i - 16) * (i - 16)) / 3.0) +
                              2e-3 * (1 + std::sin(1.7 * i + 0.9 * k));
            grid[k] = cells[k].data();
        }
        // the relief's extent: its rows' first and last columns, its bases and peak
        const bool framed = layout == 0;
        const int m = framed ? n + 2 : n, rows = framed ? n + 4 : n, shift = framed ? 16 : 8;
        const double dx = (framed ? 640.0 : 827.5) / m;
        const double right = (shift * (rows - 1) + (m - 1) * 32 - 1) * dx;
        // a world window with a margin of a fifth of the extent on every side
        const double x0 = -0.2 * right, x1 = 1.2 * right, y0 = -4000, y1 = 28000;
        view_record world{x0, x1, y0, y1, 0};
        gr_window(1, 2, &world);
        ASSERT_EQ(isometric_grid_plot(1, n, 0, grid, 0, 1, 1.0 / 3, 1, layout), 0);
        const plat_raster& r = raster();
        const int left_column = int((0 - x0) / (x1 - x0) * r.width) - 2;
        const int right_column = int((right - x0) / (x1 - x0) * r.width) + 2;
        const int bottom_row = int((1 - (0 - y0) / (y1 - y0)) * r.height) + 2;
        int outside = 0, inside = 0;
        for (int y = 0; y < r.height; ++y)
            for (int x = 0; x < r.width; ++x) {
                if (r.pixel(x, y) == pen_colour(0)) continue;
                if (x < left_column || x > right_column || y > bottom_row) ++outside;
                else ++inside;
            }
        EXPECT_GT(inside, 500);
        EXPECT_EQ(outside, 0);
    }
}
