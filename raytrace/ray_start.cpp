#include "raytrace/ray_start.h"

#include <cmath>

#include "lens/surface_record.h"
#include "raytrace/decenter_tilt.h"
#include "raytrace/geometry/sag_normal.h"
#include "raytrace/ray_record.h"
#include "raytrace/trace_state.h"
#include "runtime/dispatch.h"

uint8_t tracing_reference = 0;
uint8_t differential_trace_flag = 0;
double object_distance_reciprocal = 0.0;
double object_point[3] = {0, 0, 0};
double object_normal[3] = {0, 0, 1};

namespace {

// The single-ray listing command starts its rays without the reference ray's pupil maps and offsets.
constexpr int single_ray_listing_command = 1313;

void common_initialisation(ray_record* ray, const surface_record& obj, const ray_record* ref, bool explicit_start)
{
    ray->sfc = 0;
    ray->reversed = 0;
    ray->in_group = 0;
    ray->err = 0;
    ray->rnr = ray->rnl = obj.rn;
    ray->grp_member = -1;
    ray->grp_last = 0;
    ray->channel = ray->medium_state = ray->medium_entry = ray->rod_state = 0;
    ray->kind = 0;
    ray->cmode = 0;
    ray->nloc = 1.0;
    ray->medr = ray->medl = nullptr;
    ray->wgt = 1.0;
    ray->eff = 1.0;
    ray->opd = 0.0;
    ray->fx_eff = ray->fy_eff = 0.0;
    ray->gamma = 0.0;
    if (explicit_start) {
        ray->ep_map = ray->xp_map = 0;
    } else if (current_command == single_ray_listing_command) {
        ray->ep_map = ray->xp_map = 0;
    } else if (!tracing_reference) {
        const ray_record& r = ref ? *ref : reference_ray;
        ray->ep_map = r.ep_map;
        ray->xp_map = r.xp_map;
    }
    const int mode = ray->mode;
    const bool off = mode == 0 || mode == 6 || mode == 7 || mode == 8 || (mode != 4 && !lens.apck);
    ray->check_ap = off ? 0 : 1;
}

bool surface_is_curved(const surface_record& s)
{
    return s.cv != 0.0 || s.cvx != 0.0 || s.asphere || s.spline || s.user_surface;
}

// The object point on the object surface and out of its decentred frame; false when the point
// cannot be placed on a curved object surface.
bool place_object_point(ray_record* ray, const surface_record& obj, double p[3], bool turn_normal)
{
    double n[3] = {0, 0, 1};
    if (p[2] == 0.0 && surface_is_curved(obj)) {
        sag_normal_result r{};
        surface_sag_normal(&obj, p[0], p[1], &r);
        if (r.outside) {
            set_ray_error(ray, ray_err_object_point);
            return false;
        }
        p[2] = r.z;
        n[0] = r.nx;
        n[1] = r.ny;
        n[2] = r.nz;
    }
    for (int i = 0; i < 3; ++i) {
        object_point[i] = p[i];
        object_normal[i] = n[i];
    }
    if (ray->mode == 3) {
        ray->dx = p[0];
        ray->dy = p[1];
        ray->dz = p[2];
    }
    if (obj.decenter) {
        dt_point_out_of_frame(obj.decenter, &p[0], &p[1], &p[2]);
        if (turn_normal && obj.decenter->rotation_kind != 0)
            dt_rotate_point(obj.decenter, &object_normal[0], &object_normal[1], &object_normal[2]);
    }
    return true;
}

double index_at(const double* rn, int w) { return rn ? rn[w] : 1.0; }

void start_path(ray_record* ray)
{
    ray->pth = index_at(ray->rnr, ray->wvn) * ray->step;
    ray->cpth = (lens.numw > 2 && ray->rnr) ? (ray->rnr[1] - ray->rnr[2]) * ray->step : 0.0;
}

}  // namespace

