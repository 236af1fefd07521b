// Message tables ("amms_01"): the file format with its writer and reader, and the run time's
// lookup of a text by message number with the ring of fetched texts and the keyword cache.
//
// File layout (big-endian): identifier "amms_01" and NUL; N (2 bytes), the highest entry
// index; N+1 index entries of 4 bytes; the text pool from offset 4N+14. An entry holds an
// 18-bit absolute text offset (bytes 0-1 = bits 15-0, byte 3 bits 1-0 = bits 17-16), the
// text length (byte 2) and the class (byte 3 bits 7-2). Message number n uses entry n+4000.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

inline constexpr const char message_table_identifier[] = "amms_01";
inline constexpr int message_entry_count = 4501;         // entries 0..4500
inline constexpr int message_number_bias = 4000;         // entry = number + 4000
inline constexpr size_t message_pool_capacity = 262128;  // pool bytes the writer accepts
inline constexpr size_t message_text_max = 247;          // longest text the writer stores
inline constexpr size_t message_ring_size = 744;

// One index entry. In a message_table_image the offset is relative to the text pool.
struct message_entry {
    uint32_t pool_offset = 0;
    uint8_t length = 0;
    uint8_t msg_class = 0;
};

// A whole message table in memory, as the writer builds it and the reader returns it.
struct message_table_image {
    std::vector<message_entry> entries = std::vector<message_entry>(message_entry_count);
    std::vector<uint8_t> pool;
    int highest = 0;  // N
};

// Results of the format functions (0 on success).
enum message_table_status {
    message_table_ok = 0,
    message_table_short_header = -1,    // fewer than 8 bytes or no N
    message_table_bad_identifier = -2,  // not "amms_01"
    message_table_empty = -3,           // N = 0
    message_table_short_index = -4,     // file ends inside the index
    message_table_short_pool = -5,      // an entry's text lies past the end of the file
    message_table_bad_entry = -6,       // an entry points into the header or index
    message_table_too_large = -7,       // pool beyond 18-bit offsets or capacity, text too long
    message_table_bad_index = -8,       // entry index outside 0..4500
    message_table_io_error = -9,        // file cannot be read, created, written or renamed
};

// Entry index of a message number in a table whose highest entry is `highest`:
// number + 4000, or 0 when that lies outside 0..highest.
int message_entry_index(int number, int highest);

// The 4 bytes of an entry with the given absolute offset, and back (the offset returned in
// pool_offset is the absolute one).
void message_entry_pack(uint32_t absolute_offset, uint8_t length, uint8_t msg_class,
                        uint8_t out[4]);
message_entry message_entry_unpack(const uint8_t in[4]);

// Appends text to the pool and points entry `index` at it with the class (0..63). An empty
// text is stored as one NUL byte of length 1. Raises `highest` to index when needed.
int message_table_set_text(message_table_image& table, int index, std::string_view text,
                           int msg_class);

// Text of an entry of an image (empty when the entry lies outside the pool).
std::string message_table_get_text(const message_table_image& table, int index);

// Serialises entries 0..highest and the pool in the file layout.
int message_table_encode(const message_table_image& table, std::vector<uint8_t>& out);

// Parses a whole file image; offsets become pool offsets, the pool size is the largest pool
// offset plus the length of the entry that has it. Every offset is checked against the data.
int message_table_decode(std::span<const uint8_t> bytes, message_table_image& table);

// Whole-file helpers. The writer writes a temporary file in the same folder and renames it
// over the old one, so a failed write leaves the old table in place.
int message_table_write_file(const std::string& path, const message_table_image& table);
int message_table_read_file(const std::string& path, message_table_image& table);

// ---- Run-time lookup --------------------------------------------------------------------

// Opens the message table (data "usmsgs.amo" unless table_choice_flags is set, root
// "usmsgs.amo", root "rtmsgs.amo") and keeps it open. No table or N = 0: message -7, -1.
int msg_open();

// Closes the kept message table (before a recompilation replaces it).
void msg_close();

// Highest entry index of the open table (0: none).
int msg_table_highest();

// Text of a message number, placed in the ring; class_out gets its class (2 on failure).
// Without a table or on a broken entry: "Cannot access message file".
const char* msg_text(int number, int* class_out);
const char* message_text(int number);

// The text most recently placed in the ring.
const char* msg_last_text();

// Current use counter of the ring and the ring itself (for callers that check validity).
size_t msg_ring_counter();
const char* msg_ring_base();

// Cached keyword text of one of the eighteen keyword numbers (at most 27 characters,
// fetched on first use and never refreshed); empty for any other number.
const char* msg_keyword(int number);
