// The dialog of a compiled command: opened when a dialog was requested for a call of a
// compiled function with arguments, it shows one field per argument with the value the
// argument would take, lets the user change them and runs the function with them on OK.
// Its console form prints the controls on standard error; the console's lines then type into
// the focused field, and "\key" moves the focus (Tab, Shift+Tab), presses OK (Enter) or
// Cancel (Esc).
#pragma once

#include <cstdio>
#include <string>

// Where the console form prints the controls; null: standard error.
extern std::FILE* compiled_dialog_stream;

// Opens the dialog for compiled function `function` (0x2000 + number); 0 or a negative
// message number (nothing is shown then).
int compiled_dialog_open(int function);

// Whether the dialog is open.
bool compiled_dialog_visible();

// The controls as the console shows them: the function's name, then one line per argument
// (label, value, '>' before the focused one) and the button row.
std::string compiled_dialog_describe();

// A console line while the dialog is open: true when the dialog took it.
bool compiled_dialog_console_line(const std::string& line);

// The buttons: OK runs the function with the values and puts its typed form in place of the
// newest history line (the result of the run, or an error); Cancel drops that line.
int compiled_dialog_ok();
void compiled_dialog_cancel();

// The typed-line form of the open dialog's command with its values ("cmd 3 fast").
std::string compiled_dialog_echo();
