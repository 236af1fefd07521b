#include "app/help_services.h"

#include "runtime/service_tables.h"

help_services help_service;

void help_services_empty(std::vector<std::string>& out)
{
    VK_NOTE_EMPTY(out, help_service, show);
    VK_NOTE_EMPTY(out, help_service, context_of_command);
    VK_NOTE_EMPTY(out, help_service, close_all);
}
