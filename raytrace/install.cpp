/*
 * Hands the ray trace's three service listers to the common registry in a single call.
 */
#include "raytrace/install.h"

#include "raytrace/evaluation/operand_rays.h"
#include "raytrace/evaluation/polarization_services.h"
#include "raytrace/geometry/manufacturing_lists.h"
#include "runtime/service_tables.h"

void raytrace_install()
{
    register_service_listers({manufacturing_services_empty, operand_ray_services_empty,
                              ray_polarization_services_empty});
}
