/*
 * Passes five lister functions to the service registry in one call, so that the service tables of
 * this layer can be checked for unfilled entries.
 */
#include "paraxial/install.h"

#include "paraxial/lens_listing.h"
#include "paraxial/lens_scaling.h"
#include "paraxial/operand_chain_services.h"
#include "paraxial/paraxial_sheets.h"
#include "paraxial/setup_values.h"
#include "runtime/service_tables.h"

void paraxial_install()
{
    register_service_listers({operand_chain_services_empty, setup_config_services_empty,
                              scaling_services_empty, paraxial_sheet_services_empty,
                              listing_services_empty});
}
