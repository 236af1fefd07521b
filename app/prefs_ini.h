// The ini file "vesk.ini": typed reads and writes of one key each, and the read and write
// passes over every stored preference. The file is read once into memory; writes change the
// copy in memory and ini_commit saves it through a temporary file in the same folder that
// is renamed over the old one, so a failed save leaves the old file as it was.
#pragma once

// Path of the ini file, built once by start-up ("<data directory>/vesk.ini").
extern char ini_path[300];

int ini_read_int(const char* section, const char* key, int default_value, const char* path);
double ini_read_double(const char* section, const char* key, double default_value,
                       const char* path);
int ini_read_flag(const char* section, const char* key, int default_value, const char* path);
// The value (or the default) in a shared 1024-byte buffer, valid until the next call.
const char* ini_read_string(const char* section, const char* key, const char* default_value,
                            const char* path);

void ini_write_int(const char* section, const char* key, int value, const char* path);
void ini_write_double(const char* section, const char* key, double value, const char* path);
void ini_write_flag(const char* section, const char* key, int value, const char* path);
void ini_write_string(const char* section, const char* key, const char* value, const char* path);
// Saves the written keys of the file; 0, or -1 (the old file stays) with the cause in
// ini_commit_failure.
int ini_commit(const char* path);
const char* ini_commit_failure();
// Forgets the copy in memory, so the next read loads the file again.
void ini_forget();

// Fills every stored preference from the file (defaults for missing keys). A value the
// program cannot live with (a size limit out of its range, an integer beyond the int range, a
// real that is not finite, a text longer than its field, a window off the screen) is replaced
// for the run with a message naming the key, and the write pass keeps the file's line while
// the value stays unchanged. A file that is not read (no regular file of at most 1 MiB, or one
// in which no line is a setting although it is not empty) is named once and never saved over.
void prefs_read(const char* path);
// Marks scalar preference n as chosen for this run only (start-up's fallback): the write
// pass keeps the file's line while n keeps its present value.
void prefs_keep_file_value(int n);
// Writes every stored preference and saves the file; 0 or -1.
int prefs_write(const char* path);

// The decimal separator of the user's locale ('.' when it cannot be found).
char locale_decimal_separator();
