// The popup menus of the output windows: a right press in a graphic window, a text window or
// the spreadsheet asks a choice from a list of the window's actions, shown as a popup menu at
// the press point, and carries the choice out. Before the list is shown its provider (command
// handler slots 0, 1 and 2) removes the entries that do not apply and greys the ones that
// cannot be chosen now. The prompt shows a value list as a popup (instead of the list window)
// while a popup point is set, and during a spreadsheet button event.
#pragma once

#include <string>

#include "platform/window.h"

// Number of choices of each popup (the list entries keep these positions).
constexpr int GRAPHIC_POPUP_CHOICES = 14, TEXT_POPUP_CHOICES = 28, SHEET_POPUP_CHOICES = 17;

// The popup being asked: which window kind set it and the point (client coordinates of
// that window). Cleared when the popup has been carried out.
struct output_popup_state {
    int graphic = 0, text = 0, sheet = 0;  // the popup-mode flags
    int window = 0;                        // graphic window or text window type
    int x = 0, y = 0;
};
extern output_popup_state output_popup;

// Right press at x, y (client coordinates) of graphic window n.
void gr_window_popup(int n, int x, int y);
// Popup of the last active text window (slot 1 or 2) at x, y; at the window's centre.
void text_window_popup(int slot, int x, int y);
void text_window_centre_popup();
// Popup of the spreadsheet at x, y; at the centre of the sheet window.
void spreadsheet_popup(int slot, int x, int y);
void spreadsheet_centre_popup();

// The list providers: each loads its list and adapts it to the window's state; 0.
int gr_window_menu_cmd();
int text_window_menu_cmd();
int spreadsheet_menu_cmd();

// The prompt's popup form. When a popup point is set, for a command run by a toolbar button
// after its query (the strip mark toolbar_popup_mark), or during a spreadsheet button event
// with fewer than 31 entries (a "$n" group counts once), the current list is shown as a
// popup menu: at the point, below the button, or at the current cell of the sheet (of the
// catalog preview's sheet while it takes the input). 1 and the chosen item's key in answer,
// -1 when nothing was chosen; 0 when the prompt does not take the popup form.
int prompt_popup_choose(std::string& answer);
// The strip mark of a command run by a toolbar button after its query: its prompts are
// popups at the button.
constexpr int toolbar_popup_mark = 2;
// How a toolbar popup stands against its button: the current list named by keyword -238
// below it (also any other list), by -239 centred on it, by -240 above it.
unsigned toolbar_popup_align();

// Puts the providers into their slots and fills the right-press and centre-popup entries.
void output_popups_install();
