// The ".amo" table files: installation and data directories, the choice between the user copy
// and the system copy of a table, opening with the identifier check, and the read primitives
// shared by every table reader. A failed read closes the table at once, so a loader ends
// with one report (message -8 with the file's path).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Prefix of every table name on disk; upper-cased it prefixes the environment names.
inline constexpr const char amo_prefix[] = "vk";

// Filled once from "VKROOT" and "VKDATA" by amo_init_dirs.
extern std::string root_directory;
extern std::string data_directory;

// Nonzero: user tables are read from the root directory. Bit 4 is set at start-up when a
// data copy is older than the root copy; the compiler driver stores 1, 2 and ORs in 4.
extern int table_choice_flags;

// Directory in which the definitions table was accepted: 0 data, 1 root, -1 none.
extern int rtdefs_directory;

// The last path built by amo_path; error reports quote it.
extern std::string amo_path_buffer;

// Reads the two directories from the environment (msg_environment_missing when either is
// missing or empty), then runs the three stamp checks; 0.
int amo_init_dirs();

// Sets table_choice_flags to 4 when the data copy of user_name is older than the root copy
// (or, when there is no root copy, than the root system_name table).
void amo_check_stamp(const char* user_name, const char* system_name);

// directory + "/bin/amo/" + "vk" + name into amo_path_buffer; use_root selects the root.
const std::string& amo_path(int use_root, const char* name);

// Opens a table as the current table and checks its 8-byte identifier (null: no check).
// -7 cannot open, -8 fewer than 8 bytes, -6 other identifier. Reports nothing, but for a
// path that is no regular file (a FIFO would stop the start for ever): it is named and -7.
int amo_open(int use_root, const char* name, const char* identifier);

// While held, a table path skipped as no regular file is kept, not reported; the release
// reports what was kept. The message table's open holds them, so that they are named in the
// table's words and not as "Cannot access message file".
void amo_hold_skipped(bool hold);

// Code 0: closes the current table, 0; -1 with message -8 when a read had failed.
// Other codes: closes the table, reports the code with the table path as detail, -1.
int amo_close(int code);

// The current table and its size; callers that keep a table open take it over with
// amo_take_current (the current handle then becomes null).
std::FILE* amo_current_file();
int64_t amo_current_size();
std::FILE* amo_take_current();

// Bytes left between the read position of the current table and its end (0: none open).
int64_t amo_remaining();

// Read primitives on the current table: 0 when none is open; a short read closes it.
unsigned amo_read_be16();
unsigned amo_read_u16();
uint32_t amo_read_u32();
unsigned amo_read_u8();
size_t amo_read_bytes(void* buffer, size_t n);

// Reads n bytes into out (n = 0 gives an empty block). A block longer than the rest of the
// table, or a short read: message -8 with the path, -1. No memory: message -10, -1.
int amo_read_block(size_t n, std::vector<uint8_t>& out);

// The temporary directory, ending in the separator (an empty answer stays empty).
const std::string& amo_temp_dir();

// ASCII upper case in place.
void str_upper(char* text);
void str_upper(std::string& text);

// The path of a user file of a kind (0 movie "mov" in "bin/mov"; 1 script "scp" in "scp" of
// the data directory): a path (plat_name_is_path) as it stands, any other name in the data
// directory's folder of the kind (a new file of the kind goes there). A name whose last part
// has no '.' gets the kind's extension.
std::string data_file_path(int kind, const char* name);
// Opens a user file of a kind from the data directory and then the root ("public/scp" for
// scripts) (where 0), only the data directory (1) or only the root (2); a path is opened as it
// stands. path_out keeps the path tried last.
std::FILE* open_data_or_root_file(int kind, int where, std::string& path_out, const char* name,
                                  const char* mode);
