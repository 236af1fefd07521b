// Services of the status window of the optimiser's annealing runs, which start-up creates and
// the end of the program destroys, and of the link to the background annealing program. The
// annealing commands fill the table; an empty entry does nothing.
#pragma once

#include <string>
#include <vector>

struct annealing_window_services {
    // Registers the window's class and creates it (hidden); 0 or a negative message number,
    // with which start-up ends. Null: 0, no window.
    int (*create)(int verbose, void* instance) = nullptr;
    // Destroys the window and unregisters its class. Null: nothing.
    void (*destroy)() = nullptr;
    // Called once per turn of the main loop before it waits for the next message (the link
    // to the background annealing program reads what it sent). Null: nothing.
    void (*loop_turn)() = nullptr;
};
extern annealing_window_services annealing_window_service;
// Adds "annealing_window_service.<entry>" to out for every empty entry.
void annealing_window_services_empty(std::vector<std::string>& out);
