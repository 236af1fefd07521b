#include "app/message_window_services.h"

#include "runtime/service_tables.h"

message_window_services message_window_service;

void message_window_services_empty(std::vector<std::string>& out)
{
    VK_NOTE_EMPTY(out, message_window_service, show);
    VK_NOTE_EMPTY(out, message_window_service, prompt_label_clear);
    VK_NOTE_EMPTY(out, message_window_service, scroll);
}
