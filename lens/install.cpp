/*
 * Registers with the run time the functions that list the empty entries of the lens service
 * tables. It fills no table itself; a new service table has its gaps reported through this
 * registration only if its lister is added here.
 */
#include "lens/install.h"

#include "lens/analysis_services.h"
#include "lens/coating_services.h"
#include "lens/editing_services.h"
#include "lens/global_variable_services.h"
#include "lens/lens_file_services.h"
#include "lens/optimisation_services.h"
#include "lens/procedure_binding.h"
#include "lens/surface_texts.h"
#include "lens/tolerance_services.h"
#include "lens/update.h"
#include "runtime/service_tables.h"

void lens_install()
{
    register_service_listers({lens_update_services_empty, procedure_binding_services_empty,
                              editing_services_empty, optimisation_services_empty,
                              analysis_services_empty, coating_services_empty,
                              tolerance_services_empty, global_variable_services_empty,
                              lens_file_services_empty, sheet_command_services_empty});
}
