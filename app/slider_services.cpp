/*
 * Holds the slider window's service table and the busy flag, both initially empty.
 */
#include "app/slider_services.h"

#include "runtime/service_tables.h"

slider_services slider_service;
int slider_busy = 0;

void slider_services_empty(std::vector<std::string>& out)
{
    VK_LIST_EMPTY(out, slider_service, VK_ENTRY(scroll), VK_ENTRY(show_value), VK_ENTRY(clear_all));
}
