// Services of text selection with the mouse in the text and list windows, which the window
// procedures call. The selection subsystem fills the table; an empty entry ignores the mouse.
#pragma once

#include <string>
#include <vector>

#include "platform/window.h"

struct text_selection_services {
    // Mouse message in text window type 1 or 2 (selects and copies text). Null: nothing.
    void (*text_window_mouse)(int type, plat_wparam keys, plat_lparam point,
                              unsigned message) = nullptr;
    // Mouse message in the list window (picks a list item). Null: nothing.
    void (*list_window_mouse)(plat_hwnd window, plat_wparam keys, plat_lparam point,
                              unsigned message) = nullptr;
};
extern text_selection_services text_selection_service;
// Adds "text_selection_service.<entry>" to out for every empty entry.
void text_selection_services_empty(std::vector<std::string>& out);
// Fills the table with the selection code of the text windows.
void text_selection_install();
