/*
 * Lets the command language draw a grid as contours or as a false-colour OpenGL map. Both commands
 * first refuse a locked window, then have grid_of turn one array argument into row pointers, and
 * pass these with the remaining arguments to a plotting routine whose result they return. The rows
 * point into the argument's own storage, so they serve only while the command runs. The colour map
 * must be drawn between the two gr_gl_list calls that open and close its list.
 */
#include "app/plot_commands.h"

#include <algorithm>
#include <vector>

#include "app/graphic_output_windows.h"
#include "app/graphics_commands.h"
#include "output/contour_map.h"
#include "output/gl_window.h"
#include "output/graphics_context.h"
#include "runtime/command_args.h"
#include "runtime/dispatch.h"
#include "runtime/qdl_math.h"
#include "runtime/value_integer.h"
#include "messages/math.h"
#include "messages/shell.h"
#include "defs/plots.h"

namespace {

// A two-dimensional double array argument as row pointers into the caller's storage.
struct grid_arg {
    std::vector<const double*> rows;
    int columns = 0;
};

bool grid_of(int i, grid_arg& g)
{
    const value_record* r = command_arg(i);
    // A one-dimensional array has second dimension 0 and is refused here, as is an empty one.
    if (!r || r->kind != value_kind::real || r->count == 0 || r->second_dimension == 0 ||
        !r->pointer)
        return false;
    const double* data = static_cast<const double*>(r->pointer);
    g.columns = r->second_dimension;
    g.rows.resize(r->count);
    // Rows lie one after another: with 4 columns, row 2 starts at element 8.
    for (int k = 0; k < r->count; ++k) g.rows[size_t(k)] = data + size_t(k) * g.columns;
    return true;
}

}  // namespace

int contour_plot_command()
{
    if (gr_window_locked()) return msg_window_locked;
    grid_arg g;
    if (!grid_of(3, g)) return msg_array_requirement;
    const bool given = arg_int(0) != 0;
    int n = arg_int(4);
    const double* levels = nullptr;
    if (given) {
        const value_record* r = command_arg(7);
        if (!r || r->kind != value_kind::real || r->count == 0 || !r->pointer)
            return msg_array_requirement;
        // The levels may be a vector or a matrix: a second dimension of 0 counts as 1, so 6 x 0
        // gives 6 values and 2 x 5 gives 10. Asking for 12 levels from 6 values draws 6.
        const int length = r->count * std::max<int>(1, r->second_dimension);
        n = std::min(n, length);
        if (n < 1) return msg_array_requirement;
        levels = static_cast<const double*>(r->pointer);
    }
    const int title = arg_int(8, -1);
    return gr_surface_plot(g.rows.data(), int(g.rows.size()), g.columns, n, arg_real(5),
                           arg_real(6), arg_int(1) ? 1 : 0, arg_int(2) ? 1 : 0, title != -1 ? 1 : 0,
                           title != -1 ? title : 0, given ? 1 : 0, levels);
}

int colour_map_plot_command()
{
    if (gr_window_locked()) return msg_window_locked;
    grid_arg g;
    if (!grid_of(0, g)) return msg_array_requirement;
    // Read once, so that the opening and the closing call name the same window.
    const int n = graphics.current_n;
    const bool labels = arg_int(6) != 0;
    gr_gl_list(1, n, labels ? 1 : 0, 0, 0, 0, 0, 0, 0);
    const int rc = gl_surface_plot(g.rows.data(), int(g.rows.size()), g.columns, arg_int(1) ? 1 : 0,
                                   arg_real(2), arg_real(3), arg_int(4) ? 1 : 0, arg_int(5) ? 1 : 0,
                                   labels ? 1 : 0);
    // the list ends also after a failure, so that the window's OpenGL state stays balanced
    gr_gl_list(0, n, 0, labels ? -1.05 : -1.25, labels ? 1.45 : 1.25, -1.25, 1.25, 0, 0);
    return rc;
}

void plot_commands_install()
{
    command_table_install(slot::contour_plot_command, contour_plot_command);
    command_table_install(slot::colour_map_plot_command, colour_map_plot_command);
}
