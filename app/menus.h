// The menu bars of the frame and the edit window, built from menu lists of the list table,
// their accelerator keys and running a menu item's command text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/window.h"

// Accelerator flags.
namespace accel_flag {
enum : std::uint8_t { virtual_key = 1, no_invert = 2, shift = 4, control = 8, alt = 16 };
}
struct accel_entry {
    std::uint8_t flags = 0;
    std::uint16_t key = 0;
    std::uint16_t id = 0;
};
// The key an accelerator text names: "F5", "S F5", "A F4", "Ctrl+S", "S Ctrl+N";
// false for one that is only shown ("Del").
bool accelerator_parse(const std::string& spec, accel_entry& out);

// A menu list item's label taken apart: the text shown ("&File", "Save\tCtrl+S"), whether a
// separator goes before it, the check-mark bitmap named, the accelerator text and
// whether it is a recent-file slot.
struct menu_label {
    std::string text;
    std::string accelerator;
    std::string bitmap;
    bool separator = false;
    bool recent = false;
};
menu_label menu_label_parse(const std::string& label, bool in_popup);
// The text an accelerator specification is shown as after its item: the key and its modifiers
// as the desktop writes them ("S F12" is "Shift+F12", "A F4" "Alt+F4", "S Ctrl+N"
// "Ctrl+Shift+N"); a specification that names no key is shown as it is.
std::string accelerator_shown(const std::string& spec);
// Ctrl+C, X or V without a menu item that runs: C copies the selected lines of the last active
// text window when it has some; otherwise the command box copies, cuts or pastes.
void clipboard_key(int vk);

// Builds the menu bar of list_name for window (is_frame 1: the frame, which also gets the
// extra accelerators of the list named by message -228). 0 when the list does not exist.
plat_hmenu menu_bar_create(const char* list_name, plat_hwnd window, int is_frame);
// Command text of frame identifier index + 1, of an edit-window identifier (1001 on).
const char* menu_command_text(int index);
const char* edit_menu_command_text(int id);
// Runs a menu item's text as the next command line, its form opening (prompt state 2, unless
// the text's query part answers 3); while a command executes it only beeps. A text that
// begins with message -68's keyword runs at once. A command the sheet's active cell cannot
// stay open for ends the cell's edit first. 0.
int run_menu_command(const char* text);
// 1 when a spreadsheet cell is active and the text's first word is no known name, a compiled
// function or a command without dialog handler.
int menu_command_ends_edit(const char* text);
// The command strip's OK button: Enter in the command box, or (with a spreadsheet level open
// and idle) the end of that level.
void menu_command_ok();
// After the list table was read again: both menu bars and every toolbar built anew (a window
// grows or shrinks with its strip). 0; -87 (shown) when the frame's menu list is missing;
// the failure (shown) of the menu pool or of a toolbar: msg_no_memory when memory runs out,
// msg_window_not_created for a button that cannot be made.
int rebuild_menus();
// The same from the named frame and edit-window menu lists.
int rebuild_menus_from(const char* frame_list, const char* edit_list);
// Beeps (a menu item chosen while a command runs).
void message_beep();
// Echoes a typed answer (is_input 1, prefix ">> ") or a message (0, "<< ") into the output,
// one printed line per line of the text, each without its leading blanks; empty lines after
// the first are left out. Only while the output goes to a text window: an echo does not
// belong in a sheet, the catalog list or the edit window.
void echo_message_lines(const char* text, int is_input);
// A key-down message that is an accelerator of the frame or of the edit window is run as
// its menu item: 1 (the key is consumed), else 0.
int translate_accelerators(const plat_msg& msg);
// Recent-file entry k (0-19) shows "&k+1 file", greyed while the file is empty.
void menu_recent_file_set(int k, const char* text);
// Greys the frame's top-level popups while a command runs (enabled 0), except the one named
// by message -98; with 1, after the condition flags changed, the toolbar buttons and menu
// items follow their enable conditions and a popup whose items are all greyed greys.
void menu_states_update(int enabled);

// Fills the menu entries of the framework's table (the menu bars, their accelerators and
// commands, also the toolbar buttons'), the command strip's OK button, the recent-file entries
// and the menu-command hook of the run time.
void menus_install();

// The frame's accelerator table (for tests and the key listing).
const std::vector<accel_entry>& frame_accelerators();
// The number of beeps of menu items chosen while a command executed.
extern int menu_beeps;

// Chooses the frame menu item found by its labels from the menu bar down ("File", "Save"),
// compared without the '&' and the accelerator, ignoring case: false when there is none or
// it is greyed.
bool menu_click(const std::vector<std::string>& labels);
