/*
 * Runs the commands that aim the reference ray, list one ray surface by surface, and trace arrays
 * of rays into the caller's arrays. Each command first checks that there are surfaces and brings
 * the lens up to date, then turns its arguments into a ray record, traces it and writes the
 * results. They share the lens's current wavelength, the reference ray and its stored request
 * (trr_*); a relative listing takes its object point from the reference ray, so that ray must be
 * valid first. The last function puts the handlers into the command table.
 */
#include "raytrace/evaluation/ray_commands.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "lens/command_echo.h"
#include "lens/condition_records.h"
#include "runtime/definitions.h"
#include "lens/optimisation_services.h"
#include "lens/lens_data.h"
#include "lens/surface_record.h"
#include "lens/update.h"
#include "numeric/memory.h"
#include "raytrace/evaluation/aiming.h"
#include "runtime/command_args.h"
#include "raytrace/evaluation/polarization_services.h"
#include "raytrace/geometry/geometry_commands.h"
#include "raytrace/geometry/manufacturing_lists.h"
#include "raytrace/geometry/global_coords.h"
#include "raytrace/image_eval.h"
#include "raytrace/ray_record.h"
#include "raytrace/ray_start.h"
#include "raytrace/surface_step.h"
#include "raytrace/surfaces/interferogram_surface.h"
#include "raytrace/trace_state.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/text_output.h"
#include "runtime/result_codes.h"
#include "runtime/service_tables.h"
#include "messages/raytrace.h"
#include "messages/runtime_tables.h"
#include "defs/analysis_windows.h"
#include "defs/raytrace.h"

namespace {

constexpr double degrees = 57.29577951308232;

// Overwrites argument i in the kind it already has, so that later reads through arg_int or
// arg_real see the new value; a missing argument is left alone.
void set_arg_int(int i, int value)
{
    if (value_record* v = const_cast<value_record*>(command_arg(i))) {
        if (v->kind == value_kind::real) v->real_value = value;
        else v->int_value = value;
    }
}
// As above for a real value; an integer argument loses the fraction, so 2.7 is stored as 2.
void set_arg_real(int i, double value)
{
    if (value_record* v = const_cast<value_record*>(command_arg(i))) {
        if (v->kind == value_kind::integer) v->int_value = static_cast<int>(value);
        else v->real_value = value;
    }
}

bool afocal() { return lens.afo != 0; }

// The user's request kept while a window's stored command is replayed.
struct saved_reference_request {
    double fbx = 0, fby = 0, fbz = 0, fxrf = 0, fyrf = 0;
    int32_t fds = 0, fpt = 1;
    // 1 between the replay that put the user's request aside and the next one, which puts it back;
    // the replays of a window command therefore work in pairs.
    uint8_t saved = 0;
} saved_request;

void echo3(double a, double b, double c)
{
    echo_double(a);
    echo_double(b);
    echo_double(c);
}

// Angle between the unit normal n and the direction d, signed by their dot product.
double refraction_angle(const double n[3], const double d[3], double dot)
{
    // For unit vectors the length of the cross product is the sine of the angle: n = (0, 0, 1) and
    // d = (0, 0.6, 0.8) give 0.6, or 36.87 degrees.
    const double cx = n[1] * d[2] - n[2] * d[1], cy = n[2] * d[0] - n[0] * d[2],
                 cz = n[0] * d[1] - n[1] * d[0];
    const double c = std::sqrt(cx * cx + cy * cy + cz * cz);
    // Rounding can push c just above 1, where asin gives NaN, so such a value counts as a right
    // angle.
    const double a = c <= 1 ? std::asin(c) : 1.5707963267948966;
    return dot < 0 ? -a : a;
}

}  // namespace

// Ends the title line in either case; only wavelengths after the first are named, index 2 as
// WAVELENGTH 3.
void print_wavelength_tag()
{
    if (lens.wav != 0) print_formatted(" (WAVELENGTH %d)", lens.wav + 1);
    print_newline();
}

void map_pupil_to_field_bounds(int i, ray_record* ray)
{
    if (!field_points || i < 0 || i >= field_point_capacity) return;
    const field_point_record& p = field_points[i];
    ray->fy = (ray->fy + 1) * (p.pupil_y_max - p.pupil_y_min) / 2 + p.pupil_y_min;
    ray->fx = (ray->fx + 1) * (p.pupil_x_max - p.pupil_x_min) / 2 + p.pupil_x_min;
}

// Updates only when lens or media are marked changed. An error already reported is passed on
// untouched, so it is not shown twice; another one goes through fail with the surface kept by the
// update.
int ray_commands_update_lens()
{
    if (!lens.lens_changed && !lens.media_changed) return 0;
    const int r = lens_update(nullptr);
    if (r == 0 || result_is_reported(r)) return r;
    return fail(r, lens.update_surface);
}

