// The geometry commands: listings of coordinates, distances, sags and indices at points of the
// lens's surfaces. Each reads its arguments from the running command and prints one block.
#include "raytrace/geometry/geometry_commands.h"

#include <cmath>

#include "lens/command_echo.h"
#include "lens/lens_data.h"
#include "lens/surface_record.h"
#include "numeric/rotation.h"
#include "runtime/command_args.h"
#include "raytrace/evaluation/ray_commands.h"
#include "raytrace/geometry/global_coords.h"
#include "raytrace/geometry/sag_normal.h"
#include "raytrace/media/grin_model.h"
#include "runtime/dispatch.h"
#include "runtime/messages.h"
#include "runtime/text_output.h"
#include "runtime/result_codes.h"
#include "messages/geometry.h"
#include "defs/geometry.h"

// Row 0 is written by the point mode of the coordinate command and both rows by the distance
// command, so after a point listing row 1 still holds the second point of an earlier distance.
double outline_points[2][3];

namespace {

// In sag_table_cmd an end or step smaller than this in magnitude counts as zero and is replaced by
// a default.
constexpr double tiny = 1e-40;

// The last value goes through echo_double_end and the ones before it through echo_double. The
// calls in this file pass at least three values.
void print_values(std::initializer_list<double> values)
{
    const double* last = values.end() - 1;
    for (const double* v = values.begin(); v != values.end(); ++v) {
        if (v == last) echo_double_end(*v);
        else echo_double(*v);
    }
}

// Frame of surface s expressed in the frame of surface gcs (global when gcs is 1 or less).
void frame_in_reference(int s, double* f)
{
    const int ref = lens.gcs;
    // A gcs beyond the image surface falls back to the global frame, like 1 or less.
    // point_to_reference and reference_surface_number repeat this test, so the three must change
    // together or the printed reference would not match the numbers.
    if (ref <= 1 || ref > lens.imsnbr) {
        const double* g = &surfaces[s].global_frame[0][0];
        for (int k = 0; k < 12; ++k) f[k] = g[k];
    } else {
        frame_relative(&surfaces[ref].global_frame[0][0], &surfaces[s].global_frame[0][0], f);
    }
}

// A point of surface s carried into the frame of the listings (global when gcs is 1).
void point_to_reference(const double* p, int s, double* out)
{
    if (lens.gcs <= 1 || lens.gcs > lens.imsnbr) {
        surface_point_to_global(p, &surfaces[s], out);
        return;
    }
    double f[12];
    frame_in_reference(s, f);
    // Frames are stored by rows, four numbers each, with the translation fourth. An unrotated
    // frame with f[11] = 10 carries (1, 2, 3) to (1, 2, 13).
    for (int r = 0; r < 3; ++r)
        out[r] = f[4 * r] * p[0] + f[4 * r + 1] * p[1] + f[4 * r + 2] * p[2] + f[4 * r + 3];
}

int reference_surface_number() { return lens.gcs <= 1 || lens.gcs > lens.imsnbr ? 1 : lens.gcs; }

// Takes x before y but prints y first, then x, the sag and the normal as ny, nx, nz.
void print_sag_row(int s, double x, double y)
{
    sag_normal_result r{};
    surface_sag_normal(&surfaces[s], x, y, &r);
    print_values({y, x, r.z, r.ny, r.nx, r.nz});
}

}  // namespace

void set_outline_point(int row, double x, double y, double z)
{
    if (row < 0 || row > 1) return;
    outline_points[row][0] = x;
    outline_points[row][1] = y;
    outline_points[row][2] = z;
}

int geometry_surface_valid(int s)
{
    // Both ends count: 0 is the object surface and lens.imsnbr the image surface. With no surface
    // array the same message is formatted.
    if (surfaces && s >= 0 && s <= lens.imsnbr) return 1;
    format_message(msg_geometry_no_surface, s, lens.imsnbr);
    return 0;
}

