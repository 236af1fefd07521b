/*
 * Measures tracing speed as the time difference between a short and a long pass over the same
 * rays, so that work common to both, such as starting each ray, largely cancels. One command runs
 * a self-contained trace through the constant lens tabulated here; the other runs the program's
 * general surface step through the user's lens. Both read the clock around each pass, report a
 * rate if the difference is positive, and print the last ray's end state as an accuracy check.
 */
#include "analysis/raytrace_benchmark.h"

#include "analysis/spot_points.h"
#include "lens/command_echo.h"
#include "lens/surface_record.h"
#include "raytrace/evaluation/ray_commands.h"
#include "raytrace/ray_record.h"
#include "raytrace/ray_start.h"
#include "raytrace/surface_step.h"
#include "runtime/messages.h"
#include "runtime/preferences.h"
#include "runtime/text_output.h"
#include "messages/raytrace_benchmark.h"

#include <chrono>
#include <cmath>

namespace {

// The built-in lens: six biconvex lenses of index 1.523 and a last plane.
constexpr int lens_surfaces = 14;
constexpr double curvature[lens_surfaces] = {0.01,  -0.01, 0.01,  -0.01, 0.01,  -0.01, 0.01,
                                             -0.01, 0.01,  -0.01, 0.01,  -0.01, 0.0,   0.0};
// Entry i is the gap in front of surface i, taken off z before that surface is met.
constexpr double distance[lens_surfaces] = {0.0, 1.0, 0.1, 1.0, 0.1, 1.0, 0.1,
                                            1.0, 0.1, 1.0, 0.1, 1.0, 0.1, 1.0};
// Entry i + 1 is the medium behind surface i, hence one entry more than there are surfaces.
constexpr double index_before[lens_surfaces + 1] = {1.0, 1.523, 1.0, 1.523, 1.0, 1.523, 1.0, 1.523,
                                                    1.0, 1.523, 1.0, 1.523, 1.0, 1.0,   1.0};

struct compact_lens {
    double A[lens_surfaces], B[lens_surfaces];
    compact_lens()
    {
        for (int i = 0; i < lens_surfaces; ++i) {
            const double n0 = index_before[i], n1 = index_before[i + 1];
            A[i] = curvature[i] * n0 * n0;
            B[i] = (n1 - n0) * (n0 + n1);
        }
    }
};

// The ray from the point 0.01 rad off axis at infinity through pupil point (10 u, 10 v).
benchmark_ray ray_start(double u, double v)
{
    benchmark_ray r{};
    r.x = 10.0 * u;
    r.y = 10.0 * v;
    r.z = 0.0;
    // Adjacent doubles near 1e18 lie 128 apart, so adding y, about 10 at most here, changes
    // nothing: p stays 0.01 for each ray.
    const double p = (r.y + 1e18) / 1e20, q = -(r.x / 1e20);
    r.m = std::sqrt(1.0 / (p * p + q * q + 1.0));
    r.l = r.m * p;
    r.k = -(r.m * q);
    return r;
}

// One surface of the compact trace, the direction cosines carried times the index.
inline void trace_surface(const compact_lens& L, int i, benchmark_ray& r)
{
    const double c = curvature[i];
    r.z -= distance[i];
    // The distance to the surface is the smaller root of A t^2 - 2 F t + G = 0, with D as its
    // reduced discriminant.
    const double F = r.m - (r.m * r.z + r.k * r.x + r.l * r.y) * c;
    const double G = ((r.z * r.z + r.x * r.x + r.y * r.y) * c - r.z) - r.z;
    const double D = F * F - G * L.A[i];
    const double s = std::sqrt(D);
    // s is n0 times the cosine of incidence and the other root n1 times the cosine of refraction;
    // their difference bends the ray along the surface normal.
    const double delta = std::sqrt(D + L.B[i]) - s, g = delta * c;
    // Dividing by s + F instead of A keeps planes valid: with c = 0 and m positive, tau becomes -z
    // / m.
    const double tau = G / (s + F);
    r.x += r.k * tau;
    r.y += r.l * tau;
    r.z += r.m * tau;
    // The normal is taken at the hit point, so x, y and z must already have been moved.
    r.k -= r.x * g;
    r.l -= r.y * g;
    r.m += delta - r.z * g;
}

using clock_point = std::chrono::steady_clock::time_point;
clock_point now() { return std::chrono::steady_clock::now(); }
double seconds_between(clock_point t1, clock_point t2)
{
    return std::chrono::duration<double>(t2 - t1).count();
}

void print_accuracy(double x, double y, double z, double k, double l, double m)
{
    print_formatted("\nAccuracy test:\n");
    print_formatted("x, y, z = %16.12f %16.12f %16.12f\n", x, y, z);
    print_formatted("k, l, m = %16.12f %16.12f %16.12f\n", k, l, m);
    // The carried vector has the length of the index, which is 1 behind the last surface traced,
    // so the departure from 1 shows accumulated rounding.
    print_formatted("error   = %s\n\n", format_real(1.0 - (m * m + k * k + l * l), 7, 1));
}

// Equal readings (a fast machine, few rays) give no rate to divide by.
void print_too_fast()
{
    print_message(msg_benchmark_too_fast);
    print_newline();
}

}  // namespace

