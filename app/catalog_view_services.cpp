/*
 * Holds the shared table of catalog preview entries and names those nobody has filled.
 */
#include "app/catalog_view_services.h"

#include "runtime/service_tables.h"

catalog_view_services catalog_view_service;

void catalog_view_services_empty(std::vector<std::string>& out)
{
    VK_LIST_EMPTY(out, catalog_view_service, VK_ENTRY(create), VK_ENTRY(click),
                  VK_ENTRY(read_lens_catalog));
}
