#include "analysis/pupil_rays.h"

#include <algorithm>
#include <cmath>

#include "analysis/reference_sphere.h"
#include "lens/surface_record.h"
#include "raytrace/image_eval.h"
#include "raytrace/ray_record.h"
#include "raytrace/ray_start.h"
#include "raytrace/trace_drivers.h"
#include "messages/pupil_rays.h"

namespace {

constexpr double huge = 1e40;
constexpr double tiny = 1e-40;
// Finite-difference step in fractional pupil coordinates and the convergence tolerance on the
// sphere, in lens units.
constexpr double pupil_step = 1e-6, per_step = 1e6;
constexpr double sphere_tolerance = 1e-8;
constexpr int newton_steps = 30;

// A ray of wavelength w from the current field point through the pupil point (fx, fy),
// carried to the image surface without image-space evaluation and without printing its
// failure (apertures checked as for ordinary rays). m0: |M| at the start. True when it
// reached the image.
bool trace_trial(ray_record& r, int w, double fx, double fy, double* m0 = nullptr)
{
    r = ray_record{};
    r.fbx = reference_ray.fbx;
    r.fby = reference_ray.fby;
    r.fbz = reference_ray.fbz;
    r.fx = fx;
    r.fy = fy;
    r.wvn = w;
    r.mode = trace_mode::relative;
    start_ray_at_object(&r, nullptr);
    if (m0) *m0 = std::fabs(r.m);
    trace_ray_from_start(&r, nullptr);
    return r.err == 0 && r.sfc >= lens.imsnbr;
}

// The sphere coordinates (y, x) of a ray at the image surface, and c, the axial component of
// the unit vector from where it meets the sphere towards the sphere's centre, signed by the
// radius (1 in an afocal system, where the image surface stands for the pupil, and for a
// vanishing radius).
void sphere_coordinates(ray_record& r, double* y, double* x, double* c)
{
    if (lens.afo) {
        *y = r.y;
        *x = r.x;
        *c = 1.0;
        return;
    }
    const ray_record& ref = reference_ray;
    const double R = ref.ref_radius;
    if (lens.curved_image_eval) ray_image_relative_eval(&r, 1);
    const double P[3] = {r.x, r.y, r.z}, d[3] = {r.k, r.l, r.m};
    const double C[3] = {ref.x, ref.y, ref.z};
    double S[3];
    reference_sphere_crossing(P, d, C, R, S);
    *x = S[0] - (ref.x - R * ref.k);
    *y = S[1] - (ref.y - R * ref.l);
    *c = std::fabs(R) > tiny ? (C[2] - S[2]) / R : 1.0;
}

struct pupil_box {
    double ymin = huge, ymax = -huge, xmin = huge, xmax = -huge;
    void widen(double y, double x)
    {
        ymin = std::min(ymin, y);
        ymax = std::max(ymax, y);
        xmin = std::min(xmin, x);
        xmax = std::max(xmax, x);
    }
};

// Scans one half axis inward from the edge of the entrance pupil (sign +1 or -1; along y or
// along x) for the first ray that passes, and gives its sphere coordinates pushed out to the
// full aperture in the direction that enlarges the box. False when none of the ten passes.
bool scan_edge(int w, bool along_y, double sign, double* y, double* x)
{
    ray_record r;
    for (int i = 10; i >= 1; --i) {
        const double f = sign * i / 10.0;
        if (!trace_trial(r, w, along_y ? 0.0 : f, along_y ? f : 0.0)) continue;
        double c;
        sphere_coordinates(r, y, x, &c);
        auto push = [&](double v) {
            if (sign > 0) return v > 0.0 ? v / f : v * f;
            return v > 0.0 ? -(v * f) : -(v / f);
        };
        *y = push(*y);
        *x = push(*x);
        return true;
    }
    return false;
}

}  // namespace

