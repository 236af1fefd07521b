// Services of the dialogs that the window framework, the keys and start-up call: the two
// command dialogs, the tip of the day, the OK button of the command strip and the labels of
// the file chooser. The dialog subsystem fills the table; while an entry is empty the caller
// does the least noted at the entry.
#pragma once

#include <string>
#include <vector>

#include "platform/window.h"

struct dialog_services {
    // Window procedures of the command dialog, the compiled-code dialog and the tip of the
    // day. Null: the default window procedure.
    plat_lresult (*command_dialog_proc)(plat_hwnd, unsigned, plat_wparam, plat_lparam) = nullptr;
    plat_lresult (*compiled_dialog_proc)(plat_hwnd, unsigned, plat_wparam, plat_lparam) = nullptr;
    plat_lresult (*tip_of_day_proc)(plat_hwnd, unsigned, plat_wparam, plat_lparam) = nullptr;
    // Shows the tip of the day. Null: nothing.
    void (*tip_window_show)() = nullptr;
    // Opens the dialog box of the prompted built-in command whose arguments spreadsheet_begin
    // keeps; the callback gets event 19 on OK. Null: the arguments are a sheet level.
    int (*dialog_box_show)(int (*callback)(struct sheet_event*)) = nullptr;
    // Asks for a text in the prompt dialog (prompt, default, answer of 256 bytes): 1 answered,
    // 0 cancelled. Null: the prompt is asked in the command box.
    int (*prompt_dialog)(const char* prompt, const char* default_text, char* answer) = nullptr;
    // The OK button of the command strip (also Shift or Ctrl with Enter). Null: nothing.
    void (*command_ok)() = nullptr;
    // Title and the two folder buttons of the file chooser. Null: nothing.
    void (*file_chooser_labels)(const char* title, const char* private_label,
                                const char* private_dir, const char* public_label,
                                const char* public_dir) = nullptr;
};
extern dialog_services dialog_service;
// Adds "dialog_service.<entry>" to out for every empty entry.
void dialog_services_empty(std::vector<std::string>& out);