// Aims the reference ray from the arguments and echoes it. Outside a replay the request is kept in
// trr_*; in a replay with output suppressed only the window form touches it, swapping its own
// request in on one pass and the user's back on the next.
int ref_ray_cmd()
{
    ray_record& ref = reference_ray;
    if (const int empty = lens_surfaces_check(); empty != 0) return empty;
    if (const int r = ray_commands_update_lens(); r != 0) return r;
    // Reset before the arguments are read, so an early return does not leave an earlier field
    // point's number standing.
    current_rayset_field_point = -1;
    const int command = dispatcher.current_command;
    const int m = command == cmd::reference_ray_derivatives ? trace_mode::reference_derivatives
                                                            : trace_mode::reference;
    const bool replay = flag_test(flag::output_suppressed) != 0;
    const bool window_push =
        replay && command == cmd::reference_ray_window && saved_request.saved == 0;
    // Second pass of the pair: the user's request goes into trr_* and also into the arguments,
    // because the code below reads its object point and target from there.
    if (replay && command == cmd::reference_ray_window && saved_request.saved == 1) {
        set_arg_int(0, saved_request.fds);
        trr_fds = saved_request.fds;
        set_arg_real(1, saved_request.fby);
        set_arg_real(2, saved_request.fbx);
        set_arg_real(3, saved_request.fbz);
        trr_fby = saved_request.fby;
        trr_fbx = saved_request.fbx;
        trr_fbz = saved_request.fbz;
        set_arg_real(4, saved_request.fyrf);
        trr_fyrf = saved_request.fyrf;
        set_arg_real(5, saved_request.fxrf);
        trr_fxrf = saved_request.fxrf;
        set_arg_int(6, saved_request.fpt);
        trr_fpt = saved_request.fpt;
    }
    // Both maps go off until a field point found below sets its own, so a ray without one does not
    // inherit those of the previous ray.
    ref.ep_map = ref.xp_map = 0;
    // The object point of a ray-set field point, named by number or met by the arguments.
    const bool ray_sets = field_point_table && fptmax > 0;
    int field_point = -1;
    double fy_t = 0.0, fx_t = 0.0;
    // Nonzero argument 0 names a field point by its number, counted from 1, in argument 6; zero
    // gives object point and pupil target in arguments 1 to 5.
    if (arg_int(0) != 0) {
        const int i = arg_int(6) - 1;
        if (!ray_sets || i < 0 || i >= fptmax) return msg_no_ray_sets;
        const field_point_record& p = field_point_table[i];
        ref.fby = p.fby;
        ref.fbx = p.fbx;
        ref.fbz = p.fbz;
        field_point = i;
    } else {
        ref.fby = arg_real(1);
        ref.fbx = arg_real(2);
        ref.fbz = arg_real(3);
        fy_t = arg_real(4);
        fx_t = arg_real(5);
        if (ray_sets) field_point = find_field_point(ref.fbx, ref.fby, ref.fbz, fx_t, fy_t);
    }
    if (field_point >= 0) {
        const field_point_record& p = field_point_table[field_point];
        ref.fx = p.fxrf;
        ref.fy = p.fyrf;
        current_rayset_field_point = field_point;
        if (lens.opt_conditions && lens.opt_conditions->oprv && lens.raim != aim_mode::pupil_bounds)
            map_pupil_to_field_bounds(field_point, &ref);
        // Read back after the mapping, since aim_ray, the stored request and the echo below all
        // use fx_t and fy_t.
        fx_t = ref.fx;
        fy_t = ref.fy;
        set_field_point_pupil_maps(&ref, field_point);
    }
    // the request names a field point only when the command did; one met by the arguments
    // lends its maps alone
    const bool by_number = arg_int(0) != 0;
    const int fds = by_number ? 1 : 0, fpt = by_number ? field_point + 1 : 1;
    if (!replay) {
        trr_fds = fds;
        trr_fpt = fpt;
    } else if (window_push) {
        // The user's pair must be saved before it is overwritten; the coordinates of the same
        // request are swapped further down.
        saved_request.fds = trr_fds;
        saved_request.fpt = trr_fpt;
        trr_fds = fds;
        trr_fpt = fpt;
    }
    if (arg_given(7)) {
        // The command counts wavelengths from 1, the lens from 0. A number outside the table
        // selects the first one, and the choice stays in the lens after the command.
        int w = arg_int(7) - 1;
        if (w < 0 || w >= lens.numw) w = 0;
        lens.wav = w;
    }
    // With a nonzero sasd just the object point at the origin is accepted; another is refused
    // before its coordinates reach trr_*.
    if (std::fabs(lens.sasd) > 1e-40 && (ref.fbx != 0.0 || ref.fby != 0.0 || ref.fbz != 0.0))
        return msg_axial_object_only;
    auto store_request = [&] {
        trr_fbx = ref.fbx;
        trr_fby = ref.fby;
        trr_fbz = ref.fbz;
        trr_fxrf = fx_t;
        trr_fyrf = fy_t;
    };
    if (!replay) {
        store_request();
    } else if (command == cmd::reference_ray_window) {
        // The user's coordinates must be copied out before store_request writes over them. On the
        // second pass trr_* was already restored at the top, so clearing the mark is enough.
        if (saved_request.saved == 0) {
            saved_request.fbx = trr_fbx;
            saved_request.fby = trr_fby;
            saved_request.fbz = trr_fbz;
            saved_request.fxrf = trr_fxrf;
            saved_request.fyrf = trr_fyrf;
            store_request();
            saved_request.saved = 1;
        } else {
            saved_request.saved = 0;
        }
    }
    int result = aim_ray(fx_t, fy_t, m);
    // A failed ray is still echoed, so the command goes on to the listing and returns the message
    // at its end.
    const bool failed = ref.err != 0;
    if (failed) result = msg_ray_aiming_failed;
    // The window form returns 0 even when the aiming failed.
    if (command == cmd::reference_ray_window) result = 0;

    print_message(command == cmd::reference_ray               ? msg_reference_ray
                  : command == cmd::reference_ray_derivatives ? msg_reference_ray_its_derivatives
                                                              : msg_reference_ray_2);
    print_wavelength_tag();
    echo_config_number();
    print_message(msg_object_point_fby_fbx);
    echo3(ref.fby, ref.fbx, ref.fbz);
    print_message(msg_stop_target_fy_fx);
    echo_double(fy_t);
    echo_double(fx_t);
    // A failed ray writes 1e20 for each result, which keeps the columns of the row in place.
    echo_double(failed ? 1e20 : ref.fy_eff);
    echo_double(failed ? 1e20 : ref.fx_eff);
    if (afocal()) {
        print_message(msg_image_slopes_l_m);
        // The image of an afocal lens is a direction, given by its slopes L/M and K/M. With |M|
        // below 1e-40 the quotients could overflow, so 0 is echoed.
        const bool flat = std::fabs(ref.m) < 1e-40;
        echo_double(failed ? 1e20 : flat ? 0.0 : ref.l / ref.m);
        echo_double(failed ? 1e20 : flat ? 0.0 : ref.k / ref.m);
    } else {
        print_message(msg_image_point_y_focus);
        // Curved image evaluation shows the origin of the ray's image frame in place of its own x
        // and y, provided the ray has a frame.
        const bool framed = lens.curved_image_eval && ref.image_frame;
        echo_double(failed ? 1e20 : framed ? ref.image_frame->origin[1] : ref.y);
        echo_double(failed ? 1e20 : framed ? ref.image_frame->origin[0] : ref.x);
    }
    echo3(failed ? 1e20 : ref.daux, failed ? 1e20 : ref.dyt, failed ? 1e20 : ref.pth);
    if (!afocal()) {
        // The radius takes the sign of the ray's direction, so a ray with negative M shows it
        // reversed. From 9.9e7 on, or with wrsp 0, the plane message stands in its place.
        if (failed) echo_double(1e20);
        else if (std::fabs(ref.ref_radius) >= 9.9e7 || lens.wrsp == 0) print_message(msg_plane);
        else echo_double(ref.m < 0 ? -ref.ref_radius : ref.ref_radius);
    }
    print_newline();

    if (command == cmd::reference_ray_derivatives) {
        // Just this form of the command asked aim_ray for the derivative mode, so the
        // differentials are read only here.
        const ray_differential& px = ray_differentials[diff_fx];
        const ray_differential& py = ray_differentials[diff_fy];
        const ray_differential& ox = ray_differentials[diff_fbx];
        const ray_differential& oy = ray_differentials[diff_fby];
        auto line = [&](int message, const ray_differential& a, const ray_differential& b,
                        bool slopes) {
            print_message(message);
            if (failed) {
                for (int i = 0; i < 4; ++i) echo_double(1e20);
            } else if (slopes) {
                // Quotient rule: d(L/M) = (dL M - dM L) / M². L = 0.6, M = 0.8, dL = 0.08 and dM =
                // -0.06 give 0.1 / 0.64 = 0.15625. A vanishing M² is replaced by 1 to avoid
                // dividing by zero.
                double s = ref.m * ref.m;
                if (s < 1e-40) s = 1.0;
                echo_double((a.dl * ref.m - a.dm * ref.l) / s);
                echo_double((a.dk * ref.m - a.dm * ref.k) / s);
                echo_double((b.dl * ref.m - b.dm * ref.l) / s);
                echo_double((b.dk * ref.m - b.dm * ref.k) / s);
            } else {
                echo_double(a.dy);
                echo_double(a.dx);
                echo_double(b.dy);
                echo_double(b.dx);
            }
            print_newline();
        };
        if (afocal()) {
            line(msg_derivatives_d_l_m_dfy, py, px, true);
            line(msg_derivatives_d_l_m_dfby, oy, ox, true);
        } else {
            line(msg_derivatives_dy_dfy_dx_dfy, py, px, false);
            line(msg_derivatives_dy_dfby_dx_dfby, oy, ox, false);
        }
    }
    return result;
}

