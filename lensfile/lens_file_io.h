// The lens file's byte format and its two channels: the input file the reader takes lines
// from, the output file the writer hands characters to, the CRC-16 checksums of the three
// sections (lens, optimisation, operating conditions) that the character sink keeps, and the
// header line that carries them.
//
// An output file is never written in place: opening creates a temporary file in the target's
// folder, and closing checks every write and the close, then renames the temporary file over
// the target. On any failure the old file stays as it was and the temporary file is removed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "numeric/crc16.h"

// Checksum sections (lens_file_checksums::section).
namespace checksum_section_kind {
enum : int { none = 0, lens = 1, optimisation = 2, conditions = 3 };
}

struct lens_file_checksums_record {
    uint16_t len = 0;       // the lens section proper
    uint16_t ope = 0;       // ray-set, spot-diagram-set and operand sections
    uint16_t opc = 0;       // operating-condition blocks of the lens section
    int section = 0;        // which checksum the sink updates (checksum_section_kind)
    int checksum_only = 0;  // nonzero: the sink only updates the checksums
};
extern lens_file_checksums_record lens_file_checksums;

// Longest file name a record keeps (an interferogram file of a surface or a field point:
// 260 characters with the terminator).
constexpr int LENS_FILE_NAME_MAX = 259;
// Longest line of a lens file, without its line end: 255 characters, and room for the lines
// that carry a record's file name in double quotes ("ITF", "EIF", "XIF"), every character of
// the name escaped, beside their keyword and field-point number.
constexpr int LENS_LINE_MAX = 2 * LENS_FILE_NAME_MAX + 32;

// The character sink: every line except the header goes through it, a carriage return (13)
// ending each line. The checksum of the selected section takes every character, those past
// the last a line may hold included; the file keeps the first LENS_LINE_MAX characters.
void put_lens_char(char c);
// The same for n characters at once (none of them a carriage return, which put_lens_char takes).
void put_lens_text(const char* text, size_t n);

// 0, or -9998 after msg_lens_file_open_failed, or msg_not_regular_file_skipped (a FIFO, a
// device or a folder, not opened), is formatted into message_buffer.
int lens_file_open_read(const char* name);
// A write that is not durable is for a file this process alone reads back (a checkpoint):
// whole or not at all, but not forced to the disk.
int lens_file_open_write(const char* name, bool durable = true);
void lens_file_close_read();
// Finishes the output file: 0 when every byte reached the disk and the file took the place of
// the target; -9998 after msg_lens_file_save_failed (a target that was there is kept) or
// msg_lens_file_not_made (there was none, and none is made) otherwise.
int lens_file_close_write();
// Why the last lens_file_open_write or lens_file_close_write that failed did, as the end of a
// sentence ("No space left on device", "its folder is read-only").
const char* lens_file_save_failure();
// Drops the output file without touching the target (the temporary file is removed).
void lens_file_abandon_write();
bool lens_file_output_open();
// Name of the input file (for messages), "" when none is open.
const char* lens_file_input_name();

// Reads the next line into buffer (LENS_LINE_MAX + 1 bytes) without its line end (CR LF, LF or
// a lone CR); a UTF-8 byte-order mark at the start of the file is skipped. 0 at the end of the file (the input is closed, the buffer emptied), else the number of
// bytes the line took in the file, its line end included. A line longer than LENS_LINE_MAX is
// read to its end and dropped: the buffer is emptied and lens_line_overlong is set. A line
// holding a NUL byte sets lens_line_has_nul.
int read_lens_line(char* buffer);
extern bool lens_line_overlong;
extern bool lens_line_has_nul;
// Whether the lines of the input file read so far end both with a lone CR and with an LF: a
// file no program writes so (lines ending CR CR LF, a file converted twice), whose lines may
// not be the ones that were meant. Kept from the open of an input file to the next open.
bool lens_file_line_ends_mixed();

// The header line "// VESK <version> LEN OPE OPC" (each checksum in five columns), written at
// the start of the output file; nothing when no output file is open.
void write_lens_header();
std::string lens_header_text(const char* version, unsigned len, unsigned ope, unsigned opc);

// A header line read back: the version text and the three checksums. `older` is set for the
// form without the leading "// " (its version counts as "3.00"). False when the line is not
// a header; the version text is taken bounded (at most 31 characters).
struct lens_header_values {
    std::string version;
    int len = 0, ope = 0, opc = 0;
    bool older = false;
};
bool parse_lens_header(const char* line, lens_header_values& out);

// Writes the whole lens in memory to the open output file: header, the comment line when
// comment is not null, the lens section, the optimisation sections, then the header again
// with the final checksums. With checksum_only set nothing is written.
void write_lens_file(const char* comment);
// The three checksums of the lens in memory, nothing written.
void lens_checksums_compute();

// A 64-bit hash (FNV-1a) of the summed characters of the last write_lens_file (checksum-only
// runs included), kept beside the checksums so that change detection does not rest on the
// 16-bit checksums alone.
extern uint64_t lens_text_hash;
// The same hash of the header and the lens section alone, without the variable and
// tolerance lines: what a picture of the lens is drawn from changes with it, not with the
// optimisation sections, the variables or the tolerances.
extern uint64_t lens_picture_text_hash;
// The lines written while a skip is held go to the checksums and the other hashes but not to
// lens_picture_text_hash (no picture is drawn from them).
struct lens_picture_hash_skip {
    lens_picture_hash_skip();
    ~lens_picture_hash_skip();
    lens_picture_hash_skip(const lens_picture_hash_skip&) = delete;
    lens_picture_hash_skip& operator=(const lens_picture_hash_skip&) = delete;
};
