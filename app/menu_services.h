// Services of the menus, the toolbars and the status bar that the window framework and the
// main loop call. The menu subsystem fills the table; while an entry is empty the caller does
// the least noted at the entry.
#pragma once

#include <string>
#include <vector>

#include "platform/window.h"

struct menu_services {
    // Menu bar built from the menu list list_name for window (is_frame 1 for the frame).
    // Null: 0, the window has no menu bar.
    plat_hmenu (*bar_create)(const char* list_name, plat_hwnd window, int is_frame) = nullptr;
    // Runs the command text of a menu item; 0 or a negative message number.
    // Null: result_not_available, which the window procedures ignore.
    int (*run_command)(const char* text) = nullptr;
    // Command text of frame menu identifier index + 1, or null. Null: no item has one.
    const char* (*command_text)(int index) = nullptr;
    // Command text of an edit window menu identifier, or null. Null: no item has one.
    const char* (*edit_command_text)(int id) = nullptr;
    // Enables (1) or greys (0) the menu items that need an idle command line. Null: nothing.
    void (*states_update)(int enabled) = nullptr;
    // Toolbar of slot; 0 or a negative message number. Null: 0, the slot has no toolbar.
    int (*toolbar_build)(int slot) = nullptr;
    // Brings the status bar up to date. Null: nothing.
    void (*status_bar_update)() = nullptr;
    // Calls the user's status-bar hook; 0 or a negative message number.
    // Null: result_not_available, which the frame ignores.
    int (*status_bar_hook_call)() = nullptr;
    // Shows count status texts (rows of 128 characters). Null: nothing.
    void (*status_bar_show)(int count, char** texts) = nullptr;
    // Runs a key-down message that is a menu accelerator: 1 when it was one (the key is
    // consumed), else 0. Null: 0, every key goes to the key filter.
    int (*translate_keys)(const plat_msg* msg) = nullptr;
    // Builds the menu bars and toolbars anew after the list table was read again; 0 or a
    // negative message number (already shown). Null: the old menus stay.
    int (*rebuild)() = nullptr;
};
extern menu_services menu_service;
// Adds "menu_service.<entry>" to out for every empty entry.
void menu_services_empty(std::vector<std::string>& out);
