#include "app/slider_services.h"

#include "runtime/service_tables.h"

slider_services slider_service;
int slider_busy = 0;

void slider_services_empty(std::vector<std::string>& out)
{
    VK_NOTE_EMPTY(out, slider_service, scroll);
    VK_NOTE_EMPTY(out, slider_service, show_value);
    VK_NOTE_EMPTY(out, slider_service, clear_all);
}