int list_global_coordinates_cmd()
{
    // A nonzero result from the lens update ends the command before anything is printed, and is
    // passed on as its result.
    if (const int u = ray_commands_update_lens()) return u;
    const int mode = arg_int(0), view = arg_int(1), s = arg_int(5);
    const double x = arg_real(2), y = arg_real(3), z = arg_real(4);
    if (mode != 2 && mode != 3) return 0;
    // The view listings do not use a surface, so its number is checked only without the view flag.
    if (!view && !geometry_surface_valid(s)) return result_message_in_buffer;
    print_message(msg_coordinates_heading);
    if (mode == 3) {
        set_outline_point(0, x, y, z);
        print_message(msg_point_given);
        print_values({x, y, z});
        if (view) {
            // The matrix has to be rebuilt before it is read, since the drawing settings may have
            // changed since the last build. The point is only rotated, not shifted.
            view_rotation_matrix(1);
            double v[3];
            mat3_mul_vec(outline_points[0], settings_view_matrix, v);
            print_message(msg_point_in_view);
            print_values({v[0], v[1], v[2]});
            return 0;
        }
        // point_to_reference reads stored frames, so they must be current. The call returns at
        // once when they are already valid.
        compute_global_coordinates(0);
        print_message(msg_point_of_surface);
        print_int(s);
        print_newline();
        print_message(msg_point_in_reference);
        double p[3];
        point_to_reference(outline_points[0], s, p);
        print_values({p[0], p[1], p[2]});
        return 0;
    }
    if (view) {
        view_rotation_matrix(1);
        print_message(msg_view_matrix);
        const double* m = settings_view_matrix;
        for (int r = 0; r < 3; ++r) print_values({m[3 * r], m[3 * r + 1], m[3 * r + 2]});
        return 0;
    }
    compute_global_coordinates(0);
    print_message(msg_frame_of_surface);
    print_blanks(1);
    print_int(s);
    print_message(msg_frame_relative_to);
    print_blanks(1);
    print_int(reference_surface_number());
    print_newline();
    double f[12];
    frame_in_reference(s, f);
    // Each printed row holds three rotation elements and then that axis's translation.
    for (int r = 0; r < 3; ++r) print_values({f[4 * r], f[4 * r + 1], f[4 * r + 2], f[4 * r + 3]});
    return 0;
}

void surface_point_pair(int i, int j, double yi, double yj, double xi, double xj, double a[3],
                        double b[3], double sags[2])
{
    sag_normal_result sa{}, sb{};
    surface_sag_normal(&surfaces[i], xi, yi, &sa);
    surface_sag_normal(&surfaces[j], xj, yj, &sb);
    const double pa[3] = {xi, yi, sa.z}, pb[3] = {xj, yj, sb.z};
    sags[0] = sa.z;
    sags[1] = sb.z;
    for (int k = 0; k < 3; ++k) {
        a[k] = pa[k];
        b[k] = pb[k];
    }
    // On one surface both points keep its own coordinates and no global frame is read, so a tilt
    // of the surface does not enter dx, dy and dz.
    if (i == j) return;
    point_to_reference(pa, i, a);
    point_to_reference(pb, j, b);
}

int distance_between_surface_points(int i, int j, double yi, double yj, double xi, double xj,
                                    double* zi, double* zj, double* dx, double* dy, double* dz,
                                    double* distance)
{
    *zi = *zj = *dx = *dy = *dz = *distance = 0.0;
    // The outputs are already zero here, so a refused call leaves no old numbers behind. If both
    // surfaces are bad, only i is reported.
    if (!geometry_surface_valid(i) || !geometry_surface_valid(j)) return result_message_in_buffer;
    // This has to come before surface_point_pair, which reads the frames without bringing them up
    // to date.
    compute_global_coordinates(0);
    double a[3], b[3], sags[2];
    surface_point_pair(i, j, yi, yj, xi, xj, a, b, sags);
    *zi = sags[0];
    *zj = sags[1];
    set_outline_point(0, a[0], a[1], a[2]);
    set_outline_point(1, b[0], b[1], b[2]);
    *dx = b[0] - a[0];
    *dy = b[1] - a[1];
    *dz = b[2] - a[2];
    *distance = std::sqrt(*dx * *dx + *dy * *dy + *dz * *dz);
    return 0;
}

