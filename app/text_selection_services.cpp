/*
 * Keeps the table through which the window procedures reach the mouse selection code, fills it at
 * installation and can list the entries still empty.
 */
#include "app/text_selection_services.h"

#include "output/text_selection.h"
#include "runtime/service_tables.h"

text_selection_services text_selection_service;

void text_selection_services_empty(std::vector<std::string>& out)
{
    VK_LIST_EMPTY(out, text_selection_service, VK_ENTRY(text_window_mouse),
                  VK_ENTRY(list_window_mouse));
}

void text_selection_install()
{
    fill_given(text_selection_service,
               {.text_window_mouse = text_window_mouse, .list_window_mouse = list_window_mouse});
}
