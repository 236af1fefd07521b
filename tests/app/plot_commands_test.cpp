// Plots of gridded data from the command language: a grid must be two-dimensional, given
// levels need an array and are taken at most as many as it holds, a locked window draws
// nothing, and the one contour of a plane where it crosses the level lies on the grid's axis.
#include "app/plot_commands.h"

#include "app/graphics_commands.h"
#include "output/graphic_mouse.h"
#include "runtime/qdl_math.h"
#include "tests/output/graphics_fixture.h"
#include "tests/runtime/handler_call.h"
#include "messages/math.h"
#include "messages/shell.h"

#include <cstdlib>

namespace {

// The polylines of the display list as lists of (x, y) in stored units.
std::vector<std::vector<std::pair<int, int>>> polylines(const std::vector<std::uint16_t>& w)
{
    std::vector<std::vector<std::pair<int, int>>> out;
    size_t k = 0;
    while (k < w.size() && w[k] != 0) {
        const int op = w[k] & GR_OP_MASK, n = w[k] & 0x07FF;
        if (op == GR_OP_POLYLINE || op == GR_OP_DOTS) {
            std::vector<std::pair<int, int>> p;
            for (int i = 0; i < n; ++i)
                p.emplace_back(std::int16_t(w[k + 1 + 2 * i]), std::int16_t(w[k + 2 + 2 * i]));
            if (op == GR_OP_POLYLINE) out.push_back(p);
            k += 1 + 2 * size_t(n);
        } else if (op == GR_OP_VIEWPORT) {
            k += 5;
        } else if (op == GR_OP_TEXT_ATTR) {
            k += n == 0 ? 5 : 1;
        } else if (op == GR_OP_TEXT) {
            k += size_t(n) + 3;
        } else if (op == GR_OP_TEXT_OFFSET) {
            k += size_t(n) + 5;
        } else if (op == GR_OP_MARKERS) {
            k += 2 + 2 * size_t(n);
        } else if (op == GR_OP_DEVICE_STRING) {
            k += size_t(n) + 1;
        } else if (op == GR_OP_GL_LIST) {
            k += n == 0 ? 2 : 10;
        } else {
            k += 1;
        }
    }
    return out;
}

}  // namespace

TEST_F(GraphicsWindow, PlotArgumentsThatCannotBePlotted)
{
    std::vector<double> line(9, 0.0), grid(9, 0.0), levels(2, 0.5);
    struct {
        const char* what;
        bool one_dimensional, given, no_levels;
        int result;
    } const cases[] = {
        {"a one-dimensional grid", true, false, false, msg_array_requirement},
        {"given levels without an array", false, true, true, msg_array_requirement},
    };
    for (const auto& c : cases) {
        call_args a;
        a.integer(c.given).integer(0).integer(0);
        if (c.one_dimensional) a.array(line, 9);
        else a.array(grid, 3, 3);
        a.integer(5).real(0).real(1);
        if (c.no_levels) a.real(0);
        else a.array(levels, 2);
        a.integer(-1);
        EXPECT_EQ(a.run(4100, contour_plot_command), c.result) << c.what;
    }
    EXPECT_EQ(call_args().array(line, 9).run(4101, colour_map_plot_command), msg_array_requirement);
    gr_output_window = 1;
    graphics.current->command.locked = 1;
    EXPECT_EQ(call_args().array(grid, 3, 3).run(4101, colour_map_plot_command), msg_window_locked);
    EXPECT_EQ(words().size(), 1u);  // nothing recorded
    graphics.current->command.locked = 0;
    gr_output_window = 0;
}

TEST_F(GraphicsWindow, TheContourOfAPlaneLiesOnTheGridAxis)
{
    // z = i on a 3 x 3 grid: the level 1 runs through the middle row of samples, the plot's
    // axis (plot coordinates k - 1); five levels are asked for, the array holds one
    std::vector<double> grid = {0, 0, 0, 1, 1, 1, 2, 2, 2}, levels = {1.0};
    ASSERT_EQ(call_args()
                  .integer(1)
                  .integer(0)
                  .integer(0)
                  .array(grid, 3, 3)
                  .integer(5)
                  .real(0)
                  .real(0)
                  .array(levels, 1)
                  .integer(-1)
                  .run(4100, contour_plot_command),
              0);
    int on_axis = 0, elsewhere_inside = 0;
    for (const auto& p : polylines(words())) {
        bool x_axis = true, y_axis = true, inside = true;
        for (const auto& [x, y] : p) {
            x_axis = x_axis && std::abs(x) <= 2;
            y_axis = y_axis && std::abs(y) <= 2;
            // the frame lies on the grid's edges, far from the axis
            inside = inside && std::abs(x) < 3000 && std::abs(y) < 3000;
        }
        if (x_axis || y_axis) ++on_axis;
        else if (inside) ++elsewhere_inside;
    }
    EXPECT_GE(on_axis, 1);
    EXPECT_EQ(elsewhere_inside, 0);
}
