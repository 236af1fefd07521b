// The ray fan command: a fan of rays across the pupil relative to the reference ray, one row per
// ray with its stop height, slope and position differences, optical path difference and, for an
// axial object point, the offence against the sine condition.
#include <cmath>

#include "lens/command_echo.h"
#include "lens/lens_data.h"
#include "lens/surface_record.h"
#include "raytrace/aiming_scale.h"
#include "raytrace/evaluation/aiming.h"
#include "runtime/command_args.h"
#include "raytrace/evaluation/ray_commands.h"
#include "raytrace/evaluation/fan_reference.h"
#include "raytrace/image_eval.h"
#include "raytrace/ray_record.h"
#include "raytrace/ray_start.h"
#include "raytrace/surface_step.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/qdl_bytecode.h"
#include "runtime/result_codes.h"
#include "runtime/text_output.h"
#include "messages/raytrace.h"

first_wavelength_reference first_wavelength_reference_of(const ray_record& ref)
{
    first_wavelength_reference f;
    f.x0 = ref.x;
    f.y0 = ref.y;
    f.z0 = ref.z;
    f.k0 = ref.k;
    f.l0 = ref.l;
    f.m0 = ref.m;
    if (std::fabs(f.m0) >= 1e-40) {
        f.t0x = f.k0 / f.m0;
        f.t0y = f.l0 / f.m0;
    }
    if (!lens.afo) {
        f.r0 = ref.ref_radius;
        f.c0[0] = f.x0 - f.r0 * f.k0;
        f.c0[1] = f.y0 - f.r0 * f.l0;
        f.c0[2] = f.z0 - f.r0 * f.m0;
        f.inv_r0 = std::fabs(f.r0) < 1e-40 ? 0.0 : 1.0 / f.r0;
    }
    return f;
}

void retrace_at_wavelength_in_frame(int wav)
{
    ray_record& ref = reference_ray;
    ref.wvn = lens.wav = wav;
    const uint8_t framed = lens.curved_image_eval;
    lens.curved_image_eval = 0;
    retrace_stored_ray();
    lens.curved_image_eval = framed;
    if (framed && ref.image_frame) {
        const image_frame_record* fr = ref.image_frame;
        ref.x -= fr->origin[0];
        ref.y -= fr->origin[1];
        ref.z -= fr->origin[2];
        if (fr->form != 0) {
            frame_rotate_point(fr, &ref.x, &ref.y, &ref.z);
            frame_rotate_point(fr, &ref.k, &ref.l, &ref.m);
        }
    }
}

// The colour correction of the OPD of a ray at another wavelength, referred to the first
// wavelength's reference sphere (or plane wave in afocal image space).
double colour_correction(const first_wavelength_reference& f, const ray_record& ray, double n_w)
{
    const ray_record& ref = reference_ray;
    if (!lens.afo) {
        const double ux = f.x0 - ray.x, uy = f.y0 - ray.y, uz = f.z0 - ray.z;
        const double A = ux * ux + uy * uy + uz * uz - f.r0 * f.r0;
        const double B = ux * ray.k + uy * ray.l + uz * ray.m;
        double disc = B * B - A;
        if (disc < 0) disc = 0;
        const double t = f.r0 <= 0 ? std::sqrt(disc) - B : -B - std::sqrt(disc);
        const double s = t != 0.0 ? A / t : 0.0;
        const double px = ray.x - s * ray.k, py = ray.y - s * ray.l, pz = ray.z - s * ray.m;
        return -((ref.x - f.x0) * (px - f.c0[0]) + (ref.y - f.y0) * (py - f.c0[1]) +
                 (ref.z - f.z0) * (pz - f.c0[2])) *
               n_w * f.inv_r0;
    }
    const double e = ray.k * f.k0 + ray.l * f.l0 + ray.m * f.m0;
    const double u =
        std::fabs(e) <= 1e-40
            ? 0.0
            : ((ray.x - f.x0) * f.k0 + (ray.y - f.y0) * f.l0 + (ray.z - f.z0) * f.m0) / e;
    if (std::fabs(ref.m) < 1e-40) return 0.0;
    return ((f.t0x - ref.k / ref.m) * (ray.x - u * ray.k - f.x0) +
            (f.t0y - ref.l / ref.m) * (ray.y - u * ray.l - f.y0)) *
           n_w;
}

