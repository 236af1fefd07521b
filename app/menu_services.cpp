#include "app/menu_services.h"

#include "runtime/service_tables.h"

menu_services menu_service;

void menu_services_empty(std::vector<std::string>& out)
{
    VK_NOTE_EMPTY(out, menu_service, bar_create);
    VK_NOTE_EMPTY(out, menu_service, run_command);
    VK_NOTE_EMPTY(out, menu_service, command_text);
    VK_NOTE_EMPTY(out, menu_service, edit_command_text);
    VK_NOTE_EMPTY(out, menu_service, states_update);
    VK_NOTE_EMPTY(out, menu_service, toolbar_build);
    VK_NOTE_EMPTY(out, menu_service, status_bar_update);
    VK_NOTE_EMPTY(out, menu_service, status_bar_hook_call);
    VK_NOTE_EMPTY(out, menu_service, status_bar_show);
    VK_NOTE_EMPTY(out, menu_service, translate_keys);
    VK_NOTE_EMPTY(out, menu_service, rebuild);
}
