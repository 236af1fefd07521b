// The wavefront map and its interferogram file.
#include "anagraphics/windows/wavefront_export.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "anagraphics/floating_horizon.h"
#include "anagraphics/label_block.h"
#include "anagraphics/page_curves.h"
#include "anagraphics/plot_helpers.h"
#include "anagraphics/wavefront_grid.h"
#include "anagraphics/window_frame.h"
#include "analysis/spot_compute.h"
#include "analysis/spot_data.h"
#include "analysis/spot_points.h"
#include "lens/condition_records.h"
#include "lens/lens_data.h"
#include "lens/surface_record.h"
#include "output/graphics_context.h"
#include "platform/atomic_save.h"
#include "platform/paths.h"
#include "runtime/save_failure.h"
#include "runtime/command_args.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/preferences.h"
#include "runtime/result_codes.h"
#include "messages/analysis_windows.h"
#include "messages/spot_reports.h"

namespace {

// Samples the wavefront of one wavelength on an n x n grid and shows it as a relief, colour map or
// fringe map, with an optional text file of the same grid. The grid is filled once in lens units,
// 1e20 marking cells without data; the drawing code and the file text both read it, and the factor
// s turns its values into the unit shown. The spot setup's division count is changed for the run
// and put back at the end, so the steps between must not return early.
constexpr int no_data_value = 65535;
constexpr int max_grid = 2048;

// The orientation marks of the map (order 0: y to the right, x down; order 1 x right, y up)
// and of the relief.
void orientation_marks(int kind, int order, double h)
{
    gr_pen(1);
    if (kind == 1) {
        relief_marks(8000, h, 5, order == 0 ? "Y" : "X");
        return;
    }
    set_aspect_world_window(-1.2, 1.2, -1.1, 1.4, 1);
    if (order == 0) {
        // Both arrows of an order start from one corner: (-1.65, 0.8) here, so the second points
        // down, and (-1.65, 0.5) for order 1, so it points up.
        plot_arrow(-1.65, 0.8, -1.35, 0.8, -0.05, 0.03, true);
        plot_label(-1.5, 0.8, 24, "Y");
        plot_arrow(-1.65, 0.8, -1.65, 0.5, 0.03, 0.05, false);
        plot_label(-1.65, 0.65, 28, "X");
    } else {
        plot_arrow(-1.65, 0.5, -1.35, 0.5, -0.05, 0.03, true);
        plot_label(-1.5, 0.5, 26, "X");
        plot_arrow(-1.65, 0.5, -1.65, 0.8, 0.03, -0.05, false);
        plot_label(-1.65, 0.65, 28, "Y");
    }
}

// A name that names a folder rather than a file: empty, "." or "..", or ending in '/'.
bool names_a_folder(const std::string& name)
{
    // Dots count only as a whole last component: "out/.." is refused, while "map..int" passes.
    return name.empty() || name == "." || name == ".." || name.ends_with('/') ||
           name.ends_with("/.") || name.ends_with("/..");
}

// A path as it stands; any other name in the interferogram folder.
std::string interferogram_path(const std::string& name)
{
    // An unset or empty interferogram folder falls back to the data folder, and if that is unset
    // too the folder is an empty string.
    const char* folder = preference_text(PREF_INT_FILE_DIRECTORY);
    if (!folder || !*folder) folder = preference_text(PREF_DATA_DIRECTORY);
    return plat_name_in_folder(folder ? folder : "", name);
}

// Writes the file whole or not at all; 0 or -9998 with the failure shown.
int write_interferogram(const std::string& name, const std::string& text)
{
    if (names_a_folder(name)) return fail(msg_name_with_folder, name.c_str());
    const std::string path = interferogram_path(name);
    // the interferogram folder that the settings name is made with its first file; a path
    // the user gives is taken as it stands, in a folder that must exist
    if (!plat_name_is_path(name)) plat_make_folders(path.substr(0, path.rfind('/')));
    // Cleared after the folder step, so that an error number found after the save is not left over
    // from an earlier call.
    errno = 0;
    if (const int r = plat_save_whole(path, text); r != 0)
        return save_failure(r, path, msg_file_not_written, true);
    return 0;
}

}  // namespace

