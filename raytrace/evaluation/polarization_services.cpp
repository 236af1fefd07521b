/*
 * Owns the service table through which the ray trace reaches the polarization trace, and decides
 * from the lens parameters whether it is wanted.
 */
#include "raytrace/evaluation/polarization_services.h"

#include "lens/condition_records.h"
#include "lens/lens_data.h"
#include "lens/surface_record.h"
#include "runtime/service_tables.h"

ray_polarization_services ray_polarization_service{};

void ray_polarization_services_empty(std::vector<std::string>& out)
{
    VK_LIST_EMPTY(out, ray_polarization_service, VK_ENTRY(setup), VK_ENTRY(setup_ray),
                  VK_ENTRY(ray_start), VK_ENTRY(surface_step), VK_ENTRY(print), VK_ENTRY(ellipse),
                  VK_ENTRY(intensity));
}

bool ray_polarization_on()
{
    return lens.polarization_params && lens.polarization_params->pzrt != 0;
}

void ray_polarization_values(const ray_record* ray, double out[5])
{
    // The zeros are the answer when the entry is empty, since call_if then does nothing.
    for (int i = 0; i < 5; ++i) out[i] = 0.0;
    call_if(ray_polarization_service.ellipse, ray, out);
}
