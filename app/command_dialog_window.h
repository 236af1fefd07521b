// The two command dialog windows: the dialog of a compiled command (class "ZizUvu_QDLdbox")
// and the dialog box of a built-in command started in prompt mode (class "ZizUvu_dbox").
// Both build one row of controls per argument at opening (edit fields, radio groups and
// drop-down lists, with the texts of the command's text record in the dialog box), grey the
// arguments a chosen list entry leaves out, check every typed value at once, and on OK run
// the command with the values: the compiled command with its typed form in place of the
// history line, the built-in one through its sheet callback (event 19) and the command
// recording. Every control is subclassed so that Tab, Shift+Tab, Enter, Esc, Space and the
// arrows work as in a dialog.
//
// The console shows an open dialog as text on standard error (its title, one line per
// argument with its value, "-" before a greyed one and ">" before the focused one, and the
// button row) when it opens and on "\show"; "\key" sends keys to the focused control,
// "\type TEXT" types into the focused field, and a plain line is typed and entered.
#pragma once

#include <cstdio>
#include <string>

#include "output/sheet_cells.h"
#include "platform/window.h"

// Private messages of both dialog windows (wparam 0, lparam the control, unless noted).
namespace dialog_message {
enum : unsigned {
    open = PLAT_WM_USER,  // wparam: graphic window number of a re-run, 0 the called function
    close,                // wparam 1 runs the command, 0 abandons it
    focus_next,
    focus_previous,
    radio_next,
    radio_previous,
    press_button,
    commit_field,
    restore_field,
    sheet_closed,
    sheet_opened,
};
}  // namespace dialog_message

// Control identifiers: 100 i for argument i's field, list or first radio button, 100 i + k
// for the radio button of list entry k, 100 i + 1 for the edit inside a field.
namespace dialog_control {
enum : int {
    group_box = 30000,  // + i: the group box of a radio group (the text before, dialog box)
    label = 40000,      // + i: the label (the text after, dialog box)
    ok = 50001,
    cancel = 50002,
    help = 50003,
    extra_1 = 50004,
    extra_2 = 50005,
};
}  // namespace dialog_control

// Control styles the dialogs use.
inline constexpr std::uint32_t DIALOG_BS_DEFPUSHBUTTON = 0x0001;
inline constexpr std::uint32_t DIALOG_BS_RADIOBUTTON = 0x0004;
inline constexpr std::uint32_t DIALOG_BS_GROUPBOX = 0x0007;
inline constexpr std::uint32_t DIALOG_BS_NOTIFY = 0x4000;
inline constexpr std::uint32_t DIALOG_CBS_SIMPLE = 0x0001;
inline constexpr std::uint32_t DIALOG_CBS_DROPDOWNLIST = 0x0003;
// Notifications of fields and lists the dialogs take.
inline constexpr unsigned DIALOG_CBN_SELENDOK = 9;
inline constexpr unsigned DIALOG_CBN_KILLFOCUS = 4;

// Where the console form prints the controls; null: standard error.
extern std::FILE* command_dialog_stream;
// Fault injection: the opening's n-th allocation from now fails (0 the next one); -1 never.
extern int command_dialog_failing_allocation;

// The window procedures of the two classes.
plat_lresult compiled_dialog_proc(plat_hwnd, unsigned, plat_wparam, plat_lparam);
plat_lresult command_dialog_proc(plat_hwnd, unsigned, plat_wparam, plat_lparam);

// Opens the compiled command's dialog for 0x2000 + function number: 0, or a negative message
// number with nothing shown.
int compiled_dialog_open(int function);
// Opens the dialog box for the prompted built-in command whose arguments spreadsheet_begin
// keeps; the callback gets event 19 on OK. 0, or a negative message number.
int dbox_show(sheet_callback callback);

// Whether either dialog is shown.
bool command_dialog_visible();
// A console line while a dialog (or the prompt dialog) is shown: true when it was taken.
bool command_dialog_console_line(const std::string& line);

// The typed-line form of a compiled command with the shown dialog's values ("f 3 fast").
std::string compiled_dialog_echo();

// Fills the dialog entries of the service tables.
void command_dialog_install();
