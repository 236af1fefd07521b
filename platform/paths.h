// Non-window platform services: program directory, environment, temporary directory,
// path joining and case-insensitive file lookup, file times.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

// Directory of the running program file (from /proc/self/exe), without a trailing separator.
std::string plat_program_dir();

// Environment: null / false when the variable is not set.
const char* plat_getenv(const char* name);
int plat_setenv(const char* name, const char* value);

// The system's temporary directory ($TMPDIR or /tmp), always ending in '/'.
std::string plat_temp_dir();

// Path separator of this system.
constexpr char plat_separator = '/';

// Turns every '\' of a name into '/' (names given in the system's own '\' form).
std::string plat_normalize_separators(std::string_view path);

// Joins two path parts with exactly one '/' between them; '\' in either part counts as '/'.
std::string plat_path_join(std::string_view dir, std::string_view name);

// Whether a file name is a path, taken as it stands from the working directory: it begins
// with "/", "./" or "../", or is "." or "..". Any other name is found in a command's folder.
bool plat_name_is_path(std::string_view name);

// The file a command means by a name: a path as it stands, any other name in the folder.
std::string plat_name_in_folder(std::string_view folder, std::string_view name);

// The existing file for a path: the path itself when it exists, else the first entry that
// matches each missing component case-insensitively; the path unchanged when nothing matches.
std::string plat_resolve_case(std::string_view path);

// fopen with '\' accepted in the name and the case-insensitive fallback for reading.
std::FILE* plat_fopen(std::string_view path, const char* mode);
// fopen of the path as it stands for reading ("r", "rb") a file that has to be a regular
// file: a FIFO, a device or a folder is not read (the open never waits for a FIFO's writer);
// null then, with *not_regular set (when given). Null with *not_regular clear: no such file,
// or it cannot be opened (errno says why).
std::FILE* plat_fopen_regular(const std::string& path, const char* mode, bool* not_regular);

// Whether a file exists (after the case fallback).
bool plat_file_exists(std::string_view path);

// Makes the folder and every missing folder above it; true when the path is then a folder
// that can be written.
bool plat_make_folders(std::string_view path);

// Modification time in nanoseconds since the epoch; false when the file is absent.
bool plat_file_mtime(std::string_view path, int64_t* time_out);
