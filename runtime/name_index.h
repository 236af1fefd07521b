// Sorted name indexes of the table files and the lookups built on them: command names
// (with context variants and the reverse lookup by number), program and local variable
// names, and matching a typed word against the items of the current list.
//
// name_index (big-endian): N; N offsets of the names from the block start; N values;
// the NUL-terminated names, sorted ascending by unsigned byte value.
// Program name index (little-endian): count; count offsets; the names (sorted likewise).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Order of names in every index: ascending by unsigned byte value (<0, 0, >0).
int compare_names(std::string_view a, std::string_view b);

// Builds a name_index block from (name, value) pairs (sorted here; names must be unique).
std::vector<uint8_t> name_index_build(std::vector<std::pair<std::string, uint16_t>> names);

// Checks that every offset of the block points at a NUL-terminated name inside it.
bool name_index_valid(std::span<const uint8_t> block);

// Number of names, name k (1-based) and its value; empty / 0 when k is out of range.
int name_index_count(std::span<const uint8_t> block);
std::string_view name_index_name(std::span<const uint8_t> block, int k);
unsigned name_index_value(std::span<const uint8_t> block, int k);

// Binary search: value of the name, or -1 (also when the index is absent, N < 1 or the
// name is empty).
int name_table_find(std::span<const uint8_t> index, std::string_view name);

// Builds and searches a program name index (little-endian); the result of the search is
// the 1-based position k of the name (its slot is k - 1), or 0.
std::vector<uint8_t> program_index_build(std::vector<std::string> names);
bool program_index_valid(std::span<const uint8_t> block);
int program_index_find(std::span<const uint8_t> block, std::string_view name);
std::string_view program_index_name(std::span<const uint8_t> block, int k);

// Reads an identifier from a text (after leading bytes whose signed value is 32 or below)
// and looks it up in the command name index: command number, 0x2000 + function, or -1.
int symbol_find_word(const char* text);

// Address of the 4-byte slot of a variable: the local name block first (when use_local is
// set and one is loaded), then the program name index; name_out receives the stored name.
void* variable_find(bool use_local, std::string_view identifier, std::string* name_out);

// Local name blocks of a compiled function, read from "macode.amo" behind its code.
// local_names_release frees them; local_names_load_function loads those of function
// `function` (0x2000 + number or the number) unless they are loaded already. 0 or -1.
// local_names_load (release): with release set, frees them; else, when the definitions carry
// local names and the caller of the running built-in (call-stack entry 1) is a compiled
// function, loads that function's blocks. A failed load leaves no blocks.
void local_names_load(int release);
void local_names_release();
int local_names_load_function(int function);
int local_names_loaded_function();

// Reverse lookup by command number into the 36-byte name buffer: the longest name with a
// trailing "_x" removed, the shortest with it removed, and the longest as stored.
const char* command_name(int n);
const char* command_short_name(int n);
const char* command_name_full(int n);

// The shared 36-byte name and label buffer.
char* name_buffer();

// Matches a typed word against the items of the current list; the matching item's value
// text (through list_value_text) or null, index_out = item or -1.
const char* list_match_word(const char* word, int* index_out);

// A value text without its flag prefix (byte 1, then bit numbers below 24); the complement
// of the collected mask becomes the selection's clear-flags mask.
const char* list_value_text(const char* text);
uint32_t list_clear_flags_mask();
// The bits named by the flag prefix that the last list_value_text (or list_match_word) read;
// 0 without a prefix.
uint32_t list_value_flag_bits();