// Prints row 0. Position and normal come from the object globals and only the direction from the
// ray. In the global frame the point is moved with the shift (last argument 1), direction and
// normal by rotation alone (0).
void print_object_ray_row(const ray_record* ray, int full, int global, int numbered)
{
    print_formatted("%3d   ", 0);
    double p[3] = {object_point[0], object_point[1], object_point[2]};
    double d[3] = {ray->k, ray->l, ray->m};
    double n[3] = {object_normal[0], object_normal[1], object_normal[2]};
    if (global) {
        transform_point_between_surfaces(p, 0, lens.gcs, 1);
        transform_point_between_surfaces(d, 0, lens.gcs, 0);
        transform_point_between_surfaces(n, 0, lens.gcs, 0);
    }
    echo3(p[1], p[0], p[2]);
    // Slope angles against the z axis in the yz and xz planes: L = 0.1 with M = 0.995 gives 5.74
    // degrees.
    echo_double(atan2_safe(d[1], d[2]) * degrees);
    echo_double(atan2_safe(d[0], d[2]) * degrees);
    echo_double(0.0);
    if (numbered) echo_double(0.0);
    print_newline();
    if (full) {
        // Nothing is refracted at the object, so one angle fills both the incoming and the
        // outgoing column.
        const double a = refraction_angle(n, d, n[0] * d[0] + n[1] * d[1] + n[2] * d[2]);
        print_blanks(6);
        echo3(d[1], d[0], d[2]);
        echo_double(a * degrees);
        echo_double(a * degrees);
        echo_double(0.0);
        print_newline();
    }
}

