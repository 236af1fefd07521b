// The ray-set components with the single-ray trace: for each field point and wavelength the
// reference ray is aimed once, each ray is traced once, surface by surface, and every
// component waiting for that ray takes its quantity. Components of quantities this trace does
// not provide fail.
#include "optim/error_function.h"

#include <cmath>

#include "lens/lens_data.h"
#include "optim/opt_tables.h"
#include "optim/operand_plan.h"
#include "raytrace/evaluation/aiming.h"
#include "raytrace/image_eval.h"
#include "raytrace/ray_record.h"
#include "raytrace/ray_start.h"
#include "raytrace/surface_step.h"

int operand_rays_traced = 0;

namespace {

// Quantity k (1..16) of a ray standing at a surface; false when this trace has none.
bool surface_quantity(const ray_record& r, int k, double* v)
{
    switch (k) {
    case 1: *v = r.x; return true;
    case 2: *v = r.y; return true;
    case 3: *v = r.z; return true;
    case 4: *v = r.k; return true;
    case 5: *v = r.l; return true;
    case 6: *v = r.m; return true;
    case 10: *v = r.m == 0.0 ? undefined_value : r.k / r.m; return true;
    case 11: *v = r.m == 0.0 ? undefined_value : r.l / r.m; return true;
    case 15: *v = r.step; return true;
    case 16: *v = r.pth; return true;
    default: return false;
    }
}

bool image_quantity(const ray_record& r, int k, double* v)
{
    switch (k) {
    case 38: *v = r.dy; return true;
    case 39: *v = r.dx; return true;
    case 40: *v = r.dyt; return true;
    case 41: *v = r.dxt; return true;
    case 42: *v = r.opd; return true;
    case 44: *v = r.cpth; return true;
    default: return false;
    }
}

void fail(operand_component& c)
{
    c.value = undefined_value;
    c.component_failed = 1;
}

bool same_ray(const operand_component& a, const operand_component& b)
{
    return a.wavelength_index == b.wavelength_index && a.field_point == b.field_point &&
           a.ray == b.ray;
}

}  // namespace

void eval_ray_set_components()
{
    int reference_point = -1, reference_wavelength = -1, reference_result = 0;
    const int saved_wavelength = lens.wav;
    while (component_cursor >= 0 && component_table[component_cursor].kind == component_kind::ray) {
        const operand_component first = component_table[component_cursor];
        const field_point_record& p = field_point_table[first.field_point];
        const rayset_ray_record& q = ray_table[first.ray];
        if (first.field_point != reference_point ||
            first.wavelength_index != reference_wavelength) {
            lens.wav = first.wavelength_index;
            reference_ray.fby = p.fby;
            reference_ray.fbx = p.fbx;
            reference_ray.fbz = p.fbz;
            current_rayset_field_point = first.field_point;
            reference_result = aim_ray(p.fxrf, p.fyrf, trace_mode::reference);
            reference_point = first.field_point;
            reference_wavelength = first.wavelength_index;
        }
        ray_record r{};
        r.fby = p.fby;
        r.fbx = p.fbx;
        r.fbz = p.fbz;
        // the ray's pupil position within the field point's pupil window
        r.fy = (q.fy + 1) * (p.pupil_y_max - p.pupil_y_min) / 2 + p.pupil_y_min;
        r.fx = (q.fx + 1) * (p.pupil_x_max - p.pupil_x_min) / 2 + p.pupil_x_min;
        if (q.ray_kind == 1) {
            r.fy += p.fyrf;
            r.fx += p.fxrf;
        }
        r.wvn = first.wavelength_index;
        r.mode = trace_mode::operand;
        const bool traced = reference_result == 0 && reference_ray.err == 0;
        if (traced) {
            start_ray_at_object(&r, nullptr);
            operand_rays_traced++;
        }
        // the components of this ray, by surface then quantity (the plan's order)
        int surface = 0;
        while (component_cursor >= 0 &&
               component_table[component_cursor].kind == component_kind::ray &&
               same_ray(component_table[component_cursor], first)) {
            operand_component& c = component_table[component_cursor];
            c.component_failed = 0;
            double v = 0.0;
            if (!traced || r.err != 0) {
                fail(c);
            } else if (c.subcode >= 38) {
                while (r.err == 0 && r.sfc < lens.imsnbr) trace_to_next_surface(&r, nullptr);
                if (r.err == 0 && surface <= lens.imsnbr) {
                    ray_image_relative_eval(&r, 1);
                    surface = lens.imsnbr + 1;  // evaluated at the image
                }
                if (r.err != 0 || !image_quantity(r, c.subcode, &v)) fail(c);
                else c.value = v;
            } else {
                const int s = resolved_surface(c.surface);
                while (r.err == 0 && r.sfc < s && surface <= lens.imsnbr) {
                    trace_to_next_surface(&r, nullptr);
                    surface = r.sfc;
                }
                if (r.err != 0 || r.sfc != s || !surface_quantity(r, c.subcode, &v)) fail(c);
                else c.value = v;
            }
            opt_next_operand_component();
        }
    }
    lens.wav = saved_wavelength;
}
