// The 41 window slots: one record per output window position of the program (slot 0 the
// frame, 1 and 2 the text windows, 3 the spreadsheet, 4 the list, 5 the edit window, 6 the
// sliders, 7-39 graphic windows 1-33, 40 the catalog preview). The table lives here, below
// the window framework, because the text windows and most subsystems read it; the framework
// (app/) creates the windows and installs the calls that show, title and raise them.
#pragma once

#include <string>
#include <vector>

#include <cstdint>

#include "platform/window.h"

constexpr int WINDOW_SLOT_COUNT = 41;
enum : int {
    SLOT_FRAME = 0,
    SLOT_TEXT_1 = 1,
    SLOT_TEXT_2 = 2,
    SLOT_SHEET = 3,
    SLOT_LIST = 4,
    SLOT_EDIT = 5,
    SLOT_SLIDER = 6,
    SLOT_GRAPHIC_FIRST = 7,  // graphic window n is slot n + 6
    SLOT_AUTODRAW = 39,      // graphic window 33
    SLOT_CATALOG = 40,       // catalog preview, graphic window 34
};

struct toolbar_button;  // a toolbar button record of the slot's strip

struct window_slot {
    std::uint32_t state;          // 1 while shown
    std::uint32_t prompt_active;  // 1 while a prompt or message is shown in the prompt label
    std::int32_t strip_height;
    std::int32_t x, y, width, height;  // stored placement
    plat_hwnd outer_window;
    plat_hwnd window;
    plat_hwnd prompt_label;
    plat_hwnd client_area;
    plat_hwnd second_child;
    plat_hwnd strip;
    std::int8_t toolbars[8];
    std::int32_t min_track_width, max_track_width, min_track_height, max_track_height;
    toolbar_button* buttons;
    char* button_texts;
    char* button_texts_free;
    std::int32_t button_count;
    std::int32_t button_capacity;
    std::int32_t button_texts_size;
    char title[48];
};

extern window_slot window_slots[WINDOW_SLOT_COUNT];

// Calls into the window framework. Until the framework installs its own, window_slot_show
// only records the state and shows or hides the window, and the others do nothing.
struct window_framework_services {
    void (*window_slot_show)(int shown, int slot) = nullptr;
    void (*window_slot_set_title)(int slot, int mark) = nullptr;
    void (*bring_slot_to_top)(int slot) = nullptr;
    // A right press at x, y of text window type opens its popup menu.
    void (*text_window_popup)(int type, int x, int y) = nullptr;
};
extern window_framework_services window_framework_service;
// Adds "window_framework_service.entry" to out for each empty entry.
void window_framework_services_empty(std::vector<std::string>& out);

void window_slot_show_basic(int shown, int slot);

// Outer pixel size of a text window of columns x rows character cells (columns 0..128, rows
// 0..50; the height at most the full-screen client height plus the caption).
void text_window_size_from_cells(int char_width, int line_height, int* columns, int* rows,
                                 int* width, int* height);

// The text or graphic window in front of the others (1, 2 or a graphic window's slot), -1
// when none is shown; with graphic_only the graphic window in front of the other graphic
// windows, whatever text window lies above it.
int front_output_slot(bool graphic_only = false);

// Clears every slot and restores the default framework calls (start-up and tests).
void window_slots_reset();