// Prints the row of the surface just reached and, when full is set, a second line with direction,
// angles and path. The full form may rescale the normal inside the ray record, which is why the
// ray is not const.
void print_surface_ray_row(ray_record* ray, int full, int global, int numbered, int efficiency,
                           double previous)
{
    int s = ray->sfc;
    const int g = ray->grp_member;
    // A hit inside a group is numbered from the ray's surface plus its member: member 3 at surface
    // 5 is row 8. Such hits are left out unless gprt is set.
    if (g > 0) {
        if (!lens.gprt) return;
        s += g;
    }
    if (s > 1 && g < 1 && ray->rnl && ray->rnl[0] == 1.0 &&
        (surfaces[s].grptype == group_kind::none || surfaces[s].grpcode == group_position::enters))
        print_newline();
    print_formatted("%3d   ", s);
    double p[3] = {ray->x, ray->y, ray->z};
    double d[3] = {ray->k, ray->l, ray->m};
    // Carries a vector to the global surface. For a ray in a channel it goes to the channel's
    // surface first and through the ray's own frame transform, so the last step has to start from
    // the channel and not from s. Points are translated; directions are only rotated.
    auto carry = [&](double* v, int translate) {
        int f = s;
        if (ray->channel > 0) {
            transform_point_between_surfaces(v, s, ray->channel, translate);
            ray_frame_transform(ray, &v[0], &v[1], &v[2], translate);
            f = ray->channel;
        }
        transform_point_between_surfaces(v, f, lens.gcs, translate);
    };
    if (global) {
        carry(p, 1);
        carry(d, 0);
    }
    echo3(p[1], p[0], p[2]);
    echo_double(atan2_safe(d[1], d[2]) * degrees);
    echo_double(atan2_safe(d[0], d[2]) * degrees);
    // The share this surface alone passes on: eff falling from 0.8 to 0.6 shows 0.75. After a
    // vanishing value the quotient has no meaning and 0 is shown.
    if (efficiency) echo_double(previous < 1e-40 ? 0.0 : ray->eff / previous);
    else echo_double(ray->step);
    if (numbered) echo_double(s);
    print_newline();
    if (!full) return;
    // nn is the squared length of the normal: nn = 4 scales the normal and cosi by 0.5.
    // refraction_angle needs the unit normal, and setting nn to 1 keeps the scaling from being
    // repeated.
    if (ray->nn != 1.0 && ray->nn > 0) {
        const double f = 1.0 / std::sqrt(ray->nn);
        ray->nx *= f;
        ray->ny *= f;
        ray->nz *= f;
        ray->cosi *= f;
        ray->nn = 1.0;
    }
    double n[3] = {ray->nx, ray->ny, ray->nz};
    if (global) carry(n, 0);
    const double dot = n[0] * d[0] + n[1] * d[1] + n[2] * d[2];
    // Passing 1.0 returns the angle unsigned; the sign of dot is then given to both angles
    // together, so they agree in direction.
    double a_out = refraction_angle(n, d, 1.0);
    // A cosine just beyond 1 through rounding would make acos return NaN; it is taken as normal
    // incidence.
    double a_in = std::fabs(ray->cosi) <= 1 ? std::acos(ray->cosi) : 0.0;
    if (dot < 0) {
        a_out = -a_out;
        a_in = -a_in;
    }
    print_blanks(6);
    echo3(d[1], d[0], d[2]);
    echo_double(a_in * degrees);
    echo_double(a_out * degrees);
    echo_double(ray->pth);
    // An extraordinary wave has three more columns, its vector v, rotated without translation like
    // the direction.
    if (wave_kind_extraordinary(ray->kind)) {
        double v[3] = {ray->vx, ray->vy, ray->vz};
        if (global) carry(v, 0);
        echo3(v[1], v[0], v[2]);
    }
    print_newline();
}

