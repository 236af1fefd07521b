// Services of the data exchange with other programs (the exchange server and its global data
// items) that start-up and the tear-down call. The data-exchange subsystem fills the table;
// an empty entry does nothing and succeeds.
#pragma once

#include <string>
#include <vector>

struct data_exchange_services {
    // Starts (on 1) or stops (on 0) the server under service; 0 or a negative message
    // number, with which start-up ends. Null: 0, no server.
    int (*server_start)(const char* service, int on) = nullptr;
    // Stops the server. Null: nothing.
    void (*server_stop)() = nullptr;
    // Offers the global data items to clients. Null: nothing.
    void (*globaldata_register)() = nullptr;
    // Binds the lens-wide values to their global data items (after the lens exists).
    // Null: nothing.
    void (*globaldata_bind_lens)() = nullptr;
};
extern data_exchange_services data_exchange_service;
// Adds "data_exchange_service.<entry>" to out for every empty entry.
void data_exchange_services_empty(std::vector<std::string>& out);
