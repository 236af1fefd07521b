// The message-table compiler: compiles the string sources a_string*.qdl into the user message
// table <prefix>usmsgs.amo, layered over the system table (public run) or over the public user
// table (private run). The run state is one record passed to every step; errors are printed by
// number with the texts of the compiler's own error table <prefix>msmsgs.amo.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/message_table.h"

// Error numbers printed by the compiler (the error table holds their texts at number + 100).
enum msgbuild_error_number : int {
    mb_read_error = -2,  // a source file cannot be read
    mb_eof_in_comment = -3,
    mb_eof_in_string = -4,
    mb_string_too_long = -5,     // more than 381 characters
    mb_bad_character = -6,       // a character outside any token, or an unknown directive
    mb_pushback_full = -7,       // a defined name's text does not fit the push-back buffer
    mb_directive_bad_name = -8,  // a directive followed by something other than a name
    mb_directive_no_name = -9,
    mb_no_memory = -10,
    mb_define_conflict = -11,
    mb_include_depth = -12,
    mb_include_open = -13,
    mb_include_no_name = -14,
    mb_include_refused = -15,  // outside the source's folder and the qdl folders, or not text
    mb_define_table_full = -16,
    mb_nested_too_deep = -17,  // parentheses of a number expression
    mb_table_missing = -19,
    mb_table_short = -20,
    mb_table_identifier = -21,
    mb_syntax = -22,
    mb_option_missing = -23,
    mb_too_many_errors = -25,
    mb_prefix_bad = -26,
    mb_option_bad = -27,
    mb_source_open = -28,
    mb_table_create = -29,
    mb_no_entries = -30,
    mb_pool_full = -31,
    mb_no_string = -32,
    mb_duplicate = -33,
    mb_class_range = -34,
    mb_class_identifier = -35,
    mb_class_string = -36,
    mb_no_semicolon = -37,
    mb_number_range = -38,
    mb_write_error = -40,
    mb_text_too_long = -41,
    mb_prefix_am = -42,
    mb_source_list = -43,
};

// Class bits of the error table's entries.
inline constexpr int mb_class_fatal = 1;     // the run ends at once
inline constexpr int mb_class_format = 2;    // the text's "%s" receives the current token text
inline constexpr int mb_class_location = 4;  // prefixed with the source name and line

// The table being built is the run time's message_table_image (pool-relative offsets).
inline constexpr int mb_max_text = 247;          // longest text an entry may carry
inline constexpr long mb_header_size = 10;       // identifier and N
inline constexpr long mb_file_limit = 1L << 18;  // texts must start below 18-bit offsets

// True when entry i carries a text of its own (a loaded text or one compiled in this run);
// unused entries point at entry 0's text with class 2, or are still empty.
bool table_entry_in_use(const message_table_image& t, int i);
// From entry `from` on, points every empty entry and every entry above N at entry 0's
// text with class 2.
void table_fill_unused(message_table_image& t, int from);

// Which numbers an entry may carry and where they go: user strings 1..500 at 4000 + number;
// the compiler's own error table -100..-1 at number + 100.
struct msgbuild_entry_range {
    int low = 1;
    int high = 500;
    int slot_base = message_number_bias;
};

// One open source file of the input stack.
struct msgbuild_source {
    std::FILE* file = nullptr;
    std::array<char, 512> buffer{};
    size_t length = 0;
    size_t position = 0;
    int line = 1;
    std::string pushback;  // characters in front of the file's input, last one next
    bool failed = false;   // a read error was reported; the file reads as ended
    std::string path;
};

// Lexer and preprocessor state of one compile.
struct msgbuild_input {
    std::vector<msgbuild_source> stack;  // main source and nested includes, at most 9
    std::map<std::string, std::string> defines;
    int skip_depth = 0;     // nesting depth of false conditional sections
    int open_sections = 0;  // true conditional sections not yet ended
    int expansions = 0;     // replacements since the last token, against loops
    int nesting = 0;        // open parentheses of the number expression being read
};

struct msgbuild_run {
    // Options.
    std::string prefix;  // lower-cased table prefix
    bool private_mode = false;
    bool delete_on_error = false;      // -x
    std::string error_file;            // -m
    std::vector<std::string> defines;  // -D arguments as given
    int option_error = 0;
    std::string option_detail;

    std::string root_dir;
    std::string data_dir;
    // Folders an include may read from besides the folder of the main source: the public
    // and the private qdl folders.
    std::vector<std::string> include_folders;

    // Error output and the error table.
    std::FILE* out = nullptr;  // the -m file or standard output
    bool out_is_file = false;
    bool have_error_table = false;
    message_table_image errors;
    int error_count = 0;
    std::string last_source;
    int last_line = -1;
    int last_error = 0;
    bool fatal = false;

    // The table being compiled.
    message_table_image table;
    long remaining = 0;  // pool capacity left for compiled entries
    msgbuild_entry_range range;

    msgbuild_input input;
};

// Paths below a directory: "<dir>/bin/amo/<prefix><name>" (an empty directory means the
// current one, never the file system root).
std::string msgbuild_amo_path(const msgbuild_run& run, const std::string& dir, const char* name);

// Prints error n with the current source location and detail as its "%s" text; counts it;
// marks the run fatal when the error's class says so or no error table is loaded.
void msgbuild_error(msgbuild_run& run, int n, std::string_view detail);
// The text and class bits of error n from the error table ("Error %d", fatal, without one).
std::string msgbuild_message_text(const msgbuild_run& run, int n, int& cls);

// Enters the predefined names and the -D names, then compiles the main input (already
// pushed on run.input.stack) to its end; entries go into run.table.
void msgbuild_compile_file(msgbuild_run& run);
// Opens path as the main input of a new compile: 0, or -28 reported.
int msgbuild_open_main(msgbuild_run& run, const std::string& path);
// Closes every open source.
void msgbuild_close_input(msgbuild_run& run);

// Base table and writing (run.table).
int msgbuild_load_table(msgbuild_run& run);
// Loads an "amms_01" file into t; returns 0 or the error number (not reported).
int msgbuild_read_table_file(const std::string& path, message_table_image& t);
// Marks the entries above the loaded N as unused and returns the capacity left for texts.
long msgbuild_layer_table(message_table_image& t);
// Writes run.table to final_path through a temporary file in the same folder, flushed to
// disk and renamed over the old file: 0 or the error number (reported).
int msgbuild_write_table_to(msgbuild_run& run, const std::string& final_path);
int msgbuild_write_table(msgbuild_run& run);

// Lists the string sources a_string*.qdl of a folder, sorted ignoring case (at most 19).
int msgbuild_find_sources(const std::string& folder, std::vector<std::string>& names);

// The whole program: returns the exit code (0 or 8).
int msgbuild_main(int argc, char** argv);