namespace {

// The wavelength the command traced at in place of the lens's, given back at its end with the
// results that hold for the lens's wavelength marked stale.
struct wavelength_change {
    bool changed = false;
    int kept_wav = 0;

    // Hands r back so that a return can be written as restore(r). Once read_relative_ray has run,
    // the command must leave through here, or the lens keeps the command's wavelength.
    int restore(int r) const
    {
        if (changed) {
            lens.wav = kept_wav;
            for (int f : {flag::reference_ray_valid, flag::spot_diagram_valid,
                          flag::spot_results_valid, flag::image_map_valid})
                flag_clear(f);
        }
        return r;
    }
};

// The ray the command traces and the surfaces it lists.
struct printed_trace {
    ray_record ray{};
    // Surface numbers, both ends included; numbered asks for an extra column with the surface
    // number.
    int first = 0, last = 0, numbered = 0;
};

// The frame form of the command runs as the trace or the efficiency listing, its arguments moved
// onto theirs; the frame's surface becomes the global coordinate surface.
void take_frame_arguments()
{
    if (dispatcher.current_command != cmd::trace_ray_frame) return;
    // Arguments 12, 1 and 2 have to be read before the shift below, which overwrites place 2 and
    // cuts the list at 11.
    dispatcher.current_command = arg_int(12) != 0 ? cmd::trace_ray_efficiency : cmd::trace_ray;
    if (arg_int(1) != 0 && arg_int(2) >= 1 && arg_int(2) <= lens.imsnbr) lens.gcs = arg_int(2);
    if (dispatcher.arg_list && dispatcher.arg_count >= 12) {
        // Entries 3 to 9 move down one place, dropping the frame's surface number, and 11 moves to
        // 9. Going upwards reads each entry before it is overwritten. Entry 10, the wavelength,
        // already stands where read_relative_ray looks for it.
        for (int i = 2; i <= 8; ++i) dispatcher.arg_list[i] = dispatcher.arg_list[i + 1];
        dispatcher.arg_list[9] = dispatcher.arg_list[11];
        dispatcher.arg_count = 11;
    }
}

// A ray given at the object or by its start: the ray and the surfaces from the arguments.
void read_given_ray(int command, printed_trace& t)
{
    ray_record& ray = t.ray;
    ray.fby = arg_real(2);
    ray.fbx = arg_real(3);
    ray.fbz = arg_real(4);
    ray.fy = arg_real(5);
    ray.fx = arg_real(6);
    if (command == cmd::trace_ray_start) ray.ep_y = arg_real(7);
    // The start form has one argument more, ep_y in place 7, so the wavelength and what follows it
    // begin at 8 instead of 7.
    const int base = command == cmd::trace_ray_object ? 7 : 8;
    // A wavelength outside the table traces at the first wavelength.
    ray.wvn = arg_int(base) - 1;
    if (ray.wvn < 0 || ray.wvn >= lens.numw) ray.wvn = 0;
    ray.mode = trace_mode::printed;
    t.first = arg_int(base + 1);
    t.last = arg_int(base + 2);
    t.numbered = arg_int(base + 3);
}

// A ray relative to the reference ray, at the wavelength the arguments name (the reference ray
// traced again there); 0 or the message that stops the command.
int read_relative_ray(printed_trace& t, wavelength_change& wavelength)
{
    ray_record& ray = t.ray;
    // A wavelength of 0, outside the table or equal to the current one changes nothing. Otherwise
    // the lens's own is kept for restore, and the reference ray, aimed at the old wavelength,
    // loses its valid mark.
    const int w = arg_int(10);
    if (w > 0 && w <= lens.numw && w - 1 != lens.wav) {
        wavelength.kept_wav = lens.wav;
        lens.wav = w - 1;
        wavelength.changed = true;
        flag_clear(flag::reference_ray_valid);
    }
    // The object point is copied from the reference ray below, so that ray has to be valid first.
    if (!flag_test(flag::reference_ray_valid)) {
        const int r = retrace_stored_ray();
        if (r != 0) return r;
    }
    ray.fbx = reference_ray.fbx;
    ray.fby = reference_ray.fby;
    ray.fbz = reference_ray.fbz;
    ray.wvn = lens.wav;
    ray.mode = trace_mode::printed;
    // The ray table of the ray sets is kept by the optimiser and is absent here.
    if (arg_int(3) != 0) return msg_ray_table_missing_ray_number;
    ray.fy = arg_real(4);
    ray.fx = arg_real(5);
    // Nonzero argument 2 asks for the surfaces from 1 to the image; the range arguments are then
    // ignored.
    if (arg_int(2) != 0) {
        t.first = 1;
        t.last = lens.imsnbr;
    } else {
        t.first = arg_int(7);
        t.last = arg_int(8);
    }
    t.numbered = arg_int(9);
    return 0;
}

// The listed surfaces: none given, the image surface; numbers beyond the image surface are
// listed up to the image surface.
void clamp_listed_surfaces(printed_trace& t)
{
    // A range of 5 to 0 lists surface 5 alone, because last is raised to first; 0 to 4 stays as it
    // is and includes the object row.
    if (t.first == 0 && t.last == 0) t.first = t.last = lens.imsnbr;
    else if (t.first != 0) t.last = std::max(t.first, t.last);
    t.last = std::min(t.last, lens.imsnbr);
    t.first = std::min(t.first, lens.imsnbr);
}

// The title of the listing, with the wavelength and configuration, and the column heading.
void print_trace_heading(int command, const printed_trace& t, int full, int global, bool crystal,
                         bool polarized)
{
    const ray_record& ray = t.ray;
    const bool eff = command == cmd::trace_ray_efficiency;
    // The object and start forms carry their own wavelength in the ray; the other two run at the
    // lens's and use print_wavelength_tag.
    auto tag_from_ray = [&] {
        if (ray.wvn != 0) print_formatted(" (WAVELENGTH %d)", ray.wvn + 1);
        print_newline();
    };
    if (global) {
        if (command == cmd::trace_ray_object)
            print_message(msg_ray_trace_from_object, lens.gcs), tag_from_ray();
        else if (command == cmd::trace_ray_start)
            print_message(msg_ray_trace_from_start, lens.gcs), tag_from_ray();
        else if (command == cmd::trace_ray_efficiency)
            print_message(msg_diffraction_efficiencies_frame, lens.gcs), print_wavelength_tag();
        else
            print_message(msg_ray_trace_frame_surface, lens.gcs, trr_fby, trr_fbx, trr_fbz),
                print_wavelength_tag();
    } else {
        if (command == cmd::trace_ray_object)
            print_message(msg_ray_trace_from_object_2), tag_from_ray();
        else if (command == cmd::trace_ray_start)
            print_message(msg_ray_trace_from_start_2), tag_from_ray();
        else if (command == cmd::trace_ray_efficiency)
            print_message(msg_diffraction_efficiencies), print_wavelength_tag();
        else
            print_message(msg_ray_trace_relative_reference, trr_fby, trr_fbx, trr_fbz),
                print_wavelength_tag();
    }
    echo_config_number();
    // The heading has to match the columns of the rows. A crystal changes it only in the full
    // form, since the short row has no place for the extraordinary vector.
    int heading;
    if (t.numbered)
        heading = eff ? (full ? (crystal ? -3198 : -3185) : -3186)
                      : (full ? (crystal ? -3197 : -3180) : -3181);
    else
        heading = eff ? (full ? (crystal ? -3199 : -3187) : -3188)
                      : (full ? (crystal ? -3200 : -3154) : -3155);
    print_message(heading);
    if (polarized) {
        print_message(msg_intensity_degree_polarization_ellipticity_o);
        print_newline();
    }
}

// The polarization state the ray starts with; 0 or the message that stops the command.
int set_up_polarization(int command, const ray_record& ray)
{
    if (command == cmd::trace_ray_object)
        return call_or(ray_polarization_service.setup_ray, 0, ray.wvn, ray.fbx, ray.fby, ray.fbz);
    if (command == cmd::trace_ray_start) {
        // The start form scales its point by 1/obh before the set-up: with obh = 20 a coordinate
        // of 5 becomes 0.25. A vanishing obh leaves the point unscaled.
        const double u = std::fabs(lens.obh) < 1e-40 ? 1.0 : 1.0 / lens.obh;
        return call_or(ray_polarization_service.setup_ray, 0, ray.wvn, ray.fbx * u, ray.fby * u,
                       ray.fbz * u);
    }
    // The relative forms are set up from the reference ray, which read_relative_ray has made valid
    // by now.
    return call_or(ray_polarization_service.setup, 0);
}

// The closing line of a ray that reached the last listed surface: where it started, or its
// pupil coordinates with the aiming and, at the image, its optical path difference.
void print_trace_closing(int command, ray_record& ray, bool final, bool text, bool aimed,
                         double requested_fy, double requested_fx)
{
    if (command == cmd::trace_ray_object) {
        if (text) print_message(msg_start_fby_fbx_fbz), print_blanks(6);
        echo3(ray.fby, ray.fbx, ray.fbz);
        echo_double(ray.fy);
        echo_double(ray.fx);
        print_newline();
        return;
    }
    if (command == cmd::trace_ray_start) {
        if (text) print_message(msg_start_y_z_l), print_blanks(6);
        echo3(ray.fby, ray.fbx, ray.fbz);
        echo3(ray.fy, ray.fx, ray.ep_y);
        print_newline();
        return;
    }
    // Refers the ray to the reference ray, which the opd echoed below needs. With curved image
    // evaluation the trace loop has done this already, before printing the image row, so it is not
    // repeated.
    if (final && !lens.curved_image_eval) ray_image_relative_eval(&ray, 1);
    if (text)
        print_message(final ? msg_pupil_fy_fx_aiming : msg_pupil_fy_fx_aiming_2), print_blanks(6);
    echo_double(aimed ? requested_fy : ray.fy);
    echo_double(aimed ? requested_fx : ray.fx);
    print_blanks(2);
    const int raim = lens.raim;
    print_message(raim == aim_mode::paraxial_pupil      ? msg_not_aimed
                  : raim == aim_mode::pupil_bounds      ? msg_aimed_pupil_bounds
                  : raim == aim_mode::wide_angle        ? msg_wide_angle_aiming
                  : raim == aim_mode::extended_aperture ? msg_extended_aperture
                  : raim == aim_mode::telecentric       ? msg_telecentric
                                                        : msg_aimed_stop);
    if (final) {
        print_blanks(17);
        echo_double(ray.opd);
    }
    print_newline();
}

}  // namespace

