/*
 * Defines the shared help table, null until filled, and reports its empty entries.
 */
#include "app/help_services.h"

#include "runtime/service_tables.h"

help_services help_service;

void help_services_empty(std::vector<std::string>& out)
{
    VK_LIST_EMPTY(out, help_service, VK_ENTRY(show), VK_ENTRY(context_of_command),
                  VK_ENTRY(close_all));
}
