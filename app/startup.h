// Program start-up: the two directories, the run time, the preferences, the lens and the
// windows, in their fixed order, and the exit of the program.
#pragma once

#include <string>

// Program title, version and the start-up texts of the failures before the message table.
inline constexpr const char product_name[] = "VESK";

extern char root_dir[260];
extern char data_dir[260];
extern char public_dir[300];
extern char help_name[82];
extern int platform_id;
extern int batch_flag;
extern unsigned surface_clipboard_format;

// The program: returns 1 after a normal end of the main loop, 0 after a reported start-up
// failure, or the failure code of the DDE server.
int win_main(int argc, char** argv, int show_command);

// One-time initialisation after the run time has started; 0 or a negative message number.
int app_initialise(int batch, int argc, char** argv);

// Hook slot -6: stores the window geometry and the deferred limits and writes the
// preferences; 0 lets the program end.
int app_exit_hook();

// Set by the exit hook when the preferences could not be saved (reported): the program then
// ends with a failure status.
extern int preferences_save_failed;
// Set when the lens of the start (named on the command line, or the last one reopened) could
// not be opened (reported): the program goes on with the lens in memory, and ends with a
// failure status, so that a script that ran on it is not taken for a success.
extern int start_lens_failed;

// Installs the program's handlers and hooks into the run time (before the run time starts).
void app_hooks_install();

// Data folder check: creates a missing folder; 0, or -1 when it cannot be created or
// written (reported).
int data_directory_prepare(const char* path);

// 1 when an argument after the program names a lens file (longer than four characters,
// ending ".len" or ".vkl" in any case).
int lens_named_in_arguments(int argc, char** argv);
// Takes the new lens's checksums and reads the first lens file named in the arguments,
// through the lens-open command of its handler slot.
void open_start_lens(int argc, char** argv);
// Installs that command (it opens the lens the arguments kept by open_start_lens name).
void open_start_lens_install();
// A print or plot file: a full path (or one with a drive) stays, with '/' as separator; any
// other name goes into the private folder.
std::string output_file_path(const char* name, const char* private_dir);
