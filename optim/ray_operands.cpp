// The ray-set components through the ray trace's operand rays: the trace walks the evaluation
// chain with the paraxial cursor and takes each ray of a ray set, its needs and the pupil
// values of sub-code 42 from the optimiser's tables through the entries filled here.
#include "optim/error_function.h"

#include "lens/lens_data.h"
#include "optim/opt_tables.h"
#include "optim/operand_plan.h"
#include "paraxial/operand_chain_services.h"
#include "raytrace/evaluation/operand_rays.h"
#include "runtime/service_tables.h"

int operand_rays_traced = 0;

namespace {

// The value of the component at the cursor; one the rays could not serve is marked failed.
void cursor_store(double value, bool served)
{
    if (component_cursor < 0) return;
    component_table[component_cursor].value = value;
    component_table[component_cursor].component_failed = served ? 0 : 1;
}

int rayset_ray_peek(int r, double* fy, double* fx, int* aiming)
{
    if (!ray_table || r < 0 || r >= raymax) return -1;
    const rayset_ray_record& q = ray_table[r];
    if (q.fy >= undefined_value) return -1;  // a blank row
    *fy = q.fy;
    *fx = q.fx;
    *aiming = q.ray_kind;
    return 0;
}

int rayset_ray(int r, double* fy, double* fx, int* aiming)
{
    const int result = rayset_ray_peek(r, fy, fx, aiming);
    if (result == 0) operand_rays_traced++;
    return result;
}

void set_cursor(int i) { plan_cursor_set(i); }

// The plan marks its needs over the whole chain: a need of any wavelength counts for each.
int wants(int need, int)
{
    switch (need) {
    case operand_need::global_frames: return ray_mark_17_30;
    case operand_need::axial_chief_ray: return ray_mark_43_60_61;
    case operand_need::object_derivatives: return ray_mark_52_59;
    case operand_need::polarization: return ray_mark_33_37;
    default: return 0;
    }
}

void store_pupil_values(double a, double b)
{
    if (component_cursor < 0) return;
    auto* aux = static_cast<double*>(component_table[component_cursor].aux_record);
    if (!aux) return;
    aux[0] = a;
    aux[1] = b;
}

}  // namespace

void ray_operands_install()
{
    fill_given(operand_ray_service, {.cursor_component = operand_cursor_component,
                                     .cursor_index = operand_cursor_index,
                                     .cursor_store = cursor_store,
                                     .next_component = next_operand_component,
                                     .rayset_ray = rayset_ray,
                                     .rayset_ray_peek = rayset_ray_peek,
                                     .set_cursor = set_cursor,
                                     .wants = wants,
                                     .store_pupil_values = store_pupil_values,
                                     .cursor_run = plan_cursor_ray_run,
                                     .store_run = plan_cursor_store_run});
}

void eval_ray_set_components()
{
    const int saved_wavelength = lens.wav;
    trace_operand_rays();
    lens.wav = saved_wavelength;
}
