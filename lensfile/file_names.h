// File names of the file commands: a file kind, a folder selector, a name and an optional
// subfolder become a path; the lens and text folders; listings of a folder (printed in
// columns or offered as the choices of an argument); the recent-file list; and the small
// folder and file operations.
//
// Paths use '/'. Relative folders are resolved against the lens or text folder by building
// the path, never by changing the process's current directory.
#pragma once

#include <string>
#include <vector>

// File kinds.
namespace file_kind {
enum : int {
    lens_any = 0,       // a lens file, any lens extension
    lens = 1,           // the lens file proper
    qdl_source = 2,     // command-language sources
    script = 3,         // script files
    user_database = 4,  // user databases
    any = 5,            // any file: no extension is added
};
}

// Folder selectors.
namespace folder_selector {
enum : int { private_folder = 1, current = 2, public_folder = 3 };
}

// Preferences read here that the shared list does not name.
constexpr int PREF_VKL_LENS_EXTENSION = 103;  // flag: new lens names end in ".vkl"

// The most names a listing holds.
constexpr int FILE_LIST_MAX = 1500;
constexpr int FILE_NAME_MAX = 255;

// The folder of a kind: selector 1 the private folder (kinds 2, 3, 4 its subfolders qdl,
// scp, cdb), 2 the lens folder (kinds 0, 1) or text folder, others the public folder as for
// 1. A subfolder that is not empty and not "." is appended.
std::string build_directory_path(int kind, int selector, const char* subfolder);

// Where a name the user gives is: a name that begins with "/" (absolute), "./" or "../" (or
// is "." or "..") is a path taken as it stands, from the working directory; any other name is
// found in `folder`. The open, save, import and start-up names all go through here. The
// result is a full path, without "." steps.
std::string path_in_folder(const std::string& folder, const std::string& name);
// Whether a name is a path taken as it stands (above).
bool name_is_path(const std::string& name);

struct resolved_file_name {
    std::string path;
    int kind = 0;
    bool absolute = false;
};
// Resolves a name of the file commands; 0, or a negative message number (formatted).
int resolve_file_name(int kind, int selector, const char* name, const char* subfolder,
                      resolved_file_name& out);
// The kind a name's extension gives (compared without case); 0 without or with an unknown one.
int file_kind_of_name(const char* name);
// The default extension of a kind (without the dot); "" for kind 5 and unknown kinds.
std::string default_extension(int kind);

// Puts the name at the head of the recent-file list (names compare without case).
void recent_file_add(const char* name);

// Modes of a listing.
namespace listing_mode {
enum : int { files = 0, folders = 1, both = 2 };
}
// Scans a folder: files matching one of the patterns ("*.len"; second may be null), folders
// with a leading blank; at most max entries (0 or above 1502: 1502). Sorted without case,
// folders first, then produced by mode into out. 0, msg_listing_too_long (max - 2 or more
// names), or msg_folder_unreadable with errno_out set.
int scan_directory(const std::string& folder, const char* pattern, const char* second, int max,
                   int mode, std::vector<std::string>& out, int* errno_out = nullptr);
// Columns of a printed listing of names whose longest is width - 1 characters.
int listing_columns(int width);
// Scans, makes the names the current list, and unless quiet prints them under a heading.
// 0 or -9998 (message formatted; the current list is unchanged).
int list_directory_files(const char* pattern, const char* second, const std::string& folder,
                         int max, bool quiet, int mode, int columns);
// The names the last listing made the current list.
const std::vector<std::string>& listed_names();

int make_directory(const std::string& path);
int remove_directory(const std::string& path);
int delete_file(const std::string& path);

// The folder part of a path (without its last '/'; "/" for a file in the root).
std::string folder_of(const std::string& path);
