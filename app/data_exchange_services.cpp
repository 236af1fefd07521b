#include "app/data_exchange_services.h"

#include "runtime/service_tables.h"

data_exchange_services data_exchange_service;

void data_exchange_services_empty(std::vector<std::string>& out)
{
    VK_NOTE_EMPTY(out, data_exchange_service, server_start);
    VK_NOTE_EMPTY(out, data_exchange_service, server_stop);
    VK_NOTE_EMPTY(out, data_exchange_service, globaldata_register);
    VK_NOTE_EMPTY(out, data_exchange_service, globaldata_bind_lens);
}