int interferogram_scale_size(double m)
{
    // Halves from 32768 and stops at 1. For m = 1 the first try fits; for m = 3, 98304 is too
    // large and 49152 fits, giving 16384. The negated comparison makes a NaN product count as not
    // fitting, and m = 0 keeps 32768.
    int ssz = 1 << 15;
    while (ssz > 1 && !(ssz * m < no_data_value)) ssz /= 2;
    return ssz;
}

// Goes over the grid twice, since the header line must state the scale before the first value is
// written: first for the peak, then for the n lines of n integers.
std::string interferogram_text(int n, double** grid, double s, double lambda)
{
    // The peak is taken in the display unit, sign ignored and no-data cells left out. A NaN cell
    // leaves it unchanged, because std::max keeps its first argument when the comparison is false.
    double peak = 0;
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            if (grid[r][c] != 1e20) peak = std::max(peak, std::fabs(s * grid[r][c]));
    // A peak of 2.5 gives SSZ 16384, so a cell of -2.5 in the display unit is written as -40960.
    const int ssz = interferogram_scale_size(peak);
    std::string out = "INT File generated from wavferont plot\n";
    char line[160];
    std::snprintf(line, sizeof line, "GRD %d %d WFR WVL %f SSZ %d NDA %d\n", n, n, lambda, ssz,
                  no_data_value);
    out += line;
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c) {
            const double v = grid[r][c];
            // Non-finite values must be caught before the cast, as converting them to an integer
            // is undefined. The cast drops the fraction towards zero: 16384 x 0.0001 = 1.6384 is
            // written as 1.
            const long k = v == 1e20 || !std::isfinite(v) ? no_data_value : long(ssz * v * s);
            std::snprintf(line, sizeof line, "%ld ", k);
            out += line;
        }
        out += '\n';
    }
    return out;
}

int wavefront_grid_points(int asked)
{
    // capped before it is made even, which would pass the largest integer
    int n = asked;
    // A count of 2048 passes without a message, and 2047 becomes 2048 below, still within the cap.
    if (n > max_grid) {
        show_error(msg_grid_capped, n, max_grid);
        n = max_grid;
    }
    // In C++ -5 % 2 is -1, so negative odd counts take this step too: -5 becomes -4 and then 2,
    // while 65 becomes 66.
    if (n % 2) ++n;
    return n < 2 ? 2 : n;
}

