// Menu item pool and toolbar buttons: the command texts of menu items and toolbar buttons,
// the enable condition of each command text, the records that let menu items and buttons
// follow the condition flags, and running a toolbar button (with its query form).
#pragma once

#include "platform/window.h"

#include <cstdint>
#include <string>
#include <vector>

// ---- Menu item pool ----------------------------------------------------------------------

constexpr int MENU_POPUP_SLOTS = 52;

struct menu_item_record {
    plat_hmenu menu = 0;
    uint32_t identifier = 0;
    uint16_t word = 0;  // supplied by the menu builder
    uint8_t enabled = 1;
    uint8_t condition = 255;
};

// Empties the pool for the size the list table asks for (menu_pool_size, or the size
// given); 0, or -10 when the pool cannot be allocated.
int menu_pool_reset();
int menu_pool_reset_size(unsigned size);

// Keeps a menu item's command text; returns the pool copy (an empty text when the table has
// no pool or the text does not fit). Items whose command has an enable condition get a
// record when menu is nonzero.
const char* menu_add_item(plat_hmenu menu, uint32_t identifier, uint16_t word, int popup,
                          const char* text);

// Enable condition of a command text (255 none).
int command_condition(const char* text);

// Walks the records: re-evaluates each condition and reports the old and new enabled
// state; returns the record's menu, or 0 at the end (identifier_out 0, cursor idle again).
plat_hmenu menu_next_item_state(int* old_out, int* new_out, int* word_out,
                                uint32_t* identifier_out);

int menu_item_count();
const char* menu_popup_first_text(int popup);  // null when the popup has no item
int menu_popup_first_record(int popup);        // -1 when none

// ---- Toolbar buttons ------------------------------------------------------------------

constexpr int TOOLBAR_SLOTS = 41;  // window slots 0..40

struct toolbar_button {
    plat_hwnd button = 0;
    plat_hwnd owner = 0;
    int text_offset = -1;  // command text in the slot's pool
    int value = -1;
    uint8_t enabled = 1;
    uint8_t condition = 255;
};

// command -1 clears the slot's toolbar (buttons removed from the tool tips and destroyed,
// a fresh 512-byte pool); otherwise appends a button. 0, or -10 when memory is short,
// -1 for a slot outside 0..40.
int toolbar_set_button(int command, int slot, plat_hwnd button, plat_hwnd owner, const char* text,
                       int value);
int toolbar_button_count(int slot);
const toolbar_button* toolbar_button_at(int slot, int i);
const char* toolbar_button_text(int slot, int i);
int toolbar_pool_capacity(int slot);

// The button's window when its enabled state changed (the caller redraws it), else 0.
plat_hwnd toolbar_button_update(int slot, int i, int* enabled_out);
// Runs the button's command text as a menu command.
void toolbar_button_run(int slot, int i);
// Runs the query part of a menu or button text (from the query keyword up to the next ";")
// with the query mode set; its answer, or -1 when the text has no query part.
int command_query_answer(const char* text);
// Runs the query part of a button's text; when the command answers 2 the whole text runs.
// Returns i when it ran, else 0.
int toolbar_button_try(int slot, int i);

extern int toolbar_query_mode;
struct toolbar_position {
    int left = 0, bottom = 0;
};
extern toolbar_position toolbar_last_button;

// Services of the window framework's menus and toolbar strips; the framework fills the table.
struct menu_item_services {
    // Runs the command text of a menu item or button. Null: the text runs as a command string.
    int (*run_command)(const char* text) = nullptr;
    // Removes the tooltip of a button of toolbar slot that is destroyed. Null: nothing.
    void (*tooltip_remove)(int slot, plat_hwnd button) = nullptr;
    // Marks the command that a button runs as coming from the strip (mark 2). Null: nothing.
    void (*strip_sheet_mark)(int mark) = nullptr;
};
extern menu_item_services menu_item_service;
// Adds "menu_item_service.entry" to out for each empty entry.
void menu_item_services_empty(std::vector<std::string>& out);

void menu_items_reset();
