/*
 * Defines the shared service table and reports which entries are still null.
 */
#include "app/data_exchange_services.h"

#include "runtime/service_tables.h"

data_exchange_services data_exchange_service;

void data_exchange_services_empty(std::vector<std::string>& out)
{
    // A new table entry goes unreported until listed here.
    VK_LIST_EMPTY(out, data_exchange_service, VK_ENTRY(server_start), VK_ENTRY(server_stop),
                  VK_ENTRY(globaldata_register), VK_ENTRY(globaldata_bind_lens));
}
