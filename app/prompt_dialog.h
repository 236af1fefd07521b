// The prompt dialog: a small modal window that asks for one text while the command box
// cannot take the answer (during a spreadsheet cell event and the graphic input modes). It
// shows the prompt, an answer field (control 108) holding the default text selected, and OK
// and Cancel; Enter in the field is OK and Esc is Cancel.
//
// The console shows it on standard error as "prompt: TEXT [DEFAULT]"; the next line is the
// answer (an empty line keeps the default), "." or "\key esc" cancels.
#pragma once

#include <string>

namespace prompt_dialog_control {
enum : int {
    prompt = 107,
    answer = 108,
    ok = 1,
    cancel = 2,
};
}  // namespace prompt_dialog_control

// Asks with the prompt and the default: 1 with the answer (256 bytes) on OK, 0 when it was
// cancelled or the window cannot be made.
int prompt_dialog_ask(const char* prompt, const char* default_text, char* answer);
// Whether the prompt dialog is shown.
bool prompt_dialog_shown();
// A console line while the prompt dialog is shown: true when it was taken.
bool prompt_dialog_console_line(const std::string& line);
// Fills the prompt dialog's entry of the dialog services.
void prompt_dialog_install();
