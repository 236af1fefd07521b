// Command texts ("ctable.amo", "amct_01", root directory only): the texts of a command's
// form (dialog, spreadsheet, help topic, row table), one record per command, with texts
// found by a two-byte key.
//
// File (big-endian): identifier; per command n a 3-byte offset of its record at 8 + 3n
// (0 none). Record: L, then L bytes: kind (bits 0-6; bit 7 line tables), K, K entries
// (key a, key b, 2-byte text offset from the record start), the NUL-terminated texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline constexpr const char command_text_identifier[] = "amct_01";
inline constexpr size_t command_record_capacity = 2600;

struct command_text_source {
    uint8_t key_a = 0, key_b = 0;
    std::string text;
};

struct command_record_source {
    int command = -1;
    uint8_t kind = 0;  // 0..127
    bool line_tables = false;
    std::vector<command_text_source> texts;
};

// Serialises a table for commands 0..max; 0 or -1 (a record that does not fit the buffer
// or its fields, two records for one command).
int command_text_encode(const std::vector<command_record_source>& records,
                        std::vector<uint8_t>& out);

// Reads and caches the record of command n: its kind (byte 0 & 127), or -1.
int read_command_record(int n);

// Command whose record is cached (-1 none); number of times the table was opened.
int command_record_cached();
unsigned command_record_reads();
void command_record_invalidate();

// Text under key (a, b) of the cached record, or null.
const char* command_record_find(int a, int b);

// Output used by print_command_text: plain text, a text under an attribute (code, value),
// and the end of a line. The text output layer installs its functions here.
struct command_text_services {
    void (*text)(const char* text) = nullptr;
    void (*attribute_text)(unsigned code, int value, const char* text) = nullptr;
    void (*end_line)() = nullptr;
};
extern command_text_services command_text_service;
// Adds "command_text_service.entry" to out for each empty entry.
void command_text_services_empty(std::vector<std::string>& out);

// Prints the text under (a, b); in line mode (only for line-table records) line by line,
// each line's trailing '#' characters outside its 0x8000 attribute. Returns bit 7 of the
// record's kind byte (0 or 128).
int print_command_text(int a, int b, bool line_mode);