namespace {

// What the command's arguments ask for.
struct fan_request {
    int fan_kind = 0, list_kind = 0;
    bool x_fan = false;
    bool extended = false;  // the listing with the optical path difference
    int n = 0;              // rays
    double lo = 0.0, hi = 0.0, offset = 0.0;
};

// The constants of the offence against the sine condition (an axial object point only).
struct sine_constants {
    bool wide = false, flat = false;
    double s1 = 0, Rs = 0, F = 0, c = 0;
};

// The arguments read, with the lens brought up to date and the reference ray traced again
// where the listing needs it; 0 or the message of what stops the command.
int read_fan_request(fan_request& q)
{
    if (const int empty = lens_surfaces_check(); empty != 0) return empty;
    if (const int r = ray_commands_update_lens(); r != 0) return r;
    q.fan_kind = arg_int(0);
    q.list_kind = arg_int(1);
    q.x_fan = q.fan_kind != 0;
    const bool afocal = lens.afo != 0;
    if (!flag_test(flag::reference_ray_valid) ||
        (q.list_kind != 0 && !q.x_fan && !afocal && trr_fbx == 0.0 && trr_fby == 0.0 &&
         trr_fbz == 0.0)) {
        const int r = retrace_stored_ray();
        if (r != 0) return r;
    }
    ref_sphere_missed = 0;
    q.extended = q.list_kind == 1 || q.list_kind == 2;
    q.n = arg_int(2);
    if (q.n == 0) {
        q.n = lens.fanr;
        if (q.x_fan && (!arg_given(3) || arg_real(3) == 0.0)) {
            q.n = lens.fanr / 2;
            if (q.n % 2 == 0) q.n += 1;
        }
    }
    q.lo = arg_real(3);
    if (q.fan_kind == 1 && !arg_given(3)) q.lo = 0.0;
    q.hi = arg_real(4);
    q.offset = arg_real(5);
    // A fan from 0 to 0 is no fan: ends left at 0 take the whole pupil, from its edge down to
    // the other edge (a y fan) or to the axis (an x fan, whose other half mirrors it).
    if (q.lo == 0.0 && q.hi == 0.0) {
        q.hi = 1.0;
        q.lo = q.x_fan ? 0.0 : -1.0;
    }
    // The listing prints the pupil coordinate with six decimals: across the whole pupil, from 1
    // to -1, more rays than this print rows whose coordinates cannot differ.
    if (q.n < 1 || q.n > max_fan_listing_rays)
        return fail(msg_fan_ray_count, max_fan_listing_rays, q.n);
    return 0;
}

// The first ray of the fan, at the reference ray's field point.
ray_record first_fan_ray(const fan_request& q, int wav)
{
    const ray_record& ref = reference_ray;
    ray_record ray{};
    ray.fbx = ref.fbx;
    ray.fby = ref.fby;
    ray.fbz = ref.fbz;
    ray.mode = trace_mode::relative;
    ray.wvn = wav;
    if (!q.x_fan) {
        ray.fy = q.hi;
        ray.fx = q.offset + (lens.raim != aim_mode::paraxial_pupil ? ref.fx_eff : 0.0);
    } else {
        ray.fx = q.hi;
        ray.fy = q.offset + (lens.raim != aim_mode::paraxial_pupil ? ref.fy_eff : 0.0);
    }
    return ray;
}

// The heading of the table's columns.
void print_column_heading(const fan_request& q, bool osc, int wav)
{
    if (q.extended) {
        if (q.list_kind == 2) print_message(msg_pupil_stop_ht_l);
        print_message(osc ? (wav == 0 ? msg_opd_cpd_osc : msg_opd_osc)
                          : (wav == 0 ? msg_opd_cpd : msg_opd));
    } else {
        print_message(msg_pupil_stop_ht_l);
    }
    print_newline();
}

sine_constants sine_constants_of(bool osc)
{
    const ray_record& ref = reference_ray;
    sine_constants k;
    k.wide = lens.warm && aim_scale_valid && lens.rfs >= 2;
    const double T = std::fabs(surfaces[0].th);
    const double ebr_eff = lens.marginal_height_1;
    k.flat = (0.1 * T <= std::fabs(ebr_eff) && !lens.epxy) || (T < 1e8 && lens.tele);
    k.Rs = ref.ref_radius;
    if (osc) {
        const ray_differential& dfy = ray_differentials[diff_fy];
        const double M = ref.m, L = ref.l;
        k.s1 = M * M < 1e-40 ? 0.0 : (dfy.dl * M - dfy.dm * L) / (M * M);
        if (M < 0) {
            k.s1 = -k.s1;
            k.Rs = -k.Rs;
        }
        k.F = k.Rs + ref.daux;
        k.c = T < 1e-40 ? 0.0 : ebr_eff * ebr_eff / (T * T);
    }
    return k;
}

// The offence against the sine condition of a ray that reached the image.
double sine_condition_offence(const ray_record& ray, const sine_constants& k, int wav)
{
    const ray_record& ref = reference_ray;
    const double w = std::fabs(ray.dyt) >= 1e-40 ? -ray.dy / ray.dyt : 0.0;
    double g = (w + k.Rs) * ray.l;
    g = std::fabs(g) >= 1e-40 ? 1.0 / g : 0.0;
    double p, fac;
    if (k.wide) {
        ray_record probe = ray;
        probe.mode = trace_mode::reference_aimed;
        start_ray_at_object(&probe, nullptr);
        p = probe.dxt;
        fac = 1.0 / std::sqrt(p * p * k.c + 1);
    } else {
        p = ray.fy;
        if (lens.raim == aim_mode::pupil_bounds && ref.pupil_bounds) {
            const double* b = ref.pupil_bounds + 5 * wav;
            p = b[2] + (ray.fy + 1) * (b[3] - b[2]) / 2 - ref.fy_eff;
        }
        if (!k.flat) {
            fac = 1.0 / std::sqrt(p * p * k.c + 1);
        } else {
            double r = (1 - p * p) * k.c + 1;
            if (r >= 0) {
                r = std::sqrt(r);
                p = p / r;
                fac = r / std::sqrt(k.c + 1);
            } else {
                p = 0;
                fac = 0;
            }
        }
    }
    return std::fabs(p) >= 1e-8 ? fac * p * g * k.F * k.s1 - 1 : 0.0;
}

// Traces the ray to the reference surface and on to the image: its stop height (relative to
// the reference surface's aperture, 1e20 when it does not get there), and its differences from
// the reference ray (1e20 when it does not reach the image).
double trace_fan_ray(ray_record& ray, bool x_fan, double q)
{
    ray.mode = trace_mode::relative;
    start_ray_at_object(&ray, nullptr);
    while (ray.err == 0 && ray.sfc < lens.rfs) trace_to_next_surface(&ray, nullptr);
    double h = 1e20;
    if (ray.err == 0) {
        h = std::sqrt(ray.x * ray.x + ray.y * ray.y) * q;
        if (h > 1e-40) {
            const double sign_of = x_fan ? (std::fabs(ray.x) < 1e-40 ? ray.y : ray.x)
                                         : (std::fabs(ray.y) < 1e-40 ? ray.x : ray.y);
            if (sign_of < 0) h = -h;
        }
    }
    while (ray.err == 0 && ray.sfc < lens.imsnbr) trace_to_next_surface(&ray, nullptr);
    if (ray.err == 0) {
        ray_image_relative_eval(&ray, 1);
    } else {
        ray.dx = ray.dy = ray.dz = ray.dxt = ray.dyt = ray.opd = ray.cpth = 1e20;
    }
    return h;
}

// The columns of one traced ray after its number, pupil coordinate and stop height: slopes,
// positions, the optical path difference and the offence against the sine condition, each as
// the listing asks; at another wavelength than the first they are referred to the first's
// reference ray.
void print_fan_columns(ray_record& ray, const fan_request& q, bool osc, const sine_constants& k,
                       const first_wavelength_reference& f, double n_w, int wav)
{
    const ray_record& ref = reference_ray;
    const bool good = ray.err == 0;
    const bool colour = good && !lens.nolc && wav != 0;
    if (colour && std::fabs(ref.m) > 1e-40) {
        ray.dxt += ref.k / ref.m - f.t0x;
        ray.dyt += ref.l / ref.m - f.t0y;
    }
    echo_double(ray.dyt);
    echo_double(ray.dxt);
    if (!q.extended || q.list_kind == 2) {
        if (colour) {
            ray.dx += ref.x - f.x0;
            ray.dy += ref.y - f.y0;
            ray.dz += ref.z - f.z0;
        }
        echo_double(ray.dy);
        echo_double(ray.dx);
        echo_double(ray.dz);
    }
    if (q.extended) {
        if (colour) {
            double d = colour_correction(f, ray, n_w);
            if (lens.opdw && wavelengths && wavelengths[wav].wavelength > 0)
                d *= lens.uni * 1000.0 / wavelengths[wav].wavelength;
            ray.opd += d;
        }
        echo_double(ray.opd);
        if (wav == 0) echo_double(ray.cpth);
    }
    if (q.extended && osc) echo_double(good ? sine_condition_offence(ray, k, wav) : 1e20);
}

}  // namespace

