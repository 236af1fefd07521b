// The edit window's find (500), replace (600) and go-to-line (700) dialogs. Each is a modal
// window of the layer placed 50 pixels right of and below the edit window's corner, with the
// frame disabled while it is open. Without a display the console form asks on standard error
// and reads the answers from standard input.
#pragma once

#include <cstdio>
#include <string>

#include "platform/window.h"

// Template numbers and control identifiers of the dialogs.
enum : int {
    EDIT_DIALOG_FIND = 500,
    EDIT_DIALOG_REPLACE = 600,
    EDIT_DIALOG_GO_TO_LINE = 700,
    EDIT_DIALOG_FIND_TEXT = 102,
    EDIT_DIALOG_REPLACE_TEXT = 104,
    EDIT_DIALOG_REPLACE_ALL = 105,
    EDIT_DIALOG_LINE = 106,
};

// The find or replace dialog over find and replace (both at most 80 characters): 1 OK with
// the texts changed, 0 cancelled (or the dialog could not be made, which beeps). all is set
// when "Replace all" closed the replace dialog.
int edit_find_replace_dialog(bool replace, std::string& find, std::string& replace_text, bool* all);
// The go-to-line dialog: 1 OK with the line, 0 cancelled. A number that is not a valid
// unsigned number beeps and keeps the dialog open.
int edit_go_to_line_dialog(int* line);

// The dialog open now (0 when none): for front ends and tests.
plat_hwnd edit_dialog_window();
// The console form's streams (null: standard input and error).
void edit_dialog_console_streams(std::FILE* in, std::FILE* err);

// Fills the edit window's dialog services.
void edit_dialogs_install();
