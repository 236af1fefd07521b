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

// The helpers both forms of the dialog share: a name in a folder (a path as it is), the folder
// above a path, whether a path is a folder.
std::string plat_file_join(const std::string& folder, const std::string& name);
std::string plat_file_parent(const std::string& path);
bool plat_file_is_folder(const std::string& path);
// What choosing the file path answers: the path (a save's with the type's extension added when
// it has none) on answer, true when it may be taken; otherwise reason says why ("" when the
// user declined to replace a file or the path is a folder).
bool plat_file_answer(const plat_file_request& request, const std::string& path,
                      std::string* answer, std::string* reason);

// The window form the display front end installs: the folder's entries in a list, the type
// filter, the name field, the jump buttons and OK/Cancel, answered by mouse or keyboard in a
// nested loop, with the console form's results and errors.
int plat_file_dialog_window_policy(plat_file_request& request, void* user);
// The window form shown now (0: none).
plat_hwnd plat_file_dialog_window();
// What the window form shows now: its folder, its rows (".." then the sub-folders and the
// matching files), the type in force, the name field and the last reason a choice was refused.
struct plat_file_window_view {
    std::string folder;
    std::vector<std::string> rows;
    int type = 0;
    std::string name;
    bool name_selected = false;  // the name stands selected: typing replaces it
    std::string reason;
};
bool plat_file_dialog_window_view(plat_file_window_view* out);
// Where a part of the window form lies in its client area: a row of the list (scrolled into
// view first), a type, a jump button, or the OK or Cancel button (index unused).
enum : int {
    PLAT_FILE_PART_ROW = 0,
    PLAT_FILE_PART_TYPE = 1,
    PLAT_FILE_PART_JUMP = 2,
    PLAT_FILE_PART_OK = 3,
    PLAT_FILE_PART_CANCEL = 4
};
bool plat_file_dialog_window_rect(int part, int index, plat_rect* out);