int ray_fan_cmd()
{
    ray_record& ref = reference_ray;
    fan_request q;
    if (const int r = read_fan_request(q); r != 0) return r;
    const int wav = lens.wav;
    ray_record ray = first_fan_ray(q, wav);

    print_message(msg_ray_fan_about_reference, trr_fby, trr_fbx, trr_fbz);
    print_wavelength_tag();
    echo_config_number();
    print_message(q.x_fan ? msg_fan : msg_y_fan);
    const int remembered_wvn = ref.wvn;

    first_wavelength_reference f;
    if (wav != 0) {
        ref.wvn = lens.wav = 0;
        retrace_stored_ray();
        f = first_wavelength_reference_of(ref);
        retrace_at_wavelength_in_frame(wav);
    }

    const bool osc = q.extended && !q.x_fan && ref.fbx == 0.0 && ref.fby == 0.0 && ref.fbz == 0.0 &&
                     lens.afo == 0;
    print_column_heading(q, osc, wav);
    const sine_constants k = sine_constants_of(osc);
    const double a =
        lens.rfs >= 0 && lens.rfs <= lens.imsnbr ? std::fabs(surfaces[lens.rfs].ap) : 0.0;
    const double stop_scale = a < 1e-40 ? 1.0 : 1.0 / a;
    double step = q.hi - q.lo;
    if (q.n > 2) step /= (q.n - 1);
    const double* image_index = surfaces[lens.imsnbr - 1].rn;
    const double n_w = image_index ? image_index[wav] : 1.0;
    double v = q.hi;
    int stopped = 0;
    for (int i = 1; i <= q.n; ++i) {
        // a long fan is a run like any other: Esc, Ctrl-C and the signals that end the program
        // stop it
        if ((i - 1) % fan_rays_per_poll == 0 && (stopped = abort_key_poll()) != 0) break;
        const double h = trace_fan_ray(ray, q.x_fan, stop_scale);
        print_int(i);
        echo_double(std::fabs(v) < 1e-8 ? 0.0 : v);
        echo_double(std::fabs(h) < 1e-8 ? 0.0 : h);
        print_fan_columns(ray, q, osc, k, f, n_w, wav);
        print_newline();
        v -= step;
        if (q.x_fan) ray.fx -= step;
        else ray.fy -= step;
    }
    if (q.offset != 0.0 && !stopped) {
        print_message(msg_offset_other_pupil_coordinate);
        echo_double_end(q.offset);
    }
    if (ref.wvn != remembered_wvn || lens.curved_image_eval) retrace_stored_ray();
    if (stopped) return stopped;
    return q.extended && ref_sphere_missed ? msg_path_outside_sphere : 0;
}
