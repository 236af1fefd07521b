// The file dialog of the platform layer: choose a file to open, save or erase in a folder,
// with a list of file types and buttons that jump to named folders. Without a display the
// answer comes from a policy, as for message boxes: the default one is the console form,
// which lists the folder's entries on its error stream and reads the next line of its input
// stream as the answer (an item's number, its label or a path; an empty line cancels).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform/message_box.h"  // the answers PLAT_IDOK and PLAT_IDCANCEL

enum : int { PLAT_FILE_OPEN = 0, PLAT_FILE_SAVE = 1, PLAT_FILE_ERASE = 2 };

// Errors the dialog reports in plat_file_request::error (0: none, a cancel is the user's).
enum : int { PLAT_FILE_NO_FOLDER = 1, PLAT_FILE_NO_TYPES = 2 };

struct plat_file_type {
    std::string label;    // what the user sees, "Lens files (*.len)"
    std::string pattern;  // a shell pattern of the names, "*.len", or "*"
};

struct plat_file_jump {
    std::string label;   // the button's text; an '&' marks its key and is not shown
    std::string folder;  // where the button goes
};

struct plat_file_request {
    int mode = PLAT_FILE_OPEN;
    std::string title;
    std::string folder;  // where the dialog starts
    std::string name;    // save: the name offered
    std::vector<plat_file_type> types;
    int type = 0;  // in: the type shown first; out: the type in force at the choice
    std::vector<plat_file_jump> jumps;
    // Results: the full path chosen (PLAT_IDOK), or the dialog's error (PLAT_IDCANCEL).
    std::string path;
    int error = 0;
};

// (request to answer, user data) -> PLAT_IDOK with request.path, or PLAT_IDCANCEL.
using plat_file_dialog_policy = int (*)(plat_file_request& request, void* user);
// Installs a policy; null restores the console form.
void plat_set_file_dialog_policy(plat_file_dialog_policy policy, void* user);
// The streams of the console form (standard input and standard error until set).
void plat_file_dialog_console_streams(std::FILE* in, std::FILE* err);

// Shows the dialog: PLAT_IDOK with request.path set, or PLAT_IDCANCEL (request.error tells a
// failure from the user's cancel). The path is empty unless the answer is PLAT_IDOK.
int plat_file_dialog(plat_file_request& request);

// An entry of a folder as the dialog lists it.
struct plat_file_entry {
    std::string name;
    bool folder = false;
};
// The sub-folders (hidden ones left out) and then the files matching pattern, each part
// sorted by name; false when the folder cannot be read.
bool plat_file_list(const std::string& folder, const std::string& pattern,
                    std::vector<plat_file_entry>& out);
// The extension a pattern "*.ext" gives a saved name without one, or "".
std::string plat_file_pattern_extension(const std::string& pattern);
