/*
 * Holds the one message window service table and lists its entries that are still empty.
 */
#include "app/message_window_services.h"

#include "runtime/service_tables.h"

message_window_services message_window_service;

void message_window_services_empty(std::vector<std::string>& out)
{
    VK_LIST_EMPTY(out, message_window_service, VK_ENTRY(show), VK_ENTRY(prompt_label_clear),
                  VK_ENTRY(scroll));
}
