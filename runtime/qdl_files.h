// Plain files for command-language programs: eight numbered open files with line, block and
// formatted transfers, seeking, removing and renaming. Every outcome is the command's int
// result, which the program tests; only a refusal stops the program.
#pragma once

#include <cstddef>
#include <string>
#include "defs/qdl_files.h"

// Command numbers of the file handler.
namespace file_command_number {
enum : int {
    open = cmd::fopen,
    close = cmd::fclose,
    read = cmd::fread,
    read_line = cmd::fgets,
    write = cmd::fwrite,
    seek = cmd::fseek,
    position = cmd::ftell,
    remove = cmd::fdelete,
    rename = cmd::frename,
};
}

constexpr int QDL_OPEN_FILES = 8;

// Results of the file commands.
constexpr int result_scan_not_open = -181;
constexpr int result_scan_bad_variable = -182;
constexpr int result_scan_bad_format = -183;
constexpr int result_scan_mismatch = -184;
constexpr int result_remove_failed = -217;
constexpr int result_rename_failed = -218;
constexpr int result_position_failed = -60;

// 0, or msg_file_access_refused while lens-file lines run (condition flag 57).
int qdl_file_access_check();

// The handlers.
int qdl_file_cmd();
int qdl_file_scan_cmd();

// Copies the name of open file n (1..8) into buffer (size bytes, cut to fit): 0, or an
// empty text and -1 when the slot is closed or n is out of range.
int user_string_get(int n, char* buffer, size_t size);

int qdl_file_write_text(int n, const std::string& text);

// Closes every open file (tests, program end).
void qdl_files_close_all();

// Puts the handlers into their slots.
void qdl_files_install();
