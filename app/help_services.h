// Services of the help viewer that the palette, the window procedures and the tear-down
// call. The help subsystem fills the table; while an entry is empty the caller does the least
// noted at the entry.
#pragma once

#include <string>
#include <vector>

struct help_services {
    // Shows help of kind (0 contents, 1 a context) for id; 0 or a negative message number.
    // Null: "Help" is not available (not_available), reported by the caller that reports
    // the result (context help); the Help button ignores it.
    int (*show)(int kind, int id) = nullptr;
    // Help context of command number command. Null: 0 (the contents).
    int (*context_of_command)(int command) = nullptr;
    // Closes every help window. Null: nothing.
    void (*close_all)() = nullptr;
};
extern help_services help_service;
// Adds "help_service.<entry>" to out for every empty entry.
void help_services_empty(std::vector<std::string>& out);
