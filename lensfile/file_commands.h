// The file commands: open, insert, save, revert and delete lens files, open and save text
// files of the edit window, new lenses, folder listings and folders; the start-up lens and
// the lens-file part of the exit.
#pragma once

#include <string>
#include <vector>

// Condition flags named here.
namespace file_flag {
enum : int { new_lens = 24, edit_file_named = 52, reverting = 80 };
}

// The services of the window framework (linked above the lens files).
struct file_command_services {
    // The file chooser: mode (0 open a lens, 1 save a lens, 2 delete, 4 open a text, 5 save a
    // text), the pattern of its files and a prompt; the chosen path into out (for a save, out
    // in: the name offered, "" none). 0, or -121 when the user cancels. Null: not available.
    int (*choose_file)(int mode, const char* pattern, const char* prompt,
                       std::string& out) = nullptr;
    // The text of the edit window without carriage returns. Null: "" (nothing to save).
    std::string (*edit_window_text)() = nullptr;
    // Empties the edit window. Null: nothing.
    void (*edit_window_clear)() = nullptr;
    // Sets the edit window's caption. Null: nothing.
    void (*edit_window_caption)(const char* text) = nullptr;
    // Closes the edit window. Null: nothing (the window stays).
    void (*edit_window_close)() = nullptr;
};
extern file_command_services file_command_service;
void file_command_services_empty(std::vector<std::string>& out);

int file_command();
int new_lens_cmd();
int file_open_revert_cmd();
int directory_list_cmd();
int file_list_cmd();
int directory_cmd();
int list_image_files_cmd();
int list_slider_files_cmd();

// Opens a lens file by name (kind 1, the lens folder for a relative name) as the open
// command does without asking; set_folder makes the file's folder the lens folder. 0 or the
// failure (its message in message_buffer).
int open_lens_named(const char* name, bool add_recent, bool set_folder);

// The start-up lens: takes the new lens's checksums, then opens the lens named in the
// program's arguments (or the last lens when reopening is on). 0 or the failure.
int open_start_lens_args(int argc, char** argv);
// The name of the lens the arguments give: the first argument longer than four characters
// that ends in ".len" or ".vkl" (any case), joined with the arguments before it by blanks
// (a path with blanks split by the shell); "" when none.
std::string start_lens_name(int argc, char** argv);

// The lens-file part of the exit: finishes unfinished entry, offers to save; -9999 or -9998
// keep the program running. The lens file preference is emptied when the lens is too small
// or the user declined.
int exit_lens_check();
// Set when the program was told to end (a signal): a change the exit's question does not
// save is written to a recovery copy beside the lens file ("<name>.recovered.len"), or in the
// data folder for a lens without a file, and the copy's name is said.
void exit_lens_keep_recovery(bool on);
// Told to end where no question can wait (a signal on the display, the display gone): a lens
// that differs from its file (or a new lens that differs from the empty one) is written at once
// to a recovery copy, as above, before anything else can answer for it; true when it was.
bool exit_lens_recover_now();

void file_commands_install();
