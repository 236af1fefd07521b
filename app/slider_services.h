// Services of the slider window's rows (a value bound to a scroll bar that re-runs a command
// as it moves), which the slider window procedure calls. The slider subsystem fills the
// table; an empty entry does nothing.
#pragma once

#include <string>
#include <vector>

struct slider_services {
    // Scroll code of the bar of row with the thumb at pos, or a step change (1 or -1) from
    // the row's step bar. Null: nothing.
    void (*scroll)(int row, int code, int pos, int step_change) = nullptr;
    // Shows the value of row next to its bar. Null: nothing.
    void (*show_value)(int row) = nullptr;
    // Removes every row. Null: nothing.
    void (*clear_all)() = nullptr;
};
extern slider_services slider_service;
// Adds "slider_service.<entry>" to out for every empty entry.
void slider_services_empty(std::vector<std::string>& out);

// Set while a slider's callback runs: the wait cursor and the bring-to-top of output
// windows leave the screen alone meanwhile.
extern int slider_busy;