int pupil_limits(int w, double* yc, double* xc, double* H, double* height, double* width)
{
    const bool symmetric = lens.lensym && reference_ray.fbx == 0.0;
    pupil_box box;
    int error = 0;
    double y, x;
    if (scan_edge(w, true, 1.0, &y, &x)) {
        if (std::fabs(y) < huge) box.ymin = box.ymax = y;
        if (std::fabs(x) < huge) box.xmin = box.xmax = x;
    } else {
        error = msg_pupil_edge_without_ray;
    }
    const bool lower = scan_edge(w, true, -1.0, &y, &x);
    if (lower) box.widen(y, x);
    const bool right = scan_edge(w, false, 1.0, &y, &x);
    if (right) box.widen(y, x);
    if (!lower || !right) error = msg_pupil_edge_without_ray;
    if (symmetric) {
        if (std::fabs(box.xmin) >= std::fabs(box.xmax)) box.xmax = -box.xmin;
        else box.xmin = -box.xmax;
    } else {
        if (scan_edge(w, false, -1.0, &y, &x)) box.widen(y, x);
        else error = msg_pupil_edge_without_ray;
        ray_record r;
        for (int i = 0; i < 72; ++i) {
            const double a = i * 0.08726646259971647;  // 5 degrees
            if (!trace_trial(r, w, std::sin(a), std::cos(a))) continue;
            double c;
            sphere_coordinates(r, &y, &x, &c);
            box.widen(y, x);
        }
    }
    if (error != 0) return error;
    *yc = (box.ymin + box.ymax) / 2;
    *xc = (box.xmin + box.xmax) / 2;
    *H = std::max(std::fabs(box.ymax - *yc), std::fabs(box.xmax - *xc));
    *height = std::fabs(box.ymax - box.ymin);
    *width = std::fabs(box.xmax - box.xmin);
    return 0;
}

int trace_pupil_ray(int w, double py, double px, double yc, double xc, double H, double* fy,
                    double* fx, double* g)
{
    const double guess_y = (py - yc) / H, guess_x = (px - xc) / H;
    double ty = guess_y, tx = guess_x;
    ray_record A, B, C;
    for (int start = 0; start < 2; ++start) {
        // The first start may take one Newton step more than the restart from the centre.
        for (int n = start; n <= newton_steps; ++n) {
            double m0 = 0.0;
            const bool passed = trace_trial(A, w, tx, ty, &m0) &&
                                trace_trial(B, w, tx, ty + pupil_step) &&
                                trace_trial(C, w, tx + pupil_step, ty);
            if (!passed) break;
            double yA, xA, yB, xB, yC, xC, c, unused;
            sphere_coordinates(A, &yA, &xA, &c);
            sphere_coordinates(B, &yB, &xB, &unused);
            sphere_coordinates(C, &yC, &xC, &unused);
            *fy = ty;
            *fx = tx;
            const double ey = py - yA, ex = px - xA;
            const double dy_dfy = (yB - yA) * per_step, dx_dfy = (xB - xA) * per_step;
            const double dy_dfx = (yC - yA) * per_step, dx_dfx = (xC - xA) * per_step;
            const double det = dy_dfy * dx_dfx - dy_dfx * dx_dfy;
            if (std::fabs(ey) < sphere_tolerance && std::fabs(ex) < sphere_tolerance) {
                if (std::fabs(c) <= tiny) c = 1.0;
                *g = std::fabs(det) <= tiny ? 1.0 : std::sqrt(m0 / std::fabs(det / c)) * lens.ebr;
                return 0;
            }
            // A degenerate mapping gives no Newton step: this start has failed.
            if (std::fabs(det) < tiny) break;
            ty += (dx_dfx * ey - dy_dfx * ex) / det;
            tx += (dy_dfy * ex - dx_dfy * ey) / det;
        }
        ty = tx = 0.0;
    }
    *fy = guess_y;
    *fx = guess_x;
    *g = 1.0;
    return 1;
}

bool pupil_axis_ends(int w, double ends[4][2])
{
    // Halving 0.1 this often leaves the edge found to a few parts in 1e9 of the pupil.
    constexpr int halvings = 25;
    const double axis[4][2] = {{0.0, 1.0}, {0.0, -1.0}, {1.0, 0.0}, {-1.0, 0.0}};  // {fx, fy}
    ray_record r;
    for (int e = 0; e < 4; ++e) {
        const double ax = axis[e][0], ay = axis[e][1];
        double passed = 1.0;
        if (!trace_trial(r, w, ax, ay)) {
            double stopped = 1.0;
            passed = -1.0;
            for (int i = 9; i >= 0 && passed < 0.0; --i) {
                if (trace_trial(r, w, ax * i / 10.0, ay * i / 10.0)) passed = i / 10.0;
                else stopped = i / 10.0;
            }
            if (passed < 0.0) return false;
            for (int i = 0; i < halvings; ++i) {
                const double f = (passed + stopped) / 2.0;
                if (trace_trial(r, w, ax * f, ay * f)) passed = f;
                else stopped = f;
            }
            if (!trace_trial(r, w, ax * passed, ay * passed)) return false;
        }
        if (lens.afo) {
            double c;
            sphere_coordinates(r, &ends[e][0], &ends[e][1], &c);
            continue;
        }
        const ray_record& ref = reference_ray;
        const double along = r.k * ref.k + r.l * ref.l + r.m * ref.m;
        ends[e][0] = r.l - along * ref.l;
        ends[e][1] = r.k - along * ref.k;
    }
    return true;
}
