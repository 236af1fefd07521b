/*
 * Defines the shared menu_service table, whose entries the main loop calls through call_if and
 * call_or.
 */
#include "app/menu_services.h"

#include "runtime/service_tables.h"

menu_services menu_service;

void menu_services_empty(std::vector<std::string>& out)
{
    // A new entry has to be named here by hand.
    VK_LIST_EMPTY(out, menu_service, VK_ENTRY(bar_create), VK_ENTRY(run_command),
                  VK_ENTRY(command_text), VK_ENTRY(edit_command_text), VK_ENTRY(states_update),
                  VK_ENTRY(toolbar_build), VK_ENTRY(status_bar_update),
                  VK_ENTRY(status_bar_hook_call), VK_ENTRY(status_bar_show),
                  VK_ENTRY(translate_keys), VK_ENTRY(rebuild));
}