// Lists one ray: the arguments become a printed_trace, the heading is printed, then the ray is
// started, stepped to the last listed surface with a row for each listed one, and closed with its
// start or pupil data.
int trace_ray_print_cmd()
{
    const bool text = output_prefs.output_text != 0;
    // Full efficiency before the first surface, so the first quotient is that surface's own.
    double previous = 1.0;
    const bool aimed = false;
    wavelength_change wavelength;
    wavelength.kept_wav = lens.wav;
    if (const int empty = lens_surfaces_check(); empty != 0) return empty;
    if (const int r = ray_commands_update_lens(); r != 0) return r;
    // Must run before the command is read, because it rewrites both the command number and the
    // argument list.
    take_frame_arguments();
    const int command = dispatcher.current_command;
    printed_trace t;
    ray_record& ray = t.ray;
    if (command == cmd::trace_ray_object || command == cmd::trace_ray_start) {
        read_given_ray(command, t);
    } else if (const int r = read_relative_ray(t, wavelength); r != 0) {
        return wavelength.restore(r);
    }
    clamp_listed_surfaces(t);
    const int first = t.first, last = t.last, numbered = t.numbered;
    const int full = arg_int(0), global = arg_int(1);
    const bool polarized = ray_polarization_on();
    // Only a ray relative to the reference ray can show an optical path difference, and only when
    // the listing reaches the image.
    const bool final =
        last == lens.imsnbr && command != cmd::trace_ray_object && command != cmd::trace_ray_start;
    const bool eff = command == cmd::trace_ray_efficiency;
    // The rows are carried into the global frame as they are printed, so the frames have to be
    // computed before the first one.
    if (global) compute_global_coordinates(0);
    bool crystal = false;
    // A negative first surface would index before the array, so the search begins at 0 at the
    // earliest.
    for (int s = std::max(first, 0); s <= last; ++s)
        if (surfaces[s].birefringence) crystal = true;

    if (text) print_trace_heading(command, t, full, global, crystal, polarized);
    const double requested_fy = ray.fy, requested_fx = ray.fx;
    // The polarization has a fixed order: set-up before the ray starts, ray_start once it stands
    // at the object, then a step after each surface, listed or not, so that the state is right at
    // the first printed row.
    if (polarized) {
        if (const int r = set_up_polarization(command, ray); r != 0) return wavelength.restore(r);
    }
    if (command == cmd::trace_ray_start) start_ray_explicit(&ray);
    else start_ray_at_object(&ray, nullptr);
    if (aimed) ray.check_ap = 0;
    if (polarized && ray.err == 0) call_or(ray_polarization_service.ray_start, 0, &ray);
    if (first == 0 && ray.err == 0) {
        print_object_ray_row(&ray, full, global, numbered);
        if (polarized) call_if(ray_polarization_service.print, &ray);
        if (ray.rnr && ray.rnr[0] == 1.0) print_newline();
    }
    // Surfaces before the first listed one are traced too, but print nothing.
    while (ray.err == 0 && ray.sfc < last) {
        trace_to_next_surface(&ray, nullptr);
        if (polarized && ray.err == 0) call_if(ray_polarization_service.surface_step, &ray);
        if (ray.err == 0 && ray.sfc >= first) {
            // Evaluated before the row is printed, so the image row shows the record as the
            // evaluation leaves it. The object and start forms are left out because they do not
            // refer to the reference ray.
            if (lens.curved_image_eval && command != cmd::trace_ray_object &&
                command != cmd::trace_ray_start && ray.sfc == lens.imsnbr)
                ray_image_relative_eval(&ray, 1);
            print_surface_ray_row(&ray, full, global, numbered, eff, previous);
            if (polarized) call_if(ray_polarization_service.print, &ray);
        }
        // Kept up over unlisted surfaces as well; otherwise the first printed efficiency would
        // include the losses of those skipped.
        previous = ray.eff;
    }
    // A failed ray ends the listing after its last good row, without the closing line, and the
    // command still returns 0.
    if (ray.err != 0) return wavelength.restore(0);
    print_trace_closing(command, ray, final, text, aimed, requested_fy, requested_fx);
    return wavelength.restore(0);
}

