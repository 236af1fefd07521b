// The toolbar buttons of a window slot's strip: where each button of the slot's toolbars
// stands, the owner-drawn button windows with their tooltips, the strip's height, and the
// spreadsheet's command strip laid out around the toolbars.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/window.h"

// A button of the layout: toolbar number, index in its definition, place and size.
struct toolbar_place {
    int toolbar = 0, index = 0;
    int x = 0, y = 0, width = 0, height = 0;
};
struct toolbar_layout {
    std::vector<toolbar_place> buttons;
    int strip_height = 0;
    // the spreadsheet: the widest left group and right group (with its 4-pixel gap) of the
    // rows of the toolbar bytes before the first 0
    int left_width = 0, right_width = 0;
};
// Lays out the buttons of the slot's toolbar bytes on a strip of strip_width pixels from the
// loaded definitions: rows start at y 3 (frame), 2 (spreadsheet) or 1; a negative byte starts
// a row below the tallest button of the last (0 more for the frame and graphic windows, 1
// less for the spreadsheet, 2 more for the text windows); buttons stand bottom-aligned in
// their row, those lower than 15 pixels 1 pixel apart; the spreadsheet's right-hand group
// stands at its strip's right end.
toolbar_layout toolbar_layout_of(int slot, const std::int8_t bytes[8], int strip_width);

// Builds slot's toolbar on its strip (rebuilding the definitions first when due): 0,
// msg_no_memory, or msg_window_not_created when a button cannot be made.
int toolbar_build(int slot);
// The next toolbar_build reads the toolbar lists again.
void toolbar_rebuild_request();

// The spreadsheet's OK, Cancel and Help buttons, caption, command box, prompt label and
// message scroll bar placed beside the toolbar groups of the last build.
void command_strip_place();
// The largest toolbar button, which stands in for missing OK/Cancel/Help bitmaps.
void toolbar_largest_button(int* width, int* height);

// The tooltip a toolbar button shows now: its fixed text, or of a pair the enabled or the
// disabled half by the button's state; empty for an unknown button.
std::string toolbar_tooltip_text(plat_hwnd button);

// The tooltip control of the strips, made once: topmost, owned by the frame, always showing
// its tips and their '&' as is, a tip 10 ms after the pointer rests, for 32 s, and the next
// one 10 ms after the pointer moves on. 0 before the frame exists.
plat_hwnd tooltip_control();
constexpr int tooltip_initial_delay = 10, tooltip_shown_delay = 32000, tooltip_reshow_delay = 10;

// Installs the strips' hooks and fills the toolbar building and the menu condition flags of
// the framework's tables.
void toolbar_strips_install();
void toolbar_strips_reset();