benchmark_ray benchmark_trace(int n, int surfaces)
{
    static const compact_lens L;
    benchmark_ray r = ray_start(0.0, 0.0);
    // Points run along the diagonal u = v: n = 4 gives 0.25, 0.5, 0.75 and 1.
    const double step = n > 0 ? 1.0 / n : 0.0;
    double u = 0.0, v = 0.0;
    for (int i = 0; i < n; ++i) {
        u += step;
        v += step;
        r = ray_start(u, v);
        for (int s = 0; s < surfaces; ++s) trace_surface(L, s, r);
    }
    return r;
}

// Leaves the last ray in *ray, or *ray untouched when n is not positive. Each ray starts from a
// cleared record, so an error in one does not stop the next.
void score_trace_pass(int n, double fby, double fbx, double fbz, int last, ray_record* ray)
{
    // With n = 4 the points are -0.354, 0, 0.354 and 0.707 in both coordinates, ending on the rim
    // of the unit pupil.
    const double step = n > 0 ? 1.4142135623730951 / n : 0.0;
    double u = -0.7071067811865476, v = -0.7071067811865476;
    for (int i = 0; i < n; ++i) {
        u += step;
        v += step;
        *ray = ray_record{};
        ray->fbx = fbx;
        ray->fby = fby;
        ray->fbz = fbz;
        ray->fx = u;
        ray->fy = v;
        ray->wvn = 0;
        ray->mode = trace_mode::auxiliary;
        start_ray_at_object(ray, nullptr);
        while (ray->err == ray_good && ray->sfc < last) trace_to_next_surface(ray, nullptr);
    }
}

double raytrace_score(int surfaces, int n, double seconds)
{
    // One point stands for 50000 surfaces per second; 11 surfaces, 100000 rays and 0.5 s score 44.
    // The caller must rule out zero seconds.
    return static_cast<double>(surfaces) * n / seconds * 2e-05;
}

int cmd_raytrace_speed()
{
    const int n = int_argument(0, 0);
    print_formatted("\nNumber of rays is %d\n", n);
    print_formatted("START...\n");
    const clock_point t0 = now();
    benchmark_trace(n, 3);
    const clock_point t1 = now();
    print_formatted("LAP...\n");
    const clock_point t1b = now();
    const benchmark_ray r = benchmark_trace(n, 13);
    const clock_point t2 = now();
    print_formatted("STOP!!!\n");
    // The second pass traces ten surfaces more per ray than the first.
    const double seconds = seconds_between(t1b, t2) - seconds_between(t0, t1);
    if (n > 0 && seconds > 0.0)
        print_formatted("Ray-tracing speed is %7.1f surfs/sec\n", n * 10.0 / seconds);
    else print_too_fast();
    print_accuracy(r.x, r.y, r.z, r.k, r.l, r.m);
    return 0;
}

int cmd_raytrace_score()
{
    // Solves and pickups first: the lens is traced as the user sees it.
    if (const int r = ray_commands_update_lens(); r != 0) return r;
    const int n = int_argument(0, 0);
    const double fby = spot_real_argument(1, 0.0), fbx = spot_real_argument(2, 0.0),
                 fbz = spot_real_argument(3, 0.0);
    print_formatted("\nNumber of rays is %d\n", n);
    print_formatted("START...\n");
    // The switch is off during both passes and put back for each progress line; the changes stay
    // outside the timed intervals.
    const int saved = preference_flag(PREF_OUTPUT_SWITCH);
    preference_set_flag(PREF_OUTPUT_SWITCH, 0);
    ray_record ray{};
    const clock_point t0 = now();
    score_trace_pass(n, fby, fbx, fbz, 1, &ray);
    const clock_point t1 = now();
    preference_set_flag(PREF_OUTPUT_SWITCH, saved);
    print_formatted("LAP...\n");
    preference_set_flag(PREF_OUTPUT_SWITCH, 0);
    const clock_point t1b = now();
    score_trace_pass(n, fby, fbx, fbz, lens.imsnbr, &ray);
    const clock_point t2 = now();
    preference_set_flag(PREF_OUTPUT_SWITCH, saved);
    print_formatted("STOP!!!\n");
    const double seconds = seconds_between(t1b, t2) - seconds_between(t0, t1);
    if (n > 0 && seconds > 0.0)
        print_formatted("Ray-tracing score is %.3f\n", raytrace_score(lens.imsnbr + 1, n, seconds));
    else print_too_fast();
    print_accuracy(ray.x, ray.y, ray.z, ray.k, ray.l, ray.m);
    return 0;
}
