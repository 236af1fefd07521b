#include "app/catalog_view_services.h"

#include "runtime/service_tables.h"

catalog_view_services catalog_view_service;

void catalog_view_services_empty(std::vector<std::string>& out)
{
    VK_NOTE_EMPTY(out, catalog_view_service, create);
    VK_NOTE_EMPTY(out, catalog_view_service, click);
    VK_NOTE_EMPTY(out, catalog_view_service, read_lens_catalog);
}