// Traces n rays from explicit starts. Argument 0 is n, 1 the wavelength numbers, 2 to 4 the object
// point, 5 to 7 the start, 8 the intensity; 9 to 14 receive position and direction and 15 the
// final intensity. Bad arguments are reported through the result integer, with a return of 0.
int trace_ray_list_cmd()
{
    if (const int empty = lens_surfaces_check(); empty != 0) return empty;
    if (const int r = ray_commands_update_lens(); r != 0) return r;
    if (!dispatcher.arg_list || dispatcher.arg_count < 16) {
        set_result_int(msg_array_argument_fewer_elements_than);
        return 0;
    }
    std::vector<value_record*> args;
    // The copy allocates, and a failure becomes a message here instead of an exception leaving the
    // handler.
    try {
        args.assign(dispatcher.arg_list, dispatcher.arg_list + std::min(dispatcher.arg_count, 16));
    } catch (...) {
        return msg_no_memory;
    }
    if (args.size() < 16) {
        set_result_int(msg_array_argument_fewer_elements_than);
        return 0;
    }
    const int n = args[0]->kind == value_kind::real ? static_cast<int>(args[0]->real_value)
                                                    : args[0]->int_value;
    if (n < 1) {
        set_result_int(msg_number_rays_must_least_1);
        return 0;
    }
    // Every array must hold n elements of its own kind (wavelength numbers are integers).
    for (int i = 1; i <= 15; ++i)
        if (args[i]->count < n || !args[i]->pointer ||
            args[i]->kind != (i == 1 ? value_kind::integer : value_kind::real)) {
            set_result_int(msg_array_argument_fewer_elements_than);
            return 0;
        }
    const int* wavelength = static_cast<const int*>(args[1]->pointer);
    const bool polarized = ray_polarization_on();
    const double u = std::fabs(lens.obh) < 1e-40 ? 1.0 : 1.0 / lens.obh;
    // The two accessors cast without checking; the loop above has established the length and kind
    // of each array.
    auto in = [&](int a, int i) { return static_cast<const double*>(args[a]->pointer)[i]; };
    auto out = [&](int a, int i) -> double& { return static_cast<double*>(args[a]->pointer)[i]; };
    for (int i = 0; i < n; ++i) {
        ray_record ray{};
        ray.wvn = wavelength[i] - 1;
        if (ray.wvn < 0 || ray.wvn >= lens.numw) ray.wvn = 0;
        ray.mode = trace_mode::printed;
        ray.fbx = in(2, i);
        ray.fby = in(3, i);
        ray.fbz = in(4, i);
        ray.fx = in(5, i);
        ray.fy = in(6, i);
        ray.ep_y = in(7, i);
        const double intensity = in(8, i);
        bool arrived = false;
        // A ray of zero intensity is not traced: its six results are 1e20 and its intensity stays
        // 0.
        if (intensity != 0.0) {
            if (polarized)
                call_or(ray_polarization_service.setup_ray, 0, ray.wvn, ray.fbx * u, ray.fby * u,
                        ray.fbz * u);
            start_ray_explicit(&ray);
            if (polarized && ray.err == 0) call_or(ray_polarization_service.ray_start, 0, &ray);
            while (ray.err == 0) {
                // Arrival is tested before the next step, so a ray that fails on the step to the
                // image leaves the loop with arrived still false.
                if (ray.sfc >= lens.imsnbr) {
                    arrived = true;
                    break;
                }
                trace_to_next_surface(&ray, nullptr);
                if (polarized && ray.err == 0) call_if(ray_polarization_service.surface_step, &ray);
            }
        }
        const double values[6] = {ray.x, ray.y, ray.z, ray.k, ray.l, ray.m};
        for (int c = 0; c < 6; ++c) out(9 + c, i) = arrived ? values[c] : 1e20;
        // A polarized ray that arrives brings its own intensity: S0 times its weight; one
        // that does not arrive keeps the input intensity, as without polarization.
        out(15, i) = polarized && arrived
                         ? call_or(ray_polarization_service.intensity, 1.0) * ray.wgt
                         : intensity;
    }
    // Zero means the arrays were filled, even if single rays failed; those are known by their 1e20
    // values.
    set_result_int(0);
    return 0;
}

// Fills the command slots of the ray commands, then lets the geometry and manufacturing groups
// install theirs.
void raytrace_commands_install()
{
    command_table_install(slot::ref_ray_cmd, ref_ray_cmd);
    command_table_install(slot::trace_ray_print_cmd, trace_ray_print_cmd);
    command_table_install(slot::ray_fan_cmd, ray_fan_cmd);
    command_table_install(slot::trace_ray_list_cmd, trace_ray_list_cmd);
    geometry_commands_install();
    manufacturing_commands_install();
}
