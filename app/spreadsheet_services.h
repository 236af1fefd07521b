// Services of the spreadsheet (the lens data sheet and its nested levels) that the keys, the
// mouse, the main loop and the window captions call. The spreadsheet subsystem fills the
// table; while an entry is empty the caller does the least noted at the entry (no sheet is
// open).
#pragma once

#include <string>
#include <vector>

#include "platform/window.h"

struct spreadsheet_services {
    // Number of open sheet levels. Null: 0.
    int (*level_count)() = nullptr;
    // Title of open level 1..count. Null: "".
    const char* (*level_title)(int level) = nullptr;
    // Opens a level for the pending sheet command; 0 or a negative message number. Null: 0.
    int (*open_level)() = nullptr;
    // Closes the top level. Null: nothing.
    void (*close_level)() = nullptr;
    // Runs the top level's pending event; 0 closes the level. Null: 0.
    int (*dispatch_event)() = nullptr;
    // Event code n of the current cell (106, 107, 4098 ...). Null: nothing.
    void (*cell_event)(int n) = nullptr;
    // Sheet command a with argument b (the Delete key gives 0, 0). Null: nothing.
    void (*command)(int a, int b) = nullptr;
    // 1 while a cell is being edited from the command line. Null: 0.
    int (*edit_in_progress)() = nullptr;
    // State of that edit, 0 idle; -1 when no sheet is open. Null: -1.
    int (*edit_state)() = nullptr;
    // Starts (1) or ends (0) the cell edit mode. Null: nothing.
    void (*edit_mode)(int on) = nullptr;
    // 1 while a cell's in-place edit control is open. Null: 0.
    int (*cell_editing)() = nullptr;
    // Cancels the in-place edit of a cell. Null: nothing.
    void (*cell_edit_cancel)() = nullptr;
    // Arrow key in the sheet (moves the current cell). Null: nothing.
    void (*arrow_key)(int key) = nullptr;
    // Mouse message in the sheet (type 3) or the catalog sheet (type 4). Null: nothing.
    void (*mouse)(int type, plat_wparam keys, plat_lparam point, unsigned message) = nullptr;
};
extern spreadsheet_services spreadsheet_service;
// Adds "spreadsheet_service.<entry>" to out for every empty entry.
void spreadsheet_services_empty(std::vector<std::string>& out);