void start_ray_explicit(ray_record* ray)
{
    differential_trace_flag = 0;
    if (!surfaces) {
        set_ray_error(ray, ray_err_miss);
        return;
    }
    const surface_record& obj = surfaces[0];
    common_initialisation(ray, obj, nullptr, true);
    double p[3] = {ray->fbx, ray->fby, ray->fbz};
    if (!place_object_point(ray, obj, p, true)) return;
    double k = ray->fx, l = ray->fy, m = ray->ep_y;
    const double len2 = k * k + l * l + m * m;
    if (!(len2 >= 1e-40)) {
        // A zero (or unusable) direction is taken along the axis.
        k = l = 0.0;
        m = 1.0;
    } else if (std::fabs(len2 - 1.0) > 1e-40) {
        const double inv = 1.0 / std::sqrt(len2);
        k *= inv;
        l *= inv;
        m *= inv;
    }
    ray->fx = ray->k = k;
    ray->fy = ray->l = l;
    ray->ep_y = ray->m = m;
    ray->x = p[0];
    ray->y = p[1];
    ray->z = p[2] - obj.th;
    ray->step = ray->pth = ray->cpth = 0.0;
    const double d = obj.th - p[2];
    object_distance_reciprocal = d != 0.0 ? 1.0 / d : 0.0;
}

void start_ray_at_object(ray_record* ray, const ray_record* ref)
{
    // Only the plain road is carried by this start: the differential trace is not used.
    differential_trace_flag = 0;
    if (!surfaces) {
        set_ray_error(ray, ray_err_miss);
        return;
    }
    const surface_record& obj = surfaces[0];
    common_initialisation(ray, obj, ref, false);
    const ray_record& r = ref ? *ref : reference_ray;
    const double th0 = obj.th;
    double p[3] = {lens.obh * ray->fbx, lens.obh * ray->fby, lens.obh * ray->fbz};
    if (!place_object_point(ray, obj, p, false)) return;
    const double d = th0 - p[2];
    if (d == 0.0) {
        ray->sfc = 1;
        set_ray_error(ray, ray_err_miss);
        return;
    }
    const double u = 1.0 / d;
    object_distance_reciprocal = u;
    const int mode = ray->mode;
    const bool reference_mode = mode == 0 || mode == 6 || mode == 7;
    const double ebr_eff = lens.marginal_height_1, obh_eff = lens.chief_height_1;

    // Pupil coordinates, mapped onto the stored pupil bounds of the reference ray.
    double fx = ray->fx, fy = ray->fy;
    const bool listing = current_command == single_ray_listing_command;
    if (lens.raim == 2 && !listing && !reference_mode && r.pupil_bounds) {
        const double* b = r.pupil_bounds + 5 * ray->wvn;
        fx = (fx + 1) * (b[1] - b[0]) / 2 + b[0];
        fy = (fy + 1) * (b[3] - b[2]) / 2 + b[2];
    }
    double x = obh_eff * ray->fbx + ebr_eff * fx;
    double y = obh_eff * ray->fby + ebr_eff * fy;
    if (!listing && mode != 0 && mode != 6 && lens.raim != 0) {
        x += ebr_eff * r.fx;
        y += ebr_eff * r.fy;
    }
    // Direction from the object point to (x, y, 0), and the path offset to the sphere about the
    // object point through the vertex, formed without cancellation.
    const double gx = u * x - u * p[0], gy = u * y - u * p[1];
    double mdir = 1.0 / std::sqrt(gx * gx + gy * gy + 1.0);
    const double ax = -u * p[0], ay = -u * p[1], bx = u * x + ax, by = u * y + ay;
    double offset = ((bx + ax) * x + (by + ay) * y) /
                    (std::sqrt(ax * ax + ay * ay + 1.0) + std::sqrt(bx * bx + by * by + 1.0));
    if ((d >= 0 && th0 < 0) || (d < 0 && th0 > 0)) {
        mdir = -mdir;
        offset = -offset;
    }
    ray->k = gx * mdir;
    ray->l = gy * mdir;
    ray->m = mdir;
    ray->x = x;
    ray->y = y;
    ray->z = 0.0;
    ray->step = offset;
    if (mode == 0 || mode == 6) {
        ray->fx_eff = lens.raim != 0 ? 0.0 : ray->fx;
        ray->fy_eff = lens.raim != 0 ? 0.0 : ray->fy;
    }
    start_path(ray);
}