int wavefront_int_export()
{
    const int kind = arg_integer(0), mode = arg_integer(1), order = arg_integer(2) != 0 ? 1 : 0;
    double x = 0, y = 0, f = 0;
    // Mode 0 takes the focus from the caller, mode 2 the shift and the focus; in other modes they
    // start at zero. wavefront_grid gets them by address, and the values it leaves are the ones
    // returned.
    if (mode == 0) f = arg_in_out(14);
    if (mode == 2) x = arg_in_out(12), y = arg_in_out(13), f = arg_in_out(14);
    double out_min = 0, out_max = 0, out_rms = 0;
    // Captures by reference, so it returns what the variables hold when it is called at the end,
    // also after a failure. The two early returns below leave the output arguments unset.
    auto outputs = [&] {
        arg_output(9, out_min);
        arg_output(10, out_max);
        arg_output(11, out_rms);
        arg_output(12, x);
        arg_output(13, y);
        arg_output(14, f);
    };
    if (const int r = analysis_window_target(); r != 0) return r;
    if (lens.afo && mode == 1) return fail(msg_afocal_best_focus);
    const bool write = arg_integer(15) != 0;
    const std::string name = write ? arg_string(16) : std::string();
    const int n = wavefront_grid_points(arg_integer(4));

    // the spot diagram with as many divisions as the grid has points across
    spot_setup_block* setup = lens.spot_setup_record;
    const double saved_divisions = setup ? setup->sdad : 0;
    // With the division count already equal to n, a valid spot diagram is reused; otherwise its
    // flag is cleared so that it is computed again.
    const bool changed = setup && setup->sdad != n;
    if (changed) {
        setup->sdad = n;
        flag_clear(flag::spot_diagram_valid);
    }
    int result = 0, file_result = 0;
    int w = arg_integer(3) - 1;
    std::vector<double> cells;
    std::vector<double*> rows;
    double s = 1, pv = 0, aspect = 1;
    if (!flag_test(flag::spot_diagram_valid)) result = ensure_spot_diagram();
    if (result == 0) {
        // Wavelength number 0 gives w = -1 and means the reference wavelength. It is looked up
        // here because the spot data must be in place first.
        if (w < 0) w = spot.reference_wavelength;
        if (w >= spot.wavelength_capacity || !spot_wavelength_has_rays(w))
            result = fail(msg_wavelength_no_rays, w + 1);
    }
    if (result == 0) {
        cells.assign(std::size_t(n) * n, 1e20);
        rows.resize(n);
        // The row pointers point into cells, which must not be resized while they are in use.
        for (int k = 0; k < n; ++k) rows[k] = &cells[std::size_t(k) * n];
        // Fringes are in waves whatever the display setting. With uni = 1 and wavelength 0.5, s is
        // 2000, so 0.001 lens units is 2 waves.
        s = kind == 2 || lens.opdw ? lens.uni * 1000.0 / wavelengths[w].wavelength : 1.0;
        double lo = 0, hi = 0;
        result = wavefront_grid(w, n, mode, 0, rows.data(), &lo, &hi, &x, &y, &f, &pv, &aspect,
                                &out_rms);
        // the grid's peak-to-valley and RMS in the unit of the map
        const double grid_unit = wavefront_display_factor(w);
        // These two arrive in the display unit, which differs from s for fringes when the display
        // is not in waves. With grid_unit 1 and s 2000, a pv of 0.001 becomes 2.
        if (grid_unit != s && grid_unit > 0) pv *= s / grid_unit, out_rms *= s / grid_unit;
        out_min = s * lo, out_max = s * hi;
        // a file that cannot be written is reported after the picture and the outputs
        if (result == 0 && write)
            file_result = write_interferogram(
                name, interferogram_text(n, rows.data(), s, wavelengths[w].wavelength));
        if (result == 0) {
            const double h = std::fabs(arg_double(5)) >= 1e-40 ? arg_double(5) : pv;
            graphics_pref_set("Graphics_current_scale", h);
            analysis_label_block(f, y, x, h, kind == 1 ? w : w + 200);
            gr_pen(1);
            gr_end_picture();
            if (kind == 1) {
                set_aspect_world_window(-1500, 32220, -2500, 24000, 0);
                // h is in the map's unit but the grid is in lens units, so the height is divided
                // back: 2 waves at s = 2000 is 0.001. The fringe period below is converted
                // likewise.
                result = isometric_grid_plot(order, n, 0, rows.data(), lo, hi, h / s, aspect, 0);
            } else {
                set_aspect_world_window(-1.2, 1.2, -1.1, 1.4, 1);
                const bool fringes = kind == 2;
                result = false_colour_map({.order = order,
                                           .palette = fringes ? 2 : 0,
                                           .n = n,
                                           .lo = lo,
                                           .hi = hi,
                                           .period = fringes ? arg_double(6) / s : 0,
                                           .tilt_column = fringes ? arg_double(8) : 0,
                                           .tilt_row = fringes ? arg_double(7) : 0,
                                           .aspect = aspect},
                                          rows.data());
            }
            gr_pen(1);
            if (result == 0 && graphics_pref_on("Graphics_axes")) orientation_marks(kind, order, h);
            gr_update(0);
        }
    }
    if (result != 0 && !result_is_reported(result)) result = fail(result);
    if (setup) setup->sdad = saved_divisions;
    // The diagram was computed with n divisions and no longer matches the restored setup, so it
    // must not be taken as valid.
    if (changed) flag_clear(flag::spot_diagram_valid);
    outputs();
    // A failure of the map takes precedence over one of the file.
    return result != 0 ? result : file_result;
}