int surface_distance_cmd()
{
    if (const int u = ray_commands_update_lens()) return u;
    const int i = arg_int(0), j = arg_int(1);
    const double yi = arg_real(2), yj = arg_real(3), xi = arg_real(4), xj = arg_real(5);
    double zi, zj, dx, dy, dz, d;
    const int r =
        distance_between_surface_points(i, j, yi, yj, xi, xj, &zi, &zj, &dx, &dy, &dz, &d);
    // The message has already been formatted by the surface check, so only the code is passed on.
    if (r != 0) return r;
    print_message(msg_distance_from);
    print_int(i);
    print_message(msg_distance_to);
    print_int(j);
    print_newline();
    print_message(msg_distance_points);
    print_values({yi, yj, xi, xj, zi, zj});
    print_message(msg_distance_values);
    print_values({dx, dy, dz, d});
    return 0;
}

int sag_normal_cmd()
{
    if (const int u = ray_commands_update_lens()) return u;
    const int s = arg_int(0);
    if (!geometry_surface_valid(s)) return result_message_in_buffer;
    print_message(msg_sag_surface, s);
    print_message(msg_sag_heading);
    // The command gives y before x while print_sag_row takes x first, hence the crossed indices.
    print_sag_row(s, arg_real(2), arg_real(1));
    return 0;
}

int sag_table_cmd()
{
    if (const int u = ray_commands_update_lens()) return u;
    const int direction = arg_int(0), s = arg_int(1);
    double start = arg_real(2), end = arg_real(3), step = arg_real(4);
    const double fixed = arg_real(5);
    if (!geometry_surface_valid(s)) return result_message_in_buffer;
    // A zero end means the surface's ap. For a table that stops at 0, give 0 as the start: 0 and
    // -5 are swapped below to run from -5 to 0.
    if (std::fabs(end) < tiny) end = surfaces[s].ap;
    if (start > end) std::swap(start, end);
    // The default step is a tenth of the range: 0 to 10 gives step 1 and 11 rows. With equal ends
    // the step stays 0 and one row is printed.
    if (std::fabs(step) < tiny) step = std::fabs(end - start) * 0.1;
    // Counted in doubles first: a tiny step must not overflow the count or run for ever.
    double rows = 1.0;
    // Rounding down keeps the rows inside the range: 0 to 1 in steps of 0.3 gives 4 rows, the last
    // at 0.9.
    if (std::fabs(step) > tiny) rows = std::floor(std::fabs(end - start) / step) + 1.0;
    if (rows > sag_table_max_rows) {
        // The count is capped before the conversion, because turning a double beyond the int range
        // into an int is undefined.
        return fail(msg_sag_table_too_long, rows > 2e9 ? 2000000000 : int(rows),
                    sag_table_max_rows);
    }
    print_message(msg_sag_table_surface, s);
    print_message(msg_sag_table_heading);
    for (int k = 0; k < int(rows); ++k) {
        // Each position is computed from the row number, so rounding errors do not add up down the
        // table.
        const double v = start + k * step;
        if (direction) print_sag_row(s, v, fixed);
        else print_sag_row(s, fixed, v);
    }
    return 0;
}

int grin_index_cmd()
{
    if (const int u = ray_commands_update_lens()) return u;
    const int s = arg_int(0);
    if (!geometry_surface_valid(s)) return result_message_in_buffer;
    int w = arg_int(1) - 1;
    // A wavelength number outside 1..numw falls back to the first one, and the heading shows the
    // number really used.
    if (w < 0 || w >= lens.numw) w = 0;
    const double y = arg_real(2), x = arg_real(3), z = arg_real(4);
    double n = 0.0;
    const int r = grin_index_at_point(s, w, x, y, z, &n);
    print_message(msg_index_surface, s, w + 1);
    print_message(msg_index_heading);
    print_values({y, x, z, n});
    // The block is printed whatever the lookup returned. Its code becomes the command's result,
    // and n starts at 0 in case it is not set.
    return r;
}

void geometry_commands_install()
{
    command_table_install(slot::list_global_coordinates_cmd, list_global_coordinates_cmd);
    command_table_install(slot::surface_distance_cmd, surface_distance_cmd);
    command_table_install(slot::sag_normal_cmd, sag_normal_cmd);
    command_table_install(slot::sag_table_cmd, sag_table_cmd);
    command_table_install(slot::grin_index_cmd, grin_index_cmd);
}
